// Read-only views of strings and of contiguous lists.
#ifndef ZELKOR_SUPPORT_ARRAYREF_H
#define ZELKOR_SUPPORT_ARRAYREF_H

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace zelkor {

/// Read-only view of characters.
using StringRef = std::string_view;

/// Read-only view of a contiguous list: a `std::span` that can also be made
/// from a braced list or a single element, and compares by elements.
template <typename T> class ArrayRef : public std::span<const T> {
  using Base = std::span<const T>;

public:
  using Base::Base;
  ArrayRef() = default;
  ArrayRef(const Base& s) : Base(s) {}
  ArrayRef(const T& one) : Base(&one, 1) {}
  ArrayRef(const std::initializer_list<T>& list)
      : Base(list.begin(), list.size()) {}
  template <typename R>
  requires(!std::is_same_v<std::remove_cvref_t<R>, ArrayRef> &&
           !std::is_same_v<std::remove_cvref_t<R>, T> &&
           requires(const R& r) {
             { r.data() } -> std::convertible_to<const T*>;
             r.size();
           }) ArrayRef(const R& r)
      : Base(r.data(), r.size()) {}

  bool equals(ArrayRef other) const {
    return this->size() == other.size() &&
           std::equal(this->begin(), this->end(), other.begin());
  }
  friend bool operator==(ArrayRef a, ArrayRef b) { return a.equals(b); }
  ArrayRef drop_front(size_t n = 1) const { return this->subspan(n); }
  ArrayRef take_front(size_t n = 1) const { return this->first(n); }
  ArrayRef slice(size_t start, size_t n) const {
    return this->subspan(start, n);
  }
  std::vector<T> vec() const {
    return std::vector<T>(this->begin(), this->end());
  }
};

/// Writable view of a contiguous list.
template <typename T> using MutableArrayRef = std::span<T>;

} // namespace zelkor

#endif
