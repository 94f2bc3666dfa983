// The parser and printer interfaces of custom op, attribute and type forms.
#ifndef ZELKOR_IR_OPIMPLEMENTATION_H
#define ZELKOR_IR_OPIMPLEMENTATION_H

#include "zelkor/IR/Builders.h"
#include "zelkor/IR/OpDefinition.h"
#include "zelkor/Support/Hashing.h"

#include <optional>
#include <string>
#include <type_traits>

namespace zelkor {

namespace OpTrait {
/// Inside the regions of an op with this trait, ops of the op's own dialect
/// are written without their dialect prefix (`return` in a `func.func`).
template <typename ConcreteType>
class OwnDialectIsDefaultInRegions
    : public TraitBase<ConcreteType, OwnDialectIsDefaultInRegions> {};
} // namespace OpTrait

namespace detail {
/// Whether the short form of an attribute class reads the same wherever it
/// appears (the dense arrays' `[1, 2]`), so that a parser may remember it.
template <typename AttrT> struct ShortFormReadsOnlyItsSpelling {
  static constexpr bool value = false;
};
template <typename T>
struct ShortFormReadsOnlyItsSpelling<DenseArrayAttrImpl<T>> {
  static constexpr bool value = true;
};
/// Whether the short form of an attribute class always writes some text
/// (the dense arrays' `[...]`), so that a printer need not check whether it
/// wrote any.
template <typename AttrT> struct ShortFormAlwaysWrites {
  static constexpr bool value = false;
};
template <typename T> struct ShortFormAlwaysWrites<DenseArrayAttrImpl<T>> {
  static constexpr bool value = true;
};
} // namespace detail

/// A position in the text being parsed.
struct SMLoc {
  const char* ptr = nullptr;
  static SMLoc getFromPointer(const char* p) { return SMLoc{p}; }
  const char* getPointer() const { return ptr; }
  bool isValid() const { return ptr != nullptr; }
  bool operator==(const SMLoc& o) const { return ptr == o.ptr; }
};

namespace asmparser {
class Lexer;
} // namespace asmparser

namespace detail {
/// One token of the text form: the text parser keeps its current token in
/// one, which the inline readers of `AsmParser` look at. The spelling points
/// into the source buffer, which outlives the parse.
class ParserToken {
public:
  enum Kind : uint8_t {
    eof,
    error,
    // Identifiers; the spelling keeps the sigil.
    bare_identifier,        // foo, func.func, i32
    at_identifier,          // @foo, @"quoted name"
    hash_identifier,        // #shard, #0 (result numbers of a pack use)
    exclamation_identifier, // !shard.sharding
    percent_identifier,     // %arg0, %0
    caret_identifier,       // ^bb0
    // Literals.
    integer, // 42, 0x2A
    floatliteral,
    string,
    // Punctuation.
    l_paren,
    r_paren,
    l_square,
    r_square,
    l_brace,
    r_brace,
    less,
    greater,
    comma,
    colon,
    colon_colon,
    equal,
    arrow,
    minus,
    plus,
    question,
    star,
  };

  ParserToken() = default;
  ParserToken(Kind kind, StringRef spelling)
      : text(spelling.data()),
        sizeAndKind(spelling.size() |
                    (static_cast<uint64_t>(kind) << kKindShift)) {}

  Kind kind() const { return static_cast<Kind>(sizeAndKind >> kKindShift); }
  StringRef spelling() const {
    return StringRef(text, static_cast<size_t>(sizeAndKind & kSizeMask));
  }
  bool is(Kind k) const { return kind() == k; }
  bool isNot(Kind k) const { return kind() != k; }
  bool isKeyword(StringRef word) const {
    return is(bare_identifier) && equalsShortString(spelling(), word);
  }
  SMLoc getLoc() const { return SMLoc::getFromPointer(text); }
  const char* end() const {
    return text + static_cast<size_t>(sizeAndKind & kSizeMask);
  }

  // The text parser's readers of literal tokens.
  /// The value of an integer token when it fits in 64 bits.
  std::optional<uint64_t> getUInt64Value() const;
  /// The decoded contents of a string token (or of the quoted part of an
  /// `@"..."` identifier).
  std::string getStringValue() const;
  /// The symbol name of an at_identifier, decoded when quoted.
  std::string getSymbolName() const;

private:
  // Sixteen bytes, so that a token is passed and returned in registers:
  // where the spelling starts, and its size with the kind in the top byte.
  static constexpr unsigned kKindShift = 56;
  static constexpr uint64_t kSizeMask = (uint64_t(1) << kKindShift) - 1;
  const char* text = nullptr;
  uint64_t sizeAndKind = 0; // eof, empty
};
static_assert(sizeof(ParserToken) == 16, "a token fits in two registers");
} // namespace detail

//===----------------------------------------------------------------------===//
// Printers
//===----------------------------------------------------------------------===//

/// Writes attributes and types; the base of the op and dialect printers.
class AsmPrinter {
public:
  explicit AsmPrinter(raw_ostream& os) : os(os) {}
  virtual ~AsmPrinter();
  /// The stream the printer writes to; hooks write most of their text
  /// through it, so it is reached without a virtual call.
  raw_ostream& getStream() const { return os; }

  virtual void printType(Type type) = 0;
  virtual void printAttribute(Attribute attr) = 0;
  /// An attribute without its type suffix (`4` for `4 : index`).
  virtual void printAttributeWithoutType(Attribute attr) = 0;
  /// Writes the printer's alias for the attribute; fails when it has none
  /// (this printer defines no aliases), as it does for every attribute
  /// while `mayPrintAliases` is false.
  virtual LogicalResult printAlias(Attribute attr) = 0;
  virtual LogicalResult printAlias(Type type) = 0;
  /// `@name`, quoted when the name is not a bare identifier.
  virtual void printSymbolName(StringRef name) = 0;
  /// A bare keyword when the text is one, else a quoted string.
  virtual void printKeywordOrString(StringRef keyword) = 0;
  virtual void printString(StringRef value) = 0;
  /// Extents joined by `x`, `?` for the dynamic marker.
  virtual void printDimensionList(ArrayRef<int64_t> shape) = 0;

  /// The stripped form of an attribute class `AttrT`: the alias if any,
  /// else the class's own short form (`attr.print(printer)`), else, when
  /// that wrote nothing, the full attribute.
  template <typename AttrT> void printStrippedAttrOrType(AttrT attr) {
    if (mayPrintAliases && succeeded(printAlias(attr)))
      return;
    if constexpr (detail::ShortFormAlwaysWrites<AttrT>::value) {
      attr.print(*this);
    } else {
      raw_ostream& os = getStream();
      uint64_t before = os.tell();
      attr.print(*this);
      if (os.tell() == before)
        printAttrOrTypeFull(attr);
    }
  }

  [[gnu::always_inline]] AsmPrinter& operator<<(StringRef s) {
    getStream() << s;
    return *this;
  }
  [[gnu::always_inline]] AsmPrinter& operator<<(const char* s) {
    getStream() << s;
    return *this;
  }
  AsmPrinter& operator<<(const std::string& s) {
    getStream() << s;
    return *this;
  }
  AsmPrinter& operator<<(char c) {
    getStream() << c;
    return *this;
  }
  AsmPrinter& operator<<(int64_t v) {
    getStream() << v;
    return *this;
  }
  AsmPrinter& operator<<(uint64_t v) {
    getStream() << v;
    return *this;
  }
  AsmPrinter& operator<<(int v) {
    getStream() << v;
    return *this;
  }
  AsmPrinter& operator<<(unsigned v) {
    getStream() << v;
    return *this;
  }
  AsmPrinter& operator<<(Type t) {
    printType(t);
    return *this;
  }
  AsmPrinter& operator<<(Attribute a) {
    printAttribute(a);
    return *this;
  }

protected:
  /// Cleared by a printer that defines no aliases, which spares every
  /// stripped attribute the call to `printAlias`.
  bool mayPrintAliases = true;

private:
  void printAttrOrTypeFull(Attribute a) { printAttribute(a); }
  void printAttrOrTypeFull(Type t) { printType(t); }

  raw_ostream& os;
};

/// Writes the body of a dialect attribute or type.
class DialectAsmPrinter : public AsmPrinter {
public:
  using AsmPrinter::AsmPrinter;
  ~DialectAsmPrinter() override;
};

/// Writes an op's custom form: operands, regions, attribute dictionaries.
class OpAsmPrinter : public AsmPrinter {
public:
  using AsmPrinter::AsmPrinter;
  ~OpAsmPrinter() override;
  virtual void printOperand(Value value) = 0;
  template <typename RangeT> void printOperands(const RangeT& values) {
    bool first = true;
    for (Value v : values) {
      if (!first)
        getStream() << ", ";
      first = false;
      printOperand(v);
    }
  }
  /// ` {a = 1, b}` without the names in `elided`; nothing when empty.
  virtual void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                                     ArrayRef<StringRef> elided = {}) = 0;
  virtual void
  printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                   ArrayRef<StringRef> elided = {}) = 0;
  /// `(types) -> results` of the op's operands and results.
  virtual void printFunctionalType(Operation* op) = 0;
  virtual void printFunctionalType(TypeRange inputs, TypeRange results) = 0;
  virtual void printRegion(Region& region, bool printEntryBlockArgs = true,
                           bool printBlockTerminators = true) = 0;
  /// A block argument definition: `%arg0: type`.
  virtual void printRegionArgument(BlockArgument arg) = 0;
  virtual void printNewline() = 0;
  /// Prints the op in the generic form.
  virtual void printGenericOp(Operation* op) = 0;
  using AsmPrinter::operator<<;
  OpAsmPrinter& operator<<(Value v) {
    printOperand(v);
    return *this;
  }
};

//===----------------------------------------------------------------------===//
// Parsers
//===----------------------------------------------------------------------===//

/// Reads attributes, types, keywords and punctuation; the base of the op and
/// dialect parsers. Every failing `parse*` has reported its message.
class AsmParser {
public:
  enum class Delimiter {
    None,
    Paren,
    Square,
    LessGreater,
    Braces,
    OptionalParen,
    OptionalSquare,
    OptionalLessGreater,
    OptionalBraces,
  };

  virtual ~AsmParser();
  ZelkorContext* getContext() const { return context; }
  Builder getBuilder() const { return Builder(getContext()); }
  /// The start of the next token.
  SMLoc getCurrentLocation() { return token->getLoc(); }
  /// The location of the op name (or the dialect attribute / type start).
  virtual SMLoc getNameLoc() const = 0;
  virtual Location getEncodedSourceLoc(SMLoc loc) = 0;
  virtual InFlightDiagnostic emitError(SMLoc loc, StringRef message = {}) = 0;

  // Punctuation, read in line: a call to the lexer when the token is the
  // one asked for, the report out of line otherwise.
#define ZELKOR_PUNCTUATION(NAME, KIND)                                         \
  [[gnu::always_inline]] ParseResult parse##NAME() {                           \
    return parseToken(detail::ParserToken::KIND);                              \
  }                                                                            \
  [[gnu::always_inline]] ParseResult parseOptional##NAME() {                   \
    return success(consumeIf(detail::ParserToken::KIND));                      \
  }
  ZELKOR_PUNCTUATION(Arrow, arrow)
  ZELKOR_PUNCTUATION(Colon, colon)
  ZELKOR_PUNCTUATION(Comma, comma)
  ZELKOR_PUNCTUATION(Equal, equal)
  ZELKOR_PUNCTUATION(LParen, l_paren)
  ZELKOR_PUNCTUATION(RParen, r_paren)
  ZELKOR_PUNCTUATION(LSquare, l_square)
  ZELKOR_PUNCTUATION(RSquare, r_square)
  ZELKOR_PUNCTUATION(Less, less)
  ZELKOR_PUNCTUATION(Greater, greater)
  ZELKOR_PUNCTUATION(LBrace, l_brace)
  ZELKOR_PUNCTUATION(RBrace, r_brace)
  ZELKOR_PUNCTUATION(Question, question)
#undef ZELKOR_PUNCTUATION
  [[gnu::always_inline]] ParseResult parseOptionalStar() {
    return success(consumeIf(detail::ParserToken::star));
  }

  // Keywords and strings. The keyword readers compare in line; a literal
  // keyword (the overloads of character arrays) is compared as a constant.
  [[gnu::always_inline]] ParseResult parseKeyword(StringRef keyword) {
    if (consumeKeywordIf(keyword))
      return success();
    return emitExpectedKeyword(keyword);
  }
  template <size_t N>
  [[gnu::always_inline]] ParseResult parseKeyword(const char (&keyword)[N]) {
    if (consumeKeywordIf(keyword))
      return success();
    return emitExpectedKeyword(keyword);
  }
  [[gnu::always_inline]] ParseResult parseOptionalKeyword(StringRef keyword) {
    return success(consumeKeywordIf(keyword));
  }
  template <size_t N>
  [[gnu::always_inline]] ParseResult
  parseOptionalKeyword(const char (&keyword)[N]) {
    return success(consumeKeywordIf(keyword));
  }
  /// Any bare keyword; fails without a message when there is none.
  [[gnu::always_inline]] ParseResult parseOptionalKeyword(StringRef* keyword) {
    if (token->isNot(detail::ParserToken::bare_identifier))
      return failure();
    *keyword = token->spelling();
    consumeToken();
    return success();
  }
  virtual ParseResult parseKeyword(StringRef* keyword) = 0;
  /// A bare keyword or a quoted string; reports
  /// "expected valid keyword or string" when there is neither.
  virtual ParseResult parseKeywordOrString(std::string* result) = 0;
  virtual ParseResult parseOptionalKeywordOrString(std::string* result) = 0;
  virtual ParseResult parseString(std::string* result) = 0;
  virtual ParseResult parseOptionalString(std::string* result) = 0;

  // Integers.
  virtual ParseResult parseOptionalInteger(APInt& result) = 0;
  template <typename IntT> ParseResult parseInteger(IntT& result) {
    SMLoc loc = getCurrentLocation();
    APInt value;
    if (parseOptionalInteger(value))
      return emitError(loc, "expected integer value");
    int64_t v = value.getSExtValue();
    if (value.getBitWidth() > 64 ||
        static_cast<int64_t>(static_cast<IntT>(v)) != v)
      return emitError(loc, "integer value too large");
    result = static_cast<IntT>(v);
    return success();
  }

  // Attributes.
  /// Any attribute; `type` is the expected type of an untyped literal.
  virtual ParseResult parseAttribute(Attribute& result, Type type = {}) = 0;
  /// Fails without a message (and a null result) when no attribute starts
  /// here; fails after a report when one starts but is malformed.
  virtual ParseResult parseOptionalAttribute(Attribute& result,
                                             Type type = {}) = 0;
  /// An attribute of class `AttrT`; another kind of attribute gives
  /// "invalid kind of attribute specified" at its start.
  template <typename AttrT>
  ParseResult parseAttribute(AttrT& result, Type type = {}) {
    if constexpr (std::is_same_v<AttrT, FlatSymbolRefAttr>)
      return parseFlatSymbolRefAttr(result, type);
    else if constexpr (std::is_same_v<AttrT, IntegerAttr>)
      return parseIntegerAttr(result, type);
    else
      return parseAttributeOfClass(result, type);
  }
  /// `parseAttribute` of the classes that ops read most, which a parser may
  /// read straight when the text is their usual spelling (`@name`, an
  /// integer); the results and diagnostics are those of the general path.
  virtual ParseResult parseFlatSymbolRefAttr(FlatSymbolRefAttr& result,
                                             Type type) {
    return parseAttributeOfClass(result, type);
  }
  virtual ParseResult parseIntegerAttr(IntegerAttr& result, Type type) {
    return parseAttributeOfClass(result, type);
  }
  /// `parseAttribute` through the general path.
  template <typename AttrT>
  ParseResult parseAttributeOfClass(AttrT& result, Type type) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    if (parseAttribute(attr, type))
      return failure();
    return castParsedAttribute(loc, attr, result);
  }
  /// Whether the next token starts a full attribute (not a short form).
  bool startsFullAttribute() {
    // A short form of a list starts with `[`, which nothing full does.
    if (token->is(detail::ParserToken::l_square))
      return false;
    return startsFullAttributeAfterToken();
  }
  bool startsFullType() {
    switch (token->kind()) {
    case detail::ParserToken::exclamation_identifier:
    case detail::ParserToken::l_paren:
      return true;
    case detail::ParserToken::bare_identifier:
      return startsFullTypeAtKeyword();
    default:
      return false;
    }
  }
  /// A short form whose reading depends on nothing but its spelling, the
  /// attribute class `kind` and `type`: `parse` reads it, and a parser may
  /// answer a spelling it saw before with what `parse` read then, skipping
  /// the text instead.
  virtual Attribute parseRememberedShortForm(TypeID kind, Type type,
                                             function_ref<Attribute()> parse) {
    (void)kind;
    (void)type;
    return parse();
  }
  /// `DenseI64ArrayAttr::get(getContext(), values)` for a list an op form
  /// read; a parser may answer a short list it made before from memory.
  virtual DenseI64ArrayAttr getDenseI64ArrayAttr(ArrayRef<int64_t> values) {
    return DenseI64ArrayAttr::get(getContext(), values);
  }
  /// A full attribute of class `AttrT` when the text starts one, else the
  /// class's own short form through `AttrT::parse(parser, type)`.
  template <typename AttrT>
  ParseResult parseCustomAttributeWithFallback(AttrT& result, Type type = {}) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    if (startsFullAttribute()) {
      if (parseAttribute(attr, type))
        return failure();
    } else {
      if constexpr (detail::ShortFormReadsOnlyItsSpelling<AttrT>::value)
        attr = parseRememberedShortForm(
            TypeID::get<AttrT>(), type,
            [&]() -> Attribute { return AttrT::parse(*this, type); });
      else
        attr = AttrT::parse(*this, type);
    }
    return castParsedAttribute(loc, attr, result);
  }
  /// A full type of class `TypeT` when the text starts one, else
  /// `TypeT::parse(parser)`.
  template <typename TypeT>
  ParseResult parseCustomTypeWithFallback(TypeT& result) {
    SMLoc loc = getCurrentLocation();
    Type type;
    if (startsFullType()) {
      if (parseType(type))
        return failure();
    } else {
      type = TypeT::parse(*this);
      if (!type)
        return failure();
    }
    result = dyn_cast<TypeT>(type);
    if (!result)
      return emitTypeKindError(loc, TypeT::name, type);
    return success();
  }
  /// `@name` into a string attribute; reports
  /// "expected valid '@'-identifier for symbol name".
  virtual ParseResult parseSymbolName(StringAttr& result) = 0;
  virtual ParseResult parseOptionalSymbolName(StringAttr& result) = 0;
  /// `{...}` when present.
  virtual ParseResult parseOptionalAttrDict(NamedAttrList& result) = 0;
  virtual ParseResult
  parseOptionalAttrDictWithKeyword(NamedAttrList& result) = 0;

  // Types.
  virtual ParseResult parseType(Type& result) = 0;
  virtual ParseResult parseOptionalType(Type& result) = 0;
  /// A type of class `TypeT`; another kind gives "invalid kind of type
  /// specified: expected <name>, but found <type>".
  template <typename TypeT> ParseResult parseType(TypeT& result) {
    SMLoc loc = getCurrentLocation();
    Type type;
    if (parseType(type))
      return failure();
    result = dyn_cast<TypeT>(type);
    if (!result)
      return emitTypeKindError(loc, TypeT::name, type);
    return success();
  }
  ParseResult parseColonType(Type& result) {
    if (parseColon() || parseType(result))
      return failure();
    return success();
  }
  template <typename TypeT> ParseResult parseColonType(TypeT& result) {
    if (parseColon() || parseType(result))
      return failure();
    return success();
  }
  virtual ParseResult parseTypeList(SmallVectorImpl<Type>& result) = 0;
  ParseResult parseColonTypeList(SmallVectorImpl<Type>& result) {
    if (parseColon() || parseTypeList(result))
      return failure();
    return success();
  }
  /// `-> type` or `-> (types)`.
  virtual ParseResult parseArrowTypeList(SmallVectorImpl<Type>& result) = 0;
  /// Extents joined by `x` (`?` for dynamic when allowed), read in the
  /// dimension-list mode of the lexer; with `withTrailingX` each extent is
  /// followed by `x` (as inside `tensor<...>`).
  virtual ParseResult parseDimensionList(SmallVectorImpl<int64_t>& dims,
                                         bool allowDynamic = true,
                                         bool withTrailingX = true) = 0;

  // Lists.
  virtual ParseResult
  parseCommaSeparatedList(Delimiter delimiter,
                          function_ref<ParseResult()> parseElement,
                          StringRef contextMessage = {}) = 0;
  ParseResult
  parseCommaSeparatedList(function_ref<ParseResult()> parseElement) {
    return parseCommaSeparatedList(Delimiter::None, parseElement);
  }

  InFlightDiagnostic emitTypeKindError(SMLoc loc, StringRef expected,
                                       Type found);

protected:
  /// A reader over `token`, the current token of a text parser, which
  /// `lexer` moves on.
  AsmParser(ZelkorContext* context, detail::ParserToken& token,
            asmparser::Lexer& lexer)
      : context(context), token(&token), lexer(&lexer) {}

  /// Reports "expected '<p>'" for the punctuation `kind` at the current
  /// token (the lexer's message when that token is malformed).
  virtual ParseResult emitExpectedToken(detail::ParserToken::Kind kind) = 0;
  /// Reports "expected '<keyword>'" at the current token.
  virtual ParseResult emitExpectedKeyword(StringRef keyword) = 0;
  /// `startsFullAttribute` where the current token is not `[`.
  virtual bool startsFullAttributeAfterToken() = 0;
  /// `startsFullType` where the current token is a bare identifier.
  virtual bool startsFullTypeAtKeyword() = 0;

  /// `attr`, read from `loc`, as an `AttrT`: fails quietly on a null one
  /// (its reader has reported), and reports another kind of attribute.
  template <typename AttrT>
  ParseResult castParsedAttribute(SMLoc loc, Attribute attr, AttrT& result) {
    if (!attr)
      return failure();
    result = dyn_cast<AttrT>(attr);
    if (!result)
      return emitError(loc, "invalid kind of attribute specified");
    return success();
  }

private:
  /// Moves on to the next token.
  void consumeToken() { *token = lexNextToken(*lexer); }
  /// The lexer's next token.
  static detail::ParserToken lexNextToken(asmparser::Lexer& lexer);
  [[gnu::always_inline]] bool consumeIf(detail::ParserToken::Kind kind) {
    if (token->isNot(kind))
      return false;
    consumeToken();
    return true;
  }
  [[gnu::always_inline]] ParseResult
  parseToken(detail::ParserToken::Kind kind) {
    if (consumeIf(kind))
      return success();
    return emitExpectedToken(kind);
  }
  [[gnu::always_inline]] bool consumeKeywordIf(StringRef keyword) {
    if (!token->isKeyword(keyword))
      return false;
    consumeToken();
    return true;
  }
  template <size_t N>
  [[gnu::always_inline]] bool consumeKeywordIf(const char (&keyword)[N]) {
    // The length of a literal is a constant, and so is then the compare.
    size_t n = std::char_traits<char>::length(keyword);
    StringRef spelling = token->spelling();
    if (token->isNot(detail::ParserToken::bare_identifier) ||
        spelling.size() != n ||
        __builtin_memcmp(spelling.data(), keyword, n) != 0)
      return false;
    consumeToken();
    return true;
  }

  ZelkorContext* context;
  detail::ParserToken* token;
  asmparser::Lexer* lexer;
};

/// Reads the body of a dialect attribute or type.
class DialectAsmParser : public AsmParser {
public:
  ~DialectAsmParser() override;

protected:
  using AsmParser::AsmParser;

public:
  /// The whole body text between `<` and `>` (or after the dot).
  virtual StringRef getFullSymbolSpec() const = 0;
};

/// Reads an op's custom form.
class OpAsmParser : public AsmParser {
public:
  ~OpAsmParser() override;

protected:
  using AsmParser::AsmParser;

public:
  /// An operand named in the text, resolved once its type is known.
  struct UnresolvedOperand {
    SMLoc location;
    StringRef name;
    unsigned number = 0;
  };
  /// A region argument being defined (`%arg0: type`).
  struct Argument {
    UnresolvedOperand ssaName;
    Type type;
    std::optional<Location> sourceLoc;
  };

  virtual ParseResult parseOperand(UnresolvedOperand& result) = 0;
  virtual ParseResult parseOptionalOperand(UnresolvedOperand& result) = 0;
  virtual ParseResult
  parseOperandList(SmallVectorImpl<UnresolvedOperand>& result,
                   Delimiter delimiter = Delimiter::None) = 0;
  virtual ParseResult resolveOperand(const UnresolvedOperand& operand,
                                     Type type,
                                     SmallVectorImpl<Value>& result) = 0;
  ParseResult resolveOperands(ArrayRef<UnresolvedOperand> operands, Type type,
                              SmallVectorImpl<Value>& result) {
    for (const auto& o : operands)
      if (resolveOperand(o, type, result))
        return failure();
    return success();
  }
  /// Resolves against one type per operand; a count mismatch is reported at
  /// `loc`.
  virtual ParseResult resolveOperands(ArrayRef<UnresolvedOperand> operands,
                                      TypeRange types, SMLoc loc,
                                      SmallVectorImpl<Value>& result) = 0;

  virtual ParseResult parseArgument(Argument& result,
                                    bool allowType = true) = 0;
  virtual ParseResult parseArgumentList(SmallVectorImpl<Argument>& result,
                                        Delimiter delimiter,
                                        bool allowType = true) = 0;
  /// A region `{ ... }`; `arguments` become the entry block's arguments.
  virtual ParseResult parseRegion(Region& region,
                                  ArrayRef<Argument> arguments = {}) = 0;
  virtual ParseResult
  parseOptionalRegion(Region& region, ArrayRef<Argument> arguments = {}) = 0;
  /// The name of the op being parsed.
  virtual StringRef getOpName() const = 0;
};

} // namespace zelkor

#endif
