// Operations in text: the generic form, custom forms through the op
// parser's readers, regions and value scopes, and the diagnostics of each.

#include "AsmTestDialect.h"

using namespace zelkor;

namespace {
struct ReaderCase {
  const char* text;
  /// The printed `value` the reader produced, or the diagnostics.
  const char* expected;
};

class OpSyntaxTest : public tasm::AsmTest {
protected:
  /// Parses each case and compares the printed `value` of every op of the
  /// module, separated by spaces, or the diagnostics when it failed.
  template <size_t N> void expectValuesOfEachOp(const ReaderCase (&cases)[N]) {
    for (const ReaderCase& c : cases) {
      SCOPED_TRACE(c.text);
      diagnostics.clear();
      OwningOpRef<> module = parseSourceString(c.text, &ctx, "t.zir");
      if (!module) {
        EXPECT_EQ(diagnostics, c.expected);
        continue;
      }
      std::string values;
      raw_string_ostream os(values);
      for (Operation& op : *cast<ModuleOp>(module.get()).getBody()) {
        if (!values.empty())
          os << ' ';
        op.getAttr("value").print(os);
      }
      EXPECT_EQ(values, c.expected);
      EXPECT_EQ(diagnostics, "");
    }
  }
};

TEST_F(OpSyntaxTest, ReadersOfTheOpParser) {
  const ReaderCase cases[] = {
      {"tasm.read flat @g", "@g"},
      {"tasm.read flat 42", "t.zir:1:16: error: invalid kind of attribute "
                            "specified\n"},
      {"tasm.read flat @a::@b", "t.zir:1:16: error: invalid kind of "
                                "attribute specified\n"},
      {"tasm.read flat @\"a b\"", "@\"a b\""},
      {"tasm.read index 3", "3 : index"},
      {"tasm.read index -3", "-3 : index"},
      {"tasm.read index 0x10", "16 : index"},
      {"tasm.read index 2.5", "t.zir:1:17: error: invalid kind of attribute "
                              "specified\n"},
      {"tasm.read index \"s\"", "t.zir:1:17: error: invalid kind of "
                                "attribute specified\n"},
      {"tasm.read tensor tensor<2xf32>", "tensor<2xf32>"},
      {"tasm.read tensor tensor<*xi8>", "tensor<*xi8>"},
      {"tasm.read tensor i32", "t.zir:1:18: error: invalid kind of type "
                               "specified: expected builtin.tensor, but "
                               "found i32\n"},
      {"tasm.read box !tasm.box", "!tasm.box"},
      {"tasm.read box", "!tasm.box"},
      {"tasm.read box index", "t.zir:1:15: error: invalid kind of type "
                              "specified: expected tasm.box, but found "
                              "index\n"},
      {"tasm.read symbol @\"a b\"", "\"a b\""},
      {"tasm.read symbol g", "t.zir:1:18: error: expected valid "
                             "'@'-identifier for symbol name\n"},
      {"tasm.read kwstr max", "\"max\""},
      {"tasm.read kwstr \"max\"", "\"max\""},
      {"tasm.read kwstr 42", "t.zir:1:17: error: expected valid keyword or "
                             "string\n"},
      {"tasm.read axes [0, 1]", "array<i16: 0, 1>"},
      {"tasm.read axes []", "array<i16>"},
      {"tasm.read axes array<i16: 2>", "array<i16: 2>"},
      {"tasm.read axes array<i64: 2>", "t.zir:1:16: error: invalid kind of "
                                       "attribute specified\n"},
      {"tasm.read axes [1, 70000]", "t.zir:1:20: error: integer value too "
                                    "large\n"},
      {"tasm.read axes [1, x]", "t.zir:1:20: error: expected integer "
                                "value\n"},
      {"tasm.read axes 3", "t.zir:1:16: error: invalid kind of attribute "
                           "specified\n"},
      {"tasm.read dims 2x?x4", "array<i64: 2, -9223372036854775808, 4>"},
      {"tasm.read dims 0x3", "array<i64: 0, 3>"},
      {"tasm.read dims 4", "array<i64: 4>"},
      {"tasm.read dims 9223372036854775807", "array<i64: 9223372036854775807>"},
      {"tasm.read dims 18446744073709551617x2",
       "t.zir:1:16: error: dimension extent is too large\n"},
      {"tasm.read dims x", "t.zir:1:16: error: expected a dimension "
                           "extent\n"},
      {"tasm.read i16 -32768", "-32768 : i16"},
      {"tasm.read i16 32768", "t.zir:1:15: error: integer value too large\n"},
      {"tasm.read i16 123456789012345678901234567890",
       "t.zir:1:15: error: integer value too large\n"},
      {"tasm.read list [1, \"a\"]", "[1, \"a\"]"},
      {"tasm.read list []", "[]"},
      {"tasm.read list [1 2]", "t.zir:1:19: error: expected ']'\n"},
      {"tasm.read list 1", "t.zir:1:16: error: expected '['\n"},
      {"tasm.read other", "t.zir:1:1: error: unknown reader\n"},
  };
  expectValuesOfEachOp(cases);
}

TEST_F(OpSyntaxTest, RepeatedShortFormsReadByTheirOwnClass) {
  // The parser may answer a short form it read before from memory; the
  // same spelling must still read by the class asked for each time, and
  // the text after it must be read on.
  const ReaderCase cases[] = {
      {"tasm.read axes [1, 0]\ntasm.read i64s [1, 0]\n"
       "tasm.read flags [1, 0]\ntasm.read axes [1, 0] {x}\n"
       "tasm.read i64s [1, 0]",
       "array<i16: 1, 0> array<i64: 1, 0> array<i1: true, false> "
       "array<i16: 1, 0> array<i64: 1, 0>"},
      {"tasm.read axes [ ]\ntasm.read axes [ ] {x}\ntasm.read axes []",
       "array<i16> array<i16> array<i16>"},
      {"tasm.read i64s [70000]\ntasm.read axes [70000]",
       "t.zir:2:17: error: integer value too large\n"},
      {"tasm.read axes [1,2]\ntasm.read axes [1,2] x",
       "t.zir:2:22: error: unknown operation 'x'\n"},
      {"tasm.read flags [0, 1]\ntasm.read flags [0, 2]",
       "t.zir:2:21: error: expected 'true' or 'false'\n"},
  };
  expectValuesOfEachOp(cases);
}

TEST_F(OpSyntaxTest, RepeatedIntegersReadWithTheirOwnType) {
  // An integer read before with a type may be answered from memory; the
  // same digits read with another type, or too many digits to be
  // remembered, must read as the full path reads them.
  const ReaderCase cases[] = {
      {"tasm.read list [3]\ntasm.read index 3\ntasm.read index 3\n"
       "tasm.read index 03\ntasm.read list [3]\ntasm.read index -3",
       "[3] 3 : index 3 : index 3 : index [3] -3 : index"},
      {"tasm.read index 1234567890\ntasm.read index 1234567890\n"
       "tasm.read list [1234567890]",
       "1234567890 : index 1234567890 : index [1234567890]"},
      {"tasm.read index 0x3\ntasm.read index 3 {x}", "3 : index 3 : index"},
  };
  expectValuesOfEachOp(cases);
}

struct PrintCase {
  const char* input;
  /// The printed module body; null when it is the input itself.
  const char* body = nullptr;
};

TEST_F(OpSyntaxTest, OperationsRoundTrip) {
  const PrintCase cases[] = {
      // Generic form: operands, regions, attributes, packs of results.
      {"%0:2 = \"t.two\"() : () -> (i32, i64)\n"
       "\"t.use\"(%0#1, %0#0) : (i64, i32) -> ()\n"},
      // A single result of a function type keeps its parentheses.
      {"%0 = \"t.f\"() : () -> (() -> i32)\n"
       "%1 = \"t.g\"(%0, %0) : (() -> i32, () -> i32) -> i64\n"},
      {"\"t.r\"() ({\n"
       "^bb0(%arg0: i32, %arg1: index):\n"
       "  \"t.use\"(%arg1) : (index) -> ()\n"
       "}, {\n"
       "}) {a = 1} : () -> ()\n"},
      {"\"t.blocks\"() ({\n"
       "  \"t.a\"() : () -> ()\n"
       "^bb1(%arg0: i32):\n"
       "  \"t.b\"(%arg0) : (i32) -> ()\n"
       "}) : () -> ()\n"},
      // Names read from the text are not kept.
      {"%x = \"t.a\"() : () -> i32\n\"t.b\"(%x) : (i32) -> ()\n",
       "%0 = \"t.a\"() : () -> i32\n\"t.b\"(%0) : (i32) -> ()\n"},
      // Custom forms; an unverified op falls back to the generic form.
      {"%0 = \"t.a\"() : () -> i32\n%custom = tasm.custom %0 : i32\n"},
      {"%0 = \"t.a\"() : () -> i32\n%1 = tasm.custom %0 {bad} : i32\n",
       "%0 = \"t.a\"() : () -> i32\n"
       "%1 = \"tasm.custom\"(%0) {bad} : (i32) -> i32\n"},
      // Ops of the builtin dialect lose their prefix; an explicit module
      // nested in the file keeps its name and attributes. A module without
      // its block does not verify and stays generic.
      {"module @inner attributes {x = 1} {\n}\n"},
      {"\"builtin.module\"() ({\n}) : () -> ()\n"},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = "\"t.wrap\"() : () -> ()\n" + std::string(c.input);
    std::string printed = print(text);
    std::string expected =
        "\"t.wrap\"() : () -> ()\n" + std::string(c.body ? c.body : c.input);
    EXPECT_EQ(tasm::moduleBody(printed), expected) << printed;
    EXPECT_EQ(print(printed), printed) << "printing is not stable";
  }
}

TEST_F(OpSyntaxTest, AssumedVerifiedOpsKeepTheirCustomForm) {
  OpPrintingFlags flags;
  flags.assumeVerified();
  diagnostics.clear();
  OwningOpRef<> module = parseSourceString(
      "%0 = \"t.a\"() : () -> i32\n%1 = tasm.custom %0 {bad} : i32\n", &ctx,
      "t.zir");
  ASSERT_TRUE(module);
  std::string out;
  raw_string_ostream os(out);
  module->print(os, flags);
  EXPECT_NE(out.find("%custom = tasm.custom %0 {bad} : i32"), std::string::npos)
      << out;
}

TEST_F(OpSyntaxTest, TopLevelModule) {
  // A file of ops is the body of an implicit module; a file whose only op
  // is a module is that module.
  OwningOpRef<> implicit = parseSourceString("\"t.a\"() : () -> ()", &ctx, "t");
  ASSERT_TRUE(implicit);
  EXPECT_EQ(cast<ModuleOp>(implicit.get()).getBody()->getNumOperations(), 1u);
  OwningOpRef<> explicitModule =
      parseSourceString("module @m {\n  \"t.a\"() : () -> ()\n}", &ctx, "t");
  ASSERT_TRUE(explicitModule);
  EXPECT_EQ(cast<ModuleOp>(explicitModule.get()).getName(),
            std::optional<StringRef>("m"));
  EXPECT_EQ(print(""), "module {\n}");
}

TEST_F(OpSyntaxTest, LocationsAreTheFirstTokenOrTheTrailingLocation) {
  diagnostics.clear();
  OwningOpRef<> module = parseSourceString(
      "  %0 = \"t.a\"() : () -> i32\n"
      "\"t.b\"(%0) : (i32) -> () loc(\"elsewhere.zir\":9:8)\n",
      &ctx, "t.zir", /*firstLine=*/40);
  ASSERT_TRUE(module) << diagnostics;
  Block* body = cast<ModuleOp>(module.get()).getBody();
  std::string locs;
  raw_string_ostream os(locs);
  for (Operation& op : *body)
    os << op.getLoc() << "\n";
  EXPECT_EQ(locs, "t.zir:40:3\nelsewhere.zir:9:8\n");
}

TEST_F(OpSyntaxTest, ValueScopes) {
  struct Case {
    const char* text;
    const char* diagnostics;
  };
  const Case cases[] = {
      {"\"t.b\"(%x) : (i32) -> ()",
       "t.zir:1:7: error: use of undeclared value '%x'\n"},
      {"%0 = \"t.a\"() : () -> i32\n\"t.b\"(%0) : (i64) -> ()",
       "t.zir:2:7: error: use of value '%0' expects type i64, but it has "
       "type i32\n"},
      {"%0:2 = \"t.a\"() : () -> (i32, i32)\n\"t.b\"(%0#2) : (i32) -> ()",
       "t.zir:2:7: error: '%0' names 2 values; #2 is out of range\n"},
      {"%0 = \"t.a\"() : () -> i32\n%0 = \"t.a\"() : () -> i32",
       "t.zir:2:1: error: redefinition of value '%0'\n"
       "t.zir:1:1: note: previously defined here\n"},
      // A value of an enclosing region is visible in a nested one, unless
      // the nested region is isolated from above.
      {"%0 = \"t.a\"() : () -> i32\n"
       "\"tasm.isolated\"() ({\n  \"t.b\"(%0) : (i32) -> ()\n}) : () -> ()",
       "t.zir:3:9: error: use of undeclared value '%0'\n"},
      // A region's values end with it.
      {"\"t.r\"() ({\n  %1 = \"t.a\"() : () -> i32\n}) : () -> ()\n"
       "\"t.b\"(%1) : (i32) -> ()",
       "t.zir:4:7: error: use of undeclared value '%1'\n"},
      {"%a, %b = \"t.a\"() : () -> i32",
       "t.zir:1:1: error: 't.a' has 1 results, but 2 were named\n"},
      {"%0 = \"t.a\"(%0) : (i32) -> i32",
       "t.zir:1:12: error: use of undeclared value '%0'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errors(c.text), c.diagnostics);
  }
  // Sibling regions may use the same names.
  EXPECT_EQ(errors("\"t.r\"() ({\n  %1 = \"t.a\"() : () -> i32\n}, {\n"
                   "  %1 = \"t.a\"() : () -> i32\n}) : () -> ()"),
            "");
  // Value and block names may start with `$`, `.` or `-`.
  EXPECT_EQ(errors("%-a = \"t.a\"() : () -> i32\n%$b = \"t.a\"() : () -> i32\n"
                   "\"t.r\"(%-a, %$b) ({\n^.c(%.d: i32):\n"
                   "  \"t.b\"(%.d) : (i32) -> ()\n}) : (i32, i32) -> ()"),
            "");
}

TEST_F(OpSyntaxTest, OperationDiagnostics) {
  struct Case {
    const char* text;
    const char* diagnostics;
  };
  const Case cases[] = {
      {"\"t.a\"() : i32",
       "t.zir:1:11: error: expected a function type, found i32\n"},
      {"\"t.a\"() : (i32) -> ()",
       "t.zir:1:11: error: expected 0 operand types but found 1\n"},
      {"\"t.a\"()", "t.zir:1:8: error: expected ':' before the operation "
                    "type\n"},
      {"\"\"() : () -> ()", "t.zir:1:1: error: operation names must not be "
                            "empty\n"},
      {"\"t.a\"() <{x = 1}> : () -> ()", "t.zir:1:9: error: properties are "
                                         "only allowed on registered "
                                         "operations\n"},
      {"\"tasm.hint\"() <{x = 1}> : () -> ()",
       "t.zir:1:15: error: properties given for 'tasm.hint', which has "
       "none\n"},
      {"\"t.a\"() <x> : () -> ()",
       "t.zir:1:10: error: expected '{' to begin the properties\n"},
      {"t.unknown", "t.zir:1:1: error: unknown operation 't.unknown'\n"},
      {"tasm.hint", "t.zir:1:1: error: custom form of 'tasm.hint' is not "
                    "available; use the generic form\n"},
      {"{}", "t.zir:1:1: error: expected an operation\n"},
      {"%0 = ", "t.zir:1:6: error: expected an operation\n"},
      {"%0 \"t.a\"() : () -> i32",
       "t.zir:1:4: error: expected '=' after the result names\n"},
      {"%0:0 = \"t.a\"() : () -> ()",
       "t.zir:1:4: error: expected a positive result count\n"},
      {"\"t.r\"() ({\n  \"t.a\"() : () -> ()\n", "t.zir:3:1: error: "
                                                 "expected '}' to end the "
                                                 "region\n"},
      {"\"t.r\"() ({ ^bb0(%a i32): }) : () -> ()",
       "t.zir:1:20: error: expected ':' after the argument name\n"},
      {"\"t.r\"() ({ ^bb0(%a: i32) }) : () -> ()",
       "t.zir:1:26: error: expected ':' after the block label\n"},
      {"\"t.a\"() : () -> () loc(\"x\":1)",
       "t.zir:1:29: error: expected ':' after the line number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errors(c.text), c.diagnostics);
  }
}

TEST_F(OpSyntaxTest, UnregisteredOpsNeedPermission) {
  ctx.allowUnregisteredDialects(false);
  EXPECT_EQ(errors("\"t.a\"() : () -> ()"),
            "t.zir:1:1: error: unregistered operation 't.a'\n");
}

} // namespace
