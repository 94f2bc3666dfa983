// Splitting the text form into tokens.

#include "Lexer.h"

namespace zelkor::asmparser {

namespace {
bool isHexDigit(char c) {
  return Lexer::isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Decodes the body of a string literal that the lexer has already checked.
std::string decodeString(StringRef body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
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
} // namespace

void Lexer::skipComment() {
  // `cur` is at the second '/'; stop at the end of the line.
  while (cur < end && *cur != '\n' && *cur != '\r')
    ++cur;
}

namespace {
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
  kSigil,
  kBad,
};
struct StartTable {
  uint8_t classes[256] = {};
  constexpr StartTable() {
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
    classes[uint8_t('%')] = classes[uint8_t('^')] = kSigil;
    classes[uint8_t('#')] = classes[uint8_t('!')] = kSigil;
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
static_assert(static_cast<unsigned>(Token::star) < unsigned(kSpace),
              "token kinds fit below the classes");
} // namespace

Token Lexer::lexToken() {
  const char* p = cur;
  // Most tokens follow one space.
  if (p < end && *p == ' ')
    ++p;
  while (true) {
    if (p >= end) {
      cur = end;
      return Token{Token::eof, StringRef(end, 0)};
    }
    uint8_t k = kStart.classes[static_cast<uint8_t>(*p)];
    if (k == kSpace) {
      ++p;
      continue;
    }
    const char* start = p;
    cur = p + 1;
    if (k < kSpace)
      return Token{static_cast<Token::Kind>(k), StringRef(start, 1)};
    switch (k) {
    case kIdentStart:
      return lexIdentifier(start);
    case kSigil:
      return lexPrefixedIdentifier(start);
    case kDigit:
      return lexNumber(start);
    case kColon:
      if (cur < end && *cur == ':') {
        ++cur;
        return make(Token::colon_colon, start);
      }
      return make(Token::colon, start);
    case kMinus:
      if (cur < end && *cur == '>') {
        ++cur;
        return make(Token::arrow, start);
      }
      return make(Token::minus, start);
    case kQuote:
      return lexString(start);
    case kAt:
      return lexAtIdentifier(start);
    case kSlash:
      if (cur < end && *cur == '/') {
        skipComment();
        p = cur;
        continue;
      }
      return makeError(start, "unexpected character '/'");
    default:
      return makeError(start, "unexpected character");
    }
  }
}

Token Lexer::lexIdentifier(const char* start) {
  cur = skipWhile<zelkor::isIdentifierChar>(cur, end);
  return make(Token::bare_identifier, start);
}

Token Lexer::lexNumber(const char* start) {
  // Hexadecimal integers; `0x` without a hex digit is the integer 0
  // followed by an identifier.
  if (*start == '0' && cur + 1 < end && *cur == 'x' && isHexDigit(cur[1])) {
    cur += 2;
    while (cur < end && isHexDigit(*cur))
      ++cur;
    return make(Token::integer, start);
  }
  while (cur < end && isDigit(*cur))
    ++cur;
  if (cur >= end || *cur != '.')
    return make(Token::integer, start);
  ++cur;
  while (cur < end && isDigit(*cur))
    ++cur;
  if (cur < end && (*cur == 'e' || *cur == 'E')) {
    const char* exp = cur + 1;
    if (exp < end && (*exp == '+' || *exp == '-'))
      ++exp;
    if (exp < end && isDigit(*exp)) {
      cur = exp;
      while (cur < end && isDigit(*cur))
        ++cur;
    }
  }
  return make(Token::floatliteral, start);
}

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
    if (cur + 1 < end && isHexDigit(cur[0]) && isHexDigit(cur[1])) {
      cur += 2;
      continue;
    }
    errorMessage = "unknown escape in string literal";
    return make(Token::error, start);
  }
  cur = start + 1;
  while (cur < end && *cur != '\n' && *cur != '\r')
    ++cur;
  errorMessage = "expected '\"' to end the string literal";
  return make(Token::error, start);
}

Token Lexer::lexAtIdentifier(const char* start) {
  if (cur < end && *cur == '"') {
    ++cur;
    Token s = lexString(cur - 1);
    if (s.is(Token::error))
      return Token{Token::error, StringRef(start, s.end() - start)};
    return make(Token::at_identifier, start);
  }
  if (cur >= end || !isIdentifierStart(*cur))
    return makeError(start, "expected a symbol name after '@'");
  cur = skipWhile<zelkor::isIdentifierChar>(cur + 1, end);
  return make(Token::at_identifier, start);
}

Token Lexer::lexPrefixedIdentifier(const char* start) {
  char sigil = *start;
  Token::Kind kind;
  switch (sigil) {
  case '%':
    kind = Token::percent_identifier;
    break;
  case '^':
    kind = Token::caret_identifier;
    break;
  case '#':
    kind = Token::hash_identifier;
    break;
  default:
    kind = Token::exclamation_identifier;
    break;
  }
  const char* p = cur;
  if (p < end && isDigit(*p) && sigil != '!') {
    // `%0`, `^0`, `#1`: numbers only.
    do
      ++p;
    while (p < end && isDigit(*p));
    cur = p;
    return make(kind, start);
  }
  if (sigil == '%' || sigil == '^') {
    // After `%` and `^` a name may also start with `$`, `.` or `-` (digits
    // were taken above).
    if (p < end && isSuffixIdentifierChar(*p)) {
      cur = skipWhile<zelkor::isSuffixIdentifierChar>(p + 1, end);
      return make(kind, start);
    }
  } else if (p < end && isIdentifierStart(*p)) {
    cur = skipWhile<zelkor::isIdentifierChar>(p + 1, end);
    return make(kind, start);
  }
  switch (sigil) {
  case '%':
    return makeError(start, "expected a value name after '%'");
  case '^':
    return makeError(start, "expected a block name after '^'");
  case '#':
    return makeError(start, "expected an attribute name after '#'");
  default:
    return makeError(start, "expected a type name after '!'");
  }
}

//===----------------------------------------------------------------------===//
// Token
//===----------------------------------------------------------------------===//

std::optional<uint64_t> Token::getUInt64Value() const {
  StringRef spelling = this->spelling();
  uint64_t value = 0;
  if (spelling.size() > 2 && spelling[1] == 'x') {
    for (char c : spelling.substr(2)) {
      if (value >> 60)
        return std::nullopt;
      value = value * 16 + hexValue(c);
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
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string Token::getStringValue() const {
  StringRef s = spelling();
  if (!s.empty() && s[0] == '@')
    s = s.substr(1);
  // Drop the quotes.
  return decodeString(s.substr(1, s.size() - 2));
}

std::string Token::getSymbolName() const {
  StringRef spelling = this->spelling();
  if (spelling.size() > 1 && spelling[1] == '"')
    return getStringValue();
  return std::string(spelling.substr(1));
}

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
  default:
    return "";
  }
}

} // namespace zelkor::asmparser
