#include "zelkor/Support/LargeAllocation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zelkor {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
/// A mapping covers whole huge pages: a tail of 4 KB pages would fault
/// page by page, at many times the cost per byte of its huge pages.
size_t mappedSize(size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}
} // namespace

void* allocateLarge(size_t bytes) {
#ifdef __linux__
  if (bytes >= kHugePage) {
    void* p = ::mmap(nullptr, mappedSize(bytes), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    ::madvise(p, mappedSize(bytes), MADV_HUGEPAGE);
    return p;
  }
#endif
  return ::operator new(bytes);
}

void deallocateLarge(void* p, size_t bytes) {
  if (!p)
    return;
#ifdef __linux__
  if (bytes >= kHugePage) {
    ::munmap(p, mappedSize(bytes));
    return;
  }
#endif
  ::operator delete(p);
}

void* reallocateLarge(void* p, size_t oldBytes, size_t newBytes) {
  if (!p)
    return allocateLarge(newBytes);
#ifdef __linux__
  if (oldBytes >= kHugePage && newBytes >= kHugePage) {
    size_t oldMapped = mappedSize(oldBytes), newMapped = mappedSize(newBytes);
    if (oldMapped == newMapped)
      return p;
    void* q = ::mremap(p, oldMapped, newMapped, MREMAP_MAYMOVE);
    if (q == MAP_FAILED)
      throw std::bad_alloc();
    if (newMapped > oldMapped)
      ::madvise(q, newMapped, MADV_HUGEPAGE);
    return q;
  }
#endif
  void* q = allocateLarge(newBytes);
  std::memcpy(q, p, std::min(oldBytes, newBytes));
  deallocateLarge(p, oldBytes);
  return q;
}

LargeMemoryResource* LargeMemoryResource::get() {
  static LargeMemoryResource resource;
  return &resource;
}

namespace {
/// Whether `allocateLarge` cannot give the alignment (it gives a page for a
/// mapping, the default alignment otherwise).
bool needsAlignedNew(size_t bytes, size_t align) {
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    return false;
  return bytes < kHugePage || align > 4096;
}
} // namespace

void* LargeMemoryResource::do_allocate(size_t bytes, size_t align) {
  if (needsAlignedNew(bytes, align))
    return ::operator new(bytes, std::align_val_t(align));
  return allocateLarge(bytes);
}

void LargeMemoryResource::do_deallocate(void* p, size_t bytes, size_t align) {
  if (needsAlignedNew(bytes, align)) {
    ::operator delete(p, std::align_val_t(align));
    return;
  }
  deallocateLarge(p, bytes);
}

} // namespace zelkor
