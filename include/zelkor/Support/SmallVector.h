// A vector that keeps a few elements inline before it allocates.
#ifndef ZELKOR_SUPPORT_SMALLVECTOR_H
#define ZELKOR_SUPPORT_SMALLVECTOR_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace zelkor {

/// The size-independent part of `SmallVector`, used to pass small vectors of
/// any inline capacity by reference.
template <typename T> class SmallVectorImpl {
public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;
  using size_type = std::size_t;

  // Copying the base would leave two vectors sharing one buffer; `SmallVector` defines its own
  // copies, which go element by element.
  SmallVectorImpl(const SmallVectorImpl&) = delete;

  T* data() { return beginPtr; }
  const T* data() const { return beginPtr; }
  iterator begin() { return beginPtr; }
  iterator end() { return beginPtr + count; }
  const_iterator begin() const { return beginPtr; }
  const_iterator end() const { return beginPtr + count; }
  std::reverse_iterator<iterator> rbegin() {
    return std::reverse_iterator(end());
  }
  std::reverse_iterator<iterator> rend() {
    return std::reverse_iterator(begin());
  }
  size_t size() const { return count; }
  size_t capacity() const { return cap; }
  bool empty() const { return count == 0; }
  // The index is checked only by the assert, so it must be below `size()`. `front` and `back` come
  // through here and therefore need a non-empty vector.
  T& operator[](size_t i) {
    assert(i < count);
    return beginPtr[i];
  }
  const T& operator[](size_t i) const {
    assert(i < count);
    return beginPtr[i];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[count - 1]; }
  const T& back() const { return (*this)[count - 1]; }

  void reserve(size_t n) {
    if (n > cap)
      grow(n);
  }
  void push_back(const T& v) {
    if (count == cap) {
      T copy(v); // v may live in this vector
      // The added one lets a vector with no inline room start growing: a capacity of 0 becomes 1,
      // and 6 becomes 13.
      grow(cap * 2 + 1);
      ::new (beginPtr + count) T(std::move(copy));
    } else {
      ::new (beginPtr + count) T(v);
    }
    ++count;
  }
  void push_back(T&& v) {
    if (count == cap) {
      T moved(std::move(v));
      grow(cap * 2 + 1);
      ::new (beginPtr + count) T(std::move(moved));
    } else {
      ::new (beginPtr + count) T(std::move(v));
    }
    ++count;
  }
  template <typename... As> T& emplace_back(As&&... as) {
    if (count == cap) {
      // The arguments may refer to elements of this vector, so the new element is built before
      // `grow` moves them and frees their buffer.
      T made(std::forward<As>(as)...);
      grow(cap * 2 + 1);
      ::new (beginPtr + count) T(std::move(made));
    } else {
      ::new (beginPtr + count) T(std::forward<As>(as)...);
    }
    // The returned reference holds only until the vector next grows or its elements shift.
    return beginPtr[count++];
  }
  void pop_back() {
    assert(count > 0);
    beginPtr[--count].~T();
  }
  T pop_back_val() {
    T v = std::move(back());
    pop_back();
    return v;
  }
  // Destroys the elements but keeps the buffer and its capacity, so refilling up to that size
  // allocates nothing.
  void clear() {
    std::destroy(begin(), end());
    count = 0;
  }
  void resize(size_t n) {
    if (n < count) {
      std::destroy(begin() + n, end());
    } else {
      reserve(n);
      // `T()` value-initializes, so new elements of a built-in type such as int are zero.
      for (size_t i = count; i < n; ++i)
        ::new (beginPtr + i) T();
    }
    count = n;
  }
  void resize(size_t n, const T& v) {
    if (n < count) {
      std::destroy(begin() + n, end());
    } else {
      // `v` may be an element of this vector, which `reserve` would move from and free.
      T copy(v);
      reserve(n);
      for (size_t i = count; i < n; ++i)
        ::new (beginPtr + i) T(copy);
    }
    count = n;
  }
  void assign(size_t n, const T& v) {
    clear();
    resize(n, v);
  }
  template <typename It> void assign(It first, It last) {
    clear();
    append(first, last);
  }
  void assign(std::initializer_list<T> list) {
    assign(list.begin(), list.end());
  }
  // The range is walked twice, once to measure it and once to copy it, so the iterators must be
  // multi-pass. After the single `reserve`, the loop needs no capacity check per element.
  template <typename It> void append(It first, It last) {
    size_t n = static_cast<size_t>(std::distance(first, last));
    reserve(count + n);
    for (; first != last; ++first)
      ::new (beginPtr + count++) T(*first);
  }
  template <typename R> void append(const R& range) {
    append(std::begin(range), std::end(range));
  }
  void append(std::initializer_list<T> list) {
    append(list.begin(), list.end());
  }
  void append(size_t n, const T& v) {
    T copy(v);
    reserve(count + n);
    for (size_t i = 0; i < n; ++i)
      ::new (beginPtr + count++) T(copy);
  }
  // `pos` must name an element, not `end()`. Erasing index 1 of [a, b, c, d] moves c and d down
  // one place, and `pop_back` destroys the leftover last slot.
  iterator erase(const_iterator pos) {
    iterator p = const_cast<iterator>(pos);
    std::move(p + 1, end(), p);
    pop_back();
    return p;
  }
  iterator erase(const_iterator first, const_iterator last) {
    iterator f = const_cast<iterator>(first), l = const_cast<iterator>(last);
    // The tail moves down over the erased elements. Erasing indices 1 and 2 of five moves two
    // elements, puts `newEnd` at index 3 and leaves two slots to destroy.
    iterator newEnd = std::move(l, end(), f);
    std::destroy(newEnd, end());
    count = static_cast<size_t>(newEnd - beginPtr);
    return f;
  }
  iterator insert(const_iterator pos, const T& v) {
    // The position is kept as an index because `push_back` may move the elements to another
    // buffer, leaving `pos` dangling.
    size_t idx = static_cast<size_t>(pos - beginPtr);
    push_back(v);
    // The new element was added last and is rotated into place: x inserted at 1 in [a, b, c] gives
    // [a, b, c, x], then [a, x, b, c].
    std::rotate(begin() + idx, end() - 1, end());
    return begin() + idx;
  }
  template <typename It>
  iterator insert(const_iterator pos, It first, It last) {
    size_t idx = static_cast<size_t>(pos - beginPtr);
    size_t old = count;
    append(first, last);
    std::rotate(begin() + idx, begin() + old, end());
    return begin() + idx;
  }

  SmallVectorImpl& operator=(const SmallVectorImpl& o) {
    // `assign` clears this vector first, which would destroy the source of a self-assignment.
    if (this != &o)
      assign(o.begin(), o.end());
    return *this;
  }
  SmallVectorImpl& operator=(SmallVectorImpl&& o) {
    if (this == &o)
      return *this;
    // A heap buffer is taken over whole, so no element is moved and pointers into it stay valid.
    // Elements in an inline buffer cannot change owner and are moved one by one below.
    if (!o.isInline()) {
      clear();
      freeHeap();
      beginPtr = o.beginPtr;
      count = o.count;
      cap = o.cap;
      // The elements now belong to this vector, so `o` forgets them without destroying them.
      o.resetToInline();
      return *this;
    }
    clear();
    // `o` may have more inline room than this vector, so even elements stored inline there can
    // need a heap buffer here.
    reserve(o.count);
    for (T& v : o)
      ::new (beginPtr + count++) T(std::move(v));
    o.clear();
    return *this;
  }
  friend bool operator==(const SmallVectorImpl& a, const SmallVectorImpl& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

protected:
  SmallVectorImpl(T* inlineBuf, size_t inlineCap)
      : beginPtr(inlineBuf), count(0), cap(inlineCap), inlinePtr(inlineBuf),
        inlineCapacity(inlineCap) {}
  ~SmallVectorImpl() {
    std::destroy(begin(), end());
    freeHeap();
  }
  bool isInline() const { return beginPtr == inlinePtr; }
  // Releases memory only: the elements must already be destroyed, and a caller that goes on using
  // the vector must set `beginPtr` again.
  void freeHeap() {
    if (!isInline())
      ::operator delete(static_cast<void*>(beginPtr));
  }
  void resetToInline() {
    beginPtr = inlinePtr;
    count = 0;
    cap = inlineCapacity;
  }

private:
  void grow(size_t minCap) {
    // At least doubling keeps repeated growth cheap: `reserve(7)` at capacity 6 allocates 12
    // slots.
    size_t newCap = std::max(minCap, cap * 2);
    T* fresh = static_cast<T*>(::operator new(newCap * sizeof(T)));
    for (size_t i = 0; i < count; ++i) {
      ::new (fresh + i) T(std::move(beginPtr[i]));
      beginPtr[i].~T();
    }
    // The old buffer goes only after every element has been moved out of it and destroyed; an
    // inline buffer is left alone.
    freeHeap();
    beginPtr = fresh;
    cap = newCap;
  }

  T* beginPtr;
  size_t count;
  size_t cap;
  // Where the inline buffer starts, null when there is none. `beginPtr` equal to it means that no
  // heap memory is owned.
  T* inlinePtr;
  size_t inlineCapacity;

  template <typename, unsigned> friend class SmallVector;
};

// Raw bytes rather than an array of `T`, so that no element is constructed before it is added and
// `T` needs no default constructor.
template <typename T, unsigned N> struct SmallVectorStorage {
  alignas(T) unsigned char buffer[sizeof(T) * N];
};
// Standard C++ has no arrays of length zero, so a vector without inline elements gets an empty
// base.
template <typename T> struct alignas(T) SmallVectorStorage<T, 0> {};

/// A vector that keeps up to N elements inline before it allocates.
template <typename T, unsigned N = (sizeof(T) <= 16 ? 6 : 2)>
class SmallVector : public SmallVectorImpl<T>, SmallVectorStorage<T, N> {
  using Impl = SmallVectorImpl<T>;

public:
  SmallVector() : Impl(inlineBuf(), N) {}
  explicit SmallVector(size_t n) : SmallVector() { this->resize(n); }
  SmallVector(size_t n, const T& v) : SmallVector() { this->assign(n, v); }
  // Integers are kept out so that `SmallVector<int>(3, 7)` means three sevens, not an iterator
  // pair.
  template <typename It>
  requires(!std::is_integral_v<It>) SmallVector(It first, It last)
      : SmallVector() {
    this->append(first, last);
  }
  SmallVector(std::initializer_list<T> list) : SmallVector() {
    this->append(list.begin(), list.end());
  }
  // Small vectors of any inline capacity are excluded: this template would match them more closely
  // than the `SmallVectorImpl` constructors and copy even those that could be moved from.
  template <typename R>
  requires(requires(const R& r) {
    std::begin(r);
    std::end(r);
  } && !std::is_same_v<std::remove_cvref_t<R>, SmallVector> &&
           !std::is_base_of_v<
               SmallVectorImpl<T>,
               std::remove_cvref_t<R>>) explicit SmallVector(const R& range)
      : SmallVector() {
    this->append(std::begin(range), std::end(range));
  }
  // Needed beside the `SmallVectorImpl` overload, which does not count as a copy constructor; the
  // implicit one would be deleted, as the base's is.
  SmallVector(const SmallVector& o) : SmallVector() {
    this->append(o.begin(), o.end());
  }
  SmallVector(const SmallVectorImpl<T>& o) : SmallVector() {
    this->append(o.begin(), o.end());
  }
  // Starts as a valid empty vector, because the base's move assignment clears and frees what this
  // one holds.
  SmallVector(SmallVector&& o) : SmallVector() {
    Impl::operator=(std::move(o));
  }
  SmallVector(SmallVectorImpl<T>&& o) : SmallVector() {
    Impl::operator=(std::move(o));
  }
  SmallVector& operator=(const SmallVector& o) {
    Impl::operator=(o);
    return *this;
  }
  SmallVector& operator=(SmallVector&& o) {
    Impl::operator=(std::move(o));
    return *this;
  }
  SmallVector& operator=(std::initializer_list<T> list) {
    this->assign(list);
    return *this;
  }

private:
  T* inlineBuf() {
    // With no inline room the null pointer serves as the inline buffer, so `isInline` holds until
    // the first growth and nothing is freed for an empty vector.
    if constexpr (N == 0)
      return nullptr;
    else
      return reinterpret_cast<T*>(this->SmallVectorStorage<T, N>::buffer);
  }
  friend class SmallVectorImpl<T>;
};

} // namespace zelkor

#endif
