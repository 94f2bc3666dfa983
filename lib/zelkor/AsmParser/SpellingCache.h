// A small table from short spellings to what they read as.
#ifndef ZELKOR_LIB_ASMPARSER_SPELLINGCACHE_H
#define ZELKOR_LIB_ASMPARSER_SPELLINGCACHE_H

#include "zelkor/Support/ArrayRef.h"
#include "zelkor/Support/Hashing.h"

#include <cstdint>
#include <cstring>

namespace zelkor::asmparser {

/// A hash of the short spelling at `p` (a name, a type, a short form), in a
/// few instructions for up to 16 bytes: two overlapping loads and two
/// multiplies. Longer spellings take the general short-string hash.
[[gnu::always_inline]] inline uint64_t hashSpelling(const char* p, size_t n) {
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    if (n > 16)
      return hashShortString(StringRef(p, n));
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    a = lo;
    b = hi;
  } else if (n > 0) {
    a = static_cast<uint8_t>(p[0]) | (uint64_t(uint8_t(p[n / 2])) << 8) |
        (uint64_t(uint8_t(p[n - 1])) << 16);
  }
  uint64_t h = (a ^ (n * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ b ^ (h >> 31)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 32);
}

/// The characters of plain spellings, which read the same wherever they
/// appear, in one table: `kShapedBody` for the body of a plain shaped type
/// (lower-case letters, digits, `?`, `*`), `kTypeList` for a plain list of
/// such types (also `<`, `>`, `,` and space), `kShortForm` for a plain
/// short form inside `[...]` (lower-case letters, digits, `-`, `,`, space).
enum PlainClass : uint8_t { kShapedBody = 1, kTypeList = 2, kShortForm = 4 };
struct PlainTable {
  uint8_t classes[256] = {};
  constexpr PlainTable() {
    for (int c = 'a'; c <= 'z'; ++c)
      classes[c] = kShapedBody | kTypeList | kShortForm;
    for (int c = '0'; c <= '9'; ++c)
      classes[c] = kShapedBody | kTypeList | kShortForm;
    classes[uint8_t('?')] = classes[uint8_t('*')] = kShapedBody | kTypeList;
    classes[uint8_t('<')] = classes[uint8_t('>')] = kTypeList;
    classes[uint8_t(',')] = classes[uint8_t(' ')] = kTypeList | kShortForm;
    classes[uint8_t('-')] = kShortForm;
  }
  bool has(char c, PlainClass k) const {
    return (classes[static_cast<uint8_t>(c)] & k) != 0;
  }
};
inline constexpr PlainTable kPlain;

/// Remembers what the last few short spellings of one kind read as, so that
/// a repeated `tensor<4x8xf32>` or `@grid0` is answered by comparing bytes
/// instead of lexing and uniquing again. Real IR repeats the same few types
/// and symbol names on most ops. Only a spelling whose reading depends on
/// nothing but its own bytes (and the context) may be stored; a spelling
/// longer than `kMaxLength` is simply not remembered.
///
/// A spelling whose end is known is looked up by its whole text. One whose
/// end is found only by scanning it (a type, a short form) is remembered
/// under the hash of the first few bytes of the text where it starts, which
/// may reach past it (`hashPrefix`): a repeat is then found without the scan,
/// by comparing the remembered spelling with the text that follows.
template <typename T, size_t MaxLength = 40> class SpellingCache {
public:
  static constexpr size_t kMaxLength = MaxLength;
  static_assert(kMaxLength < 0xFF, "the length byte marks empty slots");

  /// The hash of `text` that `lookup` and `insert` use.
  static uint32_t hash(StringRef text) {
    return static_cast<uint32_t>(hashSpelling(text.data(), text.size()));
  }
  /// The hash of the first `keyBytes` bytes at `p` (fewer when `end` comes
  /// first), for `lookupPrefix` and `insert`.
  static uint32_t hashPrefix(const char* p, const char* end, size_t keyBytes) {
    size_t available = static_cast<size_t>(end - p);
    return hash(StringRef(p, available < keyBytes ? available : keyBytes));
  }

  /// The value read earlier from exactly `text`, or null. The slot found
  /// last is tried before the text is hashed: a spelling is often the one
  /// read just before (the same symbol or type on op after op).
  T lookup(StringRef text) {
    if (recent &&
        equalsShortString(StringRef(recent->text, recent->length), text))
      return recent->value;
    return lookup(text, hash(text));
  }
  /// The same with the hash of `text` given.
  T lookup(StringRef text, uint32_t textHash) {
    if (text.size() > kMaxLength)
      return T();
    const Entry* set = &entries[setStart(textHash)];
    for (size_t way = 0; way < kWays; ++way)
      if (equalsShortString(StringRef(set[way].text, set[way].length), text)) {
        recent = &set[way];
        return set[way].value;
      }
    return T();
  }

  /// The spelling remembered under `prefixHash` when the text from `p` to
  /// `end` starts with it, with what it reads as in `value`; empty
  /// otherwise. The caller checks that a plain spelling would end there too.
  StringRef lookupPrefix(const char* p, const char* end, uint32_t prefixHash,
                         T& value) const {
    const Entry* set = &entries[setStart(prefixHash)];
    for (size_t way = 0; way < kWays; ++way) {
      size_t n = set[way].length;
      if (n <= kMaxLength && static_cast<size_t>(end - p) >= n &&
          equalsShortString(StringRef(set[way].text, n), StringRef(p, n))) {
        value = set[way].value;
        return StringRef(p, n);
      }
    }
    return {};
  }

  /// The same where the caller has read the first bytes of the text into
  /// `key`, through the end of the spelling it would remember there and
  /// zeros after it (or the whole key when the spelling is longer): a
  /// remembered spelling is then found by comparing words, since the slots
  /// keep their spellings padded with zeros too.
  template <size_t Words>
  StringRef lookupKey(const char* p, const char* end,
                      const uint64_t (&key)[Words], uint32_t prefixHash,
                      T& value) const {
    static_assert(8 * Words <= kMaxLength, "the key lies in a slot's text");
    const Entry* set = &entries[setStart(prefixHash)];
    for (size_t way = 0; way < kWays; ++way) {
      uint64_t words[Words];
      std::memcpy(words, set[way].text, sizeof(words));
      uint64_t diff = 0;
      for (size_t i = 0; i < Words; ++i)
        diff |= words[i] ^ key[i];
      if (diff != 0)
        continue;
      size_t n = set[way].length;
      if (n > 8 * Words &&
          (n > kMaxLength || static_cast<size_t>(end - p) < n ||
           std::memcmp(set[way].text + 8 * Words, p + 8 * Words,
                       n - 8 * Words) != 0))
        continue;
      value = set[way].value;
      return StringRef(p, n);
    }
    return {};
  }

  /// Remembers that `text` reads as `value`. It takes the first slot of its
  /// set; the spelling that held that slot, unless it is `text` itself,
  /// moves to the second in place of the one remembered before it.
  void insert(StringRef text, T value) { insert(text, hash(text), value); }
  void insert(StringRef text, uint32_t textHash, T value) {
    if (text.size() > kMaxLength || !value)
      return;
    Entry* set = &entries[setStart(textHash)];
    if (!equalsShortString(StringRef(set[0].text, set[0].length), text))
      set[1] = set[0];
    Entry& e = set[0];
    e.length = static_cast<uint8_t>(text.size());
    std::memset(e.text, 0, kMaxLength);
    std::memcpy(e.text, text.data(), text.size());
    e.value = value;
  }

private:
  /// Two slots per set: a few spellings that share a set (the same short
  /// form before different words, one unique spelling among repeated ones)
  /// then no longer push each other out at every use.
  static constexpr size_t kWays = 2;
  static constexpr size_t kSets = 128;
  struct Entry {
    uint8_t length = 0xFF; // no spelling has this length: the slot is empty
    /// The spelling, then zeros.
    char text[kMaxLength] = {};
    T value;
  };

  /// The first slot of the set of hash `h`.
  static size_t setStart(uint32_t h) {
    return ((h ^ (h >> 15)) & (kSets - 1)) * kWays;
  }

  Entry entries[kSets * kWays];
  /// The slot `lookup` found last (slots are never emptied, so it always
  /// holds some spelling).
  const Entry* recent = nullptr;
};

} // namespace zelkor::asmparser

#endif
