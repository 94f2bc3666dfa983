// An open-addressing map from pointers to small values for the writer.
#ifndef ZELKOR_LIB_BYTECODE_POINTERMAP_H
#define ZELKOR_LIB_BYTECODE_POINTERMAP_H

#include <cstdint>
#include <vector>

namespace zelkor::bytecode {

/// An open-addressing map from non-null pointers to small values: the
/// writer keeps one entry per value and per attribute of a module, so it
/// must not allocate a node per entry as `std::unordered_map` does.
template <typename V> class PointerMap {
public:
  PointerMap() { slots.resize(64); }

  /// The value of `key`, default-constructed on first request.
  V& operator[](const void* key) {
    if ((count + 1) * 4 > slots.size() * 3)
      grow();
    Slot& s = find(key);
    if (!s.key) {
      s.key = key;
      s.value = V();
      ++count;
    }
    return s.value;
  }
  V* lookup(const void* key) {
    Slot& s = find(key);
    return s.key ? &s.value : nullptr;
  }
  size_t size() const { return count; }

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

} // namespace zelkor::bytecode

#endif
