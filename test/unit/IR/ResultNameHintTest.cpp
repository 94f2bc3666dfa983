// The printer keeps its own copy of a result-name hint: a hint may be built
// in a buffer that is gone (or reused) once the hook returns, as
// arith.constant's `%c123_i64` names are.

#include "zelkor/IR/Builders.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelkor;

namespace {

/// Names its results `%<name>`, `%<name>_r1`, ... from a buffer it wipes
/// before returning.
class TransientHintOp : public Op<TransientHintOp, OpTrait::VariadicResults,
                                  OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "hint.transient"; }
  LogicalResult verifyInvariantsImpl() { return success(); }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    for (unsigned i = 0, e = getOperation()->getNumResults(); i < e; ++i) {
      std::string name = "a_hint_longer_than_any_small_string";
      if (i != 0)
        name += "_r" + std::to_string(i);
      setName(getOperation()->getResult(i), name);
      name.assign(name.size(), 'x');
    }
  }
};

/// Names its result after its `name` attribute.
class NamedHintOp : public Op<NamedHintOp, OpTrait::VariadicResults,
                              OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "hint.named"; }
  LogicalResult verifyInvariantsImpl() { return success(); }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    if (auto name = getOperation()->getAttrOfType<StringAttr>("name"))
      setName(getOperation()->getResult(0), name.getValue());
  }
};

class HintDialect : public Dialect {
public:
  explicit HintDialect(ZelkorContext* ctx)
      : Dialect("hint", ctx, TypeID::get<HintDialect>()) {
    addOperations<TransientHintOp, NamedHintOp>();
  }
  static StringRef getDialectNamespace() { return "hint"; }
};

} // namespace

// The hints of one op are kept together in a buffer of the printer that
// grows as they need; the op of four results outgrows it twice.
TEST(ResultNameHintTest, HintOutlivesTheBufferItCameFrom) {
  ZelkorContext ctx;
  ctx.getOrLoadDialect<HintDialect>();
  OpBuilder builder(&ctx);
  ModuleOp module = ModuleOp::create(builder.getUnknownLoc());
  builder.setInsertionPointToEnd(module.getBody());
  for (int results : {1, 1, 4}) {
    OperationState state(builder.getUnknownLoc(),
                         TransientHintOp::getOperationName());
    for (int i = 0; i < results; ++i)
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
                  "  %a_hint_longer_than_any_small_string_1, "
                  "%a_hint_longer_than_any_small_string_r1, "
                  "%a_hint_longer_than_any_small_string_r2, "
                  "%a_hint_longer_than_any_small_string_r3 = "
                  "\"hint.transient\"() : () -> (i64, i64, i64, i64)\n"
                  "}");
}

// Repeated hints take the first free suffix `_0`, `_1`, ...; a hint that
// spells a name given earlier (with or without a suffix) is itself made
// unique, and a suffix the printer would not write (`_00`) is no clash.
TEST(ResultNameHintTest, RepeatedAndSuffixLikeHintsStayUnique) {
  struct Case {
    std::vector<std::string> hints;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"x_1", "x", "x", "x", "x_2", "x_0"},
       {"x_1", "x", "x_0", "x_2", "x_2_0", "x_0_0"}},
      {{"a", "a_0", "a", "a_0"}, {"a", "a_0", "a_1", "a_0_0"}},
      {{"b", "b", "b_00", "b_01", "b_0"},
       {"b", "b_0", "b_00", "b_01", "b_0_0"}},
      {{"7", "_7", "_7_0"}, {"_7", "_7_0", "_7_0_0"}},
      {{"c_", "c_", "c__0"}, {"c_", "c__0", "c__0_0"}},
  };
  for (const Case& c : cases) {
    ZelkorContext ctx;
    ctx.getOrLoadDialect<HintDialect>();
    OpBuilder builder(&ctx);
    ModuleOp module = ModuleOp::create(builder.getUnknownLoc());
    builder.setInsertionPointToEnd(module.getBody());
    for (const std::string& hint : c.hints) {
      OperationState state(builder.getUnknownLoc(),
                           NamedHintOp::getOperationName());
      state.addType(builder.getI64Type());
      state.addAttribute("name", builder.getStringAttr(hint));
      builder.create(state);
    }
    std::string text;
    raw_string_ostream os(text);
    module->print(os);
    module->erase();
    std::vector<std::string> names;
    for (size_t at = text.find('%'); at != std::string::npos;
         at = text.find('%', at + 1))
      names.push_back(text.substr(at + 1, text.find(' ', at) - at - 1));
    EXPECT_EQ(names, c.names) << text;
  }
}

// Block arguments take `%argN` names from the same table as hints: a hint
// that spells an argument's name gets a suffix, and so does an argument of
// a later block whose name a hint took first.
TEST(ResultNameHintTest, ArgumentNamesAndHintsStayUnique) {
  ZelkorContext ctx;
  ctx.allowUnregisteredDialects();
  ctx.getOrLoadDialect<HintDialect>();
  OpBuilder builder(&ctx);
  Location loc = builder.getUnknownLoc();
  Type i64 = builder.getI64Type();
  ModuleOp module = ModuleOp::create(loc);
  builder.setInsertionPointToEnd(module.getBody());
  OperationState holder(loc, "test.holder");
  holder.addRegion();
  Region& region = builder.create(holder)->getRegion(0);
  Block& entry = region.emplaceBlock();
  entry.addArgument(i64, loc);
  builder.setInsertionPointToEnd(&entry);
  for (const char* hint : {"arg0", "arg1"}) {
    OperationState state(loc, NamedHintOp::getOperationName());
    state.addType(i64);
    state.addAttribute("name", builder.getStringAttr(hint));
    builder.create(state);
  }
  Block& next = region.emplaceBlock();
  next.addArgument(i64, loc);
  next.addArgument(i64, loc);
  std::string text;
  raw_string_ostream os(text);
  module->print(os);
  module->erase();
  EXPECT_EQ(text,
            "module {\n"
            "  \"test.holder\"() ({\n"
            "  ^bb0(%arg0: i64):\n"
            "    %arg0_0 = \"hint.named\"() {name = \"arg0\"} : () -> i64\n"
            "    %arg1 = \"hint.named\"() {name = \"arg1\"} : () -> i64\n"
            "  ^bb1(%arg1_0: i64, %arg2: i64):\n"
            "  }) : () -> ()\n"
            "}");
}
