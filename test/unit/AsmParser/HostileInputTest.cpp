// Text that a fuzzer or a careless generator might produce: every cut of a
// valid file, deep nesting and lines of a hundred megabytes. Each gives a
// diagnostic (or parses), never a crash, and runs in linear time.

#include "AsmTestDialect.h"

#include <cstring>
#include <vector>

using namespace zelkor;

namespace {
using HostileInputTest = tasm::AsmTest;

const char kSample[] =
    "module @m attributes {k = array<i16: 1, 2>} {\n"
    "  %0:2 = \"t.a\"() {s = \"str\\n\", f = 1.5 : f32} : () -> (i32, "
    "tensor<4x?xf32>)\n"
    "  %custom = tasm.custom %0#0 : i32 loc(\"n\"(\"f.zir\":1:2))\n"
    "  \"tasm.isolated\"() ({\n"
    "  ^bb0(%arg0: !tasm.box):\n"
    "    \"t.b\"(%arg0) {r = @a::@b, d = #tasm<two words>} : (!tasm.box) -> "
    "()\n"
    "  }) : () -> ()\n"
    "}\n";

TEST_F(HostileInputTest, EveryCutOfAFileIsReadOrReported) {
  std::string full = kSample;
  OwningOpRef<> whole = parseSourceString(full, &ctx, "t.zir");
  ASSERT_TRUE(whole) << diagnostics;
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    diagnostics.clear();
    // A copy of exactly n bytes, so that a read past the end is caught by
    // the sanitizers.
    std::unique_ptr<char[]> cut(new char[n ? n : 1]);
    std::memcpy(cut.get(), full.data(), n);
    OwningOpRef<> op =
        parseSourceString(StringRef(cut.get(), n), &ctx, "t.zir");
    if (!op) {
      EXPECT_NE(diagnostics, "");
    }
  }
}

TEST_F(HostileInputTest, EveryByteReplacedIsReadOrReported) {
  std::string full = kSample;
  for (char replacement : {'\0', '{', '}', '"', '%', '<', '#', '\xff'}) {
    for (size_t i = 0; i < full.size(); ++i) {
      std::string changed = full;
      changed[i] = replacement;
      diagnostics.clear();
      OwningOpRef<> op = parseSourceString(changed, &ctx, "t.zir");
      if (op) {
        (void)verify(op.get());
        std::string out;
        raw_string_ostream os(out);
        op->print(os);
      } else {
        EXPECT_NE(diagnostics, "") << "byte " << i << " replaced";
      }
    }
  }
}

TEST_F(HostileInputTest, DeepNestingIsCapped) {
  struct Nesting {
    const char* what;
    std::string open, close, prefix, suffix;
  };
  const unsigned depth = 100000;
  const Nesting cases[] = {
      {"regions", "\"t.r\"() ({", "}) : () -> ()", "", ""},
      {"arrays", "[", "]", "\"t.a\"() {x = ", "} : () -> ()"},
      {"dictionaries", "{a = ", "}", "\"t.a\"() {x = ", "} : () -> ()"},
      {"function types", "(", ") -> ()", "\"t.a\"() {x = ", "} : () -> ()"},
      {"tensor types", "tensor<4x", ">", "\"t.a\"() {x = ", "} : () -> ()"},
      {"dialect attributes", "#tasm<", ">", "\"t.a\"() {x = ", "} : () -> ()"},
      {"locations", "\"n\"(", ")", "\"t.a\"() : () -> () loc(", ")"},
  };
  for (const Nesting& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.prefix;
    for (unsigned i = 0; i < depth; ++i)
      text += c.open;
    text += "unknown";
    for (unsigned i = 0; i < depth; ++i)
      text += c.close;
    text += c.suffix;
    std::string found = errors(text);
    EXPECT_NE(found.find("error: nesting is too deep (more than 400 levels)"),
              std::string::npos)
        << found.substr(0, 200);
  }
}

TEST_F(HostileInputTest, NestingBelowTheCapRoundTrips) {
  std::string text = "\"t.leaf\"() : () -> ()";
  for (unsigned i = 0; i < 398; ++i)
    text = "\"t.r\"() ({\n" + text + "\n}) : () -> ()";
  std::string printed = print(text);
  EXPECT_EQ(print(printed), printed);
  EXPECT_EQ(diagnostics, "");
}

TEST_F(HostileInputTest, HundredMegabyteLines) {
  const size_t size = 100u << 20;
  // A string attribute of 100 MB.
  std::string text = "\"t.a\"() {s = \"";
  text.append(size, 'x');
  text += "\"} : () -> ()";
  OwningOpRef<> op = parseSourceString(text, &ctx, "t.zir");
  ASSERT_TRUE(op) << diagnostics;
  op.reset();
  // A line of 100 MB of blanks, then a mistake: the column is exact.
  text.assign(size, ' ');
  text += "}";
  EXPECT_EQ(errors(text), "t.zir:1:" + std::to_string(size + 1) +
                              ": error: expected an operation\n");
  // An integer literal of 100 MB, for the widest integer type.
  text = "\"t.a\"() {x = ";
  text.append(size, '9');
  text += " : i65536} : () -> ()";
  EXPECT_EQ(errors(text), "t.zir:1:14: error: integer literal out of range "
                          "for type i65536\n");
  // A body of 100 MB inside dialect attributes nested almost to the cap:
  // each body is found without scanning the text again.
  text = "\"t.a\"() {x = ";
  for (unsigned i = 0; i < 390; ++i)
    text += "#tasm<";
  text += '"';
  text.append(size, 'y');
  text += '"';
  text.append(390, '>');
  text += "} : () -> ()";
  EXPECT_EQ(errors(text), "");
  // A comment of 100 MB.
  text = "//";
  text.append(size, '/');
  text += "\n\"t.a\"() : () -> ()";
  EXPECT_EQ(errors(text), "");
  // Many ops on one line, each with its own column.
  text.clear();
  for (unsigned i = 0; i < 200000; ++i)
    text += "\"t.a\"() : () -> () ";
  op = parseSourceString(text, &ctx, "t.zir");
  ASSERT_TRUE(op);
  std::string loc;
  raw_string_ostream os(loc);
  os << cast<ModuleOp>(op.get()).getBody()->back().getLoc();
  EXPECT_EQ(loc, "t.zir:1:" + std::to_string(199999 * 19 + 1));
}

TEST_F(HostileInputTest, UnterminatedTokens) {
  struct Case {
    const char* text;
    const char* diagnostics;
  };
  const Case cases[] = {
      {"\"t.a", "t.zir:1:1: error: expected '\"' to end the string "
                "literal\n"},
      {"\"t.a\"() {s = \"a\nb\"} : () -> ()",
       "t.zir:1:14: error: expected '\"' to end the string literal\n"},
      {"%0 = \"t.a\"() {d = #tasm<a b} : () -> ()",
       "t.zir:1:24: error: unbalanced '<' in the dialect symbol body\n"},
      {"\"t.a\"() {s = @\"x} : () -> ()",
       "t.zir:1:14: error: expected '\"' to end the string literal\n"},
      {"\"t.a\"() : () -> () /", "t.zir:1:20: error: unexpected character "
                                 "'/'\n"},
      {"\"t.a\"() {x = 1 \x01} : () -> ()",
       "t.zir:1:16: error: unexpected character\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errors(c.text), c.diagnostics);
  }
}

TEST_F(HostileInputTest, ProgressIsToldBetweenOpsOfALargeText) {
  const std::string op = "  \"t.a\"() : () -> ()\n";
  std::string text;
  while (text.size() < 2 * kParseProgressStep + kParseProgressStep / 2)
    text += op;
  std::vector<size_t> offsets;
  OwningOpRef<> top = parseSourceString(
      text, &ctx, "t.zir", 1, [&](size_t at) { offsets.push_back(at); });
  ASSERT_TRUE(top) << diagnostics;
  ASSERT_EQ(offsets.size(), 2u);
  for (size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_GE(offsets[i], (i + 1) * kParseProgressStep);
    // At the first token of an op.
    EXPECT_EQ(text.compare(offsets[i], 3, "\"t."), 0) << offsets[i];
  }
  EXPECT_GE(offsets[1] - offsets[0], kParseProgressStep);

  offsets.clear();
  ASSERT_TRUE(parseSourceString(op, &ctx, "t.zir", 1,
                                [&](size_t at) { offsets.push_back(at); }));
  EXPECT_TRUE(offsets.empty());
}

} // namespace
