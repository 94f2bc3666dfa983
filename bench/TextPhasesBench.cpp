// Each phase of a text round trip on its own (parse, verify, print,
// destroy) for modules shaped like real IR:
//   constants: one function of `%cN = arith.constant K : index` ops whose
//              values repeat every 1000, so printed names take suffixes;
//   shard:     many small functions holding every kind of shard op, with
//              repeating result-name hints and differing attribute values.
// Every op keeps its own file location. Items are ops; `bytes_per_op` is
// what parsing adds to the heap per op (uniqued storage included), and
// `resident_bytes_per_op` what it adds to the resident memory (which also
// sees the large tables and slabs that are mapped directly).

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

namespace {
std::atomic<int64_t> liveBytes{0};

void* countedAlloc(size_t size, size_t align) {
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!p)
    throw std::bad_alloc();
  liveBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}
void countedFree(void* p) {
  if (!p)
    return;
  liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
} // namespace

ZELKOR_BENCH_REPLACE_ALLOCATION_FUNCTIONS(countedAlloc, countedFree)

namespace {
using namespace zelkor;
using Clock = std::chrono::steady_clock;

using benchsupport::makeConstants;
using benchsupport::makeShardModule;

/// The resident memory of the process, in bytes.
int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

void loadDialects(ZelkorContext& ctx) {
  benchsupport::loadDialects<func::FuncDialect, arith::ArithDialect,
                             shard::ShardDialect>(ctx);
}

enum class Phase { Parse, Verify, Print, Destroy };

void runPhase(benchmark::State& state, const std::string& text, Phase phase) {
  int64_t numOps = state.range(0);
  double bytesPerOp = 0, residentPerOp = 0;
  for (auto _ : state) {
    ZelkorContext ctx;
    loadDialects(ctx);
    int64_t before = liveBytes.load();
    int64_t residentBefore = residentBytes();
    auto t0 = Clock::now();
    OwningOpRef<> module = parseSourceString(text, &ctx, "bench.zir");
    auto t1 = Clock::now();
    bytesPerOp = static_cast<double>(liveBytes.load() - before) /
                 static_cast<double>(numOps);
    residentPerOp = static_cast<double>(residentBytes() - residentBefore) /
                    static_cast<double>(numOps);
    if (!module || failed(verify(module.get()))) {
      state.SkipWithError("the generated module did not parse and verify");
      return;
    }
    auto t2 = Clock::now();
    std::string out;
    {
      raw_string_ostream os(out);
      OpPrintingFlags flags;
      flags.assumeVerified();
      module->print(os, flags);
    }
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(out.data());
    module.reset();
    auto t4 = Clock::now();
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double>(b - a).count();
    };
    switch (phase) {
    case Phase::Parse:
      state.SetIterationTime(seconds(t0, t1));
      break;
    case Phase::Verify:
      state.SetIterationTime(seconds(t1, t2));
      break;
    case Phase::Print:
      state.SetIterationTime(seconds(t2, t3));
      break;
    case Phase::Destroy:
      state.SetIterationTime(seconds(t3, t4));
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * numOps);
  state.counters["bytes_per_op"] = bytesPerOp;
  state.counters["resident_bytes_per_op"] = residentPerOp;
}

template <Phase P> void BM_Constants(benchmark::State& state) {
  runPhase(state, makeConstants(state.range(0)), P);
}
template <Phase P> void BM_Shard(benchmark::State& state) {
  runPhase(state, makeShardModule(state.range(0)), P);
}

#define PHASE_BENCH(fn, phase)                                                 \
  BENCHMARK(fn<Phase::phase>)                                                  \
      ->Name(#fn "/" #phase)                                                   \
      ->Apply(benchsupport::moduleSizes)                                       \
      ->UseManualTime()                                                        \
      ->Unit(benchmark::kMillisecond)

PHASE_BENCH(BM_Constants, Parse);
PHASE_BENCH(BM_Constants, Verify);
PHASE_BENCH(BM_Constants, Print);
PHASE_BENCH(BM_Constants, Destroy);
PHASE_BENCH(BM_Shard, Parse);
PHASE_BENCH(BM_Shard, Verify);
PHASE_BENCH(BM_Shard, Print);
PHASE_BENCH(BM_Shard, Destroy);

} // namespace

BENCHMARK_MAIN();
