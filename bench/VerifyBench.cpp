// Verification alone of a module of shard ops in many small functions, each
// of ten ops naming one of a few module-level grids: the grid lookups, the
// inferred result types, the trait checks and the isolation of each
// function. Reports ops per second and heap allocations per op.
//
//   build/bench/VerifyBench [--benchmark_filter=...]

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
// Running count of heap allocations in the whole process. Nothing resets it, so a reader takes the
// difference of two loads. Relaxed order is enough because the count guards no other data.
std::atomic<int64_t> allocations{0};
[[gnu::noinline]] void* countedAlloc(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null without having failed, so a request for zero bytes asks for one. A
  // null result then always means that memory ran out.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void countedFree(void* p) { std::free(p); }
} // namespace

// Replacing the global operators counts allocations made with new anywhere in the program, the
// containers inside the linked libraries included. Memory taken from malloc directly is not
// counted.
void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
// The delete forms must be replaced along with new, since the memory comes from malloc and has to
// go back through free. A null pointer is fine for free, and the sized forms have no use for the
// size.
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }

namespace {
using namespace zelkor;

constexpr int kGrids = 8;
// Must equal the number of shard ops in each entry of kBodies, as makeModule divides by it. The
// return of each body is not counted.
constexpr int kOpsPerFunction = 10;

/// Two function bodies that between them hold every kind of shard op;
/// `@G` stands for the grid of the function, `N` for a number that differs
/// from function to function.
constexpr const char* kBodies[2] = {
    R"(  %shape = shard.grid_shape @G axes = [0] : index
  %pos:2 = shard.process_multi_index on @G : index, index
  %sharding = shard.sharding @G split_axes = [[0], [1]] : !shard.sharding
  %annotated = shard.shard %t to %sharding annotate_for_users : tensor<4x8xf32>
  %gathered = shard.all_gather %annotated on @G grid_axes = [1] gather_axis = 1 : tensor<4x8xf32> -> tensor<4x32xf32>
  %rank = shard.process_linear_index on @G : index
  %reduced = shard.all_reduce %annotated on @G grid_axes = [0] reduction = min : tensor<4x8xf32> -> tensor<4x8xf32>
  %sharding1 = shard.get_sharding %reduced : tensor<4x8xf32> -> !shard.sharding
  %sliced = shard.all_slice %reduced on @G grid_axes = [0] slice_axis = 1 : tensor<4x8xf32> -> tensor<4x4xf32>
  %nbr:2 = shard.neighbors_linear_indices on @G[%pos#0, %rank] split_axes = [1] : index, index
  return %reduced : tensor<4x8xf32>
)",
    R"(  %exchanged = shard.all_to_all %t on @G grid_axes = [0] split_axis = 0 concat_axis = 1 : tensor<4x8xf32> -> tensor<2x16xf32>
  %local:2 = shard.shard_shape dims = [4, N] sharding = %s device = [%i, %j] : index, index
  %bcast = shard.broadcast %t on @G grid_axes = [0] root = [%i] : (tensor<4x8xf32>, index) -> tensor<4x8xf32>
  %haloed = shard.update_halo %bcast on @G split_axes = [[0], [1]] halo_sizes = [1, 1, 3, %h] : tensor<4x8xf32>
  %gathered = shard.gather %haloed on @G grid_axes = [0] gather_axis = 0 root = [0] : (tensor<4x8xf32>) -> tensor<8x8xf32>
  %received = shard.recv %haloed on @G grid_axes = [1] source = [3] : (tensor<4x8xf32>) -> tensor<4x8xf32>
  %reduced = shard.reduce %received on @G grid_axes = [1] reduction = sum root = [0] : (tensor<4x8xf32>) -> tensor<4x8xf32>
  %scattered = shard.reduce_scatter %reduced on @G grid_axes = [1] scatter_dim = 0 : tensor<4x8xf32> -> tensor<1x8xf32>
  %scattered1 = shard.scatter %reduced on @G grid_axes = [0] scatter_dim = 0 root = [0] : (tensor<4x8xf32>) -> tensor<2x8xf32>
  %sent = shard.send %reduced on @G grid_axes = [0] destination = [0] {tag = N : i32} : (tensor<4x8xf32>) -> tensor<4x8xf32>
  return %sent : tensor<4x8xf32>
)"};

// Builds the grids and then numOps / 10 functions, rounding down: 25 ops give two functions, and
// fewer than ten give none.
std::string makeModule(int64_t numOps) {
  std::string text;
  benchsupport::appendGrids(text, kGrids, "grid", "2x4");
  for (int64_t f = 0; f < numOps / kOpsPerFunction; ++f) {
    // Both bodies share this signature, so it declares every argument that either of them uses;
    // the first body needs only %t.
    text += "func.func @part" + std::to_string(f) +
            "(%t: tensor<4x8xf32>, %s: !shard.sharding, %i: index, "
            "%j: index, %h: i64) -> tensor<4x8xf32> {\n";
    // For f = 11 this picks grid3, the second body and the number 12. As kGrids is even, a given
    // grid always meets the same one of the two bodies.
    std::string grid = "@grid" + std::to_string(f % kGrids);
    std::string number = std::to_string(f + 1);
    for (const char* c = kBodies[f % 2]; *c; ++c) {
      // Looking at c[1] stays inside the string, because at the last character it reads the
      // terminating zero.
      if (c[0] == '@' && c[1] == 'G') {
        text += grid;
        // An N counts as the placeholder only before a bracket or a space, as in "[4, N]" and "tag
        // = N : i32". Sequences such as %s and %i are value names and are copied unchanged.
        ++c;
      } else if (c[0] == 'N' && (c[1] == ']' || c[1] == ' ')) {
        text += number;
      } else {
        text += *c;
      }
    }
    text += "}\n";
  }
  return text;
}

void BM_VerifyShardModule(benchmark::State& state) {
  ZelkorContext ctx;
  benchsupport::loadDialects<func::FuncDialect, arith::ArithDialect,
                             shard::ShardDialect>(ctx);
  // Parsed once, outside the timed loop; each iteration verifies this same module again.
  OwningOpRef<> module =
      parseSourceString(makeModule(state.range(0)), &ctx, "bench.zir");
  if (!module) {
    state.SkipWithError("the generated module did not parse");
    return;
  }
  // Read after parsing, so that the allocations of building the module stay out of the result.
  int64_t before = allocations.load();
  for (auto _ : state)
    if (failed(verify(module.get())))
      state.SkipWithError("the generated module did not verify");
  // Matches the shard ops really in the module only when the size is a multiple of ten, given the
  // rounding in makeModule.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The casts keep the fraction: 5 allocations over 10 ops report 0.5, not 0.
  state.counters["allocs_per_op"] =
      static_cast<double>(allocations.load() - before) /
      static_cast<double>(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_VerifyShardModule)
    ->Apply(benchsupport::moduleSizes)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
