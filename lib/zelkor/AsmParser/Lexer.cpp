// Splitting the text form into tokens.

#include "Lexer.h"

namespace zelkor::asmparser {

namespace {
bool isHexDigit(char c) {
  return Lexer::isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Gives the value of a hex digit in either case: `7` is 7, `c` is 12, `F` is 15. Other characters
// are not detected, so callers pass only digits that the lexer has accepted.
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Decodes the body of a string literal that the lexer has already checked.
std::string decodeString(StringRef body) {
  // Every escape is longer than the one character it stands for, so the body's size bounds the
  // result and one reservation is enough.
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // `lexString` takes a backslash together with what follows it, so within a checked body there
    // is always a character to read here.
    char next = body[++i];
    switch (next) {
    case '"':
    case '\\':
      out.push_back(next);
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 't':
      out.push_back('\t');
      break;
    default:
      // What remains is an escape of two hex digits: `\41` gives 4 * 16 + 1 = 65, the character
      // `A`. `next` is the first digit, and the extra `++i` steps over the second.
      out.push_back(
          static_cast<char>(hexValue(next) * 16 + hexValue(body[i + 1])));
      ++i;
      break;
    }
  }
  return out;
}
} // namespace

namespace {
/// The first position from `p` on whose character is not in `InClass`, four
/// characters to a bound check.
template <bool (*InClass)(char)>
[[gnu::always_inline]] inline const char* skipWhile(const char* p,
                                                    const char* end) {
  // With ten matching characters left, two rounds take eight and the loop below tests the last two
  // one by one.
  while (end - p >= 4) {
    if (!InClass(p[0]))
      return p;
    if (!InClass(p[1]))
      return p + 1;
    if (!InClass(p[2]))
      return p + 2;
    if (!InClass(p[3]))
      return p + 3;
    p += 4;
  }
  while (p < end && InClass(*p))
    ++p;
  return p;
}

/// How many characters of a name or a run of blanks the fast path tests
/// without a bound check: its caller knows that they lie before the end.
constexpr ptrdiff_t kUnchecked = 16;

/// `skipWhile` where the first `kUnchecked` characters from `p` are known to
/// lie before `end`.
template <bool (*InClass)(char)>
[[gnu::always_inline]] inline const char* skipWhileInRoom(const char* p,
                                                          const char* end) {
#pragma GCC unroll 16
  // These reads trust the caller's promise of room. Only a run longer than 16 characters reaches
  // the bounded loop, which most short names never need.
  for (ptrdiff_t i = 0; i < kUnchecked; ++i)
    if (!InClass(p[i]))
      return p + i;
  return skipWhile<InClass>(p + kUnchecked, end);
}

/// What the first character of a token says, in one table: the kind of a
/// one-character punctuation token, or one of the classes below.
enum StartClass : uint8_t {
  kSpace = 0x80,
  kIdentStart,
  kDigit,
  kSlash,
  kColon,
  kMinus,
  kQuote,
  kAt,
  kPercent,
  kCaret,
  kHash,
  kExclamation,
  kBad,
};
struct StartTable {
  uint8_t classes[256] = {};
  constexpr StartTable() {
    // The loop gives each byte a default class, so no entry keeps the initial zero, which would
    // read as a token kind. The assignments after the loop overwrite single entries and must stay
    // behind it.
    for (int c = 0; c < 256; ++c) {
      uint8_t v = kBad;
      if (zelkor::isIdentifierStart(static_cast<char>(c)))
        v = kIdentStart;
      else if (c >= '0' && c <= '9')
        v = kDigit;
      classes[c] = v;
    }
    classes[uint8_t(' ')] = classes[uint8_t('\t')] = kSpace;
    classes[uint8_t('\n')] = classes[uint8_t('\r')] = kSpace;
    classes[uint8_t('/')] = kSlash;
    classes[uint8_t(':')] = kColon;
    classes[uint8_t('-')] = kMinus;
    classes[uint8_t('"')] = kQuote;
    classes[uint8_t('@')] = kAt;
    classes[uint8_t('%')] = kPercent;
    classes[uint8_t('^')] = kCaret;
    classes[uint8_t('#')] = kHash;
    classes[uint8_t('!')] = kExclamation;
    classes[uint8_t('(')] = Token::l_paren;
    classes[uint8_t(')')] = Token::r_paren;
    classes[uint8_t('[')] = Token::l_square;
    classes[uint8_t(']')] = Token::r_square;
    classes[uint8_t('{')] = Token::l_brace;
    classes[uint8_t('}')] = Token::r_brace;
    classes[uint8_t('<')] = Token::less;
    classes[uint8_t('>')] = Token::greater;
    classes[uint8_t(',')] = Token::comma;
    classes[uint8_t('=')] = Token::equal;
    classes[uint8_t('?')] = Token::question;
    classes[uint8_t('*')] = Token::star;
    classes[uint8_t('+')] = Token::plus;
  }
};
constexpr StartTable kStart;
// `lexToken` and `lexChecked` turn any table value below `kSpace` straight into a token kind. A
// punctuation kind of 0x80 or more would be mistaken for a class.
static_assert(static_cast<unsigned>(Token::star) < unsigned(kSpace),
              "token kinds fit below the classes");

/// A blank: space, tab or line end.
bool isSpace(char c) {
  // Where `char` is signed, a byte above 0x7f would be a negative index without the cast.
  return kStart.classes[static_cast<uint8_t>(c)] == kSpace;
}
} // namespace

// Reads the common tokens itself and passes the rest, with the start of the token, to
// `lexChecked`. `cur` moves only when a token is made, so giving up halfway loses nothing: the
// other path simply starts again at `p`.
Token Lexer::lexToken() {
  // Away from the end, the common tokens are read with no bound check
  // before their last character: a space, a sigil and its first character,
  // and `kUnchecked` more lie in the room.
  static_assert(1 + 2 + kUnchecked <= kRoom, "the fast path reads in room");
  const char* p = cur;
  // In a range of 100 characters `roomEnd` is at offset 68. In a range shorter than `kRoom` it
  // equals `begin`, so each token there takes the checked path.
  if (p >= roomEnd) [[unlikely]]
    return lexChecked(p);
  // Most tokens follow one space.
  if (*p == ' ') [[likely]]
    ++p;
  // The one space skipped above needs no line count. Any other blank comes through `kSpace`, which
  // looks for line ends.
  while (true) {
    uint8_t k = kStart.classes[static_cast<uint8_t>(*p)];
    if (k == kIdentStart)
      return make(Token::bare_identifier, p,
                  skipWhileInRoom<zelkor::isIdentifierChar>(p + 1, end));
    if (k < kSpace) {
      cur = p + 1;
      return Token{static_cast<Token::Kind>(k), StringRef(p, 1)};
    }
    switch (k) {
    case kSpace: {
      const char* blanks = p;
      p = skipWhileInRoom<isSpace>(p + 1, end);
      // `findLine` relies on the line fields agreeing with the position, so the blanks are counted
      // before `p` is handed on. `lexChecked` then starts behind them and does not count them
      // twice.
      countLineEnds(blanks, p);
      // The run of blanks may have used up the room that the unchecked reads need, so it is tested
      // again before the next token.
      if (p >= roomEnd)
        return lexChecked(p);
      continue;
    }
    // The digit test comes first, so `%0a` is the token `%0` followed by the identifier `a`.
    case kPercent:
      // `%0` (numbers only) or a name that may also start with `$`, `.`
      // or `-`.
      if (isDigit(p[1]))
        return make(Token::percent_identifier, p,
                    skipWhileInRoom<zelkor::isDigit>(p + 2, end));
      if (isSuffixIdentifierChar(p[1]))
        return make(
            Token::percent_identifier, p,
            skipWhileInRoom<zelkor::isSuffixIdentifierChar>(p + 2, end));
      return lexChecked(p);
    case kAt:
      if (isIdentifierStart(p[1]))
        return make(Token::at_identifier, p,
                    skipWhileInRoom<zelkor::isIdentifierChar>(p + 2, end));
      // A quoted symbol `@"..."` ends up here as well as a stray `@`; `lexChecked` tells them
      // apart.
      return lexChecked(p);
    case kExclamation:
      if (isIdentifierStart(p[1]))
        return make(Token::exclamation_identifier, p,
                    skipWhileInRoom<zelkor::isIdentifierChar>(p + 2, end));
      return lexChecked(p);
    // The longer token wins: `::` is not two colons, and below `->` is not a minus and a
    // `greater`.
    case kColon:
      if (p[1] == ':')
        return make(Token::colon_colon, p, p + 2);
      return make(Token::colon, p, p + 1);
    case kMinus:
      if (p[1] == '>')
        return make(Token::arrow, p, p + 2);
      return make(Token::minus, p, p + 1);
    case kDigit: {
      // Decimal integers; hexadecimal ones and floats take the full path.
      const char* q = skipWhileInRoom<zelkor::isDigit>(p + 1, end);
      // The digits are read again from `p`, because only `lexNumber` decides whether the `.` or
      // `x` belongs to the number.
      if (q < end && (*q == '.' || *q == 'x'))
        return lexNumber(p);
      return make(Token::integer, p, q);
    }
    default:
      // Strings, comments, `^`, `#` and bad characters arrive here, and `lexChecked` classifies
      // the same character once more.
      return lexChecked(p);
    }
  }
}

// Loops over blanks and comments until it has a token, an error or the end. It does not return to
// the fast path; the next `lexToken` call chooses anew.
Token Lexer::lexChecked(const char* p) {
  while (true) {
    if (p >= end) {
      // `cur` stays at `end`, so every further call yields an empty end token again.
      cur = end;
      return Token{Token::eof, StringRef(end, 0)};
    }
    uint8_t k = kStart.classes[static_cast<uint8_t>(*p)];
    if (k < kSpace) {
      cur = p + 1;
      return Token{static_cast<Token::Kind>(k), StringRef(p, 1)};
    }
    switch (k) {
    case kSpace:
      countLineEnds(p, p + 1);
      ++p;
      continue;
    case kIdentStart:
      return make(Token::bare_identifier, p,
                  skipWhile<zelkor::isIdentifierChar>(p + 1, end));
    case kPercent:
      return lexValueName(Token::percent_identifier, p,
                          "expected a value name after '%'");
    case kCaret:
      return lexValueName(Token::caret_identifier, p,
                          "expected a block name after '^'");
    case kHash:
      // `#1` (a result of a pack) or `#name`.
      if (p + 1 < end && isDigit(p[1]))
        return make(Token::hash_identifier, p, skipDigits(p + 2));
      return lexSymbolName(Token::hash_identifier, p,
                           "expected an attribute name after '#'");
    case kExclamation:
      return lexSymbolName(Token::exclamation_identifier, p,
                           "expected a type name after '!'");
    case kAt:
      if (p + 1 < end && p[1] == '"')
        return lexQuotedSymbol(p);
      return lexSymbolName(Token::at_identifier, p,
                           "expected a symbol name after '@'");
    case kDigit:
      return lexNumber(p);
    case kColon:
      if (p + 1 < end && p[1] == ':')
        return make(Token::colon_colon, p, p + 2);
      return make(Token::colon, p, p + 1);
    case kMinus:
      if (p + 1 < end && p[1] == '>')
        return make(Token::arrow, p, p + 2);
      return make(Token::minus, p, p + 1);
    case kQuote:
      // `lexString` scans from `cur`, which therefore has to be past the opening quote.
      cur = p + 1;
      return lexString(p);
    case kSlash:
      if (p + 1 < end && p[1] == '/') {
        // The comment stops in front of its line end, which the `kSpace` case then counts.
        // Skipping it here would leave the line number one short.
        p = skipComment(p + 2);
        continue;
      }
      return makeError(p, "unexpected character '/'");
    case kBad:
      return makeError(p, "unexpected character");
    default:
      // Punctuation has returned above and each `StartClass` value has a case, so a new class
      // needs a case of its own here.
      __builtin_unreachable();
    }
  }
}

const char* Lexer::skipComment(const char* p) const {
  // Up to the end of the line.
  while (p < end && *p != '\n' && *p != '\r')
    ++p;
  return p;
}

const char* Lexer::skipDigits(const char* p) const {
  while (p < end && isDigit(*p))
    ++p;
  return p;
}

Token Lexer::lexValueName(Token::Kind kind, const char* start,
                          const char* error) {
  const char* p = start + 1;
  // `%0`, `^0`: numbers only.
  if (p < end && isDigit(*p))
    return make(kind, start, skipDigits(p + 1));
  // Otherwise a name may also start with `$`, `.` or `-`.
  if (p < end && isSuffixIdentifierChar(*p))
    return make(kind, start,
                skipWhile<zelkor::isSuffixIdentifierChar>(p + 1, end));
  // The error token covers the sigil alone, and lexing goes on with the character after it.
  return makeError(start, error);
}

Token Lexer::lexSymbolName(Token::Kind kind, const char* start,
                           const char* error) {
  const char* p = start + 1;
  if (p < end && isIdentifierStart(*p))
    return make(kind, start, skipWhile<zelkor::isIdentifierChar>(p + 1, end));
  return makeError(start, error);
}

Token Lexer::lexNumber(const char* start) {
  const char* p = skipDigits(start + 1);
  // Hexadecimal integers; `0x` without a hex digit is the integer 0
  // followed by an identifier.
  if (p == start + 1 && *start == '0' && p + 1 < end && *p == 'x' &&
      isHexDigit(p[1])) {
    // `0x1F` is one token. `10x2` does not get here, since its digit run is longer than one: it
    // gives `10` and then `x2`.
    p += 2;
    while (p < end && isHexDigit(*p))
      ++p;
    return make(Token::integer, start, p);
  }
  if (p >= end || *p != '.')
    return make(Token::integer, start, p);
  // No digit is required after the point, so `1.` is already a float.
  p = skipDigits(p + 1);
  if (p < end && (*p == 'e' || *p == 'E')) {
    // The exponent is taken only once a digit is found: `1.5e+3` is one token, while `1.5e` ends
    // before the `e`, which starts the next token.
    const char* exp = p + 1;
    if (exp < end && (*exp == '+' || *exp == '-'))
      ++exp;
    if (exp < end && isDigit(*exp))
      p = skipDigits(exp + 1);
  }
  return make(Token::floatliteral, start, p);
}

// Only finds the end of the literal and checks its escapes; `decodeString` builds the value later.
// It accepts exactly the escapes that the decoder knows, and the two must change together.
Token Lexer::lexString(const char* start) {
  while (cur < end) {
    char c = *cur++;
    if (c == '"')
      return make(Token::string, start);
    if (c == '\n' || c == '\r')
      break;
    if (c != '\\')
      continue;
    if (cur >= end)
      break;
    char e = *cur;
    if (e == '"' || e == '\\' || e == 'n' || e == 't') {
      ++cur;
      continue;
    }
    // Both digits must be present: `\4"` is an unknown escape, not a short one.
    if (cur + 1 < end && isHexDigit(cur[0]) && isHexDigit(cur[1])) {
      cur += 2;
      continue;
    }
    errorMessage = "unknown escape in string literal";
    return make(Token::error, start);
  }
  // For a string without an end, the error token covers the rest of the line, so that its text is
  // not read as a row of stray tokens. The line end stays outside and is counted later.
  cur = start + 1;
  while (cur < end && *cur != '\n' && *cur != '\r')
    ++cur;
  errorMessage = "expected '\"' to end the string literal";
  return make(Token::error, start);
}

Token Lexer::lexQuotedSymbol(const char* start) {
  // `@"...`: the string starts after the `@`.
  cur = start + 2;
  Token s = lexString(start + 1);
  // The token from `lexString` begins at the quote. Both results are widened to begin at the `@`,
  // which `getStringValue` expects to strip.
  if (s.is(Token::error))
    return Token{Token::error, StringRef(start, s.end() - start)};
  return make(Token::at_identifier, start);
}

//===----------------------------------------------------------------------===//
// Token
//===----------------------------------------------------------------------===//

StringRef getTokenSpelling(Token::Kind kind) {
  switch (kind) {
  case Token::l_paren:
    return "(";
  case Token::r_paren:
    return ")";
  case Token::l_square:
    return "[";
  case Token::r_square:
    return "]";
  case Token::l_brace:
    return "{";
  case Token::r_brace:
    return "}";
  case Token::less:
    return "<";
  case Token::greater:
    return ">";
  case Token::comma:
    return ",";
  case Token::colon:
    return ":";
  case Token::colon_colon:
    return "::";
  case Token::equal:
    return "=";
  case Token::arrow:
    return "->";
  case Token::minus:
    return "-";
  case Token::plus:
    return "+";
  case Token::question:
    return "?";
  case Token::star:
    return "*";
  // The remaining kinds, such as identifiers and literals, have no single spelling.
  default:
    return "";
  }
}

} // namespace zelkor::asmparser

namespace zelkor {

std::optional<uint64_t> detail::ParserToken::getUInt64Value() const {
  StringRef spelling = this->spelling();
  uint64_t value = 0;
  if (spelling.size() > 2 && spelling[1] == 'x') {
    for (char c : spelling.substr(2)) {
      // Multiplying by 16 shifts the top four bits out, so a value with one of them set cannot
      // take another digit. Leading zeros do no harm, whatever their number.
      if (value >> 60)
        return std::nullopt;
      value = value * 16 + asmparser::hexValue(c);
    }
    return value;
  }
  // Nineteen decimal digits always fit.
  if (spelling.size() < 20) {
    for (char c : spelling)
      value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
  }
  for (char c : spelling) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap. For 18446744073709551615 the first
    // nineteen digits equal the limit (UINT64_MAX - 5) / 10 and pass; with a last digit of 6 the
    // limit is one lower and the result is empty.
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Takes a string token or a quoted symbol. Both still carry their quotes, so the spelling without
// `@` has at least two characters.
std::string detail::ParserToken::getStringValue() const {
  StringRef s = spelling();
  if (!s.empty() && s[0] == '@')
    s = s.substr(1);
  // Drop the quotes.
  return asmparser::decodeString(s.substr(1, s.size() - 2));
}

// `@foo` gives `foo`, and `@"a b"` gives `a b` with its escapes decoded.
std::string detail::ParserToken::getSymbolName() const {
  StringRef spelling = this->spelling();
  if (spelling.size() > 1 && spelling[1] == '"')
    return getStringValue();
  return std::string(spelling.substr(1));
}

} // namespace zelkor
