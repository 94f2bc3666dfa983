// The bytecode tests' own dialect, `bctest`, and their helpers.
#ifndef ZELKOR_TEST_UNIT_BYTECODE_BYTECODETESTDIALECT_H
#define ZELKOR_TEST_UNIT_BYTECODE_BYTECODETESTDIALECT_H

// A small dialect for the bytecode tests: an op that stores its properties
// through the bytecode hooks (with a version-dependent layout, like ops with
// operand-group sizes), an op with properties but no hooks, an attribute and
// a type with structural encodings, and helpers to compare IR.

#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace bctest {

using namespace zelkor;

/// The properties of `PropsOp` and `PlainPropsOp`: one optional attribute
/// and a pair of sizes that version 5 stores as a dense array and version 6
/// as a sparse array.
struct PairProperties {
  IntegerAttr value;
  std::array<int32_t, 2> sizes{};
  bool operator==(const PairProperties& o) const {
    return value == o.value && sizes == o.sizes;
  }
};

// Property hooks that both ops inherit. The dictionary form has one source, populateInherentAttrs,
// and setPropertiesFromAttr reads that form back. ConcreteOp does not appear in the body; it just
// gives each op a base class of its own.
template <typename ConcreteOp> struct PairPropertiesHooks {
  using Properties = PairProperties;
  static ArrayRef<StringRef> getAttributeNames() {
    // The array is static because the returned ArrayRef points into it and outlives the call.
    static const StringRef names[] = {"sizes", "value"};
    return names;
  }
  static hash_code computePropertiesHash(const Properties& p) {
    // Covers the same three values that operator== compares, so equal records hash alike. A new
    // field has to be added in both places.
    return hash_combine(p.value, p.sizes[0], p.sizes[1]);
  }
  static LogicalResult setPropertiesFromAttr(Properties& p, Attribute attr,
                                             DiagnosticCallback emitError) {
    auto dict = attr.dyn_cast<DictionaryAttr>();
    if (!dict)
      return emitError() << "expected DictionaryAttr to set properties";
    // An absent `value` is accepted and leaves p.value as it was, since populateInherentAttrs
    // omits it when it is null. A `value` that is present but not an integer attribute is an
    // error.
    if (Attribute v = dict.get("value")) {
      p.value = v.dyn_cast<IntegerAttr>();
      if (!p.value)
        return emitError() << "bad value";
    }
    if (auto s = dict.getAs<DenseI32ArrayAttr>("sizes"); s && s.size() == 2) {
      p.sizes = {s[0], s[1]};
    }
    return success();
  }
  static Attribute getPropertiesAsAttr(ZelkorContext* ctx,
                                       const Properties& p) {
    NamedAttrList list;
    populateInherentAttrs(ctx, p, list);
    return list.getDictionary(ctx);
  }
  static std::optional<Attribute>
  getInherentAttr(ZelkorContext* ctx, const Properties& p, StringRef name) {
    // An unset value comes back as an engaged optional holding a null attribute. std::nullopt is
    // kept for names that are not inherent attributes of the op.
    if (name == "value")
      return p.value;
    if (name == "sizes")
      return DenseI32ArrayAttr::get(ctx, p.sizes);
    return std::nullopt;
  }
  static void setInherentAttr(Properties& p, StringRef name, Attribute v) {
    // A null `v`, or one that is not an integer attribute, clears the value.
    if (name == "value")
      p.value = dyn_cast_or_null<IntegerAttr>(v);
  }
  static void populateInherentAttrs(ZelkorContext* ctx, const Properties& p,
                                    NamedAttrList& attrs) {
    // The sizes are written even when both are zero, while a null value is left out, so a default
    // record gives just `sizes = [0, 0]`.
    attrs.append("sizes", DenseI32ArrayAttr::get(ctx, p.sizes));
    if (p.value)
      attrs.append("value", p.value);
  }
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList&,
                                           DiagnosticCallback) {
    return success();
  }
};

/// An op that writes its properties itself.
class PropsOp : public Op<PropsOp, OpTrait::VariadicOperands,
                          OpTrait::VariadicResults, BytecodeOpInterface::Trait>,
                public PairPropertiesHooks<PropsOp> {
public:
  using Op::Op;
  using PairPropertiesHooks::getAttributeNames;
  using PairPropertiesHooks::Properties;
  static StringRef getOperationName() { return "bctest.props"; }

  // Has to consume the fields in the order writeProperties emits them, and that order depends on
  // the version: before 6 the dense sizes come first and then the optional value, from 6 on the
  // optional value comes first and then the sparse sizes.
  static LogicalResult readProperties(DialectBytecodeReader& reader,
                                      OperationState& state) {
    auto& p = state.getOrAddProperties<Properties>();
    if (reader.getBytecodeVersion() < 6) {
      DenseI32ArrayAttr sizes;
      if (failed(reader.readAttribute(sizes)))
        return failure();
      // Bounds the copy below, as p.sizes has room for two entries. A shorter array is accepted:
      // `[3]` sets entry 0 and leaves entry 1 as the record had it.
      if (sizes.size() > 2)
        return reader.emitError(
            "size mismatch for operand/result_segment_size");
      for (size_t i = 0; i < sizes.size(); ++i)
        p.sizes[i] = sizes[i];
    }
    if (failed(reader.readOptionalAttribute(p.value)))
      return failure();
    // The version test stands first so that the short circuit keeps an older file's bytes from
    // being consumed as a sparse array. The reader fills p.sizes in place through the mutable
    // view.
    if (reader.getBytecodeVersion() >= 6 &&
        failed(reader.readSparseArray(MutableArrayRef<int32_t>(p.sizes))))
      return failure();
    return success();
  }
  void writeProperties(DialectBytecodeWriter& writer) {
    const Properties& p = getOperation()->getProperties<Properties>();
    // The sizes go on one side of the value or the other, never both: these two version tests are
    // complements and must use the same bound as those in readProperties.
    if (writer.getBytecodeVersion() < 6)
      writer.writeAttribute(DenseI32ArrayAttr::get(getContext(), p.sizes));
    writer.writeOptionalAttribute(p.value);
    if (writer.getBytecodeVersion() >= 6)
      writer.writeSparseArray(p.sizes);
  }
};

/// An op with properties but no bytecode hooks: the bytecode keeps its
/// record as one attribute.
class PlainPropsOp : public Op<PlainPropsOp, OpTrait::VariadicOperands,
                               OpTrait::VariadicResults>,
                     public PairPropertiesHooks<PlainPropsOp> {
public:
  using Op::Op;
  using PairPropertiesHooks::getAttributeNames;
  using PairPropertiesHooks::Properties;
  static StringRef getOperationName() { return "bctest.plain_props"; }
  /// The dictionary's entries, which the writer takes in place of it.
  static bool getPropertiesAsEntries(ZelkorContext* ctx, const Properties& p,
                                     SmallVectorImpl<NamedAttribute>& entries) {
    // Goes through the same populateInherentAttrs as getPropertiesAsAttr, so the entries and the
    // dictionary hold the same attributes. The assign below replaces whatever `entries` held
    // before.
    NamedAttrList list;
    populateInherentAttrs(ctx, p, list);
    entries.assign(list.begin(), list.end());
    return true;
  }
};

/// An op without properties, with any operands, results and regions.
class AnyOp
    : public Op<AnyOp, OpTrait::VariadicOperands, OpTrait::VariadicResults> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "bctest.any"; }
};

namespace detail {
// tag, payload
using PairAttrStorage = TupleStorage<AttributeStorage, uint32_t, Attribute>;
} // namespace detail

/// A dialect attribute: a 32-bit tag, which may be any value, and an
/// optional nested attribute.
class PairAttr : public AttrBase<PairAttr, Attribute, detail::PairAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "bctest.pair";
  static PairAttr get(ZelkorContext* ctx, uint32_t tag, Attribute payload) {
    // The tag and the payload together form the uniquing key, and a null payload is a valid part
    // of it.
    return getUniqued<PairAttr>(ctx, {tag, payload});
  }
  uint32_t getTag() const { return getImpl()->get<0>(); }
  Attribute getPayload() const { return getImpl()->get<1>(); }
};

/// A parameterless dialect type.
class UnitLikeType
    : public TypeBase<UnitLikeType, Type, zelkor::detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "bctest.unit_like";
  static UnitLikeType get(ZelkorContext* ctx) {
    return getUniqued<UnitLikeType>(ctx, 0);
  }
};

// Ties the test ops, attribute and type to the `bctest` namespace and registers the bytecode
// encodings for the last two. A context has to load it before tests build or read this IR.
class BytecodeTestDialect : public Dialect {
public:
  explicit BytecodeTestDialect(ZelkorContext* ctx)
      : Dialect("bctest", ctx, TypeID::get<BytecodeTestDialect>()) {
    addOperations<AnyOp, PlainPropsOp, PropsOp>();
    addAttributes<PairAttr>();
    addTypes<UnitLikeType>();
    // The two callbacks are a pair: the tag as a varint, then the payload as an optional attribute
    // because it may be null. A change to the order or form of one needs the same change in the
    // other.
    registerAttrBytecodeEncoding<PairAttr>(
        ctx,
        [](PairAttr a, DialectBytecodeWriter& w) {
          w.writeVarInt(a.getTag());
          w.writeOptionalAttribute(a.getPayload());
        },
        [](DialectBytecodeReader& r) -> PairAttr {
          uint64_t tag;
          Attribute payload;
          if (failed(r.readVarInt(tag)) ||
              failed(r.readOptionalAttribute(payload)))
            return {};
          // The varint is read into 64 bits, so the range is checked before narrowing; without
          // this, a stored 4294967296 would turn into tag 0. The callback returns an attribute
          // rather than a LogicalResult, so failure is a null PairAttr and the result of emitError
          // is dropped.
          if (tag > UINT32_MAX) {
            (void)r.emitError("tag out of range");
            return {};
          }
          return PairAttr::get(r.getContext(), static_cast<uint32_t>(tag),
                               payload);
        });
    registerParameterlessTypeBytecodeEncoding<UnitLikeType>(ctx);
  }
  static StringRef getDialectNamespace() { return "bctest"; }
};

//===----------------------------------------------------------------------===//
// Helpers
//===----------------------------------------------------------------------===//

/// One reported diagnostic: its message and the byte offset it names.
struct ReadDiagnostic {
  std::string message;
  unsigned offset;
};

/// Collects the diagnostics of a context with their byte offsets.
class DiagnosticLog {
public:
  // The handler captures `this`, so a log has to stay at one address for as long as it lives.
  explicit DiagnosticLog(ZelkorContext* ctx)
      : handler(ctx, [this](Diagnostic& d) {
          // Stays at the largest unsigned value when the diagnostic has no file location, which
          // keeps it apart from offset 0. Otherwise the column of the location is taken as the
          // byte offset.
          unsigned offset = ~0u;
          if (auto loc = d.getLocation().dyn_cast<FileLineColLoc>())
            offset = loc.getColumn();
          entries.push_back({d.str(), offset});
          return success();
        }) {}
  // Declared before `handler`, so it is built first and destroyed last, and the handler cannot
  // push into a dead vector. Tests may clear it between steps.
  std::vector<ReadDiagnostic> entries;

private:
  ScopedDiagnosticHandler handler;
};

// Returns the empty string when writing fails, dropping any bytes already produced, so callers can
// test for a refusal by comparing with "".
inline std::string writeToString(Operation* op,
                                 int64_t version = kCurrentBytecodeVersion) {
  std::string bytes;
  raw_string_ostream os(bytes);
  if (failed(writeBytecodeToStream(op, os, version)))
    return {};
  return bytes;
}

/// Ops in reading order (pre-order), with their values numbered alike.
struct IRIndex {
  std::vector<Operation*> ops;
  std::vector<Value> values;
  explicit IRIndex(Operation* top) {
    // For each op the results are numbered first, then the arguments of all blocks in its regions,
    // and the nested ops follow later in the walk. An op with one result and a one-argument region
    // thus gives value 0 and value 1, and its first nested result is value 2. Trees of the same
    // shape get the same numbers.
    top->walkPreOrder([&](Operation* op) {
      ops.push_back(op);
      for (OpResult r : op->getResults())
        values.push_back(r);
      for (Region& region : op->getRegions())
        for (Block& block : region)
          for (unsigned i = 0; i < block.getNumArguments(); ++i)
            values.push_back(block.getArgument(i));
    });
  }
  size_t opIndex(Operation* op) const {
    // An op outside the tree gives ops.size(), one past the last valid index.
    return std::find(ops.begin(), ops.end(), op) - ops.begin();
  }
  /// The uses of `v` in use-list order as (op index, operand number).
  std::vector<std::pair<size_t, unsigned>> uses(Value v) const {
    std::vector<std::pair<size_t, unsigned>> result;
    for (OpOperand& use : v.getUses())
      result.emplace_back(opIndex(use.getOwner()), use.getOperandNumber());
    return result;
  }
};

/// Whether two IR trees of one context are the same: ops, locations,
/// types, attributes, properties, operands and use-list orders.
inline ::testing::AssertionResult sameIR(Operation* a, Operation* b) {
  IRIndex x(a), y(b);
  // The loops below use positions from `a` to index into `b`, so the counts have to match first.
  if (x.ops.size() != y.ops.size() || x.values.size() != y.values.size())
    return ::testing::AssertionFailure() << "sizes differ: " << x.ops.size()
                                         << " vs " << y.ops.size() << " ops";
  // Values of the two trees are different objects, so operands are compared by position: this maps
  // a value of `a` to its number, and the value of `b` with that number must be the matching
  // operand.
  std::unordered_map<const void*, size_t> valueIndex;
  for (size_t i = 0; i < x.values.size(); ++i)
    valueIndex[x.values[i].getAsOpaquePointer()] = i;
  for (size_t i = 0; i < x.ops.size(); ++i) {
    Operation *p = x.ops[i], *q = y.ops[i];
    auto fail = [&]() {
      return ::testing::AssertionFailure()
             << "op #" << i << " (" << std::string(p->getName().getStringRef())
             << ") differs: ";
    };
    if (p->getName() != q->getName() || p->getLoc() != q->getLoc())
      return fail() << "name or location";
    if (p->getDiscardableAttrDictionary() != q->getDiscardableAttrDictionary())
      return fail() << "attributes";
    if (p->getResultTypes() != q->getResultTypes())
      return fail() << "result types";
    if (p->getNumOperands() != q->getNumOperands())
      return fail() << "operand count";
    for (unsigned k = 0; k < p->getNumOperands(); ++k) {
      // `at` throws for a value that is not in the map, so every operand in `a` has to be defined
      // inside `a`.
      size_t vi = valueIndex.at(p->getOperand(k).getAsOpaquePointer());
      if (y.values[vi] != q->getOperand(k))
        return fail() << "operand " << k;
    }
    // The names were found equal above, so the model of `p` can compare both records. Inherent
    // attributes are covered here, which is why the earlier attribute check looks at the
    // discardable ones alone.
    if (p->getName().hasProperties() &&
        !p->getName().getModel()->compareProperties(p->getPropertiesStorage(),
                                                    q->getPropertiesStorage()))
      return fail() << "properties";
    if (p->getNumRegions() != q->getNumRegions())
      return fail() << "region count";
    for (unsigned r = 0; r < p->getNumRegions(); ++r) {
      Region &ra = p->getRegion(r), &rb = q->getRegion(r);
      // The loop below tests just `ba` against its end, so equal block counts keep `bb` in range.
      if (ra.getNumBlocks() != rb.getNumBlocks())
        return fail() << "block count";
      for (auto ba = ra.begin(), bb = rb.begin(); ba != ra.end(); ++ba, ++bb)
        for (unsigned k = 0; k < ba->getNumArguments(); ++k)
          if (ba->getArgument(k).getType() != bb->getArgument(k).getType() ||
              ba->getArgument(k).getLoc() != bb->getArgument(k).getLoc())
            return fail() << "block argument " << k;
    }
  }
  // Runs last because it relies on matching op numbers. The order counts: uses listed as (3, 0),
  // (2, 1) differ from (2, 1), (3, 0), even though the operands themselves are the same.
  for (size_t i = 0; i < x.values.size(); ++i)
    if (x.uses(x.values[i]) != y.uses(y.values[i]))
      return ::testing::AssertionFailure()
             << "use-list order of value #" << i << " differs";
  return ::testing::AssertionSuccess();
}

} // namespace bctest

ZELKOR_BYTECODE_CLASS_NAME(bctest::PairAttr)

#endif
