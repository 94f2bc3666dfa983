// Blocks, regions and the iterator over a block's ops.
#ifndef ZELKOR_IR_REGION_H
#define ZELKOR_IR_REGION_H

#include "zelkor/IR/Operation.h"

#include <iterator>
#include <vector>

namespace zelkor {

/// Bidirectional iterator over the ops of a block.
class OpIterator {
public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = Operation;
  using difference_type = std::ptrdiff_t;
  using pointer = Operation*;
  using reference = Operation&;
  OpIterator() = default;
  OpIterator(Operation* op, const Block* block) : op(op), block(block) {}
  Operation& operator*() const { return *op; }
  Operation* operator->() const { return op; }
  OpIterator& operator++() {
    op = op->getNextNode();
    return *this;
  }
  OpIterator operator++(int) {
    auto t = *this;
    ++*this;
    return t;
  }
  OpIterator& operator--();
  OpIterator operator--(int) {
    auto t = *this;
    --*this;
    return t;
  }
  bool operator==(const OpIterator& o) const { return op == o.op; }
  bool operator!=(const OpIterator& o) const { return op != o.op; }
  Operation* getOperation() const { return op; }

private:
  Operation* op = nullptr;
  const Block* block = nullptr;
};

/// A list of operations with arguments, inside a region.
class Block {
public:
  using iterator = OpIterator;
  Block() = default;
  Block(const Block&) = delete;
  ~Block();

  Region* getParent() const { return parent; }
  inline Operation* getParentOp() const;

  // Arguments.
  BlockArgument addArgument(Type type, Location loc);
  /// Makes room for `count` more arguments at once, where the array would
  /// otherwise grow by doubling as they are added; a block without
  /// arguments yet takes the memory from `ctx`.
  void reserveArguments(unsigned count, ZelkorContext* ctx);
  unsigned getNumArguments() const { return numArguments; }
  BlockArgument getArgument(unsigned i) const {
    return BlockArgument(arguments[i]);
  }
  SmallVector<BlockArgument, 4> getArguments() const;
  bool args_empty() const { return numArguments == 0; }

  // Operations.
  iterator begin() const { return iterator(first, this); }
  iterator end() const { return iterator(nullptr, this); }
  bool empty() const { return first == nullptr; }
  Operation& front() const { return *first; }
  Operation& back() const { return *last; }
  Operation* getTerminator() const { return last; }
  size_t getNumOperations() const { return count; }
  /// Appends `op`, in line: how the parser and the readers fill a block.
  void push_back(Operation* op) {
    op->block = this;
    op->next = nullptr;
    op->prev = last;
    if (last)
      last->next = op;
    else
      first = op;
    last = op;
    ++count;
    if (orderValid)
      orderAppended(op);
  }
  void push_front(Operation* op) { insert(begin(), op); }
  /// Inserts `op` before `pos`.
  void insert(iterator pos, Operation* op);
  /// Unlinks `op` from this block without freeing it.
  void remove(Operation* op);
  /// Erases every op, dropping the uses of their values that remain.
  void clear();

  /// Recomputes the cached order indices when an insertion invalidated them.
  void recomputeOpOrder();
  bool isOpOrderValid() const { return orderValid; }
  void invalidateOpOrder() { orderValid = false; }

  Block* getNextNode() const { return nextBlock; }
  Block* getPrevNode() const { return prevBlock; }
  void erase();

private:
  Region* parent = nullptr;
  Block* prevBlock = nullptr;
  Block* nextBlock = nullptr;
  Operation* first = nullptr;
  Operation* last = nullptr;
  size_t count = 0;
  /// The arguments, in an array with room for a power of two of them, at
  /// least `kMinArgumentRoom`; the array and the arguments come from the
  /// allocator its header names (see Region.cpp).
  detail::BlockArgumentImpl** arguments = nullptr;
  unsigned numArguments = 0;
  bool orderValid = false;
  uint8_t argumentRoomLog2 = 0;
  static constexpr unsigned kMinArgumentRoom = 4;
  unsigned getArgumentRoom() const {
    return arguments ? 1u << argumentRoomLog2 : 0;
  }
  /// Numbers `op`, just appended to a block whose order is valid, after the
  /// op before it when there is room; else the order is renumbered lazily.
  void orderAppended(Operation* op);
  /// Moves the arguments to a new array with room for `room` of them, from
  /// `pool` (see Region.cpp).
  void growArguments(unsigned room, ZelkorContext* pool);
  friend class Region;
  friend class OpIterator;
};

/// A list of blocks owned by an operation.
class Region {
public:
  Region() = default;
  explicit Region(Operation* container) : container(container) {}
  Region(const Region&) = delete;
  ~Region();

  Operation* getParentOp() const { return container; }
  ZelkorContext* getContext() const;
  bool empty() const { return firstBlock == nullptr; }
  Block& front() const { return *firstBlock; }
  Block& back() const { return *lastBlock; }
  void push_back(Block* block);
  Block& emplaceBlock() {
    Block* b = new Block();
    push_back(b);
    return *b;
  }
  /// Removes and frees a block.
  void erase(Block* block);
  /// Moves all blocks of `other` to the end of this region.
  void takeBody(Region& other);
  bool hasOneBlock() const { return firstBlock && firstBlock == lastBlock; }
  size_t getNumBlocks() const;

  struct BlockIterator {
    Block* b;
    Block& operator*() const { return *b; }
    Block* operator->() const { return b; }
    BlockIterator& operator++() {
      b = b->getNextNode();
      return *this;
    }
    bool operator==(const BlockIterator& o) const { return b == o.b; }
    bool operator!=(const BlockIterator& o) const { return b != o.b; }
  };
  BlockIterator begin() const { return {firstBlock}; }
  BlockIterator end() const { return {nullptr}; }

  /// Finds the region's op or any ancestor op in `this` region.
  Operation* findAncestorOpInRegion(Operation& op);
  bool isAncestor(Region* other) const;
  void setParentOp(Operation* op) { container = op; }

private:
  Operation* container = nullptr;
  Block* firstBlock = nullptr;
  Block* lastBlock = nullptr;
};

// In line: the printer and the verifier ask for them on every op.
inline Operation* Block::getParentOp() const {
  return parent ? parent->getParentOp() : nullptr;
}

inline Operation* Operation::getParentOp() const {
  return block ? block->getParentOp() : nullptr;
}

} // namespace zelkor

#endif
