// Operations and their operands: creation, editing, attributes and walks.

#include "zelkor/IR/Operation.h"

#include "zelkor/IR/IRMapping.h"
#include "zelkor/IR/Region.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/ErrorHandling.h"
#include "zelkor/Support/Sanitizers.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace zelkor {

//===----------------------------------------------------------------------===//
// OpOperand and Value
//===----------------------------------------------------------------------===//

void OpOperand::set(Value v) {
  // A use that already points at `v` keeps its place in the use list. Null over null also ends
  // here.
  if (v.getImpl() == getValueImpl())
    return;
  removeFromCurrent();
  if (v)
    insertInto(v.getImpl());
}

void OpOperand::removeFromCurrent() {
  // `prevUse` is the address of the pointer that leads to this use: the `nextUse` of the use
  // before it, or the value's `firstUse`. Unlinking therefore needs no special case for the head
  // of the list. A null `prevUse` means the operand is in no list.
  OpOperand** prevUse = getPrevUse();
  if (!prevUse)
    return;
  *prevUse = nextUse;
  if (nextUse)
    nextUse->setPrevUse(prevUse);
  // Clearing the links makes a second call a no-op, and `set` relies on the cleared value when it
  // is given null.
  setPrevUse(nullptr);
  nextUse = nullptr;
  setValueImpl(nullptr);
}

// Puts this use at the head of the list, in constant time, so a value's uses run from the newest
// to the oldest. The operand must be in no list when this is called, since its links are
// overwritten.
void OpOperand::insertInto(detail::ValueImpl* v) {
  setValueImpl(v);
  nextUse = v->firstUse;
  if (nextUse)
    nextUse->setPrevUse(&nextUse);
  setPrevUse(&v->firstUse);
  v->firstUse = this;
}

// Moves this use to the slot `dst` without changing its position in the value's use list, which
// `drop` followed by an insertion would not keep. `dst` is constructed over without being
// unlinked, so it must be raw memory or a slot that was dropped or relocated before.
void OpOperand::relocateTo(OpOperand* dst, unsigned dstTag) {
  OpOperand* d = new (dst) OpOperand(dstTag);
  OpOperand** prevUse = getPrevUse();
  d->setValueImpl(getValueImpl());
  d->nextUse = nextUse;
  d->setPrevUse(prevUse);
  // The two neighbours still point into the old slot. Both are redirected to `d`, either the
  // previous use or the list head on one side and the next use on the other.
  if (prevUse)
    *prevUse = d;
  if (nextUse)
    nextUse->setPrevUse(&d->nextUse);
  // The old slot is left unlinked, so that destroying or overwriting it does not touch the list
  // that `d` now belongs to.
  setValueImpl(nullptr);
  nextUse = nullptr;
  setPrevUse(nullptr);
}

// An inline slot carries its number as its tag. The slots of a heap block share one tag that leads
// to the block's header, and there the number is the distance from the first slot, which follows
// the header.
unsigned OpOperand::getOperandNumber() const {
  unsigned tag = getTag();
  if (tag < kMaxInlineOperands)
    return tag;
  auto* first = reinterpret_cast<const OpOperand*>(getHeapBlock(tag) + 1);
  return static_cast<unsigned>(this - first);
}

// Null both for a null value and for a block argument, so a null result alone does not tell the
// two apart.
Operation* Value::getDefiningOp() const {
  if (impl && !impl->isBlockArgument())
    return static_cast<detail::OpResultImpl*>(impl)->getOwner();
  return nullptr;
}

// The value must not be null: without a defining op it is taken to be a block argument and read as
// one.
Location Value::getLoc() const {
  if (Operation* op = getDefiningOp())
    return op->getLoc();
  return static_cast<detail::BlockArgumentImpl*>(impl)->loc;
}

// For a result this is the block its op is in, which is null while the op is in none.
Block* Value::getParentBlock() const {
  if (Operation* op = getDefiningOp())
    return op->getBlock();
  return static_cast<detail::BlockArgumentImpl*>(impl)->owner;
}

Region* Value::getParentRegion() const {
  Block* b = getParentBlock();
  return b ? b->getParent() : nullptr;
}

// One entry per use, not per user: an op that takes the value as two operands is listed twice.
SmallVector<Operation*, 4> Value::getUsers() const {
  SmallVector<Operation*, 4> users;
  for (OpOperand& u : getUses())
    users.push_back(u.getOwner());
  return users;
}

// Each `set` moves the head use to the new value's list, so the loop ends once this list is empty.
// `newValue` must be another value, since `set` leaves a use of the same value where it is. The
// moved uses end up in reverse order: A, B, C become C, B, A at the head of the new list.
void Value::replaceAllUsesWith(Value newValue) {
  while (impl->firstUse)
    impl->firstUse->set(newValue);
}

void Value::replaceAllUsesExcept(Value newValue, Operation* exceptedUser) {
  replaceUsesWithIf(
      newValue, [&](OpOperand& use) { return use.getOwner() != exceptedUser; });
}

void Value::replaceUsesWithIf(Value newValue,
                              function_ref<bool(OpOperand&)> shouldReplace) {
  for (OpOperand* use = impl->firstUse; use;) {
    // Taken before `set`, which links the use into the list of `newValue`. Following
    // `use->nextUse` afterwards would continue in that other list.
    OpOperand* next = use->getNextOperandUsingThisValue();
    if (shouldReplace(*use))
      use->set(newValue);
    use = next;
  }
}

// The users keep their operand slots, which then hold null.
void Value::dropAllUses() {
  while (impl->firstUse)
    impl->firstUse->drop();
}

//===----------------------------------------------------------------------===//
// Ranges
//===----------------------------------------------------------------------===//

SmallVector<Type, 4> OperandRange::getTypes() const {
  SmallVector<Type, 4> types;
  for (Value v : *this)
    types.push_back(v.getType());
  return types;
}

unsigned OperandRange::getBeginOperandIndex() const {
  // An empty range may have no slot at `first` to ask, so it reports 0.
  return count ? first->getOperandNumber() : 0;
}

SmallVector<Type, 4> ResultRange::getTypes() const {
  SmallVector<Type, 4> types;
  for (size_t i = 0; i < count; ++i)
    types.push_back((*this)[i].getType());
  return types;
}

// True for an op without results.
bool ResultRange::use_empty() const {
  for (size_t i = 0; i < count; ++i)
    if (!(*this)[i].use_empty())
      return false;
  return true;
}

// Pairs results and values by position and stops at the shorter list, so results beyond the last
// value keep their uses.
void ResultRange::replaceAllUsesWith(ArrayRef<Value> values) const {
  for (size_t i = 0; i < count && i < values.size(); ++i)
    (*this)[i].replaceAllUsesWith(values[i]);
}

// The bounds are not checked: `from + n` must not exceed the range's size.
ValueRange ValueRange::slice(size_t from, size_t n) const {
  ValueRange r = *this;
  switch (kind) {
  case Kind::Values:
    r.base = static_cast<const Value*>(base) + from;
    break;
  case Kind::Operands:
    r.base = static_cast<const OpOperand*>(base) + from;
    break;
  case Kind::Results:
    // Results lie at descending addresses and come in two sizes, so a slice of them moves the
    // starting index and leaves the base alone.
    r.start += static_cast<unsigned>(from);
    break;
  }
  r.count = n;
  return r;
}

SmallVector<Type, 4> ValueRange::getTypes() const {
  SmallVector<Type, 4> types;
  for (Value v : *this)
    types.push_back(v.getType());
  return types;
}

//===----------------------------------------------------------------------===//
// OperationState
//===----------------------------------------------------------------------===//

OperationState::OperationState(Location location, StringRef n)
    : location(location), name(n, location.getContext()) {}

OperationState::OperationState(Location location, OperationName name)
    : location(location), name(name) {}

// The state owns its raw properties until here. An op created from them has a record of its own.
OperationState::~OperationState() { releaseProperties(); }

void OperationState::addOperands(ValueRange values) {
  for (Value v : values)
    operands.push_back(v);
}

void OperationState::addTypes(TypeRange ts) {
  for (Type t : ts)
    types.push_back(t);
}

void OperationState::addAttribute(StringRef n, Attribute value) {
  attributes.append(StringAttr::get(getContext(), n), value);
}

// The returned region stays owned by the state. Creating the op takes its body into a region of
// the op.
Region* OperationState::addRegion() {
  regions.push_back(std::make_unique<Region>());
  return regions.back().get();
}

// A null pointer is accepted and still counts as a region: the op gets an empty one in that
// position.
void OperationState::addRegion(std::unique_ptr<Region>&& region) {
  regions.push_back(std::move(region));
}

//===----------------------------------------------------------------------===//
// Operation layout
//===----------------------------------------------------------------------===//
// [padding][attributes][results][Operation][operands][properties][regions],
// with the attributes' slot only in ops made with some.

namespace {
/// `a` is a power of two.
size_t alignTo(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

// Sanitizer builds give every op its own heap block, so that a use after
// `destroy` is caught.
constexpr bool kPoolOps = !kBuiltWithSanitizer;

/// The alignment of an op's memory, given its record's (1 without one).
size_t allocationAlign(size_t propsAlign) {
  return std::max<size_t>({alignof(Operation), propsAlign, 8});
}

/// Whether an op's memory comes from the context's allocator (else from
/// the heap): when the alignment allows.
bool fromPool(size_t align) {
  return kPoolOps && align <= OperationAllocator::kGranule;
}

// Memory comes from the context's pool, the plain heap or the aligned heap, depending on `align`.
// `freeOp` chooses by the same tests, so it must be given the same size and alignment.
void* allocateOp(ZelkorContext* ctx, size_t size, size_t align) {
  if (fromPool(align))
    return ctx->getOperationAllocator().allocate(size);
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    return ::operator new(size);
  return ::operator new(size, std::align_val_t(align));
}

void freeOp(ZelkorContext* ctx, void* p, size_t size, size_t align) {
  if (fromPool(align)) {
    ctx->getOperationAllocator().deallocate(p, size);
    return;
  }
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    ::operator delete(p);
  else
    ::operator delete(p, std::align_val_t(align));
}

/// The bytes below the op: its results, and under them the slot of its
/// discardable attributes when it has one.
size_t prefixBytes(unsigned numResults, bool attrsSlot) {
  // The attributes' slot is counted here too, so `Layout::resultsBytes` covers both the results
  // and the slot.
  return detail::resultsBytes(numResults) +
         (attrsSlot ? sizeof(DictionaryAttr) : 0);
}

/// Offsets from the op, and the padding below what lies under it that puts
/// the record at its alignment.
struct Layout {
  // `propsOffset`, `regionsOffset` and `total` are measured from the op. `total` leaves out what
  // lies below it, so the allocation needs `padding + resultsBytes + total` bytes.
  size_t padding, resultsBytes, propsOffset, regionsOffset, total;
};

/// The padding of an op's memory before its results, at the record's
/// alignment `propsAlign` (1 without one).
size_t leadingPadding(size_t resultsBytes, size_t propsOffset,
                      size_t propsAlign) {
  // The distance up to the next multiple of `propsAlign`, by unsigned wraparound. With 48 bytes of
  // results, a record offset of 120 and an alignment of 16, the sum 168 gives a padding of 8, and
  // the record lands at 176, which is 11 * 16. An alignment of 1 makes the mask 0, and so the
  // padding.
  return (0 - (resultsBytes + propsOffset)) & (propsAlign - 1);
}

Layout computeLayout(unsigned numResults, bool attrsSlot, unsigned numOperands,
                     unsigned numRegions, size_t propsSize, size_t propsAlign) {
  Layout l;
  l.resultsBytes = prefixBytes(numResults, attrsSlot);
  // `numOperands` counts the slots placed in the op's own memory. It is 0 for an op made with its
  // operands on the heap.
  l.propsOffset = sizeof(Operation) + sizeof(OpOperand) * numOperands;
  // A record's size need not be a multiple of the regions' alignment. If regions align to 8, a
  // record of 5 bytes at 120 ends at 125 and the regions start at 128.
  l.regionsOffset = alignTo(l.propsOffset + propsSize, alignof(Region));
  l.total = l.regionsOffset + sizeof(Region) * numRegions;
  l.padding = leadingPadding(l.resultsBytes, l.propsOffset, propsAlign);
  return l;
}
} // namespace

// Sets up the fixed part alone. `createImpl` constructs the results, operands, record and regions
// around it, and sets `operandsOnHeap` and `attrsInSlot` when it has put those in place.
Operation::Operation(Location loc, OperationName name, unsigned numResults,
                     unsigned numOperands, unsigned numRegions,
                     bool hasProperties)
    : location(loc), name(name), numOperands(numOperands),
      numResults(numResults), numRegions(numRegions), operandsOnHeap(0),
      hasProperties(hasProperties), orderIndex(0), attrsInSlot(0),
      attrsInMap(0) {}

// What surrounds the op in its memory is not destroyed here but by `destroy`, which is therefore
// the way to end an op.
Operation::~Operation() = default;

// The offsets past the operand slots are multiples of 8, and the
// allocation's alignment is the record's or 8.
static_assert(alignof(Region) <= 8 && sizeof(Region) % 8 == 0 &&
              sizeof(OpOperand) % 8 == 0 && alignof(Operation) <= 8);
// The inline operand slots start right after the op.
static_assert(sizeof(Operation) % alignof(OpOperand) == 0);
// Results of either size keep the op after them aligned.
static_assert(sizeof(detail::OpResultImpl) % alignof(Operation) == 0 &&
              sizeof(detail::OutOfLineOpResultImpl) % alignof(Operation) == 0);

// `destroy` computes the size to free with `kRegionBytes`, while `computeLayout` uses
// `sizeof(Region)`. The two have to agree.
static_assert(sizeof(Region) == Operation::kRegionBytes &&
              alignof(Region) == Operation::kRegionAlign);

static_assert(sizeof(Operation) == OpOperand::kOperationBytes);

namespace {
using HeapBlockHeader = OpOperand::HeapBlockHeader;
// The slots start right behind the header.
static_assert(sizeof(HeapBlockHeader) % alignof(OpOperand) == 0);

/// The log2 of the size (and alignment) of the heap block that holds
/// `capacity` slots after its header. Any 32-bit count fits a tag.
unsigned heapBlockLog2(unsigned capacity) {
  // Widened to `size_t`, as the bytes of a large 32-bit count do not fit 32 bits.
  size_t bytes = sizeof(HeapBlockHeader) + sizeof(OpOperand) * size_t(capacity);
  // `bit_width(bytes - 1)` is the logarithm rounded up: 1024 bytes give 10, and 1025 give 11, a
  // block of 2048. Small blocks are raised to the minimum.
  return std::max<unsigned>(OpOperand::kMinHeapBlockLog2,
                            static_cast<unsigned>(std::bit_width(bytes - 1)));
}
static_assert(OpOperand::kMaxHeapBlockLog2 >=
              std::bit_width(sizeof(HeapBlockHeader) +
                             sizeof(OpOperand) * size_t(UINT32_MAX) - 1));

HeapBlockHeader* heapBlockOf(OpOperand* slots) {
  return reinterpret_cast<HeapBlockHeader*>(slots) - 1;
}

/// A heap block of at least `minCapacity` slots (as many as its size
/// holds).
OpOperand* allocateHeapOperands(Operation* owner, unsigned minCapacity,
                                unsigned inlineCapacity) {
  size_t size = size_t(1) << heapBlockLog2(minCapacity);
  // Aligned to its own size, so that the address of a slot and the log2 in its tag are enough to
  // find the header.
  void* base = ::operator new(size, std::align_val_t(size));
  // The room gained by rounding up becomes capacity. The block's size is not stored, as
  // `heapBlockLog2` of this capacity gives it back: with a 16-byte header and 32-byte slots, say,
  // 2048 bytes hold 63 slots, which need 2032 bytes and round up to 2048 again.
  size_t capacity = (size - sizeof(HeapBlockHeader)) / sizeof(OpOperand);
  auto* header = new (base) HeapBlockHeader{
      owner, static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX)),
      inlineCapacity};
  return reinterpret_cast<OpOperand*>(header + 1);
}

// Releases the memory alone: the slots must have been destroyed or relocated before. The alignment
// passed to `delete` has to match that of the allocation, and is worked out from the capacity in
// the header.
void freeHeapOperands(OpOperand* slots) {
  HeapBlockHeader* header = heapBlockOf(slots);
  ::operator delete(
      header, std::align_val_t(size_t(1) << heapBlockLog2(header->capacity)));
}
} // namespace

// The tag depends on the block's size and not on the slot, so one tag serves the whole block and a
// slot that moves within it keeps its tag.
unsigned OpOperand::getHeapTag(OpOperand* slots) {
  return heapTag(heapBlockLog2(heapBlockOf(slots)->capacity));
}

// The op itself has just the flag `operandsOnHeap`. The pointer to the slots is kept by the
// context's allocator, under the op's address.
OpOperand* Operation::getHeapOperands() const {
  return getContext()->getOperationAllocator().getHeapOperands(this);
}

// The number of slots the op was made with. They still take up room between the op and its record
// after the operands have left, so offsets past them need this count and not `numOperands`.
unsigned Operation::getHeapInlineCapacity() const {
  return heapBlockOf(getHeapOperands())->inlineCapacity;
}

// Inline operands have no spare slots: their capacity is their count, and `setOperands` moves them
// to the heap before the count changes.
unsigned Operation::getOperandCapacity() const {
  if (operandsOnHeap)
    return heapBlockOf(getHeapOperands())->capacity;
  return numOperands;
}

// The op was created with as many regions as the state lists, so the indices match. The bodies are
// taken and not copied, from a const state too, as it holds its regions by pointer.
static Operation* takeRegionBodies(Operation* op, const OperationState& state) {
  for (unsigned i = 0; i < state.regions.size(); ++i)
    if (state.regions[i])
      op->getRegion(i).takeBody(*state.regions[i]);
  return op;
}

// The attributes are copied first because `createImpl` consumes its list, and this state is const.
Operation* Operation::create(const OperationState& state) {
  NamedAttrList attrs = state.attributes;
  return takeRegionBodies(
      createImpl(state.location, state.name, state.types, state.operands,
                 std::move(attrs), DictionaryAttr(), state.getRawProperties(),
                 state.regions.size(), state.fillPropertiesFromAttributes),
      state);
}

// The parser's and the readers' way in, one op after another: with the
// creation in line, the lists are read from the state in place.
[[gnu::flatten]] Operation* Operation::create(OperationState&& state) {
  return takeRegionBodies(
      createImpl(state.location, state.name, state.types, state.operands,
                 std::move(state.attributes), DictionaryAttr(),
                 state.getRawProperties(), state.regions.size(),
                 state.fillPropertiesFromAttributes),
      state);
}

Operation* Operation::create(Location loc, OperationName name,
                             TypeRange resultTypes, ValueRange operands,
                             NamedAttrList&& attributes,
                             OpaqueProperties properties, unsigned numRegions) {
  // Without filling, an attribute with an inherent name is not sorted into the record here but
  // stored with the discardable ones.
  return createImpl(loc, name, resultTypes, operands, std::move(attributes),
                    DictionaryAttr(), properties, numRegions,
                    /*fillFromAttributes=*/false);
}

Operation* Operation::create(Location loc, OperationName name,
                             TypeRange resultTypes, ValueRange operands,
                             DictionaryAttr attributes,
                             OpaqueProperties properties, unsigned numRegions) {
  return createImpl(loc, name, resultTypes, operands, NamedAttrList(),
                    attributes, properties, numRegions,
                    /*fillFromAttributes=*/false);
}

/// Parsed ops: dictionary entries with inherent names fill the fields the
/// parser left empty (before the defaults, so that a defaulted attribute
/// written in the dictionary is kept); the others stay discardable, and so
/// does an entry that its field cannot hold (of another class than a typed
/// field's), rather than being lost. Out of line: most ops have no
/// attribute dictionary.
[[gnu::noinline]] static void
fillRecordFromAttributes(ZelkorContext* ctx, OperationModel* model,
                         OpaqueProperties record, NamedAttrList& attributes) {
  NamedAttrList discardable;
  for (const NamedAttribute& a : attributes) {
    // Three outcomes: no value means the name is not inherent, a null attribute means the field is
    // empty, and a non-null one means the parser has set it. An entry is tried in the second case
    // alone.
    std::optional<Attribute> current =
        model->getInherentAttr(ctx, record, a.getNameStr());
    if (current && !*current) {
      // Reading the field back shows whether it took the value. If it did not, the field is
      // cleared again and the entry is kept as discardable.
      model->setInherentAttr(record, a.getName(), a.getValue());
      if (model->getInherentAttr(ctx, record, a.getNameStr()) == a.getValue())
        continue;
      model->setInherentAttr(record, a.getName(), Attribute());
    }
    discardable.append(a);
  }
  attributes = std::move(discardable);
}

// Makes the op with one allocation, plus a heap block when there are many operands. The layout is
// fixed first, then the parts are constructed in place: the op, results, operands, regions, record
// and last the attributes' slot. The op is in no block yet, and `destroy` has to arrive at the
// same sizes.
Operation* Operation::createImpl(Location loc, OperationName name,
                                 const TypeRange& resultTypes,
                                 const ValueRange& operands,
                                 NamedAttrList&& attributes,
                                 DictionaryAttr dictionary,
                                 OpaqueProperties properties,
                                 unsigned numRegions, bool fillFromAttributes) {
  if (numRegions > kMaxRegions) [[unlikely]]
    reportFatalError("an operation cannot have more than " +
                     std::to_string(kMaxRegions) + " regions");
  // Used below just for ops with a record. Other methods here allow for a null model.
  OperationModel* model = name.getModel();
  size_t propsSize = name.getPropertiesSize();
  size_t propsAlign = propsSize ? name.getPropertiesAlign() : 1;
  unsigned numResults = resultTypes.size();
  unsigned numOperands = operands.size();
  // A tag below `kMaxInlineOperands` is read as an operand number. With exactly that many operands
  // the last number is one less and still fits; one operand more needs the heap.
  bool onHeap = numOperands > OpOperand::kMaxInlineOperands;
  // The attributes come as a list, or else as a dictionary.
  bool attrsSlot = !attributes.empty() || (dictionary && !dictionary.empty());
  Layout l = computeLayout(numResults, attrsSlot, onHeap ? 0 : numOperands,
                           numRegions, propsSize, propsAlign);
  size_t allocAlign = allocationAlign(propsAlign);
  // Rounded up to the alignment, exactly as `destroy` does when it hands the size back to
  // `freeOp`.
  size_t total = alignTo(l.padding + l.resultsBytes + l.total, allocAlign);
  char* mem =
      static_cast<char*>(allocateOp(loc.getContext(), total, allocAlign));
  Operation* op =
      reinterpret_cast<Operation*>(mem + l.padding + l.resultsBytes);
  new (op)
      Operation(loc, name, numResults, numOperands, numRegions, propsSize != 0);
  OpOperand* slots = reinterpret_cast<OpOperand*>(op + 1);
  unsigned heapTag = 0;
  if (onHeap) {
    // The 0 records that no slots were made with the op, which agrees with the layout computed
    // above.
    slots = allocateHeapOperands(op, numOperands, 0);
    heapTag = OpOperand::getHeapTag(slots);
    // Registered before anything asks for the op's offsets, since those of an op with heap
    // operands depend on the block's header.
    op->getContext()->getOperationAllocator().setHeapOperands(op, slots);
    op->operandsOnHeap = 1;
  }
  // The op finds its record and regions later from its own counts, so that calculation must agree
  // with the layout used here.
  assert(op->getRegionsOffset() == l.regionsOffset &&
         (!propsSize || op->getPropertiesOffset() == l.propsOffset));

  // Lists of types and values (what builders and readers give) are read
  // in place; other ranges through their elements.
  detail::OpResultImpl* zero = op->results();
  // Result 0 is at `zero` and the following ones lie below it. The first `kNumInlineResults` have
  // the small form, the rest a larger one, so `resultAt` is needed to place those.
  unsigned numInline =
      std::min(numResults, detail::ValueImpl::kNumInlineResults);
  if (const Type* types = resultTypes.getTypesOrNull()) {
    for (unsigned i = 0; i < numInline; ++i)
      new (zero - i) detail::OpResultImpl(types[i], i);
  } else {
    for (unsigned i = 0; i < numInline; ++i)
      new (zero - i) detail::OpResultImpl(resultTypes[i], i);
  }
  for (unsigned i = numInline; i < numResults; ++i)
    new (detail::resultAt(zero, i))
        detail::OutOfLineOpResultImpl(resultTypes[i], i);

  // A slot's tag is its number, or for slots on the heap their block's.
  if (const Value* values = operands.getValuesOrNull()) {
    for (unsigned i = 0; i < numOperands; ++i)
      new (&slots[i]) OpOperand(onHeap ? heapTag : i, values[i]);
  } else {
    for (unsigned i = 0; i < numOperands; ++i)
      new (&slots[i]) OpOperand(onHeap ? heapTag : i, operands[i]);
  }

  Region* regions =
      reinterpret_cast<Region*>(reinterpret_cast<char*>(op) + l.regionsOffset);
  // The regions start out empty, with this op as their parent. Bodies are moved in by the callers
  // that have them.
  for (unsigned i = 0; i < numRegions; ++i)
    new (&regions[i]) Region(op);

  // With no attributes to sort in, the model sets up the record in one step. Otherwise the steps
  // are separate, as the attributes must go in between the given properties and the defaults.
  if (propsSize && (!fillFromAttributes || attributes.empty())) {
    model->initProperties(name, op->getPropertiesStorage(), properties);
  } else if (propsSize) {
    OpaqueProperties record = op->getPropertiesStorage();
    model->copyOrClearProperties(record, properties);
    fillRecordFromAttributes(op->getContext(), model, record, attributes);
    model->populateDefaultProperties(name, record);
  }

  // `attrsSlot` was decided before the record was filled, which may have taken every attribute out
  // of the list. The slot exists all the same, so it then gets the empty dictionary and not a null
  // one.
  if (attrsSlot) {
    op->attrsInSlot = 1;
    if (!attributes.empty())
      dictionary = attributes.getDictionary(op->getContext());
    else if (!dictionary)
      dictionary = name.getImpl()->emptyDictionary;
    new (op->getAttrsSlot()) DictionaryAttr(dictionary);
  }
  return op;
}

// Ends the op and frees its memory. It does not unlink the op from its block, which `erase` does,
// and it does not look at the results' uses: those must be gone, as they would point into freed
// memory.
void Operation::destroy() {
  // The allocation as createImpl laid it out (found before the operands
  // leave the heap, where they keep its shape).
  size_t resultsBytes = prefixBytes(numResults, attrsInSlot);
  size_t end = getRegionsOffset() + kRegionBytes * numRegions;
  size_t propsAlign = hasProperties ? name.getPropertiesAlign() : 1;
  size_t padding =
      leadingPadding(resultsBytes, getPropertiesOffset(), propsAlign);
  // The entry is filed under the op's address, which a later op may be given.
  if (attrsInMap)
    getContext()->getOperationAllocator().setDiscardableAttrs(this, {});
  size_t align = allocationAlign(propsAlign);
  // Fetched while the heap block's header can still be read, as the record's place depends on it.
  OpaqueProperties props = getPropertiesStorage();
  for (unsigned i = 0; i < numRegions; ++i)
    getRegion(i).~Region();
  OpOperand* operands = getOperandStorage();
  for (unsigned i = 0; i < numOperands; ++i)
    operands[i].~OpOperand();
  if (operandsOnHeap) {
    freeHeapOperands(operands);
    getContext()->getOperationAllocator().setHeapOperands(this, nullptr);
  }
  // Ends the record's lifetime. Its bytes are part of the op's memory and go with it below.
  if (props)
    name.getModel()->deleteProperties(props);
  // The results' destructors are not run, which is right as long as they have nothing to do.
  static_assert(
      std::is_trivially_destructible_v<detail::OutOfLineOpResultImpl>);
  char* mem = reinterpret_cast<char*>(this) - resultsBytes - padding;
  // Read before the destructor ends the op's lifetime.
  ZelkorContext* ctx = getContext();
  this->~Operation();
  freeOp(ctx, mem, alignTo(padding + resultsBytes + end, align), align);
}

void Operation::erase() {
  if (block)
    block->remove(this);
  destroy();
}

// Leaves the op alive and in no block, so the caller has to insert it elsewhere or destroy it.
// Does nothing for an op without a block.
void Operation::remove() {
  if (block)
    block->remove(this);
}

Region* Operation::getParentRegion() const {
  return block ? block->getParent() : nullptr;
}

// The search starts at the parent of `other`, so an op is not its own proper ancestor.
bool Operation::isProperAncestor(Operation* other) const {
  while ((other = other->getParentOp()))
    if (other == this)
      return true;
  return false;
}

// Both ops must be in the same block, as just this op's block is checked and renumbered. The
// numbering is brought up to date on demand, so a query may walk the block once and later ones
// compare two indices.
bool Operation::isBeforeInBlock(Operation* other) {
  if (!block->isOpOrderValid())
    block->recomputeOpOrder();
  return orderIndex < other->orderIndex;
}

// `existing` must be another op that is in a block: its block is looked up after this op has been
// removed.
void Operation::moveBefore(Operation* existing) {
  remove();
  existing->getBlock()->insert(Block::iterator(existing, existing->getBlock()),
                               this);
}

void Operation::moveAfter(Operation* existing) {
  remove();
  Block* b = existing->getBlock();
  // Inserts before the op that follows `existing`, or at the block's end when `existing` is the
  // last one.
  b->insert(++Block::iterator(existing, b), this);
}

SmallVector<Type, 4> Operation::getOperandTypes() const {
  return getOperands().getTypes();
}

SmallVector<Type, 4> Operation::getResultTypes() const {
  return getResults().getTypes();
}

void Operation::setOperands(ValueRange values) {
  setOperands(0, numOperands, values);
}

// Replaces the `length` operands from `start` on by `values`, which may be more or fewer; `start +
// length` must not exceed the operand count. For a, b, c, d made with the op, replacing 2 from
// index 1 by x moves a to slot 0 and d to slot 2 of a heap block, drops b and c, and constructs x
// in slot 1.
void Operation::setOperands(unsigned start, unsigned length,
                            ValueRange values) {
  // Copy the new values first: they may be operands of this very op.
  SmallVector<Value, 8> fresh(values.begin(), values.end());
  unsigned newCount = numOperands - length + fresh.size();
  OpOperand* operands = getOperandStorage();
  // With an equal count the slots stay where they are, and operands that do not change keep their
  // place in their use lists.
  if (fresh.size() == length) {
    for (unsigned i = 0; i < length; ++i)
      operands[start + i].set(fresh[i]);
    return;
  }
  OpOperand* storage = operands;
  unsigned capacity = getOperandCapacity();
  bool storageOnHeap = operandsOnHeap;
  // The slots made with the op hold exactly its operands (their count
  // places the regions), so they move to the heap to shrink too.
  if (newCount > capacity || (!operandsOnHeap && newCount < numOperands)) {
    // Growth doubles the capacity, or goes straight to the count if that is more: from 4 slots, 5
    // operands ask for 8 and 20 ask for 20. Shrinking out of the op keeps the old capacity.
    // `allocateHeapOperands` may round either up.
    unsigned newCap = newCount > capacity
                          ? static_cast<unsigned>(std::clamp<size_t>(
                                size_t(capacity) * 2, newCount, UINT32_MAX))
                          : capacity;
    // The inline count is handed on from block to block, because the record and the regions stay
    // where they were when the op was made.
    storage = allocateHeapOperands(this, newCap, getInlineOperandCapacity());
    storageOnHeap = true;
  }
  unsigned heapTag = storageOnHeap ? OpOperand::getHeapTag(storage) : 0;
  auto tagAt = [&](unsigned i) { return storageOnHeap ? heapTag : i; };
  if (storage != operands)
    for (unsigned i = 0; i < start; ++i)
      operands[i].relocateTo(&storage[i], tagAt(i));
  // Drop the replaced slots.
  for (unsigned i = start; i < start + length; ++i)
    operands[i].drop();
  // The replaced slots had to be dropped before this point, as the tail may be constructed over
  // them without unlinking what they held.
  unsigned tailFrom = start + length, tailCount = numOperands - tailFrom;
  unsigned tailTo = start + fresh.size();
  // Move the tail, keeping each use's place in its use list.
  if (tailTo > tailFrom || storage != operands) {
    // Moving up within one array has to start at the end. To insert one operand at index 1 of a,
    // b, c, d, d goes from 3 to 4, then c to 3 and b to 2; starting with b would overwrite c. In
    // new storage the direction makes no difference.
    for (unsigned i = tailCount; i-- > 0;)
      operands[tailFrom + i].relocateTo(&storage[tailTo + i],
                                        tagAt(tailTo + i));
  } else {
    // Moving down starts at the front for the same reason: each slot written was vacated by an
    // earlier move or dropped above.
    for (unsigned i = 0; i < tailCount; ++i)
      operands[tailFrom + i].relocateTo(&storage[tailTo + i],
                                        tagAt(tailTo + i));
  }
  // Destroy what is left over in the old slots (all dropped now).
  if (storage != operands) {
    for (unsigned i = 0; i < numOperands; ++i)
      operands[i].~OpOperand();
    // `operandsOnHeap` still describes the old storage here. Slots made with the op are not freed,
    // being part of its memory.
    if (operandsOnHeap)
      freeHeapOperands(operands);
    getContext()->getOperationAllocator().setHeapOperands(this, storage);
    operandsOnHeap = 1;
  } else if (newCount < numOperands) {
    // The slots past the new end have been relocated from or dropped, so destroying them leaves
    // the use lists alone.
    for (unsigned i = newCount; i < numOperands; ++i)
      operands[i].~OpOperand();
  }
  // The gap is free now that the tail has moved. The values come from the copy, as the slots they
  // may have been read from are gone.
  for (unsigned i = 0; i < fresh.size(); ++i)
    new (&storage[start + i]) OpOperand(tagAt(start + i), fresh[i]);
  // Set last, since the steps above need the old count.
  numOperands = newCount;
}

// Clears the operands of this op and of the ops nested in it, so that ops using each other's
// results can then be destroyed in either order. Uses of this op's results by ops outside it
// remain.
void Operation::dropAllReferences() {
  for (OpOperand& operand : getOpOperands())
    operand.drop();
  for (unsigned i = 0; i < numRegions; ++i)
    for (Block& b : getRegion(i))
      for (Operation& op : b)
        op.dropAllReferences();
}

bool Operation::use_empty() const { return getResults().use_empty(); }

// Counts over the results together, and stops at the second use. One user that takes a result
// twice makes two uses.
bool Operation::hasOneUse() const {
  unsigned uses = 0;
  for (OpResult r : getResults())
    for (OpOperand& u : r.getUses()) {
      (void)u;
      if (++uses > 1)
        return false;
    }
  return uses == 1;
}

void Operation::replaceAllUsesWith(ValueRange values) {
  for (unsigned i = 0; i < numResults && i < values.size(); ++i)
    getResult(i).replaceAllUsesWith(values[i]);
}

void Operation::dropAllUses() {
  for (OpResult r : getResults())
    r.dropAllUses();
}

MutableArrayRef<Region> Operation::getRegions() {
  if (numRegions == 0)
    return {};
  return MutableArrayRef<Region>(
      reinterpret_cast<Region*>(reinterpret_cast<char*>(this) +
                                getRegionsOffset()),
      numRegions);
}

//===----------------------------------------------------------------------===//
// Attributes and properties
//===----------------------------------------------------------------------===//

Attribute Operation::getAttr(StringRef n) const {
  // An inherent name is answered by the record even if its field is empty. The null attribute is
  // returned then, without a look at the discardable ones.
  if (std::optional<Attribute> inherent = getInherentAttr(n))
    return *inherent;
  return getDiscardableAttrDictionary().get(n);
}

void Operation::setAttr(StringAttr n, Attribute value) {
  // The test is whether the name is inherent, not whether the field has a value: an empty field
  // still gives an engaged optional.
  if (getInherentAttr(n.getValue())) {
    setInherentAttr(n, value);
    return;
  }
  setDiscardableAttr(n.getValue(), value);
}

void Operation::setAttr(StringRef n, Attribute value) {
  setAttr(StringAttr::get(getContext(), n), value);
}

Attribute Operation::removeAttr(StringRef n) {
  if (std::optional<Attribute> inherent = getInherentAttr(n)) {
    // Clears the field; the name stays inherent. The value returned was read before this.
    setInherentAttr(StringAttr::get(getContext(), n), Attribute());
    return *inherent;
  }
  return removeDiscardableAttr(n);
}

// For ops made without an attributes' slot that were given attributes later. Their dictionary is
// kept by the context's allocator.
DictionaryAttr Operation::getMappedAttrs() const {
  return getContext()->getOperationAllocator().getDiscardableAttrs(this);
}

// The slot, if there is one, was laid out at creation and stays in use even for an empty
// dictionary. Other ops have an entry in the allocator just while the dictionary is non-empty, so
// clearing what is already empty does not touch the allocator.
void Operation::setDiscardableAttrs(DictionaryAttr dict) {
  if (!dict)
    dict = name.getImpl()->emptyDictionary;
  if (attrsInSlot) {
    *getAttrsSlot() = dict;
    return;
  }
  bool some = !dict.empty();
  if (some || attrsInMap)
    getContext()->getOperationAllocator().setDiscardableAttrs(
        this, some ? dict : DictionaryAttr());
  attrsInMap = some;
}

void Operation::setDiscardableAttr(StringRef n, Attribute value) {
  // Dictionaries are not edited in place: the entries are copied to a list, changed there, and a
  // new dictionary is made from it.
  NamedAttrList list(getDiscardableAttrDictionary());
  list.set(StringAttr::get(getContext(), n), value);
  setDiscardableAttrs(list.getDictionary(getContext()));
}

Attribute Operation::removeDiscardableAttr(StringRef n) {
  NamedAttrList list(getDiscardableAttrDictionary());
  Attribute removed = list.erase(n);
  // When the name was not there, the dictionary is left as it is and not rebuilt.
  if (removed)
    setDiscardableAttrs(list.getDictionary(getContext()));
  return removed;
}

DictionaryAttr Operation::getAttrDictionary() const {
  // Without a record every attribute is discardable, and their dictionary
  // is the one asked for.
  if (!hasProperties)
    return getDiscardableAttrDictionary();
  return DictionaryAttr::get(getContext(), getAttrs());
}

// The inherent attributes come first, then the discardable ones.
SmallVector<NamedAttribute, 4> Operation::getAttrs() const {
  NamedAttrList list;
  if (OpaqueProperties p = getPropertiesStorage())
    name.getModel()->populateInherentAttrs(getContext(), p, list);
  for (const NamedAttribute& a : getDiscardableAttrs())
    list.append(a);
  return SmallVector<NamedAttribute, 4>(list.begin(), list.end());
}

Attribute Operation::getPropertiesAsAttribute() const {
  OpaqueProperties p = getPropertiesStorage();
  if (!p)
    return {};
  return name.getModel()->getPropertiesAsAttr(getContext(), p);
}

LogicalResult
Operation::setPropertiesFromAttribute(Attribute attr,
                                      DiagnosticCallback emitErrorFn) {
  // An op name without a model has no properties to set, and the attribute is ignored with
  // success.
  OperationModel* model = name.getModel();
  if (!model)
    return success();
  return model->setPropertiesFromAttr(name, getPropertiesStorage(), attr,
                                      emitErrorFn);
}

// Tries the attribute on a temporary record, so this op's own properties do not change whatever
// the outcome. Without a model or a record the answer is true.
bool Operation::takesPropertiesAttribute(Attribute attr) const {
  OperationModel* model = name.getModel();
  if (!model || !getPropertiesStorage())
    return true;
  auto align = std::align_val_t(
      std::max<size_t>(model->getPropertiesAlign(), alignof(void*)));
  void* record = ::operator new(model->getPropertiesSize(), align);
  model->constructEmptyProperties(record);
  // The callback hands out an empty diagnostic, so a refusal is seen in the result and not
  // reported.
  bool takes = succeeded(model->setPropertiesFromAttr(
      name, record, attr, [] { return InFlightDiagnostic(); }));
  // This ends the record's lifetime without freeing its memory, which the next statement does with
  // the alignment it was allocated with.
  model->deleteProperties(record);
  ::operator delete(record, align);
  return takes;
}

// Stops at the first entry whose name is not inherent or whose value the field did not take, found
// by reading it back. Entries before that one stay set.
LogicalResult Operation::setInherentAttrs(DictionaryAttr dict) {
  for (const NamedAttribute& entry : dict.getValue()) {
    if (!getInherentAttr(entry.getNameStr()))
      return failure();
    setInherentAttr(entry.getName(), entry.getValue());
    std::optional<Attribute> stored = getInherentAttr(entry.getNameStr());
    if (!stored || *stored != entry.getValue())
      return failure();
  }
  return success();
}

// No value means that the name is not inherent or that the op has no record. A null attribute
// inside the optional means a field that is empty.
std::optional<Attribute> Operation::getInherentAttr(StringRef n) const {
  OpaqueProperties p = getPropertiesStorage();
  if (!p)
    return std::nullopt;
  return name.getModel()->getInherentAttr(getContext(), p, n);
}

// Without a record this does nothing. Callers that must know whether the value was stored read it
// back, as `setInherentAttrs` does.
void Operation::setInherentAttr(StringAttr n, Attribute value) {
  if (OpaqueProperties p = getPropertiesStorage())
    name.getModel()->setInherentAttr(p, n, value);
}

hash_code Operation::hashProperties() const {
  OpaqueProperties p = getPropertiesStorage();
  // Ops without a record share the hash of an empty combination.
  return p ? name.getModel()->hashProperties(p) : hash_combine();
}

// `from` must point to a record of the type this op's model handles, as it arrives untyped.
void Operation::copyProperties(const void* from) {
  if (OpaqueProperties p = getPropertiesStorage())
    name.getModel()->copyProperties(p, from);
}

//===----------------------------------------------------------------------===//
// Diagnostics, walks and cloning
//===----------------------------------------------------------------------===//

InFlightDiagnostic Operation::emitError(StringRef message) {
  return zelkor::emitError(getLoc(), message);
}

InFlightDiagnostic Operation::emitOpError(StringRef message) {
  InFlightDiagnostic diag = zelkor::emitError(getLoc());
  // Puts the op's name in front of the message, as in `'name' op message`. The diagnostic is
  // returned so that the caller can add to it.
  diag << "'" << getName().getStringRef() << "' op " << message;
  return diag;
}

InFlightDiagnostic Operation::emitWarning(StringRef message) {
  return zelkor::emitWarning(getLoc(), message);
}

InFlightDiagnostic Operation::emitRemark(StringRef message) {
  return zelkor::emitRemark(getLoc(), message);
}

// Visits nested ops before the op that holds them. As `fn(this)` comes last, `fn` may erase the op
// it is given.
void Operation::walk(function_ref<void(Operation*)> fn) {
  for (unsigned i = 0; i < numRegions; ++i)
    for (Block& b : getRegion(i))
      for (auto it = b.begin(); it != b.end();) {
        // The iterator moves on before the visit, which may erase the op. The op it then stands at
        // must survive that visit.
        Operation* op = &*it++;
        op->walk(fn);
      }
  fn(this);
}

// Visits an op before the ops nested in it. Its regions are read after `fn` returns, so `fn` must
// not destroy the op it is given; changes to its body are seen by the walk.
void Operation::walkPreOrder(function_ref<void(Operation*)> fn) {
  fn(this);
  for (unsigned i = 0; i < numRegions; ++i)
    for (Block& b : getRegion(i))
      for (auto it = b.begin(); it != b.end();) {
        Operation* op = &*it++;
        op->walkPreOrder(fn);
      }
}

Operation* Operation::clone(IRMapping& mapper) {
  SmallVector<Value, 8> newOperands;
  // A value the mapper does not know, such as one defined outside the cloned op, is used as it is.
  for (Value v : getOperands())
    newOperands.push_back(mapper.lookupOrDefault(v));
  NamedAttrList attrList(getDiscardableAttrDictionary());
  Operation* op =
      create(getLoc(), name, getResults().getTypes(), newOperands,
             std::move(attrList), getPropertiesStorage(), numRegions);
  // Two passes over each region: the first makes the blocks with their arguments and maps them,
  // the second clones the ops. An op can thus use an argument of whichever block in the region and
  // find its copy.
  for (unsigned i = 0; i < numRegions; ++i) {
    Region& from = getRegion(i);
    Region& to = op->getRegion(i);
    for (Block& b : from) {
      Block* nb = new Block();
      to.push_back(nb);
      mapper.map(&b, nb);
      for (unsigned a = 0; a < b.getNumArguments(); ++a) {
        BlockArgument arg = b.getArgument(a);
        mapper.map(Value(arg),
                   Value(nb->addArgument(arg.getType(), arg.getLoc())));
      }
    }
    // `nb` follows the source block by block, as the first pass made the copies in the same order.
    // An empty region has no front block to start from.
    Block* nb = to.empty() ? nullptr : &to.front();
    for (Block& b : from) {
      for (Operation& inner : b)
        nb->push_back(inner.clone(mapper));
      nb = nb->getNextNode();
    }
  }
  // Recorded in the mapper, so that ops cloned later with it use the new results.
  for (unsigned i = 0; i < numResults; ++i)
    mapper.map(Value(getResult(i)), Value(op->getResult(i)));
  mapper.map(this, op);
  return op;
}

// With a fresh mapper, the operands of the copy are those of this op. The copy is in no block, and
// the caller has to insert it.
Operation* Operation::clone() {
  IRMapping mapper;
  return clone(mapper);
}

} // namespace zelkor
