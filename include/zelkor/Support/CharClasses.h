// The character classes of identifiers in the text form, shared by the
// lexer and the printer.
#ifndef ZELKOR_SUPPORT_CHARCLASSES_H
#define ZELKOR_SUPPORT_CHARCLASSES_H

#include "zelkor/Support/ArrayRef.h"

namespace zelkor {

/// `[0-9]`.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// `[a-zA-Z_]`: the first character of a bare identifier or keyword.
constexpr bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/// `[a-zA-Z_0-9$.]`: the other characters of a bare identifier, and of the
/// names after `@`, `#` and `!`.
constexpr bool isIdentifierChar(char c) {
  return isIdentifierStart(c) || isDigit(c) || c == '$' || c == '.';
}

/// An identifier character or `-`: the characters of a value or block name
/// after `%` or `^` (`%a-1`, `^bb.0`).
constexpr bool isSuffixIdentifierChar(char c) {
  return isIdentifierChar(c) || c == '-';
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
