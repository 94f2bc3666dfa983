#ifndef ZELKOR_SUPPORT_LARGEALLOCATION_H
#define ZELKOR_SUPPORT_LARGEALLOCATION_H

#include <cstddef>
#include <memory_resource>
#include <new>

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
