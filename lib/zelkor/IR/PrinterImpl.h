#ifndef ZELKOR_LIB_IR_PRINTERIMPL_H
#define ZELKOR_LIB_IR_PRINTERIMPL_H

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OpImplementation.h"

#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelkor::printer {

/// Writes types, attributes and locations in their text form.
class AttrTypeWriter {
public:
  explicit AttrTypeWriter(raw_ostream& os) : os(os) {}

  void printType(Type type);
  /// With `elideType`, an `i64` integer or `f64` float is written without
  /// its type (inside dictionaries and arrays).
  void printAttribute(Attribute attr, bool elideType = false);
  void printAttributeWithoutType(Attribute attr);
  /// `loc(...)`.
  void printLocation(LocationAttr loc);
  void printString(StringRef value);
  void printKeywordOrString(StringRef value);
  void printSymbolName(StringRef name);
  /// Extents joined by `x`, `?` for the dynamic marker.
  void printDimensionList(ArrayRef<int64_t> shape);
  /// `name = value`, or the bare name for a unit value.
  void printNamedAttribute(const NamedAttribute& attr);
  /// The dense array's elements joined by ", ".
  void printDenseElements(DenseArrayAttr attr);

  raw_ostream& os;

private:
  void printIntegerValue(IntegerAttr attr);
  void printFloatValue(FloatAttr attr);
  void printLocationInstance(LocationAttr loc);
  void printDialectSymbol(char sigil, StringRef ns, StringRef body);
};

/// The printer handed to a dialect's attribute and type hooks.
class DialectPrinter : public DialectAsmPrinter {
public:
  explicit DialectPrinter(AttrTypeWriter& writer) : writer(writer) {}
  raw_ostream& getStream() const override { return writer.os; }
  void printType(Type type) override { writer.printType(type); }
  void printAttribute(Attribute attr) override { writer.printAttribute(attr); }
  void printAttributeWithoutType(Attribute attr) override {
    writer.printAttributeWithoutType(attr);
  }
  LogicalResult printAlias(Attribute) override { return failure(); }
  LogicalResult printAlias(Type) override { return failure(); }
  void printSymbolName(StringRef name) override { writer.printSymbolName(name); }
  void printKeywordOrString(StringRef keyword) override {
    writer.printKeywordOrString(keyword);
  }
  void printString(StringRef value) override { writer.printString(value); }
  void printDimensionList(ArrayRef<int64_t> shape) override {
    writer.printDimensionList(shape);
  }

private:
  AttrTypeWriter& writer;
};

inline size_t hashPointer(const void* p) {
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

/// An open-addressing map from pointers to small values.
template <typename V> class PointerMap {
public:
  V* lookup(const void* key) const;
  V& insert(const void* key);
  /// Starts loading the slot of `key`, for a lookup or insert soon after;
  /// large maps miss the cache on every access otherwise.
  void prefetch(const void* key) const {
    if (!slots.empty())
      __builtin_prefetch(&slots[hashPointer(key) & (slots.size() - 1)]);
  }
  size_t size() const { return count; }

private:
  void grow();
  struct Slot {
    const void* key = nullptr;
    V value{};
  };
  std::vector<Slot> slots;
  size_t count = 0;
};

/// The names under which values are printed: result-name hints made
/// unique with `_0`, `_1`, ... suffixes, numbers otherwise, `%argN` for
/// block arguments; numbering restarts in every region isolated from above.
/// Also remembers which ops verify, when the printer may not assume it.
class ValueNamer {
public:
  ValueNamer(bool checkValidity) : checkValidity(checkValidity) {}

  /// Names everything that printing `op` can show.
  void nameForPrinting(Operation* op);
  /// Names everything in the scope that defines `v`.
  void nameForValue(Value v);

  /// Writes `%name` or `%name#i`; `<<UNKNOWN SSA VALUE>>` when unnamed.
  void printValue(raw_ostream& os, Value v) const;
  /// Writes the result list of `op` (`%a, %b:2`).
  void printResultDefinitions(raw_ostream& os, Operation* op) const;
  /// Whether `op` verified (always true when validity is not checked).
  bool isValid(Operation* op) const;
  /// Starts loading what printing `op` will look up first.
  void prefetchFor(Operation* op) const {
    if (op->getNumResults() != 0)
      names.prefetch(op->getResult(0).getImpl());
  }

private:
  struct Name {
    /// A number (with kNumbered set) or an index into `strings`.
    uint32_t id;
    /// 0 outside a pack; i + 1 for the i-th value of a pack.
    uint32_t packIndex;
  };
  static constexpr uint32_t kNumbered = 1u << 31;
  struct Scope {
    uint32_t nextValue = 0;
    uint32_t nextArgument = 0;
    /// Names in use, each with the next suffix to try after it.
    std::unordered_map<std::string_view, uint32_t> used;
  };

  void nameRegions(Operation* op);
  void nameRegion(Region& region, bool newScope);
  void nameResults(Operation* op);
  uint32_t makeUniqueName(std::string_view base);
  void printName(raw_ostream& os, const Name& name) const;
  static Operation* findNamingRoot(Operation* regionOwner);

  bool checkValidity;
  PointerMap<Name> names;
  PointerMap<bool> validity;
  std::vector<std::string_view> strings;
  std::pmr::monotonic_buffer_resource arena{4096};
  std::vector<Scope> scopes;
};

/// Writes operations: custom forms through the ops' hooks, the generic
/// form otherwise.
class OperationPrinter : public OpAsmPrinter {
public:
  OperationPrinter(raw_ostream& os, const OpPrintingFlags& flags,
                   ValueNamer& namer)
      : os(os), flags(flags), namer(namer), writer(os) {}

  /// The op with its results and (when asked) its location, without a
  /// trailing newline.
  void printOperation(Operation* op);

  raw_ostream& getStream() const override { return os; }
  void printType(Type type) override { writer.printType(type); }
  void printAttribute(Attribute attr) override { writer.printAttribute(attr); }
  void printAttributeWithoutType(Attribute attr) override {
    writer.printAttributeWithoutType(attr);
  }
  LogicalResult printAlias(Attribute) override { return failure(); }
  LogicalResult printAlias(Type) override { return failure(); }
  void printSymbolName(StringRef name) override { writer.printSymbolName(name); }
  void printKeywordOrString(StringRef keyword) override {
    writer.printKeywordOrString(keyword);
  }
  void printString(StringRef value) override { writer.printString(value); }
  void printDimensionList(ArrayRef<int64_t> shape) override {
    writer.printDimensionList(shape);
  }

  void printOperand(Value value) override { namer.printValue(os, value); }
  void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                             ArrayRef<StringRef> elided = {}) override;
  void printOptionalAttrDictWithKeyword(
      ArrayRef<NamedAttribute> attrs, ArrayRef<StringRef> elided = {}) override;
  void printFunctionalType(Operation* op) override;
  void printFunctionalType(TypeRange inputs, TypeRange results) override;
  void printRegion(Region& region, bool printEntryBlockArgs = true,
                   bool printBlockTerminators = true) override;
  void printRegionArgument(BlockArgument arg) override;
  void printNewline() override;
  void printGenericOp(Operation* op) override;

private:
  bool printsCustomForm(Operation* op) const;
  void printOpName(Operation* op);
  void printBlock(Block& block, unsigned number, bool printLabel,
                  bool printTerminator);
  void printLocationSuffix(Location loc);
  /// Whether printOptionalAttrDict would write anything.
  static bool hasPrintableAttrs(ArrayRef<NamedAttribute> attrs,
                                ArrayRef<StringRef> elided);

  raw_ostream& os;
  OpPrintingFlags flags;
  ValueNamer& namer;
  AttrTypeWriter writer;
  unsigned indent = 0;
};

//===----------------------------------------------------------------------===//
// PointerMap
//===----------------------------------------------------------------------===//

template <typename V> V* PointerMap<V>::lookup(const void* key) const {
  if (slots.empty())
    return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t i = hashPointer(key) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots[i];
    if (s.key == key)
      return const_cast<V*>(&s.value);
    if (!s.key)
      return nullptr;
  }
}

template <typename V> V& PointerMap<V>::insert(const void* key) {
  if ((count + 1) * 2 > slots.size())
    grow();
  size_t mask = slots.size() - 1;
  for (size_t i = hashPointer(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots[i];
    if (s.key == key)
      return s.value;
    if (!s.key) {
      s.key = key;
      ++count;
      return s.value;
    }
  }
}

template <typename V> void PointerMap<V>::grow() {
  std::vector<Slot> old = std::move(slots);
  slots.assign(old.empty() ? 64 : old.size() * 2, Slot());
  size_t mask = slots.size() - 1;
  for (const Slot& s : old) {
    if (!s.key)
      continue;
    size_t i = hashPointer(s.key) & mask;
    while (slots[i].key)
      i = (i + 1) & mask;
    slots[i] = s;
  }
}

} // namespace zelkor::printer

#endif
