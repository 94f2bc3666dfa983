// The open-addressing table behind the writer's maps and symbol tables.

#include "zelkor/Support/OpenHashTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

using namespace zelkor;

namespace {

struct Entry {
  int key = 0; // 0: empty
  size_t hash = 0;
  int value = 0;
  bool isEmpty() const { return key == 0; }
  size_t storedHash() const { return hash; }
};

/// Stores `key` under `hash` unless present, growing first as the maps do.
void insert(OpenHashTable<Entry>& table, int key, size_t hash) {
  table.reserveOne();
  Entry& e = table.find(hash, [&](const Entry& s) { return s.key == key; });
  if (e.isEmpty()) {
    e = {key, hash, key * 10};
    table.noteInserted();
  }
}

const Entry* lookup(const OpenHashTable<Entry>& table, int key, size_t hash) {
  const Entry& e =
      table.find(hash, [&](const Entry& s) { return s.key == key; });
  return e.isEmpty() ? nullptr : &e;
}

} // namespace

TEST(OpenHashTableTest, FindsEveryEntryAcrossGrowthAndCollisions) {
  struct Case {
    const char* name;
    size_t (*hash)(int key);
  };
  const Case cases[] = {
      // Every key in one chain, which starts at the last slot and so wraps
      // around the end of the array.
      {"one hash", [](int) { return static_cast<size_t>(SIZE_MAX); }},
      {"spread", [](int k) { return static_cast<size_t>(k) * 0x9E3779B9u; }},
      {"low bits equal", [](int k) { return static_cast<size_t>(k) << 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenHashTable<Entry> table(8);
    for (int k = 1; k <= 300; ++k) {
      insert(table, k, c.hash(k));
      insert(table, k, c.hash(k)); // a second insertion finds the first
    }
    EXPECT_EQ(table.size(), 300u);
    for (int k = 1; k <= 300; ++k) {
      const Entry* e = lookup(table, k, c.hash(k));
      ASSERT_NE(e, nullptr) << "key " << k;
      EXPECT_EQ(e->value, k * 10);
    }
    EXPECT_EQ(lookup(table, 301, c.hash(301)), nullptr);
  }
}

TEST(OpenHashTableTest, StaysAtMostHalfFull) {
  OpenHashTable<Entry> table(8);
  for (int k = 1; k <= 4; ++k)
    insert(table, k, static_cast<size_t>(k));
  EXPECT_EQ(table.numSlots(), 8u);
  // A fifth entry would fill more than half of eight slots.
  EXPECT_TRUE(table.reserveOne());
  EXPECT_EQ(table.numSlots(), 16u);
  EXPECT_FALSE(table.reserveOne());
  for (int k = 1; k <= 4; ++k)
    EXPECT_NE(lookup(table, k, static_cast<size_t>(k)), nullptr);
}

TEST(OpenHashTableTest, ClearKeepsTheSlotsAndResetReplacesThem) {
  OpenHashTable<Entry> table(16);
  for (int k = 1; k <= 6; ++k)
    insert(table, k, static_cast<size_t>(k));
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.numSlots(), 16u);
  EXPECT_EQ(lookup(table, 3, 3), nullptr);
  for (const Entry& e : table)
    EXPECT_TRUE(e.isEmpty());

  insert(table, 3, 3);
  table.reset(0);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.numSlots(), 0u);
  table.reset(4);
  insert(table, 7, 7);
  EXPECT_NE(lookup(table, 7, 7), nullptr);
}
