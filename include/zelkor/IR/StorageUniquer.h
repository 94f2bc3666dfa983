#ifndef ZELKOR_IR_STORAGEUNIQUER_H
#define ZELKOR_IR_STORAGEUNIQUER_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/TypeID.h"

#include <cstring>
#include <memory>
#include <memory_resource>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zelkor {

class ZelkorContext;
class Dialect;

/// Bump allocator for uniqued storage; everything lives as long as the
/// context.
class StorageAllocator {
public:
  void* allocate(size_t size, size_t align) {
    return arena.allocate(size, align);
  }
  template <typename T> T* allocate() {
    return static_cast<T*>(allocate(sizeof(T), alignof(T)));
  }
  template <typename T> ArrayRef<T> copyInto(ArrayRef<T> elements) {
    if (elements.empty())
      return {};
    T* mem = static_cast<T*>(allocate(sizeof(T) * elements.size(), alignof(T)));
    std::uninitialized_copy(elements.begin(), elements.end(), mem);
    return ArrayRef<T>(mem, elements.size());
  }
  StringRef copyInto(StringRef s) {
    if (s.empty())
      return {};
    char* mem = static_cast<char*>(allocate(s.size() + 1, 1));
    std::memcpy(mem, s.data(), s.size());
    mem[s.size()] = 0;
    return StringRef(mem, s.size());
  }

private:
  std::pmr::monotonic_buffer_resource arena{1 << 16};
};

/// What the context knows about one attribute or type class: its identity,
/// its dialect and its registered name ("builtin.integer", "shard.partial").
struct AbstractStorageInfo {
  TypeID typeID;
  Dialect* dialect = nullptr;
  StringRef name;
  ZelkorContext* context = nullptr;
};

/// Base of every uniqued attribute or type storage.
class BaseStorage {
public:
  const AbstractStorageInfo& getAbstract() const { return *abstract; }
  void setAbstract(const AbstractStorageInfo* info) { abstract = info; }

private:
  const AbstractStorageInfo* abstract = nullptr;
};

/// Uniques storage objects by key. A storage class `S` provides
/// `using KeyTy`, `static hash_code hashKey(const KeyTy&)`,
/// `bool operator==(const KeyTy&) const` and
/// `static S* construct(StorageAllocator&, const KeyTy&)`.
class StorageUniquer {
public:
  template <typename S>
  S* get(TypeID id, const AbstractStorageInfo* info,
         const typename S::KeyTy& key) {
    hash_code h = hash_combine(id, S::hashKey(key));
    auto range = table.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.id != id)
        continue;
      S* s = static_cast<S*>(it->second.storage);
      if (*s == key)
        return s;
    }
    S* s = S::construct(allocator, key);
    s->setAbstract(info);
    void (*destroy)(BaseStorage*) = nullptr;
    if constexpr (!std::is_trivially_destructible_v<S>)
      destroy = [](BaseStorage* p) { static_cast<S*>(p)->~S(); };
    table.emplace(h, Entry{id, s, destroy});
    return s;
  }
  ~StorageUniquer() {
    for (auto& [h, e] : table)
      if (e.destroy)
        e.destroy(e.storage);
  }
  StorageAllocator& getAllocator() { return allocator; }

private:
  struct Entry {
    TypeID id;
    BaseStorage* storage;
    void (*destroy)(BaseStorage*);
  };
  StorageAllocator allocator;
  std::unordered_multimap<hash_code, Entry> table;
};

} // namespace zelkor

#endif
