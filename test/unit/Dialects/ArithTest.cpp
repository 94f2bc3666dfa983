// The `arith` constant op: its traits, materialization, naming and forms.

#include "TestHelpers/CanonicalizeString.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/Support/Sanitizers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zelkor;
using namespace zelkor::arith;

namespace {

// Gives each test a fresh context with the arith dialect loaded and an empty module, with the
// builder set to append to its body. Ops created through `builder` stay in that module until the
// fixture is torn down.
struct ArithTest : ::testing::Test {
  ArithTest() {
    ctx.getOrLoadDialect<ArithDialect>();
    module = ModuleOp::create(loc);
    builder.setInsertionPointToEnd(module.getBody());
  }
  // ModuleOp is a handle that does not own its op, so the module is erased by hand. The destructor
  // body runs before the members are destroyed, so the context is still alive at this point.
  ~ArithTest() override { module->erase(); }

  /// Parses, verifies and prints `text`; or the diagnostics.
  std::string roundTrip(StringRef text, bool generic = false) {
    // Works on the text alone: the fixture's own module is not involved, just its context.
    // `generic` selects the quoted form with explicit properties.
    return test::parseAndPrint(
        ctx, text, {.flags = OpPrintingFlags().printGenericOpForm(generic)});
  }

  // Has to stay the first member, since `loc` and `builder` are initialized from it and must not
  // outlive it.
  ZelkorContext ctx;
  Location loc = UnknownLoc::get(&ctx);
  ModuleOp module;
  OpBuilder builder{&ctx};
};

TEST_F(ArithTest, ConstantIsPureAndConstantLike) {
  // No result type is passed; it is taken from the value, which the check for an index type below
  // confirms.
  auto op = ConstantOp::create(builder, loc, builder.getIndexAttr(4));
  EXPECT_TRUE(op->hasTrait<OpTrait::ConstantLike>());
  EXPECT_TRUE(isMemoryEffectFree(op));
  // Holds because the op has no memory effects and its result has no uses.
  EXPECT_TRUE(wouldOpBeTriviallyDead(op));
  EXPECT_EQ(ConditionallySpeculatable(op).getSpeculatability(),
            Speculation::Speculatable);
  EXPECT_EQ(op->getName().getDialect(), ctx.getLoadedDialect("arith"));
  ASSERT_EQ(op->getName().getAttributeNames().size(), 1u);
  EXPECT_EQ(op->getName().getAttributeNames()[0].getValue(), "value");
  EXPECT_EQ(op.getValue(), builder.getIndexAttr(4));
  EXPECT_EQ(op->getAttr("value"), builder.getIndexAttr(4));
  EXPECT_EQ(op.getResult().getType(), builder.getIndexType());
  EXPECT_TRUE(succeeded(verify(op)));
}

TEST_F(ArithTest, MaterializeBuildsOnlyWhatAConstantCanHold) {
  Type f32 = builder.getF32Type();
  // Signed on purpose: a constant's result has to be signless, so this type is refused even when
  // the value has the very same type.
  Type si32 = IntegerType::get(&ctx, 32, IntegerType::Signed);
  struct Case {
    const char* what;
    std::function<Attribute(Builder&)> value;
    std::function<Type(Builder&)> type;
    bool built;
  };
  // The refusals cover separate conditions. An index value for i64 has mismatched types. The
  // integer attribute typed f32 matches its type exactly, so just the kind of attribute can rule
  // it out. The null value and the null type must give no op rather than a crash.
  const Case cases[] = {
      {"index", [](Builder& b) { return b.getIndexAttr(4); },
       [](Builder& b) { return b.getIndexType(); }, true},
      {"i64", [](Builder& b) { return b.getI64IntegerAttr(-3); },
       [](Builder& b) { return b.getI64Type(); }, true},
      {"i32", [](Builder& b) { return b.getI32IntegerAttr(7); },
       [](Builder& b) { return b.getI32Type(); }, true},
      {"i1", [](Builder& b) { return b.getBoolAttr(true); },
       [](Builder& b) { return b.getI1Type(); }, true},
      {"f32", [](Builder& b) { return b.getF32FloatAttr(1.5f); },
       [](Builder& b) { return b.getF32Type(); }, true},
      {"value of another type", [](Builder& b) { return b.getIndexAttr(4); },
       [](Builder& b) { return b.getI64Type(); }, false},
      {"signed integer type",
       [si32](Builder& b) { return b.getIntegerAttr(si32, 1); },
       [si32](Builder&) { return si32; }, false},
      {"float value for an integer",
       [](Builder& b) { return b.getF32FloatAttr(1.0f); },
       [](Builder& b) { return b.getI32Type(); }, false},
      {"integer value for a float",
       [f32](Builder& b) { return b.getIntegerAttr(f32, 1); },
       [f32](Builder&) { return f32; }, false},
      {"string", [](Builder& b) { return b.getStringAttr("4"); },
       [](Builder& b) { return b.getI64Type(); }, false},
      {"no value", [](Builder&) { return Attribute(); },
       [](Builder& b) { return b.getI64Type(); }, false},
      {"no type", [](Builder& b) { return b.getI64IntegerAttr(1); },
       [](Builder&) { return Type(); }, false},
  };
  Dialect* dialect = ctx.getLoadedDialect("arith");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attribute value = c.value(builder);
    Type type = c.type(builder);
    // Each case is materialized twice, directly and through the dialect's hook, so the body must
    // grow by two ops on success. On refusal it must not grow at all: no half-built op may be left
    // behind.
    size_t before = module.getBody()->getNumOperations();
    ConstantOp op = ConstantOp::materialize(builder, value, type, loc);
    Operation* viaDialect =
        dialect->materializeConstant(builder, value, type, loc);
    EXPECT_EQ(static_cast<bool>(op), c.built);
    EXPECT_EQ(viaDialect != nullptr, c.built);
    EXPECT_EQ(module.getBody()->getNumOperations(), before + (c.built ? 2 : 0));
    // Whatever materialize agrees to build must also pass the verifier, so the two sets of rules
    // cannot drift apart for these cases.
    if (op) {
      EXPECT_EQ(op.getValueAttr(), value);
      EXPECT_EQ(op.getResult().getType(), type);
      EXPECT_TRUE(succeeded(verify(op)));
    }
  }
}

TEST_F(ArithTest, CreateWithAnExplicitType) {
  auto op = ConstantOp::create(builder, loc, builder.getIndexType(),
                               builder.getIndexAttr(7));
  EXPECT_EQ(op.getResult().getType(), builder.getIndexType());
  EXPECT_TRUE(succeeded(verify(op)));

  CapturedDiagnostics diags(&ctx);
  // Creating the op does not check it: the mismatch between i64 and the index value shows up when
  // verify is called. The captured diagnostics must then hold that one message.
  auto bad = ConstantOp::create(builder, loc, builder.getI64Type(),
                                builder.getIndexAttr(7));
  EXPECT_TRUE(failed(verify(bad)));
  ASSERT_EQ(diags.messages().size(), 1u);
  EXPECT_EQ(diags.messages()[0],
            "error: 'arith.constant' op failed to verify that all of {value, "
            "result} have same type");
}

TEST_F(ArithTest, NamesResultsAfterTheirValue) {
  struct Case {
    std::function<TypedAttr(Builder&)> value;
    const char* name;
  };
  // A name is `c`, the decimal value, then `_` and the type, with the type left out for index: -3
  // of i64 gives `c-3_i64` and 4 of index gives `c4`. An i1 is named by its truth value and a
  // float is plain `cst`.
  const Case cases[] = {
      {[](Builder& b) { return b.getIndexAttr(4); }, "c4"},
      {[](Builder& b) { return b.getIndexAttr(-1); }, "c-1"},
      {[](Builder& b) { return b.getI64IntegerAttr(-3); }, "c-3_i64"},
      {[](Builder& b) { return b.getI32IntegerAttr(0); }, "c0_i32"},
      {[](Builder& b) { return b.getIntegerAttr(b.getIntegerType(7), 5); },
       "c5_i7"},
      {[](Builder& b) { return b.getBoolAttr(true); }, "true"},
      {[](Builder& b) { return b.getBoolAttr(false); }, "false"},
      {[](Builder& b) { return b.getF32FloatAttr(1.5f); }, "cst"},
      // The ends of 64 bits, and widths of several digits.
      {[](Builder& b) { return b.getI64IntegerAttr(INT64_MIN); },
       "c-9223372036854775808_i64"},
      {[](Builder& b) { return b.getI64IntegerAttr(INT64_MAX); },
       "c9223372036854775807_i64"},
      {[](Builder& b) { return b.getIndexAttr(INT64_MIN); },
       "c-9223372036854775808"},
      {[](Builder& b) { return b.getIntegerAttr(b.getIntegerType(33), -7); },
       "c-7_i33"},
      {[](Builder& b) { return b.getIntegerAttr(b.getIntegerType(2), 1); },
       "c1_i2"},
      // Wider than 64 bits, or signed and unsigned types.
      {[](Builder& b) {
         // APInt takes its 64-bit words lowest first, so {0, 1} is 0 + 1 * 2^64, the first value
         // that no longer fits in 64 bits.
         return b.getIntegerAttr(b.getIntegerType(128),
                                 APInt(128, {0, 1})); // 2^64
       },
       "c18446744073709551616_i128"},
      {[](Builder& b) {
         // All 65 bits are set: 64 in the low word and one in the next. Read as two's complement
         // that is -1, whereas looking at the low word as unsigned would give
         // 18446744073709551615.
         return b.getIntegerAttr(b.getIntegerType(65),
                                 APInt(65, {~uint64_t(0), 1})); // -1
       },
       "c-1_i65"},
      {[](Builder& b) {
         // Signed and unsigned types are not valid for a verified constant, but the op is never
         // verified here, so naming can be checked on its own.
         return b.getIntegerAttr(
             IntegerType::get(b.getContext(), 16, IntegerType::Signed), -2);
       },
       "c-2_si16"},
      {[](Builder& b) {
         return b.getIntegerAttr(
             IntegerType::get(b.getContext(), 8, IntegerType::Unsigned), 9);
       },
       "c9_ui8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = ConstantOp::create(builder, loc, c.value(builder));
    std::string name;
    // `name` starts out empty, so the comparison after this call also fails if the callback is
    // never run.
    OpAsmOpInterface(op).getAsmResultNames([&](Value v, StringRef n) {
      EXPECT_EQ(v, op.getResult());
      name = std::string(n);
    });
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(ArithTest, CustomFormRoundTrips) {
  struct Case {
    const char* input;
    const char* printed; // the op's line inside the module
  };
  // The name in the input is dropped and computed again from the value. 255 of i8 has all eight
  // bits set, so it prints as -1 and is named `c-1_i8`; 0 of i1 becomes `false` without a type.
  // The last two inputs use the generic form, with the value in the properties or in the plain
  // attribute dictionary, and both print in the custom form.
  const Case cases[] = {
      {"%c = arith.constant 4 : index", "%c4 = arith.constant 4 : index"},
      {"%c = arith.constant -3 : i64", "%c-3_i64 = arith.constant -3 : i64"},
      {"%c = arith.constant 42 : i32", "%c42_i32 = arith.constant 42 : i32"},
      {"%c = arith.constant 255 : i8", "%c-1_i8 = arith.constant -1 : i8"},
      {"%c = arith.constant true", "%true = arith.constant true"},
      {"%c = arith.constant 0 : i1", "%false = arith.constant false"},
      {"%c = arith.constant 2.5 : f32", "%cst = arith.constant 2.5 : f32"},
      {"%c = arith.constant {tag} 4 : index",
       "%c4 = arith.constant {tag} 4 : index"},
      {"%c = \"arith.constant\"() <{value = 5 : index}> : () -> index",
       "%c5 = arith.constant 5 : index"},
      {"%c = \"arith.constant\"() {value = 5 : i16} : () -> i16",
       "%c5_i16 = arith.constant 5 : i16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The input has no module of its own; the printed result wraps the op in one and indents it by
    // two spaces.
    EXPECT_EQ(roundTrip(c.input),
              "module {\n  " + std::string(c.printed) + "\n}");
  }
  EXPECT_EQ(roundTrip("%c = arith.constant 4 : index", /*generic=*/true),
            "\"builtin.module\"() ({\n  %c4 = \"arith.constant\"() <{value = "
            "4 : index}> : () -> index\n}) : () -> ()");
  // Two constants of one value get distinct names.
  EXPECT_EQ(roundTrip("%a = arith.constant 4 : index\n"
                      "%b = arith.constant 4 : index"),
            "module {\n  %c4 = arith.constant 4 : index\n"
            "  %c4_0 = arith.constant 4 : index\n}");
}

TEST_F(ArithTest, ReportsBadConstants) {
  struct Case {
    const char* input;
    // Null means the exact wording is not pinned down, just that the output starts with an error.
    const char* diagnostics;
  };
  // The same bad string value gives different messages by where it is written: inside `<{...}>` it
  // fails during the conversion to properties, in the plain dictionary it fails the constraint on
  // the attribute. The si8 case has matching types, so it gets past that check and fails on the
  // result type.
  const Case cases[] = {
      {"%c = arith.constant \"four\"",
       "error: expected an integer or floating-point value\n"},
      {"%c = arith.constant : index", nullptr},
      {"%c = \"arith.constant\"() : () -> index",
       "error: 'arith.constant' op requires attribute 'value'\n"},
      {"%c = \"arith.constant\"() <{value = 4 : index}> : () -> i64",
       "error: 'arith.constant' op failed to verify that all of {value, "
       "result} have same type\n"},
      {"%c = \"arith.constant\"() <{value = 4 : si8}> : () -> si8",
       "error: 'arith.constant' op result #0 must be signless integer, index "
       "or floating-point, but got si8\n"},
      {"%c = \"arith.constant\"() <{value = \"s\"}> : () -> i64",
       "error: Invalid attribute `value` in property conversion: \"s\"\n"},
      {"%c = \"arith.constant\"() {value = \"s\"} : () -> i64",
       "error: 'arith.constant' op attribute 'value' failed to satisfy "
       "constraint: integer or floating-point attribute\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out = roundTrip(c.input);
    if (c.diagnostics)
      EXPECT_EQ(out, c.diagnostics);
    else
      EXPECT_EQ(out.rfind("error: ", 0), 0u) << out;
  }
}

TEST_F(ArithTest, PropertiesConvertToAndFromADictionary) {
  auto op = ConstantOp::create(builder, loc, builder.getIndexAttr(4));
  Attribute props = op->getPropertiesAsAttribute();
  // Attributes are uniqued in the context, so a dictionary built separately with the same entry
  // compares equal.
  EXPECT_EQ(props, builder.getDictionaryAttr({builder.getNamedAttr(
                       "value", builder.getIndexAttr(4))}));

  CapturedDiagnostics diags(&ctx);
  // Called by the conversion to start its diagnostic when it fails; the two failing calls below
  // therefore leave two messages, in call order.
  auto report = [&]() { return emitError(loc); };
  EXPECT_TRUE(
      failed(op->setPropertiesFromAttribute(builder.getUnitAttr(), report)));
  EXPECT_TRUE(failed(op->setPropertiesFromAttribute(
      builder.getDictionaryAttr(
          {builder.getNamedAttr("value", builder.getUnitAttr())}),
      report)));
  EXPECT_EQ(diags.messages(),
            (std::vector<std::string>{
                "error: expected DictionaryAttr to set properties",
                "error: Invalid attribute `value` in property conversion: "
                "unit"}));
  // Swaps the index value for 9 of i64 while the result type stays index. The conversion does not
  // compare the two, and the op is not verified afterwards, when the mismatch would be an error.
  EXPECT_TRUE(succeeded(op->setPropertiesFromAttribute(
      builder.getDictionaryAttr(
          {builder.getNamedAttr("value", builder.getI64IntegerAttr(9))}),
      report)));
  EXPECT_EQ(op.getValue(), builder.getI64IntegerAttr(9));
  // The hash taken through the op must equal the one computed from a record built by hand with the
  // same value.
  EXPECT_EQ(op->hashProperties(),
            ConstantOp::computePropertiesHash({builder.getI64IntegerAttr(9)}));
}

TEST_F(ArithTest, AnOpsMemoryGoesBackAtTheSizeItWasTaken) {
  // The size of an op's memory is found again when it is freed, from its
  // layout and its record's size; the freed block is then the one the
  // next op of that shape gets. Ops with and without a record, of results
  // numbered inline and beyond, with operands, regions, and operands moved
  // to the heap.
  if (kBuiltWithSanitizer)
    GTEST_SKIP() << "sanitizer builds give each op its own heap block";
  Value operand =
      ConstantOp::create(builder, loc, builder.getIndexAttr(0))->getResult(0);
  // Results, operands and regions are picked to vary the memory layout, not to make valid ops: a
  // constant with seven results would not verify, and nothing here verifies it.
  struct Shape {
    const char* name;
    unsigned results, operands, regions;
    bool growOperands;
  } shapes[] = {
      {"arith.constant", 1, 0, 0, false},
      {"arith.constant", 7, 3, 2, false},
      {"arith.constant", 0, 1, 1, true},
      {"test.unregistered", 1, 0, 0, false},
      {"test.unregistered", 9, 2, 3, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message()
                 << shape.name << " " << shape.results << " " << shape.operands
                 << " " << shape.regions << " " << shape.growOperands);
    SmallVector<Type, 4> types(shape.results, builder.getIndexType());
    SmallVector<Value, 4> operands(shape.operands, operand);
    // Makes detached ops from the same shape each time. They belong to no block, so they are
    // released with destroy().
    auto make = [&] {
      return Operation::create(loc, OperationName(shape.name, &ctx), types,
                               operands, NamedAttrList(), nullptr,
                               shape.regions);
    };
    Operation* first = make();
    // Takes the third shape from one operand to four. The block must still be freed at the size it
    // had on creation, because `second` is made with the original operand count.
    if (shape.growOperands)
      first->insertOperands(0, {operand, operand, operand});
    first->destroy();
    Operation* second = make();
    // `first` is already destroyed, so just its address is compared and it must not be
    // dereferenced. No other op may be created between the destroy and the second make, or it
    // could take the block.
    EXPECT_EQ(second, first);
    second->destroy();
  }
}

TEST_F(ArithTest, CanonicalizeDropsUnusedConstants) {
  // Neither result has a use and constants have no effects, so canonicalization erases both and an
  // empty module is left.
  EXPECT_EQ(test::canonicalizeString(ctx, "%a = arith.constant 1 : index\n"
                                          "%b = arith.constant 2 : i64\n"),
            "module {\n}");
}

} // namespace
