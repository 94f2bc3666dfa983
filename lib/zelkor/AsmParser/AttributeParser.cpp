// Reading attributes: builtin ones, dialect ones and locations.

#include "AsmParserImpl.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace zelkor::asmparser {

namespace {
/// Ends the nesting level entered at construction.
struct NestingExit {
  // Create it only after enterNesting() has succeeded: the destructor gives back one level on
  // whichever return leaves the scope, so an instance without a matching entry would make the
  // count too low.
  Parser* parser;
  ~NestingExit() { parser->exitNesting(); }
};

// parseDenseArray relies on this list for its byte layout: with these widths an element takes 1,
// 2, 4 or 8 bytes and so fits its 8-byte buffer. Integers with a sign semantics, index and the
// other float kinds are refused. The type must not be null; the caller checks that first.
bool isDenseElementType(Type t) {
  if (auto i = dyn_cast<IntegerType>(t))
    return i.isSignless() &&
           (i.getWidth() == 1 || i.getWidth() == 8 || i.getWidth() == 16 ||
            i.getWidth() == 32 || i.getWidth() == 64);
  if (auto f = dyn_cast<FloatType>(t))
    return f.getKind() == FloatType::F32 || f.getKind() == FloatType::F64;
  return false;
}

/// The decoded contents of a string token, read in place when it holds no
/// escape. Not copyable: the view may point into the object itself.
class StringContents {
public:
  explicit StringContents(const Token& t) {
    StringRef s = t.spelling();
    // The size test keeps a lone quote from counting as both the opening and the closing one. With
    // no backslash present the text between the quotes is already the value, so `"abc"` gives a
    // view of the three source bytes and allocates nothing.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"' &&
        s.find('\\') == StringRef::npos) {
      view = s.substr(1, s.size() - 2);
    } else {
      owned = t.getStringValue();
      // The view is taken after the assignment, since filling the string may move its storage. The
      // object therefore has to outlive each use of get(), even where the token has been consumed
      // in the meantime.
      view = owned;
    }
  }
  StringContents(const StringContents&) = delete;
  StringContents& operator=(const StringContents&) = delete;
  StringRef get() const { return view; }

private:
  std::string owned;
  StringRef view;
};

// The sign comes separately because the lexer delivers `-` as its own token. The spelling is
// copied because strtod needs a terminating null, which a view into the source does not have. The
// number counts only if strtod used the whole text, so a spelling with leftover characters gives
// nullopt.
std::optional<double> parseFloatSpelling(StringRef spelling, bool negative) {
  std::string text(spelling);
  char* endp = nullptr;
  double v = std::strtod(text.c_str(), &endp);
  if (endp != text.c_str() + text.size())
    return std::nullopt;
  return negative ? -v : v;
}
} // namespace

bool Parser::startsAttribute() {
  return tok.is(Token::l_square) || startsFullAttribute();
}

// Decides from the current token, plus one token of look ahead where that is not enough, and
// consumes nothing. It has to agree with the cases of parseAttribute: a token accepted here but
// not handled there would end in "expected an attribute".
bool Parser::startsFullAttribute() {
  switch (tok.kind()) {
  case Token::l_square:
    // The short form of a list; no type starts with `[`.
    return false;
  case Token::hash_identifier:
    return tok.spelling().size() > 1 && !Lexer::isDigit(tok.spelling()[1]);
  case Token::at_identifier:
  case Token::string:
  case Token::integer:
  case Token::floatliteral:
  case Token::l_brace:
    return true;
  case Token::minus: {
    Token::Kind next = peekKind();
    return next == Token::integer || next == Token::floatliteral;
  }
  case Token::bare_identifier:
    if (tok.spelling() == "true" || tok.spelling() == "false" ||
        tok.spelling() == "unit")
      return true;
    // These two words start an attribute only together with the bracket that follows, `array<` or
    // `loc(`. Without it the answer is false at once, and startsType() is not asked.
    if (tok.spelling() == "array" || tok.spelling() == "loc")
      return peekKind() ==
             (tok.spelling() == "array" ? Token::less : Token::l_paren);
    return startsType();
  default:
    return startsType();
  }
}

// A non-null `type` is the type the caller expects. It reaches numbers and dialect attributes, and
// it also turns off the reading of a trailing `: type`, leaving that colon to the caller. Strings,
// too, look for a colon only when no type was given. On failure the result is null.
Attribute Parser::parseAttribute(Type type) {
  ZelkorContext* ctx = getContext();
  SMLoc loc = tok.getLoc();
  switch (tok.kind()) {
  case Token::hash_identifier:
    if (tok.spelling().size() > 1 && !Lexer::isDigit(tok.spelling()[1]))
      return parseDialectAttribute(type);
    break;
  case Token::at_identifier:
    return parseSymbolRef();
  case Token::string: {
    // The contents are taken before consume() replaces the token, and the object stays in scope
    // until the attribute has been built from its view.
    StringContents contents(tok);
    StringRef value = contents.get();
    consume();
    if (!type && consumeIf(Token::colon)) {
      Type strType = parseType();
      if (!strType)
        return {};
      return StringAttr::get(value, strType);
    }
    return StringAttr::get(ctx, value);
  }
  case Token::integer:
  case Token::floatliteral:
    return parseNumberAttr(type, /*negative=*/false, loc);
  case Token::minus:
    consume();
    if (tok.isNot(Token::integer) && tok.isNot(Token::floatliteral)) {
      (void)emitTokenError("expected a number after '-'");
      return {};
    }
    return parseNumberAttr(type, /*negative=*/true, loc);
  case Token::l_square:
    return parseArrayAttr();
  case Token::l_brace: {
    NamedAttrList attrs;
    if (parseAttributeDict(attrs))
      return {};
    return attrs.getDictionary(ctx);
  }
  case Token::bare_identifier:
    if (tok.spelling() == "true" || tok.spelling() == "false") {
      bool value = tok.spelling() == "true";
      consume();
      return BoolAttr::get(ctx, value);
    }
    if (tok.spelling() == "unit") {
      consume();
      return UnitAttr::get(ctx);
    }
    if (tok.spelling() == "array" && peekKind() == Token::less)
      return parseDenseArray();
    if (tok.spelling() == "loc" && peekKind() == Token::l_paren)
      return parseLocation();
    break;
  default:
    break;
  }
  // Reached by tokens that matched no case above, among them a `#` followed by a digit, or `array`
  // and `loc` without their bracket. A type standing where an attribute is expected is wrapped in
  // a TypeAttr.
  if (startsType()) {
    Type t = parseType();
    if (!t)
      return {};
    return TypeAttr::get(t);
  }
  (void)emitTokenError("expected an attribute");
  return {};
}

// A shortcut for plain decimal integers that reads the table filled by parseNumberAttr. A null
// result means "not known" and not an error: nothing has been consumed or reported, so the caller
// can still take the full path.
IntegerAttr Parser::parseRememberedInteger(Type type) {
  // What `parseNumberAttr` remembers depends only on the value, its sign
  // and the type, and every type it remembers is an integer or index type:
  // a value found with `type` is what the full path would read.
  StringRef digits = tok.spelling();
  // Nine digits at most keep the sum below far from overflow and need no range check.
  if (!type || tok.isNot(Token::integer) || digits.size() > 9 ||
      !state.integers)
    return {};
  uint64_t magnitude = 0;
  for (char c : digits) {
    // A hexadecimal spelling such as `0x1f` is an integer token too and leaves here at the `x`.
    // For `42` the loop goes 0, 4, 4 * 10 + 2 = 42.
    if (!Lexer::isDigit(c))
      return {};
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  const ParserState::RememberedInteger& known =
      state.getRememberedInteger(magnitude, /*negative=*/false, type);
  // The slot found for these values may hold another number, so magnitude, sign and type are all
  // compared before its attribute is used.
  if (!known.attr || known.magnitude != magnitude || known.negative ||
      known.type != type)
    return {};
  consume();
  return known.attr;
}

// The current token must be the number itself; a minus sign has been consumed by then and arrives
// as `negative`. A type written out in the text has to fit the literal, or an error is reported. A
// type that merely came from the caller is less strict for other than float types: a float literal
// then becomes f64 and an integer with an unsuitable type becomes i64, so the caller has to check
// the type of what it gets.
Attribute Parser::parseNumberAttr(Type type, bool negative, SMLoc loc) {
  Token literal = tok;
  consume();
  // An explicit `: type` is read only when the caller expects no type.
  bool explicitType = false;
  if (!type && tok.is(Token::colon)) {
    consume();
    type = parseType();
    if (!type)
      return {};
    explicitType = true;
  }
  bool isFloatLiteral = literal.is(Token::floatliteral);
  // For a float type a decimal integer is an error, whether the type was written or expected: `1 :
  // f32` fails and `1.0 : f32` is read. A hexadecimal integer gives the bits, so `0x3F800000 :
  // f32` is 1.0. With a minus sign, or with more than 32 bits for f32, the pattern is refused by
  // the error below.
  if (auto floatType = dyn_cast_or_null<FloatType>(type)) {
    if (!isFloatLiteral) {
      // A hexadecimal integer gives the bit pattern of the value.
      if (literal.spelling().size() > 2 && literal.spelling()[1] == 'x' &&
          !negative) {
        std::optional<uint64_t> bits = literal.getUInt64Value();
        double value;
        if (floatType.getKind() == FloatType::F64 && bits) {
          std::memcpy(&value, &*bits, sizeof(value));
          return FloatAttr::get(type, value);
        }
        if (floatType.getKind() == FloatType::F32 && bits &&
            *bits <= UINT32_MAX) {
          uint32_t b32 = static_cast<uint32_t>(*bits);
          float f;
          std::memcpy(&f, &b32, sizeof(f));
          return FloatAttr::get(type, static_cast<double>(f));
        }
      }
      emitError(loc, "expected a floating-point literal for type ") << type;
      return {};
    }
    std::optional<double> value =
        parseFloatSpelling(literal.spelling(), negative);
    if (!value) {
      (void)emitError(loc, "invalid floating-point literal");
      return {};
    }
    // Kinds other than F64 are rounded to float and widened again, so the double that is stored
    // has float precision: 0.1 for f32 is kept as about 0.100000001. Spellings that round to the
    // same float thus give the same value.
    if (floatType.getKind() != FloatType::F64)
      *value = static_cast<double>(static_cast<float>(*value));
    return FloatAttr::get(type, *value);
  }
  if (isFloatLiteral) {
    if (explicitType) {
      emitError(loc, "floating-point literal is not valid for type ") << type;
      return {};
    }
    std::optional<double> value =
        parseFloatSpelling(literal.spelling(), negative);
    if (!value) {
      (void)emitError(loc, "invalid floating-point literal");
      return {};
    }
    return FloatAttr::get(FloatType::get(getContext(), FloatType::F64), *value);
  }
  // An integer without a usable type becomes i64. The step comes before the table lookup, so the
  // type in the key is the one the attribute really has.
  if (!type || !type.isIntOrIndex()) {
    if (explicitType) {
      emitError(loc, "integer literal is not valid for type ") << type;
      return {};
    }
    type = getContext()->getCommon().i64;
  }
  std::optional<uint64_t> magnitude = literal.getUInt64Value();
  // Stays null when the literal has no 64-bit magnitude. Such a number is neither looked up nor
  // stored, and its spelling is left to buildIntegerValue.
  ParserState::RememberedInteger* known = nullptr;
  if (magnitude) {
    known = &state.getRememberedInteger(*magnitude, negative, type);
    if (known->attr && known->magnitude == *magnitude &&
        known->negative == negative && known->type == type)
      return known->attr;
  }
  // These defaults serve index, which is no IntegerType and is read as a signless 64-bit value.
  unsigned width = 64;
  IntegerType::SignednessSemantics sign = IntegerType::Signless;
  if (auto intType = dyn_cast<IntegerType>(type)) {
    width = intType.getWidth();
    sign = intType.getSignedness();
  }
  std::optional<APInt> value =
      buildIntegerValue(literal, magnitude, negative, width, sign);
  if (!value) {
    emitError(loc, "integer literal out of range for type ") << type;
    return {};
  }
  IntegerAttr attr = IntegerAttr::get(type, *value);
  // Stored only after the range check has passed, so a hit in the table needs no check of its own.
  // The new entry replaces whatever the slot held. parseRememberedInteger reads the same entries,
  // so both must agree on the key.
  if (known)
    *known = {*magnitude, type, negative, attr};
  return attr;
}

// Returns the attribute remembered for the text at the current `[`, or calls `parse` and tries to
// remember its result. A hit skips `parse` altogether, so what `parse` yields may depend on
// nothing but the text, `kind` and `type`; any other input would need to become part of the key.
Attribute Parser::parseRememberedShortForm(TypeID kind, Type type,
                                           function_ref<Attribute()> parse) {
  using Cache = SpellingCache<ParserState::RememberedShortForm>;
  // A plain spelling is a `[...]` on one line holding nothing but digits,
  // lower-case words, signs, commas, spaces and nested `[...]` of the same.
  const char* start = tok.getLoc().getPointer();
  const char* end = lexer.getBufferEnd();
  if (tok.isNot(Token::l_square) || end - start < 2)
    return parse();
  // Remembered under the first bytes of the text, so that a repeat is found
  // without scanning it: a plain spelling closes its brackets exactly at
  // its end, so the text that starts with one is that spelling.
  uint32_t hash = Cache::hashPrefix(start, end, kShortFormKeyBytes);
  // The same text, say `[1, 2]`, can be read as different kinds of attribute or with different
  // element types. Mixing both into the hash keeps these readings apart, and the comparison after
  // the lookup covers hashes that still coincide.
  hash ^= static_cast<uint32_t>(
      std::hash<const void*>()(kind.getAsOpaquePointer()) * 31 +
      std::hash<const void*>()(type.getAsOpaquePointer()));
  Cache& cache = state.getSpellings().shortForms;
  ParserState::RememberedShortForm known;
  StringRef found = cache.lookupPrefix(start, end, hash, known);
  if (!found.empty() && known.kind == kind && known.type == type) {
    // No token of the list has been read on this path, so the lexer is restarted just behind the
    // matched text, as if `parse` had consumed it.
    resetToken(found.data() + found.size());
    return known.attr;
  }
  return rememberShortForm(kind, type, parse, hash);
}

// Runs after a miss, with the token still on `[` and `hash` computed for that same position. It
// first measures the text without consuming it, then parses and stores the result if the two
// agree.
Attribute Parser::rememberShortForm(TypeID kind, Type type,
                                    function_ref<Attribute()> parse,
                                    uint32_t hash) {
  using Cache = SpellingCache<ParserState::RememberedShortForm>;
  const char* start = tok.getLoc().getPointer();
  const char* end = lexer.getBufferEnd();
  const char* limit = end - start > static_cast<ptrdiff_t>(Cache::kMaxLength)
                          ? start + Cache::kMaxLength
                          : end;
  const char* plainEnd = nullptr;
  // Counts open brackets, the first `[` included. For `[1, [2, 3]]` it goes 1, 2, 1, 0, and
  // `plainEnd` is set behind the last `]`. A character outside the plain set, or reaching the
  // length limit, ends the scan with `plainEnd` null, and the list is then parsed without being
  // remembered.
  unsigned depth = 1;
  for (const char* p = start + 1; p < limit; ++p) {
    char c = *p;
    if (kPlain.has(c, kShortForm))
      continue;
    if (c == '[') {
      ++depth;
      continue;
    }
    if (c == ']' && --depth == 0)
      plainEnd = p + 1;
    if (c != ']' || depth == 0)
      break;
  }
  if (!plainEnd)
    return parse();
  Attribute attr = parse();
  // Remembered only when the reading took exactly the plain spelling.
  if (!attr || !readExactly(plainEnd))
    return attr;
  StringRef text(start, static_cast<size_t>(plainEnd - start));
  state.getSpellings().shortForms.insert(text, hash, {attr, kind, type});
  return attr;
}

// The values' own bytes serve as the cache key, so three elements make a 24-byte key. They are
// written and compared within one process, which is why the byte order does not matter here. Lists
// too long for the cache go straight to the context.
DenseI64ArrayAttr Parser::getDenseI64Array(ArrayRef<int64_t> values) {
  using Cache = SpellingCache<DenseI64ArrayAttr>;
  StringRef bytes(reinterpret_cast<const char*>(values.data()),
                  values.size() * sizeof(int64_t));
  // The context keeps the empty list at hand.
  if (values.empty() || bytes.size() > Cache::kMaxLength)
    return DenseI64ArrayAttr::get(getContext(), values);
  Cache& cache = state.getSpellings().i64Lists;
  uint32_t hash = Cache::hash(bytes);
  if (DenseI64ArrayAttr known = cache.lookup(bytes, hash))
    return known;
  DenseI64ArrayAttr attr = DenseI64ArrayAttr::get(getContext(), values);
  cache.insert(bytes, hash, attr);
  return attr;
}

// Elements are read without an expected type, so `[1, 2 : i8]` holds an i64 and an i8. After a
// comma another element must follow, which makes `[1,]` an error.
Attribute Parser::parseArrayAttr() {
  if (enterNesting())
    return {};
  NestingExit exit{this};
  consume(); // '['
  SmallVector<Attribute, 8> elements;
  if (!consumeIf(Token::r_square)) {
    do {
      Attribute element = parseAttribute();
      if (!element)
        return {};
      elements.push_back(element);
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_square, "to end the array"))
      return {};
  }
  return ArrayAttr::get(getContext(), elements);
}

// Appends to `attrs`, which may already hold entries of the caller. Those are left out of the
// duplicate check; only names read by this call are compared with each other. After a failure, the
// entries read so far remain in the list.
ParseResult Parser::parseAttributeDict(NamedAttrList& attrs) {
  if (enterNesting())
    return failure();
  NestingExit exit{this};
  if (parseToken(Token::l_brace))
    return failure();
  if (consumeIf(Token::r_brace))
    return success();
  size_t firstNew = attrs.size();
  // Repeated names are found by scanning while the dictionary is small and
  // through a set of the (uniqued) names once it is not.
  constexpr size_t kScanLimit = 16;
  std::unordered_set<const void*> seen;
  do {
    SMLoc nameLoc = tok.getLoc();
    // Declared outside the branches because `name` may point into it, and the name is used again
    // for the duplicate message further down.
    std::optional<StringContents> quoted;
    StringRef name;
    if (tok.is(Token::bare_identifier)) {
      name = tok.spelling();
    } else if (tok.is(Token::string)) {
      quoted.emplace(tok);
      name = quoted->get();
    } else {
      return emitTokenError("expected an attribute name");
    }
    if (name.empty())
      return emitError(nameLoc, "attribute names must not be empty");
    consume();
    // An unquoted name is its own spelling, remembered for its next use.
    StringAttr nameAttr;
    if (!quoted) {
      SpellingCache<StringAttr>& cache = state.getSpellings().attrNames;
      uint32_t hash = SpellingCache<StringAttr>::hash(name);
      nameAttr = cache.lookup(name, hash);
      if (!nameAttr) {
        nameAttr = StringAttr::get(getContext(), name);
        cache.insert(name, hash, nameAttr);
      }
    } else {
      nameAttr = StringAttr::get(getContext(), name);
    }
    bool repeated = false;
    size_t count = attrs.size() - firstNew;
    // The first 16 names are each compared with the ones before them. At the 17th, `count` is 16
    // and the set is still empty, so it is filled with those 16 names. From then on the insert
    // both tests a name and records it, keeping the set complete.
    if (count < kScanLimit) {
      for (size_t i = firstNew; i < attrs.size() && !repeated; ++i)
        repeated = (attrs.begin() + i)->getName() == nameAttr;
    } else {
      if (seen.empty())
        for (size_t i = firstNew; i < attrs.size(); ++i)
          seen.insert((attrs.begin() + i)->getName().getAsOpaquePointer());
      repeated = !seen.insert(nameAttr.getAsOpaquePointer()).second;
    }
    if (repeated)
      return emitError(nameLoc, "duplicate key '" + std::string(name) +
                                    "' in the attribute dictionary");
    if (!consumeIf(Token::equal)) {
      // A name without `=` stands for a unit value, as `a` does in `{a, b = 1}`. In a do-while
      // loop `continue` goes to the condition, so the comma is still consumed before the next
      // name.
      attrs.append(nameAttr, UnitAttr::get(getContext()));
      continue;
    }
    Attribute value = parseAttribute();
    if (!value)
      return failure();
    attrs.append(nameAttr, value);
  } while (consumeIf(Token::comma));
  return parseToken(Token::r_brace, "to end the attribute dictionary");
}

// Both tokens are consumed unchecked: parseAttribute has already seen `array` followed by `<`. The
// elements are packed into raw bytes without padding, with the number of elements counted beside
// them. `array<i16: 1, -2>` gives the bytes 01 00 FE FF and a count of 2, and `array<i32>` without
// a colon is the empty array.
Attribute Parser::parseDenseArray() {
  consume(); // 'array'
  consume(); // '<'
  SMLoc typeLoc = tok.getLoc();
  Type elementType = parseType();
  if (!elementType)
    return {};
  if (!isDenseElementType(elementType)) {
    emitError(typeLoc, "dense array elements must be i1, i8, i16, i32, i64, "
                       "f32 or f64, not ")
        << elementType;
    return {};
  }
  SmallVector<char, 64> raw;
  size_t count = 0;
  if (consumeIf(Token::colon)) {
    auto intType = dyn_cast<IntegerType>(elementType);
    unsigned width = intType ? intType.getWidth() : 0;
    do {
      SMLoc loc = tok.getLoc();
      // i1 elements may be words or integers, and each takes a whole byte. The words are tested
      // before the minus sign is consumed, so `-true` is refused as a missing integer.
      if (width == 1 && (tok.isKeyword("true") || tok.isKeyword("false"))) {
        raw.push_back(tok.spelling() == "true" ? 1 : 0);
        consume();
        ++count;
        continue;
      }
      bool negative = consumeIf(Token::minus);
      if (intType) {
        if (tok.isNot(Token::integer))
          return ((void)(emitTokenError("expected an integer element")),
                  Attribute());
        // The token is passed along before it is consumed because buildIntegerValue works from it.
        // The sign is handed over with it, so the range is judged on the signed number.
        std::optional<APInt> v = buildIntegerValue(
            tok, tok.getUInt64Value(), negative, width, IntegerType::Signless);
        if (!v) {
          emitError(loc, "integer literal out of range for type ")
              << elementType;
          return {};
        }
        consume();
        // Zero extension leaves just the element's own bits set: -1 as i8 gives 0xFF. Its lowest
        // `bytes` bytes come first in memory and are the ones appended.
        uint64_t bits = v->getZExtValue();
        size_t bytes = width == 1 ? 1 : width / 8;
        char buffer[8];
        std::memcpy(buffer, &bits, sizeof(bits)); // little-endian host
        raw.append(buffer, buffer + bytes);
      } else {
        // Unlike parseNumberAttr, this accepts an integer token for a float element, so
        // `array<f32: 1>` holds 1.0.
        if (tok.isNot(Token::floatliteral) && tok.isNot(Token::integer))
          return ((void)(emitTokenError("expected a floating-point element")),
                  Attribute());
        std::optional<double> v = parseFloatSpelling(tok.spelling(), negative);
        if (!v)
          return ((void)(emitError(loc, "invalid floating-point literal")),
                  Attribute());
        consume();
        if (cast<FloatType>(elementType).getKind() == FloatType::F32) {
          float f = static_cast<float>(*v);
          const char* p = reinterpret_cast<const char*>(&f);
          raw.append(p, p + sizeof(f));
        } else {
          const char* p = reinterpret_cast<const char*>(&*v);
          raw.append(p, p + sizeof(double));
        }
      }
      ++count;
    } while (consumeIf(Token::comma));
  }
  if (parseToken(Token::greater, "to end the dense array"))
    return {};
  return DenseArrayAttr::get(elementType, count,
                             ArrayRef<char>(raw.data(), raw.size()));
}

namespace {
/// The reference a quoted `@"..."` spells, decoded.
[[gnu::noinline]] FlatSymbolRefAttr getQuotedSymbolRef(ZelkorContext* ctx,
                                                       const Token& t) {
  return FlatSymbolRefAttr::get(ctx, t.getSymbolName());
}
} // namespace

// Gives a flat reference for `@a` and a nested one as soon as `::` follows. The root has its own
// method, which leaves a following `::` unread.
Attribute Parser::parseSymbolRef() {
  FlatSymbolRefAttr flat = parseSymbolRefRoot();
  if (tok.isNot(Token::colon_colon))
    return flat;
  return parseNestedSymbolRefs(flat);
}

// The current token must be an `@` name; this is not checked here. The cache key is the spelling
// with its `@`, while the reference is built from the name behind it. A quoted name bypasses the
// cache and is decoded each time.
FlatSymbolRefAttr Parser::parseSymbolRefRoot() {
  // An unquoted name is its own spelling: it needs no decoding, and the
  // reference it reads as is remembered for its next use.
  FlatSymbolRefAttr flat;
  StringRef spelling = tok.spelling();
  if (spelling.size() > 1 && spelling[1] != '"') {
    SpellingCache<FlatSymbolRefAttr>& cache = state.getSpellings().symbolRefs;
    flat = cache.lookup(spelling);
    if (!flat) {
      flat = FlatSymbolRefAttr::get(getContext(), spelling.substr(1));
      cache.insert(spelling, flat);
    }
  } else {
    flat = getQuotedSymbolRef(getContext(), tok);
  }
  consume();
  return flat;
}

// For `@a::@b::@c` the root is `@a` and the list holds `@b` and `@c`, in the order written. A `::`
// without a name after it gives a null result.
Attribute Parser::parseNestedSymbolRefs(FlatSymbolRefAttr root) {
  ZelkorContext* ctx = getContext();
  SmallVector<FlatSymbolRefAttr, 2> nested;
  while (tok.is(Token::colon_colon)) {
    consume();
    if (tok.isNot(Token::at_identifier))
      return ((void)(emitTokenError(
                  "expected a nested symbol reference after '::'")),
              Attribute());
    nested.push_back(FlatSymbolRefAttr::get(ctx, tok.getSymbolName()));
    consume();
  }
  return SymbolRefAttr::get(root.getAttr(), nested);
}

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

namespace {
/// Reads up to nine decimal digits at `p` (so that the value fits in 32
/// bits) into `value`; the position after them, or null when there are
/// none or more.
const char* readShortDecimal(const char* p, const char* end, unsigned& value) {
  const char* start = p;
  const char* stop = end - p > 9 ? p + 9 : end;
  value = 0;
  while (p < stop && Lexer::isDigit(*p))
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == start || (p < end && Lexer::isDigit(*p)))
    return nullptr;
  return p;
}
} // namespace

// The current token must be the word `loc`, as the direct reading starts from its end. That
// reading leaves the token alone until the whole form has matched, so giving up at any point lets
// the token path start again from `loc`.
LocationAttr Parser::parseLocation() {
  // The usual `loc("file":line:col)`, written without spaces, escapes or
  // other number forms, is read straight from the text; anything else (or
  // anything that is not quite this) takes the tokens below.
  const char* end = lexer.getBufferEnd();
  const char* p = tok.end();
  if (end - p > 2 && p[0] == '(' && p[1] == '"') {
    const char* name = p + 2;
    // The file of the last such location is spelled the same way: its name
    // holds none of the characters that stop the scan below.
    FileLineColLoc& last = state.lastWrittenLoc;
    StringRef lastFile = last ? last.getFilename() : StringRef();
    // The length is tested first, so that the closing quote can be looked at without passing the
    // end of the buffer. That quote also keeps a longer name that merely starts with the last one
    // from matching.
    bool sameFile =
        last && static_cast<size_t>(end - name) > lastFile.size() &&
        name[lastFile.size()] == '"' &&
        equalsShortString(StringRef(name, lastFile.size()), lastFile);
    // With the same file the scan starts on the closing quote and stops at once. Otherwise it
    // walks the name and stops at a backslash or a line break as well, and the test for `"` below
    // then sends those to the token path.
    const char* q = name + (sameFile ? lastFile.size() : 0);
    while (q < end && *q != '"' && *q != '\\' && *q != '\n' && *q != '\r')
      ++q;
    unsigned line, column;
    if (end - q > 1 && q[0] == '"' && q[1] == ':') {
      StringRef file(name, static_cast<size_t>(q - name));
      const char* r = readShortDecimal(q + 2, end, line);
      // Nothing may stand between the parts: `loc("a.c":12:7)` passes with 12 and 7, while a space
      // before the `)` fails here. Only after the `)` has been seen is the token moved.
      if (r && end - r > 1 && *r == ':' &&
          (r = readShortDecimal(r + 1, end, column)) && r < end && *r == ')') {
        resetToken(r + 1);
        // `last` refers to the parser state, so this also sets the file that the next location is
        // compared with. The token path does not touch it, which keeps names with escapes out of
        // the comparison.
        last = sameFile ? FileLineColLoc::get(last, line, column)
                        : FileLineColLoc::get(getContext(), file, line, column);
        return last;
      }
    }
  }
  consume(); // 'loc'
  if (parseToken(Token::l_paren, "after 'loc'"))
    return {};
  LocationAttr loc = parseLocationInstance();
  if (!loc || parseToken(Token::r_paren, "to end the location"))
    return {};
  return loc;
}

// Reads what stands between the parentheses of `loc(...)` and leaves the closing one to the
// caller. A string followed by a colon is a file position; any other string is a name.
// `"f"("a.c":3:4)` becomes the name `f` with the file position as its child, and a name alone gets
// the unknown location as child.
LocationAttr Parser::parseLocationInstance() {
  ZelkorContext* ctx = getContext();
  if (consumeKeywordIf("unknown"))
    return UnknownLoc::get(ctx);
  if (tok.isNot(Token::string))
    return ((void)(emitTokenError("expected a location")), LocationAttr());
  StringContents contents(tok);
  StringRef text = contents.get();
  consume();
  if (consumeIf(Token::colon)) {
    // "file":line:col
    SMLoc lineLoc = tok.getLoc();
    // Compared with the direct reading, numbers here may have more digits or another form, up to
    // 4294967295. The value is taken before the token is consumed.
    std::optional<uint64_t> line =
        tok.is(Token::integer) ? tok.getUInt64Value() : std::nullopt;
    if (!line || *line > UINT32_MAX)
      return ((void)(emitTokenError("expected a line number")), LocationAttr());
    consume();
    (void)lineLoc;
    if (parseToken(Token::colon, "after the line number"))
      return {};
    std::optional<uint64_t> column =
        tok.is(Token::integer) ? tok.getUInt64Value() : std::nullopt;
    if (!column || *column > UINT32_MAX)
      return ((void)(emitTokenError("expected a column number")),
              LocationAttr());
    consume();
    return FileLineColLoc::get(ctx, text, static_cast<unsigned>(*line),
                               static_cast<unsigned>(*column));
  }
  // "name" or "name"(child)
  LocationAttr child = UnknownLoc::get(ctx);
  if (consumeIf(Token::l_paren)) {
    // Names can be nested in one another through this recursion, so each level counts against the
    // nesting limit. The level is given back before the child is tested, so the early return on
    // failure leaves the count balanced.
    if (enterNesting())
      return {};
    child = parseLocationInstance();
    exitNesting();
    if (!child || parseToken(Token::r_paren, "to end the location"))
      return {};
  }
  return NameLoc::get(StringAttr::get(ctx, text), child);
}

// Called with the token on `loc`. Absent means that nothing was consumed and the word is free for
// another reading. Once a `(` follows, the location is required, and a fault in it gives Failure
// with a null `result`.
OptionalResult Parser::parseOptionalLocationAtKeyword(LocationAttr& result) {
  // A `(` right after the keyword needs no look ahead.
  const char* after = tok.end();
  bool paren = after < lexer.getBufferEnd() && *after == '(';
  if (!paren && peekKind() != Token::l_paren)
    return OptionalResult::Absent;
  result = parseLocation();
  return result ? OptionalResult::Success : OptionalResult::Failure;
}

//===----------------------------------------------------------------------===//
// Dialect attributes and types
//===----------------------------------------------------------------------===//

namespace {
/// Finds the `>` that closes the `<` just before `p`, skipping nested
/// brackets and strings; null when the text ends first. Every nested `<`
/// that may open a dialect body (it follows a name) is remembered in
/// `known` with its `>`, so that reading nested bodies does not scan them
/// again: the work stays linear in the text however deep the nesting.
const char* findBodyEnd(const char* p, const char* begin, const char* end,
                        std::unordered_map<const char*, const char*>& known) {
  // The keys are the addresses of the `<` characters in the source, so `p` must stand directly
  // behind one. A hit ends the search without looking at the body.
  if (auto it = known.find(p - 1); it != known.end())
    return it->second;
  constexpr size_t kMaxKnown = 1u << 16;
  struct Open {
    char closer;
    const char* at;
  };
  SmallVector<Open, 16> opens;
  // The list starts with the bracket the caller has already passed and returns as soon as it
  // becomes empty. So it has at least one entry whenever a closer is met, and the pop below needs
  // no test.
  opens.push_back({'>', p - 1});
  while (p < end) {
    char c = *p;
    // Brackets inside a string do not count. A backslash takes the next character with it, so an
    // escaped quote does not end the string. A line break or the end of the text before the
    // closing quote makes the body unbalanced.
    if (c == '"') {
      ++p;
      while (p < end && *p != '"' && *p != '\n') {
        if (*p == '\\' && p + 1 < end)
          ++p;
        ++p;
      }
      if (p >= end || *p != '"')
        return nullptr;
      ++p;
      continue;
    }
    // The `>` of an arrow closes nothing. Without this step a body such as `<(i32) -> i32>` would
    // end at the arrow.
    if (c == '-' && p + 1 < end && p[1] == '>') {
      p += 2;
      continue;
    }
    switch (c) {
    case '<': {
      bool afterName = p > begin && Lexer::isIdentifierChar(p[-1]);
      opens.push_back({'>', afterName ? p : nullptr});
      break;
    }
    case '[':
      opens.push_back({']', nullptr});
      break;
    case '(':
      opens.push_back({')', nullptr});
      break;
    case '{':
      opens.push_back({'}', nullptr});
      break;
    case '>':
    case ']':
    case ')':
    case '}': {
      Open open = opens.pop_back_val();
      // Brackets must close in the order they were opened: in `<(>` the `>` meets an open `(`, and
      // the result is null.
      if (open.closer != c)
        return nullptr;
      if (opens.empty())
        return p;
      // The cap of 65536 entries bounds the memory used. A bracket that is not recorded is simply
      // scanned again when its body is read. The outermost pair returned above is not recorded
      // either.
      if (open.at && known.size() < kMaxKnown)
        known.emplace(open.at, p);
      break;
    }
    default:
      break;
    }
    ++p;
  }
  return nullptr;
}
} // namespace

// Handles both spellings of a dialect attribute or type. It finds where the body ends in the text,
// parses that stretch with a parser of its own, and then moves this parser behind it. Depending on
// `isType`, one of the two results is filled; it may be used only when true is returned.
bool Parser::parseDialectSymbol(bool isType, Type attrType,
                                Attribute& attrResult, Type& typeResult) {
  SMLoc nameLoc = tok.getLoc();
  StringRef spelling = tok.spelling().substr(1);
  size_t dot = spelling.find('.');
  StringRef ns = spelling.substr(0, dot);
  const char* bodyBegin;
  const char* bodyEnd;
  const char* resume;
  const char* bufferEnd = lexer.getBufferEnd();
  if (dot != StringRef::npos) {
    // `!ns.body` or `!ns.body<...>`.
    bodyBegin = spelling.data() + dot + 1;
    bodyEnd = tok.end();
    // The `<` must touch the name. In this form the body includes the name and its brackets, so
    // `!d.vec<4>` has the body `vec<4>`. In the other form the outer brackets are left out, and
    // `!d<vec<4>>` has that same body.
    if (bodyEnd < bufferEnd && *bodyEnd == '<') {
      const char* close = findBodyEnd(bodyEnd + 1, lexer.getBufferBegin(),
                                      bufferEnd, state.dialectBodyEnds);
      if (!close) {
        (void)emitError(SMLoc::getFromPointer(bodyEnd),
                        "unbalanced '<' in the dialect symbol body");
        return false;
      }
      bodyEnd = close + 1;
    }
    resume = bodyEnd;
    if (bodyBegin == bodyEnd) {
      (void)emitError(nameLoc, "expected a dialect symbol body after the '.'");
      return false;
    }
  } else {
    consume();
    if (tok.isNot(Token::less)) {
      (void)emitTokenError(std::string("expected '<' or '.' after '") +
                           (isType ? "!" : "#") + std::string(ns) + "'");
      return false;
    }
    bodyBegin = tok.end();
    bodyEnd = findBodyEnd(bodyBegin, lexer.getBufferBegin(), bufferEnd,
                          state.dialectBodyEnds);
    if (!bodyEnd) {
      (void)emitError("unbalanced '<' in the dialect symbol body");
      return false;
    }
    resume = bodyEnd + 1;
  }
  StringRef body(bodyBegin, static_cast<size_t>(bodyEnd - bodyBegin));

  // A type spelling seen before reads the same if its dialect says so. A
  // remembered spelling nests fewer levels than it has bytes, so away from
  // the nesting limit it cannot reach it.
  using Cache = SpellingCache<Type>;
  StringRef whole(nameLoc.getPointer(),
                  static_cast<size_t>(resume - nameLoc.getPointer()));
  // A hit does not go through enterNesting(), so near the limit the cache is left alone and the
  // full path applies the limit itself.
  bool rememberable = isType && whole.size() <= Cache::kMaxLength &&
                      state.nesting + Cache::kMaxLength < kMaxNestingDepth;
  uint32_t wholeHash = 0;
  if (rememberable) {
    wholeHash = Cache::hash(whole);
    if (Type known =
            state.getSpellings().dialectTypes.lookup(whole, wholeHash)) {
      typeResult = known;
      resetTokenAcrossLines(resume);
      return true;
    }
  }

  Dialect* dialect = state.getLoadedDialect(ns);
  if (!dialect) {
    (void)emitError(nameLoc, std::string(isType ? "type" : "attribute") +
                                 " of unknown dialect '" + std::string(ns) +
                                 "'");
    return false;
  }
  if (enterNesting())
    return false;
  NestingExit exit{this};

  // The body parser sees only the text between these two pointers, so a hook cannot read past its
  // own closing bracket. It shares `state`, and with it the nesting level, the caches and the
  // error count compared below.
  Parser bodyParser(state, bodyBegin, bodyEnd, *this);
  unsigned errorsBefore = state.errorCount;
  bool ok;
  if (ns == "builtin") {
    // `!builtin.token` and friends: the body is a builtin spelling.
    if (isType)
      typeResult = bodyParser.parseType();
    else
      attrResult = bodyParser.parseAttribute(attrType);
  } else {
    DialectBodyParser hookParser(bodyParser, nameLoc, body);
    if (isType)
      typeResult = dialect->parseType(hookParser);
    else
      attrResult = dialect->parseAttribute(hookParser, attrType);
  }
  ok = isType ? static_cast<bool>(typeResult) : static_cast<bool>(attrResult);
  if (!ok) {
    // The hook's own messages stand alone; add one only when it gave none.
    if (state.errorCount == errorsBefore)
      (void)emitError(nameLoc,
                      std::string("failed to parse the body of dialect ") +
                          (isType ? "type" : "attribute") + " '" +
                          (isType ? "!" : "#") + std::string(ns) + "'");
    return false;
  }
  // A hook can report an error and still return a result. The result is then dropped, and as the
  // message has already been given, none is added.
  if (state.errorCount != errorsBefore)
    return false;
  // The body has to be used up: `!builtin<i32 i64>` yields i32 and fails here because of the text
  // left over.
  if (!bodyParser.atEnd()) {
    (void)bodyParser.emitError("unexpected text after the dialect symbol body");
    return false;
  }
  // Stored only after all checks have passed, since a later hit repeats none of them. The dialect
  // has to declare that its types depend on their spelling alone; otherwise the same text might
  // have to give another type later.
  if (rememberable && ns != "builtin" && dialect->typesReadOnlyTheirSpelling())
    state.getSpellings().dialectTypes.insert(whole, wholeHash, typeResult);
  // The body was read by another parser, and this one still stands at the start of the symbol or
  // at its `<`. Lexing therefore resumes at `resume`, which lies behind the closing bracket in
  // both forms.
  resetTokenAcrossLines(resume);
  return true;
}

Attribute Parser::parseDialectAttribute(Type type) {
  Attribute attr;
  Type unused;
  if (!parseDialectSymbol(/*isType=*/false, type, attr, unused))
    return {};
  return attr;
}

Type Parser::parseDialectType() {
  Attribute unused;
  Type type;
  if (!parseDialectSymbol(/*isType=*/true, {}, unused, type))
    return {};
  return type;
}

} // namespace zelkor::asmparser
