// Writing then reading gives back the same IR: every builtin type and
// attribute, dialect attributes and types, locations, regions, properties in
// both versions, forward references and use-list orders.

#include "BytecodeTestDialect.h"
#include "zelkor/AsmParser/Parser.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace zelkor;
using namespace bctest;

namespace {

class BytecodeRoundTrip : public ::testing::Test {
protected:
  BytecodeRoundTrip() : b(&ctx) {
    ctx.getOrLoadDialect<BytecodeTestDialect>();
    module = ModuleOp::create(b.getFileLineColLoc("in.zir", 1, 1));
    b.setInsertionPointToEnd(module.getBody());
  }
  ~BytecodeRoundTrip() override { module->erase(); }

  Operation* makeOp(StringRef name, ValueRange operands = {},
                    TypeRange results = {},
                    std::optional<Location> loc = std::nullopt,
                    unsigned numRegions = 0) {
    OperationState state(loc ? *loc : b.getUnknownLoc(), name);
    state.addOperands(operands);
    state.addTypes(results);
    for (unsigned i = 0; i < numRegions; ++i)
      state.addRegion();
    return b.create(state);
  }

  /// Writes the module at `version`, reads it back into the same context
  /// and checks that the two are the same IR and that writing the copy
  /// gives the same bytes.
  void expectRoundTrip(int64_t version = kCurrentBytecodeVersion) {
    std::string bytes = writeToString(module, version);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(isBytecode(bytes));
    DiagnosticLog log(&ctx);
    OwningOpRef<> copy = readBytecode(bytes, &ctx, "in.zirbc");
    ASSERT_TRUE(copy) << (log.entries.empty() ? std::string()
                                              : log.entries.front().message);
    EXPECT_TRUE(sameIR(module, copy.get()));
    EXPECT_EQ(writeToString(copy.get(), version), bytes);
  }

  ZelkorContext ctx;
  OpBuilder b;
  ModuleOp module;
};

TEST_F(BytecodeRoundTrip, EveryBuiltinType) {
  Type f32 = b.getF32Type();
  Attribute encoding = b.getStringAttr("sparse");
  Type types[] = {
      b.getI1Type(),
      IntegerType::get(&ctx, 0),
      IntegerType::get(&ctx, 7),
      IntegerType::get(&ctx, 32, IntegerType::Signed),
      IntegerType::get(&ctx, 64, IntegerType::Unsigned),
      IntegerType::get(&ctx, 1000),
      b.getIndexType(),
      FloatType::get(&ctx, FloatType::F16),
      FloatType::get(&ctx, FloatType::BF16),
      f32,
      b.getF64Type(),
      b.getNoneType(),
      TokenType::get(&ctx),
      b.getFunctionType({}, {}),
      b.getFunctionType({b.getI32Type(), b.getIndexType()},
                        {RankedTensorType::get({2}, f32)}),
      b.getFunctionType({b.getFunctionType({f32}, {f32})}, {f32, f32}),
      RankedTensorType::get({4, kDynamic, 8}, f32),
      RankedTensorType::get({}, f32),
      RankedTensorType::get({0, 3}, b.getI64Type()),
      RankedTensorType::get({4}, f32, encoding),
      UnrankedTensorType::get(f32),
      MemRefType::get({4, kDynamic}, f32),
      MemRefType::get({}, b.getI8Type()),
      RankedTensorType::get({2}, UnitLikeType::get(&ctx)),
      UnitLikeType::get(&ctx),
  };
  for (Type t : types) {
    Operation* op = makeOp(AnyOp::getOperationName(), {}, t);
    op->setDiscardableAttr("type", TypeAttr::get(t));
  }
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, EveryBuiltinAttribute) {
  Type i128 = b.getIntegerType(128);
  Type f32 = b.getF32Type(), f64 = b.getF64Type();
  FlatSymbolRefAttr leaf = b.getSymbolRefAttr("leaf");
  Attribute attrs[] = {
      b.getI64IntegerAttr(0),
      b.getI64IntegerAttr(std::numeric_limits<int64_t>::min()),
      b.getI64IntegerAttr(std::numeric_limits<int64_t>::max()),
      b.getI32IntegerAttr(-7),
      b.getI16IntegerAttr(-32768),
      b.getIntegerAttr(b.getI8Type(), 255),
      b.getIntegerAttr(IntegerType::get(&ctx, 3), -1),
      b.getIntegerAttr(IntegerType::get(&ctx, 64, IntegerType::Unsigned), -1),
      b.getIndexAttr(-1),
      b.getIndexAttr(4),
      b.getBoolAttr(true),
      b.getBoolAttr(false),
      b.getIntegerAttr(i128, APInt(128, {~0ull, 0x7fffffffffffffffull})),
      b.getIntegerAttr(i128, APInt(128, {5, 1})),
      b.getIntegerAttr(b.getIntegerType(65), -2),
      FloatAttr::get(f32, 1.5),
      FloatAttr::get(f64, -0.0),
      FloatAttr::get(f64, std::numeric_limits<double>::infinity()),
      FloatAttr::get(f64, std::nan("")),
      b.getStringAttr(""),
      b.getStringAttr("with \"quotes\"\n and bytes \x01\xff"),
      StringAttr::get("typed", b.getI32Type()),
      // Lengths of two and three bytes in the string table.
      b.getStringAttr(std::string(200, 'x')),
      b.getStringAttr(std::string(20000, 'y')),
      b.getUnitAttr(),
      b.getTypeAttr(b.getIndexType()),
      b.getArrayAttr({}),
      b.getArrayAttr(
          {b.getUnitAttr(), b.getArrayAttr({b.getI32IntegerAttr(1)})}),
      b.getDictionaryAttr({}),
      b.getDictionaryAttr({b.getNamedAttr("z", b.getUnitAttr()),
                           b.getNamedAttr("a", b.getStringAttr("x"))}),
      leaf,
      b.getSymbolRefAttr("root", {leaf, b.getSymbolRefAttr("deeper")}),
      b.getDenseBoolArrayAttr({}),
      b.getDenseBoolArrayAttr({true, false, true}),
      b.getDenseI8ArrayAttr({-128, 0, 127}),
      b.getDenseI16ArrayAttr({}),
      b.getDenseI16ArrayAttr({-32768, 1, 32767}),
      b.getDenseI32ArrayAttr({std::numeric_limits<int32_t>::min(), 0}),
      b.getDenseI64ArrayAttr(
          {kDynamic, -1, std::numeric_limits<int64_t>::max()}),
      DenseArrayAttr::get(f32, 2, ArrayRef<char>("\0\0\x80?\0\0\0@", 8)),
      UnknownLoc::get(&ctx),
      FileLineColLoc::get(&ctx, "a.zir", 3, 7),
      NameLoc::get(b.getStringAttr("n"),
                   NameLoc::get(b.getStringAttr("inner"),
                                FileLineColLoc::get(&ctx, "b.zir", 0, 0))),
      PairAttr::get(&ctx, 0, {}),
      PairAttr::get(&ctx, UINT32_MAX, b.getDenseI16ArrayAttr({1, 2})),
      PairAttr::get(&ctx, 9, PairAttr::get(&ctx, 8, b.getUnitAttr())),
  };
  for (Attribute a : attrs)
    makeOp(AnyOp::getOperationName())->setDiscardableAttr("a", a);
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, LocationsOfOpsAndBlockArguments) {
  Location locs[] = {
      b.getFileLineColLoc("in.zir", 9, 2),
      b.getFileLineColLoc("in.zir", 3, 1), // earlier line
      // Files in turn, each location in the short form.
      b.getFileLineColLoc("other.zir", 5, 1),
      b.getFileLineColLoc("in.zir", 6, 3),
      // Three files in turn; line steps and columns on either side of the
      // longest ones read in line (three bytes and two).
      b.getFileLineColLoc("third.zir", 6 + 1048575, 127),
      b.getFileLineColLoc("in.zir", 6 + 1048575 + 1048576, 128),
      b.getFileLineColLoc("other.zir", 6 + 1048575, 16383),
      b.getFileLineColLoc("third.zir", 6 + 1048575, 16384),
      b.getFileLineColLoc("in.zir", 4, 1),
      b.getFileLineColLoc("other.zir", 4000000000u, 4000000000u),
      b.getUnknownLoc(),
      NameLoc::get(b.getStringAttr("x"), FileLineColLoc::get(&ctx, "f", 1, 2)),
  };
  for (Location loc : locs) {
    Operation* op = makeOp(AnyOp::getOperationName(), {}, {}, loc, 1);
    op->getRegion(0).emplaceBlock().addArgument(b.getI32Type(), loc);
  }
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, NestedRegionsBlocksAndValues) {
  Operation* outer = makeOp(AnyOp::getOperationName(), {}, b.getI32Type(),
                            b.getUnknownLoc(), 2);
  Block& first = outer->getRegion(0).emplaceBlock();
  BlockArgument arg = first.addArgument(b.getIndexType(), b.getUnknownLoc());
  outer->getRegion(0).emplaceBlock(); // an empty second block
  OpBuilder inner = OpBuilder::atBlockEnd(&first);
  OperationState s(b.getUnknownLoc(), AnyOp::getOperationName());
  s.addOperands({arg, outer->getResult(0), arg});
  s.addTypes({b.getI1Type(), b.getI1Type()});
  Operation* use = inner.create(s);
  makeOp(AnyOp::getOperationName(), {use->getResult(1), outer->getResult(0)});
  // Empty regions take one byte each, even at the very end of the IR.
  makeOp(AnyOp::getOperationName(), {}, {}, std::nullopt, 3);
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, ValuesAcrossManyRegionsLargeAndSmall) {
  // A top-level value used in every region, a region holding a long chain
  // of values, then many small regions, each using its own argument, the
  // top-level value and, breaking dominance as unverified IR may, a value
  // of the long region.
  Operation* top = makeOp(AnyOp::getOperationName(), {}, b.getI32Type());
  Value shared = top->getResult(0);
  auto regionOp = [&]() -> Block& {
    Operation* op = makeOp(AnyOp::getOperationName(), {}, {}, std::nullopt, 1);
    Block& block = op->getRegion(0).emplaceBlock();
    block.addArgument(b.getIndexType(), b.getUnknownLoc());
    return block;
  };
  Block& large = regionOp();
  OpBuilder inLarge = OpBuilder::atBlockEnd(&large);
  Value last = large.getArgument(0);
  for (int i = 0; i < 3000; ++i) {
    OperationState s(b.getUnknownLoc(), AnyOp::getOperationName());
    s.addOperands({last, shared});
    s.addTypes(b.getIndexType());
    last = inLarge.create(s)->getResult(0);
  }
  for (int i = 0; i < 50; ++i) {
    Block& small = regionOp();
    OpBuilder inSmall = OpBuilder::atBlockEnd(&small);
    OperationState s(b.getUnknownLoc(), AnyOp::getOperationName());
    s.addOperands({small.getArgument(0), shared});
    if (i % 10 == 9)
      s.addOperands(last);
    inSmall.create(s);
  }
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, AnIRSectionOfSeveralMegabytes) {
  // Past the size at which the writer's section buffer moves to mapped
  // memory, so that what was written before a move survives it.
  OpBuilder builder = OpBuilder::atBlockEnd(module.getBody());
  Value last;
  for (unsigned i = 0; i < 400000; ++i) {
    OperationState s(b.getFileLineColLoc("big.zir", i + 1, 3),
                     AnyOp::getOperationName());
    if (last)
      s.addOperands(last);
    s.addTypes(b.getIndexType());
    last = builder.create(s)->getResult(0);
  }
  // The copy writes the same bytes (the structural comparison of
  // `expectRoundTrip` is too slow for this many ops).
  std::string bytes = writeToString(module, kCurrentBytecodeVersion);
  EXPECT_GT(bytes.size(), size_t(3) << 20);
  OwningOpRef<> copy = readBytecode(bytes, &ctx, "big.zirbc");
  ASSERT_TRUE(copy);
  EXPECT_EQ(writeToString(copy.get(), kCurrentBytecodeVersion), bytes);
}

TEST_F(BytecodeRoundTrip, PropertiesInEachVersion) {
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE(version);
    module.getBody()->clear();
    struct Case {
      StringRef op;
      std::array<int32_t, 2> sizes;
      IntegerAttr value;
    };
    Case cases[] = {
        {PropsOp::getOperationName(), {0, 0}, {}},
        {PropsOp::getOperationName(), {3, 0}, b.getI32IntegerAttr(4)},
        {PropsOp::getOperationName(), {-1, 7}, b.getIndexAttr(1)},
        {PlainPropsOp::getOperationName(), {2, 5}, b.getI64IntegerAttr(9)},
        {PlainPropsOp::getOperationName(), {0, 0}, {}},
    };
    for (const Case& c : cases) {
      Operation* op = makeOp(c.op);
      op->getProperties<PairProperties>() = {c.value, c.sizes};
    }
    expectRoundTrip(version);
  }
}

TEST_F(BytecodeRoundTrip, RecordsNamingEntriesFarIntoTheTable) {
  // Records written through their hooks that name entries whose references
  // take one, two and three bytes, and the null attribute.
  for (int i = 0; i < 20000; ++i) {
    Operation* op = makeOp(PropsOp::getOperationName());
    op->getProperties<PairProperties>() = {
        i % 7 == 3 ? IntegerAttr() : b.getI32IntegerAttr(i), {i % 3, 0}};
  }
  for (int i = 0; i < 20000; i += 997) {
    Operation* op = makeOp(PropsOp::getOperationName());
    op->getProperties<PairProperties>() = {b.getI32IntegerAttr(i), {1, 2}};
  }
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, RecordsStoredAsAttributesRepeatAndDiffer) {
  // Records stored as one attribute each: equal records written again
  // share their attribute, and a run of thousands of new records (past the
  // point where the writer stops looking for repeats) still reads back
  // record by record.
  auto add = [&](int64_t value, int32_t size) {
    Operation* op = makeOp(PlainPropsOp::getOperationName());
    op->getProperties<PairProperties>() = {b.getI64IntegerAttr(value),
                                           {size, 0}};
  };
  for (int i = 0; i < 300; ++i)
    add(i % 3, i % 2);
  for (int i = 0; i < 6000; ++i)
    add(1000 + i, 1);
  for (int i = 0; i < 300; ++i)
    add(i % 5, 0);
  add(2, 0);
  expectRoundTrip();
}

/// The payload of the attribute and type table of a file.
std::string entriesSection(StringRef bytes) {
  size_t at = 4;
  auto varInt = [&] {
    uint64_t v = 0;
    for (unsigned shift = 0; at < bytes.size(); shift += 7) {
      uint8_t byte = static_cast<uint8_t>(bytes[at++]);
      v |= uint64_t(byte & 0x7f) << shift;
      if (!(byte & 0x80))
        break;
    }
    return v;
  };
  varInt(); // the version
  while (at < bytes.size()) {
    uint8_t id = static_cast<uint8_t>(bytes[at++]);
    size_t size = varInt();
    if (id == 3)
      return std::string(bytes.substr(at, size));
    at += size;
  }
  return {};
}

TEST_F(BytecodeRoundTrip, EntriesMetAgainLongAfterAreShared) {
  // Attributes named again after thousands of others (past the writer's
  // cache of recent entries) take no second entry, whether their storage
  // lies close together or far apart.
  for (size_t apart : {0, 3000}) {
    SCOPED_TRACE(apart);
    module.getBody()->clear();
    std::vector<IntegerAttr> values;
    for (int i = 0; i < 5000; ++i) {
      values.push_back(b.getI32IntegerAttr(static_cast<int32_t>(apart) + i));
      if (apart)
        (void)b.getStringAttr(std::string(apart, 'a') + std::to_string(i));
    }
    auto addOps = [&] {
      for (IntegerAttr value : values)
        makeOp(PropsOp::getOperationName())->getProperties<PairProperties>() = {
            value, {0, 0}};
    };
    addOps();
    std::string once = entriesSection(writeToString(module));
    ASSERT_FALSE(once.empty());
    std::reverse(values.begin(), values.end());
    addOps();
    EXPECT_EQ(entriesSection(writeToString(module)), once);
    expectRoundTrip();
  }
}

TEST_F(BytecodeRoundTrip, RecordsShareTheEntryOfTheirDictionary) {
  // A record written from its entries and the same dictionary met by its
  // handle, in either order, take one entry: as many as the dictionary met
  // by its handle alone.
  PairProperties record{b.getI64IntegerAttr(7), {1, 2}};
  DictionaryAttr dict =
      PlainPropsOp::getPropertiesAsAttr(&ctx, record).cast<DictionaryAttr>();
  auto addRecord = [&] {
    makeOp(PlainPropsOp::getOperationName())->getProperties<PairProperties>() =
        record;
  };
  auto addHandle = [&] { makeOp("bctest.any")->setAttr("k", dict); };
  addHandle();
  std::string alone = entriesSection(writeToString(module));
  ASSERT_FALSE(alone.empty());
  for (bool recordFirst : {true, false}) {
    SCOPED_TRACE(recordFirst);
    module.getBody()->clear();
    if (recordFirst)
      addRecord();
    addHandle();
    if (!recordFirst)
      addRecord();
    addRecord();
    EXPECT_EQ(entriesSection(writeToString(module))[0], alone[0]);
    expectRoundTrip();
  }
}

TEST_F(BytecodeRoundTrip, OpsSeeTheVersionBeingWritten) {
  Operation* op = makeOp(PropsOp::getOperationName());
  op->getProperties<PairProperties>().sizes = {1, 2};
  // Version 5 writes the sizes as a dense array attribute (one more table
  // entry), version 6 as a sparse array after the other fields.
  std::string v5 = writeToString(module, 5), v6 = writeToString(module, 6);
  ASSERT_FALSE(v5.empty());
  ASSERT_FALSE(v6.empty());
  EXPECT_NE(v5.substr(5), v6.substr(5));
  EXPECT_GT(v5.size(), v6.size());
}

TEST_F(BytecodeRoundTrip, ForwardReferencesInGraphRegions) {
  // An op that uses the results of ops after it, as a graph region allows.
  Operation* user = makeOp(AnyOp::getOperationName());
  Operation* later =
      makeOp(AnyOp::getOperationName(), {}, {b.getI32Type(), b.getI64Type()});
  Operation* user2 = makeOp(AnyOp::getOperationName(), {later->getResult(0)});
  user->setOperands(
      {later->getResult(1), later->getResult(0), later->getResult(1)});
  (void)user2;
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, UseListOrdersSurvive) {
  Operation* def = makeOp(AnyOp::getOperationName(), {}, b.getI32Type());
  Value v = def->getResult(0);
  std::vector<Operation*> users;
  for (int i = 0; i < 5; ++i)
    users.push_back(makeOp(AnyOp::getOperationName(), {v, v}));
  // Orders that creation alone does not give: a use whose operand is set
  // again goes to the front of the list.
  auto moveToFront = [&](Operation* op, unsigned i) {
    op->getOpOperand(i).drop();
    op->setOperand(i, v);
  };
  moveToFront(users[2], 1);
  moveToFront(users[0], 0);
  moveToFront(users[4], 1);
  moveToFront(users[1], 1);
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, UseListOrdersAroundAUseOfAFinishedRegion) {
  // Values with several uses in orders that creation alone does not give,
  // defined before and after an op that uses a value of a region already
  // written (which changes how the writer finds values), and used on both
  // sides of that op.
  Type i32 = b.getI32Type();
  Operation* early = makeOp(AnyOp::getOperationName(), {}, {i32, i32});
  Value e0 = early->getResult(0), e1 = early->getResult(1);
  Operation* holder =
      makeOp(AnyOp::getOperationName(), {}, {}, std::nullopt, 1);
  Block& block = holder->getRegion(0).emplaceBlock();
  block.addArgument(i32, b.getUnknownLoc());
  OpBuilder inner = OpBuilder::atBlockEnd(&block);
  OperationState s(b.getUnknownLoc(), AnyOp::getOperationName());
  s.addOperands({e0, e1, e0, block.getArgument(0)});
  s.addTypes(i32);
  Operation* hidden = inner.create(s);
  Operation* reach =
      makeOp(AnyOp::getOperationName(), {hidden->getResult(0), e1, e0}, i32);
  Operation* late = makeOp(AnyOp::getOperationName(), {}, {i32, i32});
  std::vector<Operation*> users;
  for (int i = 0; i < 3; ++i)
    users.push_back(makeOp(AnyOp::getOperationName(),
                           {e1, late->getResult(1), reach->getResult(0),
                            late->getResult(1), e0, reach->getResult(0)}));
  auto moveToFront = [&](Operation* op, unsigned i) {
    Value v = op->getOperand(i);
    op->getOpOperand(i).drop();
    op->setOperand(i, v);
  };
  moveToFront(hidden, 1);
  moveToFront(users[1], 0);
  moveToFront(users[0], 1);
  moveToFront(users[2], 2);
  moveToFront(users[1], 4);
  moveToFront(reach, 2);
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, UseListOrdersOfUsesOutsideTheOpWritten) {
  // An op written alone whose result is used outside it: with several such
  // uses (none of them written) the file ends with a use-list record of
  // the result (number 0) naming no use; with one, or with a use inside
  // it written too, with none.
  struct Case {
    unsigned usesOutside;
    bool useInside;
    std::string tail; // forward references, then the use-list records
  };
  const Case cases[] = {{1, false, std::string("\0\0", 2)},
                        {2, false, std::string("\0\1\0\0", 4)},
                        {3, false, std::string("\0\1\0\0", 4)},
                        {1, true, std::string("\0\1\0\1\1\0", 6)}};
  Type i32 = b.getI32Type();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usesOutside);
    module.getBody()->clear();
    Operation* def = makeOp(AnyOp::getOperationName(), {}, i32, std::nullopt,
                            c.useInside ? 1 : 0);
    if (c.useInside) {
      OpBuilder inner =
          OpBuilder::atBlockEnd(&def->getRegion(0).emplaceBlock());
      OperationState s(b.getUnknownLoc(), AnyOp::getOperationName());
      s.addOperands(def->getResult(0));
      inner.create(s);
    }
    for (unsigned i = 0; i < c.usesOutside; ++i)
      makeOp(AnyOp::getOperationName(), def->getResult(0));
    std::string bytes = writeToString(def);
    ASSERT_GE(bytes.size(), c.tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - c.tail.size()), c.tail);
  }
}

TEST_F(BytecodeRoundTrip, UnregisteredOpsWhenAllowed) {
  ctx.allowUnregisteredDialects();
  Operation* op = makeOp("other.thing", {}, b.getI32Type());
  op->setDiscardableAttr("k", b.getStringAttr("v"));
  makeOp("other.user", op->getResult(0));
  expectRoundTrip();
}

TEST_F(BytecodeRoundTrip, FreshContextReadsTheSameBytes) {
  Operation* op = makeOp(PropsOp::getOperationName(), {},
                         {UnitLikeType::get(&ctx), b.getIndexType()});
  op->getProperties<PairProperties>() = {b.getI32IntegerAttr(3), {1, 0}};
  op->setDiscardableAttr("p", PairAttr::get(&ctx, 5, b.getUnitAttr()));
  makeOp(AnyOp::getOperationName(), {op->getResult(1), op->getResult(0)});
  for (int64_t version : {5, 6}) {
    std::string bytes = writeToString(module, version);
    ZelkorContext other;
    other.getOrLoadDialect<BytecodeTestDialect>();
    OwningOpRef<> copy = readBytecode(bytes, &other, "in.zirbc");
    ASSERT_TRUE(copy);
    EXPECT_EQ(writeToString(copy.get(), version), bytes);
  }
}

TEST_F(BytecodeRoundTrip, WritingRefusesOtherVersions) {
  for (int64_t version : {0, 4, 7}) {
    DiagnosticLog log(&ctx);
    std::string bytes;
    raw_string_ostream os(bytes);
    EXPECT_TRUE(failed(writeBytecodeToStream(module, os, version)));
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, "unsupported bytecode version " +
                                          std::to_string(version) +
                                          "; versions 5 to 6 can be written");
  }
}

TEST_F(BytecodeRoundTrip, WritingRefusesValuesFromOutside) {
  Operation* def = makeOp(AnyOp::getOperationName(), {}, b.getI32Type());
  Operation* inner = makeOp(AnyOp::getOperationName(), def->getResult(0));
  DiagnosticLog log(&ctx);
  EXPECT_TRUE(writeToString(inner).empty());
  EXPECT_EQ(log.entries.size(), 1u);
}

TEST_F(BytecodeRoundTrip, ParsedTextPrintsTheSameAfterReading) {
  ctx.allowUnregisteredDialects();
  const char* texts[] = {
      "%0 = \"t.def\"() {a = array<i16: 1, 2>, b = \"s\" : i32, c = 5 : i128, "
      "d = [1.5 : f32, @x::@y, unit], e = loc(\"f\":1:2)} : () -> "
      "tensor<4x?xf32>\n"
      "\"t.op\"(%0, %0) ({\n"
      "^bb0(%arg0: i32):\n"
      "  \"t.use\"(%0, %arg0) : (tensor<4x?xf32>, i32) -> ()\n"
      "}) : (tensor<4x?xf32>, tensor<4x?xf32>) -> ()\n"
      "%1:2 = \"t.two\"() : () -> (memref<2xi8>, tensor<*xbf16>)\n"
      "\"t.use\"(%1#1, %0) : (tensor<*xbf16>, tensor<4x?xf32>) -> ()\n",
      "module @named {\n"
      "  \"t.a\"() {f = (i1, index) -> (), n = none, u = ui8, s = si64} "
      ": () -> () loc(\"x\"(\"y.zir\":3:4))\n"
      "}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    OwningOpRef<> parsed = parseSourceString(text, &ctx, "in.zir");
    ASSERT_TRUE(parsed);
    std::string expected;
    raw_string_ostream es(expected);
    parsed->print(es, OpPrintingFlags().enableDebugInfo());
    for (int64_t version : {5, 6}) {
      std::string bytes = writeToString(parsed.get(), version);
      OwningOpRef<> copy = readBytecode(bytes, &ctx, "in.zirbc");
      ASSERT_TRUE(copy);
      std::string printed;
      raw_string_ostream ps(printed);
      copy->print(ps, OpPrintingFlags().enableDebugInfo());
      EXPECT_EQ(printed, expected);
      EXPECT_TRUE(sameIR(parsed.get(), copy.get()));
    }
  }
}

} // namespace
