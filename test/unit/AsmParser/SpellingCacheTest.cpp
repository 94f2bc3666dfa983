// The parser's spelling cache keeps two spellings per set: the two last
// remembered under one set are both found, a third pushes out the older, and
// remembering a spelling again does not take the other slot of its set.

#include "../../../lib/zelkor/AsmParser/SpellingCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using zelkor::StringRef;
using zelkor::asmparser::SpellingCache;

namespace {

TEST(SpellingCacheTest, TwoSpellingsPerSet) {
  // Every spelling is remembered under one hash, so all share one set. The
  // value is a nonzero number (zero reads as "not found").
  struct Case {
    std::vector<std::pair<std::string, int>> inserted;
    std::vector<std::pair<std::string, int>> found; // 0: not found
  };
  const Case cases[] = {
      {{{"[0]", 1}, {"[1]", 2}}, {{"[0]", 1}, {"[1]", 2}}},
      {{{"[0]", 1}, {"[1]", 2}, {"[0, 1]", 3}},
       {{"[0]", 0}, {"[1]", 2}, {"[0, 1]", 3}}},
      // Again the newest: the value is replaced and the other slot kept.
      {{{"[0]", 1}, {"[1]", 2}, {"[1]", 4}}, {{"[0]", 1}, {"[1]", 4}}},
      // Spellings past 16 bytes are compared whole.
      {{{"tensor<4x8x16x32xf32>", 5}, {"tensor<4x8x16x64xf32>", 6}},
       {{"tensor<4x8x16x32xf32>", 5},
        {"tensor<4x8x16x64xf32>", 6},
        {"tensor<4x8x16x16xf32>", 0}}},
  };
  constexpr uint32_t kHash = 12345;
  for (const Case& c : cases) {
    SpellingCache<int> cache;
    for (const auto& [text, value] : c.inserted)
      cache.insert(text, kHash, value);
    for (const auto& [text, value] : c.found) {
      EXPECT_EQ(cache.lookup(text, kHash), value) << text;
      // Found as the start of a longer text as well.
      std::string longer = text + " : index";
      int prefixValue = 0;
      StringRef spelling = cache.lookupPrefix(
          longer.data(), longer.data() + longer.size(), kHash, prefixValue);
      EXPECT_EQ(prefixValue, value) << text;
      EXPECT_EQ(spelling, value ? StringRef(text) : StringRef()) << text;
    }
  }
}

TEST(SpellingCacheTest, LookupsBetweenInserts) {
  // A lookup tries the slot found last first; inserts into the set of `@a`
  // since may have put another spelling there, moved `@a` to the other
  // slot, pushed it out or given it a new value.
  struct Step {
    const char* inserted;
    int value;
    int found; // what `@a` reads as after the insert; 0: not found
  };
  const Step steps[] = {
      {"@a", 1, 1}, {"@b", 2, 1}, {"@c", 3, 0}, {"@a", 4, 4}, {"@a", 5, 5},
  };
  const uint32_t home = SpellingCache<int>::hash("@a");
  SpellingCache<int> cache;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.inserted);
    cache.insert(step.inserted, home, step.value);
    EXPECT_EQ(cache.lookup("@a"), step.found);
    EXPECT_EQ(cache.lookup("@a"), step.found);
  }
}

TEST(SpellingCacheTest, FoundByTheWordsOfAKey) {
  // The key is the first 16 bytes of the text, cut after its first `>` and
  // padded with zeros, as the reader of shaped types reads it.
  auto keyOf = [](const std::string& text, uint64_t(&key)[2]) {
    char bytes[16] = {};
    size_t n = std::min<size_t>(text.size(), 16);
    size_t close = text.find('>');
    if (close != std::string::npos && close < n)
      n = close + 1;
    std::memcpy(bytes, text.data(), n);
    std::memcpy(key, bytes, sizeof(bytes));
  };
  struct Case {
    std::vector<std::pair<std::string, int>> inserted;
    std::string text;
    int found; // 0: not found
  };
  const Case cases[] = {
      {{{"tensor<4x8xf32>", 1}}, "tensor<4x8xf32> : i64", 1},
      {{{"tensor<4x8xf32>", 1}}, "tensor<4x8xf32>", 1},
      {{{"tensor<4x8xf32>", 1}}, "tensor<4x8xf3>", 0},
      {{{"tensor<4x8xf32>", 1}}, "tensor<4x8xf32x2>", 0},
      // A shorter spelling in the slot of a longer one leaves no bytes of
      // it behind.
      {{{"tensor<4x32xf32>", 1}, {"x", 2}, {"tensor<4xf32>", 3}},
       "tensor<4xf32>, ",
       3},
      {{{"tensor<4x32xf32>", 1}}, "tensor<4x32xf32>)", 1},
      // Past the key, the rest is compared, within the text.
      {{{"tensor<4x8x16x32xf32>", 1}}, "tensor<4x8x16x32xf32> ", 1},
      {{{"tensor<4x8x16x32xf32>", 1}}, "tensor<4x8x16x64xf32> ", 0},
      {{{"tensor<4x8x16x32xf32>", 1}}, "tensor<4x8x16x32xf3", 0},
  };
  constexpr uint32_t kHash = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SpellingCache<int> cache;
    for (const auto& [text, value] : c.inserted)
      cache.insert(text, kHash, value);
    uint64_t key[2];
    keyOf(c.text, key);
    int value = 0;
    StringRef spelling = cache.lookupKey(
        c.text.data(), c.text.data() + c.text.size(), key, kHash, value);
    EXPECT_EQ(value, c.found);
    if (c.found)
      EXPECT_EQ(spelling, StringRef(c.text).substr(0, c.text.find('>') + 1));
    else
      EXPECT_EQ(spelling, StringRef());
  }
}

} // namespace
