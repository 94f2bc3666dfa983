// The context that owns dialects and uniqued IR, and the dialect registry.
#ifndef ZELKOR_IR_ZELKORCONTEXT_H
#define ZELKOR_IR_ZELKORCONTEXT_H

#include "zelkor/IR/Diagnostics.h"
#include "zelkor/IR/Dialect.h"
#include "zelkor/IR/StorageUniquer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelkor {

class OpOperand;

/// Which dialects a context may load on demand, by namespace.
class DialectRegistry {
public:
  using Constructor = std::function<Dialect*(ZelkorContext*)>;
  template <typename T> void insert();
  template <typename T1, typename T2, typename... Ts> void insert() {
    insert<T1>();
    insert<T2, Ts...>();
  }
  void add(StringRef ns, TypeID id, Constructor ctor);
  const Constructor* lookup(StringRef ns) const;
  auto begin() const { return entries.begin(); }
  auto end() const { return entries.end(); }

private:
  std::map<std::string, std::pair<TypeID, Constructor>, std::less<>> entries;
};

/// Owns dialects, uniqued attributes and types, op names and diagnostic
/// handlers. Everything made in a context lives as long as it.
/// The memory of a context's operations. Blocks are cut in creation order
/// from large slabs, so that the ops of a parsed or read module lie in the
/// order a walk visits them; a freed block is kept, by size, for the next
/// op of that size. Slabs go back to the system with the context, which
/// every op must die before (as the attributes it holds do).
class OperationAllocator {
public:
  OperationAllocator() = default;
  OperationAllocator(const OperationAllocator&) = delete;
  ~OperationAllocator();
  /// Sizes are rounded up to kGranule; blocks are kGranule-aligned.
  void* allocate(size_t size) {
    size = roundUp(size);
    if (size <= kMaxPooled) {
      FreeBlock*& head = freeLists[size / kGranule];
      if (FreeBlock* block = head) {
        head = block->next;
        return block;
      }
      if (static_cast<size_t>(end - cur) >= size) {
        void* p = cur;
        cur += size;
        return p;
      }
    }
    return allocateSlow(size);
  }
  void deallocate(void* p, size_t size) {
    size = roundUp(size);
    if (size > kMaxPooled) {
      ::operator delete(p);
      return;
    }
    auto* block = static_cast<FreeBlock*>(p);
    block->next = freeLists[size / kGranule];
    freeLists[size / kGranule] = block;
  }
  static constexpr size_t kGranule = 8;

  /// The operand slots that the op at `op` keeps on the heap. An op's own
  /// slots follow it, so it holds no pointer to them; the few ops whose
  /// operands outgrow those are found here.
  OpOperand* getHeapOperands(const void* op) const;
  /// Records the op's heap slots, or forgets them when `slots` is null.
  void setHeapOperands(const void* op, OpOperand* slots);
  /// The discardable attributes of an op given some after it was made (it
  /// has no room for them), and records them, or forgets them when `dict`
  /// is null.
  DictionaryAttr getDiscardableAttrs(const void* op) const;
  void setDiscardableAttrs(const void* op, DictionaryAttr dict);

private:
  static constexpr size_t kMaxPooled = 2048;
  /// The first slabs are small, so that a small module stays small; later
  /// ones are huge pages, which spare a large module most page faults.
  static constexpr size_t kFirstSlabSize = size_t(64) << 10;
  static constexpr size_t kLargeSlabSize = size_t(2) << 20;
  struct FreeBlock {
    FreeBlock* next;
  };
  static size_t roundUp(size_t size) {
    return (size + kGranule - 1) & ~(kGranule - 1);
  }
  /// A rounded size that is too large to pool, or that no free block or
  /// room left in the slab serves.
  void* allocateSlow(size_t size);

  char* cur = nullptr;
  char* end = nullptr;
  struct Slab {
    void* memory;
    size_t size;
    bool mapped;
  };
  std::vector<Slab> slabs;
  FreeBlock* freeLists[kMaxPooled / kGranule + 1] = {};
  std::unordered_map<const void*, OpOperand*> heapOperands;
  std::unordered_map<const void*, DictionaryAttr> discardableAttrs;
};

class ZelkorContext {
public:
  ZelkorContext();
  explicit ZelkorContext(const DialectRegistry& registry);
  ~ZelkorContext();
  ZelkorContext(const ZelkorContext&) = delete;

  // Dialects.
  void appendDialectRegistry(const DialectRegistry& registry);
  const DialectRegistry& getDialectRegistry() const { return registry; }
  Dialect* getLoadedDialect(StringRef ns) const;
  template <typename T> T* getLoadedDialect() const {
    return static_cast<T*>(getLoadedDialect(T::getDialectNamespace()));
  }
  /// Returns the loaded dialect of that namespace, or loads it with `ctor`.
  Dialect* getOrLoadDialect(StringRef ns, TypeID id,
                            function_ref<std::unique_ptr<Dialect>()> ctor);
  template <typename T> T* getOrLoadDialect() {
    return static_cast<T*>(
        getOrLoadDialect(T::getDialectNamespace(), TypeID::get<T>(),
                         [this]() -> std::unique_ptr<Dialect> {
                           return std::make_unique<T>(this);
                         }));
  }
  /// Loads a dialect of the registry by namespace; null when unknown.
  Dialect* getOrLoadDialect(StringRef ns);
  void loadAllAvailableDialects();
  /// Whether the dialect of that namespace is being constructed right now.
  bool isDialectLoading(StringRef ns) const;
  std::vector<Dialect*> getLoadedDialects() const;

  void allowUnregisteredDialects(bool allow = true) {
    unregisteredAllowed = allow;
  }
  bool allowsUnregisteredDialects() const { return unregisteredAllowed; }

  // Registration of attribute, type and op classes (called by dialects).
  const AbstractStorageInfo* registerStorageClass(TypeID id, Dialect* dialect,
                                                  StringRef name);
  /// The registration of an attribute or type class; aborts when the class
  /// was never registered (a programming error). In line when the class is
  /// in the cache in front of the registrations, as the classes asked for
  /// lately are: every attribute and type made asks.
  const AbstractStorageInfo& getStorageInfo(TypeID id) const {
    const StorageInfoCacheEntry& cached = storageInfoCache[storageInfoSlot(id)];
    if (cached.id == id.getAsOpaquePointer() && cached.info)
      return *cached.info;
    return getUncachedStorageInfo(id);
  }
  const AbstractStorageInfo* lookupStorageInfo(TypeID id) const;
  StorageUniquer& getUniquer() { return uniquer; }
  OperationAllocator& getOperationAllocator() { return opAllocator; }
  /// Registers an op; `impl` must name an op not yet registered.
  OperationName::Impl*
  registerOperation(std::unique_ptr<OperationName::Impl> impl);
  /// The (possibly unregistered) op name record for `name`.
  OperationName::Impl* getOperationNameImpl(StringRef name);
  /// The registered op of that name, if any.
  std::optional<OperationName> lookupRegisteredOperation(StringRef name) const;
  std::vector<OperationName> getRegisteredOperations() const;

  // Diagnostics.
  uint64_t pushDiagnosticHandler(DiagnosticHandler handler);
  void eraseDiagnosticHandler(uint64_t id);
  /// Reports to the handlers, newest first; with none (or none that takes
  /// it), prints to standard error.
  void emitDiagnostic(Diagnostic& diag);

  // Frequently used types and attributes.
  struct Common;
  const Common& getCommon() const { return *common; }

  /// State that a library built on the IR keeps per context (for example
  /// the bytecode library's table of attribute encodings): made on first
  /// request, destroyed with the context.
  template <typename T> T& getOrCreateLibraryState() {
    std::shared_ptr<void>& slot = libraryStates[TypeID::get<T>()];
    if (!slot)
      slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  template <typename T> T* getLibraryState() const {
    auto it = libraryStates.find(TypeID::get<T>());
    return it == libraryStates.end() ? nullptr
                                     : static_cast<T*>(it->second.get());
  }

private:
  DialectRegistry registry;
  std::map<std::string, std::unique_ptr<Dialect>, std::less<>> dialects;
  std::vector<std::string> loading;
  bool unregisteredAllowed = false;
  StorageUniquer uniquer;
  std::unordered_map<TypeID, std::unique_ptr<AbstractStorageInfo>> storageInfos;
  std::unordered_map<std::string_view, std::unique_ptr<OperationName::Impl>>
      opNames;
  std::vector<std::pair<uint64_t, DiagnosticHandler>> handlers;
  uint64_t nextHandlerID = 1;
  std::unique_ptr<Common> common;
  std::unordered_map<TypeID, std::shared_ptr<void>> libraryStates;
  /// Direct-mapped caches in front of `storageInfos` and `opNames`, which
  /// every attribute, type and op the parser makes looks into.
  struct StorageInfoCacheEntry {
    const void* id = nullptr;
    const AbstractStorageInfo* info = nullptr;
  };
  static constexpr unsigned kStorageInfoCacheBits = 6;
  mutable StorageInfoCacheEntry storageInfoCache[1u << kStorageInfoCacheBits];
  static size_t storageInfoSlot(TypeID id) {
    return goldenSlot(id.getAsOpaquePointer(), kStorageInfoCacheBits);
  }
  const AbstractStorageInfo& getUncachedStorageInfo(TypeID id) const;
  struct OpNameCacheEntry {
    std::string_view name;
    OperationName::Impl* impl = nullptr;
  };
  mutable OpNameCacheEntry opNameCache[128];
  OperationAllocator opAllocator;
};

template <typename T> void DialectRegistry::insert() {
  add(T::getDialectNamespace(), TypeID::get<T>(),
      [](ZelkorContext* ctx) -> Dialect* {
        return ctx->template getOrLoadDialect<T>();
      });
}

/// Uniqued instances the framework asks for often.
struct ZelkorContext::Common {
  IntegerType i1, i8, i16, i32, i64;
  IndexType index;
  NoneType none;
  UnitAttr unit;
  DictionaryAttr emptyDictionary;
  UnknownLoc unknownLoc;
  /// What the context knows of file-line-column locations, which most ops
  /// of a parsed or read module ask for.
  const AbstractStorageInfo* fileLineColLoc;
  /// The empty dense arrays of i1, i8, i16, i32 and i64, which ops take as
  /// the default of their array attributes.
  DenseArrayAttr emptyDenseArrays[5];
};

/// Gets (creating on first request) the uniqued storage of attribute or
/// type class `T` for `key`.
template <typename T>
T getUniqued(ZelkorContext* ctx, const typename T::ImplType::KeyTy& key) {
  TypeID id = TypeID::get<T>();
  const AbstractStorageInfo& info = ctx->getStorageInfo(id);
  return T(
      ctx->getUniquer().template get<typename T::ImplType>(id, &info, key));
}

} // namespace zelkor

#endif
