#ifndef ZELKOR_IR_OWNINGOPREF_H
#define ZELKOR_IR_OWNINGOPREF_H

#include "zelkor/IR/Operation.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zelkor {

/// Owns an op that is in no block (normally a top-level module) and frees it
/// when it goes out of scope, so that no path, early returns included, has
/// to call `destroy()`. `OpTy` is `Operation` (the handle is an
/// `Operation*`) or an op class such as `ModuleOp`. Move-only.
template <typename OpTy = Operation> class OwningOpRef {
  static constexpr bool kIsOperation = std::is_same_v<OpTy, Operation>;

public:
  /// What `get()` returns: `Operation*`, or the op class by value.
  using Handle = std::conditional_t<kIsOperation, Operation*, OpTy>;

  OwningOpRef() = default;
  OwningOpRef(std::nullptr_t) {}
  /// Takes ownership of `op`, which must not be in a block.
  explicit OwningOpRef(Handle op) : op(op) {}
  OwningOpRef(OwningOpRef&& other) : op(other.release()) {}
  OwningOpRef& operator=(OwningOpRef&& other) {
    reset(other.release());
    return *this;
  }
  OwningOpRef(const OwningOpRef&) = delete;
  OwningOpRef& operator=(const OwningOpRef&) = delete;
  ~OwningOpRef() { reset(); }

  Handle get() const { return op; }
  /// Gives up ownership without freeing the op.
  Handle release() { return std::exchange(op, Handle()); }
  /// Frees the owned op, if any, and takes `other`.
  void reset(Handle other = Handle()) {
    if (Operation* owned = operation())
      owned->destroy();
    op = other;
  }

  explicit operator bool() const { return operation() != nullptr; }
  auto operator->() const {
    if constexpr (kIsOperation)
      return op;
    else
      return &op;
  }
  auto& operator*() const {
    if constexpr (kIsOperation)
      return *op;
    else
      return op;
  }

private:
  Operation* operation() const {
    if constexpr (kIsOperation)
      return op;
    else
      return op.getOperation();
  }

  // Mutable so that `operator->` of an op class can hand out a pointer to
  // the (non-const) handle from a const owner, as a raw pointer would.
  mutable Handle op = Handle();
};

} // namespace zelkor

#endif
