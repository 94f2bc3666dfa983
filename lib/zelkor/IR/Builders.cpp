// The builders of types, attributes and operations.

#include "zelkor/IR/Builders.h"

#include "zelkor/IR/IRMapping.h"

namespace zelkor {

// Makes types, attributes and locations for one context, and places operations in blocks. The
// Builder methods forward to the static getters of the types and attributes, passing the context
// or a type made from it. OpBuilder adds an insertion point, which the setters move and insert
// reads; create and both clone overloads end in insert, so linking and listener calls happen in
// one place.
IntegerType Builder::getIntegerType(unsigned width) {
  return IntegerType::get(context, width);
}
FloatType Builder::getF32Type() {
  return FloatType::get(context, FloatType::F32);
}
FloatType Builder::getF64Type() {
  return FloatType::get(context, FloatType::F64);
}

// The ranges are copied into local arrays, which live on the stack for up to four types each and
// end with this call.
FunctionType Builder::getFunctionType(TypeRange inputs, TypeRange results) {
  SmallVector<Type, 4> in(inputs.begin(), inputs.end());
  SmallVector<Type, 4> out(results.begin(), results.end());
  return FunctionType::get(context, in, out);
}

IntegerAttr Builder::getI64IntegerAttr(int64_t value) {
  return IntegerAttr::get(getI64Type(), value);
}
IntegerAttr Builder::getI32IntegerAttr(int32_t value) {
  return IntegerAttr::get(getI32Type(), value);
}
IntegerAttr Builder::getI16IntegerAttr(int16_t value) {
  return IntegerAttr::get(getI16Type(), value);
}
IntegerAttr Builder::getIndexAttr(int64_t value) {
  return IntegerAttr::get(getIndexType(), value);
}
IntegerAttr Builder::getIntegerAttr(Type type, int64_t value) {
  return IntegerAttr::get(type, value);
}
// The value is sign-extended or truncated to the storage width of the type: an 8-bit 0xFF given
// for a 32-bit integer type becomes -1.
IntegerAttr Builder::getIntegerAttr(Type type, const APInt& value) {
  return IntegerAttr::get(type, value);
}
BoolAttr Builder::getBoolAttr(bool value) {
  return BoolAttr::get(context, value);
}
FloatAttr Builder::getF32FloatAttr(float value) {
  return FloatAttr::get(getF32Type(), value);
}
StringAttr Builder::getStringAttr(StringRef value) {
  return StringAttr::get(context, value);
}
TypeAttr Builder::getTypeAttr(Type type) { return TypeAttr::get(type); }
ArrayAttr Builder::getArrayAttr(ArrayRef<Attribute> value) {
  return ArrayAttr::get(context, value);
}
// Entries may come unsorted and with repeated names; the last of each name wins, so b=1, a=2, b=3
// gives a=2, b=3.
DictionaryAttr Builder::getDictionaryAttr(ArrayRef<NamedAttribute> value) {
  return DictionaryAttr::get(context, value);
}
NamedAttribute Builder::getNamedAttr(StringRef name, Attribute value) {
  return NamedAttribute(getStringAttr(name), value);
}
FlatSymbolRefAttr Builder::getSymbolRefAttr(StringRef name) {
  return FlatSymbolRefAttr::get(context, name);
}
// With an empty nested list this yields the same attribute as the flat overload.
SymbolRefAttr Builder::getSymbolRefAttr(StringRef root,
                                        ArrayRef<FlatSymbolRefAttr> nested) {
  return SymbolRefAttr::get(context, root, nested);
}
// As in the other dense array getters, an empty list returns an array cached in the context.
DenseBoolArrayAttr Builder::getDenseBoolArrayAttr(ArrayRef<bool> values) {
  return DenseBoolArrayAttr::get(context, values);
}
DenseI8ArrayAttr Builder::getDenseI8ArrayAttr(ArrayRef<int8_t> values) {
  return DenseI8ArrayAttr::get(context, values);
}
DenseI16ArrayAttr Builder::getDenseI16ArrayAttr(ArrayRef<int16_t> values) {
  return DenseI16ArrayAttr::get(context, values);
}
DenseI32ArrayAttr Builder::getDenseI32ArrayAttr(ArrayRef<int32_t> values) {
  return DenseI32ArrayAttr::get(context, values);
}
DenseI64ArrayAttr Builder::getDenseI64ArrayAttr(ArrayRef<int64_t> values) {
  return DenseI64ArrayAttr::get(context, values);
}
Location Builder::getUnknownLoc() { return context->getCommon().unknownLoc; }
Location Builder::getFileLineColLoc(StringRef file, unsigned line,
                                    unsigned col) {
  return FileLineColLoc::get(context, file, line, col);
}

// A block without a parent gives a null context, so getters that read the context, such as
// getUnknownLoc, need an attached block.
OpBuilder::OpBuilder(Block* block, Listener* listener)
    : OpBuilder(block->getParent() ? block->getParent()->getContext() : nullptr,
                listener) {
  setInsertionPointToEnd(block);
}

OpBuilder OpBuilder::atBlockBegin(Block* block, Listener* listener) {
  // The constructor sets the point to the end, so it has to be moved afterwards.
  OpBuilder b(block, listener);
  b.setInsertionPointToStart(block);
  return b;
}

OpBuilder OpBuilder::atBlockEnd(Block* block, Listener* listener) {
  return OpBuilder(block, listener);
}

// New operations go before op, which must be in a block. The point stays on op, so creating A then
// B gives A, B, op.
void OpBuilder::setInsertionPoint(Operation* op) {
  ip = InsertPoint(op->getBlock(), Block::iterator(op, op->getBlock()));
}

void OpBuilder::setInsertionPointAfter(Operation* op) {
  // After the last operation this is the block's end.
  ip = InsertPoint(op->getBlock(), ++Block::iterator(op, op->getBlock()));
}

// A value with no defining operation belongs to a block, whose start is the earliest place after
// it.
void OpBuilder::setInsertionPointAfterValue(Value v) {
  if (Operation* op = v.getDefiningOp())
    setInsertionPointAfter(op);
  else
    setInsertionPointToStart(v.getParentBlock());
}

void OpBuilder::setInsertionPointToStart(Block* block) {
  ip = InsertPoint(block, block->begin());
}

void OpBuilder::setInsertionPointToEnd(Block* block) {
  ip = InsertPoint(block, block->end());
}

// With no insertion point set, op stays unlinked, yet the listener is still told.
Operation* OpBuilder::insert(Operation* op) {
  if (ip.isSet())
    ip.getBlock()->insert(ip.getPoint(), op);
  // Notified after linking, so the listener can find op in its block; the InsertPoint passed is
  // always a default one.
  if (listener)
    listener->notifyOperationInserted(op, InsertPoint());
  return op;
}

Operation* OpBuilder::create(const OperationState& state) {
  return insert(Operation::create(state));
}

Operation* OpBuilder::clone(Operation& op, IRMapping& mapper) {
  return insert(op.clone(mapper));
}

// The mapping is dropped on return; use the other overload to seed it or read it afterwards.
Operation* OpBuilder::clone(Operation& op) {
  IRMapping mapper;
  return clone(op, mapper);
}

} // namespace zelkor
