#ifndef ZELKOR_ASMPARSER_LEXER_H
#define ZELKOR_ASMPARSER_LEXER_H

#include "Token.h"

namespace zelkor::asmparser {

/// Splits a range of the source buffer into tokens. The range need not end
/// in a NUL: every read is checked against `end`, so a lexer can also run
/// over the body of a dialect attribute inside a larger buffer.
class Lexer {
public:
  Lexer(const char* begin, const char* end) : begin(begin), cur(begin), end(end) {}

  Token lexToken();
  /// Continues lexing at `ptr` (used after reading a dimension list by
  /// characters).
  void resetPointer(const char* ptr) { cur = ptr; }
  const char* getPointer() const { return cur; }
  const char* getBufferBegin() const { return begin; }
  const char* getBufferEnd() const { return end; }
  /// The message of the last error token.
  StringRef getErrorMessage() const { return errorMessage; }

  /// Classes of characters, one bit each, looked up in one table.
  enum CharClass : uint8_t {
    kIdentifierStart = 1, // a-z A-Z _
    kIdentifierChar = 2,  // the above, 0-9, $ and .
    kDigit = 4,           // 0-9
    kSuffixChar = 8,      // identifier characters and - (value names)
  };
  static bool hasClass(char c, uint8_t cls) {
    return (charClasses[static_cast<unsigned char>(c)] & cls) != 0;
  }
  static bool isIdentifierStart(char c) { return hasClass(c, kIdentifierStart); }
  static bool isIdentifierChar(char c) { return hasClass(c, kIdentifierChar); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  /// Whether `text` can be written as a bare identifier.
  static bool isBareIdentifier(StringRef text);

private:
  static const uint8_t charClasses[256];

  Token make(Token::Kind kind, const char* start) {
    return Token{kind, StringRef(start, static_cast<size_t>(cur - start))};
  }
  Token makeError(const char* start, StringRef message) {
    errorMessage = message;
    if (cur == start && cur < end)
      ++cur;
    return make(Token::error, start);
  }
  Token lexIdentifier(const char* start);
  Token lexNumber(const char* start);
  Token lexString(const char* start);
  Token lexPrefixedIdentifier(const char* start);
  Token lexAtIdentifier(const char* start);
  void skipComment();

  const char* begin;
  const char* cur;
  const char* end;
  StringRef errorMessage;
};

} // namespace zelkor::asmparser

#endif
