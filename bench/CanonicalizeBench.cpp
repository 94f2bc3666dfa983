// Canonicalising a generated module must take time linear in its size.
//
// The module repeats a group of five ops:
//
//   %c = arith.constant K : index        // kept
//   %d = arith.constant K : index        // unused: erased as dead
//   %n1 = bench.neg %c                   // folded away with %n2
//   %n2 = bench.neg %n1
//   bench.sink %n2                       // kept, now using %c
//
// so that every op is visited, two in five are erased as dead, two are
// removed by a pattern and one is modified. The time per op of the original
// module (the inverse of `items_per_second`) should stay flat from 10,000 to
// 1,000,000 ops.

#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/Rewrite/Canonicalizer.h"
#include "zelkor/Rewrite/PatternMatch.h"

#include <benchmark/benchmark.h>

#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace zelkor;

namespace {

/// `bench.neg`: pure negation; two in a row fold away.
struct NegOp : Op<NegOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                  OpTrait::OneOperand, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "bench.neg"; }
  static void build(OpBuilder&, OperationState& state, Value input) {
    state.addOperand(input);
    state.addType(input.getType());
  }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) {}
  static void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                          ZelkorContext* ctx);
};

/// `bench.sink`: uses a value; declares no effects, so it stays.
struct SinkOp : Op<SinkOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                   OpTrait::OneOperand> {
  using Op::Op;
  static StringRef getOperationName() { return "bench.sink"; }
  static void build(OpBuilder&, OperationState& state, Value input) {
    state.addOperand(input);
  }
};

struct FoldNegNeg : OpRewritePattern<NegOp> {
  using OpRewritePattern<NegOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(NegOp op,
                                PatternRewriter& rewriter) const override {
    auto inner = op->getOperand(0).getDefiningOp<NegOp>();
    if (!inner)
      return failure();
    rewriter.replaceOp(op, ValueRange(inner->getOperand(0)));
    return success();
  }
};

void NegOp::getCanonicalizationPatterns(RewritePatternSet& patterns,
                                        ZelkorContext* ctx) {
  patterns.add<FoldNegNeg>(ctx);
}

class BenchDialect : public Dialect {
public:
  explicit BenchDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BenchDialect>()) {
    addOperations<NegOp, SinkOp>();
  }
  static StringRef getDialectNamespace() { return "bench"; }
};

constexpr int64_t kOpsPerGroup = 5;

ModuleOp buildModule(ZelkorContext& ctx, int64_t numOps) {
  Location loc = UnknownLoc::get(&ctx);
  ModuleOp module = ModuleOp::create(loc);
  OpBuilder b = OpBuilder::atBlockEnd(module.getBody());
  for (int64_t i = 0; i < numOps / kOpsPerGroup; ++i) {
    IntegerAttr value = b.getIndexAttr(i % 64);
    Value c = arith::ConstantOp::create(b, loc, value).getResult();
    arith::ConstantOp::create(b, loc, value);
    Value n = b.create<NegOp>(loc, c).getResult();
    n = b.create<NegOp>(loc, n).getResult();
    b.create<SinkOp>(loc, n);
  }
  return module;
}

ZelkorContext& benchContext() {
  static ZelkorContext ctx;
  static bool loaded = (ctx.getOrLoadDialect<arith::ArithDialect>(),
                        ctx.getOrLoadDialect<BenchDialect>(), true);
  (void)loaded;
  return ctx;
}

void canonicalizeOne(benchmark::State& state, ModuleOp module, int64_t numOps) {
  if (failed(canonicalize(module)))
    state.SkipWithError("canonicalization failed");
  if (module.getBody()->getNumOperations() !=
      static_cast<size_t>(numOps / kOpsPerGroup * 2))
    state.SkipWithError("unexpected result");
}

/// Each iteration canonicalises a module built beforehand, the modules one
/// after the other, so that each lies in fresh memory in program order, as
/// a module read from a file does.
void BM_Canonicalize(benchmark::State& state) {
  ZelkorContext& ctx = benchContext();
  const int64_t numOps = state.range(0);
  std::vector<ModuleOp> modules;
  for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i)
    modules.push_back(buildModule(ctx, numOps));
  size_t next = 0;
  for (auto _ : state)
    canonicalizeOne(state, modules[next++], numOps);
  for (ModuleOp module : modules)
    module->erase();
#ifdef __GLIBC__
  // Give the memory back, so that the next row builds in fresh memory too.
  malloc_trim(0);
#endif
  state.SetItemsProcessed(state.iterations() * numOps);
}

/// The same, each module built in the memory that the previous one left:
/// the ops of a module then lie scattered, and every walk over them misses
/// the cache. Shown for comparison; it measures the allocator's state as
/// much as the rewriting.
void BM_CanonicalizeRecycledMemory(benchmark::State& state) {
  ZelkorContext& ctx = benchContext();
  const int64_t numOps = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    ModuleOp module = buildModule(ctx, numOps);
    state.ResumeTiming();
    canonicalizeOne(state, module, numOps);
    state.PauseTiming();
    module->erase();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * numOps);
}

} // namespace

// Iterations are fixed so that the modules can be built beforehand (about
// 180 bytes per op: 1,000,000 ops per row at most, 3,000,000 for the last).
BENCHMARK(BM_Canonicalize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({10'000})
    ->Iterations(100);
BENCHMARK(BM_Canonicalize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({100'000})
    ->Iterations(10);
BENCHMARK(BM_Canonicalize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({1'000'000})
    ->Iterations(3);
BENCHMARK(BM_CanonicalizeRecycledMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000);

BENCHMARK_MAIN();
