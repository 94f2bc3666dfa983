// The `func` dialect: functions (`func.func`) and their return.
#ifndef ZELKOR_DIALECT_FUNC_FUNCOPS_H
#define ZELKOR_DIALECT_FUNC_FUNCOPS_H

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/OpImplementation.h"

namespace zelkor::func {

/// The `func` dialect: functions and their return.
class FuncDialect : public Dialect {
public:
  explicit FuncDialect(ZelkorContext* ctx);
  static StringRef getDialectNamespace() { return "func"; }

  /// The names of `func.func`'s record fields (`function_type`,
  /// `sym_name`, `sym_visibility`, in that order), made once so that the
  /// properties hooks of every function compare and reuse them.
  ArrayRef<StringAttr> getFuncFieldNames() const { return funcFieldNames; }
  /// The visibility keywords as attributes: `private`, `nested`, `public`.
  ArrayRef<StringAttr> getVisibilityNames() const { return visibilityNames; }
  /// The `function_type` attribute of a function of `inputs` to `results`,
  /// as the parser makes it: the last one made is remembered, since the
  /// functions of a module often share their type.
  TypeAttr getFunctionTypeAttr(ArrayRef<Type> inputs, ArrayRef<Type> results);

private:
  StringAttr funcFieldNames[3];
  StringAttr visibilityNames[3];
  TypeAttr lastFunctionType;
};

/// `func.func`: a function, a symbol whose one region (empty for a
/// declaration) is isolated from above and whose entry block takes the
/// function's arguments.
///
///   func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
///     return %arg0 : tensor<4xf32>
///   }
///   func.func private @g(i32) -> (i32, i32)
///
/// Its inherent attributes `function_type` (a type attribute holding a
/// function type), `sym_name` and the optional `sym_visibility` live in
/// the properties record; other attributes are discardable and are written
/// after `attributes`. Inside the body, ops of the `func` dialect are
/// written without the prefix (`return`).
class FuncOp : public Op<FuncOp, OpTrait::OneRegion, OpTrait::ZeroResults,
                         OpTrait::ZeroSuccessors, OpTrait::ZeroOperands,
                         OpTrait::OpInvariants, OpTrait::IsolatedFromAbove,
                         OpTrait::OwnDialectIsDefaultInRegions,
                         SymbolOpInterface::Trait> {
public:
  using Op::Op;

  struct Properties {
    Attribute function_type;
    Attribute sym_name;
    Attribute sym_visibility;
    bool operator==(const Properties& o) const {
      return function_type == o.function_type && sym_name == o.sym_name &&
             sym_visibility == o.sym_visibility;
    }
  };

  static StringRef getOperationName() { return "func.func"; }
  static ArrayRef<StringRef> getAttributeNames();

  /// A function with an empty body region (a declaration until a block is
  /// added, for example with `addEntryBlock`).
  static void build(OpBuilder& builder, OperationState& state, StringRef name,
                    FunctionType type);
  static FuncOp create(OpBuilder& builder, Location loc, StringRef name,
                       FunctionType type);

  FunctionType getFunctionType();
  StringRef getSymName();
  Region& getBody() { return getOperation()->getRegion(0); }
  bool isDeclaration() { return getBody().empty(); }
  /// Adds the entry block, with one argument per function input.
  Block* addEntryBlock();
  Properties& getProperties() {
    return getOperation()->getProperties<Properties>();
  }

  // Hooks.
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verifyInvariantsImpl();
  LogicalResult verify();

  // Properties record.
  static hash_code computePropertiesHash(const Properties& props);
  static LogicalResult setPropertiesFromAttr(Properties& props, Attribute attr,
                                             DiagnosticCallback emitError);
  static Attribute getPropertiesAsAttr(ZelkorContext* ctx,
                                       const Properties& props);
  static bool getPropertiesAsEntries(ZelkorContext* ctx,
                                     const Properties& props,
                                     SmallVectorImpl<NamedAttribute>& entries);
  static std::optional<Attribute>
  getInherentAttr(ZelkorContext* ctx, const Properties& props, StringRef name);
  static void setInherentAttr(Properties& props, StringRef name,
                              Attribute value);
  static void populateInherentAttrs(ZelkorContext* ctx, const Properties& props,
                                    NamedAttrList& attrs);
  static LogicalResult verifyInherentAttrs(OperationName name,
                                           NamedAttrList& attrs,
                                           DiagnosticCallback emitError);
};

/// `func.return`: ends a function's body and gives its results, whose
/// number and types must be the function's result types.
///
///   return %a, %b : i32, index
class ReturnOp
    : public Op<ReturnOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                OpTrait::ZeroSuccessors, OpTrait::VariadicOperands,
                OpTrait::IsTerminator, MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;

  static StringRef getOperationName() { return "func.return"; }
  static void build(OpBuilder& builder, OperationState& state,
                    ValueRange operands = {});
  static ReturnOp create(OpBuilder& builder, Location loc,
                         ValueRange operands = {});

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects);
};

} // namespace zelkor::func

#endif
