// The shape of the shard that one device holds: shardShapedType and
// shardType over a table of types, grids and shardings.

#include "ShardTestFixture.h"

#include "shard/Sharding.h"

#include "zelkor/AsmParser/Parser.h"

namespace zelkor::shard::test {
namespace {

constexpr int64_t D = kDynamic;

class ShardingShapeTest : public ShardTest {
protected:
  Type type(StringRef text) { return zelkor::parseType(text, &ctx); }
  Sharding sharding(std::initializer_list<std::initializer_list<int16_t>> split,
                    ArrayRef<int64_t> halos = {},
                    ArrayRef<int64_t> offsets = {}) {
    SmallVector<GridAxesAttr, 4> entries;
    for (auto entry : split)
      entries.push_back(GridAxesAttr::get(
          &ctx, ArrayRef<int16_t>(entry.begin(), entry.size())));
    return Sharding::get(FlatSymbolRefAttr::get(&ctx, "g"), entries, halos,
                         offsets);
  }
  std::string str(Type t) {
    std::string text;
    raw_string_ostream os(text);
    os << t;
    return text;
  }
};

TEST_F(ShardingShapeTest, LocalShapes) {
  struct Case {
    const char* type;
    std::vector<int64_t> grid;
    Sharding sharding;
    const char* expected;
  };
  const Case cases[] = {
      // Division: the product of the extents, truncated.
      {"tensor<8x6xf32>", {2, 3}, sharding({{0}, {1}}), "tensor<4x2xf32>"},
      {"tensor<12xf32>", {2, 3}, sharding({{0, 1}}), "tensor<2xf32>"},
      {"tensor<10xf32>", {4}, sharding({{0}}), "tensor<2xf32>"},
      {"tensor<5x8xf32>", {2}, sharding({{}, {0}}), "tensor<5x4xf32>"},
      {"tensor<8x3x5xf32>", {2}, sharding({{0}}), "tensor<4x3x5xf32>"},
      {"tensor<?x6xf32>", {2, 3}, sharding({{0}, {1}}), "tensor<?x2xf32>"},
      {"tensor<8x6xf32>", {2, D}, sharding({{0}, {1}}), "tensor<4x?xf32>"},
      // Halo sizes: one pair per split entry, also for a dynamic dimension.
      {"tensor<8x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {1, 1, 0, 2}),
       "tensor<6x4xf32>"},
      {"tensor<?x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {1, 1, 3, 2}),
       "tensor<?x7xf32>"},
      {"tensor<8x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {1, D, 1, 1}),
       "tensor<?x4xf32>"},
      {"tensor<4x8x6xf32>",
       {2, 3},
       sharding({{}, {0}, {1}}, {0, 1, 2, 2}),
       "tensor<4x5x6xf32>"},
      // Offsets: the common size of a group's shards, or dynamic.
      {"tensor<8xf32>", {2}, sharding({{0}}, {}, {0, 4, 8}), "tensor<4xf32>"},
      {"tensor<8xf32>", {2}, sharding({{0}}, {}, {0, 3, 8}), "tensor<?xf32>"},
      {"tensor<8xf32>",
       {2},
       sharding({{0}}, {7, 7}, {0, 4, 8}),
       "tensor<4xf32>"},
      {"tensor<8x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {}, {0, 4, 8, 0, 2, 4, 6}),
       "tensor<4x2xf32>"},
      {"tensor<10xf32>",
       {2, 3},
       sharding({{0, 1}}, {}, {0, 2, 4, 6, 8, 10}),
       "tensor<2xf32>"},
      {"tensor<8xf32>", {2}, sharding({{0}}, {}, {0, D, 8}), "tensor<?xf32>"},
      {"tensor<8xf32>", {1}, sharding({{0}}, {}, {0, 8}), "tensor<8xf32>"},
      {"tensor<8x6xf32>",
       {2, D},
       sharding({{0}}, {}, {0, 4, 8}),
       "tensor<?x6xf32>"},
      {"tensor<8x6xf32>",
       {2, 3},
       sharding({{}, {0}}, {}, {0, 3, 6}),
       "tensor<8x3xf32>"},
      // Other kinds keep their kind; rank 0 and split-free types keep their
      // shape.
      {"memref<8x6xf32>", {2, 3}, sharding({{0}, {1}}), "memref<4x2xf32>"},
      {"tensor<f32>", {2}, sharding({{0}}), "tensor<f32>"},
      {"tensor<8xf32>", {2}, sharding({}), "tensor<8xf32>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + ::testing::PrintToString(c.grid));
    GridOp grid = makeGrid("g", c.grid);
    auto shaped = cast<ShapedType>(type(c.type));
    EXPECT_EQ(str(shardShapedType(shaped, grid, c.sharding)), c.expected);
    grid->erase();
  }
}

// What the checks of shard.sharding would have ruled out: no division by
// zero, no read beyond a list, no overflow; what cannot be known is
// dynamic.
TEST_F(ShardingShapeTest, ShardingsThatBreakTheLimits) {
  constexpr int64_t big = INT64_MAX;
  struct Case {
    const char* name;
    const char* type;
    std::vector<int64_t> grid;
    Sharding sharding;
    const char* expected;
  };
  const Case cases[] = {
      {"no device along an axis",
       "tensor<8x6xf32>",
       {0, 3},
       sharding({{0}, {1}}),
       "tensor<?x2xf32>"},
      {"no device, offsets",
       "tensor<8x6xf32>",
       {0, 3},
       sharding({{0}, {1}}, {}, {0, 0, 2, 4, 6}),
       "tensor<?x2xf32>"},
      {"axis beyond the grid",
       "tensor<8x6xf32>",
       {2},
       sharding({{0}, {1}}),
       "tensor<4x?xf32>"},
      {"axis beyond the grid, offsets",
       "tensor<8x6xf32>",
       {2},
       sharding({{1}, {0}}, {}, {0, 4, 8}),
       "tensor<?x?xf32>"},
      {"more split entries than dimensions",
       "tensor<8xf32>",
       {2, 3},
       sharding({{0}, {1}}, {1, 1, 1, 1}),
       "tensor<6xf32>"},
      {"halo pair missing",
       "tensor<8x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {1, 1}),
       "tensor<6x?xf32>"},
      {"offsets group cut short",
       "tensor<8x6xf32>",
       {2, 3},
       sharding({{0}, {1}}, {}, {0, 4, 8, 0, 2}),
       "tensor<4x?xf32>"},
      {"offsets all missing",
       "tensor<8xf32>",
       {2},
       sharding({{0}}, {}, {0}),
       "tensor<?xf32>"},
      {"group not starting at 0",
       "tensor<8xf32>",
       {2},
       sharding({{0}}, {}, {2, 6, 10}),
       "tensor<4xf32>"},
      {"group with a dynamic start",
       "tensor<8xf32>",
       {2},
       sharding({{0}}, {}, {D, 4, 8}),
       "tensor<?xf32>"},
      {"offsets that overflow",
       "tensor<8xf32>",
       {2},
       sharding({{0}}, {}, {-big, big, big}),
       "tensor<?xf32>"},
      {"extents whose product overflows",
       "tensor<8xf32>",
       {big, big},
       sharding({{0, 1}}),
       "tensor<?xf32>"},
      {"extents whose sum overflows",
       "tensor<8xf32>",
       {big, big},
       sharding({{0, 1}}, {}, {0, 4, 8}),
       "tensor<?xf32>"},
      {"halo that overflows",
       "tensor<8xf32>",
       {1},
       sharding({{0}}, {big, big}),
       "tensor<?xf32>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridOp grid = makeGrid("g", c.grid);
    auto shaped = cast<ShapedType>(type(c.type));
    EXPECT_EQ(str(shardShapedType(shaped, grid, c.sharding)), c.expected);
    grid->erase();
  }
  // A grid without extents (or no grid at all) has no axes.
  GridOp shapeless = GridOp::create(builder, loc(), builder.getStringAttr("g"),
                                    DenseI64ArrayAttr());
  auto t = cast<ShapedType>(type("tensor<8xf32>"));
  EXPECT_EQ(str(shardShapedType(t, shapeless, sharding({{0}}))),
            "tensor<?xf32>");
  EXPECT_EQ(str(shardShapedType(t, GridOp(), sharding({{0}}))),
            "tensor<?xf32>");
  // Unranked types have no shape to change.
  auto unranked = cast<ShapedType>(type("tensor<*xf32>"));
  EXPECT_EQ(shardShapedType(unranked, shapeless, sharding({{0}})), unranked);
}

TEST_F(ShardingShapeTest, ShardTypeChangesOnlyRankedTensors) {
  GridOp grid = makeGrid("g", {2});
  for (const char* text :
       {"f32", "tensor<*xf32>", "tensor<f32>", "memref<8xf32>", "index"}) {
    SCOPED_TRACE(text);
    Type t = type(text);
    EXPECT_EQ(shardType(t, grid, sharding({{0}})), t);
  }
  EXPECT_EQ(str(shardType(type("tensor<8xi32>"), grid, sharding({{0}}))),
            "tensor<4xi32>");
  EXPECT_EQ(shardType(Type(), grid, sharding({{0}})), Type());
}

} // namespace
} // namespace zelkor::shard::test
