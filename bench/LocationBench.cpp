// Making file-line-column locations, as the parser and the bytecode reader
// do (one per op, in file order) and in the rarer orders: every location
// asked for again, and locations in shuffled order. Each iteration makes
// its locations in a fresh context.
//
//   build/bench/LocationBench [--benchmark_filter=...]

#include "zelkor/IR/BuiltinOps.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zelkor;

namespace {
/// Lines and columns of `n` ops in file order: mostly one per line, now and
/// then a few on one line.
std::vector<std::pair<unsigned, unsigned>> opPositions(int64_t n) {
  std::vector<std::pair<unsigned, unsigned>> positions;
  unsigned line = 1;
  for (int64_t i = 0; i < n; ++i) {
    unsigned column = i % 16 == 15 ? 30 : 3;
    positions.push_back({line, column});
    if (column == 3 && i % 16 != 14)
      ++line;
  }
  return positions;
}

void run(benchmark::State& state,
         const std::vector<std::pair<unsigned, unsigned>>& positions,
         int passes) {
  // The name as the parser passes it: the same buffer every time.
  std::string file = "input.zir";
  for (auto _ : state) {
    ZelkorContext ctx;
    for (int pass = 0; pass < passes; ++pass)
      for (auto [line, column] : positions)
        benchmark::DoNotOptimize(FileLineColLoc::get(&ctx, file, line, column));
  }
  state.SetItemsProcessed(state.iterations() * passes *
                          static_cast<int64_t>(positions.size()));
}

void BM_LocationsInFileOrder(benchmark::State& state) {
  run(state, opPositions(state.range(0)), 1);
}
BENCHMARK(BM_LocationsInFileOrder)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);

void BM_LocationsAskedTwice(benchmark::State& state) {
  run(state, opPositions(state.range(0)), 2);
}
BENCHMARK(BM_LocationsAskedTwice)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);

void BM_LocationsShuffled(benchmark::State& state) {
  auto positions = opPositions(state.range(0));
  std::shuffle(positions.begin(), positions.end(), std::mt19937(1));
  run(state, positions, 1);
}
BENCHMARK(BM_LocationsShuffled)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
