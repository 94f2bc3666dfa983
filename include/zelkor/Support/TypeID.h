// Run-time identities of C++ classes.
#ifndef ZELKOR_SUPPORT_TYPEID_H
#define ZELKOR_SUPPORT_TYPEID_H

#include <cstdint>
#include <functional>
#include <string_view>

namespace zelkor {

/// Identity of a C++ class at run time: the address of a static object that
/// exists once per class in the process.
class TypeID {
public:
  TypeID() = default;

  template <typename T> static TypeID get() {
    static const char anchor = 0;
    return TypeID(&anchor);
  }
  /// The identifier of a trait template (for example a CRTP op trait).
  template <template <typename> class Trait> static TypeID get() {
    static const char anchor = 0;
    return TypeID(&anchor);
  }

  /// The identifier registered under a name; the same name always gives the
  /// same identifier. Thread-safe.
  static TypeID getFromName(std::string_view name);

  bool operator==(const TypeID& o) const { return ptr == o.ptr; }
  bool operator!=(const TypeID& o) const { return ptr != o.ptr; }
  bool operator<(const TypeID& o) const {
    return std::less<const void*>()(ptr, o.ptr);
  }
  const void* getAsOpaquePointer() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }

private:
  explicit TypeID(const void* p) : ptr(p) {}
  const void* ptr = nullptr;
};

} // namespace zelkor

template <> struct std::hash<zelkor::TypeID> {
  size_t operator()(const zelkor::TypeID& id) const {
    return std::hash<const void*>()(id.getAsOpaquePointer());
  }
};

#endif
