// Pieces the benchmark programs share: the generated workloads, loading
// dialects into a context, and replacing the global allocation functions
// with counting ones. Each benchmark is one source file, so everything here
// is defined in the header.
#ifndef ZELKOR_BENCH_BENCHSUPPORT_H
#define ZELKOR_BENCH_BENCHSUPPORT_H

#include "zelkor/IR/ZelkorContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace zelkor::benchsupport {

/// The module sizes most benchmarks run at: 10,000, 100,000 and 1,000,000
/// ops (`->Apply(benchsupport::moduleSizes)`).
inline void moduleSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000);
}

/// Loads `Dialects` into `ctx`.
template <typename... Dialects> void loadDialects(ZelkorContext& ctx) {
  (ctx.getOrLoadDialect<Dialects>(), ...);
}

/// The one context of the program, made and set up by `setup` on first use.
/// It is never destroyed, so that modules kept in statics stay valid.
template <typename Setup> ZelkorContext& programContext(Setup setup) {
  static ZelkorContext* ctx = [&] {
    auto* c = new ZelkorContext();
    setup(*c);
    return c;
  }();
  return *ctx;
}

/// One function of `n` named `%cN = arith.constant K : index` ops whose
/// values repeat every 1000, so that printed names take suffixes.
inline std::string makeConstants(int64_t n) {
  std::string text = "func.func @big() {\n";
  text.reserve(static_cast<size_t>(n) * 40 + 64);
  for (int64_t i = 0; i < n; ++i) {
    text += "  %c";
    text += std::to_string(i);
    text += " = arith.constant ";
    text += std::to_string(i % 1000);
    text += " : index\n";
  }
  text += "  return\n}\n";
  return text;
}

/// Appends `count` module-level grids `@<prefix>0`, `@<prefix>1`, ... of
/// the given shape.
inline void appendGrids(std::string& text, int count, std::string_view prefix,
                        std::string_view shape) {
  for (int g = 0; g < count; ++g) {
    text += "shard.grid @";
    text += prefix;
    text += std::to_string(g);
    text += "(shape = ";
    text += shape;
    text += ")\n";
  }
}

namespace detail {
/// Replaces `{k}`, `{g}`, ... in `pattern` by the given values.
inline std::string fill(const char* pattern, const char* keys,
                        const int64_t* values) {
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

inline constexpr const char* kQueries =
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

inline constexpr const char* kCollectives =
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
} // namespace detail

/// Every kind of shard op in many small functions: the same module as
/// bench/workloads/shard_module.py writes.
inline std::string makeShardModule(int64_t numOps) {
  constexpr int64_t kGrids = 64;
  std::string text;
  appendGrids(text, kGrids, "g", "2x2");
  int64_t ops = kGrids;
  for (int64_t k = 0; ops < numOps; ++k) {
    int64_t values[] = {k,     k % kGrids, k % 2,      1 - k % 2,
                        k % 2, k % 9,      8 + k % 97, k % 7 - 3};
    bool queries = k % 2 == 0;
    text += detail::fill(queries ? detail::kQueries : detail::kCollectives,
                         "kgabrvdo", values);
    ops += queries ? 12 : 13;
  }
  return text;
}

#ifdef ZELKOR_BENCH_SHARD_WORKLOAD
/// The module of `n` ops that bench/workloads/shard_module.py writes, or
/// an empty string when the script cannot be run.
inline std::string runShardModuleScript(int64_t n) {
  std::string command = ZELKOR_BENCH_PYTHON " " ZELKOR_BENCH_SHARD_WORKLOAD
                                            " " +
                        std::to_string(n);
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return text;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    text.append(buffer, got);
  if (pclose(pipe) != 0)
    text.clear();
  return text;
}
#endif

} // namespace zelkor::benchsupport

/// Replaces the global allocation and deallocation functions of the program
/// by ones that call `ALLOC(size, align)` and `FREE(pointer)`, where `align`
/// is 0 for the forms without an alignment. At file scope, once per program.
#define ZELKOR_BENCH_REPLACE_ALLOCATION_FUNCTIONS(ALLOC, FREE)                 \
  void* operator new(size_t size) { return ALLOC(size, 0); }                   \
  void* operator new[](size_t size) { return ALLOC(size, 0); }                 \
  void* operator new(size_t size, std::align_val_t align) {                    \
    return ALLOC(size, static_cast<size_t>(align));                            \
  }                                                                            \
  void* operator new[](size_t size, std::align_val_t align) {                  \
    return operator new(size, align);                                          \
  }                                                                            \
  void* operator new(size_t size, const std::nothrow_t&) noexcept {            \
    try {                                                                      \
      return ALLOC(size, 0);                                                   \
    } catch (...) {                                                            \
      return nullptr;                                                          \
    }                                                                          \
  }                                                                            \
  void* operator new[](size_t size, const std::nothrow_t& t) noexcept {        \
    return operator new(size, t);                                              \
  }                                                                            \
  void operator delete(void* p) noexcept { FREE(p); }                          \
  void operator delete[](void* p) noexcept { FREE(p); }                        \
  void operator delete(void* p, size_t) noexcept { FREE(p); }                  \
  void operator delete[](void* p, size_t) noexcept { FREE(p); }                \
  void operator delete(void* p, std::align_val_t) noexcept { FREE(p); }        \
  void operator delete[](void* p, std::align_val_t) noexcept { FREE(p); }      \
  void operator delete(void* p, size_t, std::align_val_t) noexcept {           \
    FREE(p);                                                                   \
  }                                                                            \
  void operator delete[](void* p, size_t, std::align_val_t) noexcept {         \
    FREE(p);                                                                   \
  }                                                                            \
  void operator delete(void* p, const std::nothrow_t&) noexcept { FREE(p); }   \
  void operator delete[](void* p, const std::nothrow_t&) noexcept { FREE(p); }

#endif
