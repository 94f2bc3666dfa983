// The context's operation memory: blocks come out aligned and in order,
// a freed block is handed out again for the next request of its size, and
// blocks too large to pool still work.

#include "zelkor/IR/ZelkorContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace zelkor;

namespace {

TEST(OperationAllocatorTest, ReusesFreedBlocksBySize) {
  OperationAllocator alloc;
  constexpr size_t g = OperationAllocator::kGranule;
  std::vector<char*> blocks;
  for (size_t size : {1, 16, 17, 100, 144, 2048, 4096, 1 << 20}) {
    char* p = static_cast<char*>(alloc.allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % g, 0u) << size;
    std::memset(p, 0xab, size);
    blocks.push_back(p);
  }
  // Consecutive small blocks follow each other.
  char* a = static_cast<char*>(alloc.allocate(144));
  char* b = static_cast<char*>(alloc.allocate(144));
  EXPECT_EQ(b, a + 144);
  alloc.deallocate(a, 144);
  EXPECT_EQ(alloc.allocate(140), a);
  EXPECT_NE(alloc.allocate(144), a);
  alloc.deallocate(blocks[7], size_t(1) << 20);
  alloc.deallocate(blocks[6], 4096);
  alloc.deallocate(blocks[5], 2048);
  EXPECT_EQ(alloc.allocate(2048), blocks[5]);
}

TEST(OperationAllocatorTest, SpansManySlabs) {
  OperationAllocator alloc;
  std::vector<void*> blocks;
  for (int i = 0; i < 20000; ++i) {
    size_t size = 16 + static_cast<size_t>(i % 97) * 16;
    void* p = alloc.allocate(size);
    std::memset(p, i & 0xff, size);
    blocks.push_back(p);
  }
  for (int i = 0; i < 20000; i += 2)
    alloc.deallocate(blocks[static_cast<size_t>(i)],
                     16 + static_cast<size_t>(i % 97) * 16);
}

} // namespace
