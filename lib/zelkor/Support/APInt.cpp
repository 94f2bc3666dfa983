// The arbitrary-width integer.

#include "zelkor/Support/APInt.h"

#include <algorithm>

namespace zelkor {

namespace {
__extension__ typedef unsigned __int128 UInt128;
} // namespace

void APInt::initWords(unsigned newWidth) {
  width = newWidth;
  if (isWide())
    heapWords = new uint64_t[numWords()]();
  else
    inlineWord = 0;
}

APInt::APInt(unsigned width, uint64_t value, bool isSigned) {
  initWords(width);
  uint64_t* words = data();
  words[0] = value;
  if (isSigned && static_cast<int64_t>(value) < 0)
    for (unsigned i = 1; i < numWords(); ++i)
      words[i] = ~0ULL;
  clearUnusedBits();
}

APInt::APInt(unsigned width, ArrayRef<uint64_t> ws) {
  initWords(width);
  uint64_t* words = data();
  for (size_t i = 0; i < ws.size() && i < numWords(); ++i)
    words[i] = ws[i];
  clearUnusedBits();
}

void APInt::clearUnusedBits() {
  if (width == 0) {
    inlineWord = 0;
    return;
  }
  unsigned rem = width % 64;
  if (rem != 0)
    data()[numWords() - 1] &= (~0ULL >> (64 - rem));
}

bool APInt::isNegative() const { return width != 0 && bit(width - 1); }

bool APInt::isZero() const {
  ArrayRef<uint64_t> words = getWords();
  return std::all_of(words.begin(), words.end(),
                     [](uint64_t w) { return w == 0; });
}

int64_t APInt::getSExtValue() const {
  if (width == 0)
    return 0;
  if (width >= 64)
    return static_cast<int64_t>(data()[0]);
  uint64_t v = data()[0];
  if (isNegative())
    v |= ~0ULL << width;
  return static_cast<int64_t>(v);
}

APInt APInt::sextOrTrunc(unsigned newWidth) const {
  APInt r(newWidth, getWords());
  if (newWidth > width && isNegative()) {
    for (unsigned i = width; i < newWidth; ++i)
      r.data()[i / 64] |= 1ULL << (i % 64);
  }
  return r;
}

APInt APInt::zextOrTrunc(unsigned newWidth) const {
  return APInt(newWidth, getWords());
}

namespace {
// Negates little-endian words in place (two's complement over all words).
void negateWords(SmallVectorImpl<uint64_t>& ws) {
  uint64_t carry = 1;
  for (auto& w : ws) {
    w = ~w;
    uint64_t before = w;
    w += carry;
    carry = (carry && w < before) ? 1 : 0;
  }
}

// The largest power of ten that fits in a word: decimal text is converted
// in chunks of this many digits, one pass over the words per chunk.
constexpr unsigned kChunkDigits = 19;
constexpr uint64_t kChunkBase = 10000000000000000000ULL;

// Divides (high, low) by 10^19 where high < 10^19, by multiplying with a
// precomputed reciprocal instead of dividing (Moller and Granlund's method
// for a divisor with its top bit set, which 10^19 has): the quotient is
// returned, the remainder left in `high`.
constexpr uint64_t kChunkReciprocal =
    static_cast<uint64_t>(~static_cast<UInt128>(0) / kChunkBase);
static_assert(kChunkBase >> 63 == 1, "the divisor must have its top bit set");

uint64_t divideWordByChunkBase(uint64_t& high, uint64_t low) {
  UInt128 q = static_cast<UInt128>(kChunkReciprocal) * high;
  q += (static_cast<UInt128>(high + 1) << 64) | low;
  uint64_t quotient = static_cast<uint64_t>(q >> 64);
  uint64_t rem = low - quotient * kChunkBase;
  if (rem > static_cast<uint64_t>(q)) {
    --quotient;
    rem += kChunkBase;
  }
  if (rem >= kChunkBase) {
    ++quotient;
    rem -= kChunkBase;
  }
  high = rem;
  return quotient;
}

// Divides the first `size` little-endian words by 10^19 in place and returns
// the remainder.
uint64_t divideByChunkBase(uint64_t* ws, size_t size) {
  uint64_t rem = 0;
  for (size_t i = size; i-- > 0;)
    ws[i] = divideWordByChunkBase(rem, ws[i]);
  return rem;
}
} // namespace

std::string APInt::toString(bool isSigned) const {
  if (width <= 64 && width != 0) {
    // One word: the digits of the 64-bit value.
    char buf[24];
    char* end = buf + sizeof(buf);
    char* p = end;
    uint64_t v =
        isSigned ? static_cast<uint64_t>(getSExtValue()) : getZExtValue();
    bool negative = isSigned && getSExtValue() < 0;
    if (negative)
      v = 0 - v;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative)
      *--p = '-';
    return std::string(p, end);
  }
  ArrayRef<uint64_t> words = getWords();
  SmallVector<uint64_t, 2> mag(words.begin(), words.end());
  bool negative = isSigned && isNegative();
  if (negative) {
    negateWords(mag);
    APInt tmp(width, mag);
    ArrayRef<uint64_t> negated = tmp.getWords();
    mag.assign(negated.begin(), negated.end());
  }
  // Chunks of 19 digits are gathered from the lowest; the words above the
  // highest non-zero one drop out as the value shrinks.
  size_t size = mag.size();
  auto trim = [&] {
    while (size > 0 && mag[size - 1] == 0)
      --size;
  };
  trim();
  SmallVector<char, 24> digits; // in reverse
  while (size > 1) {
    uint64_t chunk = divideByChunkBase(mag.data(), size);
    trim();
    for (unsigned i = 0; i < kChunkDigits; ++i, chunk /= 10)
      digits.push_back(static_cast<char>('0' + chunk % 10));
  }
  // The highest word, without leading zeros.
  uint64_t last = size ? mag[0] : 0;
  do {
    digits.push_back(static_cast<char>('0' + last % 10));
    last /= 10;
  } while (last != 0);
  if (negative)
    digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

void APInt::print(raw_ostream& os, bool isSigned) const {
  if (width <= 64) {
    if (isSigned)
      os << getSExtValue();
    else
      os << getZExtValue();
    return;
  }
  os << toString(isSigned);
}

std::optional<APInt> APInt::fromString(unsigned width, std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Accumulate with one spare word so that overflow can be detected.
  unsigned calcWidth = std::max(width, 1u) + 64;
  SmallVector<uint64_t, 2> acc((calcWidth + 63) / 64, 0);
  auto digitValue = [&](char c) -> std::optional<unsigned> {
    if (c >= '0' && c <= '9')
      return static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f')
      return static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F')
      return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
  };
  if (base == 16) {
    // Each digit is four bits in place, from the lowest.
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      std::optional<unsigned> digit = digitValue(text[n - 1 - i]);
      if (!digit)
        return std::nullopt;
      if (*digit == 0)
        continue;
      if (i >= acc.size() * 16)
        return std::nullopt;
      acc[i / 16] |= static_cast<uint64_t>(*digit) << (4 * (i % 16));
    }
  } else {
    // Decimal: 19 digits at a time, each chunk one multiply-and-add over
    // the words in use (`used` of them).
    size_t used = 0;
    size_t first = text.size() % kChunkDigits;
    if (first == 0)
      first = kChunkDigits;
    for (size_t pos = 0; pos < text.size();) {
      size_t len = pos == 0 ? first : kChunkDigits;
      uint64_t chunk = 0, scale = 1;
      for (size_t i = 0; i < len; ++i) {
        std::optional<unsigned> digit = digitValue(text[pos + i]);
        if (!digit)
          return std::nullopt;
        chunk = chunk * 10 + *digit;
        scale *= 10;
      }
      pos += len;
      UInt128 carry = chunk;
      for (size_t i = 0; i < used; ++i) {
        UInt128 cur = static_cast<UInt128>(acc[i]) * scale + carry;
        acc[i] = static_cast<uint64_t>(cur);
        carry = cur >> 64;
      }
      if (carry) {
        // The spare word holds anything up to 64 bits past the width, so
        // a carry beyond it means the value is far too large.
        if (used == acc.size())
          return std::nullopt;
        acc[used++] = static_cast<uint64_t>(carry);
      }
    }
  }
  // Magnitude must fit: unsigned in `width` bits, or signed magnitude up to
  // 2^(width-1) when negative.
  auto bitSet = [&](unsigned i) { return (acc[i / 64] >> (i % 64)) & 1; };
  unsigned highest = 0;
  bool any = false;
  for (unsigned i = static_cast<unsigned>(acc.size() * 64); i-- > 0;)
    if (bitSet(i)) {
      highest = i;
      any = true;
      break;
    }
  if (any) {
    if (width == 0)
      return std::nullopt;
    if (negative) {
      // |v| <= 2^(width-1)
      if (highest > width - 1)
        return std::nullopt;
      if (highest == width - 1)
        for (unsigned i = 0; i < width - 1; ++i)
          if (bitSet(i))
            return std::nullopt;
    } else if (highest >= width) {
      return std::nullopt;
    }
  }
  if (negative)
    negateWords(acc);
  return APInt(width, acc);
}

hash_code hash_value(const APInt& v) {
  return hash_combine(v.width, hash_combine_range<uint64_t>(v.getWords()));
}

} // namespace zelkor
