// The sharding ops through the programming interface: hand-written
// builders, result-type inference and its fatal stop, the bytecode records
// of both versions, one application of NormalizeSharding at a time, and
// printing ops that verify but whose lists do not match their operands.

#include "ShardTestFixture.h"
#include "TestHelpers/PropertiesRoundTrip.h"

#include "shard/Sharding.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/Rewrite/PatternMatch.h"

namespace zelkor::shard::test {
namespace {

/// Builds inside a function `@f(tensor<4xf32>)`, before its return.
class ShardingOpsTest : public ShardTest {
protected:
  ShardingOpsTest() {
    ctx.getOrLoadDialect<func::FuncDialect>();
    Type tensorType = RankedTensorType::get({4}, builder.getF32Type());
    // The base constructor has left the builder at the end of the module body, so the function is
    // created there.
    function = func::FuncOp::create(builder, loc(), "f",
                                    builder.getFunctionType({tensorType}, {}));
    Block* entry = function.addEntryBlock();
    builder.setInsertionPointToEnd(entry);
    func::ReturnOp::create(builder, loc());
    // The return is the last op and has to stay so, because a terminator must end its block.
    // Everything the tests build from now on goes in front of it, in the order it is created.
    builder.setInsertionPoint(&entry->back());
  }
  /// A grid of the module.
  GridOp makeGrid(StringRef name, ArrayRef<int64_t> shape) {
    // Uses a builder of its own at the top of the module. The inherited makeGrid, hidden by this
    // one, would use `builder` and put the grid inside the function.
    OpBuilder atModule = OpBuilder::atBlockBegin(module.getBody());
    return GridOp::create(atModule, loc(), name, shape);
  }
  FlatSymbolRefAttr ref(StringRef name) {
    // Only names the symbol, with no grid needed behind it. Tests that verify the whole module
    // have to create the grid as well.
    return FlatSymbolRefAttr::get(&ctx, name);
  }
  SmallVector<GridAxesAttr, 2> split(ArrayRef<int16_t> first) {
    // A list with one entry, for the first tensor dimension: split({0}) stands for [[0]] and
    // split({0}, {1}) in the overload below for [[0], [1]].
    return {GridAxesAttr::get(&ctx, first)};
  }
  SmallVector<GridAxesAttr, 2> split(ArrayRef<int16_t> first,
                                     ArrayRef<int16_t> second) {
    return {GridAxesAttr::get(&ctx, first), GridAxesAttr::get(&ctx, second)};
  }
  Value i64(int64_t v) {
    // Each call creates another op at the builder's position, so two calls with the same number
    // give two different values.
    return arith::ConstantOp::create(builder, loc(),
                                     builder.getI64IntegerAttr(v))
        .getResult();
  }
  Value index(int64_t v) {
    return arith::ConstantOp::create(builder, loc(), builder.getIndexAttr(v))
        .getResult();
  }
  // A block argument, so no op defines it; PatternsAndResultNames relies on that.
  Value tensor() { return function.getBody().front().getArgument(0); }
  DenseI64ArrayAttr emptyI64() { return builder.getDenseI64ArrayAttr({}); }

  // A handle to an op inside the module; the base destructor erases it together with the module.
  func::FuncOp function;
};

TEST_F(ShardingOpsTest, ListBuildersPutTheFirstListIntoTheOffsets) {
  // Both lists have the same element type, so swapping them would still compile. The differing
  // contents {0, 4, 8} and {1, 1} show which one ends up where.
  auto fromStatics =
      ShardingOp::create(builder, loc(), ref("g"), split({0}),
                         ArrayRef<int64_t>{0, 4, 8}, ArrayRef<int64_t>{1, 1});
  EXPECT_EQ(fromStatics.getStaticShardedDimsOffsets(),
            ArrayRef<int64_t>({0, 4, 8}));
  EXPECT_EQ(fromStatics.getStaticHaloSizes(), ArrayRef<int64_t>({1, 1}));
  EXPECT_EQ(fromStatics.getSplitAxes(),
            GridAxesArrayAttr::get(&ctx, split({0})));
  EXPECT_EQ(fromStatics.getResult().getType(), ShardingType::get(&ctx));
  EXPECT_EQ(fromStatics->getNumOperands(), 0u);

  // The overload that takes the grid's name as text has to build the same symbol reference as
  // ref("h").
  auto byName = ShardingOp::create(builder, loc(), "h", split({1}),
                                   ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  EXPECT_EQ(byName.getGridAttr(), ref("h"));
  // Empty lists are stored as the empty array, the default.
  EXPECT_EQ(byName.getStaticHaloSizesAttr(), emptyI64());
  EXPECT_EQ(byName.getStaticShardedDimsOffsetsAttr(), emptyI64());

  Value a = i64(3), b = i64(5);
  // Each list is separated into a static array and operands. The offsets {0, a, 8} become [0,
  // kDynamic, 8] with operand a, and the halo sizes {b, 2} become [kDynamic, 2] with operand b.
  auto mixed = ShardingOp::create(
      builder, loc(), ref("g"), split({0}),
      ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(0), a,
                             builder.getI64IntegerAttr(8)},
      ArrayRef<OpFoldResult>{b, builder.getI64IntegerAttr(2)});
  EXPECT_EQ(mixed.getStaticShardedDimsOffsets(),
            ArrayRef<int64_t>({0, kDynamic, 8}));
  EXPECT_EQ(mixed.getStaticHaloSizes(), ArrayRef<int64_t>({kDynamic, 2}));
  EXPECT_EQ(mixed.getDynamicShardedDimsOffsets().size(), 1u);
  EXPECT_EQ(mixed.getDynamicShardedDimsOffsets()[0], a);
  EXPECT_EQ(mixed.getDynamicHaloSizes()[0], b);
  // One operand for the offsets, then one for the halo sizes, in the order in which the operands
  // are stored.
  EXPECT_EQ(mixed.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{1, 1}));

  // A null split entry becomes an empty one.
  auto nullEntry = ShardingOp::create(
      builder, loc(), ref("g"), {GridAxesAttr(), GridAxesAttr::get(&ctx, {1})},
      ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  EXPECT_EQ(nullEntry.getSplitAxes().getAxes()[0], GridAxesAttr::get(&ctx, {}));
}

TEST_F(ShardingOpsTest, MixedListEntriesMustBeValuesOrIntegers) {
  // A string attribute among the offsets; the second check puts a null entry among the halo sizes,
  // so both lists are covered.
  EXPECT_DEATH(
      ShardingOp::create(builder, loc(), ref("g"), split({0}),
                         ArrayRef<OpFoldResult>{builder.getStringAttr("x")},
                         ArrayRef<OpFoldResult>{}),
      "neither a value nor an integer attribute");
  EXPECT_DEATH(ShardingOp::create(builder, loc(), ref("g"), split({0}),
                                  ArrayRef<OpFoldResult>{},
                                  ArrayRef<OpFoldResult>{OpFoldResult()}),
               "neither a value nor an integer attribute");
}

TEST_F(ShardingOpsTest, BuilderFromASharding) {
  // Needed because the module is verified at the end, and the shardings below all refer to `@g`.
  makeGrid("g", {2, 3});
  Value h = i64(1), o = i64(4);
  // Here the halo sizes come before the offsets, opposite to the list builders of ShardingOp. The
  // kDynamic in the first static list belongs to h in the last argument.
  Sharding halos =
      Sharding::get(ref("g"), split({0}, {1}), {kDynamic, 1, 1, 1}, {}, {h});
  auto fromHalos = ShardingOp::create(builder, loc(), halos);
  // Reading the sharding back from the op's result must give an equal one, dynamic values
  // included.
  EXPECT_EQ(Sharding(fromHalos.getResult()), halos);
  // The group for offsets comes first and is empty, so h counts in the second place; the
  // offsets-only sharding below gives {1, 0}.
  EXPECT_EQ(fromHalos.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{0, 1}));

  Sharding offsets =
      Sharding::get(ref("g"), split({0}), {}, {0, kDynamic, 8}, {}, {o});
  // Carries a location unlike the unknown one used elsewhere, so that the check on getLoc can tell
  // which location the op received.
  ImplicitLocOpBuilder implicit(builder.getFileLineColLoc("x.zir", 2, 3),
                                builder);
  auto fromOffsets = ShardingOp::create(implicit, offsets);
  EXPECT_EQ(fromOffsets.getLoc(), implicit.getLoc());
  EXPECT_EQ(Sharding(fromOffsets.getResult()), offsets);
  EXPECT_EQ(fromOffsets.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{1, 0}));

  // Empty lists are left to the defaults.
  auto plain = ShardingOp::create(builder, loc(), Sharding(ref("g")));
  EXPECT_EQ(plain.getStaticHaloSizesAttr(), emptyI64());
  EXPECT_EQ(plain.getStaticShardedDimsOffsetsAttr(), emptyI64());
  EXPECT_EQ(plain.getSplitAxes(), GridAxesArrayAttr::get(&ctx, {}));
  // Covers all three shardings built above, as they stay in the function; an empty list means no
  // message at all.
  EXPECT_EQ(verifyModule(), std::vector<std::string>{});
  EXPECT_NE(print(plain).find("= shard.sharding @g split_axes = [] : "
                              "!shard.sharding"),
            std::string::npos)
      << print(plain);
}

TEST_F(ShardingOpsTest, ResultTypeInference) {
  // Starts with two wrong types, so the checks show that inference replaces the list instead of
  // appending to it.
  SmallVector<Type, 1> types{builder.getI32Type(), builder.getI32Type()};
  Value t = tensor();
  EXPECT_TRUE(succeeded(ShardOp::inferReturnTypes(&ctx, loc(), ValueRange(t),
                                                  {}, nullptr, {}, types)));
  EXPECT_EQ(types, (SmallVector<Type, 1>{t.getType()}));
  // The result type is copied from the first operand, so without operands there is nothing to
  // infer from.
  EXPECT_TRUE(failed(ShardOp::inferReturnTypes(&ctx, loc(), ValueRange(), {},
                                               nullptr, {}, types)));
  // Neither function needs an operand, since both ops always produce the one sharding type. The
  // same `types` list is reused and overwritten each time.
  for (auto infer :
       {&ShardingOp::inferReturnTypes, &GetShardingOp::inferReturnTypes}) {
    EXPECT_TRUE(succeeded(
        infer(&ctx, std::nullopt, ValueRange(), {}, nullptr, {}, types)));
    EXPECT_EQ(types, (SmallVector<Type, 1>{ShardingType::get(&ctx)}));
  }

  auto s = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                              ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  auto annotated = ShardOp::create(builder, loc(), t, s.getResult(), true);
  EXPECT_EQ(annotated.getResult().getType(), t.getType());
  EXPECT_TRUE(annotated.getAnnotateForUsers());
  EXPECT_EQ(GetShardingOp::create(builder, loc(), t).getResult().getType(),
            ShardingType::get(&ctx));
  // Inferred from nothing, the sharding type still.
  auto empty = GetShardingOp::create(builder, loc(), ValueRange(),
                                     ArrayRef<NamedAttribute>{});
  EXPECT_EQ(empty.getResult().getType(), ShardingType::get(&ctx));
  // Built without an operand just for its result type, so it is taken out of the function again at
  // once.
  empty->erase();
}

TEST_F(ShardingOpsTest, InferringShardWithoutOperandsStops) {
  // The message is matched as a regular expression, hence the escaped parentheses and dot. This
  // call goes through the attribute list, the next one through a ready property record.
  EXPECT_DEATH(
      ShardOp::create(builder, loc(), ValueRange(), ArrayRef<NamedAttribute>{}),
      "Failed to infer result type\\(s\\)\\.");
  ShardOp::Properties record;
  EXPECT_DEATH(ShardOp::create(builder, loc(), ValueRange(), record,
                               ArrayRef<NamedAttribute>{}),
               "Failed to infer result type\\(s\\)\\.");
  // Operands are missing here too, yet the message is about the property: the attributes are
  // converted before the result type is inferred, and an integer is not accepted for this flag.
  EXPECT_DEATH(
      ShardOp::create(builder, loc(), ValueRange(),
                      {builder.getNamedAttr("annotate_for_users",
                                            builder.getI64IntegerAttr(1))}),
      "Property conversion failed\\.");
}

TEST_F(ShardingOpsTest, ShardShapeBuilderMakesTheDeviceDynamic) {
  auto s = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                              ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  Value i = index(0), j = index(1);
  // The device is given only as values. The builder writes a kDynamic entry for each of them, so
  // {i, j} yields a static device list of two dynamic entries.
  auto shape = ShardShapeOp::create(builder, loc(), ArrayRef<int64_t>{4, 8},
                                    ArrayRef<Value>{}, s.getResult(),
                                    ValueRange({i, j}));
  EXPECT_EQ(shape->getNumResults(), 2u);
  EXPECT_EQ(shape.getDevice(), ArrayRef<int64_t>({kDynamic, kDynamic}));
  // The groups are the dynamic dims, the sharding and the dynamic device entries. Both dims are
  // static, which leaves the first group at 0.
  EXPECT_EQ(shape.getProperties().operandSegmentSizes,
            (std::array<int32_t, 3>{0, 1, 2}));
  EXPECT_EQ(shape.getDeviceDynamic()[1], j);
  std::string text = print(shape);
  EXPECT_NE(text.find("dims = [4, 8] sharding = %sharding device = [%c0, "
                      "%c1] : index, index"),
            std::string::npos)
      << text;
}

TEST_F(ShardingOpsTest, RecordStaysWhileTheOperandsResize) {
  // The record lies after the operand slots made with the op: shrinking
  // them, growing past them and shrinking on the heap leave it, and the
  // operands, as set.
  auto s = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                              ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  Value v[] = {index(0), index(1), index(2), index(3)};
  auto shape = ShardShapeOp::create(builder, loc(), ArrayRef<int64_t>{4, 8},
                                    ArrayRef<Value>{}, s.getResult(),
                                    ValueRange({v[0], v[1]}));
  // Starting from two device operands, the op goes to 1, 0, 4, 3 and back to 2. Counting the
  // sharding, that is 2, 1, 5, 4 and 3 operands, so only the step to four values exceeds the three
  // it was created with.
  for (unsigned count : {1u, 0u, 4u, 3u, 2u}) {
    // Replaces everything after operand 0, which is the sharding. In the first round two device
    // operands are replaced by one.
    shape->setOperands(1, shape->getNumOperands() - 1,
                       ValueRange(ArrayRef<Value>(v, count)));
    // Set by hand to fit the new operand count, because the accessors below find their operands
    // through these sizes.
    shape.getProperties().operandSegmentSizes = {0, 1,
                                                 static_cast<int32_t>(count)};
    EXPECT_EQ(shape.getDims(), ArrayRef<int64_t>({4, 8})) << count;
    EXPECT_EQ(shape.getSharding(), s.getResult()) << count;
    OperandRange device = shape.getDeviceDynamic();
    EXPECT_EQ(std::vector<Value>(device.begin(), device.end()),
              std::vector<Value>(v, v + count));
  }
  shape->erase();
  // Once the op is gone, no constant may have a use left, which would show a use that was lost
  // track of while the operands moved.
  for (Value x : v)
    EXPECT_TRUE(x.use_empty());
}

TEST_F(ShardingOpsTest, ListsThatDoNotMatchTheirValuesPrint) {
  // Nothing checks these counts for shard.shard_shape and
  // shard.update_halo: a dynamic entry without a value, values without a
  // dynamic entry, and a sharding group of two or none.
  makeGrid("g", {2});
  Value s = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                               ArrayRef<int64_t>{}, ArrayRef<int64_t>{})
                .getResult();
  Value i = index(0);
  (void)ShardShapeOp::create(
      builder, loc(), TypeRange({builder.getIndexType()}),
      ArrayRef<int64_t>{kDynamic, kDynamic}, ValueRange(i), s,
      ArrayRef<int64_t>{}, ValueRange({i, i}));
  // Starts out with one sharding operand, then gets its group size and its operands changed to
  // two. Setting the record directly gets around the builder, which takes a single sharding.
  auto twoShardings = ShardShapeOp::create(
      builder, loc(), TypeRange({builder.getIndexType()}), ArrayRef<int64_t>{1},
      ValueRange(), s, ArrayRef<int64_t>{}, ValueRange());
  twoShardings.getProperties().operandSegmentSizes = {0, 2, 0};
  twoShardings->insertOperands(1, ValueRange(s));
  auto noSharding = ShardShapeOp::create(
      builder, loc(), TypeRange({builder.getIndexType()}), ArrayRef<int64_t>{1},
      ValueRange(), s, ArrayRef<int64_t>{}, ValueRange());
  // The only operand is swapped for an index and counted as a dynamic dim, so the sharding group
  // is empty while the static list [1] has no dynamic entry for it.
  noSharding.getProperties().operandSegmentSizes = {1, 0, 0};
  noSharding->setOperands(ValueRange(i));
  (void)UpdateHaloOp::create(
      builder, loc(), RankedTensorType::get({4}, builder.getF32Type()),
      tensor(), "g", GridAxesArrayAttr::get(&ctx, split({0})), ValueRange(),
      ArrayRef<int64_t>{kDynamic, 1});
  // All four ops have to pass, because the point of the test is how ops print that the verifier
  // accepts.
  EXPECT_EQ(verifyModule(), std::vector<std::string>{});
  // Their custom forms cannot express them, so they print in the generic
  // form, which reads back as the very same ops.
  std::string text = print(module);
  size_t generic = 0;
  // A quoted name followed by a parenthesis occurs only in the generic form, so this counts the
  // shard.shard_shape ops that fell back to it.
  for (size_t at = text.find("\"shard.shard_shape\"("); at != std::string::npos;
       at = text.find("\"shard.shard_shape\"(", at + 1))
    ++generic;
  EXPECT_EQ(generic, 3u) << text;
  EXPECT_NE(text.find("\"shard.update_halo\"("), std::string::npos) << text;
  OwningOpRef<> reread = parseSourceString(text, &ctx, "reread.zir");
  ASSERT_TRUE(reread) << text;
  // Printing the reread module gives the same text again, which shows that group sizes and static
  // lists came through unchanged.
  EXPECT_EQ(print(reread.get()), text);
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

using zelkor::test::roundTrip;

TEST_F(ShardingOpsTest, RecordsSurviveBothVersions) {
  Value h = i64(1), t = tensor();
  // Three dynamic halo sizes and one static, all dynamic ones from the same value, with empty
  // offsets: the group sizes are {0, 3}.
  auto sharding = ShardingOp::create(
      builder, loc(), ref("g"), split({0}, {1}), ArrayRef<OpFoldResult>{},
      ArrayRef<OpFoldResult>{h, h, builder.getI64IntegerAttr(1), h});
  // Built once with the flag and once without, since a flag that was always dropped or always set
  // would pass with only one of them.
  auto annotated =
      ShardOp::create(builder, loc(), t, sharding.getResult(), true);
  auto plain = ShardOp::create(builder, loc(), t, sharding.getResult(), false);
  auto shape = ShardShapeOp::create(builder, loc(), ArrayRef<int64_t>{4},
                                    ArrayRef<Value>{}, sharding.getResult(),
                                    ValueRange(index(0)));
  auto halo =
      UpdateHaloOp::create(builder, loc(), t.getType(), t, "g",
                           GridAxesArrayAttr::get(&ctx, split({0})),
                           ValueRange(h), ArrayRef<int64_t>{kDynamic, 2});
  // The two versions store the operand group sizes differently, as the next test shows field by
  // field.
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE(version);
    // Only the property record makes the trip, so the comparison is with the record and not with
    // the op or its operands.
    EXPECT_EQ(roundTrip(sharding, version), sharding.getProperties());
    EXPECT_EQ(roundTrip(annotated, version), annotated.getProperties());
    EXPECT_EQ(roundTrip(plain, version), plain.getProperties());
    EXPECT_EQ(roundTrip(shape, version), shape.getProperties());
    EXPECT_EQ(roundTrip(halo, version), halo.getProperties());
  }
}

TEST_F(ShardingOpsTest, GroupSizesOfAShardingInEachVersion) {
  Value h = i64(1), o = i64(2);
  // One offset and two halo sizes give the group sizes {1, 2}; being unequal, they would also
  // reveal a swap.
  auto op = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                               ArrayRef<OpFoldResult>{o},
                               ArrayRef<OpFoldResult>{h, h});
  // Version 5: the sizes are an array right after `grid`, where the name
  // operandSegmentSizes sorts among the attribute names.
  {
    BytecodeItemBuffer buffer(&ctx, 5);
    op.writeProperties(buffer.getWriter());
    DialectBytecodeReader& reader = buffer.getReader();
    FlatSymbolRefAttr grid;
    DenseI32ArrayAttr sizes;
    GridAxesArrayAttr splitAxes;
    DenseI64ArrayAttr halos, offsets;
    // The fields carry no names in the buffer and must be read in the order they were written.
    // Each read is fatal on failure, since those after it would start at the wrong place.
    ASSERT_TRUE(succeeded(reader.readAttribute(grid)));
    ASSERT_TRUE(succeeded(reader.readAttribute(sizes)));
    ASSERT_TRUE(succeeded(reader.readAttribute(splitAxes)));
    // The static lists follow the order of their attribute names, halo sizes before offsets, while
    // the group sizes count the offsets first.
    ASSERT_TRUE(succeeded(reader.readOptionalAttribute(halos)));
    ASSERT_TRUE(succeeded(reader.readOptionalAttribute(offsets)));
    EXPECT_EQ(grid, ref("g"));
    EXPECT_EQ(sizes.asArrayRef(), ArrayRef<int32_t>({1, 2}));
    EXPECT_EQ(splitAxes, op.getSplitAxes());
    EXPECT_EQ(halos, op.getStaticHaloSizesAttr());
    EXPECT_EQ(offsets, op.getStaticShardedDimsOffsetsAttr());
  }
  // Version 6: no array; the sizes come last as a sparse array.
  {
    BytecodeItemBuffer buffer(&ctx, 6);
    op.writeProperties(buffer.getWriter());
    DialectBytecodeReader& reader = buffer.getReader();
    FlatSymbolRefAttr grid;
    GridAxesArrayAttr splitAxes;
    DenseI64ArrayAttr halos, offsets;
    // Zeroed at the start, so the 1 and 2 expected below can only have come from the buffer.
    std::array<int32_t, 2> sizes = {};
    ASSERT_TRUE(succeeded(reader.readAttribute(grid)));
    ASSERT_TRUE(succeeded(reader.readAttribute(splitAxes)));
    ASSERT_TRUE(succeeded(reader.readOptionalAttribute(halos)));
    ASSERT_TRUE(succeeded(reader.readOptionalAttribute(offsets)));
    ASSERT_TRUE(succeeded(reader.readSparseArray(sizes)));
    EXPECT_EQ(splitAxes, op.getSplitAxes());
    EXPECT_EQ(sizes, (std::array<int32_t, 2>{1, 2}));
  }
}

TEST_F(ShardingOpsTest, TooManyGroupSizesInVersion5) {
  CapturedDiagnostics diags(&ctx);
  BytecodeItemBuffer buffer(&ctx, 5);
  DialectBytecodeWriter& writer = buffer.getWriter();
  writer.writeAttribute(ref("g"));
  // Three sizes, although the op has two operand groups. Nothing is written after them, because
  // reading has to stop at this point.
  writer.writeAttribute(builder.getDenseI32ArrayAttr({0, 0, 0}));
  OperationState state(loc(), ShardingOp::getOperationName());
  EXPECT_TRUE(failed(ShardingOp::readProperties(buffer.getReader(), state)));
  // Exactly one message, and fatal because the next check reads the first element.
  ASSERT_EQ(diags.messages().size(), 1u);
  EXPECT_NE(
      diags.messages()[0].find("size mismatch for operand/result_segment_size"),
      std::string::npos)
      << diags.messages()[0];
}

//===----------------------------------------------------------------------===//
// NormalizeSharding, one application at a time
//===----------------------------------------------------------------------===//

/// Applies the canonicalization pattern of `op` once.
template <typename OpT> static LogicalResult applyOnce(OpT op) {
  RewritePatternSet patterns(op->getContext());
  OpT::getCanonicalizationPatterns(patterns, op->getContext());
  PatternRewriter rewriter(op->getContext());
  // Gives the rewriter a valid position, in front of the op, in case a pattern creates new ops.
  rewriter.setInsertionPoint(op);
  // Calls the first pattern directly instead of through a driver that repeats until nothing
  // changes. A single step can thus be observed, and its result tells whether this application
  // changed the op.
  return patterns.getNativePatterns()[0]->matchAndRewrite(op, rewriter);
}

TEST_F(ShardingOpsTest, HaloSizesFoldBeforeOffsets) {
  // Both lists at once do not verify, but the pattern takes them in turn:
  // the halo sizes first, the offsets in a later application.
  Value two = i64(2), four = i64(4);
  // The constants behind `four` and `two` are the dynamic entries, so there is something to fold
  // in each list and the group sizes start as {1, 1}.
  auto op = ShardingOp::create(
      builder, loc(), ref("g"), split({0}),
      ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(0), four,
                             builder.getI64IntegerAttr(8)},
      ArrayRef<OpFoldResult>{builder.getI64IntegerAttr(1), two});

  ASSERT_TRUE(succeeded(applyOnce(op)));
  // The entry for `two` is now static and its operand gone, while the offsets still hold their
  // kDynamic.
  EXPECT_EQ(op.getStaticHaloSizes(), ArrayRef<int64_t>({1, 2}));
  EXPECT_TRUE(op.getDynamicHaloSizes().empty());
  EXPECT_EQ(op.getStaticShardedDimsOffsets(),
            ArrayRef<int64_t>({0, kDynamic, 8}));
  EXPECT_EQ(op.getProperties().operandSegmentSizes,
            (std::array<int32_t, 2>{1, 0}));

  // Folded and, evenly spaced, dropped in the same application.
  ASSERT_TRUE(succeeded(applyOnce(op)));
  // With 4 filled in, the offsets read [0, 4, 8]. Their steps are equal, 4 and 4, so the list says
  // no more than an even split and is removed along with its operand.
  EXPECT_TRUE(op.getStaticShardedDimsOffsets().empty());
  EXPECT_EQ(op->getNumOperands(), 0u);
  EXPECT_EQ(op.getStaticHaloSizes(), ArrayRef<int64_t>({1, 2}));

  // Nothing is left to fold, and the pattern has to report failure: success without a change would
  // keep a repeating driver from ending.
  EXPECT_TRUE(failed(applyOnce(op)));
}

TEST_F(ShardingOpsTest, NormalizeLeavesUnreadableListsAlone) {
  // A constant, so the pattern could fold it; the failure below is therefore due to the mismatched
  // list and not to an unknown value.
  Value h = i64(0);
  ShardingOp::Properties record;
  record.grid = ref("g");
  record.split_axes = GridAxesArrayAttr::get(&ctx, split({0}));
  // Two dynamic entries but only one value. The record is filled in by hand because the list
  // builders keep both in step.
  record.static_halo_sizes = builder.getDenseI64ArrayAttr({kDynamic, kDynamic});
  record.operandSegmentSizes = {0, 1};
  auto op = ShardingOp::create(builder, loc(), ValueRange(h), record, {});
  EXPECT_TRUE(failed(applyOnce(op)));
  // A failed match must leave the op untouched, so both entries and the operand are still there.
  EXPECT_EQ(op.getStaticHaloSizes(), ArrayRef<int64_t>({kDynamic, kDynamic}));
  EXPECT_EQ(op->getNumOperands(), 1u);
  // Group sizes that do not describe the operands.
  op.getProperties().operandSegmentSizes = {0, 2};
  // Now the list and the group size agree on two, but the op has a single operand, so the groups
  // cannot be read at all.
  EXPECT_TRUE(failed(applyOnce(op)));
}

TEST_F(ShardingOpsTest, VerifyCalledOnABrokenOp) {
  // The framework checks group sizes and required attributes before
  // `verify`; called on its own, `verify` still reports them.
  ShardingOp::Properties record;
  record.grid = ref("g");
  // Created before split_axes is set below, so this op lacks it; the record is then completed and
  // reused for the other op.
  auto noAxes = ShardingOp::create(builder, loc(), ValueRange(), record, {});
  record.split_axes = GridAxesArrayAttr::get(&ctx, split({0}));
  record.operandSegmentSizes = {1, 0};
  // The sizes claim one offset operand although the op is given none.
  auto badGroups = ShardingOp::create(builder, loc(), ValueRange(), record, {});
  struct Case {
    ShardingOp op;
    const char* message;
  } cases[] = {
      {noAxes, "error: 'shard.sharding' op requires attribute 'split_axes'"},
      {badGroups, "error: operand group sizes do not match the operands"},
  };
  for (const Case& c : cases) {
    CapturedDiagnostics diags(&ctx);
    // Copies the handle, because `c` is const here; the copy refers to the same op.
    EXPECT_TRUE(failed(ShardingOp(c.op).verify()));
    EXPECT_EQ(diags.messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(ShardingOpsTest, PatternsAndResultNames) {
  RewritePatternSet patterns(&ctx);
  ShardOp::getCanonicalizationPatterns(patterns, &ctx);
  // Fatal, since the checks after it index the first pattern.
  ASSERT_EQ(patterns.size(), 1u);
  EXPECT_EQ(patterns.getNativePatterns()[0]->getRootKind().getStringRef(),
            "shard.shard");
  EXPECT_EQ(patterns.getNativePatterns()[0]->getBenefit(), PatternBenefit(1));

  Value t = tensor();
  auto s = ShardingOp::create(builder, loc(), ref("g"), split({0}),
                              ArrayRef<int64_t>{}, ArrayRef<int64_t>{});
  auto annotated = ShardOp::create(builder, loc(), t, s.getResult(), false);
  std::vector<std::string> names;
  // The op interface suggests names for results. These two are the source of %sharding and
  // %sharding_annotated in printed modules.
  for (Operation* op : {s.getOperation(), annotated.getOperation()})
    OpAsmOpInterface(op).getAsmResultNames(
        [&](Value, StringRef name) { names.emplace_back(name); });
  EXPECT_EQ(names,
            (std::vector<std::string>{"sharding", "sharding_annotated"}));
  // An op that suggests no name does not implement the interface at all, so the cast used in the
  // loop above would not apply to it.
  EXPECT_FALSE(isa<OpAsmOpInterface>(
      GetShardingOp::create(builder, loc(), t).getOperation()));
  // The tensor is a block argument and has no defining op, so this passes a null pointer, for
  // which the answer has to be false.
  EXPECT_FALSE(isa<OpAsmOpInterface>(t.getDefiningOp()));
}

} // namespace
} // namespace zelkor::shard::test
