// Reading types and type lists.

#include "Parser.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zelkor::asmparser {

enum class TypeKeyword : uint8_t {
  NotAType,
  Index,
  Integer,
  F16,
  BF16,
  F32,
  F64,
  None,
  Token,
  Tensor,
  MemRef
};

namespace {
bool isIntegerTypeSpelling(StringRef s) {
  size_t digits = s.starts_with("si") || s.starts_with("ui") ? 2
                  : s.starts_with("i")                       ? 1
                                                             : 0;
  if (digits == 0 || s.size() == digits)
    return false;
  for (char c : s.substr(digits))
    if (!Lexer::isDigit(c))
      return false;
  return true;
}

/// Where the `<...>` that starts at `p` ends (just past its `>`) when its
/// body holds nothing but lower-case letters, digits, `?` and `*`: the
/// extents and a builtin scalar element, as in `<4x?xf32>`. Such a body
/// reads the same wherever it appears, so what it reads as may be
/// remembered. Null for anything else, or when the spelling is too long to
/// be remembered.
const char* findPlainShapedEnd(const char* p, const char* end,
                               size_t maxLength) {
  if (p >= end || *p != '<')
    return nullptr;
  const char* limit =
      end - p > static_cast<ptrdiff_t>(maxLength) ? p + maxLength : end;
  for (++p; p < limit; ++p) {
    char c = *p;
    if (c == '>')
      return p + 1;
    if (!kPlain.has(c, kShapedBody))
      return nullptr;
  }
  return nullptr;
}

/// Where the function type whose `(` is at `p` ends when its whole text
/// holds builtin types without nesting or quotes: `(i32, tensor<4xf32>) ->
/// index` or `() -> (i1, i1)`, on one line. Such a spelling reads the same
/// wherever it appears. Null for anything else, or when it is longer than
/// `maxLength`.
const char* findPlainFunctionEnd(const char* p, const char* end,
                                 size_t maxLength) {
  const char* limit =
      end - p > static_cast<ptrdiff_t>(maxLength) ? p + maxLength : end;
  // `(` plain `)`: the position after the `)`, or null.
  auto parenList = [&](const char* q) -> const char* {
    if (q >= limit || *q != '(')
      return nullptr;
    for (++q; q < limit; ++q) {
      if (*q == ')')
        return q + 1;
      if (!kPlain.has(*q, kTypeList))
        return nullptr;
    }
    return nullptr;
  };
  p = parenList(p);
  if (!p)
    return nullptr;
  while (p < limit && *p == ' ')
    ++p;
  if (limit - p < 2 || p[0] != '-' || p[1] != '>')
    return nullptr;
  p += 2;
  while (p < limit && *p == ' ')
    ++p;
  if (p < limit && *p == '(')
    return parenList(p);
  // One result: a keyword, with a plain `<...>` body for shaped types.
  const char* word = p;
  while (p < limit && ((*p >= 'a' && *p <= 'z') || Lexer::isDigit(*p)))
    ++p;
  if (p == word || p >= limit)
    return nullptr;
  if (*p != '<')
    return Lexer::isIdentifierChar(*p) ? nullptr : p;
  for (++p; p < limit; ++p) {
    if (*p == '>')
      return p + 1;
    if (!kPlain.has(*p, kShapedBody))
      return nullptr;
  }
  return nullptr;
}

/// Clears the bytes of the words `w` (the first `n` bytes at `p`, then
/// zeros) that follow the first `>`.
template <size_t Words>
void keepThroughClose(uint64_t (&w)[Words], const char* p, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    // The high bit of each byte that is `>`; false matches may show above
    // a true one, never below, so the lowest bit is exact.
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    for (size_t i = 0; i < Words; ++i) {
      uint64_t x = w[i] ^ (kOnes * '>');
      if (uint64_t match = (x - kOnes) & ~x & (kOnes << 7)) {
        w[i] &= ((match & (0 - match)) << 1) - 1;
        for (size_t j = i + 1; j < Words; ++j)
          w[j] = 0;
        return;
      }
    }
  } else if (const void* close = std::memchr(p, '>', n)) {
    std::memset(w, 0, sizeof(w));
    std::memcpy(w, p, static_cast<const char*>(close) + 1 - p);
  }
}

/// What a type whose text starts at `p` is remembered under: a hash of its
/// first `KeyBytes` bytes (fewer at the end of the text), read as words.
/// With `CutAfterClose`, of those up to and including the first `>`, so
/// that the key of a shaped type never depends on what follows it.
/// The words of the key are left in `w`: with `CutAfterClose`, a spelling
/// of up to `KeyBytes` bytes that the text starts with, padded with zeros.
template <size_t KeyBytes, bool CutAfterClose>
uint32_t hashTypeKey(const char* p, const char* end,
                     uint64_t (&w)[KeyBytes / 8]) {
  static_assert(KeyBytes % 8 == 0, "the key is whole words");
  size_t n = std::min(static_cast<size_t>(end - p), KeyBytes);
  if (n == KeyBytes) {
    std::memcpy(w, p, KeyBytes);
  } else {
    std::memset(w, 0, KeyBytes);
    std::memcpy(w, p, n);
  }
  if constexpr (CutAfterClose)
    keepThroughClose(w, p, n);
  uint64_t h = 0;
  for (uint64_t word : w)
    h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

/// Classes `s` by its first character first, so that most spellings are
/// compared with one keyword at most.
[[gnu::always_inline]] inline TypeKeyword classifyTypeKeyword(StringRef s) {
  if (s.empty())
    return TypeKeyword::NotAType;
  switch (s[0]) {
  case 'i':
    if (s == "index")
      return TypeKeyword::Index;
    return isIntegerTypeSpelling(s) ? TypeKeyword::Integer
                                    : TypeKeyword::NotAType;
  case 's':
  case 'u':
    return isIntegerTypeSpelling(s) ? TypeKeyword::Integer
                                    : TypeKeyword::NotAType;
  case 'f':
    if (s == "f32")
      return TypeKeyword::F32;
    if (s == "f64")
      return TypeKeyword::F64;
    if (s == "f16")
      return TypeKeyword::F16;
    break;
  case 'b':
    if (s == "bf16")
      return TypeKeyword::BF16;
    break;
  case 'n':
    if (s == "none")
      return TypeKeyword::None;
    break;
  case 't':
    if (s == "tensor")
      return TypeKeyword::Tensor;
    if (s == "token")
      return TypeKeyword::Token;
    break;
  case 'm':
    if (s == "memref")
      return TypeKeyword::MemRef;
    break;
  default:
    break;
  }
  return TypeKeyword::NotAType;
}

/// Reports that no type starts at the current token.
[[gnu::noinline]] Type expectedAType(Parser& parser) {
  (void)parser.emitTokenError("expected a type");
  return {};
}
} // namespace

bool Parser::startsType() {
  switch (tok.kind()) {
  case Token::exclamation_identifier:
  case Token::l_paren:
    return true;
  case Token::bare_identifier:
    return classifyTypeKeyword(tok.spelling()) != TypeKeyword::NotAType;
  default:
    return false;
  }
}

Type Parser::parseType() {
  // Only calls in tail position here, so that the common types reach their
  // readers with no frame set up on the way.
  switch (tok.kind()) {
  case Token::bare_identifier: {
    TypeKeyword keyword = classifyTypeKeyword(tok.spelling());
    if (keyword == TypeKeyword::Tensor)
      return parseRememberedShapedType(/*isTensor=*/true);
    if (keyword == TypeKeyword::MemRef)
      return parseRememberedShapedType(/*isTensor=*/false);
    return parseKeywordType(keyword);
  }
  case Token::exclamation_identifier:
    return parseRememberedDialectType();
  case Token::l_paren:
    return parseRememberedFunctionType();
  default:
    return expectedAType(*this);
  }
}

Type Parser::parseKeywordType(TypeKeyword keyword) {
  StringRef s = tok.spelling();
  ZelkorContext* ctx = getContext();
  switch (keyword) {
  case TypeKeyword::NotAType:
  case TypeKeyword::Tensor:
  case TypeKeyword::MemRef:
    break;
  case TypeKeyword::Index:
    consume();
    return ctx->getCommon().index;
  case TypeKeyword::Integer: {
    SMLoc loc = tok.getLoc();
    consume();
    return parseIntegerType(s, loc);
  }
  case TypeKeyword::F16:
    consume();
    return FloatType::get(ctx, FloatType::F16);
  case TypeKeyword::BF16:
    consume();
    return FloatType::get(ctx, FloatType::BF16);
  case TypeKeyword::F32:
    consume();
    return FloatType::get(ctx, FloatType::F32);
  case TypeKeyword::F64:
    consume();
    return FloatType::get(ctx, FloatType::F64);
  case TypeKeyword::None:
    consume();
    return NoneType::get(ctx);
  case TypeKeyword::Token:
    consume();
    return TokenType::get(ctx);
  }
  return expectedAType(*this);
}

Type Parser::parseRememberedDialectType() {
  // A whole `!ns.body` that the reading of dialect types remembered (see
  // parseDialectSymbol) is found before the namespace is split off.
  using Cache = SpellingCache<Type>;
  StringRef whole = tok.spelling();
  const char* next = tok.end();
  if (state.spellings && whole.size() <= Cache::kMaxLength &&
      state.nesting + Cache::kMaxLength < kMaxNestingDepth &&
      (next == lexer.getBufferEnd() || *next != '<')) {
    if (Type known = state.spellings->dialectTypes.lookup(whole)) {
      consume();
      return known;
    }
  }
  return parseDialectType();
}

Type Parser::parseRememberedFunctionType() {
  // A plain spelling seen before reads as the same type; near the nesting
  // limit the full reading decides.
  using Cache = SpellingCache<Type, kMaxFunctionTypeSpelling>;
  const char* start = tok.getLoc().getPointer();
  const char* bufferEnd = lexer.getBufferEnd();
  if (state.nesting + 1 >= kMaxNestingDepth)
    return parseFunctionType();
  Cache& cache = state.getSpellings().functionTypes;
  uint64_t key[kFunctionTypeKeyBytes / 8];
  uint32_t hash =
      hashTypeKey<kFunctionTypeKeyBytes, false>(start, bufferEnd, key);
  // A remembered spelling ends here too unless it ends in a word that goes
  // on.
  Type known;
  StringRef found = cache.lookupPrefix(start, bufferEnd, hash, known);
  if (!found.empty()) {
    const char* foundEnd = found.data() + found.size();
    if (!Lexer::isIdentifierChar(found.back()) ||
        (foundEnd < bufferEnd && !Lexer::isIdentifierChar(*foundEnd))) {
      resetToken(foundEnd);
      return known;
    }
  }
  const char* plainEnd =
      findPlainFunctionEnd(start, bufferEnd, Cache::kMaxLength);
  if (!plainEnd)
    return parseFunctionType();
  StringRef text(start, static_cast<size_t>(plainEnd - start));
  Type type = parseFunctionType();
  // Remembered only when the reading took exactly the spelling.
  if (!type || !readExactly(plainEnd))
    return type;
  cache.insert(text, hash, type);
  return type;
}

Type Parser::parseRememberedShapedType(bool isTensor) {
  // A plain spelling seen before reads as the same type: only the nesting
  // limit, which the full reading checks, could make it fail.
  if (state.nesting >= kMaxNestingDepth) {
    consume();
    return parseShapedType(isTensor);
  }
  const char* start = tok.getLoc().getPointer();
  const char* bufferEnd = lexer.getBufferEnd();
  uint64_t key[kShapedKeyBytes / 8];
  uint32_t hash = hashTypeKey<kShapedKeyBytes, true>(start, bufferEnd, key);
  // A plain body ends at its first `>`, so a remembered spelling that the
  // text starts with ends here too: it is what the key holds when it is
  // shorter than the key.
  Type known;
  StringRef found = state.getSpellings().shapedTypes.lookupKey(
      start, bufferEnd, key, hash, known);
  if (found.empty())
    return rememberShapedType(isTensor, hash);
  resetToken(found.data() + found.size());
  return known;
}

Type Parser::rememberShapedType(bool isTensor, uint32_t hash) {
  StringRef s = tok.spelling();
  const char* plainEnd =
      findPlainShapedEnd(tok.end(), lexer.getBufferEnd(),
                         SpellingCache<Type>::kMaxLength - s.size());
  consume();
  Type type = parseShapedType(isTensor);
  if (plainEnd)
    state.getSpellings().shapedTypes.insert(
        StringRef(s.data(), static_cast<size_t>(plainEnd - s.data())), hash,
        type);
  return type;
}

Type Parser::parseIntegerType(StringRef s, SMLoc loc) {
  IntegerType::SignednessSemantics sign = IntegerType::Signless;
  if (s[0] == 's')
    sign = IntegerType::Signed;
  else if (s[0] == 'u')
    sign = IntegerType::Unsigned;
  StringRef digits = s.substr(sign == IntegerType::Signless ? 1 : 2);
  uint64_t width = 0;
  for (char c : digits) {
    width = width * 10 + static_cast<uint64_t>(c - '0');
    if (width > kMaxIntegerWidth) {
      (void)emitError(loc, "integer bit width must be at most " +
                               std::to_string(kMaxIntegerWidth));
      return {};
    }
  }
  // The common widths come from the context's cache, without uniquing.
  const ZelkorContext::Common& common = getContext()->getCommon();
  if (sign == IntegerType::Signless) {
    switch (width) {
    case 1:
      return common.i1;
    case 8:
      return common.i8;
    case 16:
      return common.i16;
    case 32:
      return common.i32;
    case 64:
      return common.i64;
    default:
      break;
    }
  }
  return IntegerType::get(getContext(), static_cast<unsigned>(width), sign);
}

ParseResult Parser::parseTypeListNoParens(SmallVectorImpl<Type>& result) {
  do {
    Type t = parseType();
    if (!t)
      return failure();
    result.push_back(t);
  } while (consumeIf(Token::comma));
  return success();
}

ParseResult Parser::parseTypeListParens(SmallVectorImpl<Type>& result) {
  if (parseToken(Token::l_paren))
    return failure();
  if (consumeIf(Token::r_paren))
    return success();
  if (parseTypeListNoParens(result) ||
      parseToken(Token::r_paren, "to end the type list"))
    return failure();
  return success();
}

ParseResult Parser::parseFunctionResultTypes(SmallVectorImpl<Type>& result) {
  if (tok.is(Token::l_paren))
    return parseTypeListParens(result);
  Type t = parseType();
  if (!t)
    return failure();
  result.push_back(t);
  return success();
}

Type Parser::parseFunctionType() {
  if (enterNesting())
    return {};
  SmallVector<Type, 4> inputs, results;
  bool ok = succeeded(parseTypeListParens(inputs)) &&
            succeeded(parseToken(Token::arrow, "in function type")) &&
            succeeded(parseFunctionResultTypes(results));
  exitNesting();
  if (!ok)
    return {};
  return FunctionType::get(getContext(), inputs, results);
}

ParseResult Parser::parseDimensionList(SmallVectorImpl<int64_t>& dims,
                                       bool allowDynamic, bool withTrailingX) {
  const char* p = tok.spelling().data();
  const char* end = lexer.getBufferEnd();
  // Reading stops at the first character that cannot continue the list;
  // the lexer then resumes there.
  while (true) {
    const char* start = p;
    int64_t extent;
    if (p < end && *p == '?') {
      if (!allowDynamic)
        return emitError(SMLoc::getFromPointer(p),
                         "a dynamic extent is not allowed here");
      extent = kDynamic;
      ++p;
    } else if (p < end && Lexer::isDigit(*p)) {
      uint64_t value = 0;
      while (p < end && Lexer::isDigit(*p)) {
        // Checked before the digit is added, so that the value cannot wrap.
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
          return emitError(SMLoc::getFromPointer(start),
                           "dimension extent is too large");
        value = value * 10 + digit;
        ++p;
      }
      extent = static_cast<int64_t>(value);
    } else {
      if (!withTrailingX && dims.empty())
        return emitTokenError("expected a dimension extent");
      p = start;
      break;
    }
    dims.push_back(extent);
    bool hasX = p < end && *p == 'x';
    if (withTrailingX) {
      if (!hasX)
        return emitError(SMLoc::getFromPointer(p),
                         "expected 'x' after the dimension extent");
      ++p;
      continue;
    }
    if (hasX && p + 1 < end && (Lexer::isDigit(p[1]) || p[1] == '?')) {
      ++p;
      continue;
    }
    break;
  }
  resetToken(p);
  return success();
}

Type Parser::parseShapedType(bool isTensor) {
  StringRef what = isTensor ? "tensor" : "memref";
  if (parseToken(Token::less, isTensor ? "after 'tensor'" : "after 'memref'"))
    return {};
  if (enterNesting())
    return {};
  struct Exit {
    Parser* p;
    ~Exit() { p->exitNesting(); }
  } exitOnReturn{this};

  bool unranked = false;
  SmallVector<int64_t, 4> shape;
  if (tok.is(Token::star)) {
    const char* p = tok.end();
    if (p >= lexer.getBufferEnd() || *p != 'x') {
      (void)emitError(SMLoc::getFromPointer(p), "expected 'x' after '*'");
      return {};
    }
    if (!isTensor) {
      (void)emitError("unranked memrefs are not supported");
      return {};
    }
    unranked = true;
    resetToken(p + 1);
  } else if (parseDimensionList(shape, /*allowDynamic=*/true,
                                /*withTrailingX=*/true)) {
    return {};
  }

  SMLoc elementLoc = tok.getLoc();
  Type element = parseType();
  if (!element)
    return {};
  if (isa<RankedTensorType, UnrankedTensorType, MemRefType, FunctionType>(
          element)) {
    emitError(elementLoc,
              "invalid element type for " + std::string(what) + ": ")
        << element;
    return {};
  }
  Attribute encoding;
  if (isTensor && !unranked && consumeIf(Token::comma)) {
    encoding = parseAttribute();
    if (!encoding)
      return {};
  }
  if (parseToken(Token::greater, isTensor ? "to end the tensor type"
                                          : "to end the memref type"))
    return {};
  if (unranked)
    return UnrankedTensorType::get(element);
  if (!isTensor)
    return MemRefType::get(shape, element);
  return encoding ? RankedTensorType::get(shape, element, encoding)
                  : RankedTensorType::get(shape, element);
}

} // namespace zelkor::asmparser
