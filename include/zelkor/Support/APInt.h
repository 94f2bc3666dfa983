// An arbitrary-width integer.
#ifndef ZELKOR_SUPPORT_APINT_H
#define ZELKOR_SUPPORT_APINT_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/RawOstream.h"
#include "zelkor/Support/SmallVector.h"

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

  unsigned getBitWidth() const { return width; }
  /// The value sign-extended to 64 bits: 0 for a width of 0, the low 64 bits
  /// for wider values.
  int64_t getSExtValue() const;
  /// The low 64 bits, zero-extended.
  uint64_t getZExtValue() const { return words[0]; }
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
    return a.width == b.width && a.words == b.words;
  }
  friend bool operator!=(const APInt& a, const APInt& b) { return !(a == b); }
  friend hash_code hash_value(const APInt& v);

  ArrayRef<uint64_t> getWords() const { return words; }
  /// Whether the words live on the heap (a value wider than 64 bits), so
  /// that the value must be destroyed to give them back.
  bool holdsHeapMemory() const { return !words.isInline(); }

private:
  void clearUnusedBits();
  unsigned numWords() const { return width == 0 ? 1 : (width + 63) / 64; }
  bool bit(unsigned i) const { return (words[i / 64] >> (i % 64)) & 1; }

  unsigned width;
  SmallVector<uint64_t, 1> words;
};

} // namespace zelkor

#endif
