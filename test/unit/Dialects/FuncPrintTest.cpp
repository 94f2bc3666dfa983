// The `func` ops in text: the names they are written with in each region.

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"

#include <gtest/gtest.h>

using namespace zelkor;

namespace {

TEST(FuncPrintTest, AnOpDropsItsPrefixOnlyWhereItsDialectIsTheDefault) {
  // A kind met in a function's body, where `func` is the default dialect,
  // then in the module's body, then in a function again. Printed as if
  // verified, so that the op outside a function keeps its custom form.
  ZelkorContext ctx;
  ctx.getOrLoadDialect<func::FuncDialect>();
  const char* text = "func.func @f() {\n"
                     "  return\n"
                     "}\n"
                     "func.return\n"
                     "func.func @g() {\n"
                     "  return\n"
                     "}\n"
                     "func.return\n";
  OwningOpRef<> module = parseSourceString(text, &ctx, "t.zir");
  ASSERT_TRUE(module);
  std::string out;
  raw_string_ostream os(out);
  module->print(os, OpPrintingFlags().assumeVerified());
  EXPECT_EQ(out, "module {\n"
                 "  func.func @f() {\n"
                 "    return\n"
                 "  }\n"
                 "  func.return\n"
                 "  func.func @g() {\n"
                 "    return\n"
                 "  }\n"
                 "  func.return\n"
                 "}");
}

} // namespace
