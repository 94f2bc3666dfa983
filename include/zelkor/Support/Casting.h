// `isa`, `cast` and `dyn_cast` over value handles.
#ifndef ZELKOR_SUPPORT_CASTING_H
#define ZELKOR_SUPPORT_CASTING_H

#include <cassert>
#include <type_traits>

namespace zelkor {

/// Class tests and casts over value handles (attributes, types, values, op
/// classes): `To::classof(from)` decides, `To(from)` converts.
template <typename To, typename From> bool isa(const From& v) {
  if constexpr (std::is_pointer_v<From>)
    return To::classof(v);
  else
    return To::classof(v);
}
template <typename First, typename Second, typename... Rest, typename From>
bool isa(const From& v) {
  return isa<First>(v) || isa<Second, Rest...>(v);
}
template <typename To, typename From> To cast(const From& v) {
  assert(isa<To>(v) && "cast to an incompatible class");
  return To::castFrom(v);
}
template <typename To, typename From> To dyn_cast(const From& v) {
  return isa<To>(v) ? To::castFrom(v) : To();
}
template <typename To, typename From> bool isa_and_nonnull(const From& v) {
  return v && isa<To>(v);
}
template <typename To, typename From> To dyn_cast_or_null(const From& v) {
  return (v && isa<To>(v)) ? To::castFrom(v) : To();
}
template <typename To, typename From> To cast_or_null(const From& v) {
  return v ? cast<To>(v) : To();
}

} // namespace zelkor

#endif
