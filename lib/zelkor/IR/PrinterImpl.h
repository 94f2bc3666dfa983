// The classes of the text printer, shared by its op and attribute parts.
#ifndef ZELKOR_LIB_IR_PRINTERIMPL_H
#define ZELKOR_LIB_IR_PRINTERIMPL_H

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OpImplementation.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/LargeAllocation.h"
#include "zelkor/Support/OpenHashTable.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zelkor::printer {

/// The spellings of the types written lately: modules name the same few
/// types over and over, and spelling a shape, or letting a dialect write a
/// type, costs more than copying the text. Kept by the type's storage in
/// sets of two entries, the one filled last first, so that the few types
/// of a module seldom push each other out; a type's text depends on
/// nothing else.
struct TypeSpellings {
  struct Entry {
    const void* type = nullptr;
    uint32_t size = 0;
    char text[52];
  };
  static constexpr size_t kSets = 32;
  Entry entries[kSets][2];
  /// The entry holding the spelling of `type`, or null.
  const Entry* find(const void* type) const {
    const Entry* set = entries[setOf(type)];
    if (set[0].type == type)
      return &set[0];
    return set[1].type == type ? &set[1] : nullptr;
  }
  /// The entry to fill with the spelling of `type`: the first of its set,
  /// whose type moves to the second.
  Entry& entryFor(const void* type) {
    Entry* set = entries[setOf(type)];
    set[1] = set[0];
    return set[0];
  }

private:
  static size_t setOf(const void* type) {
    // Storages are cut from an arena in a few sizes: mix the bits above
    // their alignment, so that types a power of two apart do not share
    // a set.
    return goldenSlot(reinterpret_cast<uintptr_t>(type) >> 4, 5);
  }
};

/// The flat symbol references written lately whose names are bare
/// identifiers, with their text: ops refer to the same few symbols over and
/// over, and checking each character of a name costs more than the lookup.
/// One entry per set, by the reference's storage (whose text never
/// changes).
struct SymbolSpellings {
  struct Entry {
    const void* ref = nullptr;
    const char* data = nullptr;
    size_t size = 0;
  };
  static constexpr size_t kSets = 64;
  Entry entries[kSets];
  Entry& entryFor(const void* ref) {
    return entries[goldenSlot(reinterpret_cast<uintptr_t>(ref) >> 4, 6)];
  }
};

/// Writes types, attributes and locations in their text form.
class AttrTypeWriter {
public:
  /// `spellings` and `symbols`, when given, serve and keep the spellings of
  /// types and of symbol references; a writer made for one attribute or
  /// type goes without.
  explicit AttrTypeWriter(raw_ostream& os, TypeSpellings* spellings = nullptr,
                          SymbolSpellings* symbols = nullptr)
      : os(os), spellings(spellings), symbols(symbols) {}

  void printType(Type type) {
    if (spellings && type) {
      if (const TypeSpellings::Entry* known =
              spellings->find(type.getAsOpaquePointer())) {
        os << std::string_view(known->text, known->size);
        return;
      }
    }
    spellType(type);
  }
  /// With `elideType`, an `i64` integer or `f64` float is written without
  /// its type (inside dictionaries and arrays).
  void printAttribute(Attribute attr, bool elideType = false) {
    // A symbol reference in line, most often from its kept spelling.
    if (attr && isa<SymbolRefAttr>(attr))
      printSymbolRef(cast<SymbolRefAttr>(attr));
    else
      printOtherAttribute(attr, elideType);
  }
  void printAttributeWithoutType(Attribute attr);
  /// `loc(...)`.
  void printLocation(LocationAttr loc);
  void printString(StringRef value);
  void printKeywordOrString(StringRef value);
  void printSymbolName(StringRef name);
  /// `@root::@nested...`.
  void printSymbolRef(SymbolRefAttr ref) {
    if (symbols) {
      const SymbolSpellings::Entry& known =
          symbols->entryFor(ref.getAsOpaquePointer());
      char* out;
      if (known.ref == ref.getAsOpaquePointer() &&
          (out = os.roomFor(known.size + 1))) [[likely]] {
        *out = '@';
        raw_ostream::copyBytes(out + 1, known.data, known.size);
        os.commitTo(out + 1 + known.size);
        return;
      }
    }
    spellSymbolRef(ref);
  }
  /// Extents joined by `x`, `?` for the dynamic marker.
  void printDimensionList(ArrayRef<int64_t> shape);
  /// `name = value`, or the bare name for a unit value.
  void printNamedAttribute(const NamedAttribute& attr);
  /// The dense array's elements joined by ", ".
  void printDenseElements(DenseArrayAttr attr);
  /// `(inputs) -> results`; a single result that is not a function type is
  /// written without parentheses. The ranges hold types or values (an op's
  /// operands and results, read in place).
  template <typename Inputs, typename Results>
  void printFunctionalType(const Inputs& inputs, const Results& results) {
    auto printTypes = [&](const auto& range) {
      for (size_t i = 0; i < range.size(); ++i) {
        if (i)
          os << ", ";
        printType(typeOf(range[i]));
      }
    };
    os << '(';
    printTypes(inputs);
    os << ") -> ";
    if (results.size() == 1 && !isa<FunctionType>(typeOf(results[0]))) {
      printType(typeOf(results[0]));
      return;
    }
    os << '(';
    printTypes(results);
    os << ')';
  }

  raw_ostream& os;

private:
  TypeSpellings* spellings;
  SymbolSpellings* symbols;

  static Type typeOf(Type type) { return type; }
  static Type typeOf(Value value) { return value.getType(); }

  /// `printType` for a type whose spelling is not at hand.
  void spellType(Type type);
  /// `printAttribute` for an attribute other than a symbol reference.
  void printOtherAttribute(Attribute attr, bool elideType);
  /// `printSymbolRef` for a reference whose spelling is not at hand (or
  /// when the stream's buffer has no room for it).
  void spellSymbolRef(SymbolRefAttr ref);
  /// The value in decimal, or `true` or `false` for a bool; returns whether
  /// it was a bool.
  bool printIntegerValue(IntegerAttr attr);
  void printFloatValue(FloatAttr attr);
  void printLocationInstance(LocationAttr loc);
  /// Each extent (`?` when dynamic) followed by `x`, as in `tensor<4x?xf32>`.
  void printShapeWithTrailingX(ArrayRef<int64_t> shape);
  /// Lets `dialect` write a body through `writeBody` and wraps it as
  /// `<sigil>ns.body` or `<sigil>ns<body>`; keeps the whole text in
  /// `remember`, when given, if it fits.
  void printDialectSymbol(char sigil, Dialect& dialect,
                          function_ref<void(DialectAsmPrinter&)> writeBody,
                          TypeSpellings::Entry* remember = nullptr);
};

/// The attribute and type part of a printer (`BaseT` is one of the printer
/// interfaces): everything goes to an `AttrTypeWriter`, which writes to
/// `os`.
template <typename BaseT> class AttrTypeForwarder : public BaseT {
public:
  AttrTypeForwarder(AttrTypeWriter& writer, raw_ostream& os)
      : BaseT(os), writer(writer) {
    this->mayPrintAliases = false;
  }
  void printType(Type type) override { writer.printType(type); }
  void printAttribute(Attribute attr) override { writer.printAttribute(attr); }
  void printAttributeWithoutType(Attribute attr) override {
    writer.printAttributeWithoutType(attr);
  }
  LogicalResult printAlias(Attribute) override { return failure(); }
  LogicalResult printAlias(Type) override { return failure(); }
  void printSymbolName(StringRef name) override {
    writer.printSymbolName(name);
  }
  void printKeywordOrString(StringRef keyword) override {
    writer.printKeywordOrString(keyword);
  }
  void printString(StringRef value) override { writer.printString(value); }
  void printDimensionList(ArrayRef<int64_t> shape) override {
    writer.printDimensionList(shape);
  }

private:
  AttrTypeWriter& writer;
};

/// The printer handed to a dialect's attribute and type hooks.
class DialectPrinter : public AttrTypeForwarder<DialectAsmPrinter> {
public:
  explicit DialectPrinter(AttrTypeWriter& writer)
      : AttrTypeForwarder(writer, writer.os) {}
};

/// Values and ops are mostly laid out in the order the printer reaches
/// them: pointers within one 4 KB page keep their order in the low bits of
/// the hash (at the 8-byte step in which ops are cut), so that their slots
/// share cache lines and pages; the pages themselves hash at random.
inline size_t hashPointer(const void* p) {
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  uint64_t page = x >> 12;
  page ^= page >> 33;
  page *= 0xff51afd7ed558ccdULL;
  page ^= page >> 33;
  return static_cast<size_t>((page << 9) ^ ((x >> 3) & 0x1ff));
}

/// The least number of ops of a block for which the printer prepares its
/// tables and the stream at once, from the block's first ops.
constexpr size_t kLargeBlock = 4096;

/// An open-addressing map from pointers to small values.
template <typename V> class PointerMap {
public:
  PointerMap() = default;
  PointerMap(const PointerMap&) = delete;
  ~PointerMap() { release(slots, capacity); }

  V* lookup(const void* key) const;
  /// In line: the namer enters a name for most results.
  [[gnu::always_inline]] V& insert(const void* key);
  /// Makes room for `n` keys in all.
  void reserve(size_t n) {
    if (n * 2 > capacity)
      rehash(std::bit_ceil(n * 2));
  }
  /// Starts loading the slot of `key`, for a lookup or insert soon after;
  /// large maps miss the cache on every access otherwise.
  void prefetch(const void* key) const {
    if (capacity)
      __builtin_prefetch(&slots[hashPointer(key) & (capacity - 1)]);
  }
  size_t size() const { return count; }
  /// Forgets every key; a small table keeps its memory.
  void clear();

private:
  struct Slot {
    const void* key;
    V value;
  };
  void rehash(size_t newCapacity);
  static Slot* allocate(size_t n);
  static void release(Slot* p, size_t n);

  Slot* slots = nullptr;
  size_t capacity = 0;
  size_t count = 0;
};

/// The names under which values are printed: result-name hints made
/// unique with `_0`, `_1`, ... suffixes, numbers otherwise, `%argN` for
/// block arguments; numbering restarts in every region isolated from above.
/// Values are named as the printer reaches their definitions, so printing
/// walks the IR once. Also tells which ops verify, when the printer may
/// not assume it.
///
/// A namer that recycles scopes (see `recycleScopes`) drops the names of an
/// isolated region when the printer leaves it, so that printing many
/// functions keeps the tables of one function, warm in the cache, instead
/// of tables for the whole module.
class ValueNamer {
public:
  explicit ValueNamer(bool checkValidity) : checkValidity(checkValidity) {
    active.push_back(newScope(&rootTable));
  }
  ValueNamer(const ValueNamer&) = delete;
  ~ValueNamer();

  /// Lets the namer drop the names of each isolated region it leaves, for
  /// a print that starts at `root` with `flags` (and a namer that has named
  /// nothing yet). The names stay the same while values are used only
  /// within the isolated region that defines them, as in verified IR. Should a
  /// value be used where its name was dropped or not made yet, the namer
  /// names the whole print again keeping every name, and takes its names
  /// from there on.
  void recycleScopes(Operation* root, const OpPrintingFlags& flags) {
    recycleRoot = root;
    recycleFlags = flags;
  }

  /// What the printer and the namer ask of every op about its kind, looked
  /// up once per kind.
  struct Kind {
    const OperationName::Impl* impl = nullptr;
    /// The kind's result-name hook, or null.
    const detail::OpAsmConcept* resultNames = nullptr;
    /// The kind's model when it has a custom form, or null.
    OperationModel* customForm = nullptr;
    bool isolated = false;
    /// The name written for the kind in a block whose default dialect is
    /// `shortFor` (by the address and size of its text); filled by the
    /// printer on first use.
    const char* shortFor = nullptr;
    size_t shortForSize = ~size_t(0);
    StringRef shortName;
  };

  // Called by the printer as it goes.
  /// Names the results of `op` and the entry-block arguments of its
  /// regions (a custom form may show those before the region), unless they
  /// have names already.
  void enterOp(Operation* op, const Kind& kind);
  /// Drops the region scopes of `op` that its printer did not open.
  void exitOp(Operation* op) {
    while (!pending.empty() && pending.back().first->getParentOp() == op) {
      release(pending.back().second);
      pending.pop_back();
    }
  }
  /// Opens the scope of a region: its own when its op is isolated from
  /// above, the enclosing one otherwise.
  void enterRegion(Region& region);
  void exitRegion();
  /// Names the arguments of a block that `enterOp` did not reach.
  void enterBlock(Block& block);

  /// Writes `%name` or `%name#i`. A value the printer has not reached
  /// (invalid IR) is named where it is first used.
  void printValue(raw_ostream& os, Value v) {
    // In line for a value that has a name, as all have in verified IR.
    if (v && !shadow) [[likely]] {
      const Table* table = active.back()->table;
      const Name* name = table->names.lookup(v.getImpl());
      if (!name) [[unlikely]]
        name = lookupOuter(v.getImpl(), &table);
      if (name) [[likely]] {
        printName(os, *table, *name);
        if (uint32_t index = name->packIndex()) [[unlikely]]
          os << '#' << static_cast<uint64_t>(index - 1);
        return;
      }
    }
    printOtherValue(os, v);
  }
  /// `printValue` for a block argument; in line for an argument of the
  /// block named last, as a signature shows a function's arguments.
  void printArgument(raw_ostream& os, BlockArgument arg) {
    if (arg.getOwner() == namedBlock && !shadow) [[likely]]
      printName(os, *namedBlockTable, namedArguments[arg.getArgNumber()]);
    else
      printValue(os, arg);
  }
  /// Writes the result list of `op` (`%a, %b:2`).
  void printResultDefinitions(raw_ostream& os, Operation* op) const {
    // In line for the single result of the op named last, as most are.
    if (op == namedOp && !shadow && op->getNumResults() == 1) [[likely]]
      printName(os, *namedTable, namedResults[0]);
    else
      printOtherResultDefinitions(os, op);
  }
  /// Whether `op` verified (always true when validity is not checked).
  bool isValid(Operation* op);
  /// The entry of the kind of `op`; it stays in place until the next
  /// lookup of another kind.
  Kind& kindOf(Operation* op) {
    const OperationName::Impl* impl = op->getName().getImpl();
    Kind* set = kinds[goldenSlot(impl, 6)];
    if (set[0].impl == impl) [[likely]]
      return set[0];
    if (set[1].impl == impl)
      return set[1];
    return addKind(set, op->getName());
  }
  /// Walking a large block misses the cache on every op and on every name
  /// slot; this starts loading the op after next and the next op's slot
  /// while `op` is handled.
  void prefetchAhead(Operation* op) const {
    Operation* next = op->getNextNode();
    if (!next)
      return;
    if (Operation* after = next->getNextNode()) {
      // Results sit just before the op; a prefetch never faults.
      __builtin_prefetch(after);
      __builtin_prefetch(reinterpret_cast<const char*>(after) - 64);
    }
    if (next->getNumResults() != 0)
      active.back()->table->names.prefetch(next->getResult(0).getImpl());
  }

  /// The op whose printing names everything a print of `op` (nested in it)
  /// can show, or null when `op` is at the top.
  static Operation* getNamingRoot(Operation* op);
  /// The same for printing the value `v` alone.
  static Operation* getNamingRoot(Value v);

private:
  struct Name {
    /// kNumbered with a number, kSuffixed with the id of a base (see
    /// `bases`), kSuffixedInPack with an index into the table's
    /// `suffixed`, or a plain base id.
    uint32_t id;
    /// The suffix of a kSuffixed name (which is in no pack); for the others
    /// 0 outside a pack and i + 1 for the i-th value of a pack.
    uint32_t extra;
    uint32_t packIndex() const {
      return (id & kFlags) == kSuffixed ? 0 : extra;
    }
  };
  static constexpr uint32_t kNumbered = 1u << 31;
  static constexpr uint32_t kSuffixed = 1u << 30;
  static constexpr uint32_t kSuffixedInPack = kNumbered | kSuffixed;
  static constexpr uint32_t kFlags = kNumbered | kSuffixed;
  /// The text of a name taken as given (a hint, an argument's name, or one
  /// that a later hint repeats), kept once per namer whatever the scopes
  /// that use it, and known by its index in `bases`. Which scope uses it
  /// goes by stamp: every scope the namer opens has a stamp of its own, so
  /// that a new scope finds every base unused without a table to empty.
  /// Names made with a suffix are not bases: `base_N` is in use when
  /// `base` is and N is below its next suffix.
  struct BaseName {
    /// Where the text starts in `baseText`, just after a `%`, so that the
    /// name is written in one piece.
    uint32_t offset;
    /// The length of the text, with kLooksSuffixed when it reads `base_N`.
    uint32_t size;
    /// The scope that uses it (0 for none yet), or kAlias for a hint that
    /// is not a valid name as given.
    uint32_t stamp;
    /// The next suffix to try after it in that scope; for an alias, the id
    /// of the valid name made from it.
    uint32_t nextSuffix;
  };
  static constexpr uint32_t kLooksSuffixed = 1u << 31;
  static constexpr uint32_t kAlias = ~0u;
  static constexpr uint32_t kNoBase = ~0u;
  /// A slot of the table of bases by text.
  struct BaseSlot {
    uint32_t hash = 0;
    /// The base id + 1, or 0 for an empty slot.
    uint32_t base = 0;
    bool isEmpty() const { return base == 0; }
    size_t storedHash() const { return hash; }
  };
  /// A name `base_suffix` shared by a pack.
  struct SuffixedName {
    uint32_t base;
    uint32_t suffix;
  };
  /// The names given to values in one or more scopes.
  struct Table {
    Table() = default;
    Table(const Table&) = delete;
    /// Forgets every name, keeping small buffers for the next scope.
    void clear() {
      names.clear();
      suffixed.clear();
    }

    PointerMap<Name> names;
    std::vector<SuffixedName> suffixed;
  };
  /// Where names are unique: an isolated region with the regions nested in
  /// it that are not isolated.
  struct Scope {
    Scope(Table* table, uint32_t stamp) : table(table), stamp(stamp) {}
    Table* table;
    /// Whether `table` belongs to this scope alone (a recycling namer's
    /// isolated scopes).
    bool ownsTable = false;
    /// Whether a name of this scope refers to a base (until it ends).
    bool usesBases = false;
    /// Told apart from every other scope of the namer by this.
    uint32_t stamp;
    uint32_t nextValue = 0;
    uint32_t nextArgument = 0;
    /// How many bases look suffixed (`x_3`); while none does, a suffixed
    /// candidate cannot clash with a base.
    uint32_t suffixedBases = 0;
    /// The next suffixes of the bases of this scope that a scope open at
    /// the same time (a nested one, or that of a sibling region) went on to
    /// use, by base id.
    std::unordered_map<uint32_t, uint32_t> displaced;
  };

  /// A scope keeping its names in `table`.
  Scope* newScope(Table* table);
  /// The scope of an isolated region: with a table of its own when the
  /// namer recycles scopes.
  Scope* newIsolatedScope();
  /// Ends a scope that the printer left: the bases it used are free, and
  /// when it has a table of its own, it is handed back for reuse.
  void release(Scope* scope);
  /// The name of `key` in any scope open or pending, with its table.
  const Name* lookup(const void* key, const Table** table) const {
    const Table* inner = active.back()->table;
    if (const Name* name = inner->names.lookup(key)) {
      *table = inner;
      return name;
    }
    return lookupOuter(key, table);
  }
  /// The same beyond the innermost scope's table.
  const Name* lookupOuter(const void* key, const Table** table) const;
  /// `printResultDefinitions` for several results, or an op named earlier.
  void printOtherResultDefinitions(raw_ostream& os, Operation* op) const;
  /// `printValue` for a value not named yet, or null.
  void printOtherValue(raw_ostream& os, Value v);
  /// Names the whole print again, keeping every name, and answers from
  /// there on from that namer.
  void startShadow();

  /// `kindOf` for a kind not in its set: puts it first, the first second.
  static Kind& addKind(Kind* set, OperationName name);
  /// Names the results of `op` from the hints of `hook`, or numbers them
  /// when it is null.
  void nameResults(Operation* op, const detail::OpAsmConcept* hook);
  /// Names the arguments of `block` in `scope`, those that have no name
  /// yet when they may have one.
  void nameArguments(Block& block, Scope& scope, bool mayBeNamed);

  /// The id of the base for `hint`, made a valid name.
  uint32_t internHint(std::string_view hint);
  /// The entry of `bases` for `hint`, made if there is none.
  uint32_t findOrAddHint(std::string_view hint);
  /// Enters `hint`, met for the first time; returns its entry.
  uint32_t addHint(std::string_view hint, uint32_t hash);
  /// The entry of `bases` whose text is `text`, or kNoBase.
  uint32_t findText(std::string_view text, uint32_t hash) const;
  /// The id of the base `argN`.
  uint32_t argumentBase(uint32_t n) {
    if (n < argumentBases.size() && argumentBases[n] != 0) [[likely]]
      return argumentBases[n] - 1;
    return addArgumentBase(n);
  }
  /// `argumentBase` for an N met for the first time.
  uint32_t addArgumentBase(uint32_t n);
  /// The id of the base whose text is `name`, a valid name, or kNoBase.
  uint32_t findBase(std::string_view name) const;
  std::string_view textOf(const BaseName& base) const {
    return {baseText.begin() + base.offset, base.size & ~kLooksSuffixed};
  }
  /// `%name`.
  std::string_view withSigil(uint32_t base) const {
    const BaseName& b = bases[base];
    return {baseText.begin() + b.offset - 1, (b.size & ~kLooksSuffixed) + 1};
  }
  /// The next suffix of `base` in `scope`, or null when `scope` does not
  /// use it.
  uint32_t* nextSuffixIn(Scope& scope, uint32_t base) {
    BaseName& b = bases[base];
    if (b.stamp == scope.stamp) [[likely]]
      return &b.nextSuffix;
    if (scope.displaced.empty()) [[likely]]
      return nullptr;
    auto it = scope.displaced.find(base);
    return it == scope.displaced.end() ? nullptr : &it->second;
  }
  /// Makes `base`, unused in `scope`, one of its bases; returns its next
  /// suffix.
  uint32_t& claim(Scope& scope, uint32_t base);
  /// Sets the state of `base` aside in the open scope that uses it.
  void displaceOwner(uint32_t base);
  /// The scope open or pending whose stamp is `stamp`, or null.
  Scope* openScope(uint32_t stamp) const;
  /// A name for `base` that `scope` does not use yet, in no pack.
  Name makeUniqueName(Scope& scope, uint32_t base);
  /// The same when names may clash with suffixed bases or are set aside.
  Name makeUniqueNameSlowly(Scope& scope, uint32_t base);
  /// Whether `base`, which reads `prefix_N`, was made earlier with a
  /// suffix from the base `prefix` of `scope`.
  bool isMadeWithSuffix(Scope& scope, const BaseName& base);
  /// Whether `name`, a valid name, is a base of `scope`.
  bool isBaseOf(Scope& scope, std::string_view name) {
    uint32_t base = findBase(name);
    return base != kNoBase && nextSuffixIn(scope, base);
  }
  /// Forgets every base, when there are many and no open scope uses one.
  void forgetBasesIfLarge();
  /// The name of value `i` (from 0) of a pack named `head`.
  static Name inPack(Table& table, Name head, uint32_t i);
  void printName(raw_ostream& os, const Table& table, const Name& name) const {
    if ((name.id & kFlags) == 0) [[likely]]
      os << withSigil(name.id);
    else
      printOtherName(os, table, name);
  }
  /// `printName` for a numbered or suffixed name.
  void printOtherName(raw_ostream& os, const Table& table,
                      const Name& name) const;

  bool checkValidity;
  /// The op whose validity was checked last, and the answer.
  Operation* checkedOp = nullptr;
  bool checkedValid = false;
  /// The kinds asked about lately, in sets of two by their name's address,
  /// the one added last first (see `kindOf`).
  Kind kinds[64][2];
  /// The names of every scope, unless the namer recycles scopes.
  Table rootTable;
  /// Every base, their texts (grown in place: a module may have a million
  /// different names), and the bases by text (valid or not).
  LargeVector<BaseName> bases;
  LargeVector<char> baseText;
  OpenHashTable<BaseSlot> baseSlots{64};
  /// The id + 1 of the base `argN` by N (0 until it is needed).
  std::vector<uint32_t> argumentBases;
  /// The entries + 1 of `bases` found lately for hints, in sets of two by
  /// the hint's address (see `internHint`).
  uint32_t hintCache[64][2] = {};
  /// The stamp given to the scope opened last.
  uint32_t lastStamp = 0;
  /// How many scopes open or pending use bases.
  uint32_t scopesUsingBases = 0;
  /// A name being built.
  std::string candidate;
  /// The op named last, the table of its names and its names by result.
  Operation* namedOp = nullptr;
  const Table* namedTable = nullptr;
  SmallVector<Name, 4> namedResults;
  /// The block whose arguments were all named last, the table of their
  /// names and their names by argument (null once the scope ends).
  Block* namedBlock = nullptr;
  const Table* namedBlockTable = nullptr;
  SmallVector<Name, 8> namedArguments;
  /// The hints of the op being named (see `nameResults`).
  SmallVector<uint32_t, 4> resultHints;
  std::vector<std::unique_ptr<Scope>> owned;
  std::vector<std::unique_ptr<Table>> ownedTables;
  /// Scopes (with their tables) handed back by `release`.
  std::vector<Scope*> freeScopes;
  /// The scope of each region being printed, innermost last.
  std::vector<Scope*> active;
  /// Scopes made by `enterOp` for the regions of an isolated op, waiting
  /// for `enterRegion`.
  std::vector<std::pair<Region*, Scope*>> pending;
  /// Set by `recycleScopes`.
  Operation* recycleRoot = nullptr;
  OpPrintingFlags recycleFlags;
  /// The namer that answers after `startShadow`.
  std::unique_ptr<ValueNamer> shadow;
};

/// Writes operations: custom forms through the ops' hooks, the generic
/// form otherwise.
class OperationPrinter : public AttrTypeForwarder<OpAsmPrinter> {
public:
  // The base keeps a reference to `writer`, which it does not use before
  // this constructor has made it.
  OperationPrinter(raw_ostream& os, const OpPrintingFlags& flags,
                   ValueNamer& namer)
      : AttrTypeForwarder(writer, os), os(os), flags(flags), namer(namer),
        writer(os, &spellings, &symbols) {}

  /// The op with its results and (when asked) its location, without a
  /// trailing newline.
  void printOperation(Operation* op);

  void printOperand(Value value) override { namer.printValue(os, value); }
  void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                             ArrayRef<StringRef> elided = {}) override;
  void
  printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                   ArrayRef<StringRef> elided = {}) override;
  void printFunctionalType(Operation* op) override;
  void printFunctionalType(TypeRange inputs, TypeRange results) override;
  void printRegion(Region& region, bool printEntryBlockArgs = true,
                   bool printBlockTerminators = true) override;
  void printRegionArgument(BlockArgument arg) override;
  void printNewline() override;
  void printGenericOp(Operation* op) override;

private:
  /// Whether `op`, of `kind`, is written in its custom form.
  bool printsCustomForm(Operation* op, const ValueNamer::Kind& kind) const {
    // Custom printers may rely on what the verifier guarantees (operand
    // groups, present attributes); an op that fails it, or that its custom
    // form cannot express, is printed generically.
    return kind.customForm && !flags.shouldPrintGenericOpForm() &&
           namer.isValid(op) && kind.customForm->canPrintCustomForm(op);
  }
  void printOpName(Operation* op, ValueNamer::Kind& kind) {
    // Ops of a block share their parent, whose default dialect is looked up
    // once; a kind is mostly met in blocks of one default dialect, and its
    // name for that dialect is kept.
    if (op->getBlock() != defaultDialectBlock || !defaultDialectBlock ||
        kind.shortFor != defaultDialect.data() ||
        kind.shortForSize != defaultDialect.size()) [[unlikely]]
      nameKindInBlock(op, kind);
    os << kind.shortName;
  }
  /// `printOpName` in a block other than the last one's, or for a kind
  /// whose name was kept for another default dialect: sets the kind's name.
  void nameKindInBlock(Operation* op, ValueNamer::Kind& kind);
  /// Notes the block of `op` and the default dialect of its ops.
  void enterDefaultDialectBlock(Operation* op);
  void printBlock(Block& block, unsigned number, bool printLabel,
                  bool printTerminator);
  void printLocationSuffix(Location loc);
  /// Whether printOptionalAttrDict would write anything.
  static bool hasPrintableAttrs(ArrayRef<NamedAttribute> attrs,
                                ArrayRef<StringRef> elided);

  raw_ostream& os;
  OpPrintingFlags flags;
  ValueNamer& namer;
  TypeSpellings spellings;
  SymbolSpellings symbols;
  AttrTypeWriter writer;
  unsigned indent = 0;
  /// The block of the op last seen by `printOpName` and the dialect whose
  /// ops drop their prefix in it; the same for the block seen before, which
  /// the printer mostly returns to (a module's body after a function's).
  Block* defaultDialectBlock = nullptr;
  StringRef defaultDialect;
  Block* previousDialectBlock = nullptr;
  StringRef previousDialect;
};

/// Collects the many small writes of the printer and passes them on in
/// large pieces.
class BufferedStream : public raw_ostream {
public:
  static constexpr size_t kSize = 16384;

  explicit BufferedStream(raw_ostream& out) : out(out), passed(out.tell()) {
    setBuffer(buffer, buffer + kSize);
  }
  ~BufferedStream() override { flush(); }
  void write(const char* data, size_t size) override {
    if (size == 0)
      return;
    if (size > static_cast<size_t>(bufEnd - bufCur)) {
      flush();
      if (size > kSize) {
        out.write(data, size);
        passed += size;
        return;
      }
    }
    std::memcpy(bufCur, data, size);
    bufCur += size;
  }
  // Counted here rather than asked of `out`: hooks ask often (whether a
  // short form wrote anything), and the printer alone writes to `out`
  // while it prints.
  uint64_t tell() const override {
    return passed + static_cast<uint64_t>(bufCur - bufStart);
  }
  void reserveExtra(uint64_t size) override {
    out.reserveExtra(size + static_cast<uint64_t>(bufCur - bufStart));
  }
  void flush() override {
    if (bufCur == bufStart)
      return;
    size_t size = static_cast<size_t>(bufCur - bufStart);
    out.write(bufStart, size);
    passed += size;
    bufCur = bufStart;
  }

private:
  raw_ostream& out;
  /// What `out` held when this stream was made, and what went to it since.
  uint64_t passed;
  char buffer[kSize];
};

//===----------------------------------------------------------------------===//
// PointerMap
//===----------------------------------------------------------------------===//

template <typename V> V* PointerMap<V>::lookup(const void* key) const {
  if (!capacity)
    return nullptr;
  size_t mask = capacity - 1;
  for (size_t i = hashPointer(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots[i];
    if (s.key == key)
      return &s.value;
    if (!s.key)
      return nullptr;
  }
}

template <typename V> inline V& PointerMap<V>::insert(const void* key) {
  if ((count + 1) * 2 > capacity) [[unlikely]]
    rehash(capacity ? capacity * 2 : 32);
  size_t mask = capacity - 1;
  for (size_t i = hashPointer(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots[i];
    if (s.key == key)
      return s.value;
    if (!s.key) {
      s.key = key;
      ++count;
      return s.value;
    }
  }
}

template <typename V> void PointerMap<V>::clear() {
  if (!count)
    return;
  if (capacity * sizeof(Slot) <= 16384) {
    std::memset(static_cast<void*>(slots), 0, capacity * sizeof(Slot));
  } else {
    release(slots, capacity);
    slots = nullptr;
    capacity = 0;
  }
  count = 0;
}

template <typename V> void PointerMap<V>::rehash(size_t newCapacity) {
  Slot* old = slots;
  size_t oldCapacity = capacity;
  slots = allocate(newCapacity);
  capacity = newCapacity;
  size_t mask = capacity - 1;
  for (size_t j = 0; j < oldCapacity; ++j) {
    if (!old[j].key)
      continue;
    size_t i = hashPointer(old[j].key) & mask;
    while (slots[i].key)
      i = (i + 1) & mask;
    slots[i] = old[j];
  }
  release(old, oldCapacity);
}

// Tables of many megabytes are read at random; huge pages spare the TLB a
// miss on almost every access.
constexpr size_t kHugePage = size_t(2) << 20;

template <typename V>
typename PointerMap<V>::Slot* PointerMap<V>::allocate(size_t n) {
  static_assert(std::is_trivially_copyable_v<Slot>);
  size_t bytes = n * sizeof(Slot);
#ifdef __linux__
  if (bytes >= kHugePage) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      ::madvise(p, bytes, MADV_HUGEPAGE);
      return static_cast<Slot*>(p);
    }
  }
#endif
  void* p = std::calloc(n, sizeof(Slot));
  if (!p)
    throw std::bad_alloc();
  return static_cast<Slot*>(p);
}

template <typename V> void PointerMap<V>::release(Slot* p, size_t n) {
  if (!p)
    return;
#ifdef __linux__
  if (n * sizeof(Slot) >= kHugePage) {
    ::munmap(p, n * sizeof(Slot));
    return;
  }
#endif
  std::free(p);
}

} // namespace zelkor::printer

#endif
