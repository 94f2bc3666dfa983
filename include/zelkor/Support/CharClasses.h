// The character classes of identifiers in the text form, shared by the
// lexer and the printer.
#ifndef ZELKOR_SUPPORT_CHARCLASSES_H
#define ZELKOR_SUPPORT_CHARCLASSES_H

#include "zelkor/Support/ArrayRef.h"

#include <cstdint>

namespace zelkor {

namespace detail {
/// One bit per class, looked up in one table: the lexer asks for every
/// character of every name.
enum CharClassBit : uint8_t {
  kIdentifierStartBit = 1,
  kIdentifierCharBit = 2,
  kSuffixIdentifierCharBit = 4,
};
struct CharClassTable {
  uint8_t classes[256] = {};
  constexpr CharClassTable() {
    for (int c = 0; c < 256; ++c) {
      bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      bool digit = c >= '0' && c <= '9';
      bool ident = start || digit || c == '$' || c == '.';
      uint8_t v = 0;
      if (start)
        v |= kIdentifierStartBit;
      if (ident)
        v |= kIdentifierCharBit;
      if (ident || c == '-')
        v |= kSuffixIdentifierCharBit;
      classes[c] = v;
    }
  }
  constexpr bool has(char c, uint8_t bit) const {
    return (classes[static_cast<unsigned char>(c)] & bit) != 0;
  }
};
inline constexpr CharClassTable kCharClasses;
} // namespace detail

/// `[0-9]`.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// `[a-zA-Z_]`: the first character of a bare identifier or keyword.
constexpr bool isIdentifierStart(char c) {
  return detail::kCharClasses.has(c, detail::kIdentifierStartBit);
}

/// `[a-zA-Z_0-9$.]`: the other characters of a bare identifier, and of the
/// names after `@`, `#` and `!`.
constexpr bool isIdentifierChar(char c) {
  return detail::kCharClasses.has(c, detail::kIdentifierCharBit);
}

/// An identifier character or `-`: the characters of a value or block name
/// after `%` or `^` (`%a-1`, `^bb.0`).
constexpr bool isSuffixIdentifierChar(char c) {
  return detail::kCharClasses.has(c, detail::kSuffixIdentifierCharBit);
}

/// Whether `text` reads back as one bare identifier (`foo.bar$1`), so that
/// it can be written without quotes.
constexpr bool isBareIdentifier(StringRef text) {
  if (text.empty() || !isIdentifierStart(text[0]))
    return false;
  for (char c : text)
    if (!isIdentifierChar(c))
      return false;
  return true;
}

} // namespace zelkor

#endif
