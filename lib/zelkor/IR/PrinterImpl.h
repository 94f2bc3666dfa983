// The classes of the text printer, shared by its op and attribute parts.
#ifndef ZELKOR_LIB_IR_PRINTERIMPL_H
#define ZELKOR_LIB_IR_PRINTERIMPL_H

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OpImplementation.h"
#include "zelkor/Support/LargeAllocation.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <memory_resource>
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
    uint64_t x = reinterpret_cast<uintptr_t>(type) >> 4;
    return static_cast<size_t>((x * 0x9e3779b97f4a7c15ULL) >> 59);
  }
};

/// Writes types, attributes and locations in their text form.
class AttrTypeWriter {
public:
  /// `spellings`, when given, serves and keeps the spellings of types; a
  /// writer made for one attribute or type goes without.
  explicit AttrTypeWriter(raw_ostream& os, TypeSpellings* spellings = nullptr)
      : os(os), spellings(spellings) {}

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
  void printAttribute(Attribute attr, bool elideType = false);
  void printAttributeWithoutType(Attribute attr);
  /// `loc(...)`.
  void printLocation(LocationAttr loc);
  void printString(StringRef value);
  void printKeywordOrString(StringRef value);
  void printSymbolName(StringRef name);
  /// Extents joined by `x`, `?` for the dynamic marker.
  void printDimensionList(ArrayRef<int64_t> shape);
  /// `name = value`, or the bare name for a unit value.
  void printNamedAttribute(const NamedAttribute& attr);
  /// The dense array's elements joined by ", ".
  void printDenseElements(DenseArrayAttr attr);
  /// `(inputs) -> results`; a single result that is not a function type is
  /// written without parentheses.
  void printFunctionalType(TypeRange inputs, TypeRange results);

  raw_ostream& os;

private:
  TypeSpellings* spellings;

  /// `printType` for a type whose spelling is not at hand.
  void spellType(Type type);
  void printIntegerValue(IntegerAttr attr);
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
      : BaseT(os), writer(writer) {}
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
  V& insert(const void* key);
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

  // Called by the printer as it goes.
  /// Names the results of `op` and the entry-block arguments of its
  /// regions (a custom form may show those before the region), unless they
  /// have names already.
  void enterOp(Operation* op);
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
  void printValue(raw_ostream& os, Value v);
  /// Writes the result list of `op` (`%a, %b:2`).
  void printResultDefinitions(raw_ostream& os, Operation* op) const;
  /// Whether `op` verified (always true when validity is not checked).
  bool isValid(Operation* op);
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
    /// kNumbered with a number, kSuffixed with an index into the table's
    /// `bases`, kSuffixedInPack with an index into its `suffixed`, or a
    /// plain index into its `bases`.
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
  /// A name taken as given (a hint, or one that a later hint repeats):
  /// its text (in the table's storage, just after a `%`, so that the name
  /// is written in one piece) and the next suffix to try after it.
  /// Names made with a suffix are not entered in the scope's slots:
  /// `base_N` is in use when `base` is and N is below its next suffix.
  struct BaseName {
    const char* data;
    uint32_t size;
    uint32_t nextSuffix;
    std::string_view view() const { return {data, size}; }
    /// `%name`.
    std::string_view withSigil() const { return {data - 1, size + 1}; }
  };
  /// A name `base_suffix` shared by a pack.
  struct SuffixedName {
    uint32_t base;
    uint32_t suffix;
  };
  /// The names given in one or more scopes and the texts they refer to.
  struct Table {
    Table() = default;
    Table(const Table&) = delete;
    /// Forgets every name, keeping small buffers for the next scope.
    void clear();
    /// Room for `size` bytes of text that stays in place until `clear`.
    char* allocateText(size_t size) {
      if (size > static_cast<size_t>(textEnd - textCur)) {
        size_t chunk = std::max<size_t>(size, 4096);
        textCur = static_cast<char*>(arena.allocate(chunk, 1));
        textEnd = textCur + chunk;
      }
      char* text = textCur;
      textCur += size;
      return text;
    }

    PointerMap<Name> names;
    std::vector<BaseName> bases;
    std::vector<SuffixedName> suffixed;
    /// Text is cut from `initialText`, then from pieces of `arena`.
    char initialText[1024];
    char* textCur = initialText;
    char* textEnd = initialText + sizeof(initialText);
    std::pmr::monotonic_buffer_resource arena{LargeMemoryResource::get()};
  };
  /// The base names of one scope: open addressing over its table's `bases`.
  struct Scope {
    explicit Scope(Table* table) : table(table) {}
    Table* table;
    /// Whether `table` belongs to this scope alone (a recycling namer's
    /// isolated scopes).
    bool ownsTable = false;
    uint32_t nextValue = 0;
    uint32_t nextArgument = 0;
    struct Slot {
      uint32_t hash;
      /// Index into `bases` + 1, or 0 for an empty slot.
      uint32_t base;
    };
    std::vector<Slot> slots;
    uint32_t count = 0;
    /// How many bases look suffixed (`x_3`); while none does, a suffixed
    /// candidate cannot clash with a base.
    uint32_t suffixedBases = 0;
  };

  /// A scope keeping its names in `table`.
  Scope* newScope(Table* table);
  /// The scope of an isolated region: with a table of its own when the
  /// namer recycles scopes.
  Scope* newIsolatedScope();
  /// Hands a scope that the printer left back for reuse, when it has a
  /// table of its own.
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
  /// Names the whole print again, keeping every name, and answers from
  /// there on from that namer.
  void startShadow();

  void nameResults(Operation* op, bool valid);
  /// Names the arguments of `block` in `scope`, those that have no name
  /// yet when they may have one.
  void nameArguments(Block& block, Scope& scope, bool mayBeNamed);
  /// A name for `hint` that `scope` does not use yet, in no pack.
  Name makeUniqueName(Scope& scope, std::string_view hint);
  /// The same for `name`, a valid name; `mayLookSuffixed`: whether it may
  /// read `base_N`.
  Name makeUniqueValidName(Scope& scope, std::string_view name,
                           bool mayLookSuffixed);
  /// The name of value `i` (from 0) of a pack named `head`.
  static Name inPack(Table& table, Name head, uint32_t i);
  /// The slot of the base `name` in `scope` (empty when absent).
  Scope::Slot& findSlot(Scope& scope, std::string_view name, uint32_t hash);
  /// Doubles the slots of `scope`.
  static void growSlots(Scope& scope);
  /// Enters the base `name` into `slot`, an empty slot found for it;
  /// returns its index in the table's bases. `looksSuffixed`: whether
  /// `name` reads `base_N`.
  uint32_t addBase(Scope& scope, Scope::Slot& slot, std::string_view name,
                   uint32_t hash, bool looksSuffixed);
  /// Whether `name` is a base of `scope` or a suffixed name made from one.
  bool isInUse(Scope& scope, std::string_view name);
  static void printName(raw_ostream& os, const Table& table, const Name& name);

  bool checkValidity;
  /// The op whose validity was checked last, and the answer.
  Operation* checkedOp = nullptr;
  bool checkedValid = false;
  /// The names of every scope, unless the namer recycles scopes.
  Table rootTable;
  /// The name being built by `makeUniqueName`.
  std::string candidate;
  /// The result-name hints of the op being named (see `nameResults`).
  std::string hintText;
  /// The op named last, the table of its names and its names by result.
  Operation* namedOp = nullptr;
  const Table* namedTable = nullptr;
  SmallVector<Name, 4> namedResults;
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
        writer(os, &spellings) {}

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
  bool printsCustomForm(Operation* op) const;
  void printOpName(Operation* op);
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
  AttrTypeWriter writer;
  unsigned indent = 0;
  /// The block of the op last seen by `printOpName` and the dialect whose
  /// ops drop their prefix in it.
  Block* defaultDialectBlock = nullptr;
  StringRef defaultDialect;
};

/// Collects the many small writes of the printer and passes them on in
/// large pieces.
class BufferedStream : public raw_ostream {
public:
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
  static constexpr size_t kSize = 16384;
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

template <typename V> V& PointerMap<V>::insert(const void* key) {
  if ((count + 1) * 2 > capacity)
    rehash(capacity ? capacity * 2 : 64);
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
