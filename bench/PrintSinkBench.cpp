// The text printer on its own: the modules of RealIRBench (named constants
// in one function; every kind of shard op in many small functions) printed
// at 10,000, 100,000 and 1,000,000 ops into
//
//   discard  a stream that drops what it is given, so that the time is the
//            printer's alone
//   string   a fresh string, as RealIRBench's print phase does; at a million
//            ops the string's growth touches fresh memory that the smaller
//            runs take back from the heap
//
// Each run reports items_per_second (ops printed per second).
//
//   build/bench/PrintSinkBench [--benchmark_filter=shards/discard]

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include "RealIRShapes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

using namespace zelkor;

namespace {

using benchsupport::Shape;

ZelkorContext& benchContext() { return benchsupport::shapeContext(); }

/// A parsed and verified module with its op count, made on first use;
/// null when the workload cannot be made.
struct Workload {
  OwningOpRef<> module;
  int64_t ops = 0;
};

Workload& getWorkload(Shape shape, int64_t n) {
  static std::map<std::pair<int, int64_t>, Workload> cache;
  Workload& w = cache[{static_cast<int>(shape), n}];
  if (w.module)
    return w;
  std::string text = benchsupport::makeShapeText(shape, n);
  w.module = parseSourceString(text, &benchContext(), "bench.zir");
  if (w.module && failed(verify(w.module.get())))
    w.module.reset();
  w.ops = 0;
  if (w.module)
    w.module->walk([&](Operation*) { ++w.ops; });
  return w;
}

/// Drops what it is given.
class DiscardStream : public raw_ostream {
public:
  void write(const char*, size_t size) override { written += size; }
  uint64_t tell() const override { return written; }

private:
  uint64_t written = 0;
};

void runPrint(benchmark::State& state, Shape shape, bool intoString) {
  Workload& w = getWorkload(shape, state.range(0));
  if (!w.module) {
    state.SkipWithError("the workload does not parse or verify");
    for (auto _ : state) {
    }
    return;
  }
  OpPrintingFlags flags;
  flags.assumeVerified(true);
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (intoString) {
      std::string out;
      raw_string_ostream os(out);
      w.module->print(os, flags);
      bytes = out.size();
      benchmark::DoNotOptimize(out.data());
    } else {
      DiscardStream os;
      w.module->print(os, flags);
      bytes = os.tell();
    }
  }
  state.SetItemsProcessed(state.iterations() * w.ops);
  state.counters["ops"] = static_cast<double>(w.ops);
  state.counters["B_per_op"] =
      static_cast<double>(bytes) / static_cast<double>(w.ops);
}

void registerAll() {
  for (auto [shapeName, shape] : benchsupport::kShapes)
    for (bool intoString : {false, true}) {
      std::string name =
          std::string(shapeName) + (intoString ? "/string" : "/discard");
      benchsupport::registerShapeBenchmark(
          name, [shape = shape, intoString](benchmark::State& s) {
            runPrint(s, shape, intoString);
          });
    }
}
[[maybe_unused]] const bool registered = (registerAll(), true);

} // namespace

BENCHMARK_MAIN();
