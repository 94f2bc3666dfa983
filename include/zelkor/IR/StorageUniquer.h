// The arena and the table that unique attribute and type storage by key.
#ifndef ZELKOR_IR_STORAGEUNIQUER_H
#define ZELKOR_IR_STORAGEUNIQUER_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"
#include "zelkor/Support/LargeAllocation.h"
#include "zelkor/Support/TypeID.h"

#include <cstring>
#include <memory>
#include <memory_resource>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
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
  std::pmr::monotonic_buffer_resource arena{1 << 16,
                                            LargeMemoryResource::get()};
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

namespace detail {
/// Key hashes are built by folding each part's hash in with one
/// multiplication and mixing the result once at the end.
constexpr hash_code kKeyHashSeed = 0x2545f4914f6cdd1dULL;
inline hash_code foldKeyHash(hash_code h, hash_code part) {
  return (h ^ part) * 0x9e3779b97f4a7c15ULL;
}

/// How one key field of a uniqued storage is hashed, compared and kept:
/// by value, unless specialised below. A kept value must be destroyed with
/// the context only when its type is not trivially destructible and, if
/// the type can tell, the value holds memory of its own.
template <typename T> struct StorageField {
  static hash_code hash(const T& v) { return hashOne(v); }
  static bool equal(const T& stored, const T& key) { return stored == key; }
  static T copy(StorageAllocator&, const T& v) { return v; }
  static bool needsDestruction(const T& kept) {
    if constexpr (std::is_trivially_destructible_v<T>)
      return false;
    else if constexpr (requires { kept.holdsHeapMemory(); })
      return kept.holdsHeapMemory();
    else
      return true;
  }
};
/// Strings are hashed and compared in place, eight bytes at a step (most
/// are short names), and copied into the context.
template <> struct StorageField<StringRef> {
  static hash_code hash(StringRef v) { return hashShortString(v); }
  static bool equal(StringRef stored, StringRef key) {
    return equalsShortString(stored, key);
  }
  static StringRef copy(StorageAllocator& a, StringRef v) {
    return a.copyInto(v);
  }
};
/// Lists are hashed element by element and copied into the context.
template <typename T> struct StorageField<ArrayRef<T>> {
  static hash_code hash(ArrayRef<T> v) {
    hash_code h = foldKeyHash(kKeyHashSeed, v.size());
    for (const T& e : v)
      h = foldKeyHash(h, hashOne(e));
    return hashMix(h, 0);
  }
  static bool equal(ArrayRef<T> stored, ArrayRef<T> key) {
    return stored == key;
  }
  static ArrayRef<T> copy(StorageAllocator& a, ArrayRef<T> v) {
    return a.copyInto(v);
  }
};
/// Raw bytes (the elements of a dense array) are hashed and compared as
/// one string and copied 8-byte aligned, so that they can be read back as
/// elements of any width.
template <> struct StorageField<ArrayRef<char>> {
  static hash_code hash(ArrayRef<char> v) {
    return hashShortString(StringRef(v.data(), v.size()));
  }
  static bool equal(ArrayRef<char> stored, ArrayRef<char> key) {
    return equalsShortString(StringRef(stored.data(), stored.size()),
                             StringRef(key.data(), key.size()));
  }
  static ArrayRef<char> copy(StorageAllocator& a, ArrayRef<char> v) {
    if (v.empty())
      return {};
    char* mem = static_cast<char*>(a.allocate(v.size(), 8));
    std::memcpy(mem, v.data(), v.size());
    return ArrayRef<char>(mem, v.size());
  }
};
/// Doubles are uniqued by bit pattern: `-0.0` and `0.0` stay apart and a
/// NaN finds itself.
template <> struct StorageField<double> {
  static hash_code hash(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return hashOne(bits);
  }
  static bool equal(double stored, double key) {
    return std::memcmp(&stored, &key, sizeof(double)) == 0;
  }
  static double copy(StorageAllocator&, double v) { return v; }
};

/// Whether a key of this one field may be read as an index.
template <typename T>
constexpr bool isDirectKey = std::is_enum_v<T> || std::is_integral_v<T>;
} // namespace detail

/// The storage of an attribute or type class uniqued on the tuple of its
/// `Fields` (read back with `get<I>()`); `BaseT` is `AttributeStorage` or
/// `TypeStorage`. Strings and lists in the key are copied into the context.
/// A class that wants another hash derives from it and hides `hashKey`.
template <typename BaseT, typename... Fields>
class TupleStorage : public BaseT {
  static_assert(sizeof...(Fields) > 0, "use EmptyStorage");

public:
  using KeyTy = std::tuple<Fields...>;

  TupleStorage(StorageAllocator& a, const KeyTy& key)
      : fields(copyFields(a, key, std::index_sequence_for<Fields...>())) {}

  template <size_t I> const auto& get() const { return std::get<I>(fields); }
  /// Whether a kept field holds memory that only its destructor gives back.
  bool needsDestruction() const {
    return std::apply(
        [](const Fields&... f) {
          return (needsFieldDestruction<Fields>(f) || ...);
        },
        fields);
  }

  /// A key of one small enumerator or integer is answered from its table's
  /// direct slots, without hashing or probing.
  static size_t
  directIndex(const KeyTy& key) requires(sizeof...(Fields) == 1 &&
                                         (detail::isDirectKey<Fields> && ...)) {
    return static_cast<size_t>(std::get<0>(key));
  }

  static hash_code hashKey(const KeyTy& key) {
    return std::apply(
        [](const Fields&... f) {
          if constexpr (sizeof...(Fields) == 1) {
            return detail::StorageField<Fields...>::hash(f...);
          } else {
            hash_code h = detail::kKeyHashSeed;
            ((h = detail::foldKeyHash(h,
                                      detail::StorageField<Fields>::hash(f))),
             ...);
            return detail::hashMix(h, 0);
          }
        },
        key);
  }
  bool operator==(const KeyTy& key) const {
    return equalFields(key, std::index_sequence_for<Fields...>());
  }

private:
  template <typename F> static bool needsFieldDestruction(const F& f) {
    if constexpr (std::is_trivially_destructible_v<F>)
      return false;
    else
      return detail::StorageField<F>::needsDestruction(f);
  }
  template <size_t... I>
  static KeyTy copyFields(StorageAllocator& a, const KeyTy& key,
                          std::index_sequence<I...>) {
    return KeyTy(detail::StorageField<Fields>::copy(a, std::get<I>(key))...);
  }
  template <size_t... I>
  bool equalFields(const KeyTy& key, std::index_sequence<I...>) const {
    return (detail::StorageField<Fields>::equal(std::get<I>(fields),
                                                std::get<I>(key)) &&
            ...);
  }

  KeyTy fields;
};

/// The storage of a parameterless attribute or type class: one instance
/// per context, asked for with the placeholder key `0`.
template <typename BaseT> class EmptyStorage : public BaseT {
public:
  using KeyTy = int;
  EmptyStorage(StorageAllocator&, KeyTy) {}
  static size_t directIndex(KeyTy) { return 0; }
  static hash_code hashKey(KeyTy) { return 0; }
  bool operator==(KeyTy) const { return true; }
};

/// Uniques storage objects by key. A storage class `S` (usually a
/// `TupleStorage` or an `EmptyStorage`) provides `using KeyTy`,
/// `static hash_code hashKey(const KeyTy&)`,
/// `bool operator==(const KeyTy&) const` and a constructor
/// `S(StorageAllocator&, const KeyTy&)` that copies what it keeps into the
/// allocator. A class whose keys are few small values (a parameterless
/// class, an enumeration) also provides `static size_t directIndex(const
/// KeyTy&)`: the keys below `kDirectSlots` are then kept, once made, in
/// direct slots of the table, read by that index.
///
/// Every class has a table of its own, open-addressed (groups of four
/// slots, then double hashing between groups) with the hash kept in each
/// slot, so a lookup touches one line of slots and, on a hash match, the
/// storage itself: a module's worth of locations (one per op) is
/// uniqued without a node per entry, and does not push the few integers or
/// types that every op asks for out of the cache.
class StorageUniquer {
public:
  template <typename S>
  S* get(TypeID id, const AbstractStorageInfo* info,
         const typename S::KeyTy& key) {
    Table& table = getTable(id, info);
    if constexpr (requires { S::directIndex(key); }) {
      size_t direct = S::directIndex(key);
      if (direct < kDirectSlots) {
        BaseStorage*& slot = table.direct[direct];
        if (!slot)
          slot = lookupOrCreate<S>(table, info, key);
        return static_cast<S*>(slot);
      }
    }
    return lookupOrCreate<S>(table, info, key);
  }
  StorageUniquer() = default;
  StorageUniquer(const StorageUniquer&) = delete;
  ~StorageUniquer() {
    for (auto& [storage, destroy] : destructors)
      destroy(storage);
    for (auto& [state, destroy] : classStates)
      destroy(state);
  }

  /// The state of a class that uniques its storage its own way instead of
  /// through `get` (locations): made on first use as
  /// `State(StorageAllocator&)`, destroyed with the uniquer. It takes the
  /// class's table slot in `info`, so such a class never goes through `get`.
  template <typename State>
  State& getClassState(const AbstractStorageInfo* info) {
    if (!info->uniquerTable) {
      State* state = new State(allocator);
      classStates.push_back(
          {state, [](void* p) { delete static_cast<State*>(p); }});
      info->uniquerTable = state;
    }
    return *static_cast<State*>(info->uniquerTable);
  }
  StorageAllocator& getAllocator() { return allocator; }

  static constexpr size_t kDirectSlots = 8;

private:
  struct Table;

  template <typename S>
  S* lookupOrCreate(Table& table, const AbstractStorageInfo* info,
                    const typename S::KeyTy& key) {
    hash_code h = S::hashKey(key);
    if ((table.count + 1) * 4 > table.slots.size() * 3)
      grow(table);
    size_t i;
    for (Probe probe(h, table.slots.size());; probe.next()) {
      i = probe.slot();
      Slot& slot = table.slots[i];
      if (!slot.storage)
        break;
      if (slot.hash == h && *static_cast<S*>(slot.storage) == key)
        return static_cast<S*>(slot.storage);
    }
    S* s = new (allocator.allocate<S>()) S(allocator, key);
    s->setAbstract(info);
    table.slots[i] = Slot{h, s};
    ++table.count;
    if constexpr (!std::is_trivially_destructible_v<S>) {
      bool destroy = true;
      if constexpr (requires { s->needsDestruction(); })
        destroy = s->needsDestruction();
      if (destroy)
        destructors.push_back(
            {s, [](BaseStorage* p) { static_cast<S*>(p)->~S(); }});
    }
    return s;
  }

  /// The slots a key may take, in order: first the others of its home
  /// slot's group of four (64 bytes: one cache line in a large table, which
  /// is mapped page-aligned), then group after group by an odd stride taken
  /// from the high bits of the hash, so that keys whose hashes are
  /// neighbours do not pile up into one long cluster and a probe past the
  /// home slot seldom touches another line.
  class Probe {
  public:
    Probe(hash_code h, size_t slotCount)
        : groupMask(slotCount / kGroup - 1), group((h / kGroup) & groupMask),
          step(static_cast<size_t>(h >> 40) | 1), first(h % kGroup) {}
    size_t slot() const { return group * kGroup + (first + k) % kGroup; }
    void next() {
      if (++k < kGroup)
        return;
      k = 0;
      group = (group + step) & groupMask;
    }

  private:
    static constexpr size_t kGroup = 4;
    size_t groupMask, group, step, first, k = 0;
  };

  struct Slot {
    hash_code hash = 0;
    BaseStorage* storage = nullptr;
  };
  using SlotVector = std::vector<Slot, LargeAllocator<Slot>>;
  struct Table {
    TypeID id;
    SlotVector slots = SlotVector(64);
    size_t count = 0;
    BaseStorage* direct[kDirectSlots] = {};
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
    for (const Slot& slot : old) {
      if (!slot.storage)
        continue;
      Probe probe(slot.hash, table.slots.size());
      while (table.slots[probe.slot()].storage)
        probe.next();
      table.slots[probe.slot()] = slot;
    }
  }

  StorageAllocator allocator;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<std::pair<BaseStorage*, void (*)(BaseStorage*)>> destructors;
  std::vector<std::pair<void*, void (*)(void*)>> classStates;
};

} // namespace zelkor

#endif
