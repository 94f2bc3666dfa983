// Symbol lookup in symbol-table ops, alone or cached.
#ifndef ZELKOR_IR_SYMBOLTABLE_H
#define ZELKOR_IR_SYMBOLTABLE_H

#include "zelkor/IR/Operation.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/OpenHashTable.h"

#include <cstdint>

#include <memory>
#include <string_view>
#include <unordered_map>

namespace zelkor {

/// The symbols defined directly in the region of a symbol-table op, found
/// by their interned name: a lookup by `StringAttr` hashes one pointer and
/// builds no string. The first definition of a name wins.
class SymbolTable {
public:
  explicit SymbolTable(Operation* symbolTableOp);
  /// Builds the table, stopping at the first op whose name is already in
  /// it, which `repeated` then gives (null when every name is unique).
  SymbolTable(Operation* symbolTableOp, Operation*& repeated);
  Operation* lookup(StringRef name) const;
  Operation* lookup(StringAttr name) const;
  template <typename OpTy> OpTy lookup(StringRef name) const {
    return dyn_cast_or_null<OpTy>(lookup(name));
  }
  Operation* getOp() const { return tableOp; }
  /// Whether the table is being filled op by op (see
  /// `SymbolTableCollection::startFilling`) and holds only some symbols.
  bool isPartial() const { return partial; }
  /// Adds `op` to a table being filled, under its name if it has one;
  /// false when the name is there already (the first definition stays).
  bool fill(Operation* op);
  /// Ends the filling: the table holds every symbol of its region.
  void finishFilling() { partial = false; }

  static StringRef getSymbolAttrName() { return "sym_name"; }
  static StringRef getVisibilityAttrName() { return "sym_visibility"; }
  /// The symbol name of an op, or null.
  static StringAttr getSymbolName(Operation* op);
  /// The symbol named `name` directly inside `table`, or null.
  static Operation* lookupSymbolIn(Operation* table, StringRef name);
  static Operation* lookupSymbolIn(Operation* table, SymbolRefAttr ref);
  /// The nearest enclosing symbol-table op of `from` (excluding `from`).
  static Operation* getNearestSymbolTable(Operation* from);
  /// Resolves `ref` from `from`: the root name in the nearest enclosing
  /// symbol table that defines it, then the nested names inside it.
  static Operation* lookupNearestSymbolFrom(Operation* from, SymbolRefAttr ref);

private:
  friend class SymbolTableCollection;
  /// A table of no op, holding nothing.
  SymbolTable() : tableOp(nullptr) {}
  /// An empty table of `symbolTableOp`, with room for the ops of its
  /// region, to be filled.
  struct Empty {};
  SymbolTable(Operation* symbolTableOp, Empty);
  /// Sizes the slots for the ops of the op's region.
  void reserveSlots();
  /// Fills the slots from the op's region; the first op whose name is
  /// there already goes to `repeated`, and ends the filling when
  /// `stopAtRepeat`.
  void build(Operation** repeated, bool stopAtRepeat);
  /// Adds `op` under `name` unless the name is there already; tells
  /// whether it did.
  bool insert(StringAttr name, Operation* op);

  Operation* tableOp;
  bool partial = false;
  /// One symbol, keyed by the storage of its untyped name; empty slots hold
  /// a null key.
  struct Slot {
    const void* key = nullptr;
    Operation* op = nullptr;
    bool isEmpty() const { return !key; }
    size_t storedHash() const { return hashKey(key); }
  };
  static size_t hashKey(const void* key) {
    auto bits = reinterpret_cast<uintptr_t>(key);
    return static_cast<size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull);
  }
  /// Sized once, to a power of two at least twice the symbols.
  OpenHashTable<Slot> slots;
  /// The names as strings, built on the first lookup by string.
  mutable std::unordered_map<std::string_view, Operation*> byString;
  mutable bool byStringBuilt = false;
};

/// Caches one `SymbolTable` per symbol-table op for repeated lookups.
class SymbolTableCollection {
public:
  /// Decides which ops the lookups may hand out while it is set.
  class LookupFilter {
  public:
    virtual bool accepts(Operation* op) = 0;
    /// Told of a lookup that found nothing in a table still being filled,
    /// whose answer is not known yet.
    virtual void undecided() = 0;
    /// An op that the filter accepts for as long as it is set, which the
    /// lookups hand out without asking it.
    Operation* accepted = nullptr;

  protected:
    ~LookupFilter() = default;
  };
  /// While a filter is set, a lookup whose answer it refuses finds nothing,
  /// and `getSymbolTable` gives an empty table for a table op it refuses.
  /// Null clears it.
  void setLookupFilter(LookupFilter* f) { filter = f; }
  /// Tells that the nearest symbol table of each op directly inside
  /// `parent` is `table` (null for none), which spares lookups from those
  /// ops the walk up their parents; the caller keeps it true while it is
  /// set. A null `parent` clears it.
  void setNearestSymbolTable(Operation* parent, Operation* table) {
    knownParent = parent;
    knownTable = table;
  }

  SymbolTable& getSymbolTable(Operation* tableOp);
  /// Keeps `table` as the table of its op, unless one is there already.
  void adoptSymbolTable(std::unique_ptr<SymbolTable> table);
  /// Starts the table of `tableOp` empty, for a walk to fill as it reaches
  /// the ops of its region (`SymbolTable::fill`) and to finish; null when
  /// the op has a table already. While the table is partial, a lookup that
  /// finds nothing in it finds nothing at all, and a filter set is told so.
  SymbolTable* startFilling(Operation* tableOp);
  Operation* lookupSymbolIn(Operation* tableOp, StringRef name);
  Operation* lookupSymbolIn(Operation* tableOp, SymbolRefAttr ref);
  Operation* lookupNearestSymbolFrom(Operation* from, SymbolRefAttr ref) {
    // Users of one table name the same few symbols one after another.
    Operation* parent = from->getParentOp();
    if (parent && parent == knownParent && knownTable &&
        lastFound.table == knownTable &&
        lastFound.ref == ref.getAsOpaquePointer() && lastFound.op)
      return filtered(lastFound.op);
    return resolveNearest(from, ref);
  }
  template <typename OpTy>
  OpTy lookupNearestSymbolFrom(Operation* from, SymbolRefAttr ref) {
    return dyn_cast_or_null<OpTy>(lookupNearestSymbolFrom(from, ref));
  }
  void invalidateSymbolTable(Operation* tableOp) {
    tables.erase(tableOp);
    last = nullptr;
    lastFound = {};
    for (FoundSymbol& found : recentlyFound)
      found = {};
  }

private:
  /// The nearest enclosing symbol-table op of `from` (excluding `from`).
  Operation* getNearestSymbolTable(Operation* from);
  /// The unfiltered lookups.
  SymbolTable& getTable(Operation* tableOp);
  /// `name` in the table of `tableOp`; a miss in a partial table is noted
  /// in `missedPartial`.
  Operation* lookupName(Operation* tableOp, StringAttr name);
  /// A lookup's answer, null (and the filter told) when it missed in a
  /// partial table.
  Operation* decided(Operation* found) {
    if (!found && missedPartial && filter)
      filter->undecided();
    return found;
  }
  Operation* lookupIn(Operation* tableOp, SymbolRefAttr ref);
  /// `lookupNearestSymbolFrom` past its quick answer.
  Operation* resolveNearest(Operation* from, SymbolRefAttr ref);
  Operation* filtered(Operation* found) {
    return !found || !filter || found == filter->accepted ||
                   filter->accepts(found)
               ? found
               : nullptr;
  }

  LookupFilter* filter = nullptr;
  /// Whether the lookup under way missed in a partial table.
  bool missedPartial = false;
  /// What `setNearestSymbolTable` was told.
  Operation* knownParent = nullptr;
  Operation* knownTable = nullptr;
  SymbolTable emptyTable;

  std::unordered_map<Operation*, std::unique_ptr<SymbolTable>> tables;
  /// The last registered op names found to be and not to be symbol tables:
  /// a registered name's traits never change, and the ops around a symbol
  /// user are mostly of one or two names.
  OperationName lastTableName, lastOtherName;
  /// The table asked for last: the users of one table tend to come together.
  SymbolTable* last = nullptr;
  /// The last reference resolved from a table, as the table gave it: users
  /// tend to name the same few symbols one after another.
  struct FoundSymbol {
    Operation* table = nullptr;
    const void* ref = nullptr;
    Operation* op = nullptr;
  } lastFound;
  /// References resolved before, each in the slot of its reference: the
  /// users of a table mostly name a few symbols in turn.
  static constexpr size_t kRecentSlots = 16;
  FoundSymbol recentlyFound[kRecentSlots];
  static size_t recentSlot(const void* ref) { return goldenSlot(ref, 4); }
};

} // namespace zelkor

#endif
