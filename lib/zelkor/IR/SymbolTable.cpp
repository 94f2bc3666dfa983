#include "zelkor/IR/SymbolTable.h"

#include "zelkor/IR/OpDefinition.h"
#include "zelkor/IR/Region.h"

namespace zelkor {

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
  Operation* cur = lookupSymbolIn(table, ref.getRootReference().getValue());
  for (FlatSymbolRefAttr nested : ref.getNestedReferences()) {
    if (!cur || !cur->hasTrait<OpTrait::SymbolTable>())
      return nullptr;
    cur = lookupSymbolIn(cur, nested.getValue());
  }
  return cur;
}

Operation* SymbolTable::getNearestSymbolTable(Operation* from) {
  for (Operation* p = from->getParentOp(); p; p = p->getParentOp())
    if (p->hasTrait<OpTrait::SymbolTable>())
      return p;
  return nullptr;
}

Operation* SymbolTable::lookupNearestSymbolFrom(Operation* from,
                                                SymbolRefAttr ref) {
  for (Operation* table = getNearestSymbolTable(from); table;
       table = getNearestSymbolTable(table))
    if (Operation* found = lookupSymbolIn(table, ref))
      return found;
  return nullptr;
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
  Operation* cur = lookupSymbolIn(tableOp, ref.getRootReference().getValue());
  for (FlatSymbolRefAttr nested : ref.getNestedReferences()) {
    if (!cur || !cur->hasTrait<OpTrait::SymbolTable>())
      return nullptr;
    cur = lookupSymbolIn(cur, nested.getValue());
  }
  return cur;
}

Operation* SymbolTableCollection::lookupNearestSymbolFrom(Operation* from,
                                                          SymbolRefAttr ref) {
  for (Operation* table = SymbolTable::getNearestSymbolTable(from); table;
       table = SymbolTable::getNearestSymbolTable(table))
    if (Operation* found = lookupSymbolIn(table, ref))
      return found;
  return nullptr;
}

} // namespace zelkor
