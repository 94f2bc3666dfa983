// FoldDuplicateShardOp on many annotations of one value: canonicalisation
// converges, whatever their number, to one annotation per run of equal
// shardings, each run's chained behind the one before.

#include "../TestHelpers/CanonicalizeString.h"

#include "shard/ShardDialect.h"

#include "zelkor/Dialect/Func/FuncOps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelkor::shard::test {
namespace {

/// Runs of annotations of one value: each run holds `count` annotations
/// with sharding `split`, the split axes of the sharding it names.
using Runs = std::vector<std::pair<std::string, int>>;

std::string join(const std::vector<std::string>& items) {
  std::ostringstream out;
  for (size_t i = 0; i < items.size(); ++i)
    out << (i ? ", " : "") << items[i];
  return out.str();
}

std::string numbered(const char* name, size_t run) {
  std::ostringstream out;
  out << name;
  if (run)
    out << "_" << run - 1;
  return out.str();
}

/// The function with every annotation written out.
std::string input(const Runs& runs) {
  std::vector<std::string> types, results;
  std::ostringstream body;
  for (size_t r = 0; r < runs.size(); ++r)
    body << "  %s" << r << " = shard.sharding @g split_axes = " << runs[r].first
         << " : !shard.sharding\n";
  for (size_t r = 0; r < runs.size(); ++r)
    for (int i = 0; i < runs[r].second; ++i) {
      body << "  %" << results.size() << " = shard.shard %t to %s" << r
           << " : tensor<4xf32>\n";
      results.push_back(
          std::string("%").append(std::to_string(results.size())));
      types.push_back("tensor<4xf32>");
    }
  std::ostringstream out;
  out << "shard.grid @g(shape = 2x3)\nfunc.func @f(%t: tensor<4xf32>) -> ("
      << join(types) << ") {\n"
      << body.str() << "  return " << join(results) << " : " << join(types)
      << "\n}\n";
  return out.str();
}

/// The canonical form: one annotation per run, each taking the one before.
std::string expected(const Runs& runs) {
  std::vector<std::string> types, results;
  std::ostringstream body;
  for (size_t r = 0; r < runs.size(); ++r)
    body << "    " << numbered("%sharding", r)
         << " = shard.sharding @g split_axes = " << runs[r].first
         << " : !shard.sharding\n";
  for (size_t r = 0; r < runs.size(); ++r) {
    body << "    " << numbered("%sharding_annotated", r) << " = shard.shard "
         << (r ? numbered("%sharding_annotated", r - 1) : "%arg0") << " to "
         << numbered("%sharding", r) << " : tensor<4xf32>\n";
    for (int i = 0; i < runs[r].second; ++i) {
      results.push_back(numbered("%sharding_annotated", r));
      types.push_back("tensor<4xf32>");
    }
  }
  std::ostringstream out;
  out << "module {\n  shard.grid @g(shape = 2x3)\n  func.func @f(%arg0: "
         "tensor<4xf32>) -> ("
      << join(types) << ") {\n"
      << body.str() << "    return " << join(results) << " : " << join(types)
      << "\n  }\n}";
  return out.str();
}

TEST(FoldDuplicateShardTest, ManyAnnotationsFoldInOneCanonicalisation) {
  const Runs cases[] = {
      {{"[[0]]", 11}},
      {{"[[0]]", 1000}},
      {{"[[0]]", 500}, {"[[1]]", 500}},
      {{"[[0]]", 3}, {"[[1]]", 1}, {"[[0]]", 300}, {"[[0, 1]]", 2}},
  };
  for (const Runs& runs : cases) {
    ZelkorContext ctx;
    ctx.getOrLoadDialect<ShardDialect>();
    ctx.getOrLoadDialect<func::FuncDialect>();
    std::string text = input(runs);
    SCOPED_TRACE(text.substr(0, 400));
    EXPECT_EQ(zelkor::test::canonicalizeString(ctx, text), expected(runs));
  }
}

} // namespace
} // namespace zelkor::shard::test
