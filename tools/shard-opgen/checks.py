"""Consistency checks of the definitions, beyond what reading them checks."""

from model import DERIVED_TRAITS, LATE_TRAITS

# Hooks that lib/shard may write, with their declarations in the op class.
HAND_WRITTEN_HOOKS = {
    "verify": "LogicalResult verify();",
    "verifySymbolUses":
        "LogicalResult verifySymbolUses(SymbolTableCollection& symbolTable);",
    "parse":
        "static ParseResult parse(OpAsmParser& parser, OperationState& state);",
    "print": "void print(OpAsmPrinter& printer);",
    "canPrintCustomForm": "bool canPrintCustomForm();",
    "getEffects":
        "void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& "
        "effects);",
    "inferReturnTypes":
        "static LogicalResult inferReturnTypes(ZelkorContext* context, "
        "std::optional<Location> location, ValueRange operands, "
        "DictionaryAttr attributes, OpaqueProperties properties, "
        "RegionRange regions, SmallVectorImpl<Type>& inferredReturnTypes);",
    "getCanonicalizationPatterns":
        "static void getCanonicalizationPatterns(RewritePatternSet& results, "
        "ZelkorContext* context);",
}

PURE_TRAITS = ("ConditionallySpeculatable", "AlwaysSpeculatableImplTrait",
               "MemoryEffectOpInterface")


def check_unused(model, problems):
    """Every shared check is used by some op."""
    for label, constraints in (("attribute", model.attr_constraints),
                               ("type", model.type_constraints)):
        for constraint in constraints.values():
            if constraint not in model.check_order:
                problems.append(f"{label} check {constraint.key} is unused")


def check_enums(model, problems):
    """Enumerations have distinct names, values and keywords, and defaults
    that name an enumerator name one that exists."""
    for name, enum in model.enums.items():
        for field in ("name", "value", "keyword"):
            seen = [case[field] for case in enum["cases"]]
            if len(set(seen)) != len(seen):
                problems.append(f"enum {name}: a {field} is used twice")
    for op in model.ops:
        for attr in op.defaulted:
            enum, _, case = attr.default.partition("::")
            if enum in model.enums and case not in [
                    c["name"] for c in model.enums[enum]["cases"]]:
                problems.append(f"{op.cls}: the default of {attr.name} "
                                f"names no enumerator of {enum}")


def check_traits(op, problem):
    listed = [t.name for t in op.listed_traits]
    texts = [t.text for t in op.listed_traits]
    if len(set(texts)) != len(texts):
        problem("a trait is listed twice")
    for name in listed:
        if name in DERIVED_TRAITS:
            problem(f"{name} is derived from the definition; drop it")
    if "OneTypedResult" in listed and (not op.fixed_results or
                                       len(op.results) != 1):
        problem("OneTypedResult is only for an op with one result")
    names = op.trait_names
    pure = [n for n in names if n in PURE_TRAITS]
    if pure and (tuple(pure) != PURE_TRAITS or
                 names.index(pure[-1]) - names.index(pure[0]) != 2):
        problem(f"{', '.join(PURE_TRAITS)} go together, in this order")
    for late in LATE_TRAITS:
        if op.has_trait(late) and any(
                n.startswith("SameOperandsAndResult")
                for n in names[names.index(late):]):
            problem(f"the relation traits come before {late}")
    if op.infers and names[-1] != "InferTypeOpInterface":
        problem("InferTypeOpInterface comes last")


def check_op(op, model, problems):
    def problem(text):
        problems.append(f"{op.cls}: {text}")

    check_traits(op, problem)
    for hook in op.hooks:
        if hook not in HAND_WRITTEN_HOOKS:
            problem(f"unknown hook {hook}")
        if hook in op.generated_hooks:
            problem(f"{hook} is generated and cannot also be written by hand")
    interface_hooks = {h for t in model.traits.values()
                       for h in t.get("hooks", [])}
    provided = set(op.hooks) | set(op.generated_hooks)
    needed = {h for t in op.traits for h in t.hooks}
    for hook in sorted(needed - provided):
        problem(f"its interfaces need {hook}")
    for hook in sorted((provided & interface_hooks) - needed):
        problem(f"{hook} needs the matching interface")
    results = [r.name for r in op.results]
    for key in op.result_names:
        if key not in results:
            problem(f"result_names names no result {key}")
    if op.inference_can_fail and not op.infers:
        problem("inference_can_fail is only for ops that infer result types")
    if op.dps_inits:
        init = next((o for o in op.operands if o.name == op.dps_inits), None)
        if init is None or init.variadic or op.operand_index(init) is None:
            problem(f"dps_inits names no fixed operand {op.dps_inits}")
    for relation in op.relations:
        for value in relation.values:
            if value not in [v.name for v in op.operands + op.results
                             if not v.variadic]:
                problem(f"a relation names {value}, which is no single "
                        "operand or result")


def check(model):
    """Every problem found, as text; none when the definitions hold."""
    problems = []
    classes = [op.cls for op in model.ops]
    if len(set(classes)) != len(classes):
        problems.append("an op class is defined twice")
    check_unused(model, problems)
    check_enums(model, problems)
    for op in model.ops:
        check_op(op, model, problems)
    return problems

