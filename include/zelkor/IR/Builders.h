// Builders of types, attributes and operations.
#ifndef ZELKOR_IR_BUILDERS_H
#define ZELKOR_IR_BUILDERS_H

#include "zelkor/IR/Region.h"
#include "zelkor/IR/ZelkorContext.h"

namespace zelkor {

/// Makes types and attributes in a context.
class Builder {
public:
  // The context is kept as a raw pointer and never freed here, so it must outlive the builder. The
  // inline getters dereference it without a check, so it must not be null.
  explicit Builder(ZelkorContext* ctx) : context(ctx) {}
  ZelkorContext* getContext() const { return context; }

  // The context's common types and attributes are read in place.
  IntegerType getI1Type() { return context->getCommon().i1; }
  IntegerType getI8Type() { return context->getCommon().i8; }
  IntegerType getI16Type() { return context->getCommon().i16; }
  IntegerType getI32Type() { return context->getCommon().i32; }
  IntegerType getI64Type() { return context->getCommon().i64; }
  IntegerType getIntegerType(unsigned width);
  IndexType getIndexType() { return context->getCommon().index; }
  FloatType getF32Type();
  FloatType getF64Type();
  NoneType getNoneType() { return context->getCommon().none; }
  FunctionType getFunctionType(TypeRange inputs, TypeRange results);
  // Works for a class `T` whose static `get` takes the context as its first argument; the
  // remaining arguments are forwarded unchanged.
  template <typename T, typename... Args> T getType(Args&&... args) {
    return T::get(context, std::forward<Args>(args)...);
  }

  IntegerAttr getI64IntegerAttr(int64_t value);
  IntegerAttr getI32IntegerAttr(int32_t value);
  IntegerAttr getI16IntegerAttr(int16_t value);
  IntegerAttr getIndexAttr(int64_t value);
  IntegerAttr getIntegerAttr(Type type, int64_t value);
  IntegerAttr getIntegerAttr(Type type, const APInt& value);
  BoolAttr getBoolAttr(bool value);
  FloatAttr getF32FloatAttr(float value);
  StringAttr getStringAttr(StringRef value);
  UnitAttr getUnitAttr() { return context->getCommon().unit; }
  TypeAttr getTypeAttr(Type type);
  ArrayAttr getArrayAttr(ArrayRef<Attribute> value);
  DictionaryAttr getDictionaryAttr(ArrayRef<NamedAttribute> value);
  NamedAttribute getNamedAttr(StringRef name, Attribute value);
  FlatSymbolRefAttr getSymbolRefAttr(StringRef name);
  SymbolRefAttr getSymbolRefAttr(StringRef root,
                                 ArrayRef<FlatSymbolRefAttr> nested);
  DenseBoolArrayAttr getDenseBoolArrayAttr(ArrayRef<bool> values);
  DenseI8ArrayAttr getDenseI8ArrayAttr(ArrayRef<int8_t> values);
  DenseI16ArrayAttr getDenseI16ArrayAttr(ArrayRef<int16_t> values);
  DenseI32ArrayAttr getDenseI32ArrayAttr(ArrayRef<int32_t> values);
  DenseI64ArrayAttr getDenseI64ArrayAttr(ArrayRef<int64_t> values);
  Location getUnknownLoc();
  Location getFileLineColLoc(StringRef file, unsigned line, unsigned col);

protected:
  ZelkorContext* context;
};

/// Creates operations at an insertion point.
class OpBuilder : public Builder {
public:
  /// Where new ops go: before `point` in `block` (`block->end()` appends).
  class InsertPoint {
  public:
    // The default state is "unset": the block is null and `point` has no meaning.
    InsertPoint() = default;
    InsertPoint(Block* block, Block::iterator point)
        : block(block), point(point) {}
    // Only the block decides. A point at `block->end()` is therefore set, although it stands at no
    // op.
    bool isSet() const { return block != nullptr; }
    Block* getBlock() const { return block; }
    Block::iterator getPoint() const { return point; }

  private:
    Block* block = nullptr;
    Block::iterator point;
  };

  /// Told about every op this builder creates or inserts.
  struct Listener {
    virtual ~Listener() = default;
    // The default does nothing, so a listener that ignores insertions need not override it. The
    // casts to void only silence unused-parameter warnings.
    virtual void notifyOperationInserted(Operation* op, InsertPoint previous) {
      (void)op;
      (void)previous;
    }
  };

  // Starts with no insertion point; one must be set before created ops land in a block.
  explicit OpBuilder(ZelkorContext* ctx, Listener* listener = nullptr)
      : Builder(ctx), listener(listener) {}
  /// Inserts at the end of `block`.
  explicit OpBuilder(Block* block, Listener* listener = nullptr);
  /// Inserts before `op`.
  static OpBuilder atBlockBegin(Block* block, Listener* listener = nullptr);
  static OpBuilder atBlockEnd(Block* block, Listener* listener = nullptr);

  // Replaces the single listener, which the builder does not own: it must stay alive while it is
  // set here or in a copy of this builder.
  void setListener(Listener* l) { listener = l; }
  Listener* getListener() const { return listener; }

  void clearInsertionPoint() { ip = InsertPoint(); }
  // The result is a plain copy of block and iterator. Nothing here updates it when the block
  // changes, so both must still be valid when it is restored.
  InsertPoint saveInsertionPoint() const { return ip; }
  void restoreInsertionPoint(InsertPoint point) { ip = point; }
  // `point` must be an iterator of `block`; the pair is stored unchecked.
  void setInsertionPoint(Block* block, Block::iterator point) {
    ip = InsertPoint(block, point);
  }
  void setInsertionPoint(Operation* op);
  void setInsertionPointAfter(Operation* op);
  void setInsertionPointAfterValue(Value v);
  void setInsertionPointToStart(Block* block);
  void setInsertionPointToEnd(Block* block);
  // Null while no insertion point is set.
  Block* getInsertionBlock() const { return ip.getBlock(); }
  Block::iterator getInsertionPoint() const { return ip.getPoint(); }

  /// Creates the op and inserts it at the insertion point (if any).
  Operation* create(const OperationState& state);
  /// Inserts an existing op at the insertion point.
  Operation* insert(Operation* op);
  // `OpTy` supplies the name and a static `build` that fills the state; the untemplated `create`
  // then makes the op from it. For example, `create<func::ReturnOp>(loc, values)` starts a
  // `func.return` state and passes `values` to `ReturnOp::build`.
  template <typename OpTy, typename... Args>
  OpTy create(Location loc, Args&&... args) {
    OperationState state(loc, OpTy::getOperationName());
    // `build` receives this very builder and runs before the op is inserted. If it moves the
    // insertion point, for instance to fill a region, it must put it back, or the new op goes to
    // the wrong place.
    OpTy::build(*this, state, std::forward<Args>(args)...);
    return dyn_cast<OpTy>(create(state));
  }
  Operation* clone(Operation& op, IRMapping& mapper);
  Operation* clone(Operation& op);

  /// Saves the insertion point and restores it on destruction.
  class InsertionGuard {
  public:
    // Holds the builder by reference, so the builder must outlive the guard. Only the insertion
    // point is saved; a listener changed in the scope stays changed.
    explicit InsertionGuard(OpBuilder& b)
        : builder(b), saved(b.saveInsertionPoint()) {}
    ~InsertionGuard() { builder.restoreInsertionPoint(saved); }

  private:
    OpBuilder& builder;
    InsertPoint saved;
  };

protected:
  InsertPoint ip;
  Listener* listener = nullptr;
};

/// An OpBuilder that carries the location for the ops it creates.
class ImplicitLocOpBuilder : public OpBuilder {
public:
  // Copies the insertion point and listener of `builder`. The two are independent afterwards:
  // moving one insertion point does not move the other.
  ImplicitLocOpBuilder(Location loc, const OpBuilder& builder)
      : OpBuilder(builder), loc(loc) {}
  ImplicitLocOpBuilder(Location loc, ZelkorContext* ctx)
      : OpBuilder(ctx), loc(loc) {}
  Location getLoc() const { return loc; }
  void setLoc(Location l) { loc = l; }
  // Declaring `create` here hides the base overloads, so the call is qualified to reach the one
  // that takes a location. Callers wanting another location for one op can use `OpBuilder::create`
  // in the same way.
  template <typename OpTy, typename... Args> OpTy create(Args&&... args) {
    return OpBuilder::create<OpTy>(loc, std::forward<Args>(args)...);
  }
  // Redeclared because the template above would otherwise hide it. The location already in `state`
  // is used, not `loc`.
  Operation* create(const OperationState& state) {
    return OpBuilder::create(state);
  }

private:
  Location loc;
};

} // namespace zelkor

#endif
