#include "PrinterImpl.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

namespace zelkor {
namespace printer {

namespace {
bool isIsolated(Operation* op) {
  return op->isRegistered() && op->hasTrait<OpTrait::IsolatedFromAbove>();
}

bool isValueNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '.' ||
         c == '-';
}
} // namespace

//===----------------------------------------------------------------------===//
// ValueNamer
//===----------------------------------------------------------------------===//

Operation* ValueNamer::findNamingRoot(Operation* regionOwner) {
  Operation* p = regionOwner;
  while (!isIsolated(p) && p->getParentOp())
    p = p->getParentOp();
  return p;
}

void ValueNamer::nameForPrinting(Operation* op) {
  scopes.emplace_back();
  if (Operation* parent = op->getParentOp()) {
    nameRegions(findNamingRoot(parent));
    return;
  }
  nameResults(op);
  nameRegions(op);
}

void ValueNamer::nameForValue(Value v) {
  Operation* owner;
  if (auto r = dyn_cast<OpResult>(v)) {
    owner = r.getOwner()->getParentOp();
    if (!owner) {
      nameForPrinting(r.getOwner());
      return;
    }
  } else {
    Block* block = cast<BlockArgument>(v).getOwner();
    owner = block->getParentOp();
    if (!owner)
      return;
  }
  scopes.emplace_back();
  nameRegions(findNamingRoot(owner));
}

void ValueNamer::nameRegions(Operation* op) {
  bool isolated = isIsolated(op);
  for (Region& region : op->getRegions())
    nameRegion(region, isolated);
}

void ValueNamer::nameRegion(Region& region, bool newScope) {
  if (newScope)
    scopes.emplace_back();
  for (Block& block : region) {
    for (unsigned i = 0, e = block.getNumArguments(); i < e; ++i) {
      std::string base = "arg" + std::to_string(scopes.back().nextArgument++);
      names.insert(block.getArgument(i).getImpl()) = {makeUniqueName(base), 0};
    }
    for (Operation& op : block) {
      if (Operation* next = op.getNextNode())
        if (next->getNumResults() != 0)
          names.prefetch(next->getResult(0).getImpl());
      nameResults(&op);
      if (op.getNumRegions() != 0)
        nameRegions(&op);
    }
  }
  if (newScope)
    scopes.pop_back();
}

void ValueNamer::nameResults(Operation* op) {
  bool valid = true;
  if (checkValidity) {
    valid = isOpValidQuietly(op);
    validity.insert(op) = valid;
  }
  unsigned n = op->getNumResults();
  if (n == 0)
    return;
  // Copies: a hook may build a name in a buffer that dies when it returns.
  SmallVector<std::string, 4> hints(n);
  bool anyHint = false;
  if (valid) {
    OpAsmOpInterface iface(op);
    if (iface.getConcept())
      iface.getAsmResultNames([&](Value v, StringRef name) {
        auto r = dyn_cast<OpResult>(v);
        if (r && r.getOwner() == op && !name.empty()) {
          hints[r.getResultNumber()].assign(name.data(), name.size());
          anyHint = true;
        }
      });
  }
  Scope& scope = scopes.back();
  if (!anyHint) {
    uint32_t id = kNumbered | scope.nextValue++;
    for (unsigned i = 0; i < n; ++i)
      names.insert(op->getResult(i).getImpl()) = {id, n > 1 ? i + 1 : 0};
    return;
  }
  for (unsigned start = 0; start < n;) {
    unsigned end = start + 1;
    while (end < n && hints[end].empty())
      ++end;
    uint32_t id = hints[start].empty() ? (kNumbered | scopes.back().nextValue++)
                                       : makeUniqueName(hints[start]);
    unsigned size = end - start;
    for (unsigned i = start; i < end; ++i)
      names.insert(op->getResult(i).getImpl()) = {id,
                                                  size > 1 ? i - start + 1 : 0};
    start = end;
  }
}

uint32_t ValueNamer::makeUniqueName(std::string_view base) {
  std::string name;
  name.reserve(base.size() + 1);
  if (!base.empty() && base[0] >= '0' && base[0] <= '9')
    name.push_back('_');
  for (char c : base)
    name.push_back(isValueNameChar(c) ? c : '_');
  Scope& scope = scopes.back();
  if (name.empty())
    return kNumbered | scope.nextValue++;
  auto store = [&](const std::string& text) {
    char* mem = static_cast<char*>(arena.allocate(text.size(), 1));
    std::memcpy(mem, text.data(), text.size());
    std::string_view view(mem, text.size());
    scope.used.emplace(view, 0);
    strings.push_back(view);
    return static_cast<uint32_t>(strings.size() - 1);
  };
  auto it = scope.used.find(name);
  if (it == scope.used.end())
    return store(name);
  uint32_t& counter = it->second;
  while (true) {
    std::string candidate = name + "_" + std::to_string(counter++);
    if (!scope.used.count(candidate))
      return store(candidate);
  }
}

void ValueNamer::printName(raw_ostream& os, const Name& name) const {
  os << '%';
  if (name.id & kNumbered)
    os << static_cast<uint64_t>(name.id & ~kNumbered);
  else
    os << strings[name.id];
}

void ValueNamer::printValue(raw_ostream& os, Value v) const {
  const Name* name = v ? names.lookup(v.getImpl()) : nullptr;
  if (!name) {
    os << "<<UNKNOWN SSA VALUE>>";
    return;
  }
  printName(os, *name);
  if (name->packIndex)
    os << '#' << static_cast<uint64_t>(name->packIndex - 1);
}

void ValueNamer::printResultDefinitions(raw_ostream& os, Operation* op) const {
  unsigned n = op->getNumResults();
  bool first = true;
  for (unsigned i = 0; i < n;) {
    const Name* name = names.lookup(op->getResult(i).getImpl());
    if (!first)
      os << ", ";
    first = false;
    if (!name) {
      os << "<<UNKNOWN SSA VALUE>>";
      ++i;
      continue;
    }
    unsigned size = 1;
    while (i + size < n) {
      const Name* next = names.lookup(op->getResult(i + size).getImpl());
      if (!next || next->packIndex <= 1)
        break;
      ++size;
    }
    printName(os, *name);
    if (size > 1)
      os << ':' << static_cast<uint64_t>(size);
    i += size;
  }
}

bool ValueNamer::isValid(Operation* op) const {
  if (!checkValidity)
    return true;
  if (const bool* known = validity.lookup(op))
    return *known;
  return isOpValidQuietly(op);
}

//===----------------------------------------------------------------------===//
// OperationPrinter
//===----------------------------------------------------------------------===//

bool OperationPrinter::printsCustomForm(Operation* op) const {
  if (flags.shouldPrintGenericOpForm() || !op->isRegistered() ||
      !op->getName().getModel()->hasCustomAssemblyFormat())
    return false;
  // Custom printers may rely on what the verifier guarantees (operand
  // groups, present attributes); an op that fails it is printed
  // generically.
  return namer.isValid(op);
}

void OperationPrinter::printOpName(Operation* op) {
  OperationName name = op->getName();
  StringRef full = name.getStringRef();
  StringRef ns = name.getDialectNamespace();
  bool strip = ns == "builtin";
  if (!strip)
    if (Operation* parent = op->getParentOp())
      strip = parent->isRegistered() &&
              parent->hasTrait<OpTrait::OwnDialectIsDefaultInRegions>() &&
              parent->getName().getDialectNamespace() == ns;
  if (strip && ns.size() < full.size())
    os << full.substr(ns.size() + 1);
  else
    os << full;
}

void OperationPrinter::printOperation(Operation* op) {
  if (op->getNumResults() != 0) {
    namer.printResultDefinitions(os, op);
    os << " = ";
  }
  if (printsCustomForm(op)) {
    printOpName(op);
    op->getName().getModel()->print(op, *this);
  } else {
    printGenericOp(op);
  }
  if (flags.shouldPrintDebugInfo())
    printLocationSuffix(op->getLoc());
}

void OperationPrinter::printLocationSuffix(Location loc) {
  os << ' ';
  writer.printLocation(loc);
}

void OperationPrinter::printGenericOp(Operation* op) {
  writer.printString(op->getName().getStringRef());
  os << '(';
  printOperands(op->getOperands());
  os << ')';
  if (op->getPropertiesStorage()) {
    Attribute props = op->getPropertiesAsAttribute();
    auto dict = dyn_cast_or_null<DictionaryAttr>(props);
    if (props && (!dict || !dict.empty())) {
      os << " <";
      writer.printAttribute(props);
      os << '>';
    }
  }
  if (op->getNumRegions() != 0) {
    os << " (";
    bool first = true;
    for (Region& region : op->getRegions()) {
      if (!first)
        os << ", ";
      first = false;
      printRegion(region, /*printEntryBlockArgs=*/true,
                  /*printBlockTerminators=*/true);
    }
    os << ')';
  }
  printOptionalAttrDict(op->getDiscardableAttrs());
  os << " : ";
  printFunctionalType(op);
}

bool OperationPrinter::hasPrintableAttrs(ArrayRef<NamedAttribute> attrs,
                                         ArrayRef<StringRef> elided) {
  for (const NamedAttribute& a : attrs)
    if (std::find(elided.begin(), elided.end(), a.getNameStr()) ==
        elided.end())
      return true;
  return false;
}

void OperationPrinter::printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                                             ArrayRef<StringRef> elided) {
  if (!hasPrintableAttrs(attrs, elided))
    return;
  os << " {";
  bool first = true;
  for (const NamedAttribute& a : attrs) {
    if (std::find(elided.begin(), elided.end(), a.getNameStr()) !=
        elided.end())
      continue;
    if (!first)
      os << ", ";
    first = false;
    writer.printNamedAttribute(a);
  }
  os << '}';
}

void OperationPrinter::printOptionalAttrDictWithKeyword(
    ArrayRef<NamedAttribute> attrs, ArrayRef<StringRef> elided) {
  if (!hasPrintableAttrs(attrs, elided))
    return;
  os << " attributes";
  printOptionalAttrDict(attrs, elided);
}

void OperationPrinter::printFunctionalType(Operation* op) {
  printFunctionalType(TypeRange(op->getOperands()),
                      TypeRange(op->getResults()));
}

void OperationPrinter::printFunctionalType(TypeRange inputs,
                                           TypeRange results) {
  os << '(';
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (i)
      os << ", ";
    writer.printType(inputs[i]);
  }
  os << ") -> ";
  if (results.size() == 1 && !isa<FunctionType>(results[0])) {
    writer.printType(results[0]);
    return;
  }
  os << '(';
  for (size_t i = 0; i < results.size(); ++i) {
    if (i)
      os << ", ";
    writer.printType(results[i]);
  }
  os << ')';
}

void OperationPrinter::printRegion(Region& region, bool printEntryBlockArgs,
                                   bool printBlockTerminators) {
  os << "{\n";
  indent += 2;
  unsigned number = 0;
  for (Block& block : region) {
    // An empty entry block keeps its label: without it the text would read
    // back as a region with no block at all.
    bool label = number != 0 || (printEntryBlockArgs &&
                                 (!block.args_empty() || block.empty()));
    printBlock(block, number++, label, printBlockTerminators);
  }
  indent -= 2;
  os.indent(indent) << '}';
}

void OperationPrinter::printBlock(Block& block, unsigned number,
                                  bool printLabel, bool printTerminator) {
  if (printLabel) {
    os.indent(indent - 2) << "^bb" << static_cast<uint64_t>(number);
    if (!block.args_empty()) {
      os << '(';
      for (unsigned i = 0, e = block.getNumArguments(); i < e; ++i) {
        if (i)
          os << ", ";
        printRegionArgument(block.getArgument(i));
      }
      os << ')';
    }
    os << ":\n";
  }
  for (Operation& op : block) {
    if (Operation* next = op.getNextNode())
      namer.prefetchFor(next);
    if (!printTerminator && &op == block.getTerminator() &&
        op.isRegistered() && op.hasTrait<OpTrait::IsTerminator>())
      continue;
    os.indent(indent);
    printOperation(&op);
    os << '\n';
  }
}

void OperationPrinter::printRegionArgument(BlockArgument arg) {
  printOperand(arg);
  os << ": ";
  writer.printType(arg.getType());
  if (flags.shouldPrintDebugInfo())
    printLocationSuffix(arg.getLoc());
}

void OperationPrinter::printNewline() {
  os << '\n';
  os.indent(indent);
}

} // namespace printer

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

void Operation::print(raw_ostream& os, const OpPrintingFlags& flags) {
  printer::ValueNamer namer(/*checkValidity=*/!flags.shouldAssumeVerified());
  namer.nameForPrinting(this);
  printer::OperationPrinter p(os, flags, namer);
  p.printOperation(this);
}

void Operation::dump() {
  print(errs());
  errs() << "\n";
  errs().flush();
}

namespace {
// Value printing runs inside diagnostics, some of them raised while the
// verifier checks an op; naming with validity checks would verify again.
thread_local bool printingValue = false;
} // namespace

void Value::print(raw_ostream& os) const {
  if (!impl) {
    os << "<<NULL VALUE>>";
    return;
  }
  bool nested = printingValue;
  printingValue = true;
  printer::ValueNamer namer(/*checkValidity=*/!nested);
  namer.nameForValue(*this);
  namer.printValue(os, *this);
  printingValue = nested;
}


} // namespace zelkor
