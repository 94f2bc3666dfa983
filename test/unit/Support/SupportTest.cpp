// The support library: APInt, SmallVector, ArrayRef and hashing.

#include "zelkor/Support/APInt.h"
#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/FunctionRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/SmallVector.h"
#include "zelkor/Support/TypeID.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zelkor;

// Checks integers of any bit width by building them from words or text and comparing values,
// storage and printed digits with known results; the last tests do the same for the small vector,
// array view, hashing, type identity, callable reference and short-string comparison. Each test
// makes its own values, so none depends on another or on their order. Words are given least
// significant first throughout. The exhaustive decimal test measures the library against a slow
// conversion defined just before it, so that an error shared by parsing and printing cannot cancel
// out.
TEST(APIntTest, SignExtensionFollowsTheWidth) {
  struct Case {
    unsigned width;
    uint64_t bits;
    int64_t sext;
  };
  // The top bit of the width decides the sign: 0x8000 at width 16 is 32768 - 65536 = -32768, while
  // 0x7fff has that bit clear and stays 32767. Width 0 has no sign bit and gives 0.
  const Case cases[] = {
      {0, 0, 0},           {1, 1, -1},           {8, 0xff, -1},
      {16, 0x7fff, 32767}, {16, 0x8000, -32768}, {64, ~0ULL, -1},
  };
  for (const Case& c : cases) {
    APInt v(c.width, c.bits);
    EXPECT_EQ(v.getSExtValue(), c.sext) << "width " << c.width;
  }
  // Wider values give their low 64 bits.
  uint64_t words[] = {5, 7};
  // The value is 7 * 2^64 + 5, so the low word alone gives 5 while the text needs both words.
  APInt wide(128, words);
  EXPECT_EQ(wide.getSExtValue(), 5);
  EXPECT_EQ(wide.toString(false), "129127208515966861317");
}

// A value of up to 64 bits keeps its word in place, a wider one on the
// heap; copies, moves and assignments across that boundary keep the value.
TEST(APIntTest, CopiesAndMovesKeepTheValueAcrossTheInlineBoundary) {
  uint64_t bits[] = {0x8000000000000001ULL, 3, 7, 9};
  const unsigned widths[] = {0, 1, 64, 65, 128, 256};
  for (unsigned from : widths) {
    const APInt v(from, bits);
    EXPECT_EQ(v.holdsHeapMemory(), from > 64) << from;
    APInt copy(v);
    EXPECT_EQ(copy, v) << from;
    APInt moved(std::move(copy));
    EXPECT_EQ(moved, v) << from;
    // Pairing every width with every other covers inline over heap, heap over inline, and heap
    // over heap with equal (65 and 128) and different (128 and 256) word counts.
    for (unsigned to : widths) {
      APInt target(to, bits);
      target = v;
      EXPECT_EQ(target, v) << from << " over " << to;
      APInt source(v);
      // Without this reset the target would still hold `v` from the copy above, and the check
      // after the move could pass even if the move did nothing.
      target = APInt(to, bits);
      target = std::move(source);
      EXPECT_EQ(target, v) << from << " moved over " << to;
    }
  }
}

TEST(APIntTest, WritesDecimalAtEveryWidth) {
  struct Case {
    unsigned width;
    uint64_t bits;
    const char* asSigned;
    const char* asUnsigned;
  };
  // The lowest value of a width has no positive counterpart there: 0x80 at width 8 prints as -128,
  // though 128 is out of signed range. At width 63 the sign is bit 62, hence 2^62 - 2^63 = -2^62.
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
  // Only the lowest bit of the second word lies within 65 bits, so the value is 2^65 - 1; the
  // other set bits must not show.
  EXPECT_EQ(APInt(65, minusOne).toString(false), "36893488147419103231");
}

TEST(APIntTest, ParsesWithRangeChecks) {
  // Text is accepted over the signed and unsigned ranges together, at width 8 from -128 to 255;
  // 256 and -129 are the first values outside.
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

namespace {
__extension__ typedef unsigned __int128 UInt128;

// Decimal text of little-endian words, one digit at a time: slow and plain,
// the measure for the chunked conversion.
std::string referenceDecimal(std::vector<uint64_t> ws) {
  std::string digits;
  auto nonZero = [&] {
    for (uint64_t w : ws)
      if (w)
        return true;
    return false;
  };
  while (nonZero()) {
    UInt128 rem = 0;
    // Long division by ten from the most significant word down, carrying the remainder into the
    // next. For {0, 1}, which is 2^64, the high word leaves remainder 1 and the low word then
    // leaves 6, the last digit of 18446744073709551616.
    for (size_t i = ws.size(); i-- > 0;) {
      UInt128 cur = (rem << 64) | ws[i];
      // The carried remainder is at most 9, so `cur` is below 10 * 2^64 and the quotient fits one
      // word.
      ws[i] = static_cast<uint64_t>(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(static_cast<char>('0' + rem));
  }
  if (digits.empty())
    digits = "0";
  // Digits were gathered from the lowest up, so they are reversed here.
  return std::string(digits.rbegin(), digits.rend());
}
} // namespace

TEST(APIntTest, DecimalTextIsExactAtChunkAndWordBoundaries) {
  struct Case {
    unsigned width;
    std::vector<uint64_t> words;
    bool isSigned;
    const char* text;
  };
  // Signed and unsigned readings of the same words part at the top bit: {0, 1} at width 65 is 2^64
  // unsigned, but 2^64 - 2^65 = -2^64 signed.
  const Case cases[] = {
      {1, {0}, true, "0"},
      {1, {1}, true, "-1"},
      {1, {1}, false, "1"},
      {64, {~0ULL}, false, "18446744073709551615"},
      {64, {~0ULL}, true, "-1"},
      {64, {1ULL << 63}, true, "-9223372036854775808"},
      {64, {9999999999999999999ULL}, false, "9999999999999999999"},
      {64, {10000000000000000000ULL}, false, "10000000000000000000"},
      {65, {0, 1}, false, "18446744073709551616"},
      {65, {0, 1}, true, "-18446744073709551616"},
      {65, {1, 1}, false, "18446744073709551617"},
      {65, {~0ULL, 0}, true, "18446744073709551615"},
      {65, {~0ULL, 1}, true, "-1"},
      {128, {~0ULL, ~0ULL}, false, "340282366920938463463374607431768211455"},
      {128, {0, 1ULL << 63}, true, "-170141183460469231731687303715884105728"},
      // 10^19 - 1, 10^19, 10^38 and 10^38 - 1 at the width of two words.
      {128, {9999999999999999999ULL, 0}, false, "9999999999999999999"},
      {128, {10000000000000000000ULL, 0}, false, "10000000000000000000"},
      {128,
       {0x098a224000000000ULL, 0x4b3b4ca85a86c47aULL},
       false,
       "100000000000000000000000000000000000000"},
      {128,
       {0x098a223fffffffffULL, 0x4b3b4ca85a86c47aULL},
       false,
       "99999999999999999999999999999999999999"},
      {130, {0, 0, 2}, true, "-680564733841876926926749214863536422912"},
  };
  for (const Case& c : cases) {
    APInt v(c.width, c.words);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(v.toString(c.isSigned), c.text);
    std::string printed;
    raw_string_ostream os(printed);
    v.print(os, c.isSigned);
    os.flush();
    EXPECT_EQ(printed, c.text);
    // Either reading parses back to the same bits: at width 1 both "-1" and "1" give a set bit.
    std::optional<APInt> back = APInt::fromString(c.width, c.text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }

  // Powers of ten and their neighbours, across many chunks; and word
  // patterns measured against the digit-by-digit conversion.
  for (unsigned k = 0; k <= 120; ++k) {
    std::string power(k + 1, '0');
    power[0] = '1';
    for (const std::string& text : {power, std::string(k + 1, '9')}) {
      // The largest text is 121 nines, which needs 402 bits, so 420 holds every case.
      std::optional<APInt> v = APInt::fromString(420, text);
      ASSERT_TRUE(v) << text;
      EXPECT_EQ(v->toString(false), text);
      std::vector<uint64_t> words(v->getWords().begin(), v->getWords().end());
      EXPECT_EQ(referenceDecimal(words), text);
    }
  }
  for (unsigned width : {65u, 127u, 128u, 129u, 640u}) {
    // Rounds up to whole words: 65 and 128 bits take two, 129 takes three.
    unsigned numWords = (width + 63) / 64;
    for (uint64_t pattern :
         {~0ULL, 0x8000000000000001ULL, 0x5555555555555555ULL,
          10000000000000000000ULL, 1ULL}) {
      std::vector<uint64_t> words(numWords, pattern);
      APInt v(width, words);
      // The expected text comes from the words the value kept, not from `words`, because at widths
      // such as 65 the pattern has bits above the width.
      std::vector<uint64_t> kept(v.getWords().begin(), v.getWords().end());
      std::string text = referenceDecimal(kept);
      EXPECT_EQ(v.toString(false), text) << width << " " << pattern;
      std::optional<APInt> back = APInt::fromString(width, text);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, v);
    }
  }
}

TEST(APIntTest, WidestValuesConvertBothWays) {
  // 2^65536 - 1 and -2^65535, the extremes of the widest integer type.
  std::vector<uint64_t> ones(1024, ~0ULL);
  APInt max(65536, ones);
  std::string text = max.toString(false);
  // 65536 * log10(2) is about 19728.3, hence 19729 digits; the negative text below has one
  // character more for its sign.
  ASSERT_EQ(text.size(), 19729u);
  EXPECT_EQ(text.substr(0, 40), "2003529930406846464979072351560255750447");
  EXPECT_EQ(text.substr(text.size() - 40),
            "5822087777506072339445587895905719156735");
  std::optional<APInt> back = APInt::fromString(65536, text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, max);
  // A further digit multiplies the value by ten, which must be refused rather than wrapped.
  std::string tenTimes = text;
  tenTimes.push_back('0');
  EXPECT_FALSE(APInt::fromString(65536, tenTimes));

  std::vector<uint64_t> signBit(1024, 0);
  signBit.back() = 1ULL << 63;
  APInt min(65536, signBit);
  std::string negative = min.toString(true);
  ASSERT_EQ(negative.size(), 19730u);
  EXPECT_EQ(negative.substr(0, 40), "-100176496520342323248953617578012787522");
  EXPECT_EQ(negative.substr(negative.size() - 40),
            "7911043888753036169722793947952859578368");
  back = APInt::fromString(65536, negative);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, min);

  // Hexadecimal digits are placed four bits at a time.
  std::string hex(16386, 'f');
  // 65536 bits are 16384 hexadecimal digits, and the prefix takes the other two characters.
  hex[0] = '0';
  hex[1] = 'x';
  back = APInt::fromString(65536, hex);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, max);
  std::string tooWide(16387, '0');
  tooWide[1] = 'x';
  // A one followed by 16384 zeros is 2^65536, a single bit too wide.
  tooWide[2] = '1';
  EXPECT_FALSE(APInt::fromString(65536, tooWide));
  // Range is judged by value and not by digit count, so zeros after the prefix change nothing.
  std::string leadingZeros = hex;
  leadingZeros.insert(2, "000");
  EXPECT_EQ(APInt::fromString(65536, leadingZeros), max);
}

TEST(SmallVectorTest, StaysInlineThenGrowsAndMoves) {
  SmallVector<std::string, 2> v;
  v.push_back("a");
  v.push_back("b");
  const std::string* inlineData = v.data();
  v.push_back("c");
  // The third element exceeds the two inline places, so the data must have moved elsewhere.
  EXPECT_NE(v.data(), inlineData);
  v.insert(v.begin(), "z");
  EXPECT_EQ(v[0], "z");
  EXPECT_EQ(v.size(), 4u);
  // The insertion made z, a, b, c; removing index 1 leaves z, b, c.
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
  // The second view lies over other memory, so equality has to compare elements and not addresses.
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
  // `calls` sums the arguments, so one call with 2 through the reference leaves 2.
  EXPECT_EQ(calls, 2);
}

// The in-place comparison reads each length through a different path (a byte,
// two 2-, 4- or 8-byte loads, memcmp): a difference anywhere, at
// every length around the path boundaries, must be seen.
TEST(SupportTest, ShortStringEqualityAtEveryPathBoundary) {
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24}) {
    SCOPED_TRACE(n);
    std::string a(n, 'a'), b(n, 'a');
    for (size_t i = 0; i < n; ++i)
      a[i] = b[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(equalsShortString(a, b));
    EXPECT_FALSE(equalsShortString(a, b + "x"));
    for (size_t at : {size_t(0), n / 2, n - 1}) {
      // For an empty string `n - 1` wraps to the largest `size_t`; leaving here keeps it from
      // being used as an index.
      if (n == 0)
        break;
      std::string c = b;
      // The text holds only lower-case letters, so this always makes a real difference.
      c[at] = 'Z';
      EXPECT_FALSE(equalsShortString(a, c)) << "differing at " << at;
    }
  }
}
