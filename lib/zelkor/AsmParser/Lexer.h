// The lexer of the text form.
#ifndef ZELKOR_ASMPARSER_LEXER_H
#define ZELKOR_ASMPARSER_LEXER_H

#include "Token.h"

#include "zelkor/Support/CharClasses.h"

namespace zelkor::asmparser {

/// Splits a range of the source buffer into tokens. The range need not end
/// in a NUL: every read is checked against `end`, so a lexer can also run
/// over the body of a dialect attribute inside a larger buffer.
class Lexer {
public:
  Lexer(const char* begin, const char* end)
      : begin(begin), cur(begin), end(end) {}

  Token lexToken();
  /// Continues lexing at `ptr` (used after reading a dimension list by
  /// characters).
  void resetPointer(const char* ptr) { cur = ptr; }
  const char* getPointer() const { return cur; }
  const char* getBufferBegin() const { return begin; }
  const char* getBufferEnd() const { return end; }
  /// The message of the last error token.
  StringRef getErrorMessage() const { return errorMessage; }

  // The parser asks the lexer for these classes.
  static bool isIdentifierStart(char c) { return zelkor::isIdentifierStart(c); }
  static bool isIdentifierChar(char c) { return zelkor::isIdentifierChar(c); }
  static bool isDigit(char c) { return zelkor::isDigit(c); }

private:
  Token make(Token::Kind kind, const char* start) {
    return Token{kind, StringRef(start, static_cast<size_t>(cur - start))};
  }
  Token makeError(const char* start, StringRef message) {
    errorMessage = message;
    if (cur == start && cur < end)
      ++cur;
    return make(Token::error, start);
  }
  [[gnu::always_inline]] inline Token lexIdentifier(const char* start);
  Token lexNumber(const char* start);
  Token lexString(const char* start);
  [[gnu::always_inline]] inline Token lexPrefixedIdentifier(const char* start);
  Token lexAtIdentifier(const char* start);
  void skipComment();

  const char* begin;
  const char* cur;
  const char* end;
  StringRef errorMessage;
};

} // namespace zelkor::asmparser

#endif
