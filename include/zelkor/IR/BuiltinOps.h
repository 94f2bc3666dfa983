// The builtin dialect and `builtin.module`.
#ifndef ZELKOR_IR_BUILTINOPS_H
#define ZELKOR_IR_BUILTINOPS_H

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/OpImplementation.h"

namespace zelkor {

/// The builtin dialect: builtin types, attributes and `builtin.module`.
class BuiltinDialect : public Dialect {
public:
  explicit BuiltinDialect(ZelkorContext* ctx);
  static StringRef getDialectNamespace() { return "builtin"; }
};

/// `builtin.module`: the top of every IR; a symbol table with one block.
class ModuleOp : public Op<ModuleOp, OpTrait::OneRegion, OpTrait::ZeroResults,
                           OpTrait::ZeroSuccessors, OpTrait::ZeroOperands,
                           OpTrait::IsolatedFromAbove, OpTrait::NoTerminator,
                           OpTrait::SymbolTable> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "builtin.module"; }
  static void build(OpBuilder& builder, OperationState& state,
                    std::optional<StringRef> name = std::nullopt);
  /// A new module with an empty body, not inserted anywhere.
  static ModuleOp create(Location loc,
                         std::optional<StringRef> name = std::nullopt);
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  LogicalResult verifyInvariantsImpl() { return success(); }

  Block* getBody() { return &getOperation()->getRegion(0).front(); }
  Region& getBodyRegion() { return getOperation()->getRegion(0); }
  std::optional<StringRef> getName();
};

} // namespace zelkor

#endif
