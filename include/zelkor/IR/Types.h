// The type handle, the base of type classes and the builtin types.
#ifndef ZELKOR_IR_TYPES_H
#define ZELKOR_IR_TYPES_H

#include "zelkor/IR/StorageUniquer.h"
#include "zelkor/Support/Casting.h"
#include "zelkor/Support/RawOstream.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace zelkor {

class ZelkorContext;
class Dialect;
class AsmPrinter;
class AsmParser;
class Attribute;

/// Base of type storages.
class TypeStorage : public BaseStorage {};

/// A uniqued, immutable type: a pointer-sized handle to context storage.
/// Two handles are equal exactly when they denote the same type.
class Type {
public:
  using ImplType = TypeStorage;
  Type() = default;
  Type(const TypeStorage* impl) : impl(const_cast<TypeStorage*>(impl)) {}

  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }
  bool operator==(Type o) const { return impl == o.impl; }
  bool operator!=(Type o) const { return impl != o.impl; }

  TypeID getTypeID() const { return impl->getAbstract().typeID; }
  ZelkorContext* getContext() const { return impl->getAbstract().context; }
  Dialect& getDialect() const { return *impl->getAbstract().dialect; }
  /// The registered name of the type's class, e.g. "builtin.tensor".
  StringRef getKindName() const { return impl->getAbstract().name; }
  TypeStorage* getImpl() const { return impl; }
  const void* getAsOpaquePointer() const { return impl; }

  template <typename T> bool isa() const { return zelkor::isa<T>(*this); }
  template <typename T> T dyn_cast() const {
    return zelkor::dyn_cast<T>(*this);
  }
  template <typename T> T cast() const { return zelkor::cast<T>(*this); }

  static bool classof(Type) { return true; }
  static Type castFrom(Type t) { return t; }

  bool isIndex() const;
  bool isInteger(unsigned width) const;
  bool isSignlessInteger() const;
  bool isSignlessInteger(unsigned width) const;
  bool isIntOrIndex() const;
  bool isF32() const;
  unsigned getIntOrFloatBitWidth() const;

  /// Writes the type as the printer does.
  void print(raw_ostream& os) const;

protected:
  TypeStorage* impl = nullptr;
};

inline raw_ostream& operator<<(raw_ostream& os, Type t) {
  t.print(os);
  return os;
}
inline hash_code hash_value(Type t) {
  return std::hash<const void*>()(t.getAsOpaquePointer());
}

namespace detail {
using EmptyTypeStorage = EmptyStorage<TypeStorage>;
} // namespace detail

/// Base for concrete attribute and type classes: gives the class's
/// identity, `classof` and `castFrom` over the handles of `RootT`
/// (`Attribute` or `Type`), and access to the storage.
template <typename ConcreteT, typename BaseT, typename StorageT, typename RootT>
class StorageHandleBase : public BaseT {
public:
  using BaseT::BaseT;
  using ImplType = StorageT;
  using Base = StorageHandleBase;
  StorageHandleBase() = default;
  StorageHandleBase(const StorageT* s) : BaseT(s) {}

  static TypeID getTypeID() { return TypeID::get<ConcreteT>(); }
  static bool classof(RootT h) { return h && h.getTypeID() == getTypeID(); }
  static ConcreteT castFrom(RootT h) {
    return ConcreteT(static_cast<const StorageT*>(h.getImpl()));
  }

protected:
  StorageT* getImpl() const { return static_cast<StorageT*>(this->impl); }
};

/// Base for concrete type classes.
template <typename ConcreteT, typename BaseT, typename StorageT>
using TypeBase = StorageHandleBase<ConcreteT, BaseT, StorageT, Type>;

//===----------------------------------------------------------------------===//
// Builtin types
//===----------------------------------------------------------------------===//

namespace detail {
enum IntegerSignedness : uint8_t {
  SignlessInteger,
  SignedInteger,
  UnsignedInteger
};
// width, signedness
using IntegerTypeStorage =
    TupleStorage<TypeStorage, unsigned, IntegerSignedness>;
// FloatType::Kind
using FloatTypeStorage = TupleStorage<TypeStorage, unsigned>;
// inputs, results
using FunctionTypeStorage =
    TupleStorage<TypeStorage, ArrayRef<Type>, ArrayRef<Type>>;
// shape, element type, encoding (an attribute storage pointer or null)
using ShapedTypeStorage =
    TupleStorage<TypeStorage, ArrayRef<int64_t>, Type, const void*>;
// element type
using UnrankedTypeStorage = TupleStorage<TypeStorage, Type>;
} // namespace detail

/// Integer types of any width: signless (`i32`), signed (`si32`) or
/// unsigned (`ui32`).
class IntegerType
    : public TypeBase<IntegerType, Type, detail::IntegerTypeStorage> {
public:
  using Base::Base;
  using SignednessSemantics = detail::IntegerSignedness;
  static constexpr SignednessSemantics Signless = detail::SignlessInteger;
  static constexpr SignednessSemantics Signed = detail::SignedInteger;
  static constexpr SignednessSemantics Unsigned = detail::UnsignedInteger;
  static constexpr StringRef name = "builtin.integer";
  static IntegerType get(ZelkorContext* ctx, unsigned width,
                         SignednessSemantics s = Signless);
  unsigned getWidth() const { return getImpl()->get<0>(); }
  SignednessSemantics getSignedness() const { return getImpl()->get<1>(); }
  bool isSignless() const { return getSignedness() == Signless; }
};

/// The `index` type.
class IndexType : public TypeBase<IndexType, Type, detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.index";
  static IndexType get(ZelkorContext* ctx);
  /// Index values are 64 bits wide in attributes.
  static constexpr unsigned kInternalStorageBitWidth = 64;
};

/// Floating-point types (`f16`, `bf16`, `f32`, `f64`).
class FloatType : public TypeBase<FloatType, Type, detail::FloatTypeStorage> {
public:
  using Base::Base;
  enum Kind : unsigned { F16, BF16, F32, F64 };
  static constexpr StringRef name = "builtin.float";
  static FloatType get(ZelkorContext* ctx, Kind kind);
  Kind getKind() const { return static_cast<Kind>(getImpl()->get<0>()); }
  unsigned getWidth() const;
};

/// The `none` type.
class NoneType : public TypeBase<NoneType, Type, detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.none";
  static NoneType get(ZelkorContext* ctx);
};

/// The token type (`!builtin.token`, printed `token`).
class TokenType : public TypeBase<TokenType, Type, detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.token";
  static TokenType get(ZelkorContext* ctx);
};

/// Function types `(inputs) -> results`.
class FunctionType
    : public TypeBase<FunctionType, Type, detail::FunctionTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.function";
  static FunctionType get(ZelkorContext* ctx, ArrayRef<Type> inputs,
                          ArrayRef<Type> results);
  ArrayRef<Type> getInputs() const { return getImpl()->get<0>(); }
  ArrayRef<Type> getResults() const { return getImpl()->get<1>(); }
  unsigned getNumInputs() const { return getInputs().size(); }
  unsigned getNumResults() const { return getResults().size(); }
};

/// The marker for a dynamic extent or a value known only at run time.
constexpr int64_t kDynamic = std::numeric_limits<int64_t>::min();

/// A view over the shaped types: ranked and unranked tensors and memrefs.
class ShapedType : public Type {
public:
  using Type::Type;
  ShapedType() = default;
  ShapedType(Type t) : Type(t) {}
  // In line after the shaped type classes (end of this file): checks and
  // shapes are asked for on every op in verification and printing.
  static bool classof(Type t);
  static ShapedType castFrom(Type t) { return ShapedType(t.getImpl()); }
  static constexpr int64_t kDynamic = zelkor::kDynamic;
  static bool isDynamic(int64_t v) { return v == kDynamic; }

  Type getElementType() const;
  bool hasRank() const;
  /// The extents; only for ranked types.
  ArrayRef<int64_t> getShape() const;
  int64_t getRank() const { return static_cast<int64_t>(getShape().size()); }
  int64_t getDimSize(unsigned i) const { return getShape()[i]; }
  bool isDynamicDim(unsigned i) const { return isDynamic(getShape()[i]); }
  bool hasStaticShape() const;
  /// The same kind of type with another shape and element type.
  ShapedType cloneWith(std::optional<ArrayRef<int64_t>> shape,
                       Type elementType) const;
};

/// A view over ranked and unranked tensor types.
class TensorType : public ShapedType {
public:
  using ShapedType::ShapedType;
  TensorType() = default;
  TensorType(Type t) : ShapedType(t) {}
  // In line after the tensor type classes, as `ShapedType::classof`.
  static bool classof(Type t);
  static TensorType castFrom(Type t) { return TensorType(t.getImpl()); }
  static constexpr StringRef name = "builtin.tensor";
  TensorType clone(ArrayRef<int64_t> shape) const;
};

/// `tensor<4x?xf32>`.
class RankedTensorType
    : public TypeBase<RankedTensorType, TensorType, detail::ShapedTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.tensor";
  static RankedTensorType get(ArrayRef<int64_t> shape, Type elementType,
                              Attribute encoding);
  static RankedTensorType get(ArrayRef<int64_t> shape, Type elementType);
  Attribute getEncoding() const;
};

/// `tensor<*xf32>`.
class UnrankedTensorType : public TypeBase<UnrankedTensorType, TensorType,
                                           detail::UnrankedTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unranked_tensor";
  static UnrankedTensorType get(Type elementType);
};

/// `memref<4x?xf32>` (no layout, no memory space).
class MemRefType
    : public TypeBase<MemRefType, ShapedType, detail::ShapedTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.memref";
  static MemRefType get(ArrayRef<int64_t> shape, Type elementType);
};

inline bool TensorType::classof(Type t) {
  return zelkor::isa<RankedTensorType, UnrankedTensorType>(t);
}

inline bool ShapedType::classof(Type t) {
  return zelkor::isa<RankedTensorType, UnrankedTensorType, MemRefType>(t);
}

inline bool ShapedType::hasRank() const { return !isa<UnrankedTensorType>(); }

inline Type ShapedType::getElementType() const {
  if (isa<UnrankedTensorType>())
    return static_cast<detail::UnrankedTypeStorage*>(impl)->get<0>();
  return static_cast<detail::ShapedTypeStorage*>(impl)->get<1>();
}

inline ArrayRef<int64_t> ShapedType::getShape() const {
  if (!hasRank())
    return {};
  return static_cast<detail::ShapedTypeStorage*>(impl)->get<0>();
}

} // namespace zelkor

template <> struct std::hash<zelkor::Type> {
  size_t operator()(zelkor::Type t) const {
    return std::hash<const void*>()(t.getAsOpaquePointer());
  }
};

#endif
