#include "zelkor/Support/APInt.h"

#include <algorithm>

namespace zelkor {

namespace {
__extension__ typedef unsigned __int128 UInt128;
} // namespace

APInt::APInt(unsigned width, uint64_t value, bool isSigned) : width(width) {
  words.assign(numWords(), 0);
  words[0] = value;
  if (isSigned && static_cast<int64_t>(value) < 0)
    for (unsigned i = 1; i < numWords(); ++i)
      words[i] = ~0ULL;
  clearUnusedBits();
}

APInt::APInt(unsigned width, ArrayRef<uint64_t> ws) : width(width) {
  words.assign(numWords(), 0);
  for (size_t i = 0; i < ws.size() && i < words.size(); ++i)
    words[i] = ws[i];
  clearUnusedBits();
}

void APInt::clearUnusedBits() {
  if (width == 0) {
    words[0] = 0;
    return;
  }
  unsigned rem = width % 64;
  if (rem != 0)
    words.back() &= (~0ULL >> (64 - rem));
}

bool APInt::isNegative() const { return width != 0 && bit(width - 1); }

bool APInt::isZero() const {
  return std::all_of(words.begin(), words.end(),
                     [](uint64_t w) { return w == 0; });
}

int64_t APInt::getSExtValue() const {
  if (width == 0)
    return 0;
  if (width >= 64)
    return static_cast<int64_t>(words[0]);
  uint64_t v = words[0];
  if (isNegative())
    v |= ~0ULL << width;
  return static_cast<int64_t>(v);
}

APInt APInt::sextOrTrunc(unsigned newWidth) const {
  APInt r(newWidth, words);
  if (newWidth > width && isNegative()) {
    for (unsigned i = width; i < newWidth; ++i)
      r.words[i / 64] |= 1ULL << (i % 64);
  }
  return r;
}

APInt APInt::zextOrTrunc(unsigned newWidth) const {
  return APInt(newWidth, words);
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

// Divides the little-endian words by 10 in place and returns the remainder.
unsigned divideBy10(SmallVectorImpl<uint64_t>& ws) {
  UInt128 rem = 0;
  for (size_t i = ws.size(); i-- > 0;) {
    UInt128 cur = (rem << 64) | ws[i];
    ws[i] = static_cast<uint64_t>(cur / 10);
    rem = cur % 10;
  }
  return static_cast<unsigned>(rem);
}
} // namespace

std::string APInt::toString(bool isSigned) const {
  if (width <= 64 && width != 0) {
    // One word: the digits of the 64-bit value.
    char buf[24];
    char* end = buf + sizeof(buf);
    char* p = end;
    uint64_t v = isSigned ? static_cast<uint64_t>(getSExtValue())
                          : getZExtValue();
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
  SmallVector<uint64_t, 2> mag(words.begin(), words.end());
  bool negative = isSigned && isNegative();
  if (negative) {
    negateWords(mag);
    APInt tmp(width, mag);
    mag.assign(tmp.words.begin(), tmp.words.end());
  }
  // Digits are gathered in reverse into a local buffer.
  SmallVector<char, 24> digits;
  auto nonZero = [&] {
    return std::any_of(mag.begin(), mag.end(), [](uint64_t w) { return w; });
  };
  if (!nonZero())
    digits.push_back('0');
  while (nonZero())
    digits.push_back(static_cast<char>('0' + divideBy10(mag)));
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
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    UInt128 carry = digit;
    for (auto& w : acc) {
      UInt128 cur = static_cast<UInt128>(w) * base + carry;
      w = static_cast<uint64_t>(cur);
      carry = cur >> 64;
    }
    if (carry)
      return std::nullopt;
    // Stop early when the value is already far too large.
    for (size_t i = (width + 63) / 64 + 1; i < acc.size(); ++i)
      if (acc[i])
        return std::nullopt;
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
  return hash_combine(v.width, hash_combine_range<uint64_t>(v.words));
}

} // namespace zelkor
