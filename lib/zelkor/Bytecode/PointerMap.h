// An open-addressing map from pointers to small values for the writer.
#ifndef ZELKOR_LIB_BYTECODE_POINTERMAP_H
#define ZELKOR_LIB_BYTECODE_POINTERMAP_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zelkor::bytecode {

/// An open-addressing map from non-null pointers to small values: the
/// writer keeps one entry per value and per attribute of a module, so it
/// must not allocate a node per entry as `std::unordered_map` does. The
/// table is kept at most half full, so that a miss (the first sight of a
/// key, the common case while writing) ends after a probe or two.
template <typename V> class PointerMap {
public:
  PointerMap() { slots.resize(64); }

  /// The value of `key`, default-constructed on first request.
  V& operator[](const void* key) {
    Slot* s = &find(key);
    if (!s->key) {
      if ((count + 1) * 2 > slots.size()) {
        grow();
        s = &find(key);
      }
      s->key = key;
      s->value = V();
      ++count;
    }
    return s->value;
  }
  V* lookup(const void* key) {
    Slot& s = find(key);
    return s.key ? &s.value : nullptr;
  }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }

  /// Removes every entry; a table grown far beyond its last use shrinks
  /// back, so that clearing stays cheap and the table stays in cache.
  void clear() {
    if (!count)
      return;
    if (slots.size() > 1024 && slots.size() > count * 8)
      slots = std::vector<Slot>(64);
    else
      std::fill(slots.begin(), slots.end(), Slot());
    count = 0;
  }

  template <typename Fn> void forEach(Fn&& fn) {
    for (Slot& s : slots)
      if (s.key)
        fn(s.key, s.value);
  }

private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };
  static size_t hash(const void* p) {
    uint64_t x = reinterpret_cast<uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  Slot& find(const void* key) {
    size_t mask = slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask)
      if (slots[i].key == key || !slots[i].key)
        return slots[i];
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.size() * 2);
    for (Slot& s : old)
      if (s.key)
        find(s.key) = s;
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

/// An open-addressing map from strings to indices, for the writer's string
/// table. The strings themselves are owned by the caller and must outlive
/// the map; only views are kept.
class StringIndexMap {
public:
  StringIndexMap() { slots.resize(64); }

  /// The index of `s`, or nullptr.
  uint64_t* lookup(std::string_view s) {
    Slot& slot = find(s, hash(s));
    return slot.data ? &slot.index : nullptr;
  }
  /// Adds `s` (not yet present) with `index`.
  void insert(std::string_view s, uint64_t index) {
    if ((count + 1) * 2 > slots.size())
      grow();
    uint64_t h = hash(s);
    Slot& slot = find(s, h);
    slot = Slot{s.data() ? s.data() : "", s.size(), h, index};
    ++count;
  }

private:
  struct Slot {
    const char* data = nullptr; // null: empty slot
    size_t size = 0;
    uint64_t hash = 0;
    uint64_t index = 0;
  };
  static uint64_t hash(std::string_view s) {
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
    return h;
  }
  Slot& find(std::string_view s, uint64_t h) {
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (!slot.data ||
          (slot.hash == h && slot.size == s.size() &&
           (s.empty() || std::memcmp(slot.data, s.data(), s.size()) == 0)))
        return slot;
    }
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.size() * 2);
    size_t mask = slots.size() - 1;
    for (Slot& s : old) {
      if (!s.data)
        continue;
      size_t i = s.hash & mask;
      while (slots[i].data)
        i = (i + 1) & mask;
      slots[i] = s;
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

} // namespace zelkor::bytecode

#endif
