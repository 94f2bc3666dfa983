// Reading operations, regions and blocks, and resolving value names.

#include "OperationParser.h"

#include "AsmParserImpl.h"

#include "zelkor/Support/ErrorHandling.h"
#include "zelkor/Support/Hashing.h"

#include <cstring>
#include <new>

namespace zelkor::asmparser {

//===----------------------------------------------------------------------===//
// ValueNameScope
//===----------------------------------------------------------------------===//

ValueNameScope::ValueNameScope() : slots(kMinSlots, Slot{0, 0}) {}

// Doubles the table and puts each used slot in its new place. The hash stored in the slot is
// enough for that, so no name is read again. Masking needs a power-of-two size, which doubling
// preserves.
void ValueNameScope::grow() {
  std::vector<Slot, LargeAllocator<Slot>> old = std::move(slots);
  size_t newSize = old.size() * 2;
  slots.assign(newSize, Slot{0, 0});
  size_t mask = newSize - 1;
  for (const Slot& s : old) {
    // An entry number of zero marks an empty slot, here and in the probe below.
    if (s.entry == 0)
      continue;
    size_t i = s.hash & mask;
    // Only a free slot is looked for, and no names are compared: the slots of the old table move
    // over as they are.
    while (slots[i].entry != 0)
      i = (i + kProbeStep) & mask;
    slots[i] = s;
  }
}

// A block's size follows from its index alone and is not stored. `releaseBlocks` computes it again
// from the same index, so blocks may be added and removed only at the back.
void ValueNameScope::addBlock() {
  size_t bytes = blockSize(blocks.size()) * sizeof(Entry);
  blocks.push_back(static_cast<Entry*>(allocateLarge(bytes)));
  firstBlock = blocks.front();
}

// Ends the innermost region by clearing the live bit of every entry noted in `defined` since it
// began. With a start of 3 and five entries noted, entries 3 and 4 lose the bit and the list
// shrinks back to three. The slots themselves are left alone.
void ValueNameScope::exitRegion() {
  size_t start = regionStarts.pop_back_val();
  for (size_t i = start; i < defined.size(); ++i)
    entryAt(defined[i]).countAndLive &= ~Entry::kLiveBit;
  defined.resize(start);
}

// Frees the blocks from index `keep` on. With `keep` at or above the current count nothing
// happens.
void ValueNameScope::releaseBlocks(size_t keep) {
  for (size_t k = keep; k < blocks.size(); ++k)
    deallocateLarge(blocks[k], blockSize(k) * sizeof(Entry));
  if (blocks.size() > keep)
    blocks.resize(keep);
  // `firstBlock` mirrors `blocks.front()` and would otherwise point at freed memory.
  if (blocks.empty())
    firstBlock = nullptr;
}

// Empties the scope for its next use while holding on to memory of a modest size.
void ValueNameScope::reset() {
  constexpr size_t kKeptSlots = 256;
  // A table that grew past the limit is replaced by a small one, so that one huge scope does not
  // make each later reset clear a huge table. Swapping with a temporary gives the memory back,
  // which `clear()` need not do.
  if (slots.size() > kKeptSlots) {
    decltype(slots)(kMinSlots, Slot{0, 0}).swap(slots);
    std::vector<uint32_t>().swap(defined);
  } else {
    // All-zero bytes are empty slots, so a table of up to 256 slots can be wiped in place.
    std::memset(static_cast<void*>(slots.data()), 0,
                slots.size() * sizeof(Slot));
    defined.clear();
  }
  // The first block serves the next scope; the others go back.
  releaseBlocks(1);
  numEntries = 0;
  regionStarts.clear();
}

// Reads `%x` or `%x#1` without looking the name up, since the type is often not known yet;
// `resolveSSAUse` does that later. The name keeps its `%`, as it does where values are defined, so
// both sides compare equal.
inline ParseResult
OperationParser::parseSSAUse(OpAsmParser::UnresolvedOperand& result) {
  if (tok.isNot(Token::percent_identifier))
    return emitTokenError("expected a value name");
  result.location = tok.getLoc();
  result.name = tok.spelling();
  result.number = 0;
  consume();
  if (tok.is(Token::hash_identifier)) {
    // The lexer uses the same token kind for `#1` and `#name`, so the first character has to be
    // tested.
    StringRef digits = tok.spelling().substr(1);
    if (digits.empty() || !Lexer::isDigit(digits[0]))
      return emitTokenError("expected a result number after '#'");
    // A token made from the digits alone borrows the overflow check of `getUInt64Value`. The
    // second limit is needed because the result number is narrower than 64 bits.
    Token number{Token::integer, digits};
    std::optional<uint64_t> n = number.getUInt64Value();
    if (!n || *n > UINT32_MAX)
      return emitTokenError("result number is too large");
    result.number = static_cast<unsigned>(*n);
    consume();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// The custom-form parser
//===----------------------------------------------------------------------===//

namespace {
/// Ends the nesting level entered at construction.
struct NestingExit {
  Parser* parser;
  // `parseRegion` makes this object only after `enterNesting` has succeeded, so every return from
  // there on leaves the level exactly once.
  ~NestingExit() { parser->exitNesting(); }
};

// The parser handed to an op's own parse method or to a dialect's hook. It serves one op: what
// concerns value names and regions goes to the `OperationParser`, whose scopes are shared by all
// nested ops. It holds references to that parser and to the op's state, so it must not outlive
// either.
class CustomOpAsmParser : public AsmParserImpl<OpAsmParser> {
public:
  CustomOpAsmParser(OperationParser& opParser, OperationState& state,
                    SMLoc nameLoc, StringRef defaultDialect)
      : AsmParserImpl(opParser, nameLoc), opParser(opParser), state(state),
        defaultDialect(defaultDialect) {}

  ParseResult parseOperand(UnresolvedOperand& result) override {
    return opParser.parseSSAUse(result);
  }
  // Without a `%` it fails silently and consumes nothing. A malformed result number also fails but
  // reports an error, which `parseCustomOperation` notices through the error count even if the
  // caller takes the failure for a missing operand.
  ParseResult parseOptionalOperand(UnresolvedOperand& result) override {
    if (parser.getToken().isNot(Token::percent_identifier))
      return failure();
    return opParser.parseSSAUse(result);
  }
  ParseResult parseOperandList(SmallVectorImpl<UnresolvedOperand>& result,
                               Delimiter delimiter) override {
    // Without a delimiter nothing encloses an empty list, so the next token decides whether there
    // is a list at all.
    if (delimiter == Delimiter::None &&
        parser.getToken().isNot(Token::percent_identifier))
      return success();
    return parseCommaSeparatedList(delimiter, [&]() -> ParseResult {
      UnresolvedOperand operand;
      if (opParser.parseSSAUse(operand))
        return failure();
      result.push_back(operand);
      return success();
    });
  }
  // Appends to `result` only on success. The error has already been reported by `resolveSSAUse`
  // when this fails.
  ParseResult resolveOperand(const UnresolvedOperand& operand, Type type,
                             SmallVectorImpl<Value>& result) override {
    Value v = opParser.resolveSSAUse(operand, type);
    if (!v)
      return failure();
    result.push_back(v);
    return success();
  }
  using OpAsmParser::resolveOperands;
  ParseResult resolveOperands(ArrayRef<UnresolvedOperand> operands,
                              TypeRange types, SMLoc loc,
                              SmallVectorImpl<Value>& result) override {
    if (operands.size() != types.size())
      return emitError(loc, "found " + std::to_string(operands.size()) +
                                " operands for " +
                                std::to_string(types.size()) + " types");
    // Stops at the first operand that does not resolve; the values before it stay in `result`.
    for (size_t i = 0; i < operands.size(); ++i)
      if (resolveOperand(operands[i], types[i], result))
        return failure();
    return success();
  }
  ParseResult parseArgument(Argument& result, bool allowType = true) override {
    return opParser.parseArgument(result, allowType);
  }
  ParseResult parseArgumentList(SmallVectorImpl<Argument>& result,
                                Delimiter delimiter,
                                bool allowType = true) override {
    if (delimiter == Delimiter::None &&
        parser.getToken().isNot(Token::percent_identifier))
      return success();
    return parseCommaSeparatedList(delimiter, [&]() -> ParseResult {
      Argument argument;
      if (opParser.parseArgument(argument, allowType))
        return failure();
      result.push_back(argument);
      return success();
    });
  }
  // Isolation and the default dialect are properties of the op being read, so its parse method
  // need not pass them.
  ParseResult parseRegion(Region& region,
                          ArrayRef<Argument> arguments = {}) override {
    bool isolated = state.name.hasTrait<OpTrait::IsolatedFromAbove>();
    return opParser.parseRegion(region, arguments, isolated, defaultDialect);
  }
  ParseResult parseOptionalRegion(Region& region,
                                  ArrayRef<Argument> arguments = {}) override {
    // A missing region is a silent failure, as in `parseOptionalOperand`.
    if (parser.getToken().isNot(Token::l_brace))
      return failure();
    return parseRegion(region, arguments);
  }
  StringRef getOpName() const override { return state.name.getStringRef(); }

private:
  OperationParser& opParser;
  OperationState& state;
  StringRef defaultDialect;
};

} // namespace

//===----------------------------------------------------------------------===//
// OperationParser
//===----------------------------------------------------------------------===//

OperationParser::OperationParser(ParserState& state, const char* begin,
                                 const char* end)
    : Parser(state, begin, end) {}

OperationParser::~OperationParser() = default;

// Gives `state` a properties record in memory that is kept for the current `scratchDepth` and
// reused by later ops at that depth. Two records in use at once must therefore have different
// depths. An op without properties leaves both `state` and `guard` untouched.
void OperationParser::lendScratchProperties(OperationState& state,
                                            ScratchProperties& guard) {
  // The name keeps its model's record size and alignment.
  size_t recordSize = state.name.getPropertiesSize();
  if (!recordSize)
    return;
  OperationModel* model = state.name.getModel();
  // Growing `scratch` for an inner op may move its elements, but the bytes are separate
  // allocations. The records of the outer ops keep their addresses.
  if (scratch.size() <= scratchDepth)
    scratch.resize(scratchDepth + 1);
  ScratchMemory& mem = scratch[scratchDepth];
  size_t align = state.name.getPropertiesAlign();
  // The spare `align` bytes leave room to round the start up.
  size_t size = recordSize + align;
  if (mem.size < size) {
    mem.bytes = std::make_unique<char[]>(size);
    mem.size = size;
  }
  // An alignment is a power of two.
  auto addr = reinterpret_cast<uintptr_t>(mem.bytes.get());
  // With an alignment of 8, address 0x1009 becomes (0x1009 + 7) & ~7 = 0x1010. At most `align - 1`
  // bytes are skipped, so the record still fits.
  OpaqueProperties record =
      reinterpret_cast<char*>((addr + align - 1) & ~uintptr_t(align - 1));
  model->constructEmptyProperties(record);
  // The guard is filled only after the record has been constructed, so it does not refer to raw
  // memory.
  guard.model = model;
  guard.record = record;
  state.takeOwnedProperties(record, nullptr, model->getPropertiesTypeID());
}

// Scope objects are reused: entries of `scopes` from `numScopes` on are idle and still hold old
// names. They are reset here, when taken again, and not when they are left.
void OperationParser::pushScope() {
  if (numScopes == scopes.size())
    scopes.push_back(std::make_unique<ValueNameScope>());
  else
    scopes[numScopes]->reset();
  ++numScopes;
}

// Reads ops until the input ends or one fails; the ops before a failure stay in `block`. The empty
// default dialect pushed here means that bare op names at this level are tried in `builtin` only.
ParseResult OperationParser::parseTopLevel(Block* block) {
  pushScope();
  currentScope().enterRegion();
  defaultDialects.push_back("");
  while (!atEnd()) {
    noteProgress();
    if (parseOperation(block))
      return failure();
  }
  return success();
}

// The result applies to the regions of the op, not to the op's own name. An empty string stands
// for no default.
StringRef OperationParser::getDefaultDialectFor(OperationName name) const {
  if (name.isRegistered() &&
      name.hasTrait<OpTrait::OwnDialectIsDefaultInRegions>())
    return name.getDialectNamespace();
  return "";
}

// Reads the result names, the op and a trailing location, in that order, and defines the names
// last. An op's operands and regions have been resolved by then, so they cannot refer to its own
// results.
ParseResult OperationParser::parseOperation(Block* block) {
  SMLoc opLoc = tok.getLoc();
  // The op is made with a stand-in location: its own is made only when no
  // trailing `loc(...)` replaces it. Its line is found now, while the lexer
  // knows it.
  std::pair<unsigned, unsigned> opLineCol =
      getLineAndColumn(opLoc.getPointer());
  OwnLoc own{opLineCol.first, opLineCol.second, {}};
  // Ops in this op's regions point `ownLoc` at their own record on the stack. Restoring it on
  // every return keeps it from dangling and gives the enclosing op its record back.
  struct Restore {
    OwnLoc*& slot;
    OwnLoc* saved;
    ~Restore() { slot = saved; }
  } restore{ownLoc, ownLoc};
  ownLoc = &own;
  // The names before `=`: one group (`%x` or `%x:2`) on nearly every op,
  // kept apart from the rare others.
  ResultName firstName{};
  std::vector<ResultName> otherNames;
  // Counts of up to 32 bits are summed in 64, so the total does not wrap round to a matching
  // number of results.
  uint64_t named = 0;
  if (tok.is(Token::percent_identifier)) {
    do {
      if (tok.isNot(Token::percent_identifier))
        return emitTokenError("expected a result name");
      ResultName r{tok.spelling(), tok.getLoc(), 1};
      consume();
      if (consumeIf(Token::colon)) {
        std::optional<uint64_t> n =
            tok.is(Token::integer) ? tok.getUInt64Value() : std::nullopt;
        // A count of zero would define a name without a value, and `%x:0` is therefore rejected
        // along with counts over 32 bits.
        if (!n || *n == 0 || *n > UINT32_MAX)
          return emitTokenError("expected a positive result count");
        r.count = static_cast<uint32_t>(*n);
        consume();
      }
      if (named == 0)
        firstName = r;
      else
        otherNames.push_back(r);
      named += r.count;
    } while (consumeIf(Token::comma));
    if (parseToken(Token::equal, "after the result names"))
      return failure();
  }

  Operation* op;
  if (tok.is(Token::string))
    op = parseGenericOperation();
  else if (tok.is(Token::bare_identifier))
    op = parseCustomOperation();
  else
    return emitTokenError("expected an operation");
  if (!op)
    return failure();
  // The op joins the block before its location and names are dealt with, so the failures below
  // return without destroying it.
  block->push_back(op);

  LocationAttr trailing;
  switch (parseOptionalLocation(trailing)) {
  case OptionalResult::Failure:
    return failure();
  case OptionalResult::Success:
    op->setLoc(trailing);
    break;
  case OptionalResult::Absent:
    op->setLoc(makeOwnLoc(own));
    break;
  }

  if (named == 0)
    return success();
  // From here on the indexes passed to `getResult` are in range. For `%a, %b:2` the op must have
  // three results: `%a` is result 0, and `%b` starts at result 1.
  if (named != op->getNumResults())
    return emitError(opLoc)
           << "'" << op->getName().getStringRef() << "' has "
           << op->getNumResults() << " results, but " << named << " were named";
  if (defineValues(firstName.name, firstName.loc, op->getResult(0),
                   firstName.count))
    return failure();
  unsigned next = firstName.count;
  for (const ResultName& r : otherNames) {
    if (defineValues(r.name, r.loc, op->getResult(next), r.count))
      return failure();
    next += r.count;
  }
  return success();
}

ParseResult OperationParser::defineValues(StringRef name, SMLoc loc,
                                          Value first, uint32_t count) {
  // `defineInPlace` handles the common case, and a false result only means that the full `define`
  // has to decide. An error is reported there alone, when the name turns out to be taken.
  if (currentScope().defineInPlace(name, first, count)) [[likely]]
    return success();
  return defineValuesAnyway(name, loc, first, count);
}

ParseResult OperationParser::defineValuesAnyway(StringRef name, SMLoc loc,
                                                Value first, uint32_t count) {
  bool alreadyDefined;
  ValueNameScope::Entry* e =
      currentScope().define(name, loc, first, count, alreadyDefined);
  if (!alreadyDefined)
    return success();
  return emitRedefinition(name, loc, e);
}

ParseResult OperationParser::emitRedefinition(StringRef name, SMLoc loc,
                                              ValueNameScope::Entry* e) {
  InFlightDiagnostic diag =
      emitError(loc, "redefinition of value '" + std::string(name) + "'");
  diag.attachNote(getEncodedLoc(e->getLoc())) << "previously defined here";
  return diag;
}

// Finds the value for a name in the current scope and checks its type. Nothing is kept for names
// defined later in the text, so a use must come after its definition. On any failure the error is
// reported and a null value returned.
Value OperationParser::resolveSSAUse(const OpAsmParser::UnresolvedOperand& use,
                                     Type type) {
  ValueNameScope::Entry* e = currentScope().lookup(use.name);
  if (e && use.number < e->getCount()) {
    Value v = e->first;
    // An entry stores only the first value of a group. If `%b:2` starts at result 1, `%b#1` is
    // result 1 + 1 = 2. The cast holds because block arguments are defined with a count of 1, so a
    // nonzero number below the count belongs to an op's result.
    if (use.number != 0)
      v = cast<OpResult>(v).getOwner()->getResult(
          cast<OpResult>(v).getResultNumber() + use.number);
    if (v.getType() == type)
      return v;
  }
  emitBadUse(use, e, type);
  return {};
}

// Repeats the tests of `resolveSSAUse` in the same order to choose the message, so the two have to
// stay in step. Once the name and number are found good, only the type can be at fault.
void OperationParser::emitBadUse(const OpAsmParser::UnresolvedOperand& use,
                                 ValueNameScope::Entry* e, Type type) {
  std::string shown(use.name);
  if (!e) {
    (void)emitError(use.location, "use of undeclared value '" + shown + "'");
    return;
  }
  if (use.number >= e->getCount()) {
    (void)emitError(use.location,
                    "'" + shown + "' names " + std::to_string(e->getCount()) +
                        " values; #" + std::to_string(use.number) +
                        " is out of range");
    return;
  }
  Value v = e->first;
  if (use.number != 0)
    v = cast<OpResult>(v).getOwner()->getResult(
        cast<OpResult>(v).getResultNumber() + use.number);
  emitError(use.location, "use of value '" + shown + "' expects type ")
      << type << ", but it has type " << v.getType();
}

// Reads `%name`, then `: type` if allowed, then an optional location. The name is not defined
// here, because the block argument that it stands for does not exist yet; the caller does that.
ParseResult OperationParser::parseArgument(OpAsmParser::Argument& result,
                                           bool allowType) {
  if (tok.isNot(Token::percent_identifier))
    return emitTokenError("expected an argument name");
  result.ssaName.location = tok.getLoc();
  result.ssaName.name = tok.spelling();
  result.ssaName.number = 0;
  consume();
  // Without `allowType` the type is left as it was. `parseRegion` rejects an argument without one,
  // so the op's parse method has to fill it in first.
  if (allowType) {
    if (parseToken(Token::colon, "after the argument name"))
      return failure();
    result.type = parseType();
    if (!result.type)
      return failure();
  }
  LocationAttr loc;
  switch (parseOptionalLocation(loc)) {
  case OptionalResult::Failure:
    return failure();
  case OptionalResult::Success:
    result.sourceLoc = Location(loc);
    break;
  case OptionalResult::Absent:
    break;
  }
  return success();
}

// Reads `{ ... }` into `region`. Given arguments become the arguments of an entry block made here.
// The returns before the scope is set up are direct; after that, failures go through `result` so
// that the pops at the end are reached.
ParseResult
OperationParser::parseRegion(Region& region,
                             ArrayRef<OpAsmParser::Argument> arguments,
                             bool isolated, StringRef defaultDialect) {
  if (enterNesting())
    return failure();
  NestingExit exit{this};
  if (tok.isNot(Token::l_brace))
    return emitTokenError("expected '{' to begin a region");
  consume();
  // The location of the op that holds this region is made before the body is read, even if a
  // trailing `loc(...)` replaces it later.
  if (ownLoc)
    (void)makeOwnLoc(*ownLoc);
  // Lookups see the current scope only, so a fresh one hides all outer names from an isolated
  // region. Other regions share the scope and merely open a level in it.
  if (isolated)
    pushScope();
  currentScope().enterRegion();
  defaultDialects.push_back(defaultDialect);

  Block* entry = nullptr;
  ParseResult result = success();
  // The arguments are defined before the body is parsed, since its ops may use them.
  if (!arguments.empty()) {
    entry = new Block();
    region.push_back(entry);
    entry->reserveArguments(arguments.size(), getContext());
    for (const OpAsmParser::Argument& a : arguments) {
      if (!a.type) {
        result = emitError(a.ssaName.location, "region argument '" +
                                                   std::string(a.ssaName.name) +
                                                   "' has no type");
        break;
      }
      // An argument without a location of its own gets the place of its name.
      Location loc =
          a.sourceLoc ? *a.sourceLoc : getEncodedLoc(a.ssaName.location);
      BlockArgument arg = entry->addArgument(a.type, loc);
      if (defineValues(a.ssaName.name, a.ssaName.location, arg, 1)) {
        result = failure();
        break;
      }
    }
  }
  if (succeeded(result))
    result = parseRegionBody(region, entry);

  defaultDialects.pop_back();
  // An isolated region drops its whole scope, so its level needs no separate exit. A shared scope
  // must only lose the names defined inside the region.
  if (isolated)
    popScope();
  else
    currentScope().exitRegion();
  return result;
}

// Reads blocks up to and including the closing brace. `entry` is the block that already holds the
// region's arguments, or null. An empty body adds no block, so a region without arguments stays
// without any.
ParseResult OperationParser::parseRegionBody(Region& region, Block* entry) {
  if (consumeIf(Token::r_brace))
    return success();
  Block* block = entry;
  // A label here would start a second block and leave the entry block empty.
  if (tok.is(Token::caret_identifier) && entry)
    return emitError("the entry block's arguments are already defined; it "
                     "takes no label");
  while (true) {
    if (tok.is(Token::caret_identifier)) {
      block = new Block();
      region.push_back(block);
      if (parseBlockLabel(block))
        return failure();
    } else if (!block) {
      // Ops before any label go into an unlabeled first block, made only once something other than
      // `}` is seen.
      block = new Block();
      region.push_back(block);
    }
    while (tok.isNot(Token::r_brace) && tok.isNot(Token::caret_identifier)) {
      // On input that breaks off, neither of the tokens that stop the loop would come, so the end
      // has to be tested separately.
      if (atEnd())
        return emitError("expected '}' to end the region");
      noteProgress();
      if (parseOperation(block))
        return failure();
    }
    // If it is not a brace, the inner loop stopped at a label, and the next round opens its block.
    if (consumeIf(Token::r_brace))
      return success();
  }
}

// Reads a label with optional arguments and the colon. Both `^a:` and `^a():` are accepted, since
// the second test consumes an immediate `)`. The arguments are defined in the region's scope, so
// later blocks of the region see them too.
ParseResult OperationParser::parseBlockLabel(Block* block) {
  consume(); // the label
  if (consumeIf(Token::l_paren) && !consumeIf(Token::r_paren)) {
    do {
      OpAsmParser::Argument a;
      if (parseArgument(a, /*allowType=*/true))
        return failure();
      Location loc =
          a.sourceLoc ? *a.sourceLoc : getEncodedLoc(a.ssaName.location);
      BlockArgument arg = block->addArgument(a.type, loc);
      if (defineValues(a.ssaName.name, a.ssaName.location, arg, 1))
        return failure();
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_paren, "to end the block arguments"))
      return failure();
  }
  return parseToken(Token::colon, "after the block label");
}

// Reads the quoted form, whose parts come in a fixed order: name, operands, properties, regions,
// attributes and type. Operand names are only collected at first, because the types needed to
// resolve them come last. Returns null once an error has been reported.
Operation* OperationParser::parseGenericOperation() {
  ZelkorContext* ctx = getContext();
  SMLoc nameLoc = tok.getLoc();
  std::string name = tok.getStringValue();
  consume();
  if (name.empty())
    return ((void)(emitError(nameLoc, "operation names must not be empty")),
            nullptr);
  std::optional<OperationName> registered =
      ctx->lookupRegisteredOperation(name);
  if (!registered && !ctx->allowsUnregisteredDialects())
    return ((void)(emitError(nameLoc, "unregistered operation '" + name + "'")),
            nullptr);
  // An unregistered name gets this far only if the context allows such dialects.
  OperationName opName = registered ? *registered : OperationName(name, ctx);
  OperationState state(getPendingOpLoc(), opName);
  ScratchProperties scratchProperties;

  // Operands.
  SmallVector<OpAsmParser::UnresolvedOperand, 4> operands;
  if (parseToken(Token::l_paren, "to begin the operand list"))
    return nullptr;
  if (!consumeIf(Token::r_paren)) {
    do {
      OpAsmParser::UnresolvedOperand use;
      if (parseSSAUse(use))
        return nullptr;
      operands.push_back(use);
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_paren, "to end the operand list"))
      return nullptr;
  }

  // Properties.
  Attribute properties;
  SMLoc propertiesLoc = tok.getLoc();
  // The properties are parsed now but applied near the end, after the operands and result types
  // have been added to `state`.
  if (consumeIf(Token::less)) {
    if (tok.isNot(Token::l_brace))
      return ((void)(emitTokenError("expected '{' to begin the properties")),
              nullptr);
    properties = parseAttribute();
    if (!properties || parseToken(Token::greater, "to end the properties"))
      return nullptr;
  }

  // Regions.
  if (consumeIf(Token::l_paren)) {
    // Isolation is asked of the op's name, as the op itself does not exist yet.
    bool isolated = opName.hasTrait<OpTrait::IsolatedFromAbove>();
    StringRef defaultDialect = getDefaultDialectFor(opName);
    do {
      Region* region = state.addRegion();
      if (parseRegion(*region, {}, isolated, defaultDialect))
        return nullptr;
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_paren, "to end the region list"))
      return nullptr;
  }

  // Discardable attributes (and, without properties, inherent ones).
  if (tok.is(Token::l_brace) && parseAttributeDict(state.attributes))
    return nullptr;

  // The type.
  if (parseToken(Token::colon, "before the operation type"))
    return nullptr;
  SMLoc typeLoc = tok.getLoc();
  Type type = parseType();
  if (!type)
    return nullptr;
  auto fnType = dyn_cast<FunctionType>(type);
  if (!fnType)
    return (
        (void)(emitError(typeLoc, "expected a function type, found ") << type),
        nullptr);
  // This check keeps the loop below within the type's inputs.
  if (fnType.getNumInputs() != operands.size())
    return ((void)(emitError(typeLoc,
                             "expected " + std::to_string(operands.size()) +
                                 " operand types but found " +
                                 std::to_string(fnType.getNumInputs()))),
            nullptr);
  // The regions have been closed by now, so names defined inside them are no longer live in this
  // scope.
  for (size_t i = 0; i < operands.size(); ++i) {
    Value v = resolveSSAUse(operands[i], fnType.getInputs()[i]);
    if (!v)
      return nullptr;
    state.addOperand(v);
  }
  state.addTypes(fnType.getResults());

  if (properties) {
    if (!opName.isRegistered())
      return ((void)(emitError(propertiesLoc, "properties are only allowed on "
                                              "registered operations")),
              nullptr);
    OperationModel* model = opName.getModel();
    auto dict = dyn_cast<DictionaryAttr>(properties);
    // An empty dictionary is let through for an op without properties; one with content is an
    // error.
    if (model->getPropertiesSize() == 0 && dict && !dict.empty())
      return (emitError(propertiesLoc)
                  << "properties given for '" << name << "', which has none",
              nullptr);
    // The regions are already parsed, so no inner op can take the memory of this depth while the
    // record is in use, and the depth need not be raised.
    lendScratchProperties(state, scratchProperties);
    void* record = state.getRawProperties();
    // `setPropertiesFromAttr` may fail with or without a message of its own. Comparing the counts
    // adds a general one only when nothing was reported.
    unsigned errorsBefore = getState().errorCount;
    auto emitPropertiesError = [&]() { return emitError(propertiesLoc); };
    if (failed(model->setPropertiesFromAttr(opName, record, properties,
                                            emitPropertiesError))) {
      if (getState().errorCount == errorsBefore)
        (void)emitError(propertiesLoc, "invalid properties for '" + name + "'");
      return nullptr;
    }
  } else {
    // Without a properties part, the inherent attributes may stand in the dictionary just read,
    // and this flag has them moved into the properties.
    state.fillPropertiesFromAttributes = true;
  }
  return Operation::create(std::move(state));
}

// A name with a dot is looked up as it stands. A bare `add` under the default dialect `foo` is
// tried as `foo.add` and then as `builtin.add`; the order lets the dialect's own op win. The
// result is empty if none is registered.
std::optional<OperationName>
OperationParser::resolveCustomOpName(StringRef name) {
  ZelkorContext* ctx = getContext();
  if (name.find('.') != StringRef::npos)
    return ctx->lookupRegisteredOperation(name);
  StringRef defaultDialect = defaultDialects.back();
  if (!defaultDialect.empty()) {
    std::string qualified =
        std::string(defaultDialect) + "." + std::string(name);
    if (auto op = ctx->lookupRegisteredOperation(qualified))
      return op;
  }
  return ctx->lookupRegisteredOperation("builtin." + std::string(name));
}

// Looks the spelling up among recently used names before the context is asked. The hash only picks
// the slot: different names can share one, so the spelling itself is compared. Returns null for an
// unregistered name, which is not remembered.
const OperationParser::KnownOpName*
OperationParser::resolveCustomOpNameCached(StringRef spelling) {
  // The slot comes from the length and the first and last eight bytes,
  // which tell most op names apart.
  uint64_t h = spelling.size();
  if (spelling.size() >= 8) {
    uint64_t first, last;
    // Copying avoids unaligned reads. For names of 8 to 15 characters the two pieces overlap,
    // which does no harm.
    std::memcpy(&first, spelling.data(), 8);
    std::memcpy(&last, spelling.data() + spelling.size() - 8, 8);
    h ^= first * 0x9e3779b97f4a7c15ULL ^ last;
  } else {
    for (char c : spelling)
      h = h * 131 + static_cast<uint8_t>(c);
  }
  h *= 0xff51afd7ed558ccdULL;
  // Two slots per hash: the few names of real IR often share one.
  size_t home = (h >> 40) % kKnownOpNames;
  for (size_t slot : {home, home ^ 1}) {
    // A slot with a null name is unused. A bare name also has to match the default dialect, since
    // the same word may mean another op in another region; a dotted name means the same
    // everywhere.
    KnownOpName& known = knownOpNames[slot];
    if (equalsShortString(known.spelling, spelling) && known.name.getImpl() &&
        (known.dotted || known.defaultDialect == defaultDialects.back()))
      return &known;
  }
  return rememberCustomOpName(spelling, home);
}

// Resolves the name in full and stores what was found, including the default dialect for its
// regions, so that a hit needs no trait lookup.
const OperationParser::KnownOpName*
OperationParser::rememberCustomOpName(StringRef spelling, size_t home) {
  bool dotted = spelling.find('.') != StringRef::npos;
  StringRef defaultDialect = dotted ? StringRef() : defaultDialects.back();
  std::optional<OperationName> name = resolveCustomOpName(spelling);
  if (!name)
    return nullptr;
  KnownOpName found{spelling, defaultDialect, dotted, *name,
                    getDefaultDialectFor(*name)};
  // A bare name that fell back to `builtin` under a default dialect could
  // read differently once that dialect registers more ops.
  if (!dotted && !defaultDialect.empty() &&
      name->getDialectNamespace() != defaultDialect) {
    // Such a result is kept out of the table, so the next use resolves it again. `fallback` is a
    // single place, and the returned pointer is good only until the next such name.
    fallback = found;
    return &fallback;
  }
  // The name met last takes the home slot, its former holder (if any) the
  // other.
  if (knownOpNames[home].name.getImpl())
    knownOpNames[home ^ 1] = knownOpNames[home];
  // The lookup tries both slots of a pair, so an entry moved to the partner is still found.
  // Whatever the partner held is forgotten and resolved again when needed.
  knownOpNames[home] = found;
  return &knownOpNames[home];
}

// Reads an op in its own syntax by calling the parse method of its model, or the hook of a dialect
// that reads ops it has not registered. Returns null once an error has been reported.
Operation* OperationParser::parseCustomOperation() {
  ZelkorContext* ctx = getContext();
  SMLoc nameLoc = tok.getLoc();
  StringRef spelled = tok.spelling();
  std::optional<OperationName> opName;
  StringRef regionsDefaultDialect;
  if (const KnownOpName* known = resolveCustomOpNameCached(spelled)) {
    // Both fields are copied out because ops inside this one's regions may overwrite the slot that
    // `known` points to.
    opName = known->name;
    regionsDefaultDialect = known->regionsDefaultDialect;
  }
  std::optional<Dialect::ParseOpHook> hook;
  if (!opName) {
    // A dialect may read ops it does not register.
    size_t dot = spelled.find('.');
    // Only a dotted name says which dialect to ask, so an unknown bare name goes straight to the
    // error.
    if (dot != StringRef::npos)
      if (Dialect* d = ctx->getLoadedDialect(spelled.substr(0, dot)))
        hook = d->getParseOperationHook(spelled);
    if (!hook)
      return ((void)(emitError(nameLoc, "unknown operation '" +
                                            std::string(spelled) + "'")),
              nullptr);
    opName = OperationName(spelled, ctx);
  }
  consume();

  OperationState state(getPendingOpLoc(), *opName);
  state.fillPropertiesFromAttributes = true;
  // The hook fills a record in reused memory rather than one allocated per
  // op; ops parsed inside this one's regions use the next depth's.
  ScratchProperties scratchProperties;
  // A name read through a hook is not a registered op, so no record is lent for it.
  if (!hook)
    lendScratchProperties(state, scratchProperties);
  // Raised only after this op's record has been lent, so inner ops get the next depth and leave it
  // intact. The destructor lowers it on every return.
  struct Depth {
    size_t& depth;
    explicit Depth(size_t& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(scratchDepth);
  if (hook)
    regionsDefaultDialect = getDefaultDialectFor(*opName);
  CustomOpAsmParser opParser(*this, state, nameLoc, regionsDefaultDialect);
  // A parse method may report an error and still return success, or fail without a message. The
  // count catches the first case and rejects the op; in the second, a general error is added so
  // that no failure goes unexplained.
  unsigned errorsBefore = getState().errorCount;
  ParseResult result = hook ? (*hook)(opParser, state)
                            : opName->getModel()->parse(opParser, state);
  if (failed(result) || getState().errorCount != errorsBefore) {
    if (getState().errorCount == errorsBefore)
      (void)emitError(nameLoc, "failed to parse the custom form of '" +
                                   std::string(opName->getStringRef()) + "'");
    return nullptr;
  }
  return Operation::create(std::move(state));
}

} // namespace zelkor::asmparser
