// The attribute handle, the base of attribute classes, the builtin attributes.
#ifndef ZELKOR_IR_ATTRIBUTES_H
#define ZELKOR_IR_ATTRIBUTES_H

#include "zelkor/IR/Types.h"
#include "zelkor/Support/APInt.h"

#include <cstring>
#include <optional>
#include <string>

namespace zelkor {

/// Base of attribute storages.
class AttributeStorage : public BaseStorage {};

/// A uniqued, immutable attribute: a pointer-sized handle to context
/// storage. Equal handles denote the same value ("the very attribute").
class Attribute {
public:
  using ImplType = AttributeStorage;
  Attribute() = default;
  Attribute(const AttributeStorage* impl)
      : impl(const_cast<AttributeStorage*>(impl)) {}

  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }
  bool operator==(Attribute o) const { return impl == o.impl; }
  bool operator!=(Attribute o) const { return impl != o.impl; }

  TypeID getTypeID() const { return impl->getAbstract().typeID; }
  ZelkorContext* getContext() const { return impl->getAbstract().context; }
  Dialect& getDialect() const { return *impl->getAbstract().dialect; }
  /// The registered name of the attribute's class, e.g. "builtin.integer".
  StringRef getKindName() const { return impl->getAbstract().name; }
  AttributeStorage* getImpl() const { return impl; }
  const void* getAsOpaquePointer() const { return impl; }

  template <typename T> bool isa() const { return zelkor::isa<T>(*this); }
  template <typename T> T dyn_cast() const {
    return zelkor::dyn_cast<T>(*this);
  }
  template <typename T> T cast() const { return zelkor::cast<T>(*this); }

  static bool classof(Attribute) { return true; }
  static Attribute castFrom(Attribute a) { return a; }

  /// Writes the attribute as the printer does.
  void print(raw_ostream& os) const;

protected:
  AttributeStorage* impl = nullptr;
};

inline raw_ostream& operator<<(raw_ostream& os, Attribute a) {
  a.print(os);
  return os;
}
inline hash_code hash_value(Attribute a) {
  return std::hash<const void*>()(a.getAsOpaquePointer());
}

namespace detail {
using EmptyAttrStorage = EmptyStorage<AttributeStorage>;
} // namespace detail

/// Base for concrete attribute classes.
template <typename ConcreteT, typename BaseT, typename StorageT>
using AttrBase = StorageHandleBase<ConcreteT, BaseT, StorageT, Attribute>;

/// A named attribute: a name (a `StringAttr`) and a value.
class StringAttr;
class NamedAttribute;

//===----------------------------------------------------------------------===//
// Builtin attribute storages
//===----------------------------------------------------------------------===//

namespace detail {
/// An integer key of up to 64 bits is hashed and compared as its one word.
template <> struct StorageField<APInt> {
  static hash_code hash(const APInt& v) {
    if (v.getBitWidth() > 64)
      return hash_value(v);
    return hashMix(v.getBitWidth(), v.getZExtValue());
  }
  static bool equal(const APInt& stored, const APInt& key) {
    if (stored.getBitWidth() != key.getBitWidth())
      return false;
    if (key.getBitWidth() > 64)
      return stored == key;
    return stored.getZExtValue() == key.getZExtValue();
  }
  static APInt copy(StorageAllocator&, const APInt& v) { return v; }
  static bool needsDestruction(const APInt& kept) {
    return kept.holdsHeapMemory();
  }
};

// type, value. Values wider than 64 bits keep their words on the heap;
// those are freed with the context, narrower ones need no destruction.
using IntegerAttrStorage = TupleStorage<AttributeStorage, Type, APInt>;
// type, value
using FloatAttrStorage = TupleStorage<AttributeStorage, Type, double>;
// value, type (null for an untyped string)
using StringAttrStorage = TupleStorage<AttributeStorage, StringRef, Type>;
// value
using TypeAttrStorage = TupleStorage<AttributeStorage, Type>;
// value
using ArrayAttrStorage = TupleStorage<AttributeStorage, ArrayRef<Attribute>>;
// root reference (a StringAttr) and nested flat references
using SymbolRefAttrStorage =
    TupleStorage<AttributeStorage, Attribute, ArrayRef<Attribute>>;
// element type (i1, i8, i16, i32, i64, f32, f64), element count, raw bytes
using DenseArrayAttrStorage =
    TupleStorage<AttributeStorage, Type, size_t, ArrayRef<char>>;
} // namespace detail

//===----------------------------------------------------------------------===//
// Builtin attributes
//===----------------------------------------------------------------------===//

/// An attribute that carries a type (integers, floats).
class TypedAttr : public Attribute {
public:
  using Attribute::Attribute;
  TypedAttr() = default;
  TypedAttr(Attribute a) : Attribute(a) {}
  static bool classof(Attribute a);
  static TypedAttr castFrom(Attribute a) { return TypedAttr(a); }
  Type getType() const;
};

/// A typed integer (`4 : i32`, `4 : index`).
class IntegerAttr
    : public AttrBase<IntegerAttr, TypedAttr, detail::IntegerAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.integer";
  static IntegerAttr get(Type type, const APInt& value);
  /// `value` truncated or sign-extended to the width of `type` (64 bits for
  /// index).
  static IntegerAttr get(Type type, int64_t value);
  Type getType() const { return getImpl()->get<0>(); }
  const APInt& getValue() const { return getImpl()->get<1>(); }
  int64_t getInt() const { return getValue().getSExtValue(); }
  int64_t getSInt() const { return getValue().getSExtValue(); }
  uint64_t getUInt() const { return getValue().getZExtValue(); }
};

/// An `i1` integer attribute, printed `true` / `false`.
class BoolAttr : public IntegerAttr {
public:
  using IntegerAttr::IntegerAttr;
  BoolAttr() = default;
  BoolAttr(IntegerAttr a) : IntegerAttr(a) {}
  static bool classof(Attribute a);
  static BoolAttr castFrom(Attribute a) {
    return BoolAttr(IntegerAttr::castFrom(a));
  }
  static BoolAttr get(ZelkorContext* ctx, bool value);
  bool getValue() const { return !IntegerAttr::getValue().isZero(); }
};

/// A typed floating-point value.
class FloatAttr
    : public AttrBase<FloatAttr, TypedAttr, detail::FloatAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.float";
  static FloatAttr get(Type type, double value);
  Type getType() const { return getImpl()->get<0>(); }
  double getValueAsDouble() const { return getImpl()->get<1>(); }
};

/// A string, optionally typed.
class StringAttr
    : public AttrBase<StringAttr, Attribute, detail::StringAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.string";
  static StringAttr get(ZelkorContext* ctx, StringRef value);
  static StringAttr get(StringRef value, Type type);
  StringRef getValue() const { return getImpl()->get<0>(); }
  StringRef strref() const { return getValue(); }
  std::string str() const { return std::string(getValue()); }
  Type getType() const { return getImpl()->get<1>(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
};

/// The unit attribute: present or absent, nothing else.
class UnitAttr
    : public AttrBase<UnitAttr, Attribute, detail::EmptyAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unit";
  static UnitAttr get(ZelkorContext* ctx);
};

/// A type as an attribute.
class TypeAttr : public AttrBase<TypeAttr, Attribute, detail::TypeAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.type";
  static TypeAttr get(Type type);
  Type getValue() const { return getImpl()->get<0>(); }
};

/// A list of attributes.
class ArrayAttr
    : public AttrBase<ArrayAttr, Attribute, detail::ArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.array";
  static ArrayAttr get(ZelkorContext* ctx, ArrayRef<Attribute> value);
  ArrayRef<Attribute> getValue() const { return getImpl()->get<0>(); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  Attribute operator[](size_t i) const { return getValue()[i]; }
  auto begin() const { return getValue().begin(); }
  auto end() const { return getValue().end(); }
};

class FlatSymbolRefAttr;

/// A symbol reference: `@root` or `@root::@nested::@more`.
class SymbolRefAttr
    : public AttrBase<SymbolRefAttr, Attribute, detail::SymbolRefAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.symbol_ref";
  static SymbolRefAttr get(StringAttr root,
                           ArrayRef<FlatSymbolRefAttr> nested = {});
  static SymbolRefAttr get(ZelkorContext* ctx, StringRef root,
                           ArrayRef<FlatSymbolRefAttr> nested = {});
  StringAttr getRootReference() const;
  StringAttr getLeafReference() const;
  ArrayRef<FlatSymbolRefAttr> getNestedReferences() const;
};

/// A symbol reference without nested references: `@name`.
class FlatSymbolRefAttr : public SymbolRefAttr {
public:
  using SymbolRefAttr::SymbolRefAttr;
  FlatSymbolRefAttr() = default;
  FlatSymbolRefAttr(SymbolRefAttr a) : SymbolRefAttr(a) {}
  static bool classof(Attribute a);
  static FlatSymbolRefAttr castFrom(Attribute a) {
    return FlatSymbolRefAttr(SymbolRefAttr::castFrom(a));
  }
  static FlatSymbolRefAttr get(ZelkorContext* ctx, StringRef value);
  static FlatSymbolRefAttr get(StringAttr value);
  StringAttr getAttr() const { return getRootReference(); }
  StringRef getValue() const;
};

/// A dense array of integers or floats: `array<i16: 0, 1>`, `array<i64>`.
class DenseArrayAttr : public AttrBase<DenseArrayAttr, Attribute,
                                       detail::DenseArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.dense_array";
  /// `rawData` holds `size` elements of `elementType` in host order.
  static DenseArrayAttr get(Type elementType, size_t size,
                            ArrayRef<char> rawData);
  Type getElementType() const { return getImpl()->get<0>(); }
  size_t size() const { return getImpl()->get<1>(); }
  bool empty() const { return size() == 0; }
  ArrayRef<char> getRawData() const { return getImpl()->get<2>(); }
};

namespace detail {
template <typename T> struct DenseArrayElement;
template <> struct DenseArrayElement<bool> {
  static constexpr unsigned width = 1;
};
template <> struct DenseArrayElement<int8_t> {
  static constexpr unsigned width = 8;
};
template <> struct DenseArrayElement<int16_t> {
  static constexpr unsigned width = 16;
};
template <> struct DenseArrayElement<int32_t> {
  static constexpr unsigned width = 32;
};
template <> struct DenseArrayElement<int64_t> {
  static constexpr unsigned width = 64;
};

/// A dense array of one integer element type, e.g. `DenseI16ArrayAttr`.
template <typename T> class DenseArrayAttrImpl : public DenseArrayAttr {
public:
  using DenseArrayAttr::DenseArrayAttr;
  DenseArrayAttrImpl() = default;
  DenseArrayAttrImpl(DenseArrayAttr a) : DenseArrayAttr(a) {}
  /// A dense array of signless integers of the width of `T`: asked of
  /// every op's array fields as they are read and checked.
  [[gnu::always_inline]] static bool classof(Attribute a) {
    auto d = zelkor::dyn_cast<DenseArrayAttr>(a);
    if (!d)
      return false;
    auto i = zelkor::dyn_cast<IntegerType>(d.getElementType());
    return i && i.isSignless() && i.getWidth() == DenseArrayElement<T>::width;
  }
  static DenseArrayAttrImpl castFrom(Attribute a) {
    return DenseArrayAttrImpl(DenseArrayAttr::castFrom(a));
  }
  static DenseArrayAttrImpl get(ZelkorContext* ctx, ArrayRef<T> content);
  ArrayRef<T> asArrayRef() const {
    return ArrayRef<T>(reinterpret_cast<const T*>(getRawData().data()), size());
  }
  operator ArrayRef<T>() const { return asArrayRef(); }
  T operator[](size_t i) const { return asArrayRef()[i]; }
  auto begin() const { return asArrayRef().begin(); }
  auto end() const { return asArrayRef().end(); }

  /// The short form `[1, 2]` (used by op forms through the stripped-form
  /// printer and the custom-attribute-with-fallback reader).
  void print(AsmPrinter& printer) const;
  void print(raw_ostream& os) const;
  static Attribute parse(AsmParser& parser, Type type);
};

extern template class DenseArrayAttrImpl<bool>;
extern template class DenseArrayAttrImpl<int8_t>;
extern template class DenseArrayAttrImpl<int16_t>;
extern template class DenseArrayAttrImpl<int32_t>;
extern template class DenseArrayAttrImpl<int64_t>;
} // namespace detail

using DenseBoolArrayAttr = detail::DenseArrayAttrImpl<bool>;
using DenseI8ArrayAttr = detail::DenseArrayAttrImpl<int8_t>;
using DenseI16ArrayAttr = detail::DenseArrayAttrImpl<int16_t>;
using DenseI32ArrayAttr = detail::DenseArrayAttrImpl<int32_t>;
using DenseI64ArrayAttr = detail::DenseArrayAttrImpl<int64_t>;

} // namespace zelkor

template <> struct std::hash<zelkor::Attribute> {
  size_t operator()(zelkor::Attribute a) const {
    return std::hash<const void*>()(a.getAsOpaquePointer());
  }
};

#endif
