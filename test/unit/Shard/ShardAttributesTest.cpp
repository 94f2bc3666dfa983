// The reduction kinds, the dialect's attributes and its type: conversions,
// uniquing and the textual bodies read through the framework's parser.

#include "ShardTestFixture.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"

#include <functional>

namespace zelkor::shard::test {
namespace {

// One row ties a reduction kind to its number and its keyword, so that the conversions can be
// checked in both directions from the same data.
struct KindCase {
  ReductionKind kind;
  uint32_t value;
  StringRef keyword;
};
// The numbers run from 1 to 8 and then jump to 100. Values in the gap name no kind, which the
// rejection test below tries with 9 and 99.
constexpr KindCase kKinds[] = {
    {ReductionKind::Sum, 1, "sum"},
    {ReductionKind::Max, 2, "max"},
    {ReductionKind::Min, 3, "min"},
    {ReductionKind::Product, 4, "product"},
    {ReductionKind::Average, 5, "average"},
    {ReductionKind::BitwiseAnd, 6, "bitwise_and"},
    {ReductionKind::BitwiseOr, 7, "bitwise_or"},
    {ReductionKind::BitwiseXor, 8, "bitwise_xor"},
    {ReductionKind::Generic, 100, "generic"},
};

TEST(ReductionKind, KeywordsAndValuesMapBothWays) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(std::string(c.keyword));
    EXPECT_EQ(static_cast<uint32_t>(c.kind), c.value);
    EXPECT_EQ(stringifyReductionKind(c.kind), c.keyword);
    // `symbolizeReductionKind` is overloaded on text and number and returns an optional. An empty
    // one compares unequal to any kind, so a failed lookup fails the test without being
    // dereferenced.
    EXPECT_EQ(symbolizeReductionKind(c.keyword), c.kind);
    EXPECT_EQ(symbolizeReductionKind(c.value), c.kind);
  }
}

TEST(ReductionKind, RejectsWhatNamesNoKind) {
  // Keywords match exactly: a capital, a trailing space or one letter too many is enough to miss.
  // "9" shows that digits are not taken as a number either.
  for (StringRef text : {"Sum", "SUM", "", "sum ", "summ", "mean", "9"})
    EXPECT_EQ(symbolizeReductionKind(text), std::nullopt) << text;
  // These are the values just outside both ends of the numbering, plus the largest 32-bit one.
  for (uint32_t value : {0u, 9u, 99u, 101u, 0xffffffffu})
    EXPECT_EQ(symbolizeReductionKind(value), std::nullopt) << value;
  // A number without a kind yields empty text and does not stop the program; printing such an
  // attribute further down depends on it.
  EXPECT_EQ(stringifyReductionKind(static_cast<ReductionKind>(9)), "");
}

class ShardAttributesTest : public ShardTest {
protected:
  GridAxesAttr axes(ArrayRef<int16_t> list) {
    return GridAxesAttr::get(&ctx, list);
  }
  std::string printAttr(Attribute attr) {
    std::string text;
    raw_string_ostream os(text);
    attr.print(os);
    return text;
  }
};

TEST_F(ShardAttributesTest, ReductionKindAttrIsUniquedOnItsKind) {
  ReductionKindAttr max = ReductionKindAttr::get(&ctx, ReductionKind::Max);
  EXPECT_EQ(max, ReductionKindAttr::get(&ctx, ReductionKind::Max));
  EXPECT_NE(max, ReductionKindAttr::get(&ctx, ReductionKind::Min));
  EXPECT_EQ(max.getValue(), ReductionKind::Max);
  EXPECT_EQ(max.getKindName(), "shard.partial");
}

TEST_F(ShardAttributesTest, AxisArrayIsUniquedOnItsEntriesAndOwnsThem) {
  SmallVector<GridAxesAttr, 2> entries = {axes({0, 1}), axes({})};
  GridAxesArrayAttr array = GridAxesArrayAttr::get(&ctx, entries);
  EXPECT_EQ(array, GridAxesArrayAttr::get(&ctx, {axes({0, 1}), axes({})}));
  // Changing the caller's vector after the attribute was made must not show through. Had the
  // attribute kept a view of the vector, its first entry would now read {2} instead of {0, 1}.
  entries[0] = axes({2});
  EXPECT_EQ(array.getAxes()[0], axes({0, 1}));
  EXPECT_NE(array, GridAxesArrayAttr::get(&ctx, entries));
  // A trailing empty entry counts: [[0, 1], []] and [[0, 1]] are different attributes.
  EXPECT_NE(array, GridAxesArrayAttr::get(&ctx, {axes({0, 1})}));
  GridAxesArrayAttr none = GridAxesArrayAttr::get(&ctx, {});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.getKindName(), "shard.axisarray");
}

TEST_F(ShardAttributesTest, ShardingTypeIsOnePerContext) {
  ShardingType type = ShardingType::get(&ctx);
  EXPECT_EQ(type, builder.getType<ShardingType>());
  EXPECT_EQ(type.getKindName(), "shard.sharding");
  ZelkorContext other;
  // The second context needs the dialect loaded before the type can be made there. Types are
  // uniqued per context, so the two are unequal although they look the same.
  other.getOrLoadDialect<ShardDialect>();
  EXPECT_NE(type, ShardingType::get(&other));
}

// Text in, and what the printer writes back.
TEST_F(ShardAttributesTest, BodiesReadAndPrintBack) {
  struct Case {
    StringRef text, printed;
  };
  // Several spellings are read but one is printed: the quoted keyword comes back bare, odd spacing
  // is normalised and `array<i16: 2>` turns into [2].
  const Case cases[] = {
      {"#shard<partial max>", "#shard<partial max>"},
      {"#shard<partial \"min\">", "#shard<partial min>"},
      {"#shard<axisarray[[0, 1], []]>", "#shard<axisarray[[0, 1], []]>"},
      {"#shard<axisarray[[0] , [1]]>", "#shard<axisarray[[0], [1]]>"},
      {"#shard<axisarray[array<i16: 2>, [0]]>", "#shard<axisarray[[2], [0]]>"},
      // A fully replicated sharding: no entries at all.
      {"#shard<axisarray[]>", "#shard<axisarray[]>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Attribute attr = parseAttribute(c.text, &ctx);
    ASSERT_TRUE(attr);
    EXPECT_EQ(printAttr(attr), c.printed);
    // The printed text has to lead back to the very same uniqued attribute, so nothing may be lost
    // in printing.
    EXPECT_EQ(parseAttribute(c.printed, &ctx), attr);
  }
  EXPECT_EQ(parseAttribute("#shard<partial max>", &ctx),
            ReductionKindAttr::get(&ctx, ReductionKind::Max));
  EXPECT_EQ(parseAttribute("#shard<axisarray[]>", &ctx),
            GridAxesArrayAttr::get(&ctx, {}));
  EXPECT_EQ(parseType("!shard.sharding", &ctx), ShardingType::get(&ctx));
  EXPECT_EQ(parseType("!shard<sharding>", &ctx), ShardingType::get(&ctx));
}

// An op's axis array in its short form may be answered from memory,
// nested lists and all; a repeat must read (or fail) exactly as it does the
// first time.
TEST_F(ShardAttributesTest, RepeatedAxisArraysReadAsTheFirstTime) {
  struct Repeat {
    const char* warm;  // read first, by an earlier op
    const char* again; // the axes of the op after it
  };
  // After the exact repeat come near misses: other spacing, a longer last entry, a list that is a
  // prefix of the first or extends it, and another spelling of an entry. The last two are
  // malformed and must still give their errors even though they begin like the text read before.
  const Repeat cases[] = {
      {"[[0], [1]]", "[[0], [1]]"},
      {"[[0], [1]]", "[[0],[1]]"},
      {"[[0], [1]]", "[[0], [1, 2]]"},
      {"[[0], [1]]", "[[0]]"},
      {"[[0]]", "[[0], [1]]"},
      {"[[], [0]]", "[[], [0]]"},
      {"[[0], [1]]", "[[0], array<i16: 1>]"},
      {"[[0], [1]]", "[[0], [1]"},
      {"[[0], [1]]", "[[0], [x]]"},
  };
  // Gathers diagnostics and, if parsing succeeds, the printed module in one string, so that good
  // and bad input can be compared in the same way.
  auto parseAndPrint = [&](const std::string& text) {
    std::string out;
    raw_string_ostream os(out);
    // Returning success marks the diagnostic as handled, which keeps it from being passed on. The
    // handler writes to `os` and must therefore not outlive it.
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic& d) {
      printDiagnostic(os, d);
      return success();
    });
    if (OwningOpRef<> parsed = parseSourceString(text, &ctx, "s.zir"))
      parsed->print(os);
    return out;
  };
  for (const Repeat& c : cases) {
    SCOPED_TRACE(std::string(c.warm) + " then " + c.again);
    std::string grid = "shard.grid @g(shape = 2x4x2)\n";
    std::string second = std::string("%b = shard.sharding @g split_axes = ") +
                         c.again + " : !shard.sharding\n";
    std::string cold = parseAndPrint(
        grid + "%a = shard.sharding @g split_axes = [[2]] : !shard.sharding\n" +
        second);
    std::string warm =
        parseAndPrint(grid + "%a = shard.sharding @g split_axes = " + c.warm +
                      " : !shard.sharding\n" + second);
    // Only the first op differs; the second reads (or fails) alike.
    auto secondOp = [](const std::string& text) {
      // The printer calls the first sharding %sharding and the second %sharding_0, whatever the
      // input named them. The first differs between the runs, so just the second op's line is
      // compared; with an error, the whole text is.
      size_t at = text.find("%sharding_0 =");
      if (text.find("error:") != std::string::npos || at == std::string::npos)
        return text;
      return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(secondOp(warm), secondOp(cold));
  }
}

TEST_F(ShardAttributesTest, KindWithoutKeywordPrintsNothingAfterTheMnemonic) {
  auto odd = ReductionKindAttr::get(&ctx, static_cast<ReductionKind>(9));
  EXPECT_EQ(printAttr(odd), "#shard<partial >");
}

// The structural bytecode encodings, record by record.
TEST_F(ShardAttributesTest, BytecodeEncodingsRoundTrip) {
  const AttrBytecodeEncoding* kind =
      lookupAttrBytecodeEncoding(&ctx, TypeID::get<ReductionKindAttr>());
  const AttrBytecodeEncoding* array =
      lookupAttrBytecodeEncoding(&ctx, TypeID::get<GridAxesArrayAttr>());
  const TypeBytecodeEncoding* type =
      lookupTypeBytecodeEncoding(&ctx, TypeID::get<ShardingType>());
  // All three pointers are dereferenced below, so a missing registration has to end the test here.
  ASSERT_TRUE(kind && array && type);
  // Kind 9 has no keyword but must survive, since the encoding stores the number and does not
  // check it against the known kinds.
  for (Attribute attr :
       {Attribute(ReductionKindAttr::get(&ctx, ReductionKind::Generic)),
        Attribute(ReductionKindAttr::get(&ctx, static_cast<ReductionKind>(9))),
        Attribute(GridAxesArrayAttr::get(&ctx, {axes({0, 1}), axes({})})),
        Attribute(GridAxesArrayAttr::get(&ctx, {}))}) {
    SCOPED_TRACE(printAttr(attr));
    const AttrBytecodeEncoding* encoding =
        isa<ReductionKindAttr>(attr) ? kind : array;
    BytecodeItemBuffer buffer(&ctx);
    encoding->write(attr, buffer.getWriter());
    DialectBytecodeReader& reader = buffer.getReader();
    EXPECT_EQ(encoding->read(reader), attr);
    // Reading must consume exactly what was written; leftover bytes would mean that the two sides
    // disagree on the layout, even if the attribute came out right.
    EXPECT_TRUE(reader.empty());
  }
  BytecodeItemBuffer buffer(&ctx);
  type->write(ShardingType::get(&ctx), buffer.getWriter());
  EXPECT_EQ(type->read(buffer.getReader()), ShardingType::get(&ctx));
}

TEST_F(ShardAttributesTest, BytecodeEncodingsRejectBadRecords) {
  const AttrBytecodeEncoding* kind =
      lookupAttrBytecodeEncoding(&ctx, TypeID::get<ReductionKindAttr>());
  const AttrBytecodeEncoding* array =
      lookupAttrBytecodeEncoding(&ctx, TypeID::get<GridAxesArrayAttr>());
  struct Case {
    const AttrBytecodeEncoding* encoding;
    // Writes a record by hand, bypassing the encoding's own writer, which is given attributes that
    // already exist and so could not produce these. `std::function` lets lambdas with and without
    // captures share the table.
    std::function<void(DialectBytecodeWriter&)> write;
    std::string message;
  };
  // 1 << 32 = 4294967296 is the smallest number that needs more than 32 bits; silently narrowed it
  // would become 0. The two array records both announce one entry, then supply a null attribute or
  // one of the wrong class.
  const Case cases[] = {
      {kind, [](DialectBytecodeWriter& w) { w.writeVarInt(1ull << 32); },
       "malformed bytecode: reduction kind 4294967296 does not fit in 32 "
       "bits"},
      {array,
       [](DialectBytecodeWriter& w) {
         w.writeVarInt(1);
         w.writeAttribute(Attribute());
       },
       "malformed bytecode: missing entry of an axis array"},
      {array,
       [&](DialectBytecodeWriter& w) {
         w.writeVarInt(1);
         w.writeAttribute(builder.getStringAttr("x"));
       },
       "expected zelkor::detail::DenseArrayAttrImpl<int16_t>, but got: "
       "\"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new capture for each case keeps the count below at one. It has to be in place before the
    // read, which is what emits the message.
    CapturedDiagnostics diags(&ctx);
    BytecodeItemBuffer buffer(&ctx);
    c.write(buffer.getWriter());
    EXPECT_FALSE(c.encoding->read(buffer.getReader()));
    // Exactly one message is wanted, so a reader that reports the bad entry and then goes on to
    // complain about the result would fail.
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_NE(diags.messages()[0].find(c.message), std::string::npos)
        << diags.messages()[0];
  }
}

// A short form is told from a missing one by whether it wrote anything; a
// module longer than the printer's buffer asks across its flushes.
TEST_F(ShardAttributesTest, ShortFormsKeepTheirTextAcrossPrinterFlushes) {
  // The text is written just as the printer lays it out, so that input and output can be compared
  // as a whole.
  std::string text = "module {\n  shard.grid @g(shape = 2x4)\n";
  for (int i = 0; i < 500; ++i) {
    // Names follow the printer's scheme: the first op is %sharding and op i is %sharding_(i - 1),
    // so the last of the 500 is %sharding_498.
    text += "  %sharding";
    if (i != 0) {
      text += '_';
      text += std::to_string(i - 1);
    }
    text += " = shard.sharding @g split_axes = [[0], [], [1]] : "
            "!shard.sharding\n";
  }
  text += "}";
  // Guards the point of the test: text that fits into the printer's buffer would never be flushed
  // midway. With at least 78 characters a line, 500 lines come to 39000 or more.
  ASSERT_GT(text.size(), 32768u);
  OwningOpRef<> parsed = parseSourceString(text, &ctx, "s.zir");
  ASSERT_TRUE(parsed);
  // Comparing the full text catches a short form that is dropped, doubled or replaced by the long
  // form at any flush.
  EXPECT_EQ(print(parsed.get()), text);
}

} // namespace
} // namespace zelkor::shard::test
