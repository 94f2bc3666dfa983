// The `arith` dialect and its constant op.
#ifndef ZELKOR_DIALECT_ARITH_ARITHOPS_H
#define ZELKOR_DIALECT_ARITH_ARITHOPS_H

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/OpImplementation.h"

namespace zelkor::arith {

/// The `arith` dialect: here only its constant op.
class ArithDialect : public Dialect {
public:
  explicit ArithDialect(ZelkorContext* ctx);
  static StringRef getDialectNamespace() { return "arith"; }

  /// What `ConstantOp::materialize` makes of the same arguments.
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
};

/// `arith.constant`: a constant integer, index or floating-point value.
///
///   %c4 = arith.constant 4 : index
///   %c-3_i64 = arith.constant -3 : i64
///   %true = arith.constant true
///
/// Its one inherent attribute, `value`, is kept in the properties record;
/// the result has the value's type. The op is pure and constant-like, and
/// names its result after its value: `%c<value>` for index,
/// `%c<value>_<type>` for other integers (`%true`/`%false` for `i1`),
/// `%cst` otherwise.
class ConstantOp
    : public Op<ConstantOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                OpTrait::ZeroSuccessors, OpTrait::ZeroOperands,
                OpTrait::OpInvariants, OpTrait::ConstantLike,
                ConditionallySpeculatable::Trait,
                OpTrait::AlwaysSpeculatableImplTrait,
                MemoryEffectOpInterface::Trait, OpAsmOpInterface::Trait> {
public:
  using Op::Op;

  struct Properties {
    /// A `TypedAttr`; null only while an op is being read or built.
    Attribute value;
    bool operator==(const Properties& o) const { return value == o.value; }
  };

  static StringRef getOperationName() { return "arith.constant"; }
  static ArrayRef<StringRef> getAttributeNames();
  static StringRef getValueAttrName() { return "value"; }

  /// Whether a constant of `type` can hold `value`: an integer attribute of
  /// a signless integer or index type, or a float attribute of a float
  /// type, whose type is `type` itself.
  static bool isBuildableWith(Attribute value, Type type);
  /// A new constant of `value` at the builder's insertion point, or null
  /// when `isBuildableWith` says no.
  static ConstantOp materialize(OpBuilder& builder, Attribute value, Type type,
                                Location loc);

  static void build(OpBuilder& builder, OperationState& state, TypedAttr value);
  /// A constant whose result type is given apart from its value (they must
  /// agree for the op to verify).
  static void build(OpBuilder& builder, OperationState& state, Type type,
                    TypedAttr value);
  static ConstantOp create(OpBuilder& builder, Location loc, TypedAttr value);
  static ConstantOp create(OpBuilder& builder, Location loc, Type type,
                           TypedAttr value);

  TypedAttr getValue();
  Attribute getValueAttr() { return getProperties().value; }
  void setValueAttr(TypedAttr value) { getProperties().value = value; }
  Properties& getProperties() {
    return getOperation()->getProperties<Properties>();
  }

  // Hooks.
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verifyInvariantsImpl();
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects);
  void getAsmResultNames(OpAsmSetValueNameFn setName);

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

} // namespace zelkor::arith

#endif
