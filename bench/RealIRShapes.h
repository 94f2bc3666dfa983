// The two shapes of real IR that the per-phase benchmarks share: one
// function of named constants, and a module of every kind of shard op in
// small functions.
#ifndef ZELKOR_BENCH_REALIRSHAPES_H
#define ZELKOR_BENCH_REALIRSHAPES_H

#include "shard/ShardDialect.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"

#include "BenchSupport.h"

#include <string>
#include <utility>

namespace zelkor::benchsupport {

enum class Shape { Constants, Shards };

/// Each shape with the name its benchmarks start with.
inline constexpr std::pair<const char*, Shape> kShapes[] = {
    {"constants", Shape::Constants},
    {"shards", Shape::Shards},
};

/// The text of `shape` with about `n` ops.
inline std::string makeShapeText(Shape shape, int64_t n) {
  return shape == Shape::Constants ? makeConstants(n) : runShardModuleScript(n);
}

/// Registers `run` as benchmark `name` at every module size, timed in real
/// milliseconds with repetitions enough to settle, few enough that a
/// million ops stays within seconds.
template <typename Fn>
void registerShapeBenchmark(const std::string& name, Fn run) {
  benchmark::RegisterBenchmark(name.c_str(), run)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Apply(moduleSizes)
      ->MinTime(0.5);
}

/// The context the shapes are parsed into, with their dialects loaded.
inline ZelkorContext& shapeContext() {
  return programContext(loadDialects<func::FuncDialect, arith::ArithDialect,
                                     shard::ShardDialect>);
}

} // namespace zelkor::benchsupport

#endif
