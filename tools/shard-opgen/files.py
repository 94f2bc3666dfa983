"""The generated files of the ops: per op file a header part and a source
part, and one registration list."""

import re

from cpp import bracketed, generated_file
from ops import OpEmitter

# File-local helpers of a source part, each with what it needs: "infer"
# when an emitted op infers its result types, "props" when one has a
# properties record, "segments" when one keeps operand-group sizes.
HELPERS = [("infer", """\
/// Adds the result types that `OpT` infers from what the state holds.
template <typename OpT>
static LogicalResult inferResultTypes(OperationState& state) {
  SmallVector<Type, 2> types;
  if (failed(OpT::inferReturnTypes(
          state.getContext(), state.location, state.operands,
          state.attributes.getDictionary(state.getContext()),
          state.getRawProperties(), RegionRange(state.regions), types)))
    return failure();
  state.addTypes(types);
  return success();
}
"""), ("props", """\
/// Stores the entry `name` of `dict` in `field` when there is one; an entry
/// of another class than the field's fails the conversion.
template <typename AttrT>
static LogicalResult
convertProperty(DictionaryAttr dict, StringRef name, AttrT& field,
                function_ref<InFlightDiagnostic()> emitError) {
  Attribute value = dict.get(name);
  if (!value)
    return success();
  auto converted = dyn_cast<AttrT>(value);
  if (!converted)
    return emitError() << "Invalid attribute `" << name
                       << "` in property conversion: " << value;
  field = converted;
  return success();
}
"""), ("segments", """\
/// The first bytecode version that writes operand-group sizes as a sparse
/// array after the other fields rather than as an attribute among them.
static constexpr int64_t kSparseSegmentSizesVersion = 6;

/// The start and length of operand group `index` under the given sizes.
static std::pair<unsigned, unsigned> getOperandGroup(ArrayRef<int32_t> sizes,
                                                     unsigned index) {
  unsigned start = 0;
  for (unsigned i = 0; i < index; ++i)
    start += sizes[i];
  return {start, static_cast<unsigned>(sizes[index])};
}

/// Takes operand-group sizes from a 32-bit dense array of exactly as many
/// entries; anything else leaves them as they are.
template <size_t N>
static void setOperandGroupSizes(std::array<int32_t, N>& sizes,
                                 Attribute value) {
  auto array = dyn_cast_or_null<DenseI32ArrayAttr>(value);
  if (array && array.size() == N)
    std::copy(array.begin(), array.end(), sizes.begin());
}

/// Reads operand-group sizes written as a 32-bit dense array (bytecode
/// before the sparse form); a shorter array leaves the last sizes alone.
static LogicalResult readOperandGroupSizes(DialectBytecodeReader& reader,
                                           MutableArrayRef<int32_t> sizes) {
  DenseI32ArrayAttr array;
  if (failed(reader.readAttribute(array)))
    return failure();
  if (!array)
    return reader.emitError() << "malformed bytecode: missing operand group "
                                 "sizes";
  if (array.size() > sizes.size())
    return reader.emitError()
           << "size mismatch for operand/result_segment_size";
  std::copy(array.begin(), array.end(), sizes.begin());
  return success();
}
""")]


def section(w, title):
    w(f"//===-- {title} {'-' * (66 - len(title))}===//")
    w()


def builder_types(model, ops):
    """The entries of [builder_types] that the ops' hand-written builders
    name, in the table's order."""
    words = {word for op in ops for params in op.builders for p in params
             for word in re.findall(r"\w+", p.type)}
    return [entry for name, entry in model.builder_types.items()
            if name in words]


def other_op_classes(model, ops):
    """The op classes of other op files that the ops' hand-written builders
    take."""
    words = {word for op in ops for params in op.builders for p in params
             for word in re.findall(r"\w+", p.type)}
    own = {op.cls for op in ops}
    return [op.cls for op in model.ops
            if op.cls in words and op.cls not in own]


def header(model, unit, ops):
    needed = builder_types(model, ops)
    w = generated_file(
        f"The op classes of {ops[0].source} with their adaptors and "
        "properties records. Included by shard/ShardOps.h.inc, after the "
        "declarations of the dialect's attributes, enumeration and type.")
    w()
    for entry in needed:
        if "include" in entry:
            w(f'#include "{entry["include"]}"')
    if any("include" in entry for entry in needed):
        w()
    for name in ("array", "cstdint", "optional", "utility"):
        w(f"#include <{name}>")
    w()
    w("namespace zelkor {")
    w("namespace shard {")
    w()
    for entry in needed:
        if "declare" in entry:
            w(entry["declare"])
    for cls in other_op_classes(model, ops) + [op.cls for op in ops]:
        w(f"class {cls};")
    for op in ops:
        w()
        OpEmitter(op).declare(w)
    w()
    w("} // namespace shard")
    inferred_checks(w, ops, "extern template")
    w("} // namespace zelkor")
    return w.text()


def inferred_checks(w, ops, keyword):
    """The framework's check of inferred result types, one per op that
    infers them, made in the source part (where the inference is defined,
    so that the check calls it in line) and declared in the header."""
    inferring = [op for op in ops if op.infers]
    if not inferring:
        return
    w()
    for op in inferring:
        w(f"{keyword} LogicalResult")
        w(f"detail::verifyInferredResultTypes<shard::{op.cls}>(Operation*);")
    w()


def constraint_checks(w, model, ops):
    """The shared checks that the given ops use, in the order of their first
    use."""
    attr_checks = {a.kind.constraint for op in ops for a in op.attrs}
    # The checks that some op's verifier asks of a record field.
    field_checks = {a.kind.constraint for op in ops for a in op.attrs
                    if not a.kind.field_passes_check}
    type_checks = {v.constraint for op in ops
                   for v in op.operands + op.results}
    for c in sorted(attr_checks, key=model.check_order.get):
        w(bracketed(f"static LogicalResult {c.function}",
                    ["Attribute attr", "StringRef attrName",
                     "function_ref<InFlightDiagnostic()> emitError"], " {"))
        with w.indented():
            w(f"if (attr && !({c.predicate.replace('$attr', 'attr')}))")
            w('  return emitError() << "attribute \'" << attrName')
            w(f'                     << "\' failed to satisfy constraint: '
              f'{c.summary}";')
            w("return success();")
        w("}")
        if c not in field_checks:
            w()
            continue
        # The op's check tests the attribute in line and builds the
        # diagnostic's callback only for a failure.
        w(bracketed(f"static LogicalResult {c.function}",
                    ["Operation* op", "Attribute attr", "StringRef attrName"],
                    " {"))
        with w.indented():
            w(f"if (!attr || ({c.predicate.replace('$attr', 'attr')}))")
            w("  return success();")
            w(f"return {c.function}(")
            w("    attr, attrName, [op] { return op->emitOpError(); });")
        w("}")
        w()
    if type_checks:
        w("/// Reports a value that fails its type check; `summary` says what "
          "it must be.")
        w("[[gnu::cold, gnu::noinline]] static LogicalResult")
        w(bracketed("emitValueTypeError",
                    ["Operation* op", "Type type", "StringRef valueKind",
                     "unsigned valueIndex", "StringRef summary"], " {"))
        with w.indented():
            w("return op->emitOpError(valueKind)")
            w('       << " #" << valueIndex << " must be " << summary '
              '<< ", but got "')
            w("       << type;")
        w("}")
        w()
    for c in sorted(type_checks, key=model.check_order.get):
        w(bracketed(f"static LogicalResult {c.function}",
                    ["Operation* op", "Type type", "StringRef valueKind",
                     "unsigned valueIndex"], " {"))
        with w.indented():
            w(f"if ({c.predicate.replace('$type', 'type')})")
            w("  return success();")
            w(bracketed("return emitValueTypeError",
                        ["op", "type", "valueKind", "valueIndex",
                         f'"{c.summary}"'], ";", column=2))
        w("}")
        w()


def source(model, unit, ops):
    w = generated_file(
        f"The generated members of the ops of {ops[0].source} and the "
        f"checks they share. Included once, by lib/shard/{unit}.cpp, "
        "after the op declarations.")
    w()
    w("#include <algorithm>")
    w()
    w("namespace zelkor {")
    w("namespace shard {")
    w()
    section(w, "Shared constraint checks")
    constraint_checks(w, model, ops)
    needs = set()
    if any(op.infers for op in ops):
        needs.add("infer")
    if any(op.has_properties for op in ops):
        needs.add("props")
    if any(op.has_segments for op in ops):
        needs.add("segments")
    if needs:
        section(w, "Helpers of the builders and properties hooks")
        for need, text in HELPERS:
            if need in needs:
                w(text)
    for op in ops:
        OpEmitter(op).define_all(w)
    w("} // namespace shard")
    inferred_checks(w, ops, "template")
    w("} // namespace zelkor")
    return w.text()


def umbrella(units):
    w = generated_file(
        "The op classes of every op file, included by shard/ShardOps.h "
        "after the declarations of the dialect's attributes, enumeration "
        "and type.")
    w()
    for unit in units:
        w(f'#include "shard/{unit}.h.inc"')
    return w.text()


def registration(ops):
    w = generated_file(
        "The op classes of the shard dialect in registration order "
        "(byte-wise order of their class names), as a template argument "
        "list for `addOperations`.")
    w()
    w(",\n".join(op.cls for op in ops))
    return w.text()
