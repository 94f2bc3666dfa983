// Decimal conversion of the widest integers: the largest i65536 value to
// text and back, and a module of fifty 19,000-digit `i65536` constants
// (952 KB) parsed and printed. Both directions work in chunks of 19 digits,
// so each conversion costs one pass over the words per chunk.

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/APInt.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
using namespace zelkor;

// All 1024 words are ones, which is 2^65536 - 1, a number of 19,729 decimal digits.
APInt widest() {
  std::vector<uint64_t> ones(65536 / 64, ~0ULL);
  return APInt(65536, ones);
}

void BM_WidestToDecimal(benchmark::State& state) {
  APInt value = widest();
  for (auto _ : state) {
    // Must be unsigned: read as signed, the same bits are -1 and there would be almost nothing to
    // convert.
    std::string text = value.toString(/*isSigned=*/false);
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_WidestFromDecimal(benchmark::State& state) {
  // Converted once before the loop, so only the reading is timed. Its length is also the byte
  // count per iteration.
  std::string text = widest().toString(/*isSigned=*/false);
  for (auto _ : state) {
    std::optional<APInt> value = APInt::fromString(65536, text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
}

// Returns the same text on every call, because the seed starts from a fixed value; the parse and
// print benchmarks therefore work on identical input.
std::string makeWideConstants() {
  std::string text = "func.func @f() {\n";
  uint64_t seed = 1;
  for (int i = 0; i < 50; ++i) {
    // The leading 1 rules out a leading zero, and the loop adds 18,999 digits to make 19,000. That
    // is below the 19,729 digits of the widest value, so each constant fits its type.
    text += "  %c" + std::to_string(i) + " = arith.constant 1";
    for (int d = 1; d < 19000; ++d) {
      // Unsigned overflow wraps modulo 2^64, which this generator relies on. The seed carries over
      // from one constant to the next.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      // Takes the digit from the high bits, since the low bits of such a generator repeat after
      // short periods.
      text.push_back(static_cast<char>('0' + (seed >> 33) % 10));
    }
    text += " : i65536\n";
  }
  return text + "  return\n}\n";
}

void loadDialects(ZelkorContext& ctx) {
  ctx.getOrLoadDialect<func::FuncDialect>();
  ctx.getOrLoadDialect<arith::ArithDialect>();
}

void BM_ParseWideConstants(benchmark::State& state) {
  std::string text = makeWideConstants();
  for (auto _ : state) {
    // A fresh context per iteration keeps constants uniqued by an earlier pass from being found
    // again. Its setup and teardown are part of the measured time.
    ZelkorContext ctx;
    loadDialects(ctx);
    OwningOpRef<> module = parseSourceString(text, &ctx, "wide.zir");
    if (!module) {
      state.SkipWithError("the wide constants did not parse");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
}

void BM_PrintWideConstants(benchmark::State& state) {
  std::string text = makeWideConstants();
  ZelkorContext ctx;
  loadDialects(ctx);
  OwningOpRef<> module = parseSourceString(text, &ctx, "wide.zir");
  // The verification backs the assumeVerified flag set below, so it has to come before the
  // printing.
  if (!module || failed(verify(module.get()))) {
    state.SkipWithError("the wide constants did not parse and verify");
    return;
  }
  std::string out;
  OpPrintingFlags flags;
  flags.assumeVerified(true);
  for (auto _ : state) {
    // Without the clear, the text would pile up over the iterations, and the size taken after the
    // loop would no longer be that of one printing.
    out.clear();
    raw_string_ostream os(out);
    module->print(os, flags);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(out.size()));
}

} // namespace

BENCHMARK(BM_WidestToDecimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidestFromDecimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWideConstants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintWideConstants)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
