// The reader takes dense arrays only of the element types the text form has
// (signless i1, i8, i16, i32, i64, f32, f64): a `ui64` array read from
// bytecode passed as a shard.grid shape, printed as `2x4` and read back as
// another IR.

#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/IR/Builders.h"
#include "zelkor/IR/BuiltinOps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace zelkor;

namespace {

/// Writes a module whose only attribute is an array of two `element`s and
/// reads it back; returns the diagnostics (empty when it read back).
std::string roundTripArrayOf(ZelkorContext& ctx, Type element) {
  std::string diagnostics;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic& d) {
    diagnostics += d.str() + "\n";
    return success();
  });
  OpBuilder builder(&ctx);
  ModuleOp module = ModuleOp::create(builder.getUnknownLoc());
  unsigned width = 8;
  if (auto i = dyn_cast<IntegerType>(element))
    width = i.getWidth();
  else if (auto f = dyn_cast<FloatType>(element))
    width = f.getWidth();
  std::string raw(2 * (width == 1 ? 1 : width / 8), '\0');
  module->setDiscardableAttr(
      "a",
      DenseArrayAttr::get(element, 2, ArrayRef<char>(raw.data(), raw.size())));
  std::string bytes;
  raw_string_ostream os(bytes);
  EXPECT_TRUE(succeeded(writeBytecodeToStream(module, os)));
  module->erase();
  OwningOpRef<> read = readBytecode(bytes, &ctx, "a.zirbc");
  EXPECT_EQ(!read, !diagnostics.empty()) << diagnostics;
  return diagnostics;
}

TEST(BytecodeDenseArrayElementTest, OnlyTheTextFormsElementTypesRead) {
  ZelkorContext ctx;
  for (unsigned width : {1u, 8u, 16u, 32u, 64u})
    EXPECT_EQ(roundTripArrayOf(ctx, IntegerType::get(&ctx, width)), "");
  EXPECT_EQ(roundTripArrayOf(ctx, FloatType::get(&ctx, FloatType::F32)), "");
  EXPECT_EQ(roundTripArrayOf(ctx, FloatType::get(&ctx, FloatType::F64)), "");

  const std::pair<Type, const char*> refused[] = {
      {IntegerType::get(&ctx, 64, IntegerType::Unsigned), "ui64"},
      {IntegerType::get(&ctx, 8, IntegerType::Signed), "si8"},
      {FloatType::get(&ctx, FloatType::F16), "f16"},
      {FloatType::get(&ctx, FloatType::BF16), "bf16"},
  };
  for (const auto& [element, name] : refused) {
    std::string diagnostics = roundTripArrayOf(ctx, element);
    EXPECT_NE(diagnostics.find(std::string("malformed bytecode: dense array "
                                           "of ") +
                               name),
              std::string::npos)
        << diagnostics;
  }
}

} // namespace
