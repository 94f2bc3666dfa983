"""The op definitions of lib/shard/definitions, read into Python objects."""

import os
import re
import tomllib

DIALECT_FILE = "dialect.toml"

SEGMENT_SIZES = "operandSegmentSizes"
LEGACY_SEGMENT_SIZES = "operand_segment_sizes"

PRESENCES = ("required", "defaulted", "optional")


class DefinitionError(Exception):
    pass


def upper_camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def lower_camel(name):
    camel = upper_camel(name)
    return camel[:1].lower() + camel[1:]


def substitute(template, **values):
    """Replaces the $name placeholders of a C++ snippet, longer names first
    so that no placeholder is taken for the prefix of another."""
    for key in sorted(values, key=len, reverse=True):
        template = template.replace("$" + key, values[key])
    return template


class Constraint:
    """One shared check; `suffix` is "Attr" or "Type". Its function is named
    by the model once the order of first use is known:
    `__zelkor_pkv_local_attr_constraint_ShardOps1` for the first attribute
    check the ops use, `..._type_constraint_ShardOps1` for the first type
    check."""

    def __init__(self, key, table, suffix):
        self.key = key
        for derived in ("number", "function"):
            if derived in table:
                raise DefinitionError(
                    f"check {key}: {derived} is derived; drop it")
        self.summary = table["summary"]
        self.predicate = table["predicate"]
        self.suffix = suffix
        self.function = None  # named by Model once its first use is known


class AttrKind:
    def __init__(self, key, table, constraints):
        self.key = key
        self.cls = table["class"]
        if table["constraint"] not in constraints:
            raise DefinitionError(f"attribute kind {key}: unknown constraint "
                                  f"{table['constraint']}")
        self.constraint = constraints[table["constraint"]]
        self.value_type = table.get("value_type")
        self.get_value = table.get("get_value")
        self.make_attr = table.get("make_attr")
        self.flag = table.get("flag", False)
        self.type_check = table.get("type_check")
        given = [bool(self.value_type), bool(self.get_value),
                 bool(self.make_attr)]
        if any(given) and not all(given):
            raise DefinitionError(f"attribute kind {key}: value_type, "
                                  "get_value and make_attr go together")

    @property
    def field_passes_check(self):
        """Whether a record field of the kind's class, which holds nothing
        but attributes of that class, passes the kind's check: the check
        asks no more than the class."""
        return self.constraint.predicate == f"isa<{self.cls}>($attr)"


class Attr:
    is_attr = True

    def __init__(self, op, table, kinds):
        self.name = table["name"]
        if table["attr"] not in kinds:
            raise DefinitionError(
                f"{op}: attribute {self.name}: unknown kind {table['attr']}")
        self.kind = kinds[table["attr"]]
        self.presence = table.get("presence")
        if self.presence not in PRESENCES:
            raise DefinitionError(f"{op}: attribute {self.name}: presence "
                                  f"must be one of {', '.join(PRESENCES)}")
        self.default = table.get("default")
        if (self.default is not None) != (self.presence == "defaulted"):
            raise DefinitionError(f"{op}: attribute {self.name}: exactly the "
                                  "defaulted attributes have a default")
        if self.default is not None and not self.kind.value_type:
            raise DefinitionError(f"{op}: attribute {self.name}: a default "
                                  "needs a kind with a value type")
        self.camel = upper_camel(self.name)
        self.param = lower_camel(self.name)

    @property
    def required(self):
        return self.presence == "required"

    @property
    def defaulted(self):
        return self.presence == "defaulted"

    @property
    def optional_value(self):
        """Optional without default, so that the getter yields an optional
        value; a unit attribute yields its presence instead."""
        return self.presence == "optional" and not self.kind.flag

    def value_param_type(self):
        """The parameter type in the value forms of the builders, or None
        when those take the attribute class."""
        if self.kind.value_type and not self.optional_value:
            return self.kind.value_type
        return None

    def getter_type(self):
        if self.optional_value:
            return f"std::optional<{self.kind.value_type}>"
        return self.kind.value_type

    def make(self, ctx, value):
        return substitute(self.kind.make_attr, ctx=ctx, value=value)


class TypedValue:
    """An operand or a result: a name, a type check under `key`, and
    whether it is a variadic group."""

    def __init__(self, op, table, types, key, what):
        self.name = table["name"]
        if table[key] not in types:
            raise DefinitionError(f"{op}: {what} {self.name}: unknown type "
                                  f"check {table[key]}")
        self.constraint = types[table[key]]
        self.variadic = table.get("variadic", False)
        self.camel = upper_camel(self.name)


class Operand(TypedValue):
    is_attr = False

    def __init__(self, op, table, types):
        super().__init__(op, table, types, "operand", "operand")
        self.param = lower_camel(self.name)
        self.group = None  # position among the operand groups


class Result(TypedValue):
    def __init__(self, op, table, types):
        super().__init__(op, table, types, "type", "result")
        self.param = lower_camel(self.name) + "Type"


class Relation:
    def __init__(self, op, table, kinds):
        if table["kind"] not in kinds:
            raise DefinitionError(f"{op}: unknown relation {table['kind']}")
        self.values = table["values"]
        kind = kinds[table["kind"]]
        placeholders = {str(i): v for i, v in enumerate(self.values)}
        self.text = substitute(kind["text"], **placeholders)
        self.predicate = kind["predicate"]


class Param:
    def __init__(self, type_, name):
        self.type = type_
        self.name = name

    def decl(self):
        return f"{self.type} {self.name}"


def parse_param(op, text):
    match = re.fullmatch(r"\s*(.+?[\s&*])([A-Za-z_]\w*)\s*", text)
    if not match:
        raise DefinitionError(f"{op}: cannot read builder parameter '{text}'")
    return Param(match.group(1).strip(), match.group(2))


class Trait:
    def __init__(self, op, text, traits):
        match = re.fullmatch(r"(\w+)(?:<(.+)>)?", text)
        if not match or match.group(1) not in traits:
            raise DefinitionError(f"{op}: unknown trait {text}")
        self.name = match.group(1)
        self.arg = match.group(2)
        entry = traits[self.name]
        if ("$arg" in entry["cpp"]) != (self.arg is not None):
            raise DefinitionError(f"{op}: trait {text}: the parameter does "
                                  "not match the trait")
        self.cpp = substitute(entry["cpp"], arg=self.arg or "")
        self.hooks = entry.get("hooks", [])
        self.text = text


# Traits that the generator derives from the rest of a definition; the
# definitions list only the others.
STRUCTURAL_TRAITS = ("ZeroRegions", "ZeroResults", "OneResult", "NResults",
                     "VariadicResults", "ZeroSuccessors", "ZeroOperands",
                     "OneOperand", "NOperands", "AtLeastNOperands",
                     "VariadicOperands", "AttrSizedOperandSegments",
                     "OpInvariants")
DERIVED_TRAITS = STRUCTURAL_TRAITS + ("BytecodeOpInterface",
                                      "SymbolUserOpInterface")
# SymbolUserOpInterface goes before the first of these, or last.
LATE_TRAITS = ("OpAsmOpInterface", "InferTypeOpInterface")


class OpDef:
    def __init__(self, table, model, source):
        self.source = source
        self.mnemonic = table["mnemonic"]
        self.cls = upper_camel(self.mnemonic) + "Op"
        if "class" in table:
            raise DefinitionError(f"{self.cls}: class is derived from the "
                                  "mnemonic; drop it")
        self.summary = table["summary"]
        where = self.cls
        self.listed_traits = [Trait(where, t, model.traits)
                              for t in table["traits"]]
        self.args = []
        for arg in table["arguments"]:
            if "attr" in arg:
                self.args.append(Attr(where, arg, model.attr_kinds))
            elif "operand" in arg:
                self.args.append(Operand(where, arg, model.type_constraints))
            else:
                raise DefinitionError(f"{where}: argument {arg.get('name')} "
                                      "is neither an attribute nor an operand")
        self.results = [Result(where, r, model.type_constraints)
                        for r in table["results"]]
        self.relations = [Relation(where, r, model.relations)
                          for r in table.get("relations", [])]
        self.hooks = list(table.get("hooks", []))
        # Canonicalisation patterns: class templates over the op, defined in
        # the op file's hand-written source before its generated part.
        self.patterns = list(table.get("patterns", []))
        self.builders = [[parse_param(where, p) for p in params]
                         for params in table.get("builders", [])]
        self.result_names = dict(table.get("result_names", {}))
        self.dps_inits = table.get("dps_inits")
        self.inference_can_fail = table.get("inference_can_fail", False)

        names = [a.name for a in self.args] + [r.name for r in self.results]
        if len(set(names)) != len(names):
            raise DefinitionError(f"{where}: an argument or result name is "
                                  "used twice")
        for index, operand in enumerate(self.operands):
            operand.group = index
        self.traits = self.derive_traits(model.traits)

    def derive_traits(self, traits):
        """The traits in the order of the class's template list: the
        structural ones, the bytecode interface for an op with inherent
        attributes, the listed ones, and the symbol-user interface for an
        op that names a grid."""
        where = self.cls
        listed = [t for t in self.listed_traits
                  if t.name not in DERIVED_TRAITS]
        typed = [t for t in listed if t.name == "OneTypedResult"]
        listed = [t for t in listed if t.name != "OneTypedResult"]
        if not self.fixed_results:
            results = "VariadicResults"
        else:
            results = {0: "ZeroResults", 1: "OneResult"}.get(
                len(self.results), f"NResults<{len(self.results)}>")
        singles = len(self.operands) - len(self.variadic_operands)
        if self.variadic_operands:
            operands = (f"AtLeastNOperands<{singles}>" if singles
                        else "VariadicOperands")
        else:
            operands = {0: "ZeroOperands", 1: "OneOperand"}.get(
                singles, f"NOperands<{singles}>")
        names = ["ZeroRegions", results]
        head = [Trait(where, n, traits) for n in names] + typed
        names = ["ZeroSuccessors", operands]
        if len(self.variadic_operands) > 1:
            names.append("AttrSizedOperandSegments")
        names.append("OpInvariants")
        if self.has_properties:
            names.append("BytecodeOpInterface")
        head += [Trait(where, n, traits) for n in names]
        if any(a.kind.key == "grid_ref" for a in self.attrs):
            at = next((i for i, t in enumerate(listed)
                       if t.name in LATE_TRAITS), len(listed))
            listed.insert(at, Trait(where, "SymbolUserOpInterface", traits))
        return head + listed

    @property
    def name(self):
        return f"shard.{self.mnemonic}"

    @property
    def attrs(self):
        """The attributes in declared order."""
        return [a for a in self.args if a.is_attr]

    @property
    def record(self):
        """The attributes in record order: byte-wise order of their names."""
        return sorted(self.attrs, key=lambda a: a.name.encode())

    @property
    def operands(self):
        return [a for a in self.args if not a.is_attr]

    @property
    def variadic_operands(self):
        return [o for o in self.operands if o.variadic]

    @property
    def trait_names(self):
        return [t.name for t in self.traits]

    def has_trait(self, name):
        return name in self.trait_names

    @property
    def has_properties(self):
        return bool(self.attrs)

    @property
    def has_segments(self):
        return self.has_trait("AttrSizedOperandSegments")

    @property
    def infers(self):
        return self.has_trait("InferTypeOpInterface")

    @property
    def fixed_results(self):
        return not any(r.variadic for r in self.results)

    @property
    def defaulted(self):
        return [a for a in self.attrs if a.defaulted]

    @property
    def has_value_forms(self):
        return any(a.value_param_type() for a in self.attrs)

    @property
    def generated_hooks(self):
        """The interface hooks that the generator writes for this op."""
        hooks = []
        if self.result_names:
            hooks.append("getAsmResultNames")
        if self.dps_inits:
            hooks.append("getDpsInitsMutable")
        if self.patterns:
            hooks.append("getCanonicalizationPatterns")
        if self.has_trait("MemoryEffectOpInterface") and \
                "getEffects" not in self.hooks:
            hooks.append("getEffects")
        return hooks

    def operand_index(self, operand):
        """The operand's position when no variadic group comes before it,
        else None."""
        index = 0
        for o in self.operands:
            if o is operand:
                return index
            if o.variadic:
                return None
            index += 1
        raise KeyError(operand.name)

    def single_value(self, name):
        """The single operand or result called `name`."""
        for value in self.operands + self.results:
            if value.name == name and not value.variadic:
                return value
        raise DefinitionError(f"{self.cls}: {name} is no single operand or "
                              "result")


class Model:
    def __init__(self, dialect, op_tables):
        self.dialect = dialect["dialect"]
        self.enums = dialect.get("enums", {})
        self.attributes = dialect.get("attributes", {})
        self.types = dialect.get("types", {})
        self.builder_types = dialect.get("builder_types", {})
        self.attr_constraints = {
            key: Constraint(key, t, "Attr")
            for key, t in dialect["attr_constraints"].items()}
        self.type_constraints = {
            key: Constraint(key, t, "Type")
            for key, t in dialect["type_constraints"].items()}
        self.attr_kinds = {
            key: AttrKind(key, t, self.attr_constraints)
            for key, t in dialect["attr_kinds"].items()}
        self.traits = dialect["traits"]
        self.relations = dialect["relations"]
        ops = [OpDef(table, self, source)
               for source, tables in op_tables for table in tables]
        for position, op in enumerate(ops):
            op.position = position  # in the files, in their order
        # Registration order: byte-wise order of the class names.
        self.ops = sorted(ops, key=lambda op: op.cls.encode())
        # The shared checks in the order of their first use: ops in
        # registration order, attributes in declared order, operands before
        # results. Generated files define them in this order.
        self.check_order = {}
        for op in self.ops:
            for c in ([a.kind.constraint for a in op.attrs] +
                      [v.constraint for v in op.operands + op.results]):
                self.check_order.setdefault(c, len(self.check_order))
        # Attribute and type checks are numbered apart, each from 1.
        numbers = {"Attr": 0, "Type": 0}
        prefix = upper_camel(self.dialect["name"]) + "Ops"
        for c in sorted(self.check_order, key=self.check_order.get):
            numbers[c.suffix] += 1
            c.function = (f"__zelkor_pkv_local_{c.suffix.lower()}_constraint_"
                          f"{prefix}{numbers[c.suffix]}")


def read_toml(path):
    with open(path, "rb") as f:
        try:
            return tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise DefinitionError(f"{path}: {e}") from e


def op_files(definitions):
    """The op files: every .toml file of the directory but the dialect's, in
    byte-wise order of their names."""
    return sorted((name for name in os.listdir(definitions)
                   if name.endswith(".toml") and name != DIALECT_FILE),
                  key=str.encode)


def unit_name(op_file):
    """The name shared by an op file's hand-written source and its generated
    parts: the file's stem in the singular and in upper camel case, with
    "Ops" appended (collectives.toml: CollectiveOps)."""
    stem = op_file.removesuffix(".toml")
    return upper_camel(stem.removesuffix("s")) + "Ops"


def load(definitions):
    dialect = read_toml(os.path.join(definitions, DIALECT_FILE))
    op_tables = [(name, read_toml(os.path.join(definitions, name))
                  .get("ops", [])) for name in op_files(definitions)]
    try:
        return Model(dialect, op_tables)
    except KeyError as e:
        raise DefinitionError(f"missing entry {e}") from e
