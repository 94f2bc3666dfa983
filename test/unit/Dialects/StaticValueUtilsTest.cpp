// Mixed static and dynamic lists and their text forms, through small test ops.

#include "zelkor/Dialect/Utils/StaticValueUtils.h"
#include "TestHelpers/ParsePrint.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"

#include <gtest/gtest.h>

using namespace zelkor;

namespace {

// Marks a dynamic entry in a static list; the matching value is kept apart, in order. The number
// behind it is -9223372036854775808, the lowest int64, so that one integer can't appear as a
// static entry.
constexpr int64_t D = kDynamic;

//===----------------------------------------------------------------------===//
// Test ops that read and write the list forms
//===----------------------------------------------------------------------===//

/// `test.list [1, %v, 3]`, `test.list typed [%v : i32, 2]`: the static list
/// in the discardable attribute `static`, the scalable flags in `scalable`
/// when one is set, and the values as operands (of index type unless typed).
struct ListOp : Op<ListOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                   OpTrait::VariadicOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.list"; }

  // The static list keeps one integer per entry, with the marker where a value stood, so `[1, %v,
  // 3]` stores {1, D, 3} plus one operand. The print method needs both halves to rebuild the text.
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    bool typed = succeeded(parser.parseOptionalKeyword("typed"));
    SMLoc loc = parser.getCurrentLocation();
    SmallVector<OpAsmParser::UnresolvedOperand> values;
    SmallVector<Type> types;
    DenseI64ArrayAttr integers;
    DenseBoolArrayAttr scalable;
    // Passing a types vector selects the `%v : type` form. With null, the list carries no types,
    // and the operands are resolved as index further down.
    if (parseDynamicIndexList(parser, values, integers, scalable,
                              typed ? &types : nullptr))
      return failure();
    state.addAttribute("static", integers);
    // The attribute is added only if some flag is set: `[[4], %a, [%a]]` stores {true, false,
    // true}, while `[1, 2]` stores nothing. Printing treats a missing attribute as no flags.
    for (bool flag : scalable.asArrayRef())
      if (flag) {
        state.addAttribute("scalable", scalable);
        break;
      }
    if (typed)
      return parser.resolveOperands(values, types, loc, state.operands);
    return parser.resolveOperands(values, parser.getBuilder().getIndexType(),
                                  state.operands);
  }

  void print(OpAsmPrinter& printer) {
    Operation* op = getOperation();
    // The keyword is not stored on the op, so it is recovered from the operands: a single
    // non-index operand brings back `typed` for the whole list. An op with no operands, or with
    // index ones alone, prints the plain form.
    bool typed = false;
    for (Value v : op->getOperands())
      typed = typed || !v.getType().isIndex();
    printer << (typed ? " typed " : " ");
    SmallVector<bool> scalable;
    if (auto flags = op->getAttrOfType<DenseBoolArrayAttr>("scalable"))
      scalable.append(flags.asArrayRef());
    // Stays empty for the plain form, so no types are handed to the printer; otherwise it holds
    // one type per operand, in operand order.
    SmallVector<Type> types;
    if (typed)
      types.append(op->getOperandTypes());
    printDynamicIndexList(printer, op, op->getOperands(),
                          op->getAttrOfType<DenseI64ArrayAttr>("static"),
                          scalable, types);
  }
};

/// `test.fixed [1, %v, 3]`: the list read without scalable flags (a form
/// the parser may remember), the static list in `static`.
struct FixedListOp : Op<FixedListOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                        OpTrait::VariadicOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.fixed"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    SmallVector<OpAsmParser::UnresolvedOperand> values;
    DenseI64ArrayAttr integers;
    // No flags argument is passed here, unlike in ListOp, and that selects the form
    // RepeatedListsReadAsTheFirstTime exercises.
    if (parseDynamicIndexList(parser, values, integers))
      return failure();
    state.addAttribute("static", integers);
    return parser.resolveOperands(values, parser.getBuilder().getIndexType(),
                                  state.operands);
  }
  void print(OpAsmPrinter& printer) {
    Operation* op = getOperation();
    printer << " ";
    printDynamicIndexList(
        printer, op, op->getOperands(),
        op->getAttrOfType<DenseI64ArrayAttr>("static").asArrayRef());
  }
};

/// `test.dims 2x?x4`: the extents in the discardable attribute `dims`.
struct DimsOp : Op<DimsOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                   OpTrait::ZeroOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.dims"; }
  // Extents have no SSA values behind them: `?` becomes the marker in the attribute, so `2x?x4` is
  // stored as {2, D, 4} and the op needs no operands.
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    DenseI64ArrayAttr dims;
    if (parseDimensionList(parser, dims))
      return failure();
    state.addAttribute("dims", dims);
    return success();
  }
  void print(OpAsmPrinter& printer) {
    printer << " ";
    printDimensionList(
        printer, getOperation(),
        getOperation()->getAttrOfType<DenseI64ArrayAttr>("dims"));
  }
};

class ListTestDialect : public Dialect {
public:
  explicit ListTestDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<ListTestDialect>()) {
    // The `test` namespace has to match the prefix of the registered op names. `test.opaque` is
    // not registered here; the fixture builds it by name alone.
    addOperations<ListOp, FixedListOp, DimsOp>();
  }
  static StringRef getDialectNamespace() { return "test"; }
};

// Owns the context and a scratch module that receives the ops built by the helpers. Member order
// matters: `ctx` comes first because `loc` and `builder` are initialized from it, and it is
// destroyed after them.
struct StaticValueUtilsTest : ::testing::Test {
  StaticValueUtilsTest() {
    ctx.getOrLoadDialect<arith::ArithDialect>();
    ctx.getOrLoadDialect<ListTestDialect>();
    module = ModuleOp::create(loc);
    // Ops made by constant() and opaque() are appended to this module, so erasing the module in
    // the destructor removes them too.
    builder.setInsertionPointToEnd(module.getBody());
  }
  // The destructor body runs before the members are destroyed, so the module is erased while its
  // context still exists.
  ~StaticValueUtilsTest() override { module->erase(); }

  Value constant(int64_t v) {
    return arith::ConstantOp::create(builder, loc, builder.getIndexAttr(v))
        .getResult();
  }
  /// A value that is not a known constant.
  Value opaque() {
    // Built from a bare operation name with one index result. Each call adds a new op, so two
    // results are distinct values and a swapped order shows up in comparisons.
    OperationState state(loc, "test.opaque");
    state.addType(builder.getIndexType());
    return builder.create(state)->getResult(0);
  }

  /// The body of the module parsed from `text`, printed; or the
  /// diagnostics.
  std::string roundTrip(StringRef text) {
    // Verification is turned off, so the result depends on parsing and printing alone. The source
    // name appears in the diagnostics returned when parsing fails.
    return test::parseAndPrint(ctx, text,
                               {.verify = false, .sourceName = "list.zir"});
  }

  ZelkorContext ctx;
  Location loc = UnknownLoc::get(&ctx);
  ModuleOp module;
  OpBuilder builder{&ctx};
};

TEST_F(StaticValueUtilsTest, MixedValuesDecomposeBack) {
  Value a = opaque(), b = opaque();
  struct Case {
    std::vector<int64_t> statics;
    std::vector<Value> values;
  };
  // Each row needs as many values as it has markers. {4, D, 7, D} with {a, b} mixes to 4, a, 7, b
  // and must split back into the same two lists; {b, a} checks that values follow entry order, not
  // creation order.
  const Case cases[] = {
      {{}, {}},
      {{1, 2, 3}, {}},
      {{D}, {a}},
      {{4, D, 7, D}, {a, b}},
      {{D, D, 0}, {b, a}},
  };
  for (const Case& c : cases) {
    SmallVector<OpFoldResult> mixed =
        getMixedValues(c.statics, c.values, builder);
    ASSERT_EQ(mixed.size(), c.statics.size());
    // Advances only at markers, since `values` has no slot for static entries. In {4, D, 7, D},
    // entry 3 is therefore checked against values[1].
    size_t next = 0;
    for (size_t i = 0; i < mixed.size(); ++i) {
      if (c.statics[i] == D) {
        EXPECT_EQ(mixed[i].dyn_cast<Value>(), c.values[next++]);
        EXPECT_FALSE(mixed[i].is<Attribute>());
      } else {
        // Static entries come back as i64 attributes, whereas the constants folded in
        // FoldsKnownConstants keep their own index attribute.
        EXPECT_EQ(mixed[i].dyn_cast<Attribute>(),
                  builder.getI64IntegerAttr(c.statics[i]));
        EXPECT_FALSE(isa<Value>(mixed[i]));
      }
    }
    auto [statics, values] = decomposeMixedValues(mixed);
    EXPECT_EQ(std::vector<int64_t>(statics.begin(), statics.end()), c.statics);
    EXPECT_EQ(std::vector<Value>(values.begin(), values.end()), c.values);
  }
}

TEST_F(StaticValueUtilsTest, DispatchAppends) {
  Value a = opaque();
  // Both vectors start non-empty so that overwriting would be noticed: 9 and the first `a` must
  // survive, followed by 5, D, -2 and by the second `a`. Index and i32 attributes both reduce to
  // plain integers, with the sign kept.
  SmallVector<Value> dynamicVec{a};
  SmallVector<int64_t> staticVec{9};
  SmallVector<OpFoldResult> list{builder.getIndexAttr(5), a,
                                 builder.getI32IntegerAttr(-2)};
  dispatchIndexOpFoldResults(list, dynamicVec, staticVec);
  EXPECT_EQ(staticVec, (SmallVector<int64_t>{9, 5, D, -2}));
  EXPECT_EQ(dynamicVec, (SmallVector<Value>{a, a}));
}

TEST_F(StaticValueUtilsTest, FoldsKnownConstants) {
  Value minus1 = constant(-1), zero = constant(0), two = constant(2);
  Value unknown = opaque();
  Attribute one = builder.getI64IntegerAttr(1);
  auto attrOf = [](Value v) {
    return cast<arith::ConstantOp>(v.getDefiningOp()).getValueAttr();
  };
  // [1, %-1, %0, %2, %unknown] under each pair of flags.
  struct Case {
    bool onlyNonNegative, onlyNonZero;
    std::vector<bool> folded; // per value entry: -1, 0, 2
  };
  // With onlyNonNegative, -1 stays a value while 0 and 2 fold; with onlyNonZero, 0 stays instead.
  // The 2 folds in each row, which is why the call is expected to succeed every time.
  const Case cases[] = {
      {false, false, {true, true, true}},
      {true, false, {false, true, true}},
      {false, true, {true, false, true}},
      {true, true, {false, false, true}},
  };
  for (const Case& c : cases) {
    // Folding rewrites the list in place, so every case starts from a fresh one.
    SmallVector<OpFoldResult> list{one, minus1, zero, two, unknown};
    EXPECT_TRUE(succeeded(
        foldDynamicIndexList(list, c.onlyNonNegative, c.onlyNonZero)));
    EXPECT_EQ(list[0], OpFoldResult(one));
    Value values[] = {minus1, zero, two};
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(list[i + 1], c.folded[i] ? OpFoldResult(attrOf(values[i]))
                                         : OpFoldResult(values[i]));
    EXPECT_EQ(list[4], OpFoldResult(unknown));
  }
  // Success means that some entry changed. Here `one` is already an attribute, `unknown` has no
  // constant, and -1 is held back by onlyNonNegative, so the call reports failure; an empty list
  // does the same.
  SmallVector<OpFoldResult> nothing{one, unknown, minus1};
  EXPECT_TRUE(failed(foldDynamicIndexList(nothing, true, false)));
  SmallVector<OpFoldResult> empty;
  EXPECT_TRUE(failed(foldDynamicIndexList(empty)));

  EXPECT_EQ(getConstantIntValue(two), 2);
  EXPECT_EQ(getConstantIntValue(one), 1);
  EXPECT_EQ(getConstantIntValue(unknown), std::nullopt);
  // A null entry gives no value, just like one that is not constant.
  EXPECT_EQ(getConstantIntValue(OpFoldResult()), std::nullopt);
}

TEST_F(StaticValueUtilsTest, ListFormsRoundTrip) {
  struct Case {
    const char* input;
    const char* printed; // the list op's line
  };
  // The text need not come back unchanged: spacing is normalized, `-0` becomes 0, and `%a` prints
  // as `%c7`, a name made from the constant. -9223372036854775807 is the lowest integer a list
  // accepts, one above the marker.
  const Case cases[] = {
      {"test.list []", "test.list []"},
      {"test.list [1, 2, 3]", "test.list [1, 2, 3]"},
      {"test.list [ -4 ,0 ]", "test.list [-4, 0]"},
      {"test.list [%a]", "test.list [%c7]"},
      {"test.list [1, %a, 3, %a]", "test.list [1, %c7, 3, %c7]"},
      {"test.list [[4], %a, [%a]]", "test.list [[4], %c7, [%c7]]"},
      {"test.list typed [%b : i32, 2]", "test.list typed [%c1_i32 : i32, 2]"},
      {"test.list [9223372036854775807]", "test.list [9223372036854775807]"},
      {"test.list [-9223372036854775807, %a, -0]",
       "test.list [-9223372036854775807, %c7, 0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = std::string("%a = arith.constant 7 : index\n") +
                       "%b = arith.constant 1 : i32\n" + c.input;
    EXPECT_EQ(roundTrip(text),
              std::string("module {\n  %c7 = arith.constant 7 : index\n") +
                  "  %c1_i32 = arith.constant 1 : i32\n  " + c.printed + "\n}");
  }
}

TEST_F(StaticValueUtilsTest, ListFormsReportBadInput) {
  struct Case {
    const char* input;
    const char* diagnostic;
  };
  // Lines and columns count from 1: in `test.list [1, x]` the `x` is the 15th character. An
  // integer that doesn't fit in int64 and the marker's own value get different messages.
  const Case cases[] = {
      {"test.list [1, x]",
       "list.zir:1:15: error: expected SSA value or integer"},
      {"test.list 1",
       "list.zir:1:11: error: expected '[' in dynamic index list"},
      {"test.list [1 2]",
       "list.zir:1:14: error: expected ']' in dynamic index list"},
      {"test.list [[1]",
       "list.zir:1:15: error: expected ']' in dynamic index list"},
      {"test.list [99999999999999999999]",
       "list.zir:1:12: error: integer value too large"},
      {"test.list [1, 9223372036854775808]",
       "list.zir:1:15: error: integer value too large"},
      {"test.list [-9223372036854775808]",
       "list.zir:1:12: error: integer value is reserved for the dynamic "
       "marker"},
      {"test.list [%nope]",
       "list.zir:1:12: error: use of undeclared value '%nope'"},
      {"test.dims x", "list.zir:1:11: error: expected a dimension extent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out;
    {
      std::string diagnostics;
      // Lives only for this block, so each case collects just its own output. Diagnostics are
      // appended, so a second one would also break the exact comparison below.
      ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic& d) {
        raw_string_ostream os(diagnostics);
        printDiagnostic(os, d);
        return success();
      });
      OwningOpRef<> parsed = parseSourceString(c.input, &ctx, "list.zir");
      EXPECT_FALSE(parsed);
      out = diagnostics;
    }
    EXPECT_EQ(out, std::string(c.diagnostic) + "\n");
  }
}

// A list of integers alone may be answered from memory; a repeat must read
// (or fail) exactly as it does the first time.
TEST_F(StaticValueUtilsTest, RepeatedListsReadAsTheFirstTime) {
  struct Repeat {
    const char* warm;  // read first, by an earlier op
    const char* again; // the list of the op after it
  };
  const Repeat cases[] = {
      {"[1, 2]", "[1, 2]"},
      {"[1, 2]", "[1,2]"},
      {"[1, 2]", "[1, 2, %a]"},
      {"[%a, 2]", "[1, 2]"},
      {"[]", "[]"},
      {"[-4]", "[-4]"},
      {"[4]", "[[4]]"},
      {"[9223372036854775807]", "[9223372036854775807]"},
      {"[1]", "[1 2]"},
      {"[1]", "[1, -9223372036854775808]"},
      // A remembered list is found by the text it starts; one that only
      // starts alike is read anew.
      {"[1, 2]", "[1, 2, 3]"},
      {"[1, 2, 3]", "[1, 2]"},
      {"[12345678]", "[123456789]"},
      {"[1]", "[1]]"},
      // Lists with values are read again; what they hold may be remembered.
      {"[%a, 2]", "[%a, 3]"},
      {"[1, %a]", "[%a, 1]"},
      {"[%a]", "[%a, %a]"},
      {"[%a, 2, 3, 4, 5]", "[%a, 2, 3, 4, 5]"},
      {"[%a, 2, 3, 4, 5, 6]", "[%a, 2, 3, 4, 5, 6]"},
      {"[%a, 2, 3, 4, 5]", "[%a, 2, 3, 4, 5, 6]"},
  };
  for (const Repeat& c : cases) {
    SCOPED_TRACE(std::string(c.warm) + " then " + c.again);
    std::string prefix = "%a = arith.constant 7 : index\n";
    std::string second = std::string("test.fixed ") + c.again + "\n";
    std::string cold = roundTrip(prefix + "test.fixed [5]\n" + second);
    std::string warm =
        roundTrip(prefix + "test.fixed " + c.warm + "\n" + second);
    // Only the first list differs; the second reads (or fails) alike.
    auto secondOp = [](const std::string& text) {
      size_t at = text.rfind("test.fixed");
      if (text.find("error:") != std::string::npos || at == std::string::npos)
        return text;
      return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(secondOp(warm), secondOp(cold));
  }
}

TEST_F(StaticValueUtilsTest, DimensionListsRoundTrip) {
  struct Case {
    const char* input;
    std::vector<int64_t> dims;
    const char* printed;
  };
  // `0x3` must read as the extents 0 and 3, not as a hexadecimal number.
  const Case cases[] = {
      {"test.dims 4", {4}, "test.dims 4"},
      {"test.dims 2x?x4", {2, D, 4}, "test.dims 2x?x4"},
      {"test.dims 0x3", {0, 3}, "test.dims 0x3"},
      {"test.dims ?", {D}, "test.dims ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    CapturedDiagnostics diags(&ctx);
    OwningOpRef<> parsed = parseSourceString(c.input, &ctx);
    ASSERT_TRUE(parsed) << diags.str();
    // The source holds a single op, so the front of the body is the `test.dims` op whose attribute
    // is checked before printing.
    Operation& op = ModuleOp(parsed.get()).getBody()->front();
    auto dims = op.getAttrOfType<DenseI64ArrayAttr>("dims");
    EXPECT_EQ(std::vector<int64_t>(dims.begin(), dims.end()), c.dims);
    std::string out;
    raw_string_ostream os(out);
    parsed->print(os);
    EXPECT_EQ(out, "module {\n  " + std::string(c.printed) + "\n}");
  }
}

} // namespace

TEST_F(StaticValueUtilsTest, PrintingNeverReadsPastTheValues) {
  // An op built with more dynamic entries than values prints the surplus
  // markers as numbers instead of reading past its operands, with scalable
  // flags or without.
  struct Case {
    std::vector<bool> scalable; // empty: no `scalable` attribute
    const char* printed;
  };
  // The lone operand goes to the first marker and prints as %0; the last marker has none left and
  // prints as its raw number. In the second row its flag still adds the inner brackets.
  const Case cases[] = {
      {{}, "[%0, 2, -9223372036854775808]"},
      {{false, false, true}, "[%0, 2, [-9223372036854775808]]"},
  };
  Value a = opaque();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The op is built directly because text can't produce this state: the parser refuses the
    // marker's number as a literal.
    OperationState state(loc, ListOp::getOperationName());
    state.addOperands(a);
    state.addAttribute("static", builder.getDenseI64ArrayAttr({D, 2, D}));
    if (!c.scalable.empty()) {
      // std::vector<bool> packs its bits and has no array of bool to view, so the flags are copied
      // into a SmallVector first.
      SmallVector<bool> flags(c.scalable.begin(), c.scalable.end());
      state.addAttribute("scalable", builder.getDenseBoolArrayAttr(flags));
    }
    Operation* op = builder.create(state);
    std::string out;
    raw_string_ostream os(out);
    op->print(os, OpPrintingFlags().assumeVerified());
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
  }
}
