// Loading the dialect, what it registers, its constants, its inliner
// answers and getMixedAsValues.

#include "ShardTestFixture.h"

#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/IR/IRMapping.h"
#include "zelkor/Rewrite/InliningUtils.h"

namespace zelkor::shard::test {
namespace {

// Exercises the shard dialect through its context: what loading it pulls in, what it registers,
// and what its inliner, its constant hook and getMixedAsValues answer. The loading tests each
// build a context of their own, because the constructor of ShardTest already loads the dialect and
// would hide the order of loading. The registration, inliner and constant tests start from that
// ready context and module. The getMixedAsValues tests share one non-constant value, made in their
// fixture's constructor, and recognise it by identity in the returned list.
TEST(ShardDialectLoading, LoadsArithWithItself) {
  ZelkorContext ctx;
  ASSERT_EQ(ctx.getLoadedDialect("arith"), nullptr);
  ShardDialect* shard = ctx.getOrLoadDialect<ShardDialect>();
  EXPECT_EQ(shard->getNamespace(), "shard");
  EXPECT_NE(ctx.getLoadedDialect<arith::ArithDialect>(), nullptr);
}

TEST(ShardDialectLoading, KeepsTheLoadedArith) {
  ZelkorContext ctx;
  // Held so that the last check can compare addresses: a second arith instance would sit under the
  // same name but at another address.
  auto* arith = ctx.getOrLoadDialect<arith::ArithDialect>();
  ctx.getOrLoadDialect<ShardDialect>();
  EXPECT_EQ(ctx.getLoadedDialect("arith"), arith);
}

/// Stands in for an `arith` whose loading pulls in `shard`: the shard
/// dialect must not ask for `arith` again while it is being constructed.
class ArithThatLoadsShard : public Dialect {
public:
  explicit ArithThatLoadsShard(ZelkorContext* ctx)
      : Dialect("arith", ctx, TypeID::get<ArithThatLoadsShard>()) {
    // Runs while the outer getOrLoadDialect call has not yet returned, so shard is constructed in
    // the middle of the load of "arith".
    ctx->getOrLoadDialect<ShardDialect>();
  }
  // The same namespace that goes to the base class, so this class takes the place the real arith
  // dialect would have.
  static StringRef getDialectNamespace() { return "arith"; }
};

TEST(ShardDialectLoading, SkipsArithWhileArithIsLoading) {
  ZelkorContext ctx;
  auto* arith = ctx.getOrLoadDialect<ArithThatLoadsShard>();
  EXPECT_NE(ctx.getLoadedDialect<ShardDialect>(), nullptr);
  EXPECT_EQ(ctx.getLoadedDialect("arith"), arith);
}

TEST_F(ShardTest, RegistersItsOpsAttributesAndType) {
  Dialect* shard = ctx.getLoadedDialect("shard");
  for (StringRef name :
       {"shard.grid", "shard.grid_shape", "shard.process_multi_index",
        "shard.process_linear_index", "shard.neighbors_linear_indices"}) {
    std::optional<OperationName> op = ctx.lookupRegisteredOperation(name);
    // Stops here on a missing op, because the next line dereferences the optional.
    ASSERT_TRUE(op.has_value()) << name;
    EXPECT_EQ(op->getDialect(), shard) << name;
  }
  EXPECT_EQ(ctx.getStorageInfo(TypeID::get<ReductionKindAttr>()).dialect,
            shard);
  EXPECT_EQ(ctx.getStorageInfo(TypeID::get<GridAxesArrayAttr>()).name,
            "shard.axisarray");
  EXPECT_EQ(ctx.getStorageInfo(TypeID::get<ShardingType>()).name,
            "shard.sharding");
}

TEST_F(ShardTest, InlinerAnswersYes) {
  GridOp grid = makeGrid("grid0", {2});
  // Serves only as an op of the dialect from which to get the interface and as something to
  // inline.
  auto index = ProcessLinearIndexOp::create(builder, loc(), grid);
  const DialectInlinerInterface* inliner =
      getDialectInlinerInterface(index.getOperation());
  ASSERT_NE(inliner, nullptr);
  IRMapping mapping;
  Region& body = module.getBodyRegion();
  // The first overload asks about a call and a callable, the next two about a region or an op
  // moving into a region. The boolean flag varies between them and must not change the answer.
  EXPECT_TRUE(inliner->isLegalToInline(index, grid, false));
  EXPECT_TRUE(inliner->isLegalToInline(&body, &body, true, mapping));
  EXPECT_TRUE(inliner->isLegalToInline(index, &body, false, mapping));
}

TEST_F(ShardTest, MaterializesArithConstants) {
  Dialect* shard = ctx.getLoadedDialect("shard");
  // An index attribute 3 with index type becomes an arith.constant, whereas the string "x" further
  // down has no constant form and gives null instead of an op.
  Operation* constant = shard->materializeConstant(
      builder, builder.getIndexAttr(3), builder.getIndexType(), loc());
  ASSERT_NE(constant, nullptr);
  EXPECT_TRUE(isa<arith::ConstantOp>(constant));
  EXPECT_EQ(constant->getResult(0).getType(), builder.getIndexType());
  EXPECT_EQ(shard->materializeConstant(builder, builder.getStringAttr("x"),
                                       builder.getIndexType(), loc()),
            nullptr);
}

class MixedAsValuesTest : public ShardTest {
protected:
  MixedAsValuesTest() {
    makeGrid("grid0", {4});
    // The result of an op that is no arith.constant, so constantValue gives null for it and it
    // cannot be mistaken for a constant made by the call.
    dynamic = ProcessLinearIndexOp::create(builder, loc(), "grid0").getResult();
  }
  /// The attribute of the constant that defines `v`, or null.
  static Attribute constantValue(Value v) {
    auto constant = v.getDefiningOp<arith::ConstantOp>();
    return constant ? constant.getValue() : Attribute();
  }
  Value dynamic;
};

TEST_F(MixedAsValuesTest, MakesConstantsOfTheRequestedType) {
  struct Case {
    Type type;      // passed in; null means i64
    Type made;      // the constants' type
    Type valueType; // the type of their value attributes
  };
  Type i64 = builder.getI64Type(), index = builder.getIndexType(),
       i32 = builder.getI32Type();
  // Only the first row has a result type that differs from the one passed in: a null type gives
  // i64 constants.
  const Case cases[] = {{Type(), i64, i64},
                        {i64, i64, i64},
                        {index, index, index},
                        {i32, i32, i32}};
  for (const Case& c : cases) {
    // The single value fills slot 1, and slots 0 and 2 become constants for 4 and 7. The dynamic
    // value comes back as it is, whatever type was requested for the constants.
    SmallVector<Value> values = getMixedAsValues(
        builder, loc(), {4, kDynamic, 7}, ValueRange(dynamic), c.type);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], dynamic);
    // Slot 1 is left out, because it holds the passed value and has no constant behind it.
    for (unsigned i : {0u, 2u}) {
      EXPECT_EQ(values[i].getType(), c.made);
      auto value = dyn_cast<IntegerAttr>(constantValue(values[i]));
      ASSERT_TRUE(value);
      EXPECT_EQ(value.getType(), c.valueType);
      EXPECT_EQ(value.getInt(), i == 0 ? 4 : 7);
    }
  }
}

TEST_F(MixedAsValuesTest, EmptyListMakesNothing) {
  // An empty result alone would not show that no stray constant was built, so the ops of the
  // module are counted before and after.
  size_t before = module.getBody()->getNumOperations();
  EXPECT_TRUE(getMixedAsValues(builder, loc(), {}, {}).empty());
  EXPECT_EQ(module.getBody()->getNumOperations(), before);
}

TEST_F(MixedAsValuesTest, ExtraValuesAreIgnored) {
  // One dynamic entry takes the first of the two values, and the second stays unused without an
  // error.
  SmallVector<Value> values = getMixedAsValues(builder, loc(), {kDynamic},
                                               ValueRange({dynamic, dynamic}));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], dynamic);
}

TEST_F(MixedAsValuesTest, TooFewValuesStop) {
  // Entry 0 takes the only value and entry 1 is a constant, so entry 2 finds none left. The call
  // runs in a child process, which keeps this test's own module as it was.
  EXPECT_DEATH(getMixedAsValues(builder, loc(), {kDynamic, 1, kDynamic},
                                ValueRange(dynamic)),
               "more dynamic entries than values");
}

} // namespace
} // namespace zelkor::shard::test
