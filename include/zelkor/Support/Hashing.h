// Hash combination helpers.
#ifndef ZELKOR_SUPPORT_HASHING_H
#define ZELKOR_SUPPORT_HASHING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace zelkor {

/// A hash value produced by the helpers below.
using hash_code = std::size_t;

namespace detail {
inline hash_code hashMix(hash_code seed, hash_code v) {
  // A 64-bit mixing step (from the splitmix64 finaliser).
  std::uint64_t x =
      seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<hash_code>(x);
}
template <typename T> hash_code hashOne(const T& v) {
  if constexpr (requires { hash_value(v); })
    return hash_value(v);
  else
    return std::hash<T>()(v);
}
} // namespace detail

/// Combines the hashes of all arguments, in order.
template <typename... Ts> hash_code hash_combine(const Ts&... vs) {
  hash_code h = 0x2545f4914f6cdd1dULL;
  ((h = detail::hashMix(h, detail::hashOne(vs))), ...);
  return h;
}

/// Hashes a sequence of values, in order.
template <typename T> hash_code hash_combine_range(std::span<const T> range) {
  hash_code h = detail::hashMix(0x1234567, range.size());
  for (const T& v : range)
    h = detail::hashMix(h, detail::hashOne(v));
  return h;
}

inline hash_code hash_value(std::string_view s) {
  return std::hash<std::string_view>()(s);
}

/// A fast hash of short byte strings (names, keywords): eight bytes at a
/// step, the last partial step read as one load that overlaps the step
/// before it (or as two overlapping 4-byte loads for strings shorter than
/// eight bytes), then a final mix.
inline std::uint64_t hashShortString(std::string_view s) {
  const char* p = s.data();
  const size_t size = s.size();
  size_t n = size;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (n * 0xff51afd7ed558ccdULL);
  while (n >= 8) {
    std::uint64_t v;
    __builtin_memcpy(&v, p, 8);
    h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  if (n) {
    std::uint64_t v = 0;
    if (size >= 8) {
      __builtin_memcpy(&v, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t lo, hi;
      __builtin_memcpy(&lo, p, 4);
      __builtin_memcpy(&hi, p + n - 4, 4);
      v = lo | (static_cast<std::uint64_t>(hi) << 32);
    } else {
      for (size_t i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]))
             << (8 * i);
    }
    h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
  }
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 32;
  return h;
}

/// The slot of `x` in a table of 2^`bits` slots: the top bits of `x` times
/// the golden ratio, which spreads keys that differ in any of their bits
/// (addresses a few strides apart) over the whole table.
inline size_t goldenSlot(std::uint64_t x, unsigned bits) {
  return static_cast<size_t>((x * 0x9e3779b97f4a7c15ULL) >> (64 - bits));
}
inline size_t goldenSlot(const void* p, unsigned bits) {
  return goldenSlot(reinterpret_cast<std::uintptr_t>(p), bits);
}

namespace detail {
/// Whether `n` bytes at `p` and `q` are equal, for `sizeof(Word) <= n <=
/// 2 * sizeof(Word)`: the first and the last word of each, which overlap
/// when `n` is less than two words.
template <typename Word>
inline bool equalEnds(const char* p, const char* q, size_t n) {
  Word p0, p1, q0, q1;
  __builtin_memcpy(&p0, p, sizeof(Word));
  __builtin_memcpy(&q0, q, sizeof(Word));
  __builtin_memcpy(&p1, p + n - sizeof(Word), sizeof(Word));
  __builtin_memcpy(&q1, q + n - sizeof(Word), sizeof(Word));
  return ((p0 ^ q0) | (p1 ^ q1)) == 0;
}
} // namespace detail

/// Whether two short byte strings (names, keywords) are equal, compared in
/// place: up to 16 bytes take two overlapping loads per side and no call.
inline bool equalsShortString(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size())
    return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8 && n <= 16)
    return detail::equalEnds<std::uint64_t>(p, q, n);
  if (n >= 4 && n < 8)
    return detail::equalEnds<std::uint32_t>(p, q, n);
  if (n >= 2 && n < 4)
    return detail::equalEnds<std::uint16_t>(p, q, n);
  if (n < 2)
    return n == 0 || *p == *q;
  return __builtin_memcmp(p, q, n) == 0;
}

} // namespace zelkor

#endif
