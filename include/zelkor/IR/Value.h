// Values, their uses, and the ranges of values and types.
#ifndef ZELKOR_IR_VALUE_H
#define ZELKOR_IR_VALUE_H

#include "zelkor/IR/Location.h"
#include "zelkor/IR/Types.h"
#include "zelkor/Support/FunctionRef.h"
#include "zelkor/Support/SmallVector.h"

#include <iterator>

namespace zelkor {

class Operation;
class Block;
class Region;
class OpOperand;
class Value;

namespace detail {
/// Storage shared by block arguments and op results: the type and the first
/// use, 16 bytes. Every value keeps its uses in an intrusive list: a new use
/// is put at the front, so the use list runs from the most recently added
/// use to the oldest.
///
/// Type storages are aligned to 8, so the three low bits of the type's
/// pointer say what the value is: the number of one of an op's first
/// `kNumInlineResults` results, a later result (which keeps its number
/// after this storage), or a block argument.
class ValueImpl {
public:
  static constexpr unsigned kNumInlineResults = 6;
  static constexpr unsigned kOutOfLineResult = 6;
  static constexpr unsigned kBlockArgument = 7;
  static constexpr uintptr_t kKindMask = 7;

  ValueImpl(Type type, unsigned kind)
      : typeAndKind(reinterpret_cast<uintptr_t>(type.getImpl()) | kind) {}
  Type getType() const {
    return Type(reinterpret_cast<const TypeStorage*>(typeAndKind & ~kKindMask));
  }
  void setType(Type t) {
    typeAndKind = reinterpret_cast<uintptr_t>(t.getImpl()) | getKind();
  }
  unsigned getKind() const {
    return static_cast<unsigned>(typeAndKind & kKindMask);
  }
  bool isBlockArgument() const { return getKind() == kBlockArgument; }

  OpOperand* firstUse = nullptr;

private:
  uintptr_t typeAndKind;
};
static_assert(alignof(TypeStorage) > ValueImpl::kKindMask);

/// An op's results lie just before it, result 0 nearest: first the inline
/// results (16 bytes each, numbered by their kind bits), then, below them,
/// the out-of-line ones, which also keep their number. A result finds its
/// op from its number.
class OpResultImpl : public ValueImpl {
public:
  OpResultImpl(Type type, unsigned kind) : ValueImpl(type, kind) {}
  inline unsigned getResultNumber() const;
  inline Operation* getOwner() const;
};
class OutOfLineOpResultImpl : public OpResultImpl {
public:
  OutOfLineOpResultImpl(Type type, unsigned number)
      : OpResultImpl(type, kOutOfLineResult),
        outOfLineIndex(number - kNumInlineResults) {}
  /// The number less `kNumInlineResults`.
  unsigned outOfLineIndex;
};
static_assert(sizeof(OpResultImpl) == 16 &&
              sizeof(OutOfLineOpResultImpl) % alignof(OpResultImpl) == 0);

/// Result `i` of the op whose result 0 is at `zero`.
inline OpResultImpl* resultAt(OpResultImpl* zero, size_t i) {
  if (i < ValueImpl::kNumInlineResults)
    return zero - i;
  auto* lastInline = zero - (ValueImpl::kNumInlineResults - 1);
  return reinterpret_cast<OutOfLineOpResultImpl*>(lastInline) -
         (i - ValueImpl::kNumInlineResults + 1);
}
/// The bytes of `n` results.
constexpr size_t resultsBytes(size_t n) {
  return n <= ValueImpl::kNumInlineResults
             ? sizeof(OpResultImpl) * n
             : sizeof(OpResultImpl) * ValueImpl::kNumInlineResults +
                   sizeof(OutOfLineOpResultImpl) *
                       (n - ValueImpl::kNumInlineResults);
}

unsigned OpResultImpl::getResultNumber() const {
  unsigned kind = getKind();
  if (kind < kNumInlineResults)
    return kind;
  return kNumInlineResults +
         static_cast<const OutOfLineOpResultImpl*>(this)->outOfLineIndex;
}
Operation* OpResultImpl::getOwner() const {
  unsigned kind = getKind();
  auto* self = const_cast<OpResultImpl*>(this);
  if (kind < kNumInlineResults)
    return reinterpret_cast<Operation*>(self + kind + 1);
  auto* out = static_cast<OutOfLineOpResultImpl*>(self);
  auto* lastInline =
      reinterpret_cast<OpResultImpl*>(out + out->outOfLineIndex + 1);
  return reinterpret_cast<Operation*>(lastInline + kNumInlineResults);
}

class BlockArgumentImpl : public ValueImpl {
public:
  BlockArgumentImpl(Type type, unsigned index, Block* owner, Location loc)
      : ValueImpl(type, kBlockArgument), index(index), owner(owner), loc(loc) {}
  unsigned index;
  Block* owner;
  Location loc;
};
} // namespace detail

/// One use of a value: an operand slot of an operation, 24 bytes. A slot
/// finds its op from its place: the three spare low bits of its value and
/// of its back link (both point to 8-aligned memory) hold a tag. An op's
/// own slots follow it, and their tag is their number; slots moved to the
/// heap lie in a block aligned to its size, and their tag gives that size,
/// so the block's header (which names the op) is found by rounding down.
class OpOperand {
public:
  OpOperand(const OpOperand&) = delete;
  OpOperand& operator=(const OpOperand&) = delete;
  ~OpOperand() { removeFromCurrent(); }

  inline Value get() const;
  void set(Value v);
  inline Operation* getOwner() const;
  unsigned getOperandNumber() const;
  OpOperand* getNextOperandUsingThisValue() const { return nextUse; }
  /// Removes this use from its value's use list and leaves it empty.
  void drop() { removeFromCurrent(); }

  /// A tag has the three low bits of two pointers.
  static constexpr unsigned kTagBits = 3;
  static constexpr unsigned kNumTags = 1u << (2 * kTagBits);
  /// Ops with more operands than this keep them on the heap from the start.
  static constexpr unsigned kMaxInlineOperands = 32;
  /// The bytes of an `Operation`, which the slots made with it follow.
  static constexpr size_t kOperationBytes = 56;
  /// The log2 of the least size of a heap block of slots, and of the
  /// largest a tag can give.
  static constexpr unsigned kMinHeapBlockLog2 = 6;
  static constexpr unsigned kMaxHeapBlockLog2 =
      kMinHeapBlockLog2 + (kNumTags - kMaxInlineOperands) - 1;
  /// The header of a heap block of slots, at its start.
  struct HeapBlockHeader {
    Operation* owner;
    uint32_t capacity;
    /// The number of slots made with the op, which places its record.
    uint32_t inlineCapacity;
  };

private:
  static constexpr uintptr_t kTagMask = (1u << kTagBits) - 1;
  /// An empty slot with a tag.
  explicit OpOperand(unsigned tag)
      : valueBits(tag & kTagMask), prevBits(tag >> kTagBits) {}
  inline OpOperand(unsigned tag, Value v);
  /// The tag of the slots of the heap block whose first slot is `slots`.
  static unsigned getHeapTag(OpOperand* slots);
  static unsigned heapTag(unsigned log2) {
    return kMaxInlineOperands + (log2 - kMinHeapBlockLog2);
  }
  unsigned getTag() const {
    return static_cast<unsigned>((valueBits & kTagMask) |
                                 ((prevBits & kTagMask) << kTagBits));
  }
  HeapBlockHeader* getHeapBlock(unsigned tag) const {
    uintptr_t size = uintptr_t(1)
                     << (tag - kMaxInlineOperands + kMinHeapBlockLog2);
    return reinterpret_cast<HeapBlockHeader*>(
        reinterpret_cast<uintptr_t>(this) & ~(size - 1));
  }
  detail::ValueImpl* getValueImpl() const {
    return reinterpret_cast<detail::ValueImpl*>(valueBits & ~kTagMask);
  }
  void setValueImpl(detail::ValueImpl* v) {
    valueBits = reinterpret_cast<uintptr_t>(v) | (valueBits & kTagMask);
  }
  OpOperand** getPrevUse() const {
    return reinterpret_cast<OpOperand**>(prevBits & ~kTagMask);
  }
  void setPrevUse(OpOperand** p) {
    prevBits = reinterpret_cast<uintptr_t>(p) | (prevBits & kTagMask);
  }
  void removeFromCurrent();
  void insertInto(detail::ValueImpl* v);
  /// Moves this use into `dst` (raw memory), a slot with tag `dstTag`,
  /// keeping its place in the use list; this slot is left empty.
  void relocateTo(OpOperand* dst, unsigned dstTag);

  uintptr_t valueBits;
  OpOperand* nextUse = nullptr;
  uintptr_t prevBits;
  friend class Operation;
};
static_assert(sizeof(OpOperand) == 3 * sizeof(void*));
// The pointers that carry the tag point to 8-aligned memory.
static_assert(alignof(detail::ValueImpl) >= 8 && alignof(OpOperand*) >= 8);

Operation* OpOperand::getOwner() const {
  unsigned tag = getTag();
  if (tag < kMaxInlineOperands)
    return reinterpret_cast<Operation*>(
        reinterpret_cast<uintptr_t>(this - tag) - kOperationBytes);
  return getHeapBlock(tag)->owner;
}

/// Iterates over the uses of a value in use-list order.
class ValueUseIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = OpOperand;
  using difference_type = std::ptrdiff_t;
  using pointer = OpOperand*;
  using reference = OpOperand&;
  ValueUseIterator(OpOperand* u = nullptr) : use(u) {}
  OpOperand& operator*() const { return *use; }
  OpOperand* operator->() const { return use; }
  ValueUseIterator& operator++() {
    use = use->getNextOperandUsingThisValue();
    return *this;
  }
  ValueUseIterator operator++(int) {
    auto tmp = *this;
    ++*this;
    return tmp;
  }
  bool operator==(const ValueUseIterator& o) const { return use == o.use; }
  bool operator!=(const ValueUseIterator& o) const { return use != o.use; }
  Operation* getUser() const { return use->getOwner(); }

private:
  OpOperand* use;
};

/// A range of uses.
struct ValueUseRange {
  ValueUseIterator b, e;
  ValueUseIterator begin() const { return b; }
  ValueUseIterator end() const { return e; }
  bool empty() const { return b == e; }
};

/// An SSA value: an op result or a block argument.
class Value {
public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(detail::ValueImpl* impl) : impl(impl) {}

  explicit operator bool() const { return impl != nullptr; }
  bool operator==(Value o) const { return impl == o.impl; }
  bool operator!=(Value o) const { return impl != o.impl; }
  bool operator<(Value o) const { return impl < o.impl; }

  Type getType() const { return impl->getType(); }
  void setType(Type t) { impl->setType(t); }
  ZelkorContext* getContext() const { return getType().getContext(); }
  /// The op that defines this value, or null for a block argument.
  Operation* getDefiningOp() const;
  template <typename OpTy> OpTy getDefiningOp() const;
  /// The location of the defining op, or of the block argument.
  Location getLoc() const;
  Block* getParentBlock() const;
  Region* getParentRegion() const;

  ValueUseRange getUses() const {
    return {ValueUseIterator(impl->firstUse), {}};
  }
  ValueUseIterator use_begin() const {
    return ValueUseIterator(impl->firstUse);
  }
  ValueUseIterator use_end() const { return {}; }
  bool use_empty() const { return impl->firstUse == nullptr; }
  bool hasOneUse() const {
    return impl->firstUse && !impl->firstUse->getNextOperandUsingThisValue();
  }
  /// The ops that use this value, once per use, in use-list order.
  SmallVector<Operation*, 4> getUsers() const;

  void replaceAllUsesWith(Value newValue);
  void replaceAllUsesExcept(Value newValue, Operation* exceptedUser);
  void replaceUsesWithIf(Value newValue,
                         function_ref<bool(OpOperand&)> shouldReplace);
  void dropAllUses();

  detail::ValueImpl* getImpl() const { return impl; }
  const void* getAsOpaquePointer() const { return impl; }

  template <typename T> bool isa() const { return T::classof(*this); }
  template <typename T> T dyn_cast() const {
    return T::classof(*this) ? T(impl) : T();
  }
  template <typename T> T cast() const { return T(impl); }
  static bool classof(Value) { return true; }
  static Value castFrom(Value v) { return v; }

  void print(raw_ostream& os) const;

protected:
  detail::ValueImpl* impl = nullptr;
};

inline raw_ostream& operator<<(raw_ostream& os, Value v) {
  v.print(os);
  return os;
}
inline hash_code hash_value(Value v) {
  return std::hash<const void*>()(v.getAsOpaquePointer());
}

Value OpOperand::get() const { return Value(getValueImpl()); }

OpOperand::OpOperand(unsigned tag, Value v) {
  // In line, with the tag put in place with the links.
  detail::ValueImpl* impl = v.getImpl();
  if (!impl) {
    valueBits = tag & kTagMask;
    prevBits = tag >> kTagBits;
    return;
  }
  valueBits = reinterpret_cast<uintptr_t>(impl) | (tag & kTagMask);
  nextUse = impl->firstUse;
  if (nextUse)
    nextUse->setPrevUse(&nextUse);
  prevBits = reinterpret_cast<uintptr_t>(&impl->firstUse) | (tag >> kTagBits);
  impl->firstUse = this;
}

/// A value defined by an operation.
class OpResult : public Value {
public:
  using Value::Value;
  OpResult() = default;
  static bool classof(Value v) { return v && !v.getImpl()->isBlockArgument(); }
  static OpResult castFrom(Value v) { return OpResult(v.getImpl()); }
  Operation* getOwner() const {
    return static_cast<detail::OpResultImpl*>(impl)->getOwner();
  }
  unsigned getResultNumber() const {
    return static_cast<detail::OpResultImpl*>(impl)->getResultNumber();
  }
};

/// A value defined as an argument of a block.
class BlockArgument : public Value {
public:
  using Value::Value;
  BlockArgument() = default;
  static bool classof(Value v) { return v && v.getImpl()->isBlockArgument(); }
  static BlockArgument castFrom(Value v) { return BlockArgument(v.getImpl()); }
  Block* getOwner() const {
    return static_cast<detail::BlockArgumentImpl*>(impl)->owner;
  }
  unsigned getArgNumber() const {
    return static_cast<detail::BlockArgumentImpl*>(impl)->index;
  }
  Location getLoc() const {
    return static_cast<detail::BlockArgumentImpl*>(impl)->loc;
  }
};

//===----------------------------------------------------------------------===//
// Ranges
//===----------------------------------------------------------------------===//

/// Indexed random-access iterator over a range class with `operator[]`.
template <typename RangeT, typename ElemT> class IndexedIterator {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = ElemT;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = ElemT;
  IndexedIterator() = default;
  IndexedIterator(const RangeT* r, size_t i) : range(r), index(i) {}
  ElemT operator*() const { return (*range)[index]; }
  ElemT operator[](difference_type n) const { return (*range)[index + n]; }
  IndexedIterator& operator++() {
    ++index;
    return *this;
  }
  IndexedIterator operator++(int) {
    auto t = *this;
    ++index;
    return t;
  }
  IndexedIterator& operator--() {
    --index;
    return *this;
  }
  IndexedIterator operator--(int) {
    auto t = *this;
    --index;
    return t;
  }
  IndexedIterator& operator+=(difference_type n) {
    index += n;
    return *this;
  }
  IndexedIterator& operator-=(difference_type n) {
    index -= n;
    return *this;
  }
  friend IndexedIterator operator+(IndexedIterator it, difference_type n) {
    return it += n;
  }
  friend IndexedIterator operator+(difference_type n, IndexedIterator it) {
    return it += n;
  }
  friend IndexedIterator operator-(IndexedIterator it, difference_type n) {
    return it -= n;
  }
  friend difference_type operator-(const IndexedIterator& a,
                                   const IndexedIterator& b) {
    return static_cast<difference_type>(a.index) -
           static_cast<difference_type>(b.index);
  }
  bool operator==(const IndexedIterator& o) const { return index == o.index; }
  auto operator<=>(const IndexedIterator& o) const { return index <=> o.index; }

private:
  const RangeT* range = nullptr;
  size_t index = 0;
};

/// The operands of an operation (a slice of its operand list).
class OperandRange {
public:
  OperandRange() = default;
  OperandRange(OpOperand* first, size_t count) : first(first), count(count) {}
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Value operator[](size_t i) const { return first[i].get(); }
  using iterator = IndexedIterator<OperandRange, Value>;
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count); }
  Value front() const { return (*this)[0]; }
  OperandRange slice(size_t start, size_t n) const {
    return OperandRange(first + start, n);
  }
  OperandRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  OpOperand* getBase() const { return first; }
  SmallVector<Type, 4> getTypes() const;
  unsigned getBeginOperandIndex() const;

private:
  OpOperand* first = nullptr;
  size_t count = 0;
};

/// The results of an operation from number `start` on; `zero` is its
/// result 0 (see `detail::resultAt`).
class ResultRange {
public:
  ResultRange() = default;
  ResultRange(detail::OpResultImpl* zero, unsigned start, size_t count)
      : zero(zero), start(start), count(count) {}
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  OpResult operator[](size_t i) const {
    return OpResult(detail::resultAt(zero, start + i));
  }
  using iterator = IndexedIterator<ResultRange, OpResult>;
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count); }
  OpResult front() const { return (*this)[0]; }
  ResultRange slice(size_t from, size_t n) const {
    return ResultRange(zero, start + static_cast<unsigned>(from), n);
  }
  detail::OpResultImpl* getResultZero() const { return zero; }
  unsigned getStart() const { return start; }
  SmallVector<Type, 4> getTypes() const;
  bool use_empty() const;
  void replaceAllUsesWith(ArrayRef<Value> values) const;

private:
  detail::OpResultImpl* zero = nullptr;
  unsigned start = 0;
  size_t count = 0;
};

/// A read-only list of values: a list of `Value`s, an operand range or a
/// result range, without copying.
class ValueRange {
public:
  ValueRange() = default;
  ValueRange(const Value& v) : kind(Kind::Values), base(&v), count(1) {}
  ValueRange(ArrayRef<Value> vs)
      : kind(Kind::Values), base(vs.data()), count(vs.size()) {}
  template <typename V>
  requires(std::is_convertible_v<V, Value> && !std::is_same_v<V, Value>)
      ValueRange(ArrayRef<V> vs)
      : kind(Kind::Values), base(static_cast<const Value*>(vs.data())),
        count(vs.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  /// The list must outlive the range (as a call argument does).
  ValueRange(const std::initializer_list<Value>& vs)
      : kind(Kind::Values), base(vs.begin()), count(vs.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  ValueRange(const SmallVectorImpl<Value>& vs)
      : kind(Kind::Values), base(vs.data()), count(vs.size()) {}
  ValueRange(const std::vector<Value>& vs)
      : kind(Kind::Values), base(vs.data()), count(vs.size()) {}
  ValueRange(OperandRange r)
      : kind(Kind::Operands), base(r.getBase()), count(r.size()) {}
  ValueRange(ResultRange r)
      : kind(Kind::Results), start(r.getStart()), base(r.getResultZero()),
        count(r.size()) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Value operator[](size_t i) const {
    switch (kind) {
    case Kind::Values:
      return static_cast<const Value*>(base)[i];
    case Kind::Operands:
      return static_cast<const OpOperand*>(base)[i].get();
    case Kind::Results:
      return Value(detail::resultAt(
          static_cast<detail::OpResultImpl*>(const_cast<void*>(base)),
          start + i));
    }
    return {};
  }
  using iterator = IndexedIterator<ValueRange, Value>;
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count); }
  Value front() const { return (*this)[0]; }
  ValueRange slice(size_t from, size_t n) const;
  ValueRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  SmallVector<Type, 4> getTypes() const;
  /// The values as an array, when the range is a list of `Value`s (else
  /// null).
  const Value* getValuesOrNull() const {
    return kind == Kind::Values ? static_cast<const Value*>(base) : nullptr;
  }

private:
  enum class Kind : uint8_t { Values, Operands, Results };
  Kind kind = Kind::Values;
  /// For results: the number of the first (`base` is result 0).
  unsigned start = 0;
  const void* base = nullptr;
  size_t count = 0;
};

/// A read-only list of types: a list of `Type`s or the types of a value
/// range.
class TypeRange {
public:
  TypeRange() = default;
  TypeRange(const Type& t) : types(&t), count(1) {}
  TypeRange(ArrayRef<Type> ts) : types(ts.data()), count(ts.size()) {}
  template <typename T>
  requires(std::is_convertible_v<T, Type> && !std::is_same_v<T, Type> &&
           sizeof(T) == sizeof(Type)) TypeRange(ArrayRef<T> ts)
      : types(reinterpret_cast<const Type*>(ts.data())), count(ts.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  /// The list must outlive the range (as a call argument does).
  TypeRange(const std::initializer_list<Type>& ts)
      : types(ts.begin()), count(ts.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  TypeRange(const SmallVectorImpl<Type>& ts)
      : types(ts.data()), count(ts.size()) {}
  TypeRange(const std::vector<Type>& ts) : types(ts.data()), count(ts.size()) {}
  TypeRange(ValueRange vs) : values(vs), fromValues(true), count(vs.size()) {}
  TypeRange(OperandRange vs) : TypeRange(ValueRange(vs)) {}
  TypeRange(ResultRange vs) : TypeRange(ValueRange(vs)) {}

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Type operator[](size_t i) const {
    return fromValues ? values[i].getType() : types[i];
  }
  using iterator = IndexedIterator<TypeRange, Type>;
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, count); }
  Type front() const { return (*this)[0]; }
  /// The types as an array, when the range is a list of `Type`s (else
  /// null).
  const Type* getTypesOrNull() const { return fromValues ? nullptr : types; }
  friend bool operator==(const TypeRange& a, const TypeRange& b) {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }

private:
  const Type* types = nullptr;
  ValueRange values;
  bool fromValues = false;
  size_t count = 0;
};

} // namespace zelkor

template <> struct std::hash<zelkor::Value> {
  size_t operator()(zelkor::Value v) const {
    return std::hash<const void*>()(v.getAsOpaquePointer());
  }
};

#endif
