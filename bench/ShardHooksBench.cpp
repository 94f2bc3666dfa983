// The shard ops' own hooks, one op form at a time: text parsing, printing,
// bytecode writing and reading of modules of 10k and 100k ops of a single
// form, in small functions of ten ops each, with named results and attribute
// values that differ from op to op. A form whose rate falls far below the
// others, or whose rate drops from 10k to 100k, points at its hook.
//
// Run with `--benchmark_filter=Parse/grid_shape` and the like; the rates are
// ops per second (`items_per_second`).

#include "shard/ShardDialect.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace zelkor;

namespace {

constexpr int kOpsPerFunction = 10;
constexpr int kGrids = 8;

/// One op form: its name for the benchmark and the writer of its i-th op,
/// which uses only the function's arguments and `@gridG`.
struct Form {
  const char* name;
  std::string (*write)(int i, const std::string& grid);
};

std::string n(int i) { return std::to_string(i); }

const Form kForms[] = {
    {"grid_shape",
     [](int i, const std::string& g) {
       return "shard.grid_shape " + g + " axes = [" + n(i % 2) + "] : index";
     }},
    {"process_multi_index",
     [](int, const std::string& g) {
       return "shard.process_multi_index on " + g + " : index, index";
     }},
    {"sharding",
     [](int i, const std::string& g) {
       return "shard.sharding " + g + " split_axes = [[" + n(i % 2) +
              "]] halo_sizes = [" + n(i % 7) + ", %h] : !shard.sharding";
     }},
    {"shard",
     [](int, const std::string&) {
       return std::string("shard.shard %t to %s annotate_for_users : "
                          "tensor<4x8xf32>");
     }},
    {"shard_shape",
     [](int i, const std::string&) {
       return "shard.shard_shape dims = [4, " + n(8 + i % 50) +
              "] sharding = %s device = [%i, %j] : index, index";
     }},
    {"update_halo",
     [](int i, const std::string& g) {
       return "shard.update_halo %t on " + g +
              " split_axes = [[0], [1]] halo_sizes = [1, " + n(i % 5) +
              ", 3, %h] : tensor<4x8xf32>";
     }},
    {"all_reduce",
     [](int i, const std::string& g) {
       return "shard.all_reduce %t on " + g + " grid_axes = [" + n(i % 2) +
              "] reduction = " + (i % 2 ? "max" : "min") +
              " : tensor<4x8xf32> -> tensor<4x8xf32>";
     }},
    {"all_gather",
     [](int, const std::string& g) {
       return "shard.all_gather %t on " + g +
              " grid_axes = [1] gather_axis = 1 : tensor<4x8xf32> -> "
              "tensor<4x32xf32>";
     }},
    {"broadcast",
     [](int, const std::string& g) {
       return "shard.broadcast %t on " + g +
              " grid_axes = [0] root = [%i] : (tensor<4x8xf32>, index) -> "
              "tensor<4x8xf32>";
     }},
    {"send",
     [](int i, const std::string& g) {
       return "shard.send %t on " + g + " grid_axes = [0] destination = [" +
              n(i % 2) + "] {tag = " + n(i) +
              " : i32} : (tensor<4x8xf32>) -> tensor<4x8xf32>";
     }},
    {"shift",
     [](int i, const std::string& g) {
       return "shard.shift %t on " + g +
              " grid_axes = [0] shift_axis = 0 offset = -" + n(i) +
              " : tensor<4x8xf32> -> tensor<4x8xf32>";
     }},
    {"neighbors_linear_indices",
     [](int, const std::string& g) {
       return "shard.neighbors_linear_indices on " + g +
              "[%i, %j] split_axes = [1] : index, index";
     }},
};

/// `numOps` ops of one form after the grids, ten to a function.
std::string makeModule(const Form& form, int64_t numOps) {
  std::string text;
  benchsupport::appendGrids(text, kGrids, "grid", "2x4");
  for (int64_t i = 0; i < numOps; i += kOpsPerFunction) {
    int f = static_cast<int>(i / kOpsPerFunction);
    std::string grid = "@grid" + n(f % kGrids);
    text += "func.func @part" + n(f) +
            "(%t: tensor<4x8xf32>, %s: !shard.sharding, %i: index, %j: "
            "index, %h: i64) {\n";
    for (int k = 0; k < kOpsPerFunction && i + k < numOps; ++k) {
      std::string op = form.write(static_cast<int>(i) + k, grid);
      bool pair = op.ends_with("index, index");
      // The same names in every function, numbered within it.
      text += "  %r" + (k ? n(k) : std::string()) + (pair ? ":2" : "") + " = " +
              op + "\n";
    }
    text += "  return\n}\n";
  }
  return text;
}

std::unique_ptr<ZelkorContext> makeContext() {
  auto ctx = std::make_unique<ZelkorContext>();
  benchsupport::loadDialects<func::FuncDialect, shard::ShardDialect>(*ctx);
  return ctx;
}

/// The module of the benchmark's form and size, parsed and verified once.
struct Fixture {
  std::unique_ptr<ZelkorContext> ctx = makeContext();
  std::string text;
  OwningOpRef<> module;

  Fixture(const benchmark::State& state) {
    text = makeModule(kForms[state.range(0)], state.range(1));
    module = parseSourceString(text, ctx.get(), "hooks.zir");
  }
  bool ok() { return module && succeeded(verify(module.get())); }
};

void setRate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel(kForms[state.range(0)].name);
}

void BM_Parse(benchmark::State& state) {
  Fixture fixture(state);
  if (!fixture.ok())
    return state.SkipWithError("the module did not parse and verify");
  for (auto _ : state) {
    OwningOpRef<> module =
        parseSourceString(fixture.text, fixture.ctx.get(), "hooks.zir");
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  setRate(state);
}

void BM_Print(benchmark::State& state) {
  Fixture fixture(state);
  if (!fixture.ok())
    return state.SkipWithError("the module did not parse and verify");
  OpPrintingFlags flags;
  flags.assumeVerified(true);
  std::string out;
  out.reserve(fixture.text.size() * 2);
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    fixture.module->print(os, flags);
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state);
}

void BM_WriteBytecode(benchmark::State& state) {
  Fixture fixture(state);
  if (!fixture.ok())
    return state.SkipWithError("the module did not parse and verify");
  std::string out;
  for (auto _ : state) {
    out.clear();
    raw_string_ostream os(out);
    if (failed(writeBytecodeToStream(fixture.module.get(), os)))
      return state.SkipWithError("the module did not write");
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state);
}

void BM_ReadBytecode(benchmark::State& state) {
  Fixture fixture(state);
  if (!fixture.ok())
    return state.SkipWithError("the module did not parse and verify");
  std::string bytes;
  {
    raw_string_ostream os(bytes);
    if (failed(writeBytecodeToStream(fixture.module.get(), os)))
      return state.SkipWithError("the module did not write");
  }
  for (auto _ : state) {
    OwningOpRef<> module = readBytecode(bytes, fixture.ctx.get(), "hooks.zbc");
    benchmark::DoNotOptimize(module.get());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  setRate(state);
}

void forms(benchmark::internal::Benchmark* b) {
  constexpr int64_t count = sizeof(kForms) / sizeof(kForms[0]);
  for (int64_t form = 0; form < count; ++form)
    for (int64_t size : {10000, 100000})
      b->Args({form, size});
  b->ArgNames({"form", "ops"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Parse)->Apply(forms);
BENCHMARK(BM_Print)->Apply(forms);
BENCHMARK(BM_WriteBytecode)->Apply(forms);
BENCHMARK(BM_ReadBytecode)->Apply(forms);

BENCHMARK_MAIN();
