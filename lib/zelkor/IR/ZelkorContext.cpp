// The context and the dialect registry.

#include "zelkor/IR/ZelkorContext.h"

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/Support/ErrorHandling.h"

#include <algorithm>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zelkor {

//===----------------------------------------------------------------------===//
// DialectRegistry
//===----------------------------------------------------------------------===//

void DialectRegistry::add(StringRef ns, TypeID id, Constructor ctor) {
  // emplace leaves an existing entry alone, so the first constructor added for a namespace wins
  // and a later one is dropped without an error.
  entries.emplace(std::string(ns), std::make_pair(id, std::move(ctor)));
}

const DialectRegistry::Constructor*
DialectRegistry::lookup(StringRef ns) const {
  auto it = entries.find(ns);
  // The result points into the map entry, so it is good only as long as the registry keeps that
  // entry.
  return it == entries.end() ? nullptr : &it->second.second;
}

DictionaryAttr OperationAllocator::getDiscardableAttrs(const void* op) const {
  // The entry must exist: call this only for an op whose last setDiscardableAttrs passed a
  // non-null dictionary.
  return discardableAttrs.find(op)->second;
}

void OperationAllocator::setDiscardableAttrs(const void* op,
                                             DictionaryAttr dict) {
  // A null dictionary removes the entry, so the map holds only ops that have such attributes. Keys
  // are op addresses, and op memory is reused, so an entry left behind by a freed op would show up
  // on the next op placed there.
  if (dict)
    discardableAttrs[op] = dict;
  else
    discardableAttrs.erase(op);
}

//===----------------------------------------------------------------------===//
// ZelkorContext
//===----------------------------------------------------------------------===//

ZelkorContext::ZelkorContext() {
  // This must come first: getUncachedStorageInfo ends the program for a class that no dialect has
  // registered, and the types, attributes and locations below are builtin ones.
  getOrLoadDialect<BuiltinDialect>();
  common = std::make_unique<Common>(
      Common{IntegerType::get(this, 1),
             IntegerType::get(this, 8),
             IntegerType::get(this, 16),
             IntegerType::get(this, 32),
             IntegerType::get(this, 64),
             IndexType::get(this),
             NoneType::get(this),
             UnitAttr::get(this),
             DictionaryAttr::getWithSorted(this, {}),
             UnknownLoc::get(this),
             &getStorageInfo(FileLineColLoc::getTypeID()),
             {}});
  // The order fixes the index into emptyDenseArrays: 0 is i1, 1 is i8, 2 is i16, 3 is i32 and 4 is
  // i64. The loop runs after the assignment to common because it reads the element types back from
  // it.
  Type elements[] = {common->i1, common->i8, common->i16, common->i32,
                     common->i64};
  for (size_t i = 0; i < std::size(elements); ++i)
    common->emptyDenseArrays[i] = DenseArrayAttr::get(elements[i], 0, {});
}

ZelkorContext::ZelkorContext(const DialectRegistry& reg) : ZelkorContext() {
  // This only records constructors; apart from the builtin dialect, nothing is loaded until it is
  // asked for.
  appendDialectRegistry(reg);
}

//===----------------------------------------------------------------------===//
// OperationAllocator
//===----------------------------------------------------------------------===//

OperationAllocator::~OperationAllocator() {
  for (const Slab& slab : slabs) {
#ifdef __linux__
    // Memory has to go back the way it came. A mapped slab was trimmed to exactly slab.size bytes,
    // so one munmap releases it all, while the others came from operator new.
    if (slab.mapped) {
      ::munmap(slab.memory, slab.size);
      continue;
    }
#endif
    ::operator delete(slab.memory);
  }
}

void* OperationAllocator::allocateSlow(size_t size) {
  // Such a block is not recorded in slabs, so the destructor does not release it; it has to be
  // given back individually.
  if (size > kMaxPooled)
    return ::operator new(size);
  // The rest of the slab serves smaller ops later on.
  while (static_cast<size_t>(end - cur) >= kGranule) {
    // Pieces are capped at kMaxPooled, so each has a size that slabs serve, and rounded down to
    // whole granules. If the granule were 16 and the cap 256, 600 bytes left would become 256, 256
    // and 80, and the last 8 would be given up.
    size_t rest = std::min(static_cast<size_t>(end - cur), kMaxPooled);
    rest = rest / kGranule * kGranule;
    deallocate(cur, rest);
    cur += rest;
  }
  // Slabs double from the first size up to a huge page.
  size_t slabSize = kFirstSlabSize;
  if (!slabs.empty())
    slabSize = std::min(slabs.back().size * 2, kLargeSlabSize);
  void* memory = nullptr;
  bool mapped = false;
#ifdef __linux__
  if (slabSize == kLargeSlabSize) {
    // Map twice the size and keep the aligned huge page inside.
    size_t span = 2 * kLargeSlabSize;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      uintptr_t start = reinterpret_cast<uintptr_t>(p);
      // Rounds up to the next multiple of kLargeSlabSize, which must be a power of two for the
      // mask to work. With S for that size and start at 1.25 S, aligned is 2 S: the head of 0.75 S
      // is unmapped, 2 S to 3 S is kept, and the tail from 3 S to 3.25 S is unmapped. If start is
      // aligned already, only a tail of S goes.
      uintptr_t aligned = (start + kLargeSlabSize - 1) & ~(kLargeSlabSize - 1);
      if (aligned > start)
        ::munmap(p, aligned - start);
      uintptr_t tail = aligned + kLargeSlabSize;
      uintptr_t spanEnd = start + span;
      if (spanEnd > tail)
        ::munmap(reinterpret_cast<void*>(tail), spanEnd - tail);
      memory = reinterpret_cast<void*>(aligned);
      ::madvise(memory, kLargeSlabSize, MADV_HUGEPAGE);
      mapped = true;
    }
  }
#endif
  // Reached for the smaller slabs and also when mmap fails. In that case mapped is still false, so
  // the destructor picks operator delete.
  if (!memory)
    memory = ::operator new(slabSize);
  slabs.push_back({memory, slabSize, mapped});
  char* slab = static_cast<char*>(memory);
  // The request takes the front of the new slab, and later ones continue from cur.
  cur = slab + size;
  end = slab + slabSize;
  return slab;
}

OpOperand* OperationAllocator::getHeapOperands(const void* op) const {
  // As with the discardable attributes, the op must have an entry, and setting null removes it.
  return heapOperands.find(op)->second;
}

void OperationAllocator::setHeapOperands(const void* op, OpOperand* slots) {
  if (slots)
    heapOperands[op] = slots;
  else
    heapOperands.erase(op);
}

//===----------------------------------------------------------------------===//
// ZelkorContext
//===----------------------------------------------------------------------===//

ZelkorContext::~ZelkorContext() {
  // Dialects may own interfaces that refer to op names; drop them first.
  dialects.clear();
}

void ZelkorContext::appendDialectRegistry(const DialectRegistry& reg) {
  for (const auto& [ns, entry] : reg)
    registry.add(ns, entry.first, entry.second);
}

Dialect* ZelkorContext::getLoadedDialect(StringRef ns) const {
  auto it = dialects.find(ns);
  return it == dialects.end() ? nullptr : it->second.get();
}

Dialect*
ZelkorContext::getOrLoadDialect(StringRef ns, TypeID id,
                                function_ref<std::unique_ptr<Dialect>()> ctor) {
  // A loaded dialect is returned only if its TypeID matches; otherwise the caller would get an
  // object of another class under the expected namespace.
  if (Dialect* d = getLoadedDialect(ns)) {
    if (d->getTypeID() != id)
      reportFatalError("two dialects registered under the namespace '" +
                       std::string(ns) + "'");
    return d;
  }
  // The dialect enters the map only after its constructor returns, so a constructor that asks for
  // its own namespace, directly or through another dialect, gets here instead of recursing
  // forever.
  if (isDialectLoading(ns))
    reportFatalError("dialect '" + std::string(ns) +
                     "' requested while it is being loaded");
  loading.emplace_back(ns);
  std::unique_ptr<Dialect> d = ctor();
  // Removed by value, since the constructor may have loaded other dialects that pushed and removed
  // their own names in the meantime.
  loading.erase(std::find(loading.begin(), loading.end(), std::string(ns)));
  Dialect* raw = d.get();
  dialects.emplace(std::string(ns), std::move(d));
  return raw;
}

Dialect* ZelkorContext::getOrLoadDialect(StringRef ns) {
  if (Dialect* d = getLoadedDialect(ns))
    return d;
  if (const DialectRegistry::Constructor* ctor = registry.lookup(ns))
    return (*ctor)(this);
  return nullptr;
}

void ZelkorContext::loadAllAvailableDialects() {
  // The names are collected first because loading runs dialect constructors, which may add to the
  // registry. This loop does not visit namespaces added that way.
  std::vector<std::string> names;
  for (const auto& [ns, entry] : registry)
    names.push_back(ns);
  for (const auto& ns : names)
    getOrLoadDialect(ns);
}

bool ZelkorContext::isDialectLoading(StringRef ns) const {
  return std::find(loading.begin(), loading.end(), std::string(ns)) !=
         loading.end();
}

// canonicalize relies on the map's iteration order here to add dialect patterns in a fixed
// sequence.
std::vector<Dialect*> ZelkorContext::getLoadedDialects() const {
  std::vector<Dialect*> result;
  for (const auto& [ns, d] : dialects)
    result.push_back(d.get());
  return result;
}

// Registering the same id again returns the first record unchanged; the new dialect and name are
// ignored. Attributes and types share this one table.
const AbstractStorageInfo* ZelkorContext::registerStorageClass(TypeID id,
                                                               Dialect* dialect,
                                                               StringRef name) {
  auto& slot = storageInfos[id];
  if (!slot) {
    slot = std::make_unique<AbstractStorageInfo>();
    slot->typeID = id;
    slot->dialect = dialect;
    slot->name = uniquer.getAllocator().copyInto(name);
    slot->context = this;
  }
  return slot.get();
}

const AbstractStorageInfo* ZelkorContext::lookupStorageInfo(TypeID id) const {
  const void* key = id.getAsOpaquePointer();
  StorageInfoCacheEntry& cached = storageInfoCache[storageInfoSlot(id)];
  // The test for a null key keeps a null id from matching an entry whose id is null too.
  if (cached.id == key && key)
    return cached.info;
  auto it = storageInfos.find(id);
  // Misses are not cached, so a class registered later is found by the next lookup.
  if (it == storageInfos.end())
    return nullptr;
  cached = {key, it->second.get()};
  return it->second.get();
}

const AbstractStorageInfo&
ZelkorContext::getUncachedStorageInfo(TypeID id) const {
  const AbstractStorageInfo* info = lookupStorageInfo(id);
  if (!info)
    reportFatalError("an attribute or type class was used before its dialect "
                     "registered it");
  return *info;
}

OperationName::Impl*
ZelkorContext::registerOperation(std::unique_ptr<OperationName::Impl> impl) {
  // Taken before impl is moved from; both the search and the insertion below use it.
  StringRef name = impl->name.getValue();
  auto it = opNames.find(name);
  if (it != opNames.end()) {
    if (it->second->isRegistered())
      reportFatalError("operation '" + std::string(name) +
                       "' registered twice");
    // An unregistered record of the same name exists already (the name was
    // used before the dialect was loaded): upgrade it in place so existing
    // OperationName handles see the registration.
    OperationName::Impl& existing = *it->second;
    // The name and the empty dictionary stay as getOperationNameImpl set them; only what
    // registration supplies is taken over.
    existing.dialect = impl->dialect;
    existing.typeID = impl->typeID;
    existing.model = std::move(impl->model);
    existing.traits = std::move(impl->traits);
    existing.interfaces = std::move(impl->interfaces);
    existing.attributeNames = std::move(impl->attributeNames);
    // Has to follow the moves, as it computes the filters, slots and property sizes from the new
    // traits, interfaces and model.
    existing.finishRegistration();
    return &existing;
  }
  impl->finishRegistration();
  impl->emptyDictionary = DictionaryAttr::getWithSorted(this, {});
  OperationName::Impl* raw = impl.get();
  opNames.emplace(name, std::move(impl));
  return raw;
}

OperationName::Impl* ZelkorContext::getOperationNameImpl(StringRef name) {
  auto it = opNames.find(name);
  if (it != opNames.end())
    return it->second.get();
  auto impl = std::make_unique<OperationName::Impl>();
  impl->name = StringAttr::get(this, name);
  impl->emptyDictionary = DictionaryAttr::getWithSorted(this, {});
  // "a.b.c" gives "a"; a name without a dot is its own namespace. The dialect is null if it is not
  // loaded at this point, and registerOperation sets it when the op is registered.
  StringRef ns = name.substr(0, name.find('.'));
  impl->dialect = getLoadedDialect(ns);
  OperationName::Impl* raw = impl.get();
  // The key comes from the record's own StringAttr, not from the argument, whose characters may
  // belong to a temporary of the caller.
  opNames.emplace(impl->name.getValue(), std::move(impl));
  return raw;
}

std::optional<OperationName>
ZelkorContext::lookupRegisteredOperation(StringRef name) const {
  // Records are never removed and keep their address (a registration
  // upgrades one in place), so a cached record stays the one of its name.
  OpNameCacheEntry& cached =
      opNameCache[hashShortString(name) % std::size(opNameCache)];
  OperationName::Impl* impl = nullptr;
  // Names whose hashes fall on the same slot displace each other, so the full name is compared
  // before the record is used.
  if (cached.impl && cached.name == name) {
    impl = cached.impl;
  } else {
    auto it = opNames.find(name);
    if (it == opNames.end())
      return std::nullopt;
    impl = it->second.get();
    cached = {impl->name.getValue(), impl};
  }
  // Unregistered records are cached too. Checking on each call lets an in-place registration take
  // effect without clearing the cache.
  if (!impl->isRegistered())
    return std::nullopt;
  return OperationName(impl);
}

std::vector<OperationName> ZelkorContext::getRegisteredOperations() const {
  std::vector<OperationName> result;
  for (const auto& [name, impl] : opNames)
    if (impl->isRegistered())
      result.emplace_back(impl.get());
  // Sorting by name makes the result independent of the map's order, which canonicalize needs for
  // a repeatable pattern order.
  std::sort(result.begin(), result.end(), [](OperationName a, OperationName b) {
    return a.getStringRef() < b.getStringRef();
  });
  return result;
}

uint64_t ZelkorContext::pushDiagnosticHandler(DiagnosticHandler handler) {
  // Ids only count up, so handlers can be erased in any order, and erasing an unknown id does
  // nothing.
  uint64_t id = nextHandlerID++;
  handlers.emplace_back(id, std::move(handler));
  return id;
}

void ZelkorContext::eraseDiagnosticHandler(uint64_t id) {
  auto it = std::find_if(handlers.begin(), handlers.end(),
                         [&](const auto& h) { return h.first == id; });
  if (it != handlers.end())
    handlers.erase(it);
}

void ZelkorContext::emitDiagnostic(Diagnostic& diag) {
  // The newest handler goes first. One that returns failure passes the diagnostic on to the next
  // older one, and the first success ends the search.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if (succeeded(it->second(diag)))
      return;
  // Flushed first so that output written before the diagnostic also appears before it.
  outs().flush();
  printDiagnostic(errs(), diag);
}

//===----------------------------------------------------------------------===//
// OperationName
//===----------------------------------------------------------------------===//

OperationName::OperationName(StringRef name, ZelkorContext* ctx)
    : impl(ctx->getOperationNameImpl(name)) {}

StringRef OperationName::getDialectNamespace() const {
  StringRef n = getStringRef();
  return n.substr(0, n.find('.'));
}

bool OperationName::hasListedTrait(TypeID trait) const {
  // Only called with the trait's filter bit set, as findInterface.
  if (impl->traits[impl->traitSlot[filterIndex(trait)]] == trait)
    return true;
  // Needed when another trait with the same bit holds the slot, or when the trait's index is too
  // large for a slot.
  for (TypeID t : impl->traits)
    if (t == trait)
      return true;
  return false;
}

const void* OperationName::findInterface(TypeID id) const {
  // Only called with the identity's filter bit set: its slot names an entry,
  // and only identities sharing the bit need the search.
  const InterfaceEntry& first =
      impl->interfaces[impl->interfaceSlot[filterIndex(id)]];
  if (first.id == id)
    return first.concept_;
  for (const InterfaceEntry& e : impl->interfaces)
    if (e.id == id)
      return e.concept_;
  return nullptr;
}

void OperationName::Impl::finishRegistration() {
  traitFilter = interfaceFilter = 0;
  std::fill(std::begin(traitSlot), std::end(traitSlot), 0);
  std::fill(std::begin(interfaceSlot), std::end(interfaceSlot), 0);
  // Counts down from size - 1 to 0 and skips an empty list. If traits 3 and 7 share a bit, 7 is
  // written first and 3 replaces it. The filter bit is set even past index 255, where the slot is
  // left as it is: a trait at 280 alone on its bit leaves slot 0, and the search finds it.
  for (size_t i = traits.size(); i-- > 0;) {
    traitFilter |= filterBit(traits[i]);
    // As for the interfaces below.
    if (i <= UINT8_MAX)
      traitSlot[filterIndex(traits[i])] = static_cast<uint8_t>(i);
  }
  for (size_t i = interfaces.size(); i-- > 0;) {
    interfaceFilter |= filterBit(interfaces[i].id);
    // Walking back leaves each slot at its bit's first entry; an entry past
    // the slot's range is found by the search.
    if (i <= UINT8_MAX)
      interfaceSlot[filterIndex(interfaces[i].id)] = static_cast<uint8_t>(i);
  }
  propertiesSize = model ? model->getPropertiesSize() : 0;
  // Without a model the properties take 0 bytes at alignment 1; an alignment of 0 from a model is
  // raised to 1.
  propertiesAlign =
      model ? std::max<size_t>(model->getPropertiesAlign(), 1) : 1;
}

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

DialectInterface::~DialectInterface() = default;

ZelkorContext* DialectInterface::getContext() const {
  return dialect->getContext();
}

Dialect::Dialect(StringRef name, ZelkorContext* context, TypeID id)
    : name(name), context(context), dialectID(id) {}

Dialect::~Dialect() = default;

void Dialect::getCanonicalizationPatterns(RewritePatternSet&) const {}

Operation* Dialect::materializeConstant(OpBuilder&, Attribute, Type, Location) {
  // Null tells the caller that this dialect built no constant.
  return nullptr;
}

Attribute Dialect::parseAttribute(DialectAsmParser&, Type) const { return {}; }
void Dialect::printAttribute(Attribute, DialectAsmPrinter&) const {}
Type Dialect::parseType(DialectAsmParser&) const { return {}; }
void Dialect::printType(Type, DialectAsmPrinter&) const {}

std::optional<Dialect::ParseOpHook>
Dialect::getParseOperationHook(StringRef) const {
  return std::nullopt;
}

std::optional<Dialect::PrintOpHook>
Dialect::getOperationPrinter(Operation*) const {
  return std::nullopt;
}

LogicalResult Dialect::verifyRegionArgAttribute(Operation*, unsigned, unsigned,
                                                NamedAttribute) {
  // The default verification hooks accept everything, so a dialect overrides only those for
  // attributes it wants to check.
  return success();
}
LogicalResult Dialect::verifyRegionResultAttribute(Operation*, unsigned,
                                                   unsigned, NamedAttribute) {
  return success();
}
LogicalResult Dialect::verifyOperationAttribute(Operation*, NamedAttribute) {
  return success();
}
const void* Dialect::getRegisteredInterfaceForOp(TypeID, OperationName) {
  return nullptr;
}

DialectInterface* Dialect::getRegisteredInterface(TypeID interfaceID) const {
  // A linear search in the order added: if two interfaces have the same id, the first one is
  // returned. The dialect keeps ownership.
  for (const auto& i : interfaces)
    if (i->getID() == interfaceID)
      return i.get();
  return nullptr;
}

void Dialect::addInterface(std::unique_ptr<DialectInterface> interface) {
  interfaces.push_back(std::move(interface));
}

void Dialect::registerAttribute(TypeID id, StringRef attrName) {
  context->registerStorageClass(id, this, attrName);
}

void Dialect::registerType(TypeID id, StringRef typeName) {
  context->registerStorageClass(id, this, typeName);
}

} // namespace zelkor
