// The collectives through the programming interface: the hand-written
// builders (with the result type of shard.all_slice), the adaptors' checks,
// group sizes, the empty-axes pattern, and ops built in states the parser
// never produces.

#include "ShardTestFixture.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/Rewrite/GreedyPatternRewriteDriver.h"
#include "zelkor/Rewrite/PatternMatch.h"

#include <functional>

namespace zelkor::shard::test {
namespace {

using Messages = std::vector<std::string>;

/// `prefix` followed by `n` in decimal: names for grids and functions.
static std::string numbered(char prefix, unsigned n) {
  // The string constructor takes the count first, so this makes a one-character string;
  // `numbered('g', 3)` gives "g3".
  std::string name(1, prefix);
  name += std::to_string(n);
  return name;
}

// The helpers divide the module between them: grid() adds at its top without moving the builder,
// while args() opens a new function at its end and leaves the builder inside it. A test can
// therefore call args() and then create ops directly, and they land before that function's return.
class CollectiveOpsTest : public ShardTest {
protected:
  // args() creates func ops, so their dialect has to be in the context before any test body runs.
  CollectiveOpsTest() { ctx.getOrLoadDialect<func::FuncDialect>(); }

  // The element type is always f32. An empty shape gives a tensor of rank 0, and `kDynamic` gives
  // an extent printed as `?`.
  RankedTensorType tensor(ArrayRef<int64_t> shape) {
    return RankedTensorType::get(shape, builder.getF32Type());
  }
  /// A grid at the top of the module, wherever the builder is.
  GridOp grid(StringRef name, ArrayRef<int64_t> shape) {
    // The guard puts the builder back on return. Tests that loop call this while the builder still
    // stands in the previous function's body; without the guard, ops created after the call would
    // go to the top of the module instead.
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToStart(module.getBody());
    return makeGrid(name, shape);
  }
  /// The arguments of a new function with inputs `types` at the end of the
  /// module; the builder then inserts into its body, before the return.
  SmallVector<BlockArgument, 4> args(ArrayRef<Type> types) {
    // Each call leaves the function that the builder was in and starts another, so a test that
    // loops gets one function per case, with its input as `%arg0` each time.
    builder.setInsertionPointToEnd(module.getBody());
    auto fn = func::FuncOp::create(builder, loc(), numbered('f', functions++),
                                   builder.getFunctionType(types, {}));
    Block* body = fn.addEntryBlock();
    builder.setInsertionPointToEnd(body);
    // The return is created first and the builder is then set before it, so the body has its
    // terminator whatever the test adds.
    returnOp = func::ReturnOp::create(builder, loc());
    builder.setInsertionPoint(returnOp);
    return body->getArguments();
  }

  // Runs the symbol check of one op directly, without the op's other checks and without looking at
  // the rest of the module. The returned status is dropped because tests compare the messages. The
  // symbol table collection is new on each call, so no lookup made before a later grid was added
  // can be reused.
  Messages symbolUseMessages(SymbolUserOpInterface op) {
    CapturedDiagnostics diags(&ctx);
    SymbolTableCollection symbols;
    (void)op.verifySymbolUses(symbols);
    return diags.messages();
  }

  // Number of the next function. It keeps the names f0, f1 and so on distinct within the module,
  // and it starts again at 0 in each test because the framework builds a new fixture object for
  // each.
  unsigned functions = 0;
  // The return of the function that args() made last. Each call overwrites it, and it refers to no
  // op before the first call.
  func::ReturnOp returnOp;
};

//===----------------------------------------------------------------------===//
// Hand-written builders
//===----------------------------------------------------------------------===//

TEST_F(CollectiveOpsTest, AllReduceBuilderKeepsTheInputType) {
  grid("grid0", {2, 4});
  // One tensor and one memref, with different element types. The builder is given no result type,
  // so equality below shows that it took the type from the input.
  Type types[] = {
      RankedTensorType::get({8}, FloatType::get(&ctx, FloatType::F16)),
      MemRefType::get({4, 2}, builder.getI32Type())};
  for (Type type : types) {
    // The text is taken here, before args() runs, so the trace shows the module as it was at the
    // start of this round.
    SCOPED_TRACE(print(module));
    Value input = args({type})[0];
    auto op = AllReduceOp::create(builder, loc(), input, "grid0", {},
                                  ReductionKind::Max);
    EXPECT_EQ(op.getResult().getType(), type);
    EXPECT_EQ(op.getGrid(), "grid0");
    // The empty list given as a value is the default attribute itself.
    EXPECT_EQ(op.getGridAxesAttr(), builder.getDenseI16ArrayAttr({}));
    EXPECT_EQ(op.getReduction(), ReductionKind::Max);
  }
  EXPECT_EQ(verifyModule(), Messages());
  // The grid axes are missing from the expected text because the empty list is the default, while
  // `max` is not the default reduction and has to be printed.
  EXPECT_NE(print(module).find("= shard.all_reduce %arg0 on @grid0 reduction "
                               "= max : tensor<8xf16> -> tensor<8xf16>\n"),
            std::string::npos)
      << print(module);
}

// An op built without its defaulted attributes holds the defaults from its
// creation on; the generic builder stops on an attribute it cannot convert.
TEST_F(CollectiveOpsTest, GenericBuildersFillDefaultsAndStopOnBadAttributes) {
  // No grid0 is added to the module. The test reads attributes only and never verifies, so the
  // symbol does not have to resolve.
  Value input = args({tensor({4})})[0];
  NamedAttribute grid =
      builder.getNamedAttr("grid", builder.getSymbolRefAttr("grid0"));
  auto op = AllReduceOp::create(builder, loc(), TypeRange(tensor({4})),
                                ValueRange(input), {grid});
  EXPECT_EQ(op.getGridAxesAttr(), builder.getDenseI16ArrayAttr({}));
  EXPECT_EQ(op.getReductionAttr(),
            ReductionKindAttr::get(&ctx, ReductionKind::Sum));
  // The dictionary is made from the op's stored properties. Finding both names in it shows that
  // the defaults were written into the op, not just supplied by the getters.
  auto dict = dyn_cast<DictionaryAttr>(op->getPropertiesAsAttribute());
  ASSERT_TRUE(dict);
  EXPECT_TRUE(dict.get("grid_axes"));
  EXPECT_TRUE(dict.get("reduction"));
  // An integer attribute cannot become the symbol reference that `grid` needs, and the builder
  // ends the process over it. The death test runs the statement in a child process, so the failure
  // leaves this one running.
  EXPECT_DEATH(AllGatherOp::create(
                   builder, loc(), TypeRange(tensor({4})), ValueRange(input),
                   {builder.getNamedAttr("grid", builder.getIndexAttr(0))}),
               "Property conversion failed.");
}

// One call of the all_slice builder. Types are held as text because a table at namespace scope has
// no context to create them in; the test looks up the real input type by its printed form.
struct SliceCase {
  std::string input; // printed input type
  std::vector<int64_t> grid;
  std::vector<int16_t> axes;
  // Signed, and not limited to the input's rank: the table also holds -1 and an axis equal to the
  // rank, for which the input's type is expected back.
  int64_t axis;
  // For `tensor<8x6xf32>` on a 2x4 grid, axes {1} make groups of 4: slicing axis 0 gives 8 / 4 =
  // 2, and slicing axis 1 gives 6 / 4 = 1 with the remainder dropped. Axes {0, 1} make groups of
  // 8, so axis 0 becomes 1. With extents 2^62 and 4 the group size would be 2^64, and the result
  // extent is dynamic.
  std::string result; // printed result type
};

// The sliced extent is the input's divided by the group size, truncated;
// dynamic where the extent or the group size is, or where the group size
// does not fit in 64 bits; a group of no devices keeps only an empty
// extent. Where nothing can be computed the input's type is kept.
const SliceCase kSliceCases[] = {
    {"tensor<8x6xf32>", {2, 4}, {1}, 0, "tensor<2x6xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {1}, 1, "tensor<8x1xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {0, 1}, 0, "tensor<1x6xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {}, 0, "tensor<8x6xf32>"},
    {"tensor<8x6xf32>", {2, kDynamic}, {1}, 0, "tensor<?x6xf32>"},
    {"tensor<?x6xf32>", {2, 4}, {1}, 0, "tensor<?x6xf32>"},
    {"tensor<8x6xf32>", {0, 4}, {0}, 0, "tensor<?x6xf32>"},
    {"tensor<0x6xf32>", {0, 4}, {0, 1}, 0, "tensor<0x6xf32>"},
    {"tensor<8x6xf32>", {int64_t(1) << 62, 4}, {0, 1}, 1, "tensor<8x?xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {1}, 2, "tensor<8x6xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {1}, -1, "tensor<8x6xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {2}, 0, "tensor<8x6xf32>"},
    {"tensor<8x6xf32>", {2, 4}, {-1}, 0, "tensor<8x6xf32>"},
    {"tensor<f32>", {2, 4}, {1}, 0, "tensor<f32>"},
    {"memref<8x6xf32>", {2, 4}, {1}, 0, "memref<8x6xf32>"},
    {"tensor<*xf32>", {2, 4}, {1}, 0, "tensor<*xf32>"},
};

static std::string printType(Type type) {
  std::string text;
  raw_string_ostream os(text);
  type.print(os);
  return text;
}

TEST_F(CollectiveOpsTest, AllSliceBuilderComputesTheResultType) {
  // Holds one type for each distinct input spelling in the table. A row with a new spelling needs
  // its type added here, or the lookup below finds nothing.
  Type inputs[] = {
      tensor({8, 6}),
      tensor({kDynamic, 6}),
      tensor({0, 6}),
      tensor({}),
      MemRefType::get({8, 6}, builder.getF32Type()),
      UnrankedTensorType::get(builder.getF32Type()),
  };
  // Used for the trace and then, with the increment, for the grid's name, so a failure reported
  // for case 3 concerns grid g3.
  unsigned index = 0;
  for (const SliceCase& c : kSliceCases) {
    SCOPED_TRACE(c.input + " axis " + std::to_string(c.axis) + " case " +
                 std::to_string(index));
    Type input;
    for (Type t : inputs)
      if (printType(t) == c.input)
        input = t;
    // A null type cannot be used further, so an unmatched row ends the test here instead of
    // failing later in the builder.
    ASSERT_TRUE(input);
    std::string name = numbered('g', index++);
    GridOp gridOp = grid(name, c.grid);
    Value value = args({input})[0];
    // This builder takes the grid op itself, whose shape it needs to work out the group size. The
    // module is not verified afterwards, because some rows, such as those with slice axis 2 or -1,
    // are invalid on purpose.
    auto op = AllSliceOp::create(builder, loc(), value, gridOp, c.axes, c.axis);
    EXPECT_EQ(printType(op.getResult().getType()), c.result);
    EXPECT_EQ(op.getGrid(), name);
    EXPECT_EQ(op.getGridAxes(), ArrayRef<int16_t>(c.axes));
    // The axis is stored as given even where the result type could not be computed. Reading it
    // with sign extension brings -1 back as -1.
    EXPECT_EQ(op.getSliceAxis().getSExtValue(), c.axis);
    EXPECT_TRUE(op.getSliceAxisAttr().getType().isIndex());
  }
}

// What the builder leaves to verification: a remainder it dropped, a bad
// axis it kept the type for, a grid it was not given.
TEST_F(CollectiveOpsTest, AllSliceBuilderLeavesTheRestToVerification) {
  GridOp gridOp = grid("grid0", {2, 4});
  Value input = args({tensor({8, 6})})[0];
  // Groups of 4 on an extent of 6: the builder computes 6 / 4 = 1 and gives `tensor<8x1xf32>`, and
  // verification then reports the division that leaves 2 over.
  AllSliceOp::create(builder, loc(), input, gridOp, {1}, 1);
  AllSliceOp::create(builder, loc(), input, gridOp, {1}, 2);
  // With a null grid op the builder has no name to store, so the op refers to the empty symbol and
  // the lookup fails.
  AllSliceOp::create(builder, loc(), input, GridOp(), {}, 0);
  // This overload takes the result type from the caller. 8 / 2 = 4 is right for grid axis 0, so
  // the op adds no message to the list below.
  AllSliceOp::create(builder, loc(), tensor({4, 6}), input, "grid0", {0}, 0);
  EXPECT_EQ(verifyModule(),
            Messages({"error: Operand dimension size 6 is not divisible by "
                      "collective device group size 4 for tensor axis 1.",
                      "error: Slice axis 2 is out of bounds [0, 2).",
                      "error: Undefined required grid symbol \"\"."}));
}

//===----------------------------------------------------------------------===//
// Adaptors
//===----------------------------------------------------------------------===//

// Required attributes in record order, then the integer types of the axis
// attributes and of `offset`; nothing else.
TEST_F(CollectiveOpsTest, AdaptorsCheckRequiredAttributesAndIntegerTypes) {
  FlatSymbolRefAttr grid = builder.getSymbolRefAttr("g");
  IntegerAttr index = builder.getIndexAttr(0);
  IntegerAttr i32 = builder.getIntegerAttr(builder.getI32Type(), 0);
  // All three integer attributes hold 0 and differ only in type, so a rejection can come only from
  // the type.
  IntegerAttr i64 = builder.getI64IntegerAttr(0);
  DenseI64ArrayAttr list = builder.getDenseI64ArrayAttr({});
  // Verifies an adaptor with no op behind it and returns the first message, or an empty string
  // when there was none. It has to be generic because each op has its own adaptor class.
  auto check = [&](auto adaptor) {
    CapturedDiagnostics diags(&ctx);
    (void)adaptor.verify(loc());
    Messages messages = diags.messages();
    return messages.empty() ? std::string() : messages.front();
  };
  // Fills a copy of the properties and returns it, so that a case can be written as one
  // expression. Fields that `fill` leaves alone stay null, which is how the cases omit an
  // attribute.
  auto props = [](auto properties, auto fill) {
    fill(properties);
    return properties;
  };
  struct Case {
    // The adaptors have unrelated types, so each case hides its own behind a callable. The call is
    // made in the loop below, under the trace that names the row.
    std::function<std::string()> verify;
    std::string message; // empty: verifies
  };
  const std::string op = "error: 'shard.";
  const Case cases[] = {
      {[&] { return check(AllGatherOpAdaptor({}, {}, {})); },
       op + "all_gather' op requires attribute 'gather_axis'"},
      {[&] {
         return check(AllGatherOpAdaptor(
             {}, {}, props(AllGatherOp::Properties(), [&](auto& p) {
               p.gather_axis = index;
             })));
       },
       op + "all_gather' op requires attribute 'grid'"},
      {[&] {
         return check(AllGatherOpAdaptor(
             {}, {}, props(AllGatherOp::Properties(), [&](auto& p) {
               p.gather_axis = i32;
               p.grid = grid;
             })));
       },
       op + "all_gather' op attribute 'gather_axis' failed to satisfy "
            "constraint: index attribute"},
      {[&] { return check(AllReduceOpAdaptor({}, {}, {})); },
       op + "all_reduce' op requires attribute 'grid'"},
      {[&] {
         return check(AllReduceOpAdaptor(
             {}, {}, props(AllReduceOp::Properties(), [&](auto& p) {
               // Only the grid is set. The axes and the reduction are also null, but they have
               // defaults and are not required.
               p.grid = grid;
             })));
       },
       ""},
      {[&] {
         return check(AllSliceOpAdaptor(
             {}, {},
             props(AllSliceOp::Properties(), [&](auto& p) { p.grid = grid; })));
       },
       op + "all_slice' op requires attribute 'slice_axis'"},
      {[&] {
         return check(AllSliceOpAdaptor(
             {}, {}, props(AllSliceOp::Properties(), [&](auto& p) {
               p.grid = grid;
               p.slice_axis = i64;
             })));
       },
       op + "all_slice' op attribute 'slice_axis' failed to satisfy "
            "constraint: index attribute"},
      {[&] { return check(AllToAllOpAdaptor({}, {}, {})); },
       op + "all_to_all' op requires attribute 'concat_axis'"},
      {[&] {
         return check(AllToAllOpAdaptor(
             {}, {}, props(AllToAllOp::Properties(), [&](auto& p) {
               // The type of `concat_axis` is wrong as well, yet the missing `split_axis` is what
               // gets reported: every required attribute must be present before any type is looked
               // at.
               p.concat_axis = i32;
               p.grid = grid;
             })));
       },
       op + "all_to_all' op requires attribute 'split_axis'"},
      // Declared order: split_axis is checked before concat_axis.
      {[&] {
         return check(AllToAllOpAdaptor(
             {}, {}, props(AllToAllOp::Properties(), [&](auto& p) {
               p.concat_axis = i32;
               p.grid = grid;
               p.split_axis = i64;
             })));
       },
       op + "all_to_all' op attribute 'split_axis' failed to satisfy "
            "constraint: index attribute"},
      {[&] {
         return check(AllToAllOpAdaptor(
             {}, {}, props(AllToAllOp::Properties(), [&](auto& p) {
               p.concat_axis = i32;
               p.grid = grid;
               p.split_axis = index;
             })));
       },
       op + "all_to_all' op attribute 'concat_axis' failed to satisfy "
            "constraint: index attribute"},
      {[&] {
         return check(BroadcastOpAdaptor(
             {}, {}, props(BroadcastOp::Properties(), [&](auto& p) {
               p.grid = grid;
             })));
       },
       op + "broadcast' op requires attribute 'root'"},
      {[&] {
         return check(GatherOpAdaptor(
             {}, {}, props(GatherOp::Properties(), [&](auto& p) {
               p.gather_axis = index;
               p.grid = grid;
             })));
       },
       op + "gather' op requires attribute 'root'"},
      {[&] {
         return check(GatherOpAdaptor(
             {}, {}, props(GatherOp::Properties(), [&](auto& p) {
               p.gather_axis = i64;
               p.grid = grid;
               p.root = list;
             })));
       },
       op + "gather' op attribute 'gather_axis' failed to satisfy "
            "constraint: index attribute"},
      {[&] { return check(RecvOpAdaptor({}, {}, {})); },
       op + "recv' op requires attribute 'grid'"},
      {[&] {
         return check(RecvOpAdaptor(
             {}, {},
             props(RecvOp::Properties(), [&](auto& p) { p.grid = grid; })));
       },
       ""},
      {[&] {
         return check(ReduceOpAdaptor(
             {}, {},
             props(ReduceOp::Properties(), [&](auto& p) { p.root = list; })));
       },
       op + "reduce' op requires attribute 'grid'"},
      {[&] {
         return check(ReduceScatterOpAdaptor(
             {}, {}, props(ReduceScatterOp::Properties(), [&](auto& p) {
               p.grid = grid;
             })));
       },
       op + "reduce_scatter' op requires attribute 'scatter_dim'"},
      {[&] {
         return check(ReduceScatterOpAdaptor(
             {}, {}, props(ReduceScatterOp::Properties(), [&](auto& p) {
               p.grid = grid;
               p.scatter_dim = i32;
             })));
       },
       op + "reduce_scatter' op attribute 'scatter_dim' failed to satisfy "
            "constraint: index attribute"},
      {[&] {
         return check(ScatterOpAdaptor(
             {}, {}, props(ScatterOp::Properties(), [&](auto& p) {
               p.grid = grid;
               p.root = list;
             })));
       },
       op + "scatter' op requires attribute 'scatter_dim'"},
      {[&] {
         return check(ScatterOpAdaptor(
             {}, {}, props(ScatterOp::Properties(), [&](auto& p) {
               p.grid = grid;
               p.root = list;
               p.scatter_dim = i32;
             })));
       },
       op + "scatter' op attribute 'scatter_dim' failed to satisfy "
            "constraint: index attribute"},
      {[&] { return check(SendOpAdaptor({}, {}, {})); },
       op + "send' op requires attribute 'destination'"},
      {[&] {
         return check(
             SendOpAdaptor({}, {}, props(SendOp::Properties(), [&](auto& p) {
                             p.destination = list;
                           })));
       },
       op + "send' op requires attribute 'grid'"},
      {[&] {
         return check(ShiftOpAdaptor(
             {}, {},
             props(ShiftOp::Properties(), [&](auto& p) { p.grid = grid; })));
       },
       op + "shift' op requires attribute 'offset'"},
      {[&] {
         return check(
             ShiftOpAdaptor({}, {}, props(ShiftOp::Properties(), [&](auto& p) {
                              p.grid = grid;
                              // An index is the wrong type for `offset`, but the absence of
                              // `shift_axis` is reported before it.
                              p.offset = index;
                            })));
       },
       op + "shift' op requires attribute 'shift_axis'"},
      {[&] {
         return check(
             ShiftOpAdaptor({}, {}, props(ShiftOp::Properties(), [&](auto& p) {
                              p.grid = grid;
                              p.offset = index;
                              // Both types are wrong here and `shift_axis` is named, although
                              // `offset` comes first when both are missing. The order of the type
                              // checks differs from that of the presence checks.
                              p.shift_axis = i64;
                            })));
       },
       op + "shift' op attribute 'shift_axis' failed to satisfy constraint: "
            "index attribute"},
      {[&] {
         return check(
             ShiftOpAdaptor({}, {}, props(ShiftOp::Properties(), [&](auto& p) {
                              p.grid = grid;
                              p.offset = index;
                              p.shift_axis = index;
                            })));
       },
       op + "shift' op attribute 'offset' failed to satisfy constraint: "
            "64-bit signless integer attribute"},
      {[&] {
         return check(
             ShiftOpAdaptor({}, {}, props(ShiftOp::Properties(), [&](auto& p) {
                              p.grid = grid;
                              // The two types of the case with both wrong, exchanged: `offset`
                              // must be i64 and `shift_axis` must be index.
                              p.offset = i64;
                              p.shift_axis = index;
                            })));
       },
       ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The trace gives the row's position in the table, counted from 0.
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].verify(), cases[i].message);
  }
}

//===----------------------------------------------------------------------===//
// Group sizes
//===----------------------------------------------------------------------===//

struct GroupCase {
  std::vector<int64_t> grid;
  std::vector<int16_t> axes;
  // Text, because the check can also report "dynamic". The word "overflow" is a marker of this
  // table, for which the test expects a different message altogether.
  std::string expected; // the group size as the gather check reports it
};

// The large rows sit at the edge of the signed 64-bit range: 2^31 * 2^31 = 2^62 still fits, and a
// further factor of 2 gives 2^63, one more than INT64_MAX. Axes {2, 1, 0} list the last extent
// first, while {0, 1, 2} let the product overflow before the zero or dynamic extent is reached.
const GroupCase kGroupCases[] = {
    {{2, 3}, {}, "1"},
    {{2, 3}, {0, 1}, "6"},
    {{2, 3}, {1}, "3"},
    {{2, kDynamic}, {1, 0}, "dynamic"},
    {{2, kDynamic}, {0, 1}, "dynamic"},
    {{0, 4}, {0, 1}, "0"},
    // A dynamic extent makes the size dynamic, also beside an extent of 0.
    {{0, kDynamic}, {0, 1}, "dynamic"},
    {{INT64_MAX}, {0}, "9223372036854775807"},
    {{int64_t(1) << 31, int64_t(1) << 31, 2}, {0, 1}, "4611686018427387904"},
    {{int64_t(1) << 31, int64_t(1) << 31, 2}, {2, 1, 0}, "overflow"},
    {{int64_t(1) << 31, int64_t(1) << 31, 0}, {2, 1, 0}, "0"},
    // A product that overflowed before a zero or dynamic extent is not
    // reported.
    {{INT64_MAX, 2, 0}, {0, 1, 2}, "0"},
    {{INT64_MAX, 2, kDynamic}, {0, 1, 2}, "dynamic"},
};

// A gather of a 1-element input along axis 0 expects the group size as the
// result extent; a result of 999 elements shows what it expects.
TEST_F(CollectiveOpsTest, GroupSizes) {
  unsigned index = 0;
  for (const GroupCase& c : kGroupCases) {
    SCOPED_TRACE(index);
    std::string name = numbered('g', index++);
    grid(name, c.grid);
    Value input = args({tensor({1})})[0];
    // The expected extent is 1 times the group size. For grid {2, 3} and axes {1} the message is
    // "Expected 3, but got 999"; no row has a group size of 999, so the check cannot pass
    // silently.
    auto op = AllGatherOp::create(builder, loc(), tensor({999}), name, c.axes,
                                  input, APInt(64, 0));
    std::string message =
        c.expected == "overflow"
            ? "error: Collective device group size overflows a signed 64-bit "
              "integer."
            : "error: Dimension size mismatch for result axis 0. Expected " +
                  c.expected + ", but got 999.";
    // Only this op is checked. The gathers of earlier rounds are still in the module with their
    // wrong result types, so verifying the whole module would report them too.
    EXPECT_EQ(symbolUseMessages(op.getOperation()), Messages({message}));
  }
}

//===----------------------------------------------------------------------===//
// States the parser never produces
//===----------------------------------------------------------------------===//

// Nothing ties a device list's markers to its values: such ops verify and
// print without reading past their operands (the text does not read back).
TEST_F(CollectiveOpsTest,
       DeviceListsThatDisagreeWithTheirOperandsPrintGenerically) {
  grid("grid0", {2, 2});
  Type index = builder.getIndexType();
  auto values = args({tensor({2}), index});
  Value input = values[0], c = values[1];
  // Two `kDynamic` markers call for two index values, but only one is passed.
  BroadcastOp::create(builder, loc(), tensor({2}), "grid0", {0, 1}, input,
                      {kDynamic, kDynamic}, ValueRange(c));
  // The destination is the static 1, so no value is called for, yet one is passed.
  SendOp::create(builder, loc(), tensor({2}), "grid0", {0}, input, {1},
                 ValueRange(c));
  // There is no source list at all, but a source value is passed.
  RecvOp::create(builder, loc(), tensor({2}), "grid0", {}, input,
                 DenseI64ArrayAttr(), ValueRange(c));
  auto noSource =
      RecvOp::create(builder, loc(), tensor({2}), "grid0", {}, input,
                     builder.getDenseI64ArrayAttr({}), ValueRange());
  // Removes the empty list that the builder was given. With neither a list nor values, list and
  // operands agree, which is why this recv can use the custom form.
  noSource.setSource(std::nullopt);
  EXPECT_EQ(verifyModule(), Messages());
  // The first three lists disagree with their operands, which no custom
  // form can express: they print in the generic form, which reads back as
  // the very same ops. The last one prints in its custom form.
  std::string text = print(module);
  // -9223372036854775808 is `kDynamic` as it appears in the generic form, once for each of the two
  // markers. Each line is searched for on its own, so other text may stand between them.
  for (StringRef line :
       {"\"shard.broadcast\"(%arg0, %arg1) <{grid = @grid0, grid_axes = "
        "array<i16: 0, 1>, root = array<i64: -9223372036854775808, "
        "-9223372036854775808>}>",
        "\"shard.send\"(%arg0, %arg1) <{destination = array<i64: 1>",
        "\"shard.recv\"(%arg0, %arg1) <{grid = @grid0, grid_axes = "
        "array<i16>}>",
        "shard.recv %arg0 on @grid0 : (tensor<2xf32>) ->"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Parsing the text and printing it again must give the same text, so the mismatched lists and
  // operands survive the round trip.
  OwningOpRef<> reread = parseSourceString(text, &ctx, "reread.zir");
  ASSERT_TRUE(reread) << text;
  EXPECT_EQ(print(reread.get()), text);
}

// `setInherentAttr` with a value of the wrong kind clears a defaulted
// field; the op then behaves as if it held the default.
TEST_F(CollectiveOpsTest, ClearedDefaultsCountAsTheDefault) {
  grid("grid0", {2, 2});
  Value input = args({tensor({4})})[0];
  auto op = AllReduceOp::create(builder, loc(), input, "grid0", {},
                                ReductionKind::Sum);
  // A unit attribute is not an i16 array, so the stored field becomes null; the reduction below is
  // cleared in the same way.
  op->setInherentAttr(builder.getStringAttr("grid_axes"),
                      builder.getUnitAttr());
  op->setInherentAttr(builder.getStringAttr("reduction"),
                      builder.getUnitAttr());
  // The attribute getters return the raw fields and show them null, while the value getters below
  // fall back to the defaults: no axes, and a sum.
  ASSERT_FALSE(op.getGridAxesAttr());
  ASSERT_FALSE(op.getReductionAttr());
  EXPECT_TRUE(op.getGridAxes().empty());
  EXPECT_EQ(op.getReduction(), ReductionKind::Sum);
  EXPECT_EQ(verifyModule(), Messages());
  EXPECT_NE(print(module).find("= shard.all_reduce %arg0 on @grid0 : "
                               "tensor<4xf32> -> tensor<4xf32>\n"),
            std::string::npos)
      << print(module);
}

// Symbol uses are verified only for ops that passed their other checks;
// called directly on one that did not, the checks report what is missing
// instead of reading it.
TEST_F(CollectiveOpsTest, DirectSymbolUseChecksDoNotReadMissingParts) {
  grid("grid0", {2, 2});
  auto values = args({tensor({4, 2}), tensor({4}),
                      UnrankedTensorType::get(builder.getF32Type())});
  // From here on `grid` is this attribute and hides the fixture's method, so the grid op has to be
  // created above it.
  NamedAttribute grid =
      builder.getNamedAttr("grid", builder.getSymbolRefAttr("grid0"));
  NamedAttribute axis =
      builder.getNamedAttr("gather_axis", builder.getIndexAttr(0));
  struct Case {
    Operation* op;
    std::string message;
  };
  // The generic builders are used because they let an attribute be left out. The second row pairs
  // an operand of rank 2 with a result of rank 1, and the third has an unranked operand. The shift
  // lacks both `shift_axis` and `offset`; this check names `shift_axis`, where the adaptor names
  // `offset`.
  const Case cases[] = {
      {AllGatherOp::create(builder, loc(), TypeRange(tensor({4})),
                           ValueRange(values[0]), {grid}),
       "error: 'shard.all_gather' op requires attribute 'gather_axis'"},
      {AllGatherOp::create(builder, loc(), TypeRange(tensor({4})),
                           ValueRange(values[0]), {grid, axis}),
       "error: Operand and result must be ranked and of the same rank."},
      {AllToAllOp::create(
           builder, loc(), TypeRange(tensor({4})), ValueRange(values[2]),
           {grid, builder.getNamedAttr("split_axis", builder.getIndexAttr(0)),
            builder.getNamedAttr("concat_axis", builder.getIndexAttr(0))}),
       "error: Operand and result must be ranked and of the same rank."},
      {BroadcastOp::create(builder, loc(), TypeRange(tensor({4})),
                           ValueRange(values[1]), {grid}),
       "error: 'shard.broadcast' op requires attribute 'root'"},
      {ShiftOp::create(builder, loc(), TypeRange(tensor({4})),
                       ValueRange(values[1]), {grid}),
       "error: 'shard.shift' op requires attribute 'shift_axis'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(symbolUseMessages(c.op), Messages({c.message}));
  }
}

//===----------------------------------------------------------------------===//
// The empty-axes pattern
//===----------------------------------------------------------------------===//

template <typename OpT> static void expectEmptyAxesPattern(ZelkorContext* ctx) {
  // The set starts empty and is filled by `OpT` alone, so the count below is the number of
  // patterns that this op registers.
  RewritePatternSet patterns(ctx);
  OpT::getCanonicalizationPatterns(patterns, ctx);
  // Must hold before the first pattern is read. A failed assertion returns from this helper only,
  // and the caller goes on to the next op.
  ASSERT_EQ(patterns.size(), 1u);
  const RewritePattern& pattern = *patterns.getNativePatterns().front();
  // The pattern must be rooted at this very op, so that registering it for one collective does not
  // rewrite another.
  EXPECT_EQ(pattern.getRootKind().getStringRef(), OpT::getOperationName());
  EXPECT_EQ(pattern.getBenefit(), PatternBenefit(1));
  EXPECT_TRUE(pattern.getGeneratedOps().empty());
  // Searched for as a part of the name, which may carry more, such as a namespace or template
  // arguments.
  EXPECT_NE(pattern.getDebugName().find("EmptyGridAxesCanonicalizationPattern"),
            StringRef::npos)
      << pattern.getDebugName();
}

TEST_F(CollectiveOpsTest, EveryCollectiveButShiftRegistersTheEmptyAxesPattern) {
  // Each op is listed by hand, so a new collective is covered only once it has a line here.
  expectEmptyAxesPattern<AllGatherOp>(&ctx);
  expectEmptyAxesPattern<AllReduceOp>(&ctx);
  expectEmptyAxesPattern<AllSliceOp>(&ctx);
  expectEmptyAxesPattern<AllToAllOp>(&ctx);
  expectEmptyAxesPattern<BroadcastOp>(&ctx);
  expectEmptyAxesPattern<GatherOp>(&ctx);
  expectEmptyAxesPattern<RecvOp>(&ctx);
  expectEmptyAxesPattern<ReduceOp>(&ctx);
  expectEmptyAxesPattern<ReduceScatterOp>(&ctx);
  expectEmptyAxesPattern<ScatterOp>(&ctx);
  expectEmptyAxesPattern<SendOp>(&ctx);
  RewritePatternSet shift(&ctx);
  ShiftOp::getCanonicalizationPatterns(shift, &ctx);
  EXPECT_TRUE(shift.empty());
}

// The pattern looks at the axes and the two types only: not at the grid,
// which here does not exist, nor at a cleared axis list, which counts as
// empty. A shift over no axes is left alone.
TEST_F(CollectiveOpsTest, EmptyAxesPatternIgnoresTheGrid) {
  // Builds the chain input, reduce, send, shift, kept, return, each op taking the result of the
  // one before. The first two have empty axes and should disappear, and the last two should stay.
  Value input = args({tensor({4})})[0];
  auto reduce = AllReduceOp::create(builder, loc(), input, "missing", {},
                                    ReductionKind::Max);
  auto send = SendOp::create(builder, loc(), tensor({4}), "missing", {},
                             reduce.getResult(), {}, ValueRange());
  // Leaves the send with a null axis list, where the reduce above holds an empty one.
  send->setInherentAttr(builder.getStringAttr("grid_axes"),
                        builder.getUnitAttr());
  auto shift = ShiftOp::create(builder, loc(), tensor({4}), "missing", {},
                               send.getResult(), APInt(64, 0), 1, false);
  auto kept = AllReduceOp::create(builder, loc(), shift.getResult(), "missing",
                                  {0}, ReductionKind::Sum);
  // Gives the chain a user. Without it the results would be unused, and the greedy driver could
  // erase the ops as dead, so their absence would say nothing about the pattern.
  returnOp->setOperands(ValueRange(kept.getResult()));

  RewritePatternSet patterns(&ctx);
  AllReduceOp::getCanonicalizationPatterns(patterns, &ctx);
  SendOp::getCanonicalizationPatterns(patterns, &ctx);
  // Adds nothing, as the test above establishes; it is called so that the shift is offered
  // whatever its op registers.
  ShiftOp::getCanonicalizationPatterns(patterns, &ctx);
  ASSERT_TRUE(succeeded(applyPatternsGreedily(module, patterns)));
  // The send is replaced by its input and so is the reduce, which leaves the shift reading the
  // function's argument. `reduce` and `send` refer to erased ops by now and must not be used;
  // `shift` and `kept` are still valid.
  EXPECT_EQ(shift.getInput(), input);
  EXPECT_EQ(kept.getInput(), shift.getResult());
  std::string text = print(module);
  EXPECT_EQ(text.find("shard.send"), std::string::npos) << text;
  // Searching for `shard.all_reduce` would find the op that is kept. Only the removed one reduces
  // with max, so its reduction identifies it.
  EXPECT_EQ(text.find("reduction = max"), std::string::npos) << text;
}

} // namespace
} // namespace zelkor::shard::test
