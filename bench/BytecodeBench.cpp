// Bytecode against text on a generated module of 1,000,000 ops: parsing the
// text, writing the bytecode, reading it back. Reading must stay at least 4
// times as fast as parsing, and the file at most half the size of the text.
//
//   build/bench/BytecodeBench [--benchmark_filter=...]

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/IR/BuiltinOps.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace zelkor;

namespace {

constexpr int kFunctions = 1000;
constexpr int kOpsPerFunction = 999; // plus the function itself: 1,000,000

/// Functions of arithmetic-like ops on block arguments and earlier results,
/// with a mix of types, attributes and result counts, as the text printer
/// writes them.
std::string generateModule() {
  std::string text;
  // Reserves 70 bytes for each op, the functions included: 70 * 1000 * 1000 = 70,000,000, which
  // fits in `unsigned`. It is an estimate; a longer text would only make the string grow.
  text.reserve(70u * kFunctions * (kOpsPerFunction + 1));
  // The pieces are views, some of them into `std::to_string` temporaries that live until the end
  // of the calling statement, so they must be copied into `text` before `add` returns.
  auto add = [&](std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces)
      text.append(p);
  };
  for (int f = 0; f < kFunctions; ++f) {
    add({"\"bench.func\"() ({\n^bb0(%arg0: i32, %arg1: index, %arg2: "
         "tensor<4x?xf32>):\n"});
    for (int i = 0; i < kOpsPerFunction; ++i) {
      // Op 0 takes `%arg0` and later ops may take the result just before them: for i = 5, `prev`
      // is `%4` and `name` is `%5`. This type-checks because all four kinds of op return i32.
      std::string prev = "%", name = "%";
      prev.append(i == 0 ? "arg0" : std::to_string(i - 1));
      name.append(std::to_string(i));
      switch (i % 4) {
      case 0:
        add({"  ", name, " = \"bench.constant\"() {value = ", std::to_string(i),
             " : i32} : () -> i32\n"});
        break;
      case 1:
        add({"  ", name, " = \"bench.add\"(", prev,
             ", %arg0) : (i32, i32) -> i32\n"});
        break;
      case 2:
        add({"  ", name, " = \"bench.mul\"(", prev, ", ", prev,
             ") {flags = array<i16: 0, 1>} : (i32, i32) -> i32\n"});
        break;
      default:
        add({"  ", name, " = \"bench.use\"(%arg2, %arg1, ", prev,
             ") {kind = \"fast\"} : (tensor<4x?xf32>, index, i32) -> i32\n"});
        break;
      }
    }
    add({"}) {sym_name = \"f", std::to_string(f), "\"} : () -> ()\n"});
  }
  return text;
}

const std::string& moduleText() {
  static const std::string text = generateModule();
  return text;
}

// The generated `bench.*` ops are not registered here, so the context has to allow unregistered
// dialects before anything is parsed or read.
ZelkorContext& benchContext() {
  return benchsupport::programContext(
      [](ZelkorContext& c) { c.allowUnregisteredDialects(); });
}

// Null on failure, after a message on stderr.
OwningOpRef<> parseModule() {
  OwningOpRef<> m =
      parseSourceString(moduleText(), &benchContext(), "bench.zir");
  if (!m)
    std::fprintf(stderr, "the generated module does not parse\n");
  return m;
}

// Built once, by parsing the text and writing the result, so the first call is expensive. Empty if
// either step fails; partial output is dropped.
const std::string& moduleBytecode() {
  static const std::string bytes = [] {
    std::string out;
    raw_string_ostream os(out);
    OwningOpRef<> m = parseModule();
    if (m && failed(writeBytecodeToStream(m.get(), os)))
      out.clear();
    return out;
  }();
  return bytes;
}

// Called after the timed loops, because `moduleBytecode()` may still have to parse and write the
// whole module.
void setSizes(benchmark::State& state) {
  state.counters["text_bytes"] = static_cast<double>(moduleText().size());
  state.counters["bytecode_bytes"] =
      static_cast<double>(moduleBytecode().size());
  state.counters["ops"] = kFunctions * (kOpsPerFunction + 1);
}

void BM_ParseText(benchmark::State& state) {
  for (auto _ : state) {
    OwningOpRef<> m = parseModule();
    // Destroying the module is left out of the time here and in `BM_ReadBytecode`, so that the two
    // compare building alone.
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * moduleText().size());
  setSizes(state);
}

void BM_WriteBytecode(benchmark::State& state) {
  OwningOpRef<> m = parseModule();
  for (auto _ : state) {
    // A new string each time, so the growth of the output buffer is part of the measured time.
    std::string out;
    raw_string_ostream os(out);
    if (!m || failed(writeBytecodeToStream(m.get(), os)))
      state.SkipWithError("writing failed");
    benchmark::DoNotOptimize(out.data());
  }
  setSizes(state);
}

void BM_ReadBytecode(benchmark::State& state) {
  // Fetched before the loop to keep the making of the bytecode out of the time.
  const std::string& bytes = moduleBytecode();
  for (auto _ : state) {
    OwningOpRef<> m = readBytecode(bytes, &benchContext(), "bench.zirbc");
    if (!m) {
      state.SkipWithError("reading failed");
      break;
    }
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  // Counts bytecode bytes, whereas `BM_ParseText` counts text bytes, so the two byte rates do not
  // give the speedup; `main` divides times instead.
  state.SetBytesProcessed(state.iterations() * bytes.size());
  setSizes(state);
}

// `main` divides the parse time by the read time as reported, so these two benchmarks must keep
// the same unit.
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WriteBytecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadBytecode)->Unit(benchmark::kMillisecond)->MinTime(2);

/// The console output, plus the real time of each benchmark for the
/// closing check.
class CheckingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The key is the bare function name, without suffixes such as the minimum time, which is what
    // `main` looks up. A later run of the same name overwrites the earlier one.
    for (const Run& run : runs)
      millis[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> millis;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto parse = reporter.millis.find("BM_ParseText");
  auto read = reporter.millis.find("BM_ReadBytecode");
  // Needs no benchmark to have run: text and bytecode are made here if a filter left them unmade.
  double sizeRatio = static_cast<double>(moduleBytecode().size()) /
                     static_cast<double>(moduleText().size());
  std::printf("bytecode is %.1f%% of the text (at most 50%%)\n",
              100 * sizeRatio);
  // Tests the unrounded ratio: 0.5004 prints as 50.0% and still fails.
  bool ok = sizeRatio <= 0.5;
  // With either benchmark filtered out, only the size decides the exit status. Otherwise 2000 ms
  // against 400 ms gives 5.0 and passes, while 2000 against 600 gives 3.3 and fails.
  if (parse != reporter.millis.end() && read != reporter.millis.end()) {
    double speedup = parse->second / read->second;
    std::printf("reading is %.1f times as fast as parsing (at least 4)\n",
                speedup);
    ok = ok && speedup >= 4;
  }
  return ok ? 0 : 1;
}
