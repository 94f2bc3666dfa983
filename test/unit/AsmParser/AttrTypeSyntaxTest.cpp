// The text of builtin and dialect attributes and types: each case is read,
// printed, and read again to the same handle.

#include "AsmTestDialect.h"

#include <cstring>
#include <memory>

using namespace zelkor;

namespace {
struct SyntaxCase {
  const char* text;
  /// What the printer writes; null when it writes `text` itself.
  const char* printed = nullptr;
};

class AttrTypeSyntaxTest : public tasm::AsmTest {
protected:
  template <typename T, typename ParseFn>
  void checkRoundTrip(const SyntaxCase& c, ParseFn parseFn) {
    SCOPED_TRACE(c.text);
    T value = parseFn(c.text);
    ASSERT_TRUE(value) << diagnostics;
    std::string out;
    raw_string_ostream os(out);
    value.print(os);
    EXPECT_EQ(out, c.printed ? c.printed : c.text);
    EXPECT_EQ(parseFn(out), value) << "the printed form reads back otherwise";
  }
};

TEST_F(AttrTypeSyntaxTest, AttributesRoundTrip) {
  const SyntaxCase cases[] = {
      {"4 : i32"},
      {"-3", "-3 : i64"},
      {"0x10 : i8", "16 : i8"},
      {"255 : ui8"},
      {"-128 : si8"},
      {"7 : index"},
      {"123456789012345678901234567890 : i128"},
      {"true"},
      {"false"},
      {"1 : i1", "true"},
      {"1 : ui1"},
      {"0 : si1"},
      {"1 : i2"},
      {"unit"},
      {"1.5", "1.5 : f64"},
      {"2.0 : f32"},
      {"1.0e+20 : f64"},
      {"0x7FF0000000000000 : f64"},
      {"\"plain\""},
      {"\"quote\\\" backslash\\\\ newline\\n tab\\t byte\\01\""},
      {"\"typed\" : i32"},
      {"@sym"},
      {"@\"with space\""},
      {"@a::@b::@c"},
      {"array<i16: 0, 1>"},
      {"array<i64>"},
      {"array<i64: -9223372036854775808, 9223372036854775807>"},
      {"array<i1: true, false>"},
      {"array<i8: -1, 127>"},
      {"array<f32: 1.5, -2.0>"},
      {"[]"},
      {"[1, 2 : i32, \"s\", [unit]]"},
      {"{}"},
      {"{b = 2, a = 1 : i32, c}", "{a = 1 : i32, b = 2, c}"},
      {"{\"quoted key\" = @s, x = 2.5}", "{\"quoted key\" = @s, x = 2.5}"},
      {"{f = 1.0 : f32, g = 1.0}"},
      {"tensor<4x?xf32>"},
      {"(i32) -> index"},
      {"loc(unknown)"},
      {"loc(\"f.zir\":3:7)"},
      {"loc(\"name\")"},
      {"loc(\"name\"(\"f.zir\":1:2))"},
      {"#tasm.word"},
      {"#tasm<two words>"},
      {"#tasm<\"x\" y>", "#tasm<x y>"},
  };
  for (const SyntaxCase& c : cases)
    checkRoundTrip<Attribute>(
        c, [&](StringRef t) { return zelkor::parseAttribute(t, &ctx); });
}

TEST_F(AttrTypeSyntaxTest, TypesRoundTrip) {
  const SyntaxCase cases[] = {
      {"i1"},
      {"i0"},
      {"i65536"},
      {"si8"},
      {"ui32"},
      {"index"},
      {"f16"},
      {"bf16"},
      {"f32"},
      {"f64"},
      {"none"},
      {"token"},
      {"!builtin.token", "token"},
      {"() -> ()"},
      {"(i32, index) -> tensor<2xf32>"},
      {"(i32) -> (i32, i32)"},
      {"() -> (i32)", "() -> i32"},
      {"() -> (() -> i32)"},
      {"(() -> i32) -> ()"},
      {"tensor<f32>"},
      {"tensor<*xf32>"},
      {"tensor<0x3xf32>"},
      {"tensor<9223372036854775807xf32>"},
      {"tensor<?x?x4xi64>"},
      {"tensor<4xf32, \"encoding\">"},
      {"tensor<2x!tasm.box>"},
      {"memref<4x?xf32>"},
      {"!tasm.box"},
      {"!tasm<box>", "!tasm.box"},
  };
  for (const SyntaxCase& c : cases)
    checkRoundTrip<Type>(
        c, [&](StringRef t) { return zelkor::parseType(t, &ctx); });
}

TEST_F(AttrTypeSyntaxTest, UniquedIdentity) {
  EXPECT_EQ(zelkor::parseAttribute("array<i16: 0, 1>", &ctx),
            Builder(&ctx).getDenseI16ArrayAttr({0, 1}));
  EXPECT_EQ(zelkor::parseAttribute("\"s\"", &ctx),
            Builder(&ctx).getStringAttr("s"));
  EXPECT_EQ(zelkor::parseAttribute("@g", &ctx),
            Builder(&ctx).getSymbolRefAttr("g"));
  EXPECT_EQ(zelkor::parseType("tensor<4x?xf32>", &ctx),
            RankedTensorType::get({4, kDynamic}, Builder(&ctx).getF32Type()));
}

TEST_F(AttrTypeSyntaxTest, MalformedTextIsReported) {
  struct Bad {
    const char* text;
    const char* diagnostics;
  };
  const Bad attrs[] = {
      {"300 : i8", "<string>:1:1: error: integer literal out of range for "
                   "type i8\n"},
      {"-1 : ui8", "<string>:1:1: error: integer literal out of range for "
                   "type ui8\n"},
      {"128 : si8", "<string>:1:1: error: integer literal out of range for "
                    "type si8\n"},
      {"1.5 : i32", "<string>:1:1: error: floating-point literal is not "
                    "valid for type i32\n"},
      {"1 : f32", "<string>:1:1: error: expected a floating-point literal "
                  "for type f32\n"},
      {"\"open", "<string>:1:1: error: expected '\"' to end the string "
                 "literal\n"},
      {"\"bad \\q\"", "<string>:1:1: error: unknown escape in string "
                      "literal\n"},
      {"[1, 2", "<string>:1:6: error: expected ']' to end the array\n"},
      {"{a = 1, a = 2}", "<string>:1:9: error: duplicate key 'a' in the "
                         "attribute dictionary\n"},
      {"{= 1}", "<string>:1:2: error: expected an attribute name\n"},
      {"array<index: 1>", "<string>:1:7: error: dense array elements must "
                          "be i1, i8, i16, i32, i64, f32 or f64, not index\n"},
      {"array<i16: 1, 70000>", "<string>:1:15: error: integer literal out "
                               "of range for type i16\n"},
      {"@a::b", "<string>:1:5: error: expected a nested symbol reference "
                "after '::'\n"},
      {"#nodialect<x>", "<string>:1:1: error: attribute of unknown dialect "
                        "'nodialect'\n"},
      {"#tasm", "<string>:1:6: error: expected '<' or '.' after '#tasm'\n"},
      {"#tasm<a [b>", "<string>:1:6: error: unbalanced '<' in the dialect "
                      "symbol body\n"},
      {"#tasm<fail>", "<string>:1:1: error: tasm attribute failed\n"},
      {"#tasm<quiet>", "<string>:1:1: error: failed to parse the body of "
                       "dialect attribute '#tasm'\n"},
      {"#tasm<a 1>", "<string>:1:9: error: unexpected text after the dialect "
                     "symbol body\n"},
      {"loc(\"f\":x)", "<string>:1:9: error: expected a line number\n"},
      {"4 4", "<string>:1:3: error: unexpected text after the end\n"},
      {"%", "<string>:1:1: error: expected a value name after '%'\n"},
      {"", "<string>:1:1: error: expected an attribute\n"},
  };
  for (const Bad& c : attrs) {
    SCOPED_TRACE(c.text);
    diagnostics.clear();
    EXPECT_FALSE(zelkor::parseAttribute(c.text, &ctx));
    EXPECT_EQ(diagnostics, c.diagnostics);
  }
  const Bad types[] = {
      {"i65537", "<string>:1:1: error: integer bit width must be at most "
                 "65536\n"},
      {"tensor<4xtensor<2xf32>>", "<string>:1:10: error: invalid element "
                                  "type for tensor: tensor<2xf32>\n"},
      {"tensor<4>", "<string>:1:9: error: expected 'x' after the dimension "
                    "extent\n"},
      {"tensor<*f32>", "<string>:1:9: error: expected 'x' after '*'\n"},
      {"memref<*xf32>", "<string>:1:8: error: unranked memrefs are not "
                        "supported\n"},
      {"tensor<99999999999999999999xf32>", "<string>:1:8: error: dimension "
                                           "extent is too large\n"},
      // Extents whose digits would wrap past 2^64 before a check after
      // the multiplication saw them.
      {"tensor<18446744073709551617xf32>", "<string>:1:8: error: dimension "
                                           "extent is too large\n"},
      {"memref<18446744073709551616x4xf32>", "<string>:1:8: error: "
                                             "dimension extent is too "
                                             "large\n"},
      {"tensor<4x36893488147419103233xf32>", "<string>:1:10: error: "
                                             "dimension extent is too "
                                             "large\n"},
      {"tensor<9223372036854775808xf32>", "<string>:1:8: error: dimension "
                                          "extent is too large\n"},
      {"(i32", "<string>:1:5: error: expected ')' to end the type list\n"},
      {"(i32) i32", "<string>:1:7: error: expected '->' in function type\n"},
      {"!tasm<crate>", "<string>:1:1: error: failed to parse the body of "
                       "dialect type '!tasm'\n"},
      {"vector<4xf32>", "<string>:1:1: error: expected a type\n"},
  };
  for (const Bad& c : types) {
    SCOPED_TRACE(c.text);
    diagnostics.clear();
    EXPECT_FALSE(zelkor::parseType(c.text, &ctx));
    EXPECT_EQ(diagnostics, c.diagnostics);
  }
}

// Spellings read before are remembered by the parser; a repeat must read
// (or fail) exactly as it does the first time, wherever it appears.
TEST_F(AttrTypeSyntaxTest, RepeatedSpellingsReadAsTheFirstTime) {
  auto nested = [](unsigned depth, const std::string& inner) {
    std::string text;
    for (unsigned i = 0; i < depth; ++i)
      text += '[';
    text += inner;
    text.append(depth, ']');
    return text;
  };
  struct Repeat {
    const char* warm;  // read first, by an earlier op
    std::string again; // the attribute of the op after it
  };
  std::vector<Repeat> cases = {
      {"tensor<4x8xf32>", "tensor<4x8xf32>"},
      {"tensor<4x8xf32>", "[tensor<4x8xf32>, memref<4x8xf32>]"},
      {"tensor<4x8xf32>", "tensor<4x8xf32, @e>"},
      {"tensor<4x8xf32>", "tensor<4x8xf32 >"},
      {"tensor<4xf32>", "tensor<4xf32x>"},
      {"memref<4xf32>", "memref<*xf32>"},
      {"tensor<4xi7>", "tensor<4xi70000>"},
      {"tensor<?x0x3xindex>", "tensor<?x0x3xindex>"},
      {"tensor<*xbf16>", "tensor<*xbf16>"},
      {"@g", "@g"},
      {"@g", "@g::@h"},
      {"@g", "@g::"},
      {"@g", "@\"g\""},
      {"@\"g\"", "@g::@\"h i\""},
      {"@gx", "@g"},
      {"(i32) -> i32", "(i32) -> i32"},
      {"(i32)->i32", "[(i32)->i32, (i32) -> i32 ]"},
      {"(i32) -> i32", "(i32) -> i32x"},
      {"(i32) -> i32", "(i32) -> i32<4>"},
      {"(i32) -> (i32)", "(i32) -> (i32) -> i32"},
      {"(i32) -> tensor<4xf32>", "(i32) -> tensor<4xf32>"},
      {"(i32) -> tensor<4xf32>", "(i32) -> tensor<4xf32, @e>"},
      {"(tensor<4xf32>) -> index", "(tensor<4xf32>) -> (index)"},
      {"() -> (i1, i1)", "[() -> (i1, i1), () -> (i1,i1)]"},
      {"(i7) -> i7", "(i7) -> i70000"},
      {"(i32) -> i32", "(i32) -> !tasm.box"},
      {"(memref<4xf32>) -> ()", "(memref<*xf32>) -> ()"},
      {"!tasm.box", "!tasm.box"},
      {"!tasm.box", "[!tasm.box, (!tasm.box) -> !tasm.box]"},
      {"!tasm.box", "!tasm.boxy"},
      {"!tasm.box", "!tasm.box<>"},
      {"!tasm<box>", "[!tasm<box>, !tasm.box, !tasm<box >]"},
      {"!tasm<box>", "!tasm<box>>"},
      // Spellings longer than the bytes they are remembered under.
      {"tensor<4x8x16x32xf32>", "tensor<4x8x16x32xf16>"},
      {"tensor<4x8x16x32xf32>", "[tensor<4x8x16x32xf32>, tensor<4x8x16x32>]"},
      {"(tensor<4x8xf32>, index) -> tensor<4x8xf32>",
       "(tensor<4x8xf32>, index) -> tensor<4x8xf64>"},
      {"(tensor<4x8xf32>, tensor<4x8xf32>) -> i1",
       "(tensor<4x8xf32>, tensor<4x8xf32>) -> i16"},
      {"(tensor<4x8xf32>, tensor<4x8xf32>) -> i1",
       "(tensor<4x8xf32>, tensor<4x8xf32>) -> i1"},
      // Integers are remembered by value, sign and type.
      {"300 : i16", "300 : i8"},
      {"1 : i8", "-1 : i8"},
      {"1 : ui8", "-1 : ui8"},
      {"-1 : i8", "-1 : si8"},
      {"5 : i32", "[5 : index, 5 : si32, 5 : ui32, 5, 5 : i1]"},
      {"16 : i8", "0x10 : i8"},
      {"0x10 : i8", "16 : f32"},
      {"1 : i32", "[1024 : i32, 1 : i32, 1025 : i32]"},
      {"-0 : i8", "0 : i8"},
      {"18446744073709551615 : i64", "18446744073709551615 : ui64"},
      {"18446744073709551615 : ui64", "[18446744073709551615 : i64]"},
  };
  // At the nesting cap the remembered type must still be refused.
  for (unsigned depth = 396; depth <= 402; ++depth) {
    cases.push_back({"tensor<4xf32>", nested(depth, "tensor<4xf32>")});
    cases.push_back({"@g", nested(depth, "@g")});
    cases.push_back(
        {"(i32) -> tensor<4xf32>", nested(depth, "(i32) -> tensor<4xf32>")});
    cases.push_back({"() -> (i1)", nested(depth, "() -> (i1)")});
    cases.push_back({"!tasm.box", nested(depth, "!tasm.box")});
  }
  for (const Repeat& c : cases) {
    SCOPED_TRACE(std::string(c.warm) + " then " + c.again.substr(0, 60));
    std::string second = "\"t.a\"() {x = " + c.again + "} : () -> ()\n";
    std::string cold = print("\"t.w\"() : () -> ()\n" + second);
    std::string warm = print("\"t.w\"() {w = " + std::string(c.warm) +
                             "} : () -> ()\n" + second);
    // Only the first op differs; the second reads (or fails) alike.
    auto secondOp = [](const std::string& text) {
      size_t at = text.find("\"t.a\"");
      if (text.find("error:") != std::string::npos || at == std::string::npos)
        return text;
      return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(secondOp(warm), secondOp(cold));
  }
}

// A shaped type is remembered under its first bytes, fewer of them when the
// text ends sooner, and a dialect type under its whole spelling: a repeat
// that ends the text, in a buffer of exactly its size, reads as the first.
TEST_F(AttrTypeSyntaxTest, RepeatedTypesAtTheEndOfTheText) {
  const std::string warm = "\"t.w\"() : () -> (tensor<4x8xf32>, !tasm.box)\n";
  for (const char* again :
       {"tensor<4x8xf32>", "tensor<4x8xf32x>", "tensor<4x8xf64>", "tensor<4x8x",
        "tensor<", "!tasm.box", "!tasm.boxy", "!tasm.box<", "!tasm.box<>"}) {
    for (const char* tail : {"", " ", "        ", "                "}) {
      std::string text =
          warm + "\"t.a\"() : () -> " + std::string(again) + tail;
      SCOPED_TRACE(text);
      std::unique_ptr<char[]> exact(new char[text.size()]);
      std::memcpy(exact.get(), text.data(), text.size());
      std::string read = print(StringRef(exact.get(), text.size()));
      std::string cold = print(text.substr(warm.size()));
      if (cold.find("error:") != std::string::npos) {
        // The same report, one line further down.
        std::string shifted = cold;
        shifted.replace(shifted.find(":1:"), 3, ":2:");
        EXPECT_EQ(read, shifted);
      } else {
        EXPECT_EQ(read.substr(read.find("\"t.a\"")),
                  cold.substr(cold.find("\"t.a\"")));
      }
    }
  }
}

// The printer keeps the spelling of scalar, tensor and dialect types it has
// just written; one print of many types, each seen again at a distance, must
// spell every one as it is, alike types that are spelled some other way
// between them.
TEST_F(AttrTypeSyntaxTest, ManyTypesInOnePrintKeepTheirSpellings) {
  std::vector<std::string> types;
  for (int i = 1; i <= 9; ++i)
    for (const char* element : {"f32", "i8", "index"}) {
      std::string& type = types.emplace_back("tensor<");
      type += std::to_string(i);
      type += "x?x";
      type += std::to_string(i * 11);
      type += 'x';
      type += element;
      type += '>';
    }
  types.push_back("tensor<4x8xf32, @e>");
  types.push_back("memref<4x8xf32>");
  types.push_back("tensor<*xf32>");
  types.push_back("!tasm.box");
  types.push_back("index");
  types.push_back("si7");
  std::string& longer = types.emplace_back("tensor<");
  for (int i = 0; i < 30; ++i)
    longer += "1x";
  longer += "f32>";
  std::string input;
  size_t n = types.size();
  for (size_t k = 0; k < 3 * n; ++k) {
    input += '%';
    input += std::to_string(k);
    input += " = \"t.a\"() : () -> ";
    input += types[(k * 7) % n];
    input += '\n';
  }
  std::string printed = print(input);
  EXPECT_EQ(tasm::moduleBody(printed), input) << printed;
}

// The printer keeps the spelling of flat references to plain names it has
// just written; one print of more references than it keeps, each seen again
// at a distance, must spell every one as it is, nested and quoted ones
// among them, and those that meet the end of the printer's buffer too.
TEST_F(AttrTypeSyntaxTest, ManySymbolReferencesInOnePrintKeepTheirSpellings) {
  std::vector<std::string> refs;
  for (int i = 0; i < 150; ++i)
    refs.push_back("@s" + std::to_string(i));
  refs.push_back("@s1::@s2");
  refs.push_back("@\"s 1\"");
  refs.push_back("@s1::@\"t u\"");
  std::string body;
  size_t n = refs.size();
  // More text than the printer buffers at once; every other reference is
  // one of a few, which the printer keeps.
  for (size_t k = 0; k < 4 * n; ++k)
    body += "\"t.a\"() {r = " + (k % 2 ? refs[(k * 7) % n] : refs[k / 2 % 4]) +
            "} : () -> ()\n";
  // Moves where the buffer ends by one character at a time, over more than
  // a line.
  for (size_t pad = 0; pad < 32; ++pad) {
    std::string input =
        "\"t.a\"() {p = \"" + std::string(pad, 'x') + "\"} : () -> ()\n" + body;
    std::string printed = print(input);
    EXPECT_EQ(tasm::moduleBody(printed), input) << pad;
  }
}

// Quoted attribute names and location names are read in place when they
// hold no escape and decoded when they do; both give the same text back.
TEST_F(AttrTypeSyntaxTest, QuotedNamesWithAndWithoutEscapes) {
  struct Case {
    const char* text;
    const char* expected; // the printed op, or the diagnostics
  };
  const Case cases[] = {
      {"\"t.a\"() {\"a b\" = 1} : () -> () loc(\"f.zir\":3:4)",
       "\"t.a\"() {\"a b\" = 1} : () -> () loc(\"f.zir\":3:4)"},
      {"\"t.a\"() {\"a\\\"b\" = 1} : () -> () loc(\"f\\\"g.zir\":3:4)",
       "\"t.a\"() {\"a\\\"b\" = 1} : () -> () loc(\"f\\\"g.zir\":3:4)"},
      {"\"t.a\"() {\"\\41b\" = 1} : () -> () loc(\"n\\09\"(\"f.zir\":1:2))",
       "\"t.a\"() {Ab = 1} : () -> () loc(\"n\\t\"(\"f.zir\":1:2))"},
      {"\"t.a\"() {\"x\\\"y\" = 1, \"x\\22y\" = 2} : () -> ()",
       "t.zir:1:22: error: duplicate key 'x\"y' in the attribute dictionary\n"},
      {"\"t.a\"() {\"\" = 1} : () -> ()",
       "t.zir:1:10: error: attribute names must not be empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = print(c.text, OpPrintingFlags().enableDebugInfo());
    size_t at = out.find("\"t.a\"");
    if (at != std::string::npos && out.find("error:") == std::string::npos)
      out = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(out, c.expected);
  }
}

// The usual `loc("file":line:col)` is read straight from the text; every
// other spelling of it must read (or fail) as the tokens do.
TEST_F(AttrTypeSyntaxTest, FileLocationsInEveryNumberForm) {
  struct Case {
    const char* loc;
    const char* expected; // the printed location, or the diagnostics
  };
  const Case cases[] = {
      {"loc(\"f.zir\":3:4)", "loc(\"f.zir\":3:4)"},
      {"loc( \"f.zir\" : 3 : 4 )", "loc(\"f.zir\":3:4)"},
      {"loc (\"f.zir\":3:4)", "loc(\"f.zir\":3:4)"},
      {"loc(\"f.zir\":03:0004)", "loc(\"f.zir\":3:4)"},
      {"loc(\"f.zir\":0x10:2)", "loc(\"f.zir\":16:2)"},
      {"loc(\"f.zir\":123456789:1)", "loc(\"f.zir\":123456789:1)"},
      {"loc(\"f.zir\":4000000000:1)", "loc(\"f.zir\":4000000000:1)"},
      {"loc(\"\":1:2)", "loc(\"\":1:2)"},
      {"loc(\"a\\\"b\":1:2)", "loc(\"a\\\"b\":1:2)"},
      {"loc(\"f.zir\":99999999999:1)",
       "t.zir:1:32: error: expected a line number\n"},
      {"loc(\"f.zir\":1.5:2)", "t.zir:1:32: error: expected a line number\n"},
      {"loc(\"f.zir\":1:2.5)", "t.zir:1:34: error: expected a column number\n"},
      {"loc(\"f.zir\":1:0x)",
       "t.zir:1:35: error: expected ')' to end the location\n"},
      {"loc(\"f.zir\":1:2",
       "t.zir:1:35: error: expected ')' to end the location\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loc);
    std::string out = print(std::string("\"t.a\"() : () -> () ") + c.loc,
                            OpPrintingFlags().enableDebugInfo());
    size_t at = out.find("loc(");
    if (at != std::string::npos && out.find("error:") == std::string::npos)
      out = out.substr(at, out.find('\n', at) - at);
    EXPECT_EQ(out, c.expected);
  }
}

// Locations read straight from the text remember the file of the last one;
// a file whose name only starts or ends like it is a file of its own.
TEST_F(AttrTypeSyntaxTest, FileLocationsOfOneFileAfterAnother) {
  const char* const locs[] = {"loc(\"f.zir\":1:2)",  "loc(\"f.zir\":3:4)",
                              "loc(\"f.zirx\":5:6)", "loc(\"f.zi\":7:8)",
                              "loc(\"\":9:1)",       "loc(\"f.zir\":2:3)",
                              "loc(\"a\\\"b\":4:5)", "loc(\"f.zir\":6:7)",
                              "loc(\"g\":1:1)",      "loc(\"g\":1:1)"};
  std::string text, expected;
  for (const char* loc : locs) {
    text += std::string("\"t.a\"() : () -> () ") + loc + "\n";
    expected += std::string(loc) + "\n";
  }
  std::string out = print(text, OpPrintingFlags().enableDebugInfo());
  std::string printed;
  for (size_t at = out.find("loc("); at != std::string::npos;
       at = out.find("loc(", at + 1)) {
    size_t lineEnd = out.find('\n', at);
    // The module's own location is in the parsed file.
    const std::string moduleLoc = "loc(\"t.zir\"";
    if (out.compare(at, moduleLoc.size(), moduleLoc) != 0)
      printed += out.substr(at, lineEnd - at) + "\n";
  }
  EXPECT_EQ(printed, expected);
}

} // namespace
