// Symbol lookup in symbol-table ops.

#include "zelkor/IR/SymbolTable.h"

#include "zelkor/IR/OpDefinition.h"
#include "zelkor/IR/Region.h"

namespace zelkor {

namespace {
/// Follows `ref` from `table`: its root, then each nested reference inside
/// the symbol table found so far; `lookup(table, name)` finds one name.
template <typename LookupFn>
Operation* lookupNested(Operation* table, SymbolRefAttr ref, LookupFn lookup) {
  Operation* cur = lookup(table, ref.getRootReference().getValue());
  for (FlatSymbolRefAttr nested : ref.getNestedReferences()) {
    if (!cur || !cur->hasTrait<OpTrait::SymbolTable>())
      return nullptr;
    cur = lookup(cur, nested.getValue());
  }
  return cur;
}

/// Tries `ref` in each symbol table around `from`, nearest first.
template <typename LookupFn>
Operation* lookupNearest(Operation* from, SymbolRefAttr ref, LookupFn lookup) {
  for (Operation* table = SymbolTable::getNearestSymbolTable(from); table;
       table = SymbolTable::getNearestSymbolTable(table))
    if (Operation* found = lookup(table, ref))
      return found;
  return nullptr;
}
} // namespace

StringAttr SymbolTable::getSymbolName(Operation* op) {
  return dyn_cast_or_null<StringAttr>(op->getAttr(getSymbolAttrName()));
}

SymbolTable::SymbolTable(Operation* symbolTableOp) : tableOp(symbolTableOp) {
  if (symbolTableOp->getNumRegions() == 0)
    return;
  for (Block& b : symbolTableOp->getRegion(0))
    for (Operation& op : b)
      if (StringAttr name = getSymbolName(&op))
        symbols.emplace(name.getValue(), &op);
}

Operation* SymbolTable::lookup(StringRef name) const {
  auto it = symbols.find(name);
  return it == symbols.end() ? nullptr : it->second;
}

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
  return lookupNested(table, ref, [](Operation* t, StringRef name) {
    return lookupSymbolIn(t, name);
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
  auto& slot = tables[tableOp];
  if (!slot)
    slot = std::make_unique<SymbolTable>(tableOp);
  return *slot;
}

Operation* SymbolTableCollection::lookupSymbolIn(Operation* tableOp,
                                                 StringRef name) {
  return getSymbolTable(tableOp).lookup(name);
}

Operation* SymbolTableCollection::lookupSymbolIn(Operation* tableOp,
                                                 SymbolRefAttr ref) {
  return lookupNested(tableOp, ref, [this](Operation* t, StringRef name) {
    return lookupSymbolIn(t, name);
  });
}

Operation* SymbolTableCollection::lookupNearestSymbolFrom(Operation* from,
                                                          SymbolRefAttr ref) {
  return lookupNearest(from, ref, [this](Operation* table, SymbolRefAttr r) {
    return lookupSymbolIn(table, r);
  });
}

} // namespace zelkor
