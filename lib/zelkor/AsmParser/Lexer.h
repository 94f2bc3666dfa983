// The lexer of the text form.
#ifndef ZELKOR_ASMPARSER_LEXER_H
#define ZELKOR_ASMPARSER_LEXER_H

#include "Token.h"

#include "zelkor/Support/CharClasses.h"

namespace zelkor::asmparser {

/// Splits a range of the source buffer into tokens. The range need not end
/// in a NUL: no read goes past `end`, so a lexer can also run over the body
/// of a dialect attribute inside a larger buffer.
class Lexer {
public:
  Lexer(const char* begin, const char* end)
      : begin(begin), cur(begin), end(end),
        roomEnd(end - begin >= kRoom ? end - kRoom : begin) {}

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
  /// How many characters must follow the start of a token for the common
  /// tokens to be read with no bound check before their last character
  /// (see `lexToken`).
  static constexpr ptrdiff_t kRoom = 32;

  /// The token from `start` to `cur`.
  Token make(Token::Kind kind, const char* start) {
    return Token{kind, StringRef(start, static_cast<size_t>(cur - start))};
  }
  /// The token from `start` to `stop`, where lexing goes on.
  Token make(Token::Kind kind, const char* start, const char* stop) {
    cur = stop;
    return Token{kind, StringRef(start, static_cast<size_t>(stop - start))};
  }
  /// An error token of the one character at `start`, which is before `end`.
  Token makeError(const char* start, const char* message) {
    errorMessage = message;
    return make(Token::error, start, start + 1);
  }
  /// The token at or after `p`, every read checked against `end`.
  Token lexChecked(const char* p);
  Token lexNumber(const char* start);
  Token lexString(const char* start);
  /// `%name` or `^name` (whose first character may also be `$`, `.` or
  /// `-`), or `%0`, `^0`.
  Token lexValueName(Token::Kind kind, const char* start, const char* error);
  /// A sigil and an identifier: `@name`, `#name`, `!name`.
  Token lexSymbolName(Token::Kind kind, const char* start, const char* error);
  /// `@"..."`.
  Token lexQuotedSymbol(const char* start);
  /// The end of the line of a comment whose text starts at `p`.
  const char* skipComment(const char* p) const;
  const char* skipDigits(const char* p) const;

  const char* begin;
  const char* cur;
  const char* end;
  /// Where fewer than `kRoom` characters are left (`begin` when the whole
  /// range is shorter).
  const char* roomEnd;
  StringRef errorMessage;
};

} // namespace zelkor::asmparser

#endif
