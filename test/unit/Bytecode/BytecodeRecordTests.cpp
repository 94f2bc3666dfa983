// The record reader and writer that op hooks and dialect encodings use:
// items, the class-mismatch message, sparse arrays and hostile counts.

#include "BytecodeTestDialect.h"

using namespace zelkor;
using namespace bctest;

namespace {

// Each test writes through the writer of a BytecodeItemBuffer and then takes the reader of that
// same buffer, so the reader sees just the bytes and table entries that the test produced.
class BytecodeRecord : public ::testing::Test {
protected:
  BytecodeRecord() : b(&ctx) { ctx.getOrLoadDialect<BytecodeTestDialect>(); }
  // Must stay declared before b: members are constructed in declaration order, and b takes the
  // address of ctx, as does the constructor body when it loads the dialect.
  ZelkorContext ctx;
  Builder b;
};

TEST_F(BytecodeRecord, ItemsReadBackAsWritten) {
  BytecodeItemBuffer buffer(&ctx, 5);
  DialectBytecodeWriter& w = buffer.getWriter();
  EXPECT_EQ(w.getBytecodeVersion(), 5);
  Attribute grid = b.getSymbolRefAttr("grid");
  // Items are read back by position, so the reads below must follow this order exactly. The values
  // are edge cases: at seven bits a byte, UINT64_MAX needs ten bytes, the last holding a single
  // bit.
  w.writeVarInt(0);
  w.writeVarInt(UINT64_MAX);
  w.writeSignedVarInt(INT64_MIN);
  w.writeSignedVarInt(-1);
  w.writeFixed64(0x0123456789abcdefULL);
  w.writeString("name");
  w.writeAttribute(grid);
  // Null goes through both the optional and the plain call, and each must give null back without
  // failing.
  w.writeOptionalAttribute({});
  w.writeAttribute({});
  w.writeType(b.getIndexType());
  w.writeList(ArrayRef<int64_t>{3, 4}, [&](int64_t x) { w.writeVarInt(x); });

  DialectBytecodeReader& r = buffer.getReader();
  EXPECT_EQ(r.getBytecodeVersion(), 5);
  uint64_t u, fixed;
  int64_t s;
  StringRef str;
  FlatSymbolRefAttr flat;
  Attribute absent, null;
  IndexType index;
  SmallVector<uint64_t, 2> list;
  ASSERT_TRUE(succeeded(r.readVarInt(u)));
  EXPECT_EQ(u, 0u);
  ASSERT_TRUE(succeeded(r.readVarInt(u)));
  EXPECT_EQ(u, UINT64_MAX);
  ASSERT_TRUE(succeeded(r.readSignedVarInt(s)));
  EXPECT_EQ(s, INT64_MIN);
  ASSERT_TRUE(succeeded(r.readSignedVarInt(s)));
  EXPECT_EQ(s, -1);
  ASSERT_TRUE(succeeded(r.readFixed64(fixed)));
  EXPECT_EQ(fixed, 0x0123456789abcdefULL);
  ASSERT_TRUE(succeeded(r.readString(str)));
  EXPECT_EQ(str, "name");
  // Reading into the derived handle also checks the class; the result is widened to Attribute to
  // compare it with grid.
  ASSERT_TRUE(succeeded(r.readAttribute(flat)));
  EXPECT_EQ(Attribute(flat), grid);
  ASSERT_TRUE(succeeded(r.readOptionalAttribute(absent)));
  EXPECT_FALSE(absent);
  ASSERT_TRUE(succeeded(r.readAttribute(null)));
  EXPECT_FALSE(null);
  ASSERT_TRUE(succeeded(r.readType(index)));
  EXPECT_TRUE(index);
  ASSERT_TRUE(succeeded(
      r.readList(list, [&](uint64_t& x) { return r.readVarInt(x); })));
  EXPECT_EQ(list.size(), 2u);
  // Catches a read that consumed fewer bytes than its write produced, which the value checks could
  // miss on the last item.
  EXPECT_TRUE(r.empty());
}

/// Reads into a non-null handle of class T and returns what it holds then.
using ReadInto = std::function<Attribute(DialectBytecodeReader&, bool&)>;
// The handle starts as a copy of the non-null stale value, so a null result proves that the failed
// read cleared it and did not merely leave it alone.
template <typename T> ReadInto readPlain(T stale) {
  return [stale](DialectBytecodeReader& r, bool& ok) -> Attribute {
    T handle = stale;
    ok = succeeded(r.readAttribute(handle));
    return handle;
  };
}
template <typename T> ReadInto readOptional(T stale) {
  return [stale](DialectBytecodeReader& r, bool& ok) -> Attribute {
    T handle = stale;
    ok = succeeded(r.readOptionalAttribute(handle));
    return handle;
  };
}

TEST_F(BytecodeRecord, WrongClassStoresNullAndNamesTheClass) {
  struct Case {
    Attribute written;
    ReadInto read;
    const char* message;
  };
  FlatSymbolRefAttr flat = b.getSymbolRefAttr("stale");
  // Several pairs are near misses: @a::@b is a symbol reference but not a flat one, and the i64
  // and i16 arrays differ only in element type. The expected text has the full C++ class name,
  // then the printed attribute.
  Case cases[] = {
      {b.getStringAttr("x"), readPlain(flat),
       "expected zelkor::FlatSymbolRefAttr, but got: \"x\""},
      {b.getSymbolRefAttr("a", {b.getSymbolRefAttr("b")}), readPlain(flat),
       "expected zelkor::FlatSymbolRefAttr, but got: @a::@b"},
      {b.getDenseI64ArrayAttr({1}), readOptional(b.getDenseI16ArrayAttr({})),
       "expected zelkor::detail::DenseArrayAttrImpl<int16_t>, but got: "
       "array<i64: 1>"},
      {b.getUnitAttr(), readPlain(b.getI64IntegerAttr(0)),
       "expected zelkor::IntegerAttr, but got: unit"},
      {b.getI32IntegerAttr(1), readPlain(PairAttr::get(&ctx, 1, {})),
       "expected bctest::PairAttr, but got: 1 : i32"},
      {b.getI32IntegerAttr(1), readOptional(b.getUnitAttr()),
       "expected zelkor::UnitAttr, but got: 1 : i32"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    BytecodeItemBuffer buffer(&ctx);
    buffer.getWriter().writeAttribute(c.written);
    DiagnosticLog log(&ctx);
    // Starts true so that the check below passes only if the read really reported failure.
    bool ok = true;
    EXPECT_FALSE(c.read(buffer.getReader(), ok));
    EXPECT_FALSE(ok);
    // An ASSERT, since indexing entries[0] of an empty log would be undefined.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, c.message);
  }
}

TEST_F(BytecodeRecord, SparseArraysRoundTrip) {
  std::vector<std::vector<int32_t>> arrays = {
      {},
      {0},
      {7},
      {1, 2, 3},
      {0, 0, 0, 0, 5},
      {INT32_MIN, 0, INT32_MAX},
      std::vector<int32_t>(100, 0),
  };
  for (const auto& array : arrays) {
    BytecodeItemBuffer buffer(&ctx);
    buffer.getWriter().writeSparseArray(array);
    // Filled with 42, which none of the arrays contains, so the reader has to store the zeros too
    // and not just the listed entries.
    std::vector<int32_t> back(array.size(), 42);
    DialectBytecodeReader& r = buffer.getReader();
    ASSERT_TRUE(succeeded(r.readSparseArray(back)));
    EXPECT_EQ(back, array);
    EXPECT_TRUE(r.empty());
  }
  // Mostly zeros take a few bytes, whatever the length.
  BytecodeItemBuffer buffer(&ctx);
  std::vector<int32_t> mostlyZero(1000, 0);
  mostlyZero[500] = 1;
  buffer.getWriter().writeSparseArray(mostlyZero);
  // In the sparse form spelled out by hand in the malformed cases below: the header (1000 << 1) |
  // 1 = 2001 takes two bytes, the count 1 one, the index 500 two and the value 1 one, six in all.
  EXPECT_LE(buffer.getBytes().size(), 6u);
}

TEST_F(BytecodeRecord, MalformedItemsFailWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    std::function<void(DialectBytecodeWriter&)> write;
    std::function<LogicalResult(DialectBytecodeReader&)> read;
    const char* message;
  };
  // The lambdas below capture these two by reference. The size of two is what the sparse array
  // messages count against.
  std::array<int32_t, 2> sizes{};
  SmallVector<Attribute, 2> attrs;
  Case cases[] = {
      {"varint past the end",
       [](DialectBytecodeWriter& w) { w.writeByte(0x80); },
       [](DialectBytecodeReader& r) {
         // The single byte 0x80 has its continuation bit set, so the varint promises another byte
         // that never comes.
         uint64_t x;
         return r.readVarInt(x);
       },
       "malformed bytecode: unexpected end of data in a varint"},
      {"fixed past the end", [](DialectBytecodeWriter& w) { w.writeVarInt(1); },
       [](DialectBytecodeReader& r) {
         uint64_t x;
         return r.readFixed64(x);
       },
       "malformed bytecode: unexpected end of data, expected 8 bytes"},
      {"attribute past the table",
       [](DialectBytecodeWriter& w) { w.writeVarInt(5); },
       [](DialectBytecodeReader& r) {
         // The written 5 is reported as #4: an attribute reference is one more than the index of
         // its entry.
         Attribute a;
         return r.readAttribute(a);
       },
       "malformed bytecode: attribute #4 is not among the 0 entries "
       "available here"},
      {"string past the table",
       [](DialectBytecodeWriter& w) { w.writeVarInt(3); },
       [](DialectBytecodeReader& r) {
         // String references have no such shift, so the written 3 is reported as #3.
         StringRef s;
         return r.readString(s);
       },
       "malformed bytecode: string #3 is not among the 0 strings"},
      {"absurd list count",
       [](DialectBytecodeWriter& w) { w.writeVarInt(1ull << 62); },
       [&](DialectBytecodeReader& r) {
         // The count, 2^62, is all the record holds, leaving 0 bytes for items. It must be refused
         // before the list is sized by it, or the test would try to allocate that much.
         return r.readList(attrs,
                           [&](Attribute& a) { return r.readAttribute(a); });
       },
       "malformed bytecode: list of 4611686018427387904 items in a record of "
       "0 bytes"},
      {"sparse index past the end",
       [](DialectBytecodeWriter& w) {
         // The header is the size shifted left by one with the low bit set for the sparse form: (2
         // << 1) | 1 = 5. One entry follows, at index 2, just past the valid 0 and 1.
         w.writeVarInt((2 << 1) | 1);
         w.writeVarInt(1);
         w.writeVarInt(2);
         w.writeSignedVarInt(1);
       },
       [&](DialectBytecodeReader& r) { return r.readSparseArray(sizes); },
       "malformed bytecode: sparse array index past its 2 entries"},
      {"sparse count past the size",
       [](DialectBytecodeWriter& w) {
         // Same header, but the count 3 exceeds the size 2, so the read fails on the count with no
         // entries written after it.
         w.writeVarInt((2 << 1) | 1);
         w.writeVarInt(3);
       },
       [&](DialectBytecodeReader& r) { return r.readSparseArray(sizes); },
       "malformed bytecode: sparse array of 2 entries lists 3 of them"},
      {"sparse array of another size",
       [](DialectBytecodeWriter& w) {
         w.writeSparseArray({1, 2, 3});
       },
       [&](DialectBytecodeReader& r) { return r.readSparseArray(sizes); },
       "malformed bytecode: sparse array of 3 entries where 2 are expected"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BytecodeItemBuffer buffer(&ctx);
    c.write(buffer.getWriter());
    // Installed after the write, so the single expected message has to come from the read.
    DiagnosticLog log(&ctx);
    EXPECT_TRUE(failed(c.read(buffer.getReader())));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, c.message);
  }
}

TEST_F(BytecodeRecord, EncodingsAreFoundByClassAndByName) {
  EXPECT_NE(lookupAttrBytecodeEncoding(&ctx, PairAttr::getTypeID()), nullptr);
  EXPECT_NE(lookupAttrBytecodeEncoding(&ctx, "bctest.pair"), nullptr);
  EXPECT_NE(lookupTypeBytecodeEncoding(&ctx, "bctest.unit_like"), nullptr);
  // bctest.unit_like names a type, so the attribute lookup must not find it: the two kinds are
  // looked up separately.
  EXPECT_EQ(lookupAttrBytecodeEncoding(&ctx, "bctest.unit_like"), nullptr);
  EXPECT_EQ(lookupTypeBytecodeEncoding(&ctx, IntegerType::getTypeID()),
            nullptr);
  // Encodings belong to a context: without the test dialect loaded, the same TypeID finds nothing.
  ZelkorContext bare;
  EXPECT_EQ(lookupAttrBytecodeEncoding(&bare, PairAttr::getTypeID()), nullptr);
}

} // namespace
