// An open-addressing map from pointers to small values for the writer.
#ifndef ZELKOR_LIB_BYTECODE_POINTERMAP_H
#define ZELKOR_LIB_BYTECODE_POINTERMAP_H

#include "zelkor/Support/LargeAllocation.h"
#include "zelkor/Support/OpenHashTable.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelkor::bytecode {

/// An open-addressing map from non-null pointers to small values: the
/// writer keeps one entry per value and per attribute of a module, so it
/// must not allocate a node per entry as `std::unordered_map` does. The
/// table is kept at most half full, so that a miss (the first sight of a
/// key, the common case while writing) ends after a probe or two.
template <typename V> class PointerMap {
public:
  PointerMap() : table(64) {}

  /// The value of `key`, default-constructed on first request.
  V& operator[](const void* key) {
    size_t h = hash(key);
    Slot* s = &table.find(h, Is{key});
    if (!s->key) {
      if (table.reserveOne())
        s = &table.find(h, Is{key});
      s->key = key;
      s->value = V();
      table.noteInserted();
    }
    return s->value;
  }
  V* lookup(const void* key) {
    Slot& s = table.find(hash(key), Is{key});
    return s.key ? &s.value : nullptr;
  }
  size_t size() const { return table.size(); }
  bool empty() const { return table.empty(); }

  /// Removes every entry; a table grown far beyond its last use shrinks
  /// back, so that clearing stays cheap and the table stays in cache.
  void clear() {
    if (table.empty())
      return;
    if (table.numSlots() > 1024 && table.numSlots() > table.size() * 8)
      table.reset(64);
    else
      table.clear();
  }

  template <typename Fn> void forEach(Fn&& fn) {
    for (Slot& s : table)
      if (s.key)
        fn(s.key, s.value);
  }

private:
  static size_t hash(const void* p) {
    uint64_t x = reinterpret_cast<uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  struct Slot {
    const void* key = nullptr;
    V value{};
    bool isEmpty() const { return !key; }
    size_t storedHash() const { return hash(key); }
  };
  struct Is {
    const void* key;
    bool operator()(const Slot& s) const { return s.key == key; }
  };

  OpenHashTable<Slot> table;
};

/// An open-addressing map from strings to their indices in the writer's
/// string list, which it is given and which must outlive it. A slot holds
/// only the index and 32 bits of the hash, so that the table stays small
/// and a new string is found absent without reading any other.
class StringIndexMap {
public:
  explicit StringIndexMap(const LargeVector<std::string_view>& strings)
      : strings(strings), table(64) {}

  static constexpr uint64_t kNone = UINT64_MAX;
  /// The index of `s`, or kNone.
  uint64_t lookup(std::string_view s) const {
    const Slot& slot = find(s, hash(s));
    return slot.reference ? slot.reference - 1 : kNone;
  }
  /// Adds `s` (not yet present), the string at `index` of the list.
  void insert(std::string_view s, uint32_t index) {
    table.reserveOne();
    uint32_t h = hash(s);
    const_cast<Slot&>(find(s, h)) = Slot{index + 1, h};
    table.noteInserted();
  }

  static uint32_t hash(std::string_view s) {
    // FNV-1a over 8-byte words, mixed at the end: strings here are names
    // and file paths, short enough that this beats a byte-wise hash.
    uint64_t h = 0xcbf29ce484222325ULL ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    while (n >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0x100000001b3ULL;
      h ^= h >> 29;
      p += 8;
      n -= 8;
    }
    uint64_t w = 0;
    if (n)
      std::memcpy(&w, p, n);
    h = (h ^ w) * 0x100000001b3ULL;
    h ^= h >> 32;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h >> 32);
  }

private:
  struct Slot {
    uint32_t reference = 0; // index + 1; 0: empty slot
    uint32_t hash = 0;
    bool isEmpty() const { return !reference; }
    size_t storedHash() const { return hash; }
  };
  const Slot& find(std::string_view s, uint32_t h) const {
    return table.find(h, [&](const Slot& slot) {
      if (slot.hash != h)
        return false;
      std::string_view known = strings[slot.reference - 1];
      return known.size() == s.size() &&
             (s.empty() || std::memcmp(known.data(), s.data(), s.size()) == 0);
    });
  }

  const LargeVector<std::string_view>& strings;
  OpenHashTable<Slot> table;
};

} // namespace zelkor::bytecode

#endif
