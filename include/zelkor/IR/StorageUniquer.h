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
  std::pmr::monotonic_buffer_resource arena{1 << 16};
  StringRef lastShared;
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
///
/// The table is open-addressed (double hashing) with the hash and class kept
/// in each slot, so a lookup touches one slot and, on a hash match, the
/// storage itself: a module's worth of locations (one per op) is uniqued
/// without a node per entry.
class StorageUniquer {
public:
  template <typename S>
  S* get(TypeID id, const AbstractStorageInfo* info,
         const typename S::KeyTy& key) {
    hash_code h = S::hashKey(key) + hash_combine(id);
    if ((count + 1) * 4 > slots.size() * 3)
      grow();
    size_t mask = slots.size() - 1;
    size_t i = h & mask;
    for (size_t step = probeStep(h);; i = (i + step) & mask) {
      Slot& slot = slots[i];
      if (!slot.storage)
        break;
      if (slot.hash == h && slot.id == id &&
          *static_cast<S*>(slot.storage) == key)
        return static_cast<S*>(slot.storage);
    }
    S* s = S::construct(allocator, key);
    s->setAbstract(info);
    slots[i] = Slot{h, id, s};
    ++count;
    if constexpr (!std::is_trivially_destructible_v<S>)
      destructors.push_back(
          {s, [](BaseStorage* p) { static_cast<S*>(p)->~S(); }});
    return s;
  }
  StorageUniquer() : slots(1024) {}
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
    TypeID id;
    BaseStorage* storage = nullptr;
  };
  void grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.storage)
        continue;
      size_t i = slot.hash & mask;
      for (size_t step = probeStep(slot.hash); slots[i].storage;)
        i = (i + step) & mask;
      slots[i] = slot;
    }
  }

  StorageAllocator allocator;
  std::vector<Slot> slots;
  size_t count = 0;
  std::vector<std::pair<BaseStorage*, void (*)(BaseStorage*)>> destructors;
};

} // namespace zelkor

#endif
