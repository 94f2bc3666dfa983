// The parser's state and the parser of attributes and types.
#ifndef ZELKOR_LIB_ASMPARSER_PARSER_H
#define ZELKOR_LIB_ASMPARSER_PARSER_H

#include "Lexer.h"
#include "SpellingCache.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/IR/BuiltinOps.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelkor::asmparser {

/// How deep regions, attributes and types may nest in text. Every level
/// costs a few recursive calls; the cap keeps hostile input from exhausting
/// the stack.
constexpr unsigned kMaxNestingDepth = 400;

/// The builtin type a bare identifier names, if any.
enum class TypeKeyword : uint8_t;

/// The widest integer type the text may name.
constexpr unsigned kMaxIntegerWidth = 1u << 16;

/// Maps buffer positions to lines and columns. Positions are asked for
/// mostly in increasing order, so the index walks forward from the last
/// answer, a line at a time; the total work over a parse is linear in the
/// buffer size. It knows where the current line ends, so that a position on
/// the line of the last answer is answered without looking at the text.
class LineIndex {
public:
  LineIndex(const char* bufferBegin, const char* bufferEnd, unsigned firstLine)
      : begin(bufferBegin), end(bufferEnd), firstLine(firstLine),
        lineStart(bufferBegin), lineEnd(findLineEnd(bufferBegin)),
        line(firstLine) {}
  /// Line and column (both 1-based) of `ptr`.
  std::pair<unsigned, unsigned> lookup(const char* ptr) {
    if (ptr < lineStart || ptr > lineEnd) [[unlikely]]
      moveTo(ptr);
    return {line, static_cast<unsigned>(ptr - lineStart) + 1};
  }

private:
  /// The `\n` that ends the line starting at `p`, or the buffer's end.
  const char* findLineEnd(const char* p) const {
    if (p == end)
      return end;
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    return nl ? static_cast<const char*>(nl) : end;
  }
  /// Makes the line holding `ptr` the current one.
  void moveTo(const char* ptr);

  const char* begin;
  const char* end;
  unsigned firstLine;
  /// The current line: where it starts, its `\n` (or the buffer's end) and
  /// its number.
  const char* lineStart;
  const char* lineEnd;
  unsigned line;
};

/// The longest function type spelling that is remembered.
constexpr size_t kMaxFunctionTypeSpelling = 96;
/// How many bytes of the text where a shaped type or a function type starts
/// key what it is remembered under: enough to tell apart the spellings that
/// real IR mixes (`tensor<4x8xf32>`, `tensor<4x32xf32>`). A shaped type's
/// key stops after its first `>`, so that it never depends on what follows.
constexpr size_t kShapedKeyBytes = 16;
constexpr size_t kFunctionTypeKeyBytes = 32;
/// The same for a short form `[...]`: a few bytes tell apart the lists that
/// ops repeat (`[0]`, `[[0], [1]]`, `[4, 19]`).
constexpr size_t kShortFormKeyBytes = 8;

/// What all parsers of one text share: the context, the source name, the
/// line index, the error count and the nesting depth.
struct ParserState {
  ParserState(ZelkorContext* ctx, StringRef sourceName, StringRef text,
              unsigned firstLine)
      : ctx(ctx), sourceName(sourceName), firstLine(firstLine),
        lines(text.data(), text.data() + text.size(), firstLine) {}
  ZelkorContext* ctx;
  StringRef sourceName;
  unsigned firstLine;
  LineIndex lines;
  /// A place in this text, made through the file record of the last one.
  FileLineColLoc getSourceLoc(unsigned line, unsigned column) {
    lastSourceLoc = lastSourceLoc
                        ? FileLineColLoc::get(lastSourceLoc, line, column)
                        : FileLineColLoc::get(ctx, sourceName, line, column);
    return lastSourceLoc;
  }
  FileLineColLoc lastSourceLoc;
  /// The last `loc("file":line:col)` read straight from the text: the next
  /// one naming the same file (the usual case) is made through its record.
  FileLineColLoc lastWrittenLoc;
  unsigned errorCount = 0;
  unsigned nesting = 0;
  /// Told how far the text has been read, once the parser passes
  /// `nextProgress` (never when there is no one to tell).
  function_ref<void(size_t)> progress;
  const char* textBegin = nullptr;
  uintptr_t nextProgress = UINTPTR_MAX;
  /// The loaded dialect that a `!ns` or `#ns` spelling named last: a loaded
  /// dialect stays loaded, so the context is asked again only when the
  /// namespace changes.
  StringRef lastDialectNamespace;
  Dialect* lastDialect = nullptr;
  Dialect* getLoadedDialect(StringRef ns) {
    if (!lastDialect || !equalsShortString(ns, lastDialectNamespace)) {
      Dialect* d = ctx->getLoadedDialect(ns);
      if (!d)
        return nullptr;
      lastDialect = d;
      lastDialectNamespace = ns;
    }
    return lastDialect;
  }
  /// The `>` of each `<` of a nested dialect body seen so far.
  std::unordered_map<const char*, const char*> dialectBodyEnds;
  /// What recent spellings of builtin shaped types and of flat symbol
  /// references read as; made on first use.
  /// What a short form read as, with the class and type it was read for.
  struct RememberedShortForm {
    Attribute attr;
    TypeID kind;
    Type type;
    explicit operator bool() const { return static_cast<bool>(attr); }
  };
  struct SpellingCaches {
    SpellingCache<Type> shapedTypes;
    /// Whole `!ns.body` spellings of dialects whose types read only their
    /// spelling.
    SpellingCache<Type> dialectTypes;
    SpellingCache<Type, kMaxFunctionTypeSpelling> functionTypes;
    SpellingCache<FlatSymbolRefAttr> symbolRefs;
    /// Unquoted attribute names of dictionaries.
    SpellingCache<StringAttr> attrNames;
    SpellingCache<RememberedShortForm> shortForms;
    /// Short integer lists that op forms read, by the bytes of their
    /// values.
    SpellingCache<DenseI64ArrayAttr> i64Lists;
  };
  std::unique_ptr<SpellingCaches> spellings;
  /// What recent integer literals that fit in 64 bits read as, by value,
  /// sign and type: real IR spells the same few small numbers again and
  /// again. Made on first use.
  struct RememberedInteger {
    uint64_t magnitude;
    Type type;
    bool negative;
    IntegerAttr attr;
  };
  static constexpr size_t kRememberedIntegers = 1024;
  std::unique_ptr<RememberedInteger[]> integers;
  RememberedInteger& getRememberedInteger(uint64_t magnitude, bool negative,
                                          Type type) {
    if (!integers)
      integers = std::make_unique<RememberedInteger[]>(kRememberedIntegers);
    // Distinct small numbers of one type take distinct slots.
    uint64_t h = magnitude ^ (magnitude >> 10) ^ (negative ? 0x2aa : 0) ^
                 (reinterpret_cast<uintptr_t>(type.getAsOpaquePointer()) >> 4);
    return integers[h & (kRememberedIntegers - 1)];
  }
  SpellingCaches& getSpellings() {
    if (!spellings)
      spellings = std::make_unique<SpellingCaches>();
    return *spellings;
  }
};

/// The three outcomes of reading something optional.
enum class OptionalResult { Absent, Success, Failure };

/// Reads tokens, types and attributes of one range of the buffer. The op
/// grammar lives in `OperationParser`, which extends it.
class Parser {
public:
  /// A parser of a range that starts a line.
  Parser(ParserState& state, const char* begin, const char* end);
  /// A parser of a range that starts on the line of the token `outer` has
  /// read.
  Parser(ParserState& state, const char* begin, const char* end,
         const Parser& outer);
  virtual ~Parser() = default;

  ZelkorContext* getContext() const { return state.ctx; }
  ParserState& getState() const { return state; }

  //===--------------------------------------------------------------------===//
  // Tokens
  //===--------------------------------------------------------------------===//

  const Token& getToken() const { return tok; }
  void consume() { tok = lexer.lexToken(); }
  bool consumeIf(Token::Kind kind) {
    if (tok.isNot(kind))
      return false;
    consume();
    return true;
  }
  bool consumeKeywordIf(StringRef keyword) {
    if (!tok.isKeyword(keyword))
      return false;
    consume();
    return true;
  }
  /// Requires a punctuation token; otherwise reports "expected '<p>'"
  /// (followed by ` <context>` when given).
  ParseResult parseToken(Token::Kind kind, StringRef context = {}) {
    if (consumeIf(kind))
      return success();
    return emitExpectedToken(kind, context);
  }
  /// The report of `parseToken` when the token is not `kind`.
  ParseResult emitExpectedToken(Token::Kind kind, StringRef context);
  /// The report of a missing keyword: "expected '<keyword>'".
  ParseResult emitExpectedKeyword(StringRef keyword);
  /// The kind of the token after the current one.
  Token::Kind peekKind();
  /// Continues lexing at `ptr`, which becomes the current token's start.
  /// No line end may lie between the current token and `ptr`.
  void resetToken(const char* ptr) {
    lexer.resetPointer(ptr);
    consume();
  }
  /// The same where line ends may lie between them.
  void resetTokenAcrossLines(const char* ptr) {
    lexer.resetPointerAcrossLines(ptr);
    consume();
  }
  bool atEnd() const { return tok.is(Token::eof); }
  /// Whether a reading that started at a spelling ending at `spellingEnd`
  /// took exactly that spelling: the current token follows it with only
  /// blanks between (what a cache of spellings may then answer for).
  bool readExactly(const char* spellingEnd) const {
    const char* next = tok.getLoc().getPointer();
    if (next < spellingEnd)
      return false;
    for (const char* p = spellingEnd; p < next; ++p)
      if (*p != ' ' && *p != '\n')
        return false;
    return true;
  }

  //===--------------------------------------------------------------------===//
  // Diagnostics
  //===--------------------------------------------------------------------===//

  /// Line and column (both 1-based) of `ptr`: the lexer knows those of
  /// what it has just read; the line index finds the others.
  std::pair<unsigned, unsigned> getLineAndColumn(const char* ptr) {
    unsigned lineEnds;
    const char* lineStart;
    if (lexer.findLine(ptr, lineEnds, lineStart)) [[likely]]
      return {state.firstLine + lineEnds,
              static_cast<unsigned>(ptr - lineStart) + 1};
    return state.lines.lookup(ptr);
  }
  Location getEncodedLoc(SMLoc loc);
  InFlightDiagnostic emitError(SMLoc loc, StringRef message = {});
  InFlightDiagnostic emitError(StringRef message) {
    return emitError(tok.getLoc(), message);
  }
  /// Reports `message` at the current token, or the lexer's own message
  /// when the current token is malformed.
  InFlightDiagnostic emitTokenError(StringRef message);

  /// Counts one more level of nesting; fails with a diagnostic beyond
  /// `kMaxNestingDepth`. Pair every success with `exitNesting`.
  ParseResult enterNesting();
  void exitNesting() { --state.nesting; }

  //===--------------------------------------------------------------------===//
  // Types
  //===--------------------------------------------------------------------===//

  /// Whether the current token starts a type.
  bool startsType();
  /// A type; null after a report.
  Type parseType();
  ParseResult parseTypeInto(Type& result) {
    result = parseType();
    return success(static_cast<bool>(result));
  }
  /// One or more types separated by commas.
  ParseResult parseTypeListNoParens(SmallVectorImpl<Type>& result);
  /// `(` types `)`, possibly empty.
  ParseResult parseTypeListParens(SmallVectorImpl<Type>& result);
  /// The results after `->`: a parenthesised list or one type.
  ParseResult parseFunctionResultTypes(SmallVectorImpl<Type>& result);
  /// Extents joined by `x`, read character by character from the start of
  /// the current token, so that `0x3` is two extents.
  ParseResult parseDimensionList(SmallVectorImpl<int64_t>& dims,
                                 bool allowDynamic, bool withTrailingX);

  //===--------------------------------------------------------------------===//
  // Attributes
  //===--------------------------------------------------------------------===//

  /// Whether the current token starts an attribute.
  bool startsAttribute();
  /// Whether the current token starts an attribute in its full form (not
  /// the short form of a list, which starts with `[`).
  bool startsFullAttribute();
  /// An attribute; `type` is the expected type of an untyped literal. Null
  /// after a report.
  Attribute parseAttribute(Type type = {});
  /// `{` entries `}` appended to `attrs`; repeated names are errors.
  ParseResult parseAttributeDict(NamedAttrList& attrs);
  /// A short form read by `parse` that reads the same wherever it appears;
  /// a plain spelling seen before with the same `kind` and `type` is
  /// answered from memory (see `AsmParser::parseRememberedShortForm`).
  Attribute parseRememberedShortForm(TypeID kind, Type type,
                                     function_ref<Attribute()> parse);
  /// Reads the short form at the current token, not found under `hash`,
  /// and remembers it there when its spelling is plain; apart from the
  /// lookup so that the lookup saves few registers.
  [[gnu::noinline]] Attribute rememberShortForm(TypeID kind, Type type,
                                                function_ref<Attribute()> parse,
                                                uint32_t hash);
  /// `DenseI64ArrayAttr::get` of `values`, a short list answered from
  /// memory when it was made before.
  DenseI64ArrayAttr getDenseI64Array(ArrayRef<int64_t> values);
  /// `loc(...)` at the current token.
  LocationAttr parseLocation();
  /// An optional trailing `loc(...)`.
  OptionalResult parseOptionalLocation(LocationAttr& result) {
    // Most ops and arguments have none: that is told in line.
    if (!tok.isKeyword("loc"))
      return OptionalResult::Absent;
    return parseOptionalLocationAtKeyword(result);
  }
  /// The same where the current token is `loc`.
  OptionalResult parseOptionalLocationAtKeyword(LocationAttr& result);
  /// An optionally negative integer; Absent without a message.
  OptionalResult parseOptionalInteger(APInt& result);
  /// A `@name` symbol reference with optional `::@nested` parts.
  Attribute parseSymbolRef();
  /// The `@name` at the current token, consumed; the nested parts that may
  /// follow are left to `parseNestedSymbolRefs`.
  FlatSymbolRefAttr parseSymbolRefRoot();
  /// The integer attribute of `type` that a short decimal literal at the
  /// current token read as before, which is then consumed; null (with
  /// nothing consumed) when there is none remembered.
  IntegerAttr parseRememberedInteger(Type type);
  /// The number at the current token (after a `-` already read when
  /// `negative`), which starts at `loc`; `type` as for `parseAttribute`.
  Attribute parseNumberAttr(Type type, bool negative, SMLoc loc);

protected:
  ParserState& state;
  Lexer lexer;
  Token tok;
  /// The readers of `AsmParser` move this token on in place.
  template <typename> friend class AsmParserImpl;

private:
  Type parseFunctionType();
  Type parseShapedType(bool isTensor);
  /// The same, answered from the spellings remembered when plain.
  Type parseRememberedFunctionType();
  Type parseRememberedShapedType(bool isTensor);
  /// Reads a shaped type not found under `hash`, and remembers it there
  /// when its spelling is plain.
  Type rememberShapedType(bool isTensor, uint32_t hash);
  Type parseIntegerType(StringRef spelling, SMLoc loc);
  /// A builtin type other than a shaped one, named by `keyword`.
  Type parseKeywordType(TypeKeyword keyword);
  /// `!ns.body`, answered from the spellings remembered when it can be.
  Type parseRememberedDialectType();
  Type parseDialectType();
  Attribute parseDialectAttribute(Type type);
  /// Runs a dialect hook over the body of `#ns...` / `!ns...`; `isType`
  /// selects the hook.
  bool parseDialectSymbol(bool isType, Type attrType, Attribute& attrResult,
                          Type& typeResult);
  Attribute parseDenseArray();
  Attribute parseArrayAttr();
  /// The `::@nested` parts after `root`, kept off the usual path.
  [[gnu::cold, gnu::noinline]] Attribute
  parseNestedSymbolRefs(FlatSymbolRefAttr root);
  LocationAttr parseLocationInstance();
};

/// The literal's value as a `width`-bit integer of the given signedness, or
/// nothing when it does not fit. `magnitude` is the literal's
/// `getUInt64Value()`, which the caller has read already.
std::optional<APInt> buildIntegerValue(const Token& literal,
                                       std::optional<uint64_t> magnitude,
                                       bool negative, unsigned width,
                                       IntegerType::SignednessSemantics sign);

} // namespace zelkor::asmparser

#endif
