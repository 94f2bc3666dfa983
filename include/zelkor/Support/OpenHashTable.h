// A flat open-addressing hash table of caller-defined slots.
#ifndef ZELKOR_SUPPORT_OPENHASHTABLE_H
#define ZELKOR_SUPPORT_OPENHASHTABLE_H

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelkor {

/// The storage and probing shared by the small hash maps of the writer, the
/// reader and symbol tables: a power-of-two array of slots searched by
/// linear probing from `hash & mask`, with no node allocated per entry.
///
/// `Slot` is the caller's entry type. A default-constructed slot is empty,
/// and it provides
///   bool isEmpty() const;       // true for a free slot
///   size_t storedHash() const;  // the hash it was placed by; used only
///                               // when the table grows
/// Entries are never erased one by one, so probing stops at the first
/// empty slot.
template <typename Slot> class OpenHashTable {
public:
  /// A table of `numSlots` empty slots: zero or a power of two.
  explicit OpenHashTable(size_t numSlots = 0) : slots(numSlots) {}

  /// The slot holding the entry for which `matches(slot)` holds, or the
  /// empty slot where such an entry would go. The table must have a free
  /// slot; `matches` is only called on occupied slots.
  template <typename Matches> Slot& find(size_t hash, Matches&& matches) {
    size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.isEmpty() || matches(static_cast<const Slot&>(s)))
        return s;
    }
  }
  template <typename Matches>
  const Slot& find(size_t hash, Matches&& matches) const {
    return const_cast<OpenHashTable*>(this)->find(
        hash, std::forward<Matches>(matches));
  }

  /// Makes room for one more entry, doubling the slots when the table
  /// would be more than half full: a miss then ends after a probe or two.
  /// Returns whether the table grew (and so slots found before moved).
  bool reserveOne() {
    if ((count + 1) * 2 <= slots.size())
      return false;
    grow();
    return true;
  }
  /// Counts an entry just stored into an empty slot returned by `find`.
  void noteInserted() { ++count; }

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  size_t numSlots() const { return slots.size(); }

  /// Empties every slot, keeping their number.
  void clear() {
    std::fill(slots.begin(), slots.end(), Slot());
    count = 0;
  }
  /// Replaces the slots by `numSlots` empty ones (zero frees them).
  void reset(size_t numSlots) {
    std::vector<Slot>(numSlots).swap(slots);
    count = 0;
  }

  /// Every slot, empty or not, in table order.
  auto begin() { return slots.begin(); }
  auto end() { return slots.end(); }
  auto begin() const { return slots.begin(); }
  auto end() const { return slots.end(); }

private:
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.size() * 2);
    size_t mask = slots.size() - 1;
    for (Slot& s : old) {
      if (s.isEmpty())
        continue;
      size_t i = s.storedHash() & mask;
      while (!slots[i].isEmpty())
        i = (i + 1) & mask;
      slots[i] = std::move(s);
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

} // namespace zelkor

#endif
