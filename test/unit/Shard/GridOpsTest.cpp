// shard.grid and the ops that query it: builders, verification against the
// grid, result names, adaptors, fatal stops and bytecode records.

#include "ShardTestFixture.h"
#include "TestHelpers/PropertiesRoundTrip.h"

#include "zelkor/Bytecode/BytecodeImplementation.h"

namespace zelkor::shard::test {
namespace {

using Messages = std::vector<std::string>;

// Grid tests share this fixture: ops are built into one module, the module is verified, and the
// full list of diagnostics is compared, so an extra message fails a test as surely as a missing
// one. `verifyAndErase` takes the op under test out again, which lets a grid made at the start of
// a test serve a whole table of cases. `resultNames` works on the op alone, without printing the
// module.
class GridOpsTest : public ShardTest {
protected:
  // A count of 0 gives an empty list; the axes table uses that for an op built without results.
  SmallVector<Type, 4> indexTypes(size_t n) {
    return SmallVector<Type, 4>(n, builder.getIndexType());
  }
  /// The messages of verifying the module with `op` in it; `op` is erased
  /// afterwards.
  Messages verifyAndErase(Operation* op) {
    // The messages have to be collected while `op` is still in the module. Verification covers the
    // whole module, so a complaint about any other op left in it would end up in this list too.
    Messages messages = verifyModule();
    op->erase();
    return messages;
  }
  /// The result names the op asks the printer for, as "index=name".
  static std::vector<std::string> resultNames(Operation* op) {
    std::vector<std::string> names;
    // The interface hands over a value and the name wanted for it. The result number is kept
    // because a name may be asked for the first result of a group and not for the rest. The cast
    // demands that the value is an op result.
    OpAsmOpInterface(op).getAsmResultNames([&](Value v, StringRef name) {
      names.push_back(std::to_string(cast<OpResult>(v).getResultNumber()) +
                      "=" + std::string(name));
    });
    return names;
  }
};

//===----------------------------------------------------------------------===//
// shard.grid
//===----------------------------------------------------------------------===//

TEST_F(GridOpsTest, GridShapeChecks) {
  struct Case {
    std::vector<int64_t> shape;
    Messages messages;
  };
  const std::string rank =
      "error: 'shard.grid' op rank of grid is expected to be a positive "
      "integer";
  const std::string extent =
      "error: 'shard.grid' op dimension size of a grid is expected to be "
      "non-negative or dynamic";
  // Zero extents and the dynamic marker pass, while an empty shape has no rank to speak of. {2,
  // -3, -5} expects one message for two negative extents, so the check stops at the first.
  // `kDynamic + 1` is the closest neighbour of the marker and must count as an ordinary negative
  // number.
  const Case cases[] = {
      {{}, {rank}},
      {{0}, {}},
      {{kDynamic, 4}, {}},
      {{INT64_MAX, 1}, {}},
      {{2, -3, -5}, {extent}},
      {{kDynamic + 1}, {extent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    // Every case names its grid "g", so the grid has to be gone before the next one is made;
    // otherwise two symbols of the same name would meet in the module.
    EXPECT_EQ(verifyAndErase(makeGrid("g", c.shape)), c.messages);
  }
}

TEST_F(GridOpsTest, GridBuildersStoreNameAndShape) {
  GridOp fromValues = makeGrid("grid0", {2, kDynamic, 4});
  EXPECT_EQ(fromValues.getSymName(), "grid0");
  EXPECT_EQ(fromValues.getShape(), ArrayRef<int64_t>({2, kDynamic, 4}));
  // The attribute form stores what it is handed, the value form above has to build the attributes
  // itself. Attributes are uniqued in their context, so comparing with a newly built one compares
  // contents.
  GridOp fromAttrs = GridOp::create(builder, loc(), builder.getStringAttr("g"),
                                    builder.getDenseI64ArrayAttr({3}));
  EXPECT_EQ(fromAttrs.getSymNameAttr(), builder.getStringAttr("g"));
  EXPECT_EQ(fromAttrs.getShapeAttr(), builder.getDenseI64ArrayAttr({3}));

  Location here = builder.getFileLineColLoc("grids.zir", 3, 7);
  // This builder carries the location, so the `create` call passes none and the op must end up
  // with exactly `here`.
  ImplicitLocOpBuilder implicit(here, builder);
  EXPECT_EQ(GridOp::create(implicit, "h", {1}).getLoc(), here);

  // A grid has no results; asking for one makes it invalid.
  GridOp withResult =
      GridOp::create(builder, loc(), TypeRange(indexTypes(1)), "r", {2});
  // The wording is left open here: the test asks for some diagnostic, not for a particular one.
  EXPECT_FALSE(verifyAndErase(withResult).empty());
}

TEST_F(GridOpsTest, GridAdaptorChecksOnlyPresence) {
  // Messages pile up over all calls in this test, so the comparison at the end also shows that the
  // successful call added none.
  CapturedDiagnostics diags(&ctx);
  GridOpAdaptor empty({}, DictionaryAttr(), GridOp::Properties());
  EXPECT_TRUE(failed(empty.verify(loc())));
  GridOp::Properties onlyShape;
  // An empty array is still an attribute, so `shape` counts as present and the check moves on to
  // the name.
  onlyShape.shape = builder.getDenseI64ArrayAttr({});
  GridOpAdaptor noName({}, DictionaryAttr(), onlyShape);
  EXPECT_TRUE(failed(noName.verify(loc())));
  // An empty shape fails the op's own verifier with the rank message, as `GridShapeChecks` shows.
  // The adaptor accepts it because it looks no further than whether both attributes are there.
  GridOpAdaptor valid(makeGrid("g", {}));
  EXPECT_TRUE(succeeded(valid.verify(loc())));
  // The first adaptor lacks both attributes but yields one message, about `shape`: the check ends
  // at the first attribute it misses.
  EXPECT_EQ(diags.messages(),
            Messages({"error: 'shard.grid' op requires attribute 'shape'",
                      "error: 'shard.grid' op requires attribute 'sym_name'"}));
}

TEST_F(GridOpsTest, QueryAdaptorsCheckRequiredAttributesInRecordOrder) {
  CapturedDiagnostics diags(&ctx);
  // Nothing is set in these four adaptors, so they all stop at `grid`. For the neighbours op this
  // also shows that `grid` is looked at before `split_axes`, which is missing as well.
  EXPECT_TRUE(failed(GridShapeOpAdaptor({}, {}, {}).verify(loc())));
  EXPECT_TRUE(failed(ProcessMultiIndexOpAdaptor({}, {}, {}).verify(loc())));
  EXPECT_TRUE(failed(ProcessLinearIndexOpAdaptor({}, {}, {}).verify(loc())));
  EXPECT_TRUE(
      failed(NeighborsLinearIndicesOpAdaptor({}, {}, {}).verify(loc())));
  NeighborsLinearIndicesOp::Properties gridOnly;
  // No grid of this name is made in the test. The adaptor still succeeds further down, since
  // resolving the symbol is left to the verification of a real op.
  gridOnly.grid = builder.getSymbolRefAttr("grid0");
  EXPECT_TRUE(
      failed(NeighborsLinearIndicesOpAdaptor({}, {}, gridOnly).verify(loc())));
  // An empty list satisfies the requirement; what was refused just before is a null attribute.
  gridOnly.split_axes = builder.getDenseI16ArrayAttr({});
  EXPECT_TRUE(succeeded(
      NeighborsLinearIndicesOpAdaptor({}, {}, gridOnly).verify(loc())));
  const std::string prefix = "error: 'shard.";
  EXPECT_EQ(
      diags.messages(),
      Messages({prefix + "grid_shape' op requires attribute 'grid'",
                prefix + "process_multi_index' op requires attribute 'grid'",
                prefix + "process_linear_index' op requires attribute 'grid'",
                prefix + "neighbors_linear_indices' op requires "
                         "attribute 'grid'",
                prefix + "neighbors_linear_indices' op requires "
                         "attribute 'split_axes'"}));
}

//===----------------------------------------------------------------------===//
// Grid lookup and axis checks
//===----------------------------------------------------------------------===//

struct AxesCase {
  std::vector<int16_t> axes;
  // Number of results the op is built with. The verifier wants one per listed axis, or one per
  // grid axis when the list is empty, which is 2 for the grid these rows are run against.
  unsigned results;
  std::string message; // empty: verifies
};

// The rows pin the order of the checks as well as their outcome. Duplicates come first: {0, 0}
// with 0 results and {7, 7} on a rank 2 grid both report the repetition, not the count or the
// bound. Bounds are then checked in list order, so {3, -1} names 3 and not -1. No row expects more
// than one message.
const AxesCase kAxesCases[] = {
    {{}, 2, ""},
    {{}, 1, "error: Unexpected number of results 1. Expected 2."},
    {{1}, 2, "error: Unexpected number of results 2. Expected 1."},
    {{1, 0}, 2, ""},
    {{0, 0}, 0, "error: Grid axes contains duplicate elements."},
    {{7, 7}, 2, "error: Grid axes contains duplicate elements."},
    {{1, 2},
     2,
     "error: 0-based grid axis index 2 is out of bounds. The referenced "
     "grid \"grid0\" is of rank 2."},
    {{3, -1},
     2,
     "error: 0-based grid axis index 3 is out of bounds. The referenced "
     "grid \"grid0\" is of rank 2."},
    {{-1},
     1,
     "error: 0-based grid axis index -1 is out of bounds. The referenced "
     "grid \"grid0\" is of rank 2."},
    // Longer lists, with the repeated axes far apart.
    {{3, 1, 4, 5, 9, 2, 6, 3},
     8,
     "error: Grid axes contains duplicate elements."},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 0},
     10,
     "error: Grid axes contains duplicate elements."},
    {{1, 0, 2, 3, 4, 5, 6, 7, 8},
     9,
     "error: 0-based grid axis index 2 is out of bounds. The referenced "
     "grid \"grid0\" is of rank 2."},
};

// Both ops run through the same rows, so a change to the axis rules of one that is not made for
// the other fails here.
TEST_F(GridOpsTest, GridShapeAndMultiIndexCheckAxesAndResultCount) {
  makeGrid("grid0", {2, 4});
  for (const AxesCase& c : kAxesCases) {
    SCOPED_TRACE(::testing::PrintToString(c.axes));
    Messages expected;
    if (!c.message.empty())
      expected.push_back(c.message);
    // The result types are passed explicitly because the builders that work out the count
    // themselves could not produce the rows where count and axes disagree.
    SmallVector<Type, 4> types = indexTypes(c.results);
    EXPECT_EQ(verifyAndErase(
                  GridShapeOp::create(builder, loc(), types, "grid0", c.axes)),
              expected);
    EXPECT_EQ(verifyAndErase(ProcessMultiIndexOp::create(builder, loc(), types,
                                                         "grid0", c.axes)),
              expected);
  }
}

// A grid may have more axes than an axis number can count; its rank is not
// cut down to 16 bits.
TEST_F(GridOpsTest, AxesOfAGridWithManyAxes) {
  // 40000 is more than a signed 16-bit number can hold; cut down to one it would become 40000 -
  // 65536 = -25536, and even axis 1 would then seem out of bounds.
  makeGrid("wide", std::vector<int64_t>(40000, 1));
  SmallVector<Type, 4> two = indexTypes(2), one = indexTypes(1);
  // 32767 is the largest axis an `int16_t` can name and lies below the rank of 40000, so the list
  // is valid.
  EXPECT_EQ(verifyAndErase(
                GridShapeOp::create(builder, loc(), two, "wide", {1, 32767})),
            Messages());
  // One result matches the one axis, so the bound is the sole thing to complain about. The message
  // must show both -5 and the full rank.
  EXPECT_EQ(verifyAndErase(
                ProcessMultiIndexOp::create(builder, loc(), one, "wide", {-5})),
            Messages({"error: 0-based grid axis index -5 is out of bounds. "
                      "The referenced grid \"wide\" is of rank 40000."}));
}

TEST_F(GridOpsTest, EveryGridUserReportsAMissingGrid) {
  // A grid does exist, under another name, so the lookup has to fail on the symbol and not merely
  // on a module without grids.
  makeGrid("grid0", {2});
  const Messages missing = {"error: Undefined required grid symbol \"g\"."};
  // `TypeRange` refers to the vector returned by `indexTypes` without owning it. That works
  // because the temporary lives until the end of the full expression, after `create` has run; a
  // named `TypeRange` over it would dangle.
  EXPECT_EQ(verifyAndErase(GridShapeOp::create(
                builder, loc(), TypeRange(indexTypes(1)), "g", {0})),
            missing);
  EXPECT_EQ(verifyAndErase(ProcessMultiIndexOp::create(
                builder, loc(), TypeRange(indexTypes(1)), "g", {0})),
            missing);
  EXPECT_EQ(verifyAndErase(ProcessLinearIndexOp::create(builder, loc(), "g")),
            missing);
  EXPECT_EQ(verifyAndErase(NeighborsLinearIndicesOp::create(
                builder, loc(), "g", ValueRange(), ArrayRef<int16_t>{0})),
            missing);
}

TEST_F(GridOpsTest, GridOfAnEnclosingModuleIsFound) {
  makeGrid("outer", {2});
  // The inner module is created detached, so it has to be put into the outer body by hand; from
  // then on the outer module owns it.
  ModuleOp inner = ModuleOp::create(loc());
  module.getBody()->push_back(inner);
  // A second builder is needed because the fixture's one keeps inserting into the outer module,
  // where finding "outer" would prove nothing about nesting.
  OpBuilder innerBuilder = OpBuilder::atBlockEnd(inner.getBody());
  ProcessLinearIndexOp::create(innerBuilder, loc(), "outer");
  EXPECT_EQ(verifyModule(), Messages());
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(GridOpsTest, GridShapeBuildersCountResults) {
  GridOp grid = makeGrid("grid0", {2, 3, 4});
  // Given the grid op itself, the builder can read its rank and makes three results, although the
  // stored axis list stays empty.
  GridShapeOp all = GridShapeOp::create(builder, loc(), grid);
  EXPECT_EQ(all->getNumResults(), 3u);
  EXPECT_EQ(all.getAxesAttr(), builder.getDenseI16ArrayAttr({}));
  EXPECT_EQ(all.getGrid(), "grid0");
  GridShapeOp some = GridShapeOp::create(builder, loc(), grid, {2});
  EXPECT_EQ(some->getNumResults(), 1u);
  EXPECT_EQ(some.getAxes(), ArrayRef<int16_t>({2}));
  // With a name in place of the op there is no grid to ask, so the result count comes from the
  // axis list alone.
  GridShapeOp byName =
      GridShapeOp::create(builder, loc(), "grid0", ArrayRef<int16_t>{0, 1});
  EXPECT_EQ(byName->getNumResults(), 2u);
  for (Value v : byName->getResults())
    EXPECT_EQ(v.getType(), builder.getIndexType());
  // An absent default is filled in when the op is created, whichever form
  // built it.
  GridShapeOp typedNull = GridShapeOp::create(
      builder, loc(), TypeRange(indexTypes(3)),
      builder.getSymbolRefAttr("grid0"), DenseI16ArrayAttr());
  EXPECT_EQ(typedNull.getAxesAttr(), builder.getDenseI16ArrayAttr({}));
  // Neither grid nor axes are supplied. The axes are filled in with their default, the grid has
  // none, and so verification names the grid.
  GridShapeOp generic = GridShapeOp::create(
      builder, loc(), TypeRange(), ValueRange(), ArrayRef<NamedAttribute>());
  EXPECT_EQ(generic.getAxesAttr(), builder.getDenseI16ArrayAttr({}));
  EXPECT_EQ(verifyAndErase(generic),
            Messages({"error: 'shard.grid_shape' op requires attribute "
                      "'grid'"}));
  // The limit of building by name: the empty list means all axes to the verifier, which wants 3
  // results, but the builder counted the list and made 0. Passing the grid op with an empty list
  // gives the three results instead.
  GridShapeOp none = GridShapeOp::create(builder, loc(), "grid0", {});
  EXPECT_EQ(none->getNumResults(), 0u);
  EXPECT_EQ(verifyAndErase(none),
            Messages({"error: Unexpected number of results 0. Expected 3."}));
}

TEST_F(GridOpsTest, ProcessIndexBuilders) {
  GridOp grid = makeGrid("grid0", {2, 3, 4});
  ProcessMultiIndexOp multi = ProcessMultiIndexOp::create(builder, loc(), grid);
  EXPECT_EQ(multi->getNumResults(), 3u);
  EXPECT_EQ(multi.getAxesAttr(), builder.getDenseI16ArrayAttr({}));
  // Two listed axes give two results even though the grid has rank 3.
  EXPECT_EQ(ProcessMultiIndexOp::create(builder, loc(), "grid0", {1, 2})
                ->getNumResults(),
            2u);

  // Three forms must build the same op: from the grid, from its name and from a bare attribute
  // list. None of them is told a result type, so all have to supply the single index result
  // themselves.
  for (ProcessLinearIndexOp linear :
       {ProcessLinearIndexOp::create(builder, loc(), grid),
        ProcessLinearIndexOp::create(builder, loc(), "grid0"),
        ProcessLinearIndexOp::create(
            builder, loc(), ValueRange(),
            {builder.getNamedAttr("grid",
                                  builder.getSymbolRefAttr("grid0"))})}) {
    // This is an assertion and not an expectation because `getType` on the next line needs the
    // result to exist.
    ASSERT_EQ(linear->getNumResults(), 1u);
    EXPECT_EQ(linear.getType(), builder.getIndexType());
    EXPECT_EQ(linear.getGrid(), "grid0");
  }

  Value c = ProcessLinearIndexOp::create(builder, loc(), grid).getResult();
  // The two results do not depend on the input: one split axis and three device operands still
  // give one index for each direction.
  NeighborsLinearIndicesOp neighbors = NeighborsLinearIndicesOp::create(
      builder, loc(), "grid0", ValueRange({c, c, c}), ArrayRef<int16_t>{1});
  ASSERT_EQ(neighbors->getNumResults(), 2u);
  EXPECT_EQ(neighbors->getResult(0).getType(), builder.getIndexType());
  EXPECT_EQ(neighbors->getResult(1).getType(), builder.getIndexType());
  EXPECT_EQ(neighbors.getDeviceMutable().size(), 3u);
  // Nothing was erased in this test, so this verifies all the ops built above, the multi-index
  // ones included.
  EXPECT_EQ(verifyModule(), Messages());
}

// The neighbours' axes and devices are not held against the grid.
TEST_F(GridOpsTest, NeighborsIgnoreTheGridsRank) {
  makeGrid("grid0", {2, 2});
  // On this rank 2 grid, axis 5 would be out of bounds and {0, 0} a duplicate for
  // `shard.grid_shape`. Here both pass, as do an empty axis list and a device list with no
  // entries.
  for (std::vector<int16_t> axes :
       {std::vector<int16_t>{5}, {0, 0}, std::vector<int16_t>{}})
    EXPECT_EQ(verifyAndErase(NeighborsLinearIndicesOp::create(
                  builder, loc(), "grid0", ValueRange(), axes)),
              Messages());
  // `split_axes` has no default, unlike the `axes` of the grid shape op: left null it is an error,
  // whereas the empty list in the loop above was accepted.
  NeighborsLinearIndicesOp::Properties noAxes;
  noAxes.grid = builder.getSymbolRefAttr("grid0");
  EXPECT_EQ(verifyAndErase(NeighborsLinearIndicesOp::create(
                builder, loc(), ValueRange(), noAxes, {})),
            Messages({"error: 'shard.neighbors_linear_indices' op requires "
                      "attribute 'split_axes'"}));
}

TEST_F(GridOpsTest, GenericBuilderStopsOnUnconvertibleAttributes) {
  // A failed conversion ends the process instead of emitting a diagnostic, hence the death tests.
  // Their statements run in a child process, so the module of this test gains no op from them.
  EXPECT_DEATH(GridShapeOp::create(builder, loc(), TypeRange(), ValueRange(),
                                   {builder.getNamedAttr(
                                       "grid", builder.getI64IntegerAttr(1))}),
               "Property conversion failed.");
  // A string attribute holding a name is not a symbol reference, so it is refused just like the
  // integer above.
  EXPECT_DEATH(ProcessLinearIndexOp::create(
                   builder, loc(), ValueRange(),
                   {builder.getNamedAttr("grid", builder.getStringAttr("g"))}),
               "Property conversion failed.");
}

//===----------------------------------------------------------------------===//
// Defaults, result names, printing
//===----------------------------------------------------------------------===//

// `setInherentAttr` with a value of the wrong kind clears a defaulted field;
// the op then behaves as if it held the default.
TEST_F(GridOpsTest, ClearedAxesCountAsTheDefault) {
  makeGrid("grid0", {2, 4});
  // Two results for the single axis 1 would be rejected with "Expected 1". The op becomes valid
  // when its axes are cleared, because the default then asks for the grid's rank of 2. The empty
  // message list below therefore proves that the cleared field is treated as the default.
  GridShapeOp op = GridShapeOp::create(builder, loc(), TypeRange(indexTypes(2)),
                                       "grid0", {1});
  op->setInherentAttr(builder.getStringAttr("axes"), builder.getUnitAttr());
  // The raw attribute is null while the value accessor gives an empty list, so code that takes the
  // attribute has to be ready for null.
  EXPECT_FALSE(op.getAxesAttr());
  EXPECT_TRUE(op.getAxes().empty());
  EXPECT_EQ(verifyModule(), Messages());
  EXPECT_NE(print(module).find("= shard.grid_shape @grid0 : index, index\n"),
            std::string::npos)
      << print(module);
}

TEST_F(GridOpsTest, ResultNames) {
  GridOp grid = makeGrid("grid0", {2, 3});
  Value c = ProcessLinearIndexOp::create(builder, loc(), grid).getResult();
  using Names = std::vector<std::string>;
  // The grid has rank 2, so the op has two results, yet one name is asked for: it is attached to
  // result 0 and covers the group.
  EXPECT_EQ(resultNames(GridShapeOp::create(builder, loc(), grid)),
            Names({"0=grid_shape"}));
  EXPECT_EQ(resultNames(ProcessMultiIndexOp::create(builder, loc(), grid)),
            Names({"0=proc_linear_idx"}));
  EXPECT_EQ(resultNames(ProcessLinearIndexOp::create(builder, loc(), grid)),
            Names({"0=proc_linear_idx"}));
  // These two results mean different things, so both get a name of their own, with the lower
  // neighbour first.
  EXPECT_EQ(resultNames(NeighborsLinearIndicesOp::create(
                builder, loc(), "grid0", ValueRange(c), ArrayRef<int16_t>{0})),
            Names({"0=down_linear_idx", "1=up_linear_idx"}));
  // Without results there is nothing to name.
  EXPECT_EQ(resultNames(GridShapeOp::create(builder, loc(), "grid0", {})),
            Names());
  EXPECT_EQ(
      resultNames(ProcessMultiIndexOp::create(builder, loc(), "grid0", {})),
      Names());
}

TEST_F(GridOpsTest, BuiltOpsPrintWithoutDefaultClauses) {
  GridOp grid = makeGrid("grid0", {2, 3, 4});
  ProcessMultiIndexOp::create(builder, loc(), grid);
  // An explicit empty list together with the grid op means all axes, so three results are printed
  // and no axis clause.
  GridShapeOp::create(builder, loc(), grid, {});
  NeighborsLinearIndicesOp::create(builder, loc(), "grid0", ValueRange(),
                                   ArrayRef<int16_t>{0});
  std::string text = print(module);
  // The fragments start at "=" to stay independent of the value names and end in a newline so that
  // an unexpected trailing clause would be noticed. `split_axes` is printed because it is required
  // and has no default to leave out.
  for (StringRef line :
       {"= shard.process_multi_index on @grid0 : index, index, index\n",
        "= shard.grid_shape @grid0 : index, index, index\n",
        "= shard.neighbors_linear_indices on @grid0[] split_axes = [0] : "
        "index, index\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

//===----------------------------------------------------------------------===//
// Bytecode records
//===----------------------------------------------------------------------===//

using zelkor::test::roundTrip;

TEST_F(GridOpsTest, RecordsSurviveBothVersions) {
  // The dynamic extent makes the record carry the negative marker value next to an ordinary
  // extent.
  GridOp grid = makeGrid("grid0", {2, kDynamic});
  Value c = ProcessLinearIndexOp::create(builder, loc(), grid).getResult();
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE(version);
    // The round trip is compared on properties, the part of an op that such a record holds. New
    // ops are built for each version and left in the module, which is never verified here.
    EXPECT_EQ(roundTrip(grid, version), grid.getProperties());
    auto shape = GridShapeOp::create(builder, loc(), grid, {1});
    EXPECT_EQ(roundTrip(shape, version), shape.getProperties());
    auto multi = ProcessMultiIndexOp::create(builder, loc(), grid);
    EXPECT_EQ(roundTrip(multi, version), multi.getProperties());
    auto linear = ProcessLinearIndexOp::create(builder, loc(), grid);
    EXPECT_EQ(roundTrip(linear, version), linear.getProperties());
    auto neighbors = NeighborsLinearIndicesOp::create(
        builder, loc(), "grid0", ValueRange(c), ArrayRef<int16_t>{0, 1});
    EXPECT_EQ(roundTrip(neighbors, version), neighbors.getProperties());
  }
}

TEST_F(GridOpsTest, RecordOfTheWrongClassIsRejected) {
  CapturedDiagnostics diags(&ctx);
  BytecodeItemBuffer buffer(&ctx);
  // The text is that of a valid grid name, but it is stored as a string attribute. The reader has
  // to go by the class of the attribute and not by its content.
  buffer.getWriter().writeAttribute(builder.getStringAttr("grid0"));
  // Reading properties needs just a state to fill, so no op is created even if the read were to
  // succeed.
  OperationState state(loc(), ProcessLinearIndexOp::getOperationName());
  EXPECT_TRUE(
      failed(ProcessLinearIndexOp::readProperties(buffer.getReader(), state)));
  ASSERT_EQ(diags.messages().size(), 1u);
  EXPECT_NE(diags.messages()[0].find(
                "expected zelkor::FlatSymbolRefAttr, but got: \"grid0\""),
            std::string::npos)
      << diags.messages()[0];
}

} // namespace
} // namespace zelkor::shard::test
