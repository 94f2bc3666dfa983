// Parsing with verification, and printing, of generated modules of 10k,
// 100k and 1M simple ops: one function whose body is a chain of
// `%N = bench.negate %M : i64` ops (one operand, one result, a custom
// form, no attributes).
//
// Besides the time per op, the parse benchmark reports `bytes_per_op`: the
// heap memory that a module keeps per op beyond the uniqued attributes and
// types (measured by parsing the same text a second time in the same
// context, so that every attribute, type and location already exists).

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

//===----------------------------------------------------------------------===//
// Heap accounting
//===----------------------------------------------------------------------===//

namespace {
std::atomic<int64_t> liveBytes{0};
// Each block records its size and start just before the returned pointer;
// the count is of the bytes asked for.
struct Header {
  void* base;
  size_t size;
};
// `align` is 0 for the allocations that ask for no alignment.
void* countedAlloc(size_t size, size_t align) {
  align = std::max(align ? align : alignof(std::max_align_t), alignof(Header));
  size_t total = size + sizeof(Header) + align;
  char* base = static_cast<char*>(std::malloc(total));
  if (!base)
    throw std::bad_alloc();
  uintptr_t start = reinterpret_cast<uintptr_t>(base + sizeof(Header));
  start = (start + align - 1) / align * align;
  auto* header = reinterpret_cast<Header*>(start - sizeof(Header));
  *header = Header{base, size};
  liveBytes += static_cast<int64_t>(header->size);
  return reinterpret_cast<void*>(start);
}
void countedFree(void* p) {
  if (!p)
    return;
  auto* header =
      reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header));
  liveBytes -= static_cast<int64_t>(header->size);
  std::free(header->base);
}
} // namespace

ZELKOR_BENCH_REPLACE_ALLOCATION_FUNCTIONS(countedAlloc, countedFree)

//===----------------------------------------------------------------------===//
// The benchmark dialect
//===----------------------------------------------------------------------===//

namespace bench {
using namespace zelkor;

/// `%r = bench.negate %x : i64`: the simple op of the generated modules.
class NegateOp : public Op<NegateOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                           OpTrait::ZeroSuccessors, OpTrait::OneOperand,
                           OpTrait::SameOperandsAndResultType,
                           MemoryEffectOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "bench.negate"; }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    OpAsmParser::UnresolvedOperand operand;
    Type type;
    if (parser.parseOperand(operand) || parser.parseColonType(type) ||
        parser.resolveOperand(operand, type, state.operands))
      return failure();
    state.addType(type);
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer << " ";
    printer.printOperand(getOperation()->getOperand(0));
    printer << " : " << getOperation()->getResult(0).getType();
  }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) {}
};

class BenchDialect : public Dialect {
public:
  explicit BenchDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BenchDialect>()) {
    addOperations<NegateOp>();
  }
  static StringRef getDialectNamespace() { return "bench"; }
};
} // namespace bench

namespace {
using namespace zelkor;

std::string makeModule(int64_t numOps) {
  std::string text = "func.func @chain(%arg0: i64) -> i64 {\n";
  text.reserve(static_cast<size_t>(numOps) * 36 + 64);
  std::string previous = "arg0";
  for (int64_t i = 0; i < numOps; ++i) {
    std::string name = std::to_string(i);
    text.append("  %").append(name).append(" = bench.negate %");
    text.append(previous).append(" : i64\n");
    previous = name;
  }
  text.append("  return %").append(previous).append(" : i64\n}\n");
  return text;
}

void loadDialects(ZelkorContext& ctx) {
  benchsupport::loadDialects<func::FuncDialect, bench::BenchDialect>(ctx);
}

void BM_ParseAndVerify(benchmark::State& state) {
  std::string text = makeModule(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = std::make_unique<ZelkorContext>();
    loadDialects(*ctx);
    state.ResumeTiming();
    OwningOpRef<> module = parseSourceString(text, ctx.get(), "bench.zir");
    if (!module || failed(verify(module.get())))
      state.SkipWithError("the generated module did not parse and verify");
    state.PauseTiming();
    module.reset();
    ctx.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));

  // Memory kept per op, beyond uniqued storage.
  ZelkorContext ctx;
  loadDialects(ctx);
  OwningOpRef<> first = parseSourceString(text, &ctx, "bench.zir");
  int64_t before = liveBytes.load();
  OwningOpRef<> second = parseSourceString(text, &ctx, "bench.zir");
  int64_t after = liveBytes.load();
  state.counters["bytes_per_op"] =
      static_cast<double>(after - before) / static_cast<double>(state.range(0));
}

void printBenchmark(benchmark::State& state, bool assumeVerified) {
  std::string text = makeModule(state.range(0));
  ZelkorContext ctx;
  loadDialects(ctx);
  OwningOpRef<> module = parseSourceString(text, &ctx, "bench.zir");
  if (!module || failed(verify(module.get()))) {
    state.SkipWithError("the generated module did not parse and verify");
    return;
  }
  std::string out;
  out.reserve(text.size() + 1024);
  OpPrintingFlags flags;
  flags.assumeVerified(assumeVerified);
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    module->print(os, flags);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(out.size()));
}

// The driver prints verified IR, so the printer need not check each op.
void BM_PrintVerified(benchmark::State& state) { printBenchmark(state, true); }
// Printing IR that may not verify checks every op first.
void BM_PrintChecked(benchmark::State& state) { printBenchmark(state, false); }

} // namespace

BENCHMARK(BM_ParseAndVerify)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintVerified)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintChecked)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
