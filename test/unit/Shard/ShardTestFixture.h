// A module to build shard ops in, with the dialect loaded and the
// diagnostics of the current check captured.
#ifndef SHARD_TEST_UNIT_SHARDTESTFIXTURE_H
#define SHARD_TEST_UNIT_SHARDTESTFIXTURE_H

#include "shard/ShardOps.h"

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelkor::shard::test {

class ShardTest : public ::testing::Test {
protected:
  ShardTest() : builder(&ctx) {
    ctx.getOrLoadDialect<ShardDialect>();
    module = ModuleOp::create(builder.getUnknownLoc());
    builder.setInsertionPointToEnd(module.getBody());
  }
  ~ShardTest() override { module->erase(); }

  Location loc() { return builder.getUnknownLoc(); }
  GridOp makeGrid(StringRef name, ArrayRef<int64_t> shape) {
    return GridOp::create(builder, loc(), name, shape);
  }

  /// Verifies the module (ops, then symbol uses) and returns every message,
  /// as "error: <text>".
  std::vector<std::string> verifyModule() {
    CapturedDiagnostics diags(&ctx);
    (void)verify(module);
    return diags.messages();
  }

  static std::string print(Operation* op) {
    std::string text;
    raw_string_ostream os(text);
    op->print(os);
    return text;
  }

  ZelkorContext ctx;
  OpBuilder builder;
  ModuleOp module;
};

} // namespace zelkor::shard::test

#endif
