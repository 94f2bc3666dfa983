// The `Operation` itself, and the options of the text printer.
#ifndef ZELKOR_IR_OPERATION_H
#define ZELKOR_IR_OPERATION_H

#include "zelkor/IR/Diagnostics.h"
#include "zelkor/IR/OperationSupport.h"

namespace zelkor {

class Block;
class Region;
class IRMapping;
class OpPrintingFlags;

/// Options of the text printer.
class OpPrintingFlags {
public:
  OpPrintingFlags& printGenericOpForm(bool on = true) {
    generic = on;
    return *this;
  }
  OpPrintingFlags& enableDebugInfo(bool on = true) {
    locations = on;
    return *this;
  }
  OpPrintingFlags& assumeVerified(bool on = true) {
    verified = on;
    return *this;
  }
  bool shouldPrintGenericOpForm() const { return generic; }
  bool shouldPrintDebugInfo() const { return locations; }
  /// When false the printer verifies each op and prints those that fail in
  /// the generic form.
  bool shouldAssumeVerified() const { return verified; }

private:
  bool generic = false;
  bool locations = false;
  bool verified = false;
};

/// An operation: a name, operands, results, a properties record,
/// discardable attributes, regions and a location. Allocated in one block
/// with its results, operand slots and regions; lives in a block's op list.
class Operation {
public:
  /// Creates an operation from a state; its properties record is
  /// initialised from the state's record (or cleared) and then receives its
  /// defaults.
  static Operation* create(const OperationState& state);
  /// The same, taking the state's attributes rather than copying them.
  static Operation* create(OperationState&& state);
  static Operation* create(Location loc, OperationName name,
                           TypeRange resultTypes, ValueRange operands,
                           NamedAttrList&& attributes,
                           OpaqueProperties properties, unsigned numRegions);
  /// The same, with the discardable attributes as a dictionary, kept as it
  /// is.
  static Operation* create(Location loc, OperationName name,
                           TypeRange resultTypes, ValueRange operands,
                           DictionaryAttr attributes,
                           OpaqueProperties properties, unsigned numRegions);

  /// Unlinks the op from its block (if any) and frees it.
  void erase();
  /// Frees an op that is not in a block.
  void destroy();
  /// Unlinks the op from its block without freeing it.
  void remove();

  OperationName getName() const { return name; }
  bool isRegistered() const { return name.isRegistered(); }
  Dialect* getDialect() const { return name.getDialect(); }
  ZelkorContext* getContext() const { return name.getContext(); }
  Location getLoc() const { return location; }
  void setLoc(Location loc) { location = loc; }

  Block* getBlock() const { return block; }
  Region* getParentRegion() const;
  /// In line in Region.h.
  inline Operation* getParentOp() const;
  template <typename OpTy> OpTy getParentOfType() const;
  bool isProperAncestor(Operation* other) const;
  bool isAncestor(Operation* other) const {
    return this == other || isProperAncestor(other);
  }
  Operation* getNextNode() const { return next; }
  Operation* getPrevNode() const { return prev; }

  /// Whether this op comes before `other` in their common block; amortised
  /// constant time through cached order indices.
  bool isBeforeInBlock(Operation* other);
  void moveBefore(Operation* existing);
  void moveAfter(Operation* existing);

  // Operands.
  unsigned getNumOperands() const { return numOperands; }
  [[gnu::always_inline]] Value getOperand(unsigned i) const {
    return getOperandStorage()[i].get();
  }
  void setOperand(unsigned i, Value v) { getOperandStorage()[i].set(v); }
  OperandRange getOperands() const {
    return OperandRange(getOperandStorage(), numOperands);
  }
  MutableArrayRef<OpOperand> getOpOperands() {
    return MutableArrayRef<OpOperand>(getOperandStorage(), numOperands);
  }
  OpOperand& getOpOperand(unsigned i) { return getOperandStorage()[i]; }
  SmallVector<Type, 4> getOperandTypes() const;
  /// Replaces all operands.
  void setOperands(ValueRange values);
  /// Replaces `length` operands starting at `start` with `values`, which may
  /// have another length; operands after the slice move, keeping their
  /// places in their values' use lists.
  void setOperands(unsigned start, unsigned length, ValueRange values);
  void insertOperands(unsigned index, ValueRange values) {
    setOperands(index, 0, values);
  }
  void eraseOperands(unsigned start, unsigned length) {
    setOperands(start, length, {});
  }
  void dropAllReferences();

  // Results.
  unsigned getNumResults() const { return numResults; }
  OpResult getResult(unsigned i) const {
    return OpResult(detail::resultAt(results(), i));
  }
  ResultRange getResults() const {
    return ResultRange(results(), 0, numResults);
  }
  SmallVector<Type, 4> getResultTypes() const;
  bool use_empty() const;
  bool hasOneUse() const;
  void replaceAllUsesWith(ValueRange values);
  void replaceAllUsesWith(Operation* op) {
    replaceAllUsesWith(ValueRange(op->getResults()));
  }
  void dropAllUses();

  // Regions.
  /// The most regions an op can have (its header keeps the count in
  /// `kRegionCountBits` bits); creating one with more is a fatal error.
  static constexpr unsigned kRegionCountBits = 30;
  static constexpr unsigned kMaxRegions = (1u << kRegionCountBits) - 1;
  unsigned getNumRegions() const { return numRegions; }
  Region& getRegion(unsigned i) {
    return *reinterpret_cast<Region*>(reinterpret_cast<char*>(this) +
                                      getRegionsOffset() + kRegionBytes * i);
  }
  MutableArrayRef<Region> getRegions();

  // Successors: the IR has no branches, every op has none.
  unsigned getNumSuccessors() const { return 0; }

  // Attributes. `getAttr` looks at the inherent attributes first, then at
  // the discardable ones; `setAttr` stores an inherent name into the
  // properties record.
  Attribute getAttr(StringRef name) const;
  template <typename AttrT> AttrT getAttrOfType(StringRef name) const {
    return dyn_cast_or_null<AttrT>(getAttr(name));
  }
  bool hasAttr(StringRef name) const {
    return static_cast<bool>(getAttr(name));
  }
  void setAttr(StringRef name, Attribute value);
  void setAttr(StringAttr name, Attribute value);
  Attribute removeAttr(StringRef name);
  /// The discardable attributes (inherent ones live in the record).
  [[gnu::always_inline]] DictionaryAttr getDiscardableAttrDictionary() const {
    if (attrsInSlot)
      return *getAttrsSlot();
    if (attrsInMap)
      return getMappedAttrs();
    return name.getImpl()->emptyDictionary;
  }
  ArrayRef<NamedAttribute> getDiscardableAttrs() const {
    return getDiscardableAttrDictionary().getValue();
  }
  void setDiscardableAttrs(DictionaryAttr dict);
  Attribute getDiscardableAttr(StringRef name) const {
    return getDiscardableAttrDictionary().get(name);
  }
  void setDiscardableAttr(StringRef name, Attribute value);
  Attribute removeDiscardableAttr(StringRef name);
  /// Inherent (from the record) and discardable attributes together.
  DictionaryAttr getAttrDictionary() const;
  SmallVector<NamedAttribute, 4> getAttrs() const;

  /// The size and alignment of a `Region`, which is not complete here.
  static constexpr size_t kRegionBytes = 3 * sizeof(void*);
  static constexpr size_t kRegionAlign = alignof(void*);

  // Properties record. It follows the inline operand slots, whose count is
  // fixed at creation (operands moved to the heap leave the record in
  // place).
  [[gnu::always_inline]] OpaqueProperties getPropertiesStorage() const {
    if (!hasProperties)
      return nullptr;
    return reinterpret_cast<char*>(const_cast<Operation*>(this)) +
           getPropertiesOffset();
  }
  /// The record of an op that has one (an op of a class with a record type):
  /// read where it lies, with no test of its presence.
  template <typename T> [[gnu::always_inline]] T& getProperties() const {
    assert(hasProperties && "the op has no properties record");
    return *reinterpret_cast<T*>(
        reinterpret_cast<char*>(const_cast<Operation*>(this)) +
        getPropertiesOffset());
  }
  Attribute getPropertiesAsAttribute() const;
  LogicalResult setPropertiesFromAttribute(Attribute attr,
                                           DiagnosticCallback emitError);
  /// Whether setPropertiesFromAttribute would take `attr`: the op's
  /// dictionary conversion is tried on a fresh record, without a diagnostic.
  /// A record filled from an attribute dictionary may hold values that the
  /// conversion refuses.
  bool takesPropertiesAttribute(Attribute attr) const;
  /// Sets one field of the record per entry of `dict`, with the value as it
  /// is (as the text reader fills a record from an attribute dictionary),
  /// bypassing the conversion's checks. Fails when an entry names no field
  /// or its field cannot hold that value; the fields set until then stay.
  LogicalResult setInherentAttrs(DictionaryAttr dict);
  std::optional<Attribute> getInherentAttr(StringRef name) const;
  void setInherentAttr(StringAttr name, Attribute value);
  hash_code hashProperties() const;
  void copyProperties(const void* from);

  // Traits and interfaces.
  template <template <typename> class Trait> bool hasTrait() const {
    return name.hasTrait<Trait>();
  }

  // Diagnostics.
  InFlightDiagnostic emitError(StringRef message = {});
  InFlightDiagnostic emitOpError(StringRef message = {});
  InFlightDiagnostic emitWarning(StringRef message = {});
  InFlightDiagnostic emitRemark(StringRef message = {});

  // Walks. `walk` visits nested ops before their parent (post-order).
  void walk(function_ref<void(Operation*)> fn);
  void walkPreOrder(function_ref<void(Operation*)> fn);

  /// Deep copy, mapping operands through `mapper` (values not in the map
  /// are kept).
  Operation* clone(IRMapping& mapper);
  Operation* clone();

  /// Prints the op as text.
  void print(raw_ostream& os, const OpPrintingFlags& flags = {});
  void dump();

private:
  Operation(Location loc, OperationName name, unsigned numResults,
            unsigned numOperands, unsigned numRegions, bool hasProperties);
  ~Operation();
  /// Result 0, just before the op (the others lie below it).
  detail::OpResultImpl* results() const {
    return reinterpret_cast<detail::OpResultImpl*>(
               const_cast<Operation*>(this)) -
           1;
  }
  static Operation*
  createImpl(Location loc, OperationName name, const TypeRange& resultTypes,
             const ValueRange& operands, NamedAttrList&& attributes,
             DictionaryAttr dictionary, OpaqueProperties properties,
             unsigned numRegions, bool fillFromAttributes);

  Block* block = nullptr;
  Operation* prev = nullptr;
  Operation* next = nullptr;
  Location location;
  OperationName name;
  unsigned numOperands = 0;
  unsigned numResults = 0;
  unsigned numRegions : kRegionCountBits;
  unsigned operandsOnHeap : 1;
  unsigned hasProperties : 1;
  /// The op's place in its block, valid while the block says so.
  static constexpr unsigned kOrderIndexBits = 30;
  mutable unsigned orderIndex : kOrderIndexBits;
  /// Where the discardable attributes are when the op has some: in a slot
  /// below its results (an op made with some), or with the context's
  /// operation allocator (an op given some later). Most ops have none and
  /// keep no room for them.
  unsigned attrsInSlot : 1;
  unsigned attrsInMap : 1;
  static constexpr unsigned kMaxOrderIndex = (1u << kOrderIndexBits) - 1;
  DictionaryAttr* getAttrsSlot() const {
    return reinterpret_cast<DictionaryAttr*>(
               reinterpret_cast<char*>(const_cast<Operation*>(this)) -
               detail::resultsBytes(numResults)) -
           1;
  }
  DictionaryAttr getMappedAttrs() const;
  /// The number of operand slots made with the op, right after it: its
  /// operand count while they hold the operands (operands on the heap keep
  /// it, and their capacity, before their first slot). The properties
  /// record follows them (the op lies in its memory so that the record is
  /// at its alignment), then the regions; the size and alignment of the
  /// allocation follow from these and the record's.
  [[gnu::always_inline]] unsigned getInlineOperandCapacity() const {
    return operandsOnHeap ? getHeapInlineCapacity() : numOperands;
  }
  unsigned getHeapInlineCapacity() const;
  [[gnu::always_inline]] size_t getPropertiesOffset() const {
    return sizeof(Operation) + sizeof(OpOperand) * getInlineOperandCapacity();
  }
  size_t getRegionsOffset() const {
    size_t propsEnd =
        getPropertiesOffset() + (hasProperties ? name.getPropertiesSize() : 0);
    return (propsEnd + kRegionAlign - 1) & ~(kRegionAlign - 1);
  }
  unsigned getOperandCapacity() const;
  /// The operand slots: right after the op, unless they outgrew the ones
  /// made with it and moved to the heap, or were too many to make there
  /// (the context's operation allocator then keeps where they are).
  [[gnu::always_inline]] OpOperand* getOperandStorage() const {
    if (operandsOnHeap)
      return getHeapOperands();
    return reinterpret_cast<OpOperand*>(const_cast<Operation*>(this) + 1);
  }
  OpOperand* getHeapOperands() const;

  friend class Block;
  friend class OpOperand;
};

inline raw_ostream& operator<<(raw_ostream& os, Operation& op) {
  op.print(os);
  return os;
}

} // namespace zelkor

#endif
