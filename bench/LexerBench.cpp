// The lexer alone: every token of a module's text, one after the other, on
// RealIRBench's modules (constants, shards) at 10,000, 100,000 and
// 1,000,000 ops. The parser reads most of the same tokens, though it steps
// over some spellings it has seen before. Items are bytes of text; each run
// also reports tokens per second and the tokens of the text.
//
//   build/bench/LexerBench [--benchmark_filter=shards]

#include "../lib/zelkor/AsmParser/Lexer.h"

#include "RealIRShapes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace zelkor;

namespace {

void lexAll(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("the module could not be made");
    return;
  }
  size_t tokens = 0;
  for (auto _ : state) {
    asmparser::Lexer lexer(text.data(), text.data() + text.size());
    tokens = 0;
    for (asmparser::Token t = lexer.lexToken(); t.isNot(asmparser::Token::eof);
         t = lexer.lexToken()) {
      benchmark::DoNotOptimize(t);
      ++tokens;
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(tokens) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

/// Registers one benchmark for each shape and size, each with its text
/// made once, before the runs.
[[maybe_unused]] const bool registered = [] {
  for (auto [name, shape] : benchsupport::kShapes)
    for (int64_t n : {10'000, 100'000, 1'000'000}) {
      auto text = std::make_shared<std::string>();
      benchmark::RegisterBenchmark(
          (std::string(name) + "/" + std::to_string(n)).c_str(),
          [text, shape = shape, n](benchmark::State& state) {
            if (text->empty())
              *text = benchsupport::makeShapeText(shape, n);
            lexAll(state, *text);
          })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.5);
    }
  return true;
}();

} // namespace

BENCHMARK_MAIN();
