"""Writes the dialect's enumerations: ShardEnums.h.inc declares each with
its keyword functions, ShardEnums.cpp.inc defines those."""

from cpp import comment, generated_file


def enum_header(model):
    w = generated_file()
    w()
    for name, enum in model.enums.items():
        comment(w, enum["summary"])
        w(f"enum class {name} : {enum['underlying']} {{")
        with w.indented():
            for case in enum["cases"]:
                w(f"{case['name']} = {case['value']},")
        w("};")
        w()
        keywords = ", ".join(f'"{c["keyword"]}"' for c in enum["cases"][:2])
        comment(w, f"The keyword of a kind ({keywords}, ...); empty for a "
                "value that names no kind.")
        w(f"StringRef stringify{name}({name} kind);")
        comment(w, "The kind whose keyword is exactly `keyword` (case "
                "matters).")
        w(f"std::optional<{name}> symbolize{name}(StringRef keyword);")
        comment(w, "The kind with that numeric value.")
        w(f"std::optional<{name}> symbolize{name}({enum['underlying']} "
          "value);")
    return w.text()


def enum_source(model):
    w = generated_file()
    for name, enum in model.enums.items():
        underlying = enum["underlying"]
        w()
        w("namespace {")
        w(f"struct {name}Case {{")
        w(f"  {name} kind;")
        w("  StringRef keyword;")
        w("};")
        w("// Every kind once, in the order the parse error lists them.")
        w(f"constexpr {name}Case k{name}s[] = {{")
        for case in enum["cases"]:
            w(f'    {{{name}::{case["name"]}, "{case["keyword"]}"}},')
        w("};")
        w("} // namespace")
        w()
        w(f"StringRef stringify{name}({name} kind) {{")
        w(f"  for (const {name}Case& c : k{name}s)")
        w("    if (c.kind == kind)")
        w("      return c.keyword;")
        w("  return {};")
        w("}")
        w()
        w(f"std::optional<{name}> symbolize{name}(StringRef keyword) {{")
        w(f"  for (const {name}Case& c : k{name}s)")
        w("    if (c.keyword == keyword)")
        w("      return c.kind;")
        w("  return std::nullopt;")
        w("}")
        w()
        w(f"std::optional<{name}> symbolize{name}({underlying} value) {{")
        w(f"  for (const {name}Case& c : k{name}s)")
        w(f"    if (static_cast<{underlying}>(c.kind) == value)")
        w("      return c.kind;")
        w("  return std::nullopt;")
        w("}")
    return w.text()
