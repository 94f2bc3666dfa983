// Each phase of handling a module, measured on its own, on modules shaped
// like real IR rather than chains of unnamed ops:
//
//   constants  one big function of named `arith.constant` ops whose values
//              repeat every 1000, so that printed names take suffixes
//   shards     every kind of shard op in many small functions of ten ops,
//              from bench/workloads/shard_module.py: named results whose
//              hints repeat, distinct attribute values, explicit locations
//
// at 10,000, 100,000 and 1,000,000 ops. The phases are parse (text to IR),
// verify, print (IR to text), print_unverified (the same, checking each op
// as a print of IR that was not verified does), write (IR to bytecode),
// read (bytecode to IR) and destroy. Every op keeps the location it was parsed
// or read with. Besides the time, each run reports
//   items_per_second  ops handled per second
//   heap_B_per_op     the most heap the phase held at once beyond what was
//                     live before it, per op (for parse and read: the IR)
//   allocs_per_op     heap allocations made by the phase, per op
// counted by the global allocation functions of this program.
//
//   build/bench/RealIRBench [--benchmark_filter=shards/read]

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include "RealIRShapes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <map>
#include <new>
#include <string>

using namespace zelkor;

//===----------------------------------------------------------------------===//
// Counting allocation functions
//===----------------------------------------------------------------------===//

namespace {

/// Heap use of the whole program; the benchmarks run on one thread.
struct HeapCounter {
  size_t live = 0;
  size_t peak = 0;
  size_t allocations = 0;
};
HeapCounter heap;

void* countedAlloc(size_t size, size_t align) {
  void* p = nullptr;
  if (align <= alignof(std::max_align_t))
    p = std::malloc(size ? size : 1);
  else if (posix_memalign(&p, align, size ? size : 1) != 0)
    p = nullptr;
  if (!p)
    throw std::bad_alloc();
  heap.live += malloc_usable_size(p);
  if (heap.live > heap.peak)
    heap.peak = heap.live;
  ++heap.allocations;
  return p;
}

void countedFree(void* p) {
  if (!p)
    return;
  heap.live -= malloc_usable_size(p);
  std::free(p);
}

} // namespace

ZELKOR_BENCH_REPLACE_ALLOCATION_FUNCTIONS(countedAlloc, countedFree)

namespace {

/// Heap use from its construction on.
class HeapWindow {
public:
  HeapWindow()
      : startLive(heap.live), savedPeak(heap.peak),
        startAllocations(heap.allocations) {
    heap.peak = heap.live;
  }
  ~HeapWindow() {
    if (savedPeak > heap.peak)
      heap.peak = savedPeak;
  }
  size_t peakBytes() const {
    return heap.peak > startLive ? heap.peak - startLive : 0;
  }
  size_t allocations() const { return heap.allocations - startAllocations; }

private:
  size_t startLive, savedPeak, startAllocations;
};

//===----------------------------------------------------------------------===//
// Workloads
//===----------------------------------------------------------------------===//

using benchsupport::Shape;

ZelkorContext& benchContext() { return benchsupport::shapeContext(); }

/// The text and bytecode of one workload, made on first use.
struct Workload {
  std::string text;
  std::string bytecode;
  int64_t ops = 0;
};

OwningOpRef<> parseText(const std::string& text) {
  return parseSourceString(text, &benchContext(), "bench.zir");
}

const Workload& getWorkload(Shape shape, int64_t n) {
  static std::map<std::pair<int, int64_t>, Workload> cache;
  auto key = std::make_pair(static_cast<int>(shape), n);
  auto it = cache.find(key);
  if (it != cache.end())
    return it->second;
  Workload& w = cache[key];
  w.text = benchsupport::makeShapeText(shape, n);
  if (OwningOpRef<> m = parseText(w.text)) {
    m->walk([&](Operation*) { ++w.ops; });
    raw_string_ostream os(w.bytecode);
    if (failed(verify(m.get())) || failed(writeBytecodeToStream(m.get(), os)))
      w.bytecode.clear();
  }
  return w;
}

//===----------------------------------------------------------------------===//
// Phases
//===----------------------------------------------------------------------===//

enum class Phase {
  Parse,
  Verify,
  Print,
  PrintUnverified,
  Write,
  Read,
  Destroy
};

void report(benchmark::State& state, const Workload& w, size_t peakBytes,
            size_t allocations) {
  double ops = static_cast<double>(w.ops);
  double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * w.ops);
  state.counters["ops"] = ops;
  state.counters["heap_B_per_op"] = static_cast<double>(peakBytes) / ops;
  state.counters["allocs_per_op"] =
      static_cast<double>(allocations) / iterations / ops;
}

void runPhase(benchmark::State& state, Shape shape, Phase phase) {
  const Workload& w = getWorkload(shape, state.range(0));
  if (!w.ops || w.bytecode.empty()) {
    state.SkipWithError("the workload does not parse, verify or write");
    for (auto _ : state) {
    }
    return;
  }
  size_t peak = 0, allocations = 0;
  // Phases that need a module get a fresh one outside the timing.
  OwningOpRef<> m;
  std::string output;
  for (auto _ : state) {
    if (phase != Phase::Parse && phase != Phase::Read && !m) {
      state.PauseTiming();
      m = readBytecode(w.bytecode, &benchContext(), "bench.zirbc");
      state.ResumeTiming();
    }
    HeapWindow window;
    switch (phase) {
    case Phase::Parse:
      m = parseText(w.text);
      break;
    case Phase::Read:
      m = readBytecode(w.bytecode, &benchContext(), "bench.zirbc");
      break;
    case Phase::Verify:
      if (failed(verify(m.get())))
        state.SkipWithError("verification failed");
      break;
    // Print and write use one output buffer for every iteration (emptied,
    // its memory kept): the phase measures printing or writing, not the
    // kernel handing a fresh string its pages each time.
    case Phase::Print:
    case Phase::PrintUnverified: {
      output.clear();
      raw_string_ostream os(output);
      m->print(os, OpPrintingFlags().assumeVerified(phase == Phase::Print));
      benchmark::DoNotOptimize(output.data());
      break;
    }
    case Phase::Write: {
      output.clear();
      raw_string_ostream os(output);
      if (failed(writeBytecodeToStream(m.get(), os)))
        state.SkipWithError("writing failed");
      benchmark::DoNotOptimize(output.data());
      break;
    }
    case Phase::Destroy:
      m.reset();
      break;
    }
    if (window.peakBytes() > peak)
      peak = window.peakBytes();
    allocations += window.allocations();
    if (!m && phase != Phase::Destroy) {
      state.SkipWithError("no module");
      break;
    }
    if (phase == Phase::Parse || phase == Phase::Read) {
      state.PauseTiming();
      m.reset();
      state.ResumeTiming();
    }
  }
  m.reset();
  report(state, w, peak, allocations);
}

void registerAll() {
  struct NamedPhase {
    const char* name;
    Phase phase;
  };
  const NamedPhase phases[] = {
      {"parse", Phase::Parse},     {"verify", Phase::Verify},
      {"print", Phase::Print},     {"print_unverified", Phase::PrintUnverified},
      {"write", Phase::Write},     {"read", Phase::Read},
      {"destroy", Phase::Destroy},
  };
  for (auto [shapeName, shape] : benchsupport::kShapes)
    for (const NamedPhase& p : phases) {
      std::string name = std::string(shapeName) + "/" + p.name;
      benchsupport::registerShapeBenchmark(
          name, [shape = shape, phase = p.phase](benchmark::State& s) {
            runPhase(s, shape, phase);
          });
    }
}
[[maybe_unused]] const bool registered = (registerAll(), true);

} // namespace

BENCHMARK_MAIN();
