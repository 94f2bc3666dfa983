// The Sharding value: building it from parts and from a shard.sharding
// result, the equality functions, and its printed form.

#include "ShardTestFixture.h"

#include "shard/Sharding.h"

#include "zelkor/Dialect/Arith/ArithOps.h"

namespace zelkor::shard::test {
namespace {

class ShardingTest : public ShardTest {
protected:
  FlatSymbolRefAttr ref(StringRef name) {
    return FlatSymbolRefAttr::get(&ctx, name);
  }
  GridAxesAttr axes(ArrayRef<int16_t> list) {
    return GridAxesAttr::get(&ctx, list);
  }
  SmallVector<GridAxesAttr, 4>
  split(std::initializer_list<std::initializer_list<int16_t>> entries) {
    SmallVector<GridAxesAttr, 4> result;
    for (auto entry : entries)
      result.push_back(axes(ArrayRef<int16_t>(entry.begin(), entry.size())));
    return result;
  }
  Value i64(int64_t v) {
    return arith::ConstantOp::create(builder, loc(),
                                     builder.getI64IntegerAttr(v))
        .getResult();
  }
  static std::string str(const Sharding& s) {
    std::string text;
    raw_string_ostream os(text);
    os << s;
    return text;
  }
};

TEST_F(ShardingTest, GetKeepsTheListsAsGiven) {
  Value a = i64(1), b = i64(2);
  Sharding s = Sharding::get(ref("g"), split({{0}, {}, {1, 2}, {}}), {1, 2},
                             {0, 4}, {a}, {b, a});
  EXPECT_EQ(s.getGrid(), "g");
  EXPECT_EQ(s.getGridAttr(), ref("g"));
  ASSERT_EQ(s.getSplitAxes().size(), 4u);
  EXPECT_EQ(s.getSplitAxes()[2], axes({1, 2}));
  EXPECT_EQ(s.getStaticHaloSizes(), ArrayRef<int64_t>({1, 2}));
  EXPECT_EQ(s.getStaticShardedDimsOffsets(), ArrayRef<int64_t>({0, 4}));
  EXPECT_EQ(s.getDynamicHaloSizes(), ArrayRef<Value>({a}));
  EXPECT_EQ(s.getDynamicShardedDimsOffsets(), ArrayRef<Value>({b, a}));

  // Without split axes the size lists are dropped; `[[]]` keeps them.
  Sharding none = Sharding::get(ref("g"), {}, {1, 1}, {0, 4}, {a}, {b});
  EXPECT_TRUE(none.getSplitAxes().empty());
  EXPECT_TRUE(none.getStaticHaloSizes().empty());
  EXPECT_TRUE(none.getStaticShardedDimsOffsets().empty());
  EXPECT_TRUE(none.getDynamicHaloSizes().empty());
  EXPECT_TRUE(none.getDynamicShardedDimsOffsets().empty());
  Sharding emptyEntry = Sharding::get(ref("g"), split({{}}), {1, 1});
  EXPECT_EQ(emptyEntry.getStaticHaloSizes(), ArrayRef<int64_t>({1, 1}));

  Sharding bare(ref("g"));
  EXPECT_EQ(bare.getGrid(), "g");
  EXPECT_TRUE(bare.getSplitAxes().empty());
  Sharding copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_EQ(copy.getDynamicShardedDimsOffsets(), ArrayRef<Value>({b, a}));
}

TEST_F(ShardingTest, GetWithoutGridOrWithNullEntries) {
  // The axes come from the first entry's context; a null entry is empty.
  Sharding s = Sharding::get(FlatSymbolRefAttr(),
                             {GridAxesAttr(), axes({1}), GridAxesAttr()});
  EXPECT_EQ(s.getGrid(), "");
  ASSERT_EQ(s.getSplitAxes().size(), 3u);
  EXPECT_EQ(s.getSplitAxes()[0], axes({}));
  EXPECT_EQ(s.getSplitAxes()[1], axes({1}));
  EXPECT_EQ(str(s), "Sharding<grid=, split_axes=[[], [1], []]>");
  // With no context anywhere the null entries stay and read as empty.
  Sharding nulls = Sharding::get(FlatSymbolRefAttr(), {GridAxesAttr()});
  EXPECT_EQ(str(nulls), "Sharding<grid=, split_axes=[[]]>");
  EXPECT_EQ(nulls, Sharding());
}

TEST_F(ShardingTest, FromAShardingOp) {
  makeGrid("g", {2, 3});
  Value h = i64(1), o = i64(4);
  ShardingOp halos = ShardingOp::create(
      builder, loc(), ref("g"), split({{0}, {1}}), ArrayRef<OpFoldResult>{},
      ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(1), h, h,
                             builder.getI64IntegerAttr(2)});
  Sharding fromHalos(halos.getResult());
  EXPECT_EQ(fromHalos.getGrid(), "g");
  EXPECT_EQ(fromHalos.getStaticHaloSizes(),
            ArrayRef<int64_t>({1, kDynamic, kDynamic, 2}));
  EXPECT_EQ(fromHalos.getDynamicHaloSizes(), ArrayRef<Value>({h, h}));
  EXPECT_TRUE(fromHalos.getStaticShardedDimsOffsets().empty());
  EXPECT_EQ(fromHalos, halos.getResult());

  ShardingOp offsets =
      ShardingOp::create(builder, loc(), ref("g"), split({{0}}),
                         ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(0), o,
                                                builder.getI64IntegerAttr(8)},
                         ArrayRef<OpFoldResult>{});
  Sharding fromOffsets(offsets.getResult());
  EXPECT_EQ(fromOffsets.getStaticShardedDimsOffsets(),
            ArrayRef<int64_t>({0, kDynamic, 8}));
  EXPECT_EQ(fromOffsets.getDynamicShardedDimsOffsets(), ArrayRef<Value>({o}));
  EXPECT_TRUE(fromOffsets.getDynamicHaloSizes().empty());

  // Empty split axes drop the offsets, static and dynamic.
  ShardingOp unsplit = ShardingOp::create(
      builder, loc(), ref("g"), {},
      ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(0), o},
      ArrayRef<OpFoldResult>{});
  Sharding fromUnsplit(unsplit.getResult());
  EXPECT_EQ(fromUnsplit.getGrid(), "g");
  EXPECT_TRUE(fromUnsplit.getStaticShardedDimsOffsets().empty());
  EXPECT_TRUE(fromUnsplit.getDynamicShardedDimsOffsets().empty());
}

TEST_F(ShardingTest, ValuesDefinedOtherwiseAreNoShardings) {
  Value constant = i64(3);
  ShardingOp op = ShardingOp::create(builder, loc(), ref("g"), split({{0}}),
                                     ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  for (Value value : {constant, Value()}) {
    Sharding s(value);
    EXPECT_EQ(s.getGridAttr(), FlatSymbolRefAttr());
    EXPECT_TRUE(s.getSplitAxes().empty());
    // Never equal to a value that is no shard.sharding result, not even for
    // the sharding that such a value reads as.
    EXPECT_FALSE(s == value);
    EXPECT_TRUE(s != value);
  }
  EXPECT_TRUE(Sharding(op.getResult()) == op.getResult());
  EXPECT_FALSE(Sharding(ref("g")) == op.getResult());

  // Group sizes that do not describe the operands read as empty groups.
  Value h = i64(1);
  ShardingOp::Properties record;
  record.grid = ref("g");
  record.split_axes = GridAxesArrayAttr::get(&ctx, split({{0}}));
  record.static_halo_sizes = builder.getDenseI64ArrayAttr({kDynamic, 1});
  record.operandSegmentSizes = {3, 1};
  ShardingOp broken =
      ShardingOp::create(builder, loc(), ValueRange(h), record, {});
  Sharding fromBroken(broken.getResult());
  EXPECT_EQ(fromBroken.getStaticHaloSizes(), ArrayRef<int64_t>({kDynamic, 1}));
  EXPECT_TRUE(fromBroken.getDynamicHaloSizes().empty());
}

TEST_F(ShardingTest, Equality) {
  Value a = i64(1), b = i64(2);
  struct Case {
    const char* name;
    Sharding lhs, rhs;
    bool splitAxes, shardSizes, haloSizes;
  };
  auto get = [&](StringRef grid, auto entries, ArrayRef<int64_t> halos = {},
                 ArrayRef<int64_t> offsets = {}, ArrayRef<Value> dynHalos = {},
                 ArrayRef<Value> dynOffsets = {}) {
    return Sharding::get(grid.empty() ? FlatSymbolRefAttr() : ref(grid),
                         entries, halos, offsets, dynHalos, dynOffsets);
  };
  const Case cases[] = {
      {"same", get("g", split({{0}, {1}})), get("g", split({{0}, {1}})), true,
       true, true},
      {"trailing empty entries", get("g", split({{0}, {}, {}})),
       get("g", split({{0}})), true, true, true},
      {"longer list not empty", get("g", split({{0}})),
       get("g", split({{0}, {1}})), false, true, true},
      {"other axes", get("g", split({{0}})), get("g", split({{1}})), false,
       true, true},
      {"other grid", get("g", split({{0}})), get("h", split({{0}})), false,
       true, true},
      {"no grid against a grid", get("", split({{0}})), get("g", split({{0}})),
       false, true, true},
      {"no grid on both", get("", split({{0}})), get("", split({{0}})), true,
       true, true},
      {"halo sizes against none", get("g", split({{0}}), {0, 0}),
       get("g", split({{0}})), true, true, false},
      {"other static halos", get("g", split({{0}}), {1, 2}),
       get("g", split({{0}}), {1, 3}), true, true, false},
      {"other dynamic halos",
       get("g", split({{0}}), {kDynamic, kDynamic}, {}, {a, b}),
       get("g", split({{0}}), {kDynamic, kDynamic}, {}, {b, a}), true, true,
       false},
      {"other static offsets", get("g", split({{0}}), {}, {0, 4, 8}),
       get("g", split({{0}}), {}, {0, 3, 8}), true, false, true},
      {"other dynamic offsets",
       get("g", split({{0}}), {}, {0, kDynamic, 8}, {}, {a}),
       get("g", split({{0}}), {}, {0, kDynamic, 8}, {}, {b}), true, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool swap : {false, true}) {
      const Sharding& x = swap ? c.rhs : c.lhs;
      const Sharding& y = swap ? c.lhs : c.rhs;
      EXPECT_EQ(x.equalSplitAxes(y), c.splitAxes);
      EXPECT_EQ(x.equalShardSizes(y), c.shardSizes);
      EXPECT_EQ(x.equalHaloSizes(y), c.haloSizes);
      EXPECT_EQ(x.equalHaloAndShardSizes(y), c.shardSizes && c.haloSizes);
      bool all = c.splitAxes && c.shardSizes && c.haloSizes;
      EXPECT_EQ(x == y, all);
      EXPECT_EQ(x != y, !all);
    }
  }
}

TEST_F(ShardingTest, Printing) {
  Value a = i64(1);
  struct Case {
    Sharding sharding;
    const char* text;
  };
  const Case cases[] = {
      {Sharding(), "Sharding<grid=, split_axes=[]>"},
      {Sharding::get(ref("grid0"), split({{0}, {}, {1, 2}}), {1, 1, 2, 2}),
       "Sharding<grid=grid0, split_axes=[[0], [], [1, 2]], "
       "halo_sizes=[1, 1, 2, 2]>"},
      {Sharding::get(ref("g"), split({{0}}), {}, {0, kDynamic, 8}, {}, {a}),
       "Sharding<grid=g, split_axes=[[0]], "
       "sharded_dims_offsets=[0, -9223372036854775808, 8]>"},
      {Sharding::get(ref("g"), split({{0}}), {-1, 2}, {0, 4}),
       "Sharding<grid=g, split_axes=[[0]], halo_sizes=[-1, 2], "
       "sharded_dims_offsets=[0, 4]>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(str(c.sharding), c.text);
}

} // namespace
} // namespace zelkor::shard::test
