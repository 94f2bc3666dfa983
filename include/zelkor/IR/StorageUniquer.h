#ifndef ZELKOR_IR_STORAGEUNIQUER_H
#define ZELKOR_IR_STORAGEUNIQUER_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/LargeAllocation.h"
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

  /// As `copyInto`, but gives back the previous copy when `s` repeats the
  /// string copied last this way (the file of consecutive locations).
  StringRef copyIntoShared(StringRef s) {
    if (s.empty())
      return {};
    if (s != lastShared)
      lastShared = copyInto(s);
    return lastShared;
  }

private:
  std::pmr::monotonic_buffer_resource arena{1 << 16,
                                            LargeMemoryResource::get()};
  StringRef lastShared;
};

/// What the context knows about one attribute or type class: its identity,
/// its dialect and its registered name ("builtin.integer", "shard.partial").
struct AbstractStorageInfo {
  TypeID typeID;
  Dialect* dialect = nullptr;
  StringRef name;
  ZelkorContext* context = nullptr;
  /// The context's uniquing table of this class, made on first use.
  mutable void* uniquerTable = nullptr;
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
///
/// Every class has a table of its own, open-addressed (double hashing) with
/// the hash kept in each slot, so a lookup touches one slot and, on a hash
/// match, the storage itself: a module's worth of locations (one per op) is
/// uniqued without a node per entry, and does not push the few integers or
/// types that every op asks for out of the cache.
class StorageUniquer {
public:
  template <typename S>
  S* get(TypeID id, const AbstractStorageInfo* info,
         const typename S::KeyTy& key) {
    Table& table = getTable(id, info);
    hash_code h = S::hashKey(key);
    if ((table.count + 1) * 4 > table.slots.size() * 3)
      grow(table);
    size_t mask = table.slots.size() - 1;
    size_t i = h & mask;
    for (size_t step = probeStep(h);; i = (i + step) & mask) {
      Slot& slot = table.slots[i];
      if (!slot.storage)
        break;
      if (slot.hash == h && *static_cast<S*>(slot.storage) == key)
        return static_cast<S*>(slot.storage);
    }
    S* s = S::construct(allocator, key);
    s->setAbstract(info);
    table.slots[i] = Slot{h, s};
    ++table.count;
    if constexpr (!std::is_trivially_destructible_v<S>)
      destructors.push_back(
          {s, [](BaseStorage* p) { static_cast<S*>(p)->~S(); }});
    return s;
  }
  StorageUniquer() = default;
  ~StorageUniquer() {
    for (auto& [storage, destroy] : destructors)
      destroy(storage);
  }
  StorageAllocator& getAllocator() { return allocator; }

private:
  /// Keys whose hashes are neighbours (the lines of a file, see
  /// FileLineColLocStorage) take neighbouring home slots; a collision jumps
  /// by an odd stride taken from the high bits, so that such runs of keys
  /// do not pile up into one long cluster.
  static size_t probeStep(hash_code h) { return static_cast<size_t>(h >> 40) | 1; }

  struct Slot {
    hash_code hash = 0;
    BaseStorage* storage = nullptr;
  };
  using SlotVector = std::vector<Slot, LargeAllocator<Slot>>;
  struct Table {
    TypeID id;
    SlotVector slots = SlotVector(64);
    size_t count = 0;
  };

  Table& getTable(TypeID id, const AbstractStorageInfo* info) {
    if (info && info->uniquerTable)
      return *static_cast<Table*>(info->uniquerTable);
    Table* table = nullptr;
    for (const std::unique_ptr<Table>& t : tables)
      if (t->id == id)
        table = t.get();
    if (!table) {
      tables.push_back(std::make_unique<Table>());
      table = tables.back().get();
      table->id = id;
    }
    if (info)
      info->uniquerTable = table;
    return *table;
  }
  static void grow(Table& table) {
    SlotVector old(table.slots.size() * 2);
    old.swap(table.slots);
    size_t mask = table.slots.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.storage)
        continue;
      size_t i = slot.hash & mask;
      for (size_t step = probeStep(slot.hash); table.slots[i].storage;)
        i = (i + step) & mask;
      table.slots[i] = slot;
    }
  }

  StorageAllocator allocator;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<std::pair<BaseStorage*, void (*)(BaseStorage*)>> destructors;
};

} // namespace zelkor

#endif
