// Large tables and arenas take their memory from `allocateLarge`: small and
// huge requests alike give writable memory that goes back in one piece.

#include "zelkor/Support/LargeAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace zelkor;

namespace {

TEST(LargeAllocationTest, SmallAndHugeRequests) {
  for (size_t bytes : {size_t(1), size_t(4096), (size_t(2) << 20) - 1,
                       size_t(2) << 20, (size_t(5) << 20) + 3}) {
    char* p = static_cast<char*>(allocateLarge(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    std::memset(p, 0x5a, bytes);
    EXPECT_EQ(p[bytes - 1], 0x5a);
    deallocateLarge(p, bytes);
  }
  std::vector<uint64_t, LargeAllocator<uint64_t>> table;
  for (uint64_t i = 0; i < (uint64_t(1) << 20); ++i)
    table.push_back(i);
  EXPECT_EQ(table[123456], 123456u);
}

TEST(LargeAllocationTest, ReallocateKeepsTheBytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  // Across the boundary between heap and mapped blocks both ways, within
  // one mapped size, and across mapped sizes both ways.
  const std::pair<size_t, size_t> cases[] = {
      {100, 5000},
      {4096, kHuge},
      {kHuge - 1, kHuge + 1},
      {kHuge + 1, kHuge * 2},
      {kHuge, kHuge * 5 + 7},
      {kHuge * 5, kHuge + 3},
      {kHuge * 3, 100},
  };
  for (auto [from, to] : cases) {
    SCOPED_TRACE(testing::Message() << from << " -> " << to);
    char* p = static_cast<char*>(allocateLarge(from));
    for (size_t i = 0; i < from; ++i)
      p[i] = static_cast<char>(i * 7 + i / 4096);
    p = static_cast<char*>(reallocateLarge(p, from, to));
    size_t kept = std::min(from, to);
    size_t wrong = 0;
    for (size_t i = 0; i < kept; ++i)
      wrong += p[i] != static_cast<char>(i * 7 + i / 4096);
    EXPECT_EQ(wrong, 0u);
    std::memset(p, 0x5a, to);
    EXPECT_EQ(p[to - 1], 0x5a);
    deallocateLarge(p, to);
  }
}

TEST(LargeAllocationTest, LargeVectorGrowsIntoMappedMemory) {
  // Past the size at which its block moves from the heap to a mapping and
  // grows in place, every element stays; resizing zeroes new elements.
  LargeVector<uint64_t> v;
  for (uint64_t i = 0; i < (uint64_t(1) << 20); ++i)
    v.push_back(i * 3);
  size_t wrong = 0;
  for (uint64_t i = 0; i < v.size(); ++i)
    wrong += v[i] != i * 3;
  EXPECT_EQ(wrong, 0u);
  v.resize(10);
  v.resize(v.size() + (size_t(3) << 20));
  EXPECT_EQ(v[9], 27u);
  EXPECT_EQ(std::count(v.begin() + 10, v.end(), uint64_t(0)),
            static_cast<std::ptrdiff_t>(size_t(3) << 20));
}

TEST(LargeAllocationTest, ArenaUpstream) {
  std::pmr::monotonic_buffer_resource arena(1 << 10,
                                            LargeMemoryResource::get());
  size_t total = 0;
  for (int i = 0; i < 1000; ++i) {
    size_t bytes = 64 + static_cast<size_t>(i) * 16;
    char* p = static_cast<char*>(arena.allocate(bytes, 8));
    std::memset(p, i & 0xff, bytes);
    total += bytes;
  }
  void* aligned = arena.allocate(256, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
  EXPECT_GT(total, size_t(2) << 20);
}

} // namespace
