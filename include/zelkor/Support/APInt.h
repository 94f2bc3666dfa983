// An arbitrary-width integer.
#ifndef ZELKOR_SUPPORT_APINT_H
#define ZELKOR_SUPPORT_APINT_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/RawOstream.h"
#include "zelkor/Support/SmallVector.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelkor {

/// An integer of any bit width, stored as little-endian 64-bit words with the
/// bits above the width kept zero.
class APInt {
public:
  APInt() : APInt(0, 0) {}
  /// A value of `width` bits; `value` is truncated (or sign-extended when
  /// `isSigned`) to that width.
  APInt(unsigned width, uint64_t value, bool isSigned = false);
  APInt(unsigned width, ArrayRef<uint64_t> words);
  APInt(const APInt& o) : width(o.width) {
    if (o.isWide()) {
      heapWords = new uint64_t[o.numWords()];
      std::copy_n(o.heapWords, o.numWords(), heapWords);
    } else {
      inlineWord = o.inlineWord;
    }
  }
  APInt(APInt&& o) noexcept : width(o.width), inlineWord(o.inlineWord) {
    o.width = 0;
    o.inlineWord = 0;
  }
  APInt& operator=(APInt o) noexcept {
    std::swap(width, o.width);
    std::swap(inlineWord, o.inlineWord);
    return *this;
  }
  ~APInt() {
    if (isWide())
      delete[] heapWords;
  }

  unsigned getBitWidth() const { return width; }
  /// The value sign-extended to 64 bits: 0 for a width of 0, the low 64 bits
  /// for wider values.
  int64_t getSExtValue() const;
  /// The low 64 bits, zero-extended.
  uint64_t getZExtValue() const { return data()[0]; }
  bool isNegative() const;
  bool isZero() const;

  APInt sextOrTrunc(unsigned newWidth) const;
  APInt zextOrTrunc(unsigned newWidth) const;

  /// Decimal text of the value read as signed or unsigned.
  std::string toString(bool isSigned) const;
  void print(raw_ostream& os, bool isSigned) const;

  /// Reads an optionally negative decimal or 0x-hexadecimal integer; fails
  /// when the text is malformed or the value needs more than `width` bits
  /// (as signed when negative, as either when not).
  static std::optional<APInt> fromString(unsigned width, std::string_view text);

  friend bool operator==(const APInt& a, const APInt& b) {
    return a.width == b.width && a.getWords() == b.getWords();
  }
  friend bool operator!=(const APInt& a, const APInt& b) { return !(a == b); }
  friend hash_code hash_value(const APInt& v);

  ArrayRef<uint64_t> getWords() const {
    return ArrayRef<uint64_t>(data(), numWords());
  }
  /// Whether the words live on the heap (a value wider than 64 bits), so
  /// that the value must be destroyed to give them back.
  bool holdsHeapMemory() const { return isWide(); }

private:
  void clearUnusedBits();
  unsigned numWords() const { return width == 0 ? 1 : (width + 63) / 64; }
  bool bit(unsigned i) const { return (data()[i / 64] >> (i % 64)) & 1; }
  bool isWide() const { return width > 64; }
  uint64_t* data() { return isWide() ? heapWords : &inlineWord; }
  const uint64_t* data() const { return isWide() ? heapWords : &inlineWord; }
  /// Sets `width` and makes its words, all zero.
  void initWords(unsigned newWidth);

  unsigned width;
  /// A value of up to 64 bits is kept in place; a wider one owns an array.
  union {
    uint64_t inlineWord;
    uint64_t* heapWords;
  };
};

} // namespace zelkor

#endif
