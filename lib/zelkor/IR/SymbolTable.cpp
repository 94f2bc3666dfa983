// Symbol lookup in symbol-table ops.

#include "zelkor/IR/SymbolTable.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/OpDefinition.h"
#include "zelkor/IR/Region.h"

namespace zelkor {

namespace {
/// Follows `ref` from `table`: its root, then each nested reference inside
/// the symbol table found so far; `lookup(table, name)` finds one name.
template <typename LookupFn>
Operation* lookupNested(Operation* table, SymbolRefAttr ref, LookupFn lookup) {
  Operation* cur = lookup(table, ref.getRootReference());
  for (FlatSymbolRefAttr nested : ref.getNestedReferences()) {
    // For @a::@b::@c, both a and b must be symbol tables to be searched; c, the last one found,
    // may be any op.
    if (!cur || !cur->hasTrait<OpTrait::SymbolTable>())
      return nullptr;
    cur = lookup(cur, nested.getAttr());
  }
  return cur;
}

/// Tries `ref` in each symbol table around `from`, nearest first.
template <typename LookupFn>
Operation* lookupNearest(Operation* from, SymbolRefAttr ref, LookupFn lookup) {
  // The search starts at the parent of `from`, so a symbol-table op passed as `from` is not
  // searched itself.
  for (Operation* table = SymbolTable::getNearestSymbolTable(from); table;
       table = SymbolTable::getNearestSymbolTable(table))
    if (Operation* found = lookup(table, ref))
      return found;
  return nullptr;
}
} // namespace

StringAttr SymbolTable::getSymbolName(Operation* op) {
  // A symbol op may keep its name where it is found without a lookup.
  SymbolOpInterface symbol(op);
  Attribute name = symbol.getConcept() ? symbol.getConcept()->getNameAttr(op)
                                       : op->getAttr(getSymbolAttrName());
  return dyn_cast_or_null<StringAttr>(name);
}

namespace {
/// The key of a name in a `SymbolTable`: a typed string names the same
/// symbol as the plain one.
StringAttr plainName(StringAttr name) {
  // Slots compare names by pointer, so a typed name has to become the plain attribute before it is
  // stored or looked up.
  if (!name || !name.getType())
    return name;
  return StringAttr::get(name.getContext(), name.getValue());
}

} // namespace

// Of ops that share a name the first in block order is kept; the later ones are left out without a
// report.
SymbolTable::SymbolTable(Operation* symbolTableOp) : tableOp(symbolTableOp) {
  Operation* repeated = nullptr;
  build(&repeated, /*stopAtRepeat=*/false);
}

// Stops at the first op whose name is already taken and hands it back; the table then lacks the
// ops after it. A null `repeated` means that the names are unique.
SymbolTable::SymbolTable(Operation* symbolTableOp, Operation*& repeated)
    : tableOp(symbolTableOp) {
  repeated = nullptr;
  build(&repeated, /*stopAtRepeat=*/true);
}

// Starts with room but no entries; `fill` adds the ops one at a time, and until that is over a
// miss does not prove that the name is absent.
SymbolTable::SymbolTable(Operation* symbolTableOp, Empty)
    : tableOp(symbolTableOp), partial(true) {
  reserveSlots();
}

void SymbolTable::reserveSlots() {
  if (tableOp->getNumRegions() == 0)
    return;
  size_t count = 0;
  for (Block& b : tableOp->getRegion(0))
    count += b.getNumOperations();
  // The size is a power of two and at least twice the op count, so entries take up at most half
  // the slots: 4 ops get 8 slots, 5 ops get 16. Ops without a name are counted too, which spares
  // reading names here.
  size_t size = 8;
  while (size < 2 * count)
    size *= 2;
  slots.reset(size);
}

// False means only that the name is already taken; an op without a name passes.
bool SymbolTable::fill(Operation* op) {
  StringAttr name = getSymbolName(op);
  if (!name)
    return true;
  if (!insert(plainName(name), op))
    return false;
  // Once the string index exists it is not built again from the slots, so a name added later has
  // to go into both.
  if (byStringBuilt)
    byString.emplace(name.getValue(), op);
  return true;
}

void SymbolTable::build(Operation** repeated, bool stopAtRepeat) {
  Operation* symbolTableOp = tableOp;
  if (symbolTableOp->getNumRegions() == 0)
    return;
  reserveSlots();
  for (Block& b : symbolTableOp->getRegion(0))
    for (Operation& op : b)
      if (StringAttr name = getSymbolName(&op))
        if (!insert(plainName(name), &op) && !*repeated) {
          *repeated = &op;
          // Without the stop the walk goes on filling the table, and `*repeated` keeps the first
          // repeat, which is why it must be null on entry.
          if (stopAtRepeat)
            return;
        }
}

bool SymbolTable::insert(StringAttr name, Operation* op) {
  const void* key = name.getAsOpaquePointer();
  Slot& s = slots.find(hashKey(key),
                       [key](const Slot& slot) { return slot.key == key; });
  // A null key marks a free slot. A taken one means that the name is present, and its first op
  // stays.
  if (s.key)
    return false;
  s = {key, op};
  slots.noteInserted();
  return true;
}

Operation* SymbolTable::lookup(StringAttr name) const {
  // A table op without regions never gets slots, so this test has to come before any probing.
  if (slots.numSlots() == 0 || !name)
    return nullptr;
  name = plainName(name);
  const void* key = name.getAsOpaquePointer();
  return slots
      .find(hashKey(key), [key](const Slot& slot) { return slot.key == key; })
      .op;
}

Operation* SymbolTable::lookup(StringRef name) const {
  // The string index is made on the first lookup by string, so tables asked only by attribute
  // never pay for it.
  if (!byStringBuilt) {
    byStringBuilt = true;
    for (const Slot& s : slots)
      if (s.key)
        byString.emplace(getSymbolName(s.op).getValue(), s.op);
  }
  auto it = byString.find(name);
  return it == byString.end() ? nullptr : it->second;
}

// Scans the ops and builds no table, which suits a single query. Names are compared by their text,
// so typed ones match without being made plain.
Operation* SymbolTable::lookupSymbolIn(Operation* table, StringRef name) {
  if (table->getNumRegions() == 0)
    return nullptr;
  for (Block& b : table->getRegion(0))
    for (Operation& op : b)
      if (StringAttr n = getSymbolName(&op); n && n.getValue() == name)
        return &op;
  return nullptr;
}

Operation* SymbolTable::lookupSymbolIn(Operation* table, SymbolRefAttr ref) {
  return lookupNested(table, ref, [](Operation* t, StringAttr name) {
    return lookupSymbolIn(t, name.getValue());
  });
}

Operation* SymbolTable::getNearestSymbolTable(Operation* from) {
  for (Operation* p = from->getParentOp(); p; p = p->getParentOp())
    if (p->hasTrait<OpTrait::SymbolTable>())
      return p;
  return nullptr;
}

Operation* SymbolTable::lookupNearestSymbolFrom(Operation* from,
                                                SymbolRefAttr ref) {
  return lookupNearest(from, ref, [](Operation* table, SymbolRefAttr r) {
    return lookupSymbolIn(table, r);
  });
}

SymbolTable& SymbolTableCollection::getSymbolTable(Operation* tableOp) {
  // The filter is asked before any table is built; a refused op gets the shared empty table, in
  // which the caller finds nothing.
  if (filter && !filter->accepts(tableOp))
    return emptyTable;
  return getTable(tableOp);
}

void SymbolTableCollection::adoptSymbolTable(
    std::unique_ptr<SymbolTable> table) {
  // A table already held wins and the new one is destroyed, so pointers to the old one, such as
  // `last`, stay valid.
  auto& slot = tables[table->getOp()];
  if (!slot)
    slot = std::move(table);
}

SymbolTable* SymbolTableCollection::startFilling(Operation* tableOp) {
  auto& slot = tables[tableOp];
  // Null tells the caller that a table exists already and is not to be filled; otherwise the
  // collection owns the new one and the caller only borrows it.
  if (slot)
    return nullptr;
  slot.reset(new SymbolTable(tableOp, SymbolTable::Empty()));
  return slot.get();
}

Operation* SymbolTableCollection::lookupName(Operation* tableOp,
                                             StringAttr name) {
  SymbolTable& table = getTable(tableOp);
  Operation* found = table.lookup(name);
  // The flag is only ever raised here, so each public lookup resets it before it starts.
  if (!found && table.isPartial())
    missedPartial = true;
  return found;
}

SymbolTable& SymbolTableCollection::getTable(Operation* tableOp) {
  // Repeated queries to one op skip the map. The table lives behind a unique_ptr, so `last` stays
  // valid when the map moves its entries.
  if (last && last->getOp() == tableOp)
    return *last;
  auto& slot = tables[tableOp];
  if (!slot)
    slot = std::make_unique<SymbolTable>(tableOp);
  last = slot.get();
  return *slot;
}

Operation* SymbolTableCollection::lookupSymbolIn(Operation* tableOp,
                                                 StringRef name) {
  SymbolTable& table = getTable(tableOp);
  // Set whether or not the name is found, so it stands for a miss only together with a null
  // result.
  missedPartial = table.isPartial();
  return filtered(decided(table.lookup(name)));
}

Operation* SymbolTableCollection::lookupSymbolIn(Operation* tableOp,
                                                 SymbolRefAttr ref) {
  missedPartial = false;
  return filtered(decided(lookupIn(tableOp, ref)));
}

Operation* SymbolTableCollection::lookupIn(Operation* tableOp,
                                           SymbolRefAttr ref) {
  return lookupNested(tableOp, ref, [this](Operation* t, StringAttr name) {
    return lookupName(t, name);
  });
}

Operation* SymbolTableCollection::getNearestSymbolTable(Operation* from) {
  for (Operation* p = from->getParentOp(); p; p = p->getParentOp()) {
    OperationName name = p->getName();
    // Comparing with the last registered name of each sort, table and other, saves a trait query
    // for most steps up a chain of like ops.
    if (name == lastTableName)
      return p;
    if (name == lastOtherName)
      continue;
    // Only a registered name's traits are fixed: an unregistered one may be
    // registered later.
    bool table = p->hasTrait<OpTrait::SymbolTable>();
    if (name.isRegistered())
      (table ? lastTableName : lastOtherName) = name;
    if (table)
      return p;
  }
  return nullptr;
}

Operation* SymbolTableCollection::resolveNearest(Operation* from,
                                                 SymbolRefAttr ref) {
  Operation* parent = from->getParentOp();
  // `knownParent` is null while no hint is set, so an op without a parent must not be allowed to
  // match it.
  Operation* table = parent && parent == knownParent
                         ? knownTable
                         : getNearestSymbolTable(from);
  missedPartial = false;
  for (; table; table = getNearestSymbolTable(table)) {
    Operation* found;
    // The slot is chosen by the reference alone, so the same reference in two tables shares one
    // slot; table and reference are both compared before an entry is used.
    FoundSymbol& recent = recentlyFound[recentSlot(ref.getAsOpaquePointer())];
    if (lastFound.table == table && lastFound.ref == ref.getAsOpaquePointer()) {
      found = lastFound.op;
    } else if (recent.table == table &&
               recent.ref == ref.getAsOpaquePointer()) {
      found = recent.op;
      lastFound = recent;
    } else {
      // A flat reference needs just one name, so it skips the nested walk; the answer is the same.
      found = ref.getNestedReferences().empty()
                  ? lookupName(table, ref.getRootReference())
                  : lookupIn(table, ref);
      // A miss in a partial table is not known to stay one, nor is the
      // next table the one that answers.
      if (!found && missedPartial)
        return decided(nullptr);
      // Misses in whole tables are remembered as well, so a later search passes straight on to the
      // next table outward. The entry holds the op as found, before the filter, and can serve
      // lookups under another filter.
      lastFound = recent = {table, ref.getAsOpaquePointer(), found};
    }
    if (found)
      return filtered(found);
  }
  return nullptr;
}

} // namespace zelkor
