// The `AsmParser` readers over the parser, shared by op and dialect parsers.
#ifndef ZELKOR_LIB_ASMPARSER_ASMPARSERIMPL_H
#define ZELKOR_LIB_ASMPARSER_ASMPARSERIMPL_H

#include "Parser.h"

namespace zelkor::asmparser {

/// The readers of `AsmParser`, implemented over a `Parser`; the op and
/// dialect parsers derive from it.
template <typename BaseT> class AsmParserImpl : public BaseT {
public:
  using Delimiter = AsmParser::Delimiter;

  // The base is built first, from the parser's own `tok` and `lexer`. In the initializers `parser`
  // still means the argument, while in the methods below it means the member reference, so the
  // `Parser` has to outlive this object.
  AsmParserImpl(Parser& parser, SMLoc nameLoc)
      : BaseT(parser.getContext(), parser.tok, parser.lexer), parser(parser),
        nameLoc(nameLoc) {}

  SMLoc getNameLoc() const override { return nameLoc; }
  Location getEncodedSourceLoc(SMLoc loc) override {
    return parser.getEncodedLoc(loc);
  }
  InFlightDiagnostic emitError(SMLoc loc, StringRef message = {}) override {
    return parser.emitError(loc, message);
  }

  //===--------------------------------------------------------------------===//
  // Keywords and strings
  //===--------------------------------------------------------------------===//

  using BaseT::parseKeyword;
  ParseResult parseKeyword(StringRef* keyword) override {
    // `this->` is needed because the base depends on `BaseT`: an unqualified name would not be
    // looked up there when the template is defined.
    if (succeeded(this->parseOptionalKeyword(keyword)))
      return success();
    return parser.emitTokenError("expected a keyword");
  }
  ParseResult parseKeywordOrString(std::string* result) override {
    if (succeeded(parseOptionalKeywordOrString(result)))
      return success();
    return parser.emitTokenError("expected valid keyword or string");
  }
  ParseResult parseOptionalKeywordOrString(std::string* result) override {
    // `*result` is filled while the token is still current, and only then does `consume()` move
    // on. When the token is neither kind, nothing is consumed and `*result` keeps its old value,
    // so the caller can try another reading.
    const Token& t = parser.getToken();
    if (t.is(Token::bare_identifier))
      *result = std::string(t.spelling());
    else if (t.is(Token::string))
      *result = t.getStringValue();
    else
      return failure();
    parser.consume();
    return success();
  }
  ParseResult parseString(std::string* result) override {
    if (succeeded(parseOptionalString(result)))
      return success();
    return parser.emitTokenError("expected a string");
  }
  ParseResult parseOptionalString(std::string* result) override {
    const Token& t = parser.getToken();
    if (t.isNot(Token::string))
      return failure();
    *result = t.getStringValue();
    parser.consume();
    return success();
  }

  //===--------------------------------------------------------------------===//
  // Integers, attributes, types
  //===--------------------------------------------------------------------===//

  ParseResult parseOptionalInteger(APInt& result) override {
    // Only `Success` maps to success. Every other outcome becomes a plain failure, so a caller
    // cannot tell those outcomes apart from the return value.
    return success(parser.parseOptionalInteger(result) ==
                   OptionalResult::Success);
  }
  ParseResult parseAttribute(Attribute& result, Type type = {}) override {
    // A null attribute is the parser's sign of failure, so `result` is overwritten even when this
    // fails.
    result = parser.parseAttribute(type);
    return success(static_cast<bool>(result));
  }
  ParseResult parseOptionalAttribute(Attribute& result,
                                     Type type = {}) override {
    // Clearing first means a caller sees null, not a stale value, when no attribute starts here. A
    // failure can also come from `parseAttribute` after the start check has passed.
    result = {};
    if (!parser.startsAttribute())
      return failure();
    return parseAttribute(result, type);
  }
  using BaseT::parseAttribute;
  ParseResult parseFlatSymbolRefAttr(FlatSymbolRefAttr& result,
                                     Type type) override {
    // Handles a symbol reference directly; any other token goes to the general base reader. `@a`
    // alone returns the root as it is, while `@a::@b` continues into the nested references, and
    // that result must then cast to `FlatSymbolRefAttr`. `loc` is taken before the root is read so
    // that it refers to the start of the reference.
    if (parser.getToken().isNot(Token::at_identifier))
      return BaseT::parseFlatSymbolRefAttr(result, type);
    SMLoc loc = parser.getToken().getLoc();
    FlatSymbolRefAttr root = parser.parseSymbolRefRoot();
    if (parser.getToken().isNot(Token::colon_colon)) {
      result = root;
      return success();
    }
    return this->castParsedAttribute(loc, parser.parseNestedSymbolRefs(root),
                                     result);
  }
  ParseResult parseIntegerAttr(IntegerAttr& result, Type type) override {
    if (parser.getToken().isNot(Token::integer))
      return BaseT::parseIntegerAttr(result, type);
    // A hit returns without consuming anything here, so this relies on the parser having moved
    // past the literal itself. A null result falls through to the ordinary number path, which
    // starts from the current token.
    if (IntegerAttr known = parser.parseRememberedInteger(type)) {
      result = known;
      return success();
    }
    SMLoc loc = parser.getToken().getLoc();
    return this->castParsedAttribute(
        loc, parser.parseNumberAttr(type, /*negative=*/false, loc), result);
  }
  Attribute parseRememberedShortForm(TypeID kind, Type type,
                                     function_ref<Attribute()> parse) override {
    return parser.parseRememberedShortForm(kind, type, parse);
  }
  DenseI64ArrayAttr getDenseI64ArrayAttr(ArrayRef<int64_t> values) override {
    return parser.getDenseI64Array(values);
  }
  ParseResult parseSymbolName(StringAttr& result) override {
    if (succeeded(parseOptionalSymbolName(result)))
      return success();
    return parser.emitTokenError(
        "expected valid '@'-identifier for symbol name");
  }
  ParseResult parseOptionalSymbolName(StringAttr& result) override {
    const Token& t = parser.getToken();
    if (t.isNot(Token::at_identifier))
      return failure();
    // The name is turned into a `StringAttr` before `consume()` replaces the current token.
    result = StringAttr::get(parser.getContext(), t.getSymbolName());
    parser.consume();
    return success();
  }
  ParseResult parseOptionalAttrDict(NamedAttrList& result) override {
    // A missing dictionary counts as success and leaves `result` untouched, unlike the optional
    // readers that return failure for absence.
    if (parser.getToken().isNot(Token::l_brace))
      return success();
    return parser.parseAttributeDict(result);
  }
  ParseResult parseOptionalAttrDictWithKeyword(NamedAttrList& result) override {
    // Once the keyword has been consumed the dictionary is no longer optional: `attributes`
    // without a following `{` is an error, while no keyword at all is success.
    if (!parser.consumeKeywordIf("attributes"))
      return success();
    if (parser.getToken().isNot(Token::l_brace))
      return parser.emitTokenError("expected '{' after 'attributes'");
    return parser.parseAttributeDict(result);
  }

  ParseResult parseType(Type& result) override {
    return parser.parseTypeInto(result);
  }
  ParseResult parseOptionalType(Type& result) override {
    result = {};
    if (!parser.startsType())
      return failure();
    return parser.parseTypeInto(result);
  }
  using BaseT::parseType;
  ParseResult parseTypeList(SmallVectorImpl<Type>& result) override {
    return parser.parseTypeListNoParens(result);
  }
  ParseResult parseArrowTypeList(SmallVectorImpl<Type>& result) override {
    // A `ParseResult` converts to true on failure, so this branch is taken when the arrow is
    // missing.
    if (parser.parseToken(Token::arrow))
      return failure();
    return parser.parseFunctionResultTypes(result);
  }
  ParseResult parseDimensionList(SmallVectorImpl<int64_t>& dims,
                                 bool allowDynamic = true,
                                 bool withTrailingX = true) override {
    return parser.parseDimensionList(dims, allowDynamic, withTrailingX);
  }

  ParseResult parseCommaSeparatedList(Delimiter delimiter,
                                      function_ref<ParseResult()> parseElement,
                                      StringRef contextMessage = {}) override {
    // `eof` stands for "no delimiter". `None` leaves both kinds at that value, which skips the
    // opening and closing steps below.
    Token::Kind open = Token::eof, close = Token::eof;
    bool optional = false;
    switch (delimiter) {
    case Delimiter::None:
      break;
    // Each optional form only sets the flag, then falls through to share the token pair of its
    // required form.
    case Delimiter::OptionalParen:
      optional = true;
      [[fallthrough]];
    case Delimiter::Paren:
      open = Token::l_paren;
      close = Token::r_paren;
      break;
    case Delimiter::OptionalSquare:
      optional = true;
      [[fallthrough]];
    case Delimiter::Square:
      open = Token::l_square;
      close = Token::r_square;
      break;
    case Delimiter::OptionalLessGreater:
      optional = true;
      [[fallthrough]];
    case Delimiter::LessGreater:
      open = Token::less;
      close = Token::greater;
      break;
    case Delimiter::OptionalBraces:
      optional = true;
      [[fallthrough]];
    case Delimiter::Braces:
      open = Token::l_brace;
      close = Token::r_brace;
      break;
    }
    if (open != Token::eof) {
      // An absent optional list succeeds with no call to `parseElement`. Once the opening token is
      // present, the list is parsed just like the required form.
      if (optional && parser.getToken().isNot(open))
        return success();
      if (parser.parseToken(open, contextMessage))
        return failure();
      // Accepts an empty list such as `()`. This check is made only with delimiters, so `None`
      // needs at least one element.
      if (parser.consumeIf(close))
        return success();
    }
    if (parseElement())
      return failure();
    // A comma commits to another element, so with `[4, ]` `parseElement` is called at `]`. For
    // `[4, 5]`, the first call reads 4, the comma leads to a second call for 5, and the loop ends
    // at `]`, which the closing step takes.
    while (parser.consumeIf(Token::comma))
      if (parseElement())
        return failure();
    if (open != Token::eof)
      return parser.parseToken(close, contextMessage);
    return success();
  }
  using BaseT::parseCommaSeparatedList;

protected:
  // The protected overrides from here on are hooks through which the base class reaches the
  // `Parser` for diagnostics and lookahead.
  ParseResult emitExpectedToken(Token::Kind kind) override {
    return parser.emitExpectedToken(kind, {});
  }
  ParseResult emitExpectedKeyword(StringRef keyword) override {
    return parser.emitExpectedKeyword(keyword);
  }
  bool startsFullAttributeAfterToken() override {
    return parser.startsFullAttribute();
  }
  bool startsFullTypeAtKeyword() override { return parser.startsType(); }

  Parser& parser;
  SMLoc nameLoc;
};

/// Reads the body of a dialect attribute or type.
class DialectBodyParser : public AsmParserImpl<DialectAsmParser> {
public:
  // `body` is a non-owning view, so the text behind it must stay alive as long as
  // `getFullSymbolSpec()` may be used. It is only stored here; the reading itself goes through
  // `parser`.
  DialectBodyParser(Parser& parser, SMLoc nameLoc, StringRef body)
      : AsmParserImpl(parser, nameLoc), body(body) {}
  StringRef getFullSymbolSpec() const override { return body; }

private:
  StringRef body;
};

} // namespace zelkor::asmparser

#endif
