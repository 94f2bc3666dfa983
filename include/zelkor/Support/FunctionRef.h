// A non-owning reference to a callable.
#ifndef ZELKOR_SUPPORT_FUNCTIONREF_H
#define ZELKOR_SUPPORT_FUNCTIONREF_H

#include <cstdint>
#include <type_traits>
#include <utility>

namespace zelkor {

template <typename Fn> class function_ref;

/// A non-owning reference to a callable; cheap to copy, valid only while the
/// referenced callable lives.
template <typename Ret, typename... Params> class function_ref<Ret(Params...)> {
public:
  function_ref() = default;
  function_ref(std::nullptr_t) {}
  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, function_ref> &&
           std::is_invocable_r_v<Ret, Callable&, Params...>)
      function_ref(Callable&& c)
      : callback(callbackFn<std::remove_reference_t<Callable>>),
        callable(reinterpret_cast<std::intptr_t>(&c)) {}

  Ret operator()(Params... ps) const {
    return callback(callable, std::forward<Params>(ps)...);
  }
  explicit operator bool() const { return callback != nullptr; }

private:
  template <typename Callable>
  static Ret callbackFn(std::intptr_t c, Params... ps) {
    return (*reinterpret_cast<Callable*>(c))(std::forward<Params>(ps)...);
  }
  Ret (*callback)(std::intptr_t, Params...) = nullptr;
  std::intptr_t callable = 0;
};

} // namespace zelkor

#endif
