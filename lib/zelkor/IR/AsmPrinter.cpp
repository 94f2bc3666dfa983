// The text printer of operations: value names, the generic and custom forms.

#include "PrinterImpl.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/CharClasses.h"

#include <algorithm>

namespace zelkor {
namespace printer {

namespace {
bool isIsolated(Operation* op) {
  return op->isRegistered() && op->hasTrait<OpTrait::IsolatedFromAbove>();
}

/// Writes `v` in decimal at `out`; returns the end.
char* formatDecimal(char* out, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n)
    *out++ = digits[--n];
  return out;
}

/// Discards what is written; printing into it names values.
class NullStream : public raw_ostream {
public:
  void write(const char*, size_t size) override { written += size; }
  uint64_t tell() const override { return written; }

private:
  uint64_t written = 0;
};

/// Names everything in the scope that printing from `root` shows.
void nameByPrinting(Operation* root, ValueNamer& namer,
                    const OpPrintingFlags& flags) {
  NullStream sink;
  OperationPrinter p(sink, flags, namer);
  p.printOperation(root);
}
} // namespace

//===----------------------------------------------------------------------===//
// ValueNamer
//===----------------------------------------------------------------------===//

Operation* ValueNamer::getNamingRoot(Operation* op) {
  Operation* p = op->getParentOp();
  if (!p)
    return nullptr;
  while (!isIsolated(p) && p->getParentOp())
    p = p->getParentOp();
  return p;
}

Operation* ValueNamer::getNamingRoot(Value v) {
  if (auto r = dyn_cast<OpResult>(v)) {
    Operation* owner = r.getOwner();
    Operation* root = getNamingRoot(owner);
    return root ? root : owner;
  }
  Operation* owner = cast<BlockArgument>(v).getOwner()->getParentOp();
  if (!owner)
    return nullptr;
  Operation* root = isIsolated(owner) ? nullptr : getNamingRoot(owner);
  return root ? root : owner;
}

bool ValueNamer::isValid(Operation* op) {
  if (!checkValidity)
    return true;
  // Naming an op and choosing its form ask about it one after the other.
  if (op != checkedOp) {
    checkedOp = op;
    checkedValid = isOpValidQuietly(op);
  }
  return checkedValid;
}

ValueNamer::Kind& ValueNamer::addKind(Kind* set, OperationName name) {
  set[1] = set[0];
  Kind& kind = set[0];
  kind = {};
  kind.impl = name.getImpl();
  kind.resultNames = static_cast<const detail::OpAsmConcept*>(
      name.getInterface(OpAsmOpInterface::getInterfaceID()));
  if (OperationModel* model = name.getModel()) {
    if (model->hasCustomAssemblyFormat())
      kind.customForm = model;
    kind.isolated = name.hasTrait<OpTrait::IsolatedFromAbove>();
  }
  return kind;
}

ValueNamer::~ValueNamer() = default;

ValueNamer::Scope* ValueNamer::newScope(Table* table) {
  owned.push_back(std::make_unique<Scope>(table, ++lastStamp));
  return owned.back().get();
}

ValueNamer::Scope* ValueNamer::newIsolatedScope() {
  if (!recycleRoot)
    return newScope(&rootTable);
  if (!freeScopes.empty()) {
    Scope* scope = freeScopes.back();
    freeScopes.pop_back();
    return scope;
  }
  ownedTables.push_back(std::make_unique<Table>());
  Scope* scope = newScope(ownedTables.back().get());
  scope->ownsTable = true;
  return scope;
}

void ValueNamer::release(Scope* scope) {
  if (scope->usesBases) {
    scope->usesBases = false;
    --scopesUsingBases;
  }
  if (!scope->ownsTable)
    return;
  if (namedBlockTable == scope->table)
    namedBlock = nullptr;
  scope->table->clear();
  // A new stamp leaves every base it used unused.
  scope->stamp = ++lastStamp;
  scope->nextValue = scope->nextArgument = 0;
  scope->suffixedBases = 0;
  scope->displaced.clear();
  freeScopes.push_back(scope);
  forgetBasesIfLarge();
}

void ValueNamer::forgetBasesIfLarge() {
  // Bases outlive scopes so that the names of one function are there for
  // the next; a module of many different names keeps a bounded number.
  constexpr size_t kManyBases = size_t(1) << 16;
  if (bases.size() < kManyBases || scopesUsingBases != 0)
    return;
  // Made anew, so that their memory goes back.
  std::destroy_at(&bases);
  std::construct_at(&bases);
  std::destroy_at(&baseText);
  std::construct_at(&baseText);
  baseSlots.reset(64);
  argumentBases.clear();
  std::memset(hintCache, 0, sizeof(hintCache));
  namedOp = nullptr;
  namedBlock = nullptr;
}

const ValueNamer::Name* ValueNamer::lookupOuter(const void* key,
                                                const Table** table) const {
  if (!recycleRoot)
    return nullptr;
  // The arguments of an op's regions are shown before its regions open
  // (a function's signature): look among them first.
  for (const auto& [region, scope] : pending) {
    if (const Name* name = scope->table->names.lookup(key)) {
      *table = scope->table;
      return name;
    }
  }
  const Scope* last = active.back();
  for (size_t i = active.size() - 1; i-- > 0;) {
    const Scope* scope = active[i];
    if (scope == last)
      continue;
    last = scope;
    if (const Name* name = scope->table->names.lookup(key)) {
      *table = scope->table;
      return name;
    }
  }
  return nullptr;
}

void ValueNamer::enterOp(Operation* op, const Kind& kind) {
  if (shadow)
    return;
  // A recycling namer names nothing ahead of its definition (it turns to
  // its shadow instead), so only the other kind needs to look.
  const Table* table;
  if (op->getNumResults() != 0 &&
      (recycleRoot || !lookup(op->getResult(0).getImpl(), &table)))
    nameResults(op,
                kind.resultNames && isValid(op) ? kind.resultNames : nullptr);
  if (op->getNumRegions() == 0)
    return;
  bool isolated = kind.isolated;
  for (Region& region : op->getRegions()) {
    if (region.empty())
      continue;
    Scope* scope = active.back();
    if (isolated) {
      scope = newIsolatedScope();
      pending.emplace_back(&region, scope);
    }
    nameArguments(region.front(), *scope, /*mayBeNamed=*/!recycleRoot);
  }
}

void ValueNamer::enterRegion(Region& region) {
  for (size_t i = pending.size(); i-- > 0;) {
    if (pending[i].first != &region)
      continue;
    active.push_back(pending[i].second);
    pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
  Operation* parent = region.getParentOp();
  active.push_back(parent && isIsolated(parent) ? newIsolatedScope()
                                                : active.back());
}

void ValueNamer::exitRegion() {
  Scope* scope = active.back();
  active.pop_back();
  if (active.empty() || active.back() != scope)
    release(scope);
}

void ValueNamer::enterBlock(Block& block) {
  if (shadow)
    return;
  Scope& scope = *active.back();
  // A large block would grow its table many times over, touching fresh
  // memory at every step: make room at once for as many values as its
  // first ops suggest.
  size_t n = block.getNumOperations();
  if (n >= kLargeBlock) {
    constexpr size_t kSample = 64;
    size_t sampled = 0, results = 0;
    for (Operation& op : block) {
      for (OpResult result : op.getResults())
        results += !recycleRoot || !result.use_empty();
      if (++sampled == kSample)
        break;
    }
    PointerMap<Name>& names = scope.table->names;
    names.reserve(names.size() + n * results / sampled +
                  block.getNumArguments());
  }
  nameArguments(block, scope, /*mayBeNamed=*/true);
}

namespace {
/// Splits `name` into `base` and N when it reads `base_N`, N written as the
/// printer writes suffixes (decimal, no leading zero).
bool splitSuffix(std::string_view name, std::string_view& base, uint64_t& n) {
  if (name.empty() || !isDigit(name.back()))
    return false;
  size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 ||
      underscore + 1 == name.size())
    return false;
  std::string_view digits = name.substr(underscore + 1);
  if (digits.size() > 10 || (digits[0] == '0' && digits.size() > 1))
    return false;
  n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  base = name.substr(0, underscore);
  return true;
}
} // namespace

inline uint32_t ValueNamer::findText(std::string_view text,
                                     uint32_t hash) const {
  const BaseSlot& slot = baseSlots.find(hash, [&](const BaseSlot& s) {
    return s.hash == hash && equalsShortString(textOf(bases[s.base - 1]), text);
  });
  return slot.isEmpty() ? kNoBase : slot.base - 1;
}

inline uint32_t ValueNamer::internHint(std::string_view hint) {
  // Hooks mostly name results with literals: the entry found last for a
  // hint at about the same address is tried first, by its text (a hook may
  // also build hints in a buffer that it reuses).
  // Sets of two, the one found last first, so that the few hints of a
  // module seldom push each other out.
  uint32_t* set = hintCache[goldenSlot(hint.data(), 6)];
  auto holds = [&](uint32_t cached) {
    return cached != 0 && equalsShortString(textOf(bases[cached - 1]), hint);
  };
  uint32_t entry;
  if (holds(set[0])) [[likely]] {
    entry = set[0] - 1;
  } else if (holds(set[1])) {
    entry = set[1] - 1;
  } else {
    entry = findOrAddHint(hint);
    set[1] = set[0];
    set[0] = entry + 1;
  }
  const BaseName& b = bases[entry];
  return b.stamp == kAlias ? b.nextSuffix : entry;
}

uint32_t ValueNamer::findOrAddHint(std::string_view hint) {
  uint32_t hash = static_cast<uint32_t>(hashShortString(hint));
  uint32_t entry = findText(hint, hash);
  return entry != kNoBase ? entry : addHint(hint, hash);
}

uint32_t ValueNamer::addHint(std::string_view hint, uint32_t hash) {
  // Most hints are valid names as they are; another is kept as an alias of
  // the valid name made from it.
  bool leadingDigit = isDigit(hint[0]);
  bool valid = !leadingDigit &&
               std::all_of(hint.begin(), hint.end(), isSuffixIdentifierChar);
  uint32_t validBase = 0;
  if (!valid) {
    std::string name;
    if (leadingDigit)
      name.push_back('_');
    for (char c : hint)
      name.push_back(isSuffixIdentifierChar(c) ? c : '_');
    validBase = internHint(name);
  }
  std::string_view prefix;
  uint64_t n;
  uint32_t size = static_cast<uint32_t>(hint.size());
  if (valid && splitSuffix(hint, prefix, n))
    size |= kLooksSuffixed;
  size_t offset = baseText.size() + 1;
  baseText.resize(offset + hint.size());
  baseText[offset - 1] = '%';
  std::memcpy(baseText.begin() + offset, hint.data(), hint.size());
  uint32_t id = static_cast<uint32_t>(bases.size());
  bases.push_back(
      {static_cast<uint32_t>(offset), size, valid ? 0 : kAlias, validBase});
  baseSlots.reserveOne();
  BaseSlot& slot = baseSlots.find(hash, [](const BaseSlot&) { return false; });
  slot = {hash, id + 1};
  baseSlots.noteInserted();
  return id;
}

uint32_t ValueNamer::addArgumentBase(uint32_t n) {
  char buffer[16] = {'a', 'r', 'g'};
  char* end = formatDecimal(buffer + 3, n);
  uint32_t base =
      internHint(std::string_view(buffer, static_cast<size_t>(end - buffer)));
  if (n >= argumentBases.size())
    argumentBases.resize(n + 1);
  argumentBases[n] = base + 1;
  return base;
}

uint32_t ValueNamer::findBase(std::string_view name) const {
  return findText(name, static_cast<uint32_t>(hashShortString(name)));
}

ValueNamer::Scope* ValueNamer::openScope(uint32_t stamp) const {
  for (Scope* scope : active)
    if (scope->stamp == stamp)
      return scope;
  for (const auto& [region, scope] : pending)
    if (scope->stamp == stamp)
      return scope;
  return nullptr;
}

void ValueNamer::displaceOwner(uint32_t base) {
  BaseName& b = bases[base];
  if (Scope* owner = openScope(b.stamp))
    owner->displaced.emplace(base, b.nextSuffix);
}

inline uint32_t& ValueNamer::claim(Scope& scope, uint32_t base) {
  BaseName& b = bases[base];
  // The scope that used it before keeps its state aside while it is open
  // (which it can only be while another scope than this one uses bases).
  if (b.stamp != 0 && scopesUsingBases > (scope.usesBases ? 1u : 0u))
      [[unlikely]]
    displaceOwner(base);
  b.stamp = scope.stamp;
  b.nextSuffix = 0;
  if (!scope.usesBases) [[unlikely]] {
    scope.usesBases = true;
    ++scopesUsingBases;
  }
  return b.nextSuffix;
}

bool ValueNamer::isMadeWithSuffix(Scope& scope, const BaseName& base) {
  std::string_view prefix;
  uint64_t n = 0;
  splitSuffix(textOf(base), prefix, n);
  uint32_t prefixBase = findBase(prefix);
  if (prefixBase == kNoBase)
    return false;
  const uint32_t* next = nextSuffixIn(scope, prefixBase);
  return next && n < *next;
}

inline ValueNamer::Name ValueNamer::makeUniqueName(Scope& scope,
                                                   uint32_t base) {
  BaseName& b = bases[base];
  if (b.stamp == scope.stamp) {
    if (scope.suffixedBases == 0) [[likely]]
      return {kSuffixed | base, b.nextSuffix++};
  } else if (scope.displaced.empty() && !(b.size & kLooksSuffixed)) [[likely]] {
    claim(scope, base);
    return {base, 0};
  }
  return makeUniqueNameSlowly(scope, base);
}

ValueNamer::Name ValueNamer::makeUniqueNameSlowly(Scope& scope, uint32_t base) {
  uint32_t* next = nextSuffixIn(scope, base);
  if (!next) {
    bool looksSuffixed = (bases[base].size & kLooksSuffixed) != 0;
    bool inUse = looksSuffixed && isMadeWithSuffix(scope, bases[base]);
    next = &claim(scope, base);
    if (looksSuffixed)
      ++scope.suffixedBases;
    if (!inUse)
      return {base, 0};
    // Made earlier with a suffix; it has become a base of its own.
  }
  while (true) {
    uint32_t suffix = (*next)++;
    if (scope.suffixedBases != 0) {
      candidate.assign(textOf(bases[base]));
      candidate.push_back('_');
      char digits[16];
      char* end = formatDecimal(digits, suffix);
      candidate.append(digits, end);
      if (isBaseOf(scope, candidate))
        continue;
    }
    return {kSuffixed | base, suffix};
  }
}

void ValueNamer::nameArguments(Block& block, Scope& scope, bool mayBeNamed) {
  // The block named last has all its names (an entry block that the
  // printer reaches after its op).
  if (mayBeNamed && &block == namedBlock)
    return;
  unsigned n = block.getNumArguments();
  // Only grown: the names of the block named last are those of its
  // arguments.
  if (namedArguments.size() < n) [[unlikely]]
    namedArguments.resize(n);
  bool namedAll = true;
  for (unsigned i = 0; i < n; ++i) {
    const void* key = block.getArgument(i).getImpl();
    const Table* table;
    if (mayBeNamed && lookup(key, &table)) {
      namedAll = false;
      continue;
    }
    Name name = makeUniqueName(scope, argumentBase(scope.nextArgument++));
    scope.table->names.insert(key) = name;
    namedArguments[i] = name;
  }
  if (namedAll) {
    namedBlock = &block;
    namedBlockTable = scope.table;
  } else if (namedBlock != &block) {
    // Names of the block named last may have been written over (for this
    // block itself, only with its new names).
    namedBlock = nullptr;
  }
}

void ValueNamer::nameResults(Operation* op, const detail::OpAsmConcept* hook) {
  unsigned n = op->getNumResults();
  Scope& scope = *active.back();
  namedOp = op;
  namedTable = scope.table;
  // Only grown: the names of the op named last are those of its results.
  if (namedResults.size() < n) [[unlikely]]
    namedResults.resize(n);
  if (!hook) {
    uint32_t id = kNumbered | scope.nextValue++;
    for (unsigned i = 0; i < n; ++i)
      namedResults[i] = {id, n > 1 ? i + 1 : 0};
  } else {
    // The base of each result's hint + 1, or 0 for none. A hook may build
    // a name in a buffer that dies when it returns: the hint is looked up
    // (and its text kept, the first time) at once.
    if (resultHints.size() < n) [[unlikely]]
      resultHints.resize(n);
    uint32_t* hints = resultHints.data();
    // Most ops have one result: a store rather than a call to fill.
    if (n == 1)
      hints[0] = 0;
    else
      std::fill_n(hints, n, 0);
    hook->getAsmResultNames(op, [&](Value v, StringRef name) {
      auto r = dyn_cast<OpResult>(v);
      if (r && r.getOwner() == op && !name.empty())
        hints[r.getResultNumber()] = internHint(name) + 1;
    });
    for (unsigned start = 0; start < n;) {
      unsigned end = start + 1;
      while (end < n && hints[end] == 0)
        ++end;
      Name head = hints[start] == 0 ? Name{kNumbered | scope.nextValue++, 0}
                                    : makeUniqueName(scope, hints[start] - 1);
      if (end - start == 1) {
        namedResults[start] = head;
      } else {
        Name first = inPack(*scope.table, head, 0);
        for (unsigned i = start; i < end; ++i)
          namedResults[i] = {first.id, i - start + 1};
      }
      start = end;
    }
  }
  // Only a use can look a result up later, as the printer names nothing
  // twice when it recycles scopes (it turns to its shadow instead); the
  // result list of `op` is written from `namedResults`.
  PointerMap<Name>& names = scope.table->names;
  for (unsigned i = 0; i < n; ++i) {
    OpResult result = op->getResult(i);
    if (!recycleRoot || !result.use_empty())
      names.insert(result.getImpl()) = namedResults[i];
  }
}

ValueNamer::Name ValueNamer::inPack(Table& table, Name head, uint32_t i) {
  if ((head.id & kFlags) == kSuffixed) {
    table.suffixed.push_back({head.id & ~kFlags, head.extra});
    head.id =
        kSuffixedInPack | static_cast<uint32_t>(table.suffixed.size() - 1);
  }
  return {head.id, i + 1};
}

void ValueNamer::printOtherName(raw_ostream& os, const Table& table,
                                const Name& name) const {
  uint32_t base, suffix;
  switch (name.id & kFlags) {
  case kNumbered: {
    char digits[32];
    digits[0] = '%';
    char* end = formatDecimal(digits + 1, name.id & ~kFlags);
    os << std::string_view(digits, static_cast<size_t>(end - digits));
    return;
  }
  case kSuffixed:
    base = name.id & ~kFlags;
    suffix = name.extra;
    break;
  default: {
    const SuffixedName& s = table.suffixed[name.id & ~kFlags];
    base = s.base;
    suffix = s.suffix;
    break;
  }
  }
  char digits[32];
  digits[0] = '_';
  char* end = formatDecimal(digits + 1, suffix);
  os << withSigil(base)
     << std::string_view(digits, static_cast<size_t>(end - digits));
}

void ValueNamer::startShadow() {
  shadow = std::make_unique<ValueNamer>(checkValidity);
  nameByPrinting(recycleRoot, *shadow, recycleFlags);
}

void ValueNamer::printOtherValue(raw_ostream& os, Value v) {
  if (!v) {
    os << "<<NULL VALUE>>";
    return;
  }
  if (shadow) {
    shadow->printValue(os, v);
    return;
  }
  const Table* table;
  const Name* name = lookup(v.getImpl(), &table);
  if (!name) {
    if (recycleRoot) {
      startShadow();
      shadow->printValue(os, v);
      return;
    }
    // Used before the printer reached its definition, or defined outside
    // what is printed.
    if (auto arg = dyn_cast<BlockArgument>(v))
      nameArguments(*arg.getOwner(), *active.back(), /*mayBeNamed=*/true);
    else
      nameResults(cast<OpResult>(v).getOwner(), /*hook=*/nullptr);
    name = lookup(v.getImpl(), &table);
  }
  printName(os, *table, *name);
  if (uint32_t index = name->packIndex())
    os << '#' << static_cast<uint64_t>(index - 1);
}

void ValueNamer::printOtherResultDefinitions(raw_ostream& os,
                                             Operation* op) const {
  if (shadow) {
    shadow->printResultDefinitions(os, op);
    return;
  }
  unsigned n = op->getNumResults();
  const Table* table = namedTable;
  // `nameOf(i)` gives the name of result i, and sets `table` to that of
  // the name.
  auto printAll = [&](auto nameOf) {
    for (unsigned i = 0; i < n;) {
      const Name* name = nameOf(i);
      const Table* nameTable = table;
      unsigned size = 1;
      while (i + size < n && nameOf(i + size)->packIndex() > 1)
        ++size;
      if (i != 0)
        os << ", ";
      printName(os, *nameTable, *name);
      if (size > 1)
        os << ':' << static_cast<uint64_t>(size);
      i += size;
    }
  };
  // Mostly the op named last.
  if (op == namedOp)
    printAll([&](unsigned i) { return &namedResults[i]; });
  else
    printAll(
        [&](unsigned i) { return lookup(op->getResult(i).getImpl(), &table); });
}

//===----------------------------------------------------------------------===//
// OperationPrinter
//===----------------------------------------------------------------------===//

void OperationPrinter::enterDefaultDialectBlock(Operation* op) {
  std::swap(defaultDialectBlock, previousDialectBlock);
  std::swap(defaultDialect, previousDialect);
  if (op->getBlock() == defaultDialectBlock && defaultDialectBlock)
    return;
  defaultDialectBlock = op->getBlock();
  Operation* parent = op->getParentOp();
  defaultDialect = {};
  if (parent && parent->isRegistered() &&
      parent->hasTrait<OpTrait::OwnDialectIsDefaultInRegions>())
    defaultDialect = parent->getName().getDialectNamespace();
}

void OperationPrinter::nameKindInBlock(Operation* op, ValueNamer::Kind& kind) {
  if (op->getBlock() != defaultDialectBlock || !defaultDialectBlock)
    enterDefaultDialectBlock(op);
  if (kind.shortFor == defaultDialect.data() &&
      kind.shortForSize == defaultDialect.size())
    return;
  StringRef full = op->getName().getStringRef();
  constexpr StringRef builtinPrefix = "builtin.";
  size_t n = defaultDialect.size();
  if (full.starts_with(builtinPrefix))
    full.remove_prefix(builtinPrefix.size());
  else if (n != 0 && full.size() > n + 1 && full[n] == '.' &&
           full.starts_with(defaultDialect))
    full.remove_prefix(n + 1);
  kind.shortFor = defaultDialect.data();
  kind.shortForSize = defaultDialect.size();
  kind.shortName = full;
}

void OperationPrinter::printOperation(Operation* op) {
  // The entry stays in place until the op's hook prints nested ops.
  ValueNamer::Kind& kind = namer.kindOf(op);
  namer.enterOp(op, kind);
  if (op->getNumResults() != 0) {
    namer.printResultDefinitions(os, op);
    os << " = ";
  }
  if (printsCustomForm(op, kind)) {
    OperationModel* model = kind.customForm;
    printOpName(op, kind);
    model->print(op, *this);
  } else {
    printGenericOp(op);
  }
  if (flags.shouldPrintDebugInfo())
    printLocationSuffix(op->getLoc());
  namer.exitOp(op);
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
  // The reader fills an op's empty fields from its attribute dictionary
  // unless the `<{...}>` clause is there, so the clause is kept, even
  // empty, whenever a discardable attribute is named like a field. A record
  // that its own conversion refuses (filled from a dictionary) is written
  // back into the dictionary, where it came from.
  DictionaryAttr recordInDictionary;
  if (op->getPropertiesStorage()) {
    Attribute props = op->getPropertiesAsAttribute();
    auto dict = dyn_cast_or_null<DictionaryAttr>(props);
    bool empty = !props || (dict && dict.empty());
    bool shadowed = false;
    for (const NamedAttribute& a : op->getDiscardableAttrs())
      shadowed = shadowed || op->getInherentAttr(a.getNameStr()).has_value();
    if (!empty && dict && !shadowed && !op->takesPropertiesAttribute(dict)) {
      recordInDictionary = dict;
    } else if (!empty || shadowed) {
      os << " <";
      if (empty)
        os << "{}";
      else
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
  if (recordInDictionary) {
    NamedAttrList all(op->getDiscardableAttrs());
    for (const NamedAttribute& a : recordInDictionary.getValue())
      all.append(a);
    printOptionalAttrDict(all.getDictionary(op->getContext()).getValue());
  } else {
    printOptionalAttrDict(op->getDiscardableAttrs());
  }
  os << " : ";
  printFunctionalType(op);
}

bool OperationPrinter::hasPrintableAttrs(ArrayRef<NamedAttribute> attrs,
                                         ArrayRef<StringRef> elided) {
  for (const NamedAttribute& a : attrs)
    if (std::find(elided.begin(), elided.end(), a.getNameStr()) == elided.end())
      return true;
  return false;
}

void OperationPrinter::printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                                             ArrayRef<StringRef> elided) {
  if (attrs.empty() || !hasPrintableAttrs(attrs, elided))
    return;
  os << " {";
  bool first = true;
  for (const NamedAttribute& a : attrs) {
    if (std::find(elided.begin(), elided.end(), a.getNameStr()) != elided.end())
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
  writer.printFunctionalType(op->getOperands(), op->getResults());
}

void OperationPrinter::printFunctionalType(TypeRange inputs,
                                           TypeRange results) {
  writer.printFunctionalType(inputs, results);
}

void OperationPrinter::printRegion(Region& region, bool printEntryBlockArgs,
                                   bool printBlockTerminators) {
  os << "{\n";
  indent += 2;
  namer.enterRegion(region);
  unsigned number = 0;
  for (Block& block : region) {
    // An empty entry block keeps its label: without it the text would read
    // back as a region with no block at all.
    bool label = number != 0 || (printEntryBlockArgs &&
                                 (!block.args_empty() || block.empty()));
    printBlock(block, number++, label, printBlockTerminators);
  }
  namer.exitRegion();
  indent -= 2;
  os.indent(indent) << '}';
}

void OperationPrinter::printBlock(Block& block, unsigned number,
                                  bool printLabel, bool printTerminator) {
  namer.enterBlock(block);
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
  // A large block tells the stream how much text to expect, from the ops
  // printed so far (at 64, 128, 256, ... ops), so that storage for the
  // text grows in one large step, or a few. An estimate counts half as much
  // again for what varies, and is passed on only when the block looks
  // larger than that: a string grows by at least doubling.
  size_t count = block.getNumOperations();
  bool sizing = count >= kLargeBlock;
  uint64_t start = sizing ? os.tell() : 0, lastBytes = 0, expected = 0;
  size_t printed = 0, nextCheck = 64, lastPrinted = 0;
  for (Operation& op : block) {
    namer.prefetchAhead(&op);
    if (!printTerminator && &op == block.getTerminator() && op.isRegistered() &&
        op.hasTrait<OpTrait::IsTerminator>())
      continue;
    os.indent(indent);
    printOperation(&op);
    os << '\n';
    if (sizing && ++printed == nextCheck && printed < count) {
      // The lesser of the mean over all ops so far and over the latest
      // ones, so that a few large ops at the start do not stand for the
      // whole block.
      uint64_t bytes = os.tell() - start;
      uint64_t mean = bytes / printed;
      uint64_t recent = (bytes - lastBytes) / (printed - lastPrinted);
      uint64_t rest = std::min(mean, recent) * (count - printed);
      if (bytes + rest > expected) {
        os.reserveExtra(rest + rest / 2);
        expected = bytes + rest + rest / 2;
      }
      lastBytes = bytes;
      lastPrinted = printed;
      nextCheck *= 2;
    }
  }
}

void OperationPrinter::printRegionArgument(BlockArgument arg) {
  namer.printArgument(os, arg);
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
  // A nested op uses names given in its whole scope.
  if (Operation* root = printer::ValueNamer::getNamingRoot(this))
    printer::nameByPrinting(root, namer, flags);
  else
    namer.recycleScopes(this, flags);
  auto printTo = [&](raw_ostream& out) {
    printer::OperationPrinter p(out, flags, namer);
    p.printOperation(this);
  };
  // A stream with a buffer as large as the printer's own takes its many
  // small writes as well, without copying the text once more.
  if (os.getBufferSize() >= printer::BufferedStream::kSize) {
    printTo(os);
    return;
  }
  printer::BufferedStream buffered(os);
  printTo(buffered);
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
  OpPrintingFlags flags;
  flags.assumeVerified(nested);
  if (Operation* root = printer::ValueNamer::getNamingRoot(*this))
    printer::nameByPrinting(root, namer, flags);
  namer.printValue(os, *this);
  printingValue = nested;
}

} // namespace zelkor
