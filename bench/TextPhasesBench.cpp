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

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "shard/ShardDialect.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

void* operator new(size_t size) { return countedAlloc(size, 0); }
void* operator new[](size_t size) { return countedAlloc(size, 0); }
void* operator new(size_t size, std::align_val_t align) {
  return countedAlloc(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align) {
  return countedAlloc(size, static_cast<size_t>(align));
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  countedFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  countedFree(p);
}

namespace {
using namespace zelkor;
using Clock = std::chrono::steady_clock;

std::string makeConstants(int64_t numOps) {
  std::string text = "func.func @big() {\n";
  for (int64_t i = 0; i < numOps; ++i)
    text += "  %c" + std::to_string(i) + " = arith.constant " +
            std::to_string(i % 1000) + " : index\n";
  text += "  return\n}\n";
  return text;
}

/// Replaces `{k}`, `{g}`, ... in `pattern` by the given values.
std::string fill(const char* pattern, const char* keys, const int64_t* values) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '{' && p[1] && p[2] == '}') {
      if (const char* at = std::strchr(keys, p[1])) {
        out += std::to_string(values[at - keys]);
        p += 2;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

const char* kQueries =
    "func.func @q{k}(%t: tensor<8x16xf32>, %h: i64) {\n"
    "  %gs:2 = shard.grid_shape @g{g} : index, index\n"
    "  %pm:2 = shard.process_multi_index on @g{g} axes = [{a}, {b}] : index, "
    "index\n"
    "  %pl = shard.process_linear_index on @g{g} : index\n"
    "  %nb:2 = shard.neighbors_linear_indices on @g{g}[%pm#0, %pm#1] "
    "split_axes = [{a}] : index, index\n"
    "  %s = shard.sharding @g{g} split_axes = [[0], [1]] halo_sizes = [{v}, "
    "%h, 1, 2] : !shard.sharding\n"
    "  %sa = shard.shard %t to %s : tensor<8x16xf32>\n"
    "  %sb = shard.shard %sa to %s annotate_for_users {id = {k} : i64} : "
    "tensor<8x16xf32>\n"
    "  %gt = shard.get_sharding %sb : tensor<8x16xf32> -> !shard.sharding\n"
    "  %sh:2 = shard.shard_shape dims = [8, {d}] sharding = %s device = "
    "[%pm#0, {a}] : index, index\n"
    "  %u = shard.update_halo %sb on @g{g} split_axes = [[0], [1]] "
    "halo_sizes = [1, {v}, %h, 0] : tensor<8x16xf32>\n"
    "  %o = shard.sharding @g{g} split_axes = [[0]] sharded_dims_offsets = "
    "[0, %h, {d}] : !shard.sharding\n"
    "  return\n}\n";

const char* kCollectives =
    "func.func @c{k}(%t: tensor<2x3xf32>, %i8: tensor<4x6xi8>, %c: index) {\n"
    "  %ag = shard.all_gather %i8 on @g{g} grid_axes = [0] gather_axis = 0 : "
    "tensor<4x6xi8> -> tensor<8x6xi8>\n"
    "  %ar = shard.all_reduce %t on @g{g} grid_axes = [{a}] reduction = max "
    ": tensor<2x3xf32> -> tensor<2x3xf32>\n"
    "  %as = shard.all_slice %i8 on @g{g} grid_axes = [1] slice_axis = 0 : "
    "tensor<4x6xi8> -> tensor<2x6xi8>\n"
    "  %aa = shard.all_to_all %i8 on @g{g} grid_axes = [0] split_axis = 0 "
    "concat_axis = 1 : tensor<4x6xi8> -> tensor<2x12xi8>\n"
    "  %bc = shard.broadcast %t on @g{g} grid_axes = [0] root = [{r}] : "
    "(tensor<2x3xf32>) -> tensor<2x3xf32>\n"
    "  %ga = shard.gather %t on @g{g} grid_axes = [0, 1] gather_axis = 1 "
    "root = [%c, {r}] : (tensor<2x3xf32>, index) -> tensor<2x12xf32>\n"
    "  %rv = shard.recv %t on @g{g} grid_axes = [1] source = [{r}] : "
    "(tensor<2x3xf32>) -> tensor<2x3xf32>\n"
    "  %rd = shard.reduce %t on @g{g} grid_axes = [1] root = [{r}] : "
    "(tensor<2x3xf32>) -> tensor<2x3xf32>\n"
    "  %rs = shard.reduce_scatter %i8 on @g{g} grid_axes = [1] scatter_dim "
    "= 0 : tensor<4x6xi8> -> tensor<2x6xi8>\n"
    "  %sc = shard.scatter %i8 on @g{g} grid_axes = [0] scatter_dim = 0 root "
    "= [{r}] : (tensor<4x6xi8>) -> tensor<2x6xi8>\n"
    "  %sd = shard.send %t on @g{g} grid_axes = [0] destination = [{r}] {tag "
    "= {k} : i32} : (tensor<2x3xf32>) -> tensor<2x3xf32>\n"
    "  %sf = shard.shift %t on @g{g} grid_axes = [0] shift_axis = 0 offset = "
    "{o} rotate : tensor<2x3xf32> -> tensor<2x3xf32>\n"
    "  return\n}\n";

/// The same module as bench/workloads/shard_module.py writes.
std::string makeShardModule(int64_t numOps) {
  constexpr int64_t kGrids = 64;
  std::string text;
  for (int64_t g = 0; g < kGrids; ++g)
    text += "shard.grid @g" + std::to_string(g) + "(shape = 2x2)\n";
  int64_t ops = kGrids;
  for (int64_t k = 0; ops < numOps; ++k) {
    int64_t values[] = {k, k % kGrids, k % 2, 1 - k % 2, k % 2, k % 9,
                        8 + k % 97, k % 7 - 3};
    bool queries = k % 2 == 0;
    text += fill(queries ? kQueries : kCollectives, "kgabrvdo", values);
    ops += queries ? 12 : 13;
  }
  return text;
}

/// The resident memory of the process, in bytes.
int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

void loadDialects(ZelkorContext& ctx) {
  ctx.getOrLoadDialect<func::FuncDialect>();
  ctx.getOrLoadDialect<arith::ArithDialect>();
  ctx.getOrLoadDialect<shard::ShardDialect>();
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
      ->Arg(10000)                                                             \
      ->Arg(100000)                                                            \
      ->Arg(1000000)                                                           \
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
