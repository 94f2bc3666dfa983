#ifndef ZELKOR_SUPPORT_LARGEALLOCATION_H
#define ZELKOR_SUPPORT_LARGEALLOCATION_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <new>
#include <type_traits>

namespace zelkor {

/// Memory for large tables and arenas. A request of a huge page or more is
/// mapped on its own and backed by huge pages where the system offers them,
/// which spares a large module most of its page faults; smaller requests go
/// to the heap.
void* allocateLarge(size_t bytes);
void deallocateLarge(void* p, size_t bytes);
/// Resizes a block of `allocateLarge` from `oldBytes` to `newBytes`,
/// keeping the first bytes of both sizes; the block may move. A mapped
/// block grows or shrinks where the system can move its pages rather than
/// copy them, so that growing a large buffer touches no memory twice.
void* reallocateLarge(void* p, size_t oldBytes, size_t newBytes);

/// A standard allocator over `allocateLarge`, for the vectors of large
/// hash tables.
template <typename T> struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U> LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(allocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { deallocateLarge(p, n * sizeof(T)); }
  template <typename U> bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

/// A growable array of trivially copyable elements over `allocateLarge`,
/// grown by doubling through `reallocateLarge`: a large array grows in
/// place, so that each element is touched once however far it grows.
template <typename T> class LargeVector {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  LargeVector() = default;
  LargeVector(const LargeVector&) = delete;
  LargeVector& operator=(const LargeVector&) = delete;
  ~LargeVector() { deallocateLarge(elements, capacity * sizeof(T)); }

  void push_back(const T& value) {
    if (count == capacity)
      grow(count + 1);
    elements[count++] = value;
  }
  /// Grows or shrinks to `n` elements; new ones are zeroed.
  void resize(size_t n) {
    if (n > capacity)
      grow(n);
    if (n > count)
      std::memset(static_cast<void*>(elements + count), 0,
                  (n - count) * sizeof(T));
    count = n;
  }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](size_t i) { return elements[i]; }
  const T& operator[](size_t i) const { return elements[i]; }
  T& back() { return elements[count - 1]; }
  T* begin() { return elements; }
  T* end() { return elements + count; }
  const T* begin() const { return elements; }
  const T* end() const { return elements + count; }

private:
  void grow(size_t needed) {
    size_t next = std::max({capacity * 2, needed, 4096 / sizeof(T)});
    elements = static_cast<T*>(
        reallocateLarge(elements, capacity * sizeof(T), next * sizeof(T)));
    capacity = next;
  }

  T* elements = nullptr;
  size_t count = 0, capacity = 0;
};

/// A memory resource over `allocateLarge`, as the upstream of an arena.
class LargeMemoryResource : public std::pmr::memory_resource {
public:
  static LargeMemoryResource* get();

private:
  void* do_allocate(size_t bytes, size_t align) override;
  void do_deallocate(void* p, size_t bytes, size_t align) override;
  bool do_is_equal(const memory_resource& other) const noexcept override {
    return this == &other;
  }
};

} // namespace zelkor

#endif
