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
  /// A lexer of a range that starts a line.
  Lexer(const char* begin, const char* end)
      : begin(begin), cur(begin), end(end),
        roomEnd(end - begin >= kRoom ? end - kRoom : begin), lineBegin(begin),
        previousLineBegin(begin) {}
  /// A lexer of a range that starts on the current line of `outer`: it
  /// counts lines on from there.
  Lexer(const char* begin, const char* end, const Lexer& outer)
      : Lexer(begin, end) {
    lineBegin = outer.lineBegin;
    previousLineBegin = outer.previousLineBegin;
    lineEnds = outer.lineEnds;
  }

  Token lexToken();
  /// Continues lexing at `ptr` (used after reading a dimension list by
  /// characters). No line end may lie between the current position and
  /// `ptr`.
  void resetPointer(const char* ptr) { cur = ptr; }
  /// The same where line ends may lie between them; `ptr` lies at or after
  /// the current position.
  void resetPointerAcrossLines(const char* ptr) {
    countLineEnds(cur, ptr);
    cur = ptr;
  }
  const char* getPointer() const { return cur; }
  const char* getBufferBegin() const { return begin; }
  const char* getBufferEnd() const { return end; }
  /// The message of the last error token.
  StringRef getErrorMessage() const { return errorMessage; }

  /// Where lexing stands: the position and the lines passed to reach it.
  struct Position {
    const char* cur;
    const char* lineBegin;
    const char* previousLineBegin;
    unsigned lineEnds;
  };
  Position getPosition() const {
    return {cur, lineBegin, previousLineBegin, lineEnds};
  }
  void resetPosition(const Position& p) {
    cur = p.cur;
    lineBegin = p.lineBegin;
    previousLineBegin = p.previousLineBegin;
    lineEnds = p.lineEnds;
  }
  /// The line ends before `ptr` and the start of its line, when `ptr` lies
  /// on the current line or the one before it, no further than the current
  /// position; false otherwise. No token holds a line end, so the lexer
  /// knows the lines of the tokens it has just read without a second look
  /// at the text.
  bool findLine(const char* ptr, unsigned& lineEndsBefore,
                const char*& lineStart) const {
    if (ptr > cur || ptr < previousLineBegin)
      return false;
    bool current = ptr >= lineBegin;
    lineStart = current ? lineBegin : previousLineBegin;
    lineEndsBefore = current ? lineEnds : lineEnds - 1;
    return true;
  }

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
  /// Counts the line ends from `p` to `stop`.
  void countLineEnds(const char* p, const char* stop) {
    for (; p < stop; ++p)
      if (*p == '\n') {
        ++lineEnds;
        previousLineBegin = lineBegin;
        lineBegin = p + 1;
      }
  }

  const char* begin;
  const char* cur;
  const char* end;
  /// Where fewer than `kRoom` characters are left (`begin` when the whole
  /// range is shorter).
  const char* roomEnd;
  /// The starts of the current line and of the one before it (the same
  /// when that one is not known), and the line ends before the current one.
  const char* lineBegin;
  const char* previousLineBegin;
  unsigned lineEnds = 0;
  StringRef errorMessage;
};

} // namespace zelkor::asmparser

#endif
