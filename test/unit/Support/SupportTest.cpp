#include "zelkor/Support/APInt.h"
#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/FunctionRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/SmallVector.h"
#include "zelkor/Support/TypeID.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelkor;

TEST(APIntTest, SignExtensionFollowsTheWidth) {
  struct Case {
    unsigned width;
    uint64_t bits;
    int64_t sext;
  };
  const Case cases[] = {
      {0, 0, 0},        {1, 1, -1},       {8, 0xff, -1},
      {16, 0x7fff, 32767}, {16, 0x8000, -32768}, {64, ~0ULL, -1},
  };
  for (const Case& c : cases) {
    APInt v(c.width, c.bits);
    EXPECT_EQ(v.getSExtValue(), c.sext) << "width " << c.width;
  }
  // Wider values give their low 64 bits.
  uint64_t words[] = {5, 7};
  APInt wide(128, words);
  EXPECT_EQ(wide.getSExtValue(), 5);
  EXPECT_EQ(wide.toString(false), "129127208515966861317");
}

TEST(APIntTest, WritesDecimalAtEveryWidth) {
  struct Case {
    unsigned width;
    uint64_t bits;
    const char* asSigned;
    const char* asUnsigned;
  };
  const Case cases[] = {
      {0, 0, "0", "0"},
      {1, 1, "-1", "1"},
      {8, 0x80, "-128", "128"},
      {8, 0x7f, "127", "127"},
      {63, 1ULL << 62, "-4611686018427387904", "4611686018427387904"},
      {64, 1ULL << 63, "-9223372036854775808", "9223372036854775808"},
      {64, ~0ULL, "-1", "18446744073709551615"},
      {64, 0, "0", "0"},
  };
  for (const Case& c : cases) {
    APInt v(c.width, c.bits);
    EXPECT_EQ(v.toString(true), c.asSigned) << "width " << c.width;
    EXPECT_EQ(v.toString(false), c.asUnsigned) << "width " << c.width;
  }
  uint64_t minusOne[] = {~0ULL, ~0ULL};
  EXPECT_EQ(APInt(128, minusOne).toString(true), "-1");
  EXPECT_EQ(APInt(65, minusOne).toString(false), "36893488147419103231");
}

TEST(APIntTest, ParsesWithRangeChecks) {
  EXPECT_EQ(APInt::fromString(8, "-128")->getSExtValue(), -128);
  EXPECT_EQ(APInt::fromString(8, "255")->getZExtValue(), 255u);
  EXPECT_FALSE(APInt::fromString(8, "256"));
  EXPECT_FALSE(APInt::fromString(8, "-129"));
  EXPECT_FALSE(APInt::fromString(64, "x1"));
  EXPECT_EQ(APInt::fromString(64, "0x10")->getSExtValue(), 16);
  EXPECT_EQ(APInt::fromString(64, "-9223372036854775808")->getSExtValue(),
            INT64_MIN);
  EXPECT_EQ(APInt(64, static_cast<uint64_t>(-3), true).toString(true), "-3");
}

TEST(SmallVectorTest, StaysInlineThenGrowsAndMoves) {
  SmallVector<std::string, 2> v;
  v.push_back("a");
  v.push_back("b");
  const std::string* inlineData = v.data();
  v.push_back("c");
  EXPECT_NE(v.data(), inlineData);
  v.insert(v.begin(), "z");
  EXPECT_EQ(v[0], "z");
  EXPECT_EQ(v.size(), 4u);
  v.erase(v.begin() + 1);
  EXPECT_EQ(v[1], "b");
  SmallVector<std::string, 2> moved(std::move(v));
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_TRUE(v.empty());
  SmallVector<int, 4> small = {1, 2, 3};
  SmallVector<int, 4> copy(small);
  EXPECT_EQ(small, copy);
  copy.resize(1);
  EXPECT_EQ(copy.back(), 1);
}

TEST(SupportTest, ArrayRefHashingAndIdentity) {
  int data[] = {1, 2, 3};
  ArrayRef<int> a(data);
  std::vector<int> same = {1, 2, 3};
  ArrayRef<int> b(same);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.drop_front().front(), 2);
  EXPECT_EQ(hash_combine(1, 2), hash_combine(1, 2));
  EXPECT_NE(hash_combine(1, 2), hash_combine(2, 1));
  EXPECT_NE(TypeID::get<int>(), TypeID::get<long>());
  EXPECT_EQ(TypeID::getFromName("x"), TypeID::getFromName("x"));
  int calls = 0;
  auto fn = [&](int x) { calls += x; };
  function_ref<void(int)> ref(fn);
  ref(2);
  EXPECT_EQ(calls, 2);
}
