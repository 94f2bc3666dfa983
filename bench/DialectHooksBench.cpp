// The func and arith dialects' own hooks, measured apart from the parser,
// printer and bytecode code that call them:
//
//   constant_hints    arith.constant's result name hint, on constants of
//                     index, i64, i32 and i1 whose values repeat every 1000
//   func_to_attr      func.func's properties record as one attribute (what
//                     the bytecode writer asks of every function)
//   func_from_attr    that attribute back into the record (what the reader
//                     does for every function)
//   func_inherent     func.func's inherent attributes by name (`sym_name`,
//                     `function_type`), as symbol tables and the generic
//                     printer ask for them
//
// at 10,000, 100,000 and 1,000,000 ops, reporting ops per second.
//
//   build/bench/DialectHooksBench [--benchmark_filter=constant_hints]

#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/IR/ZelkorContext.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace zelkor;

namespace {

/// A context with the two dialects and a module of `n` ops of one kind.
struct Fixture {
  std::unique_ptr<ZelkorContext> ctx;
  OwningOpRef<ModuleOp> module;
  std::vector<Operation*> ops;

  explicit Fixture(size_t n, bool functions) : ctx(new ZelkorContext()) {
    benchsupport::loadDialects<func::FuncDialect, arith::ArithDialect>(*ctx);
    OpBuilder b(ctx.get());
    Location loc = UnknownLoc::get(ctx.get());
    module.reset(ModuleOp::create(loc));
    b.setInsertionPointToEnd(module->getBody());
    ops.reserve(n);
    if (functions) {
      Type i64 = b.getI64Type();
      FunctionType type = b.getFunctionType({i64, b.getIndexType()}, {i64});
      char name[32];
      for (size_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof(name), "f%zu", i);
        ops.push_back(func::FuncOp::create(b, loc, name, type).getOperation());
      }
      return;
    }
    Type types[] = {b.getIndexType(), b.getI64Type(), b.getI32Type()};
    for (size_t i = 0; i < n; ++i) {
      int64_t value = static_cast<int64_t>(i % 1000) - 500;
      TypedAttr attr = i % 4 == 3
                           ? TypedAttr(b.getBoolAttr(value & 1))
                           : TypedAttr(b.getIntegerAttr(types[i % 4], value));
      ops.push_back(arith::ConstantOp::create(b, loc, attr).getOperation());
    }
  }
};

void report(benchmark::State& state, size_t n) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void constantHints(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n, /*functions=*/false);
  for (auto _ : state) {
    size_t bytes = 0;
    for (Operation* op : f.ops)
      OpAsmOpInterface(op).getAsmResultNames(
          [&](Value, StringRef name) { bytes += name.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  report(state, n);
}

void funcToAttr(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n, /*functions=*/true);
  // The dictionaries are made before the timing, which then measures the
  // conversion and the uniquer's lookup of an existing dictionary.
  for (Operation* op : f.ops)
    benchmark::DoNotOptimize(op->getPropertiesAsAttribute());
  for (auto _ : state)
    for (Operation* op : f.ops)
      benchmark::DoNotOptimize(op->getPropertiesAsAttribute());
  report(state, n);
}

void funcFromAttr(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n, /*functions=*/true);
  std::vector<Attribute> attrs;
  attrs.reserve(n);
  for (Operation* op : f.ops)
    attrs.push_back(op->getPropertiesAsAttribute());
  auto emitError = [&]() { return f.ops.front()->emitError(); };
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i)
      if (failed(f.ops[i]->setPropertiesFromAttribute(attrs[i], emitError)))
        state.SkipWithError("a function's record did not convert back");
  report(state, n);
}

void funcInherent(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  Fixture f(n, /*functions=*/true);
  for (auto _ : state)
    for (Operation* op : f.ops) {
      benchmark::DoNotOptimize(op->getInherentAttr("sym_name"));
      benchmark::DoNotOptimize(op->getInherentAttr("function_type"));
    }
  report(state, n);
}

} // namespace

BENCHMARK(constantHints)
    ->Name("constant_hints")
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(funcToAttr)
    ->Name("func_to_attr")
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(funcFromAttr)
    ->Name("func_from_attr")
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(funcInherent)
    ->Name("func_inherent")
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
