// The parser of operations and the table of value names it resolves.
#ifndef ZELKOR_LIB_ASMPARSER_OPERATIONPARSER_H
#define ZELKOR_LIB_ASMPARSER_OPERATIONPARSER_H

#include "Parser.h"

#include "zelkor/Support/LargeAllocation.h"

namespace zelkor::asmparser {

/// The values visible under their text names inside one region isolated
/// from above (names of an enclosing isolated region are not visible).
/// Names defined in a nested region go dead when that region ends; the
/// table keeps their slots so that a later region may define them again.
/// Memory and time grow with the number of names, whatever they spell.
class ValueNameScope {
public:
  /// 24 bytes: a scope holds one per name of a region that may have
  /// millions of ops.
  struct Entry {
    /// The name as spelled in the buffer; where it starts is also where it
    /// was defined.
    const char* nameData;
    uint32_t nameSize;
    /// How many values follow `first` (the results of one op, for
    /// `%name:N`) in the low bits, and whether the name is live in the top
    /// bit.
    uint32_t countAndLive;
    /// The first value under the name.
    Value first;

    static constexpr uint32_t kLiveBit = 1u << 31;
    StringRef getName() const { return StringRef(nameData, nameSize); }
    SMLoc getLoc() const { return SMLoc::getFromPointer(nameData); }
    uint32_t getCount() const { return countAndLive & ~kLiveBit; }
    bool isLive() const { return (countAndLive & kLiveBit) != 0; }
  };

  ValueNameScope();
  ValueNameScope(const ValueNameScope&) = delete;
  ValueNameScope& operator=(const ValueNameScope&) = delete;
  ~ValueNameScope() { releaseBlocks(0); }

  /// The live entry of `name`, or null.
  inline Entry* lookup(StringRef name);
  /// Defines `name`, which the scope keeps pointing at (it must outlive the
  /// scope's use); its definition is placed where the name is spelled, so
  /// `loc` is that position too. Returns the live entry already holding the
  /// name instead when there is one. `count` is below 2^31.
  inline Entry* define(StringRef name, SMLoc loc, Value first, uint32_t count,
                       bool& alreadyDefined);
  /// `define` of a name that is not live, where that calls nothing: the
  /// name is short, the table has room and no nested region keeps a list
  /// of its names. Null, with nothing changed, when `define` must do it.
  [[gnu::always_inline]] inline Entry*
  defineInPlace(StringRef name, Value first, uint32_t count);
  void enterRegion() { regionStarts.push_back(defined.size()); }
  void exitRegion();
  /// Forgets every name, keeping a small table for the next use.
  void reset();
  /// The number of slots of the name table.
  size_t getTableCapacity() const { return slots.size(); }

private:
  /// The hash of a value name. Names that end in a number (`%12`, `%c12`,
  /// `%x_3`) are mostly defined in order: those of one stem that differ only
  /// in the last 5 bits of the number get neighbouring hashes, so that their
  /// slots share cache lines and pages; other names hash at random.
  [[gnu::always_inline]] static uint32_t hashValueName(StringRef name) {
    const char* p = name.data();
    size_t size = name.size();
    if (size == 0 || !isDigit(p[size - 1]))
      return static_cast<uint32_t>(hashSpelling(p, size));
    // The number: up to nine trailing digits, read from the back.
    size_t stem = size;
    uint32_t number = 0, scale = 1;
    while (stem > 0 && size - stem < 9 && isDigit(p[stem - 1])) {
      number += static_cast<uint32_t>(p[stem - 1] - '0') * scale;
      scale *= 10;
      --stem;
    }
    uint64_t high =
        hashSpelling(p, stem) ^
        (static_cast<uint64_t>(number >> 5) * 0x9e3779b97f4a7c15ULL);
    high ^= high >> 29;
    return (static_cast<uint32_t>(high) << 5) | (number & 31);
  }

  /// The step between the slots a name probes. Names of one stem take runs of
  /// up to 32 neighbouring slots; stepping past a whole run keeps a name that
  /// lands in another stem's run from walking through all of it.
  static constexpr size_t kProbeStep = 33;

  struct Slot {
    uint32_t hash;
    /// Entry index + 1, or 0 for an empty slot.
    uint32_t entry;
  };
  /// Entries live in blocks that never move, so that a growing scope
  /// neither copies its entries nor holds two copies at once. Block `k`
  /// holds `kFirstBlockSize << k` entries: the large ones are mapped on
  /// their own and go back to the system with the scope.
  static constexpr uint32_t kFirstBlockShift = 8;
  static constexpr uint32_t kFirstBlockSize = 1u << kFirstBlockShift;
  static size_t blockSize(size_t k) { return size_t(kFirstBlockSize) << k; }
  /// The slots of a new or reset scope: the table is never empty, and the
  /// few names of a small function probe about once each.
  static constexpr size_t kMinSlots = 64;

  Entry& entryAt(uint32_t index) {
    // The entries of a small scope are all in the first block.
    if (index < kFirstBlockSize) [[likely]]
      return firstBlock[index];
    uint32_t k = 31 - static_cast<uint32_t>(
                          __builtin_clz((index >> kFirstBlockShift) + 1));
    return blocks[k][index - ((kFirstBlockSize << k) - kFirstBlockSize)];
  }
  [[gnu::always_inline]] inline Slot& findSlot(StringRef name, uint32_t hash);
  void grow();
  /// Adds the next block of entries once those so far are full.
  void addBlock();
  /// Frees the blocks from the `keep`-th on.
  void releaseBlocks(size_t keep);

  std::vector<Entry*> blocks;
  Entry* firstBlock = nullptr;
  uint32_t numEntries = 0;
  /// Open addressing over the entries.
  std::vector<Slot, LargeAllocator<Slot>> slots;
  /// The entries defined in the nested (not outermost) regions being read,
  /// which go dead as their region ends; the outermost region's names live
  /// until the scope is reset.
  std::vector<uint32_t> defined;
  SmallVector<size_t, 8> regionStarts;
};

[[gnu::always_inline]] inline ValueNameScope::Slot&
ValueNameScope::findSlot(StringRef name, uint32_t hash) {
  size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + kProbeStep) & mask) {
    Slot& slot = slots[i];
    if (slot.entry == 0)
      return slot;
    if (slot.hash == hash &&
        equalsShortString(entryAt(slot.entry - 1).getName(), name))
      return slot;
  }
}

inline ValueNameScope::Entry* ValueNameScope::lookup(StringRef name) {
  Slot& slot = findSlot(name, hashValueName(name));
  if (slot.entry == 0)
    return nullptr;
  Entry& e = entryAt(slot.entry - 1);
  return e.isLive() ? &e : nullptr;
}

[[gnu::always_inline]] inline ValueNameScope::Entry*
ValueNameScope::define(StringRef name, SMLoc /*loc*/, Value first,
                       uint32_t count, bool& alreadyDefined) {
  if ((size_t(numEntries) + 1) * 2 > slots.size()) [[unlikely]]
    grow();
  uint32_t hash = hashValueName(name);
  Slot& slot = findSlot(name, hash);
  alreadyDefined = false;
  uint32_t index;
  Entry* e;
  if (slot.entry != 0) {
    index = slot.entry - 1;
    e = &entryAt(index);
    if (e->isLive()) {
      alreadyDefined = true;
      return e;
    }
    e->first = first;
    e->countAndLive = count | Entry::kLiveBit;
  } else {
    index = numEntries;
    if (index == (kFirstBlockSize << blocks.size()) - kFirstBlockSize)
        [[unlikely]]
      addBlock();
    e = new (&entryAt(index))
        Entry{name.data(), static_cast<uint32_t>(name.size()),
              count | Entry::kLiveBit, first};
    ++numEntries;
    slot = {hash, index + 1};
  }
  if (regionStarts.size() > 1)
    defined.push_back(index);
  return e;
}

[[gnu::always_inline]] inline ValueNameScope::Entry*
ValueNameScope::defineInPlace(StringRef name, Value first, uint32_t count) {
  if (name.size() > 16 || (size_t(numEntries) + 1) * 2 > slots.size() ||
      !firstBlock || numEntries >= kFirstBlockSize || regionStarts.size() > 1)
    return nullptr;
  uint32_t hash = hashValueName(name);
  Slot& slot = findSlot(name, hash);
  if (slot.entry != 0) {
    Entry* e = &firstBlock[slot.entry - 1];
    if (e->isLive())
      return nullptr;
    e->first = first;
    e->countAndLive = count | Entry::kLiveBit;
    return e;
  }
  uint32_t index = numEntries++;
  Entry* e = new (&firstBlock[index])
      Entry{name.data(), static_cast<uint32_t>(name.size()),
            count | Entry::kLiveBit, first};
  slot = {hash, index + 1};
  return e;
}

/// Reads operations, regions and blocks, and resolves value names.
class OperationParser : public Parser {
public:
  OperationParser(ParserState& state, const char* begin, const char* end);
  ~OperationParser() override;

  /// Reads operations into `block` until the end of the text.
  ParseResult parseTopLevel(Block* block);

  // Services for the custom-form parser.
  /// Defined in line where the op parser's readers call it.
  [[gnu::always_inline]] inline ParseResult
  parseSSAUse(OpAsmParser::UnresolvedOperand& result);
  /// The value a use names, checked against `type`; null after a report.
  Value resolveSSAUse(const OpAsmParser::UnresolvedOperand& use, Type type);
  ParseResult parseArgument(OpAsmParser::Argument& result, bool allowType);
  /// `{ ... }`; `arguments` become the entry block's arguments. Inside,
  /// op names without a dialect prefix belong to `defaultDialect`.
  ParseResult parseRegion(Region& region,
                          ArrayRef<OpAsmParser::Argument> arguments,
                          bool isolated, StringRef defaultDialect);

private:
  struct ResultName {
    StringRef name;
    SMLoc loc;
    uint32_t count;
  };

  ParseResult parseOperation(Block* block);
  /// Between ops: tells the caller, when it asked, how far the text is
  /// read once the parser has passed the next step.
  void noteProgress() {
    uintptr_t here = reinterpret_cast<uintptr_t>(tok.getLoc().getPointer());
    if (here >= state.nextProgress) [[unlikely]] {
      state.nextProgress = here + kParseProgressStep;
      state.progress(static_cast<size_t>(
          here - reinterpret_cast<uintptr_t>(state.textBegin)));
    }
  }
  /// Read the op at the current token and make it with the stand-in
  /// location of `getPendingOpLoc`; `parseOperation` gives it its own.
  Operation* parseGenericOperation();
  Operation* parseCustomOperation();
  Location getPendingOpLoc() {
    if (!pendingOpLoc)
      pendingOpLoc = UnknownLoc::get(getContext());
    return *pendingOpLoc;
  }
  ParseResult parseBlockLabel(Block* block);
  ParseResult parseRegionBody(Region& region, Block* entry);
  ParseResult defineValues(StringRef name, SMLoc loc, Value first,
                           uint32_t count);
  /// `defineValues` where the scope's in-place path does not do: it grows
  /// the table, or reports a name defined already.
  [[gnu::noinline]] ParseResult defineValuesAnyway(StringRef name, SMLoc loc,
                                                   Value first, uint32_t count);
  // What `defineValues` and `resolveSSAUse` report, kept off their usual
  // paths.
  [[gnu::cold, gnu::noinline]] ParseResult
  emitRedefinition(StringRef name, SMLoc loc, ValueNameScope::Entry* e);
  [[gnu::cold, gnu::noinline]] void
  emitBadUse(const OpAsmParser::UnresolvedOperand& use,
             ValueNameScope::Entry* e, Type type);
  /// The registered op a custom-form name stands for.
  std::optional<OperationName> resolveCustomOpName(StringRef name);
  /// What a custom-form op name spelled in the current region reads as, and
  /// the default dialect of the op's own regions; remembered per spelling.
  struct KnownOpName {
    /// The spelling and the default dialect it was resolved under (which
    /// matters only to names without a dot).
    StringRef spelling;
    StringRef defaultDialect;
    bool dotted = false;
    OperationName name;
    StringRef regionsDefaultDialect;
  };
  const KnownOpName* resolveCustomOpNameCached(StringRef spelling);
  /// Resolves a spelling not remembered yet and remembers it under the
  /// `home` slot; apart from the lookup so that the lookup saves no
  /// registers.
  [[gnu::noinline]] const KnownOpName* rememberCustomOpName(StringRef spelling,
                                                            size_t home);
  /// The dialect whose ops may drop their prefix inside `name`'s regions.
  StringRef getDefaultDialectFor(OperationName name) const;

  ValueNameScope& currentScope() { return *scopes[numScopes - 1]; }
  /// Opens the scope of an isolated region, reusing a scope left by an
  /// earlier one.
  void pushScope();
  void popScope() { --numScopes; }

  /// An empty properties record of `name`'s model in the scratch memory of
  /// the current op nesting depth, lent to `state`; the guard destroys it
  /// once the op is created (which copies it) or its parse failed.
  struct ScratchProperties {
    OperationModel* model = nullptr;
    OpaqueProperties record = nullptr;
    ScratchProperties() = default;
    ScratchProperties(const ScratchProperties&) = delete;
    ScratchProperties& operator=(const ScratchProperties&) = delete;
    ~ScratchProperties() {
      if (record)
        model->deleteProperties(record);
    }
  };
  void lendScratchProperties(OperationState& state, ScratchProperties& guard);

  /// Scopes of the isolated regions being read, innermost last; those from
  /// `numScopes` on are kept for reuse.
  std::vector<std::unique_ptr<ValueNameScope>> scopes;
  size_t numScopes = 0;
  SmallVector<StringRef, 8> defaultDialects;
  /// Memory for the properties records being parsed, one per depth of
  /// nested ops, reused by every op at that depth.
  struct ScratchMemory {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  std::vector<ScratchMemory> scratch;
  size_t scratchDepth = 0;
  /// Registered op names seen lately, by the hash of their spelling. A
  /// registered name stays registered, so an entry never goes stale.
  static constexpr size_t kKnownOpNames = 256;
  KnownOpName knownOpNames[kKnownOpNames];
  /// The answer for a name that is not remembered.
  KnownOpName fallback;
  std::optional<Location> pendingOpLoc;
  /// Where the op being read starts, and its own location once made. An op
  /// with regions has it made as its first region starts, so that it comes
  /// before those of the ops and arguments inside: locations asked for in
  /// file order are the cheapest to keep.
  struct OwnLoc {
    unsigned line, column;
    LocationAttr made;
  };
  OwnLoc* ownLoc = nullptr;
  LocationAttr makeOwnLoc(OwnLoc& own) {
    if (!own.made)
      own.made = state.getSourceLoc(own.line, own.column);
    return own.made;
  }
};

} // namespace zelkor::asmparser

#endif
