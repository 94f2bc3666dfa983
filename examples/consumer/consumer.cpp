// Uses the libraries as a program outside this repository would: parse a
// module from a string, verify it, add a sharding and a collective with the
// builders, print it, write it as bytecode and read it back. Exits non-zero,
// with a message, when a step fails.

#include "shard/ShardDialect.h"
#include "shard/ShardOps.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Builders.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Version.h"

#include <string>

using namespace zelkor;

namespace {

constexpr const char* kModule = R"(shard.grid @grid0(shape = 2x4)
func.func @f(%arg0: tensor<4x8xf32>) -> tensor<4x8xf32> {
  return %arg0 : tensor<4x8xf32>
}
)";

int fail(const char* step) {
  errs() << "consumer: " << step << " failed\n";
  return 1;
}

} // namespace

int main() {
  // A context owns every type, attribute and op name; the dialects a module
  // uses are loaded into it before parsing.
  ZelkorContext ctx;
  ctx.getOrLoadDialect<func::FuncDialect>();
  ctx.getOrLoadDialect<shard::ShardDialect>();

  // Diagnostics go to the handlers installed on the context; without one
  // they are printed to stderr.
  unsigned errors = 0;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic& d) {
    if (d.getSeverity() == DiagnosticSeverity::Error)
      ++errors;
    printDiagnostic(errs(), d);
    return success();
  });

  // Parsing gives an owning handle: the module is freed with it.
  OwningOpRef<> module = parseSourceString(kModule, &ctx, "consumer.zir");
  if (!module || failed(verify(module.get())))
    return fail("parsing and verifying");

  // Add a sharding of the argument and an all-reduce over grid axis 1 before
  // the function's return, and return the reduced value.
  auto moduleOp = cast<ModuleOp>(module.get());
  auto function = cast<func::FuncOp>(&moduleOp.getBody()->back());
  Block& entry = function.getBody().front();
  Operation* ret = &entry.back();
  OpBuilder builder(&ctx);
  builder.setInsertionPoint(ret);
  Location loc = FileLineColLoc::get(&ctx, "consumer.cpp", 1, 1);
  Value arg = entry.getArgument(0);
  auto sharding =
      shard::ShardingOp::create(builder, loc, "grid0",
                                {shard::GridAxesAttr::get(&ctx, {0}),
                                 shard::GridAxesAttr::get(&ctx, {1})},
                                {}, {});
  auto annotated =
      shard::ShardOp::create(builder, loc, arg, sharding.getResult(), false);
  auto sum =
      shard::AllReduceOp::create(builder, loc, annotated.getResult(), "grid0",
                                 {1}, shard::ReductionKind::Sum);
  ret->setOperand(0, sum.getResult());
  if (failed(verify(module.get())))
    return fail("verifying the built module");

  std::string text;
  raw_string_ostream os(text);
  module->print(os);
  outs() << text << "\n";

  // Bytecode: write, read back into a second context, and print the same.
  std::string bytes;
  raw_string_ostream bytesOs(bytes);
  if (failed(writeBytecodeToStream(module.get(), bytesOs)))
    return fail("writing bytecode");
  ZelkorContext other;
  other.getOrLoadDialect<func::FuncDialect>();
  other.getOrLoadDialect<shard::ShardDialect>();
  OwningOpRef<> reread = readBytecode(bytes, &other, "consumer.zirbc");
  if (!reread)
    return fail("reading bytecode");
  std::string again;
  raw_string_ostream againOs(again);
  reread->print(againOs);
  if (again != text)
    return fail("the bytecode round trip");

  outs() << "built with ZelkorShardDialect " << ZELKOR_VERSION_STRING << ", "
         << bytes.size() << " bytes of bytecode, " << errors << " errors\n";
  return errors == 0 ? 0 : 1;
}
