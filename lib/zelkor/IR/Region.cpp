// Blocks and regions: their op and block lists, arguments and order.

#include "zelkor/IR/Region.h"

#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/Sanitizers.h"

#include <algorithm>
#include <bit>

namespace zelkor {

OpIterator& OpIterator::operator--() {
  op = op ? op->getPrevNode() : block->last;
  return *this;
}

namespace {
/// The context whose operation allocator holds a block's arguments and
/// their array, decided by the first argument (or by the room made for
/// them), or null when they come from the heap: sanitizer builds give every
/// argument its own heap block, so that a use after the block's end is
/// caught, and an argument without a location has no context to come from.
ZelkorContext* argumentPool(ZelkorContext* ctx) {
  return kBuiltWithSanitizer ? nullptr : ctx;
}
ZelkorContext* argumentPool(Location loc) {
  return static_cast<LocationAttr>(loc) ? argumentPool(loc.getContext())
                                        : nullptr;
}
constexpr size_t kArgumentBytes = sizeof(detail::BlockArgumentImpl);
static_assert(alignof(detail::BlockArgumentImpl) <=
              OperationAllocator::kGranule);

/// The argument array starts with the pool, so that freeing the arguments
/// reads nothing beyond the array (their locations are cold by then).
constexpr size_t kArgumentHeaderSlots = 1;
static_assert(sizeof(ZelkorContext*) == sizeof(detail::BlockArgumentImpl*));

ZelkorContext*& poolOf(detail::BlockArgumentImpl** arguments) {
  return reinterpret_cast<ZelkorContext**>(arguments)[-1];
}
size_t argumentArrayBytes(unsigned room) {
  return sizeof(detail::BlockArgumentImpl*) * (kArgumentHeaderSlots + room);
}
void* allocateFrom(ZelkorContext* pool, size_t bytes) {
  return pool ? pool->getOperationAllocator().allocate(bytes)
              : ::operator new(bytes);
}
void deallocateFrom(ZelkorContext* pool, void* p, size_t bytes) {
  if (pool)
    pool->getOperationAllocator().deallocate(p, bytes);
  else
    ::operator delete(p);
}
} // namespace

Block::~Block() {
  clear();
  if (!arguments)
    return;
  ZelkorContext* pool = poolOf(arguments);
  for (unsigned i = 0; i < numArguments; ++i) {
    detail::BlockArgumentImpl* a = arguments[i];
    a->~BlockArgumentImpl();
    deallocateFrom(pool, a, kArgumentBytes);
  }
  deallocateFrom(pool, arguments - kArgumentHeaderSlots,
                 argumentArrayBytes(getArgumentRoom()));
}

void Block::growArguments(unsigned room, ZelkorContext* pool) {
  auto** grown = static_cast<detail::BlockArgumentImpl**>(
                     allocateFrom(pool, argumentArrayBytes(room))) +
                 kArgumentHeaderSlots;
  poolOf(grown) = pool;
  if (arguments) {
    std::copy(arguments, arguments + numArguments, grown);
    deallocateFrom(pool, arguments - kArgumentHeaderSlots,
                   argumentArrayBytes(getArgumentRoom()));
  }
  arguments = grown;
  argumentRoomLog2 = static_cast<uint8_t>(std::countr_zero(room));
}

void Block::reserveArguments(unsigned count, ZelkorContext* ctx) {
  uint64_t needed = uint64_t(numArguments) + count;
  // Past the largest power of two an unsigned holds, doubling decides.
  if (needed <= getArgumentRoom() || needed > (1u << 31))
    return;
  growArguments(
      std::max(kMinArgumentRoom, std::bit_ceil(static_cast<unsigned>(needed))),
      arguments ? poolOf(arguments) : argumentPool(ctx));
}

BlockArgument Block::addArgument(Type type, Location loc) {
  if (numArguments == getArgumentRoom())
    growArguments(std::max(kMinArgumentRoom, 2 * numArguments),
                  arguments ? poolOf(arguments) : argumentPool(loc));
  void* memory = allocateFrom(poolOf(arguments), kArgumentBytes);
  auto* impl =
      new (memory) detail::BlockArgumentImpl(type, numArguments, this, loc);
  arguments[numArguments++] = impl;
  return BlockArgument(impl);
}

SmallVector<BlockArgument, 4> Block::getArguments() const {
  SmallVector<BlockArgument, 4> result;
  for (unsigned i = 0; i < numArguments; ++i)
    result.push_back(BlockArgument(arguments[i]));
  return result;
}

void Block::insert(iterator pos, Operation* op) {
  Operation* before = pos.getOperation();
  if (!before)
    return push_back(op);
  op->block = this;
  op->next = before;
  op->prev = before->prev;
  if (op->prev)
    op->prev->next = op;
  else
    first = op;
  before->prev = op;
  ++count;
  // Only appending keeps the order valid.
  orderValid = false;
}

void Block::orderAppended(Operation* op) {
  if (!op->prev)
    op->orderIndex = 0;
  else if (op->prev->orderIndex < Operation::kMaxOrderIndex - 1)
    op->orderIndex = op->prev->orderIndex + 1;
  else
    orderValid = false;
}

void Block::remove(Operation* op) {
  if (op->prev)
    op->prev->next = op->next;
  else
    first = op->next;
  if (op->next)
    op->next->prev = op->prev;
  else
    last = op->prev;
  op->prev = op->next = nullptr;
  op->block = nullptr;
  --count;
}

void Block::clear() {
  // The ops go from the last, each one after whatever follows it, which is
  // where the users of its values are; uses from anywhere else (ops before
  // it, or outside the block) are dropped as it goes. So each op is reached
  // once, with no pass ahead to drop every reference. The block lets go of
  // them all at once: an op on its way out is not unlinked, which would
  // write to memory about to be freed.
  Operation* op = last;
  first = last = nullptr;
  count = 0;
  while (op) {
    Operation* prev = op->prev;
    op->dropAllUses();
    op->destroy();
    op = prev;
  }
}

void Block::recomputeOpOrder() {
  unsigned i = 0;
  for (Operation* op = first; op; op = op->next)
    op->orderIndex = i++;
  orderValid = true;
}

void Block::erase() { parent->erase(this); }

Region::~Region() {
  // The blocks of a region may use each other's values (and arguments) in
  // any order, so with more than one all references go first; the ops of a
  // single block see to their own uses as they go (see Block::clear).
  if (firstBlock != lastBlock)
    for (Block* b = firstBlock; b; b = b->nextBlock)
      for (Operation& op : *b)
        op.dropAllReferences();
  while (firstBlock) {
    Block* b = firstBlock;
    firstBlock = b->nextBlock;
    delete b;
  }
}

ZelkorContext* Region::getContext() const {
  return container ? container->getContext() : nullptr;
}

void Region::push_back(Block* block) {
  block->parent = this;
  block->prevBlock = lastBlock;
  block->nextBlock = nullptr;
  if (lastBlock)
    lastBlock->nextBlock = block;
  else
    firstBlock = block;
  lastBlock = block;
}

void Region::erase(Block* block) {
  if (block->prevBlock)
    block->prevBlock->nextBlock = block->nextBlock;
  else
    firstBlock = block->nextBlock;
  if (block->nextBlock)
    block->nextBlock->prevBlock = block->prevBlock;
  else
    lastBlock = block->prevBlock;
  delete block;
}

void Region::takeBody(Region& other) {
  while (other.firstBlock) {
    Block* b = other.firstBlock;
    other.firstBlock = b->nextBlock;
    push_back(b);
  }
  other.lastBlock = nullptr;
}

size_t Region::getNumBlocks() const {
  size_t n = 0;
  for (Block* b = firstBlock; b; b = b->nextBlock)
    ++n;
  return n;
}

Operation* Region::findAncestorOpInRegion(Operation& op) {
  Operation* cur = &op;
  while (cur && cur->getParentRegion() != this)
    cur = cur->getParentOp();
  return cur;
}

bool Region::isAncestor(Region* other) const {
  while (other) {
    if (other == this)
      return true;
    Operation* parentOp = other->getParentOp();
    other = parentOp ? parentOp->getParentRegion() : nullptr;
  }
  return false;
}

} // namespace zelkor
