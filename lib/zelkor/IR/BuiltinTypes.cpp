// The builtin types and the queries of the type handle.

#include "zelkor/IR/Attributes.h"
#include "zelkor/IR/ZelkorContext.h"

namespace zelkor {

bool Type::isIndex() const { return isa<IndexType>(); }
// Signedness is ignored here: a signed and a signless 32-bit integer both answer true for 32. Use
// `isSignlessInteger` where the difference matters.
bool Type::isInteger(unsigned width) const {
  auto t = dyn_cast<IntegerType>();
  return t && t.getWidth() == width;
}
bool Type::isSignlessInteger() const {
  auto t = dyn_cast<IntegerType>();
  return t && t.isSignless();
}
bool Type::isSignlessInteger(unsigned width) const {
  auto t = dyn_cast<IntegerType>();
  return t && t.isSignless() && t.getWidth() == width;
}
bool Type::isIntOrIndex() const {
  return zelkor::isa<IntegerType, IndexType>(*this);
}
bool Type::isF32() const {
  auto t = dyn_cast<FloatType>();
  return t && t.getKind() == FloatType::F32;
}
// Zero means that the type has no width of its own, as with index or a tensor. The element type of
// a shaped type is not looked into.
unsigned Type::getIntOrFloatBitWidth() const {
  if (auto t = dyn_cast<IntegerType>())
    return t.getWidth();
  if (auto t = dyn_cast<FloatType>())
    return t.getWidth();
  return 0;
}

IntegerType IntegerType::get(ZelkorContext* ctx, unsigned width,
                             SignednessSemantics s) {
  return getUniqued<IntegerType>(ctx, {width, s});
}

// The type has no parameters, so a constant serves as its key.
IndexType IndexType::get(ZelkorContext* ctx) {
  return getUniqued<IndexType>(ctx, 0);
}

FloatType FloatType::get(ZelkorContext* ctx, Kind kind) {
  return getUniqued<FloatType>(ctx, kind);
}

unsigned FloatType::getWidth() const {
  switch (getKind()) {
  case F16:
  case BF16:
    return 16;
  case F32:
    return 32;
  case F64:
    return 64;
  }
  // Reached only when the kind is none of the enumerators above.
  return 0;
}

NoneType NoneType::get(ZelkorContext* ctx) {
  return getUniqued<NoneType>(ctx, 0);
}

TokenType TokenType::get(ZelkorContext* ctx) {
  return getUniqued<TokenType>(ctx, 0);
}

FunctionType FunctionType::get(ZelkorContext* ctx, ArrayRef<Type> inputs,
                               ArrayRef<Type> results) {
  return getUniqued<FunctionType>(ctx, {inputs, results});
}

// An unranked type is not static, while a shape with no dimensions is, since the loop finds
// nothing dynamic. For example, {4, kDynamic} gives false and {4, 8} gives true.
bool ShapedType::hasStaticShape() const {
  if (!hasRank())
    return false;
  for (int64_t d : getShape())
    if (d == kDynamic)
      return false;
  return true;
}

// Without a `shape` the present one is kept, be it ranked or unranked. With one, the result is
// ranked: an unranked tensor given {2, 3} becomes a 2x3 tensor without an encoding.
ShapedType ShapedType::cloneWith(std::optional<ArrayRef<int64_t>> shape,
                                 Type elementType) const {
  // Memrefs are handled first because everything below builds tensor types.
  if (isa<MemRefType>())
    return MemRefType::get(shape ? *shape : getShape(), elementType);
  if (!shape) {
    if (auto r = dyn_cast<RankedTensorType>())
      return RankedTensorType::get(r.getShape(), elementType, r.getEncoding());
    return UnrankedTensorType::get(elementType);
  }
  // Stays null for an unranked tensor, which has no encoding to carry over.
  Attribute encoding;
  if (auto r = dyn_cast<RankedTensorType>())
    encoding = r.getEncoding();
  return RankedTensorType::get(*shape, elementType, encoding);
}

TensorType TensorType::clone(ArrayRef<int64_t> shape) const {
  return TensorType(cloneWith(shape, getElementType()));
}

// The context is taken from the element type, so `elementType` must not be null. The encoding goes
// into the key, so two types that differ only in it have different keys.
RankedTensorType RankedTensorType::get(ArrayRef<int64_t> shape,
                                       Type elementType, Attribute encoding) {
  return getUniqued<RankedTensorType>(
      elementType.getContext(),
      {shape, elementType, encoding.getAsOpaquePointer()});
}

RankedTensorType RankedTensorType::get(ArrayRef<int64_t> shape,
                                       Type elementType) {
  return get(shape, elementType, Attribute());
}

// Turns the opaque pointer that `get` put in the third key field back into an attribute. A type
// built without an encoding yields a null attribute.
Attribute RankedTensorType::getEncoding() const {
  return Attribute(static_cast<const AttributeStorage*>(getImpl()->get<2>()));
}

UnrankedTensorType UnrankedTensorType::get(Type elementType) {
  return getUniqued<UnrankedTensorType>(elementType.getContext(), elementType);
}

MemRefType MemRefType::get(ArrayRef<int64_t> shape, Type elementType) {
  // The third key field, which holds the encoding in a ranked tensor, is null for a memref.
  return getUniqued<MemRefType>(elementType.getContext(),
                                {shape, elementType, nullptr});
}

} // namespace zelkor
