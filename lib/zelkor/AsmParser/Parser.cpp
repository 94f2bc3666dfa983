// The parser's shared state, token handling, locations and diagnostics.

#include "Parser.h"

namespace zelkor::asmparser {

// Keeps one current line and walks it forward, so lookups in text order scan each stretch once; a
// pointer before the current line restarts the walk from `begin`.
void LineIndex::moveTo(const char* ptr) {
  if (ptr < lineStart) {
    lineStart = begin;
    lineEnd = findLineEnd(begin);
    line = firstLine;
  }
  // A pointer equal to `lineEnd` still belongs to the current line, and the second test stops the
  // walk on the last line.
  while (ptr > lineEnd && lineEnd < end) {
    lineStart = lineEnd + 1;
    lineEnd = findLineEnd(lineStart);
    ++line;
  }
}

Parser::Parser(ParserState& state, const char* begin, const char* end)
    : state(state), lexer(begin, end) {
  consume();
}

Parser::Parser(ParserState& state, const char* begin, const char* end,
               const Parser& outer)
    : state(state), lexer(begin, end, outer.lexer) {
  consume();
}

ParseResult Parser::emitExpectedToken(Token::Kind kind, StringRef context) {
  std::string message = "expected '";
  message += getTokenSpelling(kind);
  message += "'";
  if (!context.empty()) {
    message += ' ';
    message += context;
  }
  return emitTokenError(message);
}

ParseResult Parser::emitExpectedKeyword(StringRef keyword) {
  return emitTokenError("expected '" + std::string(keyword) + "'");
}

// Lexes one token ahead, then puts the lexer back where it was; `tok` stays the current token
// throughout.
Token::Kind Parser::peekKind() {
  Lexer::Position saved = lexer.getPosition();
  Token next = lexer.lexToken();
  lexer.resetPosition(saved);
  return next.kind();
}

Location Parser::getEncodedLoc(SMLoc loc) {
  auto [line, column] = getLineAndColumn(loc.getPointer());
  return state.getSourceLoc(line, column);
}

InFlightDiagnostic Parser::emitError(SMLoc loc, StringRef message) {
  ++state.errorCount;
  return zelkor::emitError(getEncodedLoc(loc), message);
}

// When the current token is itself a lexing error, the lexer's message replaces the caller's,
// since "expected ..." would hide the real cause.
InFlightDiagnostic Parser::emitTokenError(StringRef message) {
  if (tok.is(Token::error))
    return emitError(tok.getLoc(), lexer.getErrorMessage());
  return emitError(tok.getLoc(), message);
}

// The depth is raised only on success, so a failed call leaves nothing to undo.
ParseResult Parser::enterNesting() {
  if (state.nesting >= kMaxNestingDepth)
    return emitError("nesting is too deep (more than " +
                     std::to_string(kMaxNestingDepth) + " levels)");
  ++state.nesting;
  return success();
}

std::optional<APInt> buildIntegerValue(const Token& literal,
                                       std::optional<uint64_t> magnitude,
                                       bool negative, unsigned width,
                                       IntegerType::SignednessSemantics sign) {
  // Zero fits every width and sign, so it is settled first: `-0` passes for an unsigned type, and
  // zero is the one value a width of 0 takes.
  if (magnitude && *magnitude == 0)
    return APInt(width, 0);
  if (negative && sign == IntegerType::Unsigned)
    return std::nullopt;
  if (magnitude && width <= 64) {
    uint64_t m = *magnitude;
    if (width == 0)
      return std::nullopt;
    // For width 8 `signBit` is 128: a negative literal may reach -128, a positive one 127 if
    // signed and 255 otherwise. The shift needs the zero width ruled out above.
    uint64_t signBit = uint64_t(1) << (width - 1);
    uint64_t maxPositive = sign == IntegerType::Signed ? signBit - 1
                           : width == 64               ? UINT64_MAX
                                         : (uint64_t(1) << width) - 1;
    if (negative ? m > signBit : m > maxPositive)
      return std::nullopt;
    return APInt(width, negative ? uint64_t(0) - m : m);
  }
  // A negative magnitude above 2^63 must go through the text below: its 64-bit negation has a
  // clear top bit and would extend as a positive number.
  if (magnitude && (!negative || *magnitude <= (uint64_t(1) << 63)))
    return APInt(width, negative ? uint64_t(0) - *magnitude : *magnitude,
                 /*isSigned=*/negative);
  // Literals beyond 64 bits. One that has more digits than any value of
  // the width is out of range without reading it (a hundred megabytes of
  // digits would otherwise cost width times as much).
  bool hex = literal.spelling().size() > 2 && literal.spelling()[1] == 'x';
  size_t digits = literal.spelling().size() - (hex ? 2 : 0);
  // An upper bound, rounded up: width 8 allows 3 hex or 4 decimal digits. Literals that pass may
  // still be out of range.
  size_t maxDigits = hex ? width / 4 + 1 : width * 31 / 100 + 2;
  if (digits > maxDigits)
    return std::nullopt;
  std::string text = negative ? "-" : "";
  text += literal.spelling();
  std::optional<APInt> value = APInt::fromString(width, text);
  // A positive literal that sets the top bit would read back as a negative signed value.
  if (value && sign == IntegerType::Signed && !negative && value->isNegative())
    return std::nullopt;
  return value;
}

OptionalResult Parser::parseOptionalInteger(APInt& result) {
  bool negative = false;
  SMLoc loc = tok.getLoc();
  if (tok.is(Token::minus)) {
    // Nothing is consumed yet, so the caller can still read the minus as something else.
    if (peekKind() != Token::integer)
      return OptionalResult::Absent;
    negative = true;
    consume();
  } else if (tok.isNot(Token::integer)) {
    return OptionalResult::Absent;
  }
  // A 64-bit value when it fits as a signed number; wider otherwise, so
  // that callers can tell.
  std::optional<uint64_t> m = tok.getUInt64Value();
  if (m && *m <= (negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX))) {
    result = APInt(64, negative ? uint64_t(0) - *m : *m);
    consume();
    return OptionalResult::Success;
  }
  std::optional<APInt> value =
      buildIntegerValue(tok, m, negative, 64, IntegerType::Signed);
  if (!value) {
    // Counted in size_t: a literal of a gigabyte of digits must not wrap
    // round to a small width.
    size_t width = tok.spelling().size() * 4 + 2;
    // Four bits cover any digit, and two spare bits keep the sign clear: 9223372036854775808 has
    // 19 digits and gets 78 bits.
    if (width > kMaxIntegerWidth) {
      (void)emitError(loc, "integer literal is too large");
      return OptionalResult::Failure;
    }
    value = buildIntegerValue(tok, m, negative, static_cast<unsigned>(width),
                              IntegerType::Signless);
  }
  // The token is consumed only now because the conversions above read its spelling.
  consume();
  result = *value;
  return OptionalResult::Success;
}

} // namespace zelkor::asmparser

namespace zelkor {

detail::ParserToken AsmParser::lexNextToken(asmparser::Lexer& lexer) {
  return lexer.lexToken();
}

} // namespace zelkor
