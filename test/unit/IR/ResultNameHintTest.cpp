// The printer keeps its own copy of a result-name hint: a hint may be built
// in a buffer that is gone (or reused) once the hook returns, as
// arith.constant's `%c123_i64` names are.

#include "zelkor/IR/Builders.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelkor;

namespace {

/// Names its results `%<name>` from a buffer it wipes before returning.
class TransientHintOp
    : public Op<TransientHintOp, OpTrait::VariadicResults,
                OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "hint.transient"; }
  LogicalResult verifyInvariantsImpl() { return success(); }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    std::string name = "a_hint_longer_than_any_small_string";
    setName(getOperation()->getResult(0), name);
    name.assign(name.size(), 'x');
  }
};

class HintDialect : public Dialect {
public:
  explicit HintDialect(ZelkorContext* ctx)
      : Dialect("hint", ctx, TypeID::get<HintDialect>()) {
    addOperations<TransientHintOp>();
  }
  static StringRef getDialectNamespace() { return "hint"; }
};

} // namespace

TEST(ResultNameHintTest, HintOutlivesTheBufferItCameFrom) {
  ZelkorContext ctx;
  ctx.getOrLoadDialect<HintDialect>();
  OpBuilder builder(&ctx);
  ModuleOp module = ModuleOp::create(builder.getUnknownLoc());
  builder.setInsertionPointToEnd(module.getBody());
  for (int i = 0; i < 2; ++i) {
    OperationState state(builder.getUnknownLoc(),
                         TransientHintOp::getOperationName());
    state.addType(builder.getI64Type());
    builder.create(state);
  }
  std::string text;
  raw_string_ostream os(text);
  module->print(os);
  module->erase();
  EXPECT_EQ(text, "module {\n"
                  "  %a_hint_longer_than_any_small_string = "
                  "\"hint.transient\"() : () -> i64\n"
                  "  %a_hint_longer_than_any_small_string_0 = "
                  "\"hint.transient\"() : () -> i64\n"
                  "}");
}
