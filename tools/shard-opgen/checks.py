"""Consistency checks of the definitions, beyond what reading them checks."""

from model import upper_camel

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
LATE_TRAITS = ("SymbolUserOpInterface", "OpAsmOpInterface",
               "InferTypeOpInterface")


def expected_result_trait(op):
    if not op.fixed_results:
        return "VariadicResults"
    return {0: "ZeroResults", 1: "OneResult"}.get(
        len(op.results), f"NResults<{len(op.results)}>")


def expected_operand_trait(op):
    singles = len(op.operands) - len(op.variadic_operands)
    if op.variadic_operands:
        return f"AtLeastNOperands<{singles}>" if singles else \
            "VariadicOperands"
    return {0: "ZeroOperands", 1: "OneOperand"}.get(
        singles, f"NOperands<{singles}>")


def check_numbering(model, problems):
    """The checks are numbered 1, 2, ... in the order of their first use:
    ops in registration order, attributes in declared order, operands
    before results."""
    for label, constraints, uses in (
            ("attribute", model.attr_constraints,
             lambda op: [a.kind.constraint for a in op.attrs]),
            ("type", model.type_constraints,
             lambda op: [v.constraint for v in op.operands + op.results])):
        seen = []
        for op in model.ops:
            for constraint in uses(op):
                if constraint in seen:
                    continue
                seen.append(constraint)
                if constraint.number != len(seen):
                    problems.append(
                        f"{label} check {constraint.key} is numbered "
                        f"{constraint.number}, but {op.cls} uses it "
                        f"{len(seen)}th")
        for constraint in constraints.values():
            if constraint not in seen:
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
    names = op.trait_names
    texts = [t.text for t in op.traits]
    if len(set(texts)) != len(texts):
        problem("a trait is listed twice")
    structural = ["ZeroRegions", expected_result_trait(op)]
    if op.has_trait("OneTypedResult"):
        structural.append(texts[names.index("OneTypedResult")])
    structural += ["ZeroSuccessors", expected_operand_trait(op)]
    if len(op.variadic_operands) > 1:
        structural.append("AttrSizedOperandSegments")
    structural.append("OpInvariants")
    if texts[:len(structural)] != structural:
        problem(f"the traits should start with {', '.join(structural)}")
    if op.has_trait("OneTypedResult") != op.has_trait("OneResult"):
        problem("OneTypedResult goes with OneResult")
    if op.has_properties != op.has_trait("BytecodeOpInterface"):
        problem("exactly the ops with inherent attributes write them to "
                "bytecode")
    pure = [n for n in names if n in PURE_TRAITS]
    if pure and (tuple(pure) != PURE_TRAITS or
                 names.index(pure[-1]) - names.index(pure[0]) != 2):
        problem(f"{', '.join(PURE_TRAITS)} go together, in this order")
    if any(a.kind.key == "grid_ref" for a in op.attrs) != \
            op.has_trait("SymbolUserOpInterface"):
        problem("exactly the ops that name a grid are symbol users")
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

    if upper_camel(op.mnemonic) + "Op" != op.cls:
        problem(f"the class name does not follow the mnemonic {op.mnemonic}")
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
    check_numbering(model, problems)
    check_enums(model, problems)
    for op in model.ops:
        check_op(op, model, problems)
    return problems

