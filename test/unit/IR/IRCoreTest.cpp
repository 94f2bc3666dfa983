// The IR core: uniquing, symbols, use lists, block order and diagnostics.

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/SymbolTable.h"
#include "zelkor/IR/Verifier.h"

#include "TestHelpers/BufferStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace zelkor;

namespace {
/// A test op with any operands and results and no properties.
class AnyOp
    : public Op<AnyOp, OpTrait::VariadicOperands, OpTrait::VariadicResults> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "test.any"; }
  LogicalResult verifyInvariantsImpl() { return success(); }
};

/// A test op that is a symbol.
class SymOp : public Op<SymOp, OpTrait::ZeroOperands, OpTrait::OpInvariants,
                        SymbolOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "test.sym"; }
  LogicalResult verifyInvariantsImpl() { return success(); }
};

/// A test op that passes with a warning.
class WarnOp : public Op<WarnOp, OpTrait::ZeroOperands> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "test.warn"; }
  LogicalResult verify() {
    (void)zelkor::emitWarning(getOperation()->getLoc(), "looks odd");
    return success();
  }
};

/// A test op whose two results are inferred to be of index type.
class InferOp
    : public Op<InferOp, OpTrait::ZeroOperands, OpTrait::VariadicResults,
                InferTypeOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "test.infer"; }
  static LogicalResult inferReturnTypes(ZelkorContext* ctx,
                                        std::optional<Location>, ValueRange,
                                        DictionaryAttr, OpaqueProperties,
                                        RegionRange,
                                        SmallVectorImpl<Type>& inferred) {
    Type index = IndexType::get(ctx);
    inferred.assign({index, index});
    return success();
  }
};

/// A test op whose operands after the first are its inits.
class DpsOp
    : public Op<DpsOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                DestinationStyleOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "test.dps"; }
  MutableOperandRange getDpsInitsMutable() {
    return MutableOperandRange(getOperation(), 1,
                               getOperation()->getNumOperands() - 1);
  }
};

/// A test op whose record is aligned beyond the op's own alignment.
struct alignas(64) WideRecord {
  int64_t tag = 0;
  bool operator==(const WideRecord&) const = default;
};
class WideRecordOp : public Op<WideRecordOp, OpTrait::VariadicOperands,
                               OpTrait::VariadicResults> {
public:
  using Op::Op;
  using Properties = WideRecord;
  static StringRef getOperationName() { return "test.wide_record"; }
  static ArrayRef<StringRef> getAttributeNames() { return {}; }
  static hash_code computePropertiesHash(const Properties& p) {
    return hash_combine(p.tag);
  }
  static LogicalResult setPropertiesFromAttr(Properties&, Attribute,
                                             DiagnosticCallback) {
    return success();
  }
  static Attribute getPropertiesAsAttr(ZelkorContext* ctx, const Properties&) {
    return NamedAttrList().getDictionary(ctx);
  }
  static std::optional<Attribute>
  getInherentAttr(ZelkorContext*, const Properties&, StringRef) {
    return std::nullopt;
  }
  static void setInherentAttr(Properties&, StringRef, Attribute) {}
  static void populateInherentAttrs(ZelkorContext*, const Properties&,
                                    NamedAttrList&) {}
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList&,
                                           DiagnosticCallback) {
    return success();
  }
};

class TestDialect : public Dialect {
public:
  explicit TestDialect(ZelkorContext* ctx)
      : Dialect("test", ctx, TypeID::get<TestDialect>()) {
    addOperations<AnyOp, SymOp, WarnOp, WideRecordOp, InferOp, DpsOp>();
  }
  static StringRef getDialectNamespace() { return "test"; }
};

/// A symbol table of a dialect loaded only when a test asks for it.
class LateTableOp
    : public Op<LateTableOp, OpTrait::OneRegion, OpTrait::SymbolTable> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "late.table"; }
};

class LateDialect : public Dialect {
public:
  explicit LateDialect(ZelkorContext* ctx)
      : Dialect("late", ctx, TypeID::get<LateDialect>()) {
    addOperations<LateTableOp>();
  }
  static StringRef getDialectNamespace() { return "late"; }
};

class IRCoreTest : public ::testing::Test {
protected:
  IRCoreTest() : builder(&ctx) {
    ctx.getOrLoadDialect<TestDialect>();
    module = ModuleOp::create(builder.getUnknownLoc());
    builder.setInsertionPointToEnd(module.getBody());
  }
  ~IRCoreTest() override { module->erase(); }

  Operation* makeOp(ValueRange operands, unsigned numResults = 1) {
    OperationState state(builder.getUnknownLoc(), AnyOp::getOperationName());
    state.addOperands(operands);
    for (unsigned i = 0; i < numResults; ++i)
      state.addType(builder.getI64Type());
    return builder.create(state);
  }

  /// Verifies the module: it fails with the one report of a use outside its
  /// isolated op exactly when `escapes`.
  void expectVerdictOfUse(bool escapes) {
    CapturedDiagnostics diags(&ctx);
    EXPECT_EQ(failed(verify(module.getOperation())), escapes);
    std::vector<std::string> expected;
    if (escapes)
      expected.push_back(
          "error: 'test.any' op using value defined outside the region");
    EXPECT_EQ(diags.messages(), expected);
  }

  ZelkorContext ctx;
  OpBuilder builder;
  ModuleOp module;
};
} // namespace

TEST_F(IRCoreTest, AttributesAndTypesAreUniqued) {
  EXPECT_EQ(builder.getI64Type(), IntegerType::get(&ctx, 64));
  EXPECT_NE(Type(IntegerType::get(&ctx, 64, IntegerType::Signed)),
            Type(builder.getI64Type()));
  EXPECT_EQ(builder.getDenseI16ArrayAttr({}), builder.getDenseI16ArrayAttr({}));
  EXPECT_NE(Attribute(builder.getDenseI16ArrayAttr({})),
            Attribute(builder.getDenseI64ArrayAttr({})));
  Type f32 = builder.getF32Type();
  EXPECT_EQ(RankedTensorType::get({4, kDynamic}, f32),
            RankedTensorType::get({4, kDynamic}, f32));
  NamedAttribute a = builder.getNamedAttr("a", builder.getUnitAttr());
  NamedAttribute b = builder.getNamedAttr("b", builder.getI64IntegerAttr(1));
  EXPECT_EQ(builder.getDictionaryAttr({a, b}),
            builder.getDictionaryAttr({b, a}));
  EXPECT_EQ(builder.getDictionaryAttr({b, a}).getValue()[0].getNameStr(), "a");
  EXPECT_EQ(builder.getIndexAttr(-1).getValue().getSExtValue(), -1);
  EXPECT_EQ(builder.getIndexAttr(-1).getType(), Type(builder.getIndexType()));
  EXPECT_EQ(IntegerType::name, builder.getI64Type().getKindName());
  EXPECT_EQ(RankedTensorType::get({1}, f32).getKindName(), "builtin.tensor");
  // Only signless element types make the typed dense-array views.
  int64_t one = 1;
  Attribute unsignedArray = DenseArrayAttr::get(
      IntegerType::get(&ctx, 64, IntegerType::Unsigned), 1,
      ArrayRef<char>(reinterpret_cast<const char*>(&one), sizeof(one)));
  EXPECT_FALSE(isa<DenseI64ArrayAttr>(unsignedArray));
  EXPECT_TRUE(
      isa<DenseI64ArrayAttr>(Attribute(builder.getDenseI64ArrayAttr({1}))));
}

// The uniquing table grows many times over; every key must still find the
// storage made for it first, wherever growing moved its slot.
TEST_F(IRCoreTest, KeysStayUniquedAsTheTableGrows) {
  Type i64 = builder.getI64Type();
  std::vector<Attribute> first;
  for (int64_t v = 0; v < 5000; ++v)
    first.push_back(IntegerAttr::get(i64, v * 4096 - 3));
  for (int64_t v = 0; v < 5000; ++v) {
    auto again = IntegerAttr::get(i64, v * 4096 - 3);
    ASSERT_EQ(Attribute(again), first[v]) << v;
    ASSERT_EQ(again.getInt(), v * 4096 - 3);
  }
}

// Keys of one small integer are kept in direct slots, the others in the
// table: each must find its own storage on either side of the boundary.
TEST(StorageUniquerTest, SmallKeysAndTheRestFindTheirOwnStorage) {
  using Storage = TupleStorage<AttributeStorage, int>;
  StorageUniquer uniquer;
  TypeID id = TypeID::get<Storage>();
  const int last = static_cast<int>(StorageUniquer::kDirectSlots);
  std::vector<int> keys = {-1, 0, 1, last - 1, last, last + 1, 1 << 20};
  std::vector<Storage*> first;
  for (int key : keys)
    first.push_back(uniquer.get<Storage>(id, nullptr, key));
  for (size_t i = 0; i < keys.size(); ++i) {
    Storage* again = uniquer.get<Storage>(id, nullptr, keys[i]);
    EXPECT_EQ(again, first[i]) << keys[i];
    EXPECT_EQ(again->get<0>(), keys[i]);
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(first[j], first[i]) << keys[j] << " " << keys[i];
  }
}

TEST_F(IRCoreTest, UniquingTellsKeysApartByEveryField) {
  Type f32 = builder.getF32Type(), f64 = builder.getF64Type();
  Type i8 = builder.getI8Type(), i64 = builder.getI64Type();
  std::string file = "a.zir";
  Attribute loc = FileLineColLoc::get(&ctx, file, 3, 7);
  file[0] = 'b';
  char bytes[] = {0, 1, 2, 3};
  auto raw = [&](size_t from, size_t n) {
    return ArrayRef<char>(bytes + from, n);
  };
  auto tensor = [&](ArrayRef<int64_t> shape, Attribute encoding) {
    return Attribute(
        TypeAttr::get(RankedTensorType::get(shape, f32, encoding)));
  };
  auto unit = builder.getUnitAttr();
  auto wide = [&](std::initializer_list<uint64_t> words) {
    return Attribute(
        IntegerAttr::get(builder.getIntegerType(128), APInt(128, words)));
  };
  struct Case {
    const char* what;
    Attribute x, y;
    bool same;
  } cases[] = {
      {"zero and minus zero", FloatAttr::get(f32, 0.0),
       FloatAttr::get(f32, -0.0), false},
      {"a NaN finds itself", FloatAttr::get(f32, NAN), FloatAttr::get(f32, NAN),
       true},
      {"float type", FloatAttr::get(f32, 1.0), FloatAttr::get(f64, 1.0), false},
      {"string type", StringAttr::get(&ctx, "s"), StringAttr::get("s", i64),
       false},
      // Strings are compared a word at a time, the last word overlapping
      // the one before it: a byte of each part must count.
      {"string first byte", StringAttr::get(&ctx, "abc"),
       StringAttr::get(&ctx, "xbc"), false},
      {"string middle byte", StringAttr::get(&ctx, "name_123x"),
       StringAttr::get(&ctx, "name_12yx"), false},
      {"string last byte", StringAttr::get(&ctx, "function_00000001"),
       StringAttr::get(&ctx, "function_00000002"), false},
      {"string length", StringAttr::get(&ctx, "abcdefgh"),
       StringAttr::get(&ctx, "abcdefg"), false},
      {"string copied elsewhere", StringAttr::get(&ctx, "function_00000001"),
       StringAttr::get(&ctx, std::string("function_0000000") + "1"), true},
      {"integer value", IntegerAttr::get(i64, -1),
       IntegerAttr::get(i64, 0xffffffff), false},
      {"integer type", IntegerAttr::get(i8, 1), IntegerAttr::get(i64, 1),
       false},
      // A value wider than 64 bits keeps its words on the heap and must be
      // destroyed with the context; narrower ones need no destruction.
      {"wide integer words", wide({1, 2}), wide({1, 3}), false},
      {"wide integer again", wide({1, 2}), wide({1, 2}), true},
      {"location kept its own file name", loc,
       FileLineColLoc::get(&ctx, "a.zir", 3, 7), true},
      {"location file", loc, FileLineColLoc::get(&ctx, "b.zir", 3, 7), false},
      {"location line", loc, FileLineColLoc::get(&ctx, "a.zir", 35, 7), false},
      {"location column", loc, FileLineColLoc::get(&ctx, "a.zir", 3, 8), false},
      {"name location child", NameLoc::get(builder.getStringAttr("n"), loc),
       NameLoc::get(builder.getStringAttr("n"), UnknownLoc::get(&ctx)), false},
      {"dense array bytes", DenseArrayAttr::get(i8, 2, raw(0, 2)),
       DenseArrayAttr::get(i8, 2, raw(1, 2)), false},
      {"dense array equal bytes elsewhere",
       DenseArrayAttr::get(i8, 1, raw(1, 1)), builder.getDenseI8ArrayAttr({1}),
       true},
      {"dense array element type", DenseArrayAttr::get(i8, 0, {}),
       DenseArrayAttr::get(i64, 0, {}), false},
      {"empty i1 array", DenseBoolArrayAttr::get(&ctx, {}),
       DenseArrayAttr::get(builder.getI1Type(), 0, {}), true},
      {"empty i8 array", DenseI8ArrayAttr::get(&ctx, {}),
       DenseArrayAttr::get(i8, 0, {}), true},
      {"empty i16 array", DenseI16ArrayAttr::get(&ctx, {}),
       DenseArrayAttr::get(builder.getI16Type(), 0, {}), true},
      {"empty i32 array", DenseI32ArrayAttr::get(&ctx, {}),
       DenseArrayAttr::get(builder.getI32Type(), 0, {}), true},
      {"empty i64 array", DenseI64ArrayAttr::get(&ctx, {}),
       DenseArrayAttr::get(i64, 0, {}), true},
      {"nested symbol", builder.getSymbolRefAttr("a"),
       builder.getSymbolRefAttr("a", {FlatSymbolRefAttr::get(&ctx, "b")}),
       false},
      {"tensor shape", tensor({4}, {}), tensor({4, 1}, {}), false},
      {"tensor encoding", tensor({4}, {}), tensor({4}, unit), false},
      {"tensor encoding again", tensor({4}, unit), tensor({4}, unit), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.x == c.y, c.same) << c.what;
  EXPECT_EQ(cast<FileLineColLoc>(loc).getFilename(), "a.zir");
  // The elements stay aligned for typed access wherever the key came from.
  auto odd = DenseArrayAttr::get(i8, 3, raw(1, 3));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(odd.getRawData().data()) % 8, 0u);
}

// The short form of a typed dense array (`[1, -2]`) is written from its
// element class; it must read as the elements of the full form do, whatever
// room the stream's buffer has left.
TEST_F(IRCoreTest, DenseArrayShortFormsMatchTheFullForm) {
  auto shortForm = [](auto attr) {
    std::string text;
    {
      raw_string_ostream os(text);
      attr.print(os);
    }
    for (size_t room = 1; room <= 2 * text.size() + 2; ++room) {
      std::string buffered = "-";
      {
        test::BufferStream os(buffered, room);
        os << '-';
        attr.print(os);
      }
      EXPECT_EQ(buffered, "--" + text) << room;
    }
    return text;
  };
  auto fullForm = [](Attribute attr) {
    std::string text;
    raw_string_ostream os(text);
    attr.print(os);
    return text;
  };
  struct Case {
    std::string shortText, fullText, expected;
  };
  const Case cases[] = {
      {shortForm(builder.getDenseBoolArrayAttr({true, false})),
       fullForm(builder.getDenseBoolArrayAttr({true, false})), "[true, false]"},
      {shortForm(builder.getDenseI8ArrayAttr({-128, 127, 0})),
       fullForm(builder.getDenseI8ArrayAttr({-128, 127, 0})), "[-128, 127, 0]"},
      {shortForm(builder.getDenseI16ArrayAttr({-32768, 32767})),
       fullForm(builder.getDenseI16ArrayAttr({-32768, 32767})),
       "[-32768, 32767]"},
      {shortForm(builder.getDenseI32ArrayAttr({INT32_MIN, 7})),
       fullForm(builder.getDenseI32ArrayAttr({INT32_MIN, 7})),
       "[-2147483648, 7]"},
      {shortForm(builder.getDenseI64ArrayAttr({INT64_MIN, INT64_MAX})),
       fullForm(builder.getDenseI64ArrayAttr({INT64_MIN, INT64_MAX})),
       "[-9223372036854775808, 9223372036854775807]"},
      {shortForm(builder.getDenseI16ArrayAttr({})),
       fullForm(builder.getDenseI16ArrayAttr({})), "[]"},
      {shortForm(builder.getDenseI16ArrayAttr({9, 10, -9, -10, 0, 1, 2, 3})),
       fullForm(builder.getDenseI16ArrayAttr({9, 10, -9, -10, 0, 1, 2, 3})),
       "[9, 10, -9, -10, 0, 1, 2, 3]"},
      {shortForm(builder.getDenseI8ArrayAttr({1, 2, 3, 4, 5, 6, 7, 8, -99})),
       fullForm(builder.getDenseI8ArrayAttr({1, 2, 3, 4, 5, 6, 7, 8, -99})),
       "[1, 2, 3, 4, 5, 6, 7, 8, -99]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shortText, c.expected);
    // `array<iN: elements>`, or `array<iN>` when empty.
    size_t colon = c.fullText.find(": ");
    std::string elements =
        colon == std::string::npos
            ? ""
            : c.fullText.substr(colon + 2, c.fullText.size() - colon - 3);
    EXPECT_EQ("[" + elements + "]", c.shortText) << c.fullText;
  }
}

TEST_F(IRCoreTest, FlatAndNestedSymbolReferences) {
  Attribute flat = builder.getSymbolRefAttr("g");
  Attribute nested =
      builder.getSymbolRefAttr("a", {FlatSymbolRefAttr::get(&ctx, "b")});
  EXPECT_TRUE(isa<FlatSymbolRefAttr>(flat));
  EXPECT_TRUE(isa<SymbolRefAttr>(nested));
  EXPECT_FALSE(isa<FlatSymbolRefAttr>(nested));
  EXPECT_EQ(cast<SymbolRefAttr>(nested).getLeafReference().getValue(), "b");
  EXPECT_EQ(cast<FlatSymbolRefAttr>(flat).getValue(), "g");
}

TEST_F(IRCoreTest, UseListsRunFromNewestToOldest) {
  Operation* def = makeOp({});
  Value v = def->getResult(0);
  Operation* u1 = makeOp({v});
  Operation* u2 = makeOp({v, v});
  SmallVector<Operation*, 4> users = v.getUsers();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0], u2);
  EXPECT_EQ(users[1], u2);
  EXPECT_EQ(users[2], u1);
  EXPECT_FALSE(v.hasOneUse());

  Operation* other = makeOp({});
  Value w = other->getResult(0);
  v.replaceUsesWithIf(w, [&](OpOperand& use) {
    return use.getOwner() == u2 && use.getOperandNumber() == 1;
  });
  EXPECT_EQ(u2->getOperand(0), v);
  EXPECT_EQ(u2->getOperand(1), w);
  v.replaceAllUsesExcept(w, u1);
  EXPECT_EQ(u1->getOperand(0), v);
  EXPECT_TRUE(v.hasOneUse());
  v.replaceAllUsesWith(w);
  EXPECT_TRUE(v.use_empty());
}

TEST_F(IRCoreTest, ChangingOperandCountsKeepsUseOrder) {
  Operation* a = makeOp({});
  Operation* b = makeOp({});
  Value va = a->getResult(0), vb = b->getResult(0);
  Operation* first = makeOp({va, vb});
  Operation* second = makeOp({vb});
  // Grow the first op's operand list past its inline room and shrink it
  // again; vb's use list must keep `second` before `first`.
  first->insertOperands(1, {va, va, va});
  EXPECT_EQ(first->getNumOperands(), 5u);
  EXPECT_EQ(first->getOperand(4), vb);
  first->eraseOperands(0, 4);
  ASSERT_EQ(first->getNumOperands(), 1u);
  EXPECT_EQ(first->getOperand(0), vb);
  SmallVector<Operation*, 4> users = vb.getUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0], second);
  EXPECT_EQ(users[1], first);
  EXPECT_TRUE(va.use_empty());
}

TEST_F(IRCoreTest, ErasingAnOpLeavesNoUseOfWhatWasInsideIt) {
  // Inside `holder` uses run every way: to a later op of the block, out of
  // and into a nested region, between the blocks of its region and to their
  // arguments. `outside` is used inside it, and `user`, after it, uses a
  // value from inside. Erasing `holder` must unlink every use whatever the
  // order its ops go in: `outside` keeps no use and `user` loses its
  // operand.
  Type i64 = builder.getI64Type();
  Location loc = builder.getUnknownLoc();
  auto make = [&](OpBuilder& b, ValueRange operands, unsigned regions = 0) {
    OperationState state(loc, AnyOp::getOperationName());
    state.addOperands(operands);
    state.addType(i64);
    for (unsigned i = 0; i < regions; ++i)
      state.addRegion();
    return b.create(state);
  };
  for (unsigned numBlocks : {1u, 2u}) {
    SCOPED_TRACE(numBlocks);
    Value outside = makeOp({})->getResult(0);
    Operation* holder = make(builder, {}, 1);
    Region& region = holder->getRegion(0);
    std::vector<Block*> blocks;
    for (unsigned i = 0; i < numBlocks; ++i) {
      blocks.push_back(&region.emplaceBlock());
      blocks.back()->addArgument(i64, loc);
    }
    Value last;
    for (Block* block : blocks) {
      OpBuilder b(block);
      Operation* early = make(b, {outside, blocks.front()->getArgument(0),
                                  blocks.back()->getArgument(0)});
      Operation* nested = make(b, {early->getResult(0)}, 1);
      OpBuilder inner(&nested->getRegion(0).emplaceBlock());
      Operation* deep = make(inner, {outside, early->getResult(0)});
      Operation* late = make(b, {deep->getResult(0), nested->getResult(0)});
      early->insertOperands(0, {late->getResult(0)});
      make(inner, {late->getResult(0), block->getArgument(0)});
      if (last)
        early->insertOperands(0, {last});
      last = late->getResult(0);
    }
    Operation* user = makeOp({last});
    holder->erase();
    EXPECT_TRUE(outside.use_empty());
    EXPECT_FALSE(user->getOperand(0));
  }
}

TEST_F(IRCoreTest, ResultsKnowTheirOpNumberAndTypeThroughEveryRange) {
  // Results of ops of several sizes, with differing types, found through
  // the op, its result range, a slice and a value range; the first six
  // results keep their number in their type's spare bits, the later ones
  // beside it.
  for (unsigned n : {1u, 2u, 3u, 6u, 7u, 9u}) {
    OperationState state(builder.getUnknownLoc(), AnyOp::getOperationName());
    for (unsigned i = 0; i < n; ++i)
      state.addType(builder.getIntegerType(8 + i));
    Operation* op = builder.create(state);
    Operation* user = makeOp(op->getResult(n - 1), 0);
    ResultRange results = op->getResults();
    ValueRange values(results);
    SmallVector<Type, 4> types = results.getTypes();
    ASSERT_EQ(types.size(), n);
    for (unsigned i = 0; i < n; ++i) {
      OpResult r = op->getResult(i);
      EXPECT_EQ(r.getOwner(), op) << n << " results, result " << i;
      EXPECT_EQ(r.getResultNumber(), i);
      EXPECT_EQ(r.getType(), builder.getIntegerType(8 + i));
      EXPECT_EQ(results[i], r);
      EXPECT_EQ(values[i], Value(r));
      EXPECT_EQ(types[i], r.getType());
      EXPECT_EQ(TypeRange(results)[i], r.getType());
      // A new type keeps what the value is.
      r.setType(builder.getIntegerType(64));
      EXPECT_EQ(r.getType(), builder.getIntegerType(64));
      EXPECT_EQ(r.getOwner(), op);
      EXPECT_EQ(r.getResultNumber(), i);
      r.setType(types[i]);
    }
    ResultRange tail = results.slice(1, n - 1);
    ValueRange tailValues = values.slice(1, n - 1);
    for (unsigned i = 0; i + 1 < n; ++i) {
      EXPECT_EQ(tail[i], op->getResult(i + 1));
      EXPECT_EQ(tailValues[i], Value(op->getResult(i + 1)));
    }
    EXPECT_FALSE(results.use_empty());
    EXPECT_EQ(results.slice(0, n - 1).use_empty(), true);
    user->erase();
    EXPECT_TRUE(results.use_empty());
    op->erase();
  }
}

TEST_F(IRCoreTest, OperandListsGrowAndShrinkOnTheHeapRepeatedly) {
  // Each step moves the slots to a larger heap block, or stays within the
  // one held; the operands keep their order and their values' use lists,
  // and every slot finds its op and number from its place. Ops made with
  // no slots, with one, with the most slots an op holds after it and with
  // one more (kept on the heap from the start) change side by side, each
  // keeping its own heap block; the steps cross the sizes of heap blocks.
  constexpr unsigned kMaxInline = OpOperand::kMaxInlineOperands;
  SmallVector<Value, 32> defs;
  for (unsigned i = 0; i < 40; ++i)
    defs.push_back(makeOp({})->getResult(0));
  auto firstDefs = [&](unsigned n) {
    return SmallVector<Value, 32>(defs.begin(), defs.begin() + n);
  };
  SmallVector<Value, 32> expected[] = {
      {}, {defs[0]}, firstDefs(kMaxInline), firstDefs(kMaxInline + 1)};
  SmallVector<Operation*, 4> ops;
  for (const SmallVector<Value, 32>& operands : expected)
    ops.push_back(makeOp(operands));
  auto expectOperands = [&](unsigned target) {
    for (unsigned k = 0; k < ops.size(); ++k) {
      ASSERT_EQ(ops[k]->getNumOperands(), expected[k].size())
          << "op " << k << " at " << target;
      for (unsigned i = 0; i < expected[k].size(); ++i) {
        OpOperand& operand = ops[k]->getOpOperand(i);
        EXPECT_EQ(operand.get(), expected[k][i]) << "at " << target;
        EXPECT_EQ(operand.getOwner(), ops[k]);
        EXPECT_EQ(operand.getOperandNumber(), i);
      }
    }
    for (Value v : defs)
      for (OpOperand& use : v.getUses())
        EXPECT_EQ(use.get(), v);
  };
  expectOperands(0);
  unsigned next = 1;
  for (unsigned target :
       {3u, 4u, 9u, 2u, 2u, 10u, 31u, 0u, 5u, kMaxInline + 1, 90u, 1u}) {
    for (unsigned k = 0; k < ops.size(); ++k) {
      Operation* op = ops[k];
      SmallVector<Value, 32>& want = expected[k];
      if (target > want.size()) {
        SmallVector<Value, 32> more;
        while (want.size() + more.size() < target)
          more.push_back(defs[next++ % defs.size()]);
        unsigned at = static_cast<unsigned>(want.size() / 2);
        op->insertOperands(at, more);
        want.insert(want.begin() + at, more.begin(), more.end());
      } else if (target < want.size()) {
        unsigned drop = static_cast<unsigned>(want.size()) - target;
        op->eraseOperands(0, drop);
        want.erase(want.begin(), want.begin() + drop);
      }
    }
    expectOperands(target);
  }
  for (Operation* op : ops)
    op->erase();
  for (Value v : defs)
    EXPECT_TRUE(v.use_empty());
}

// Lists of every length around the slots' range, so that identities share
// filter bits and entries lie past the last index a slot can hold. Traits
// are looked up the same way.
TEST(OperationNameTest, InterfaceLookupFindsEveryEntryAmongSharedBits) {
  std::vector<TypeID> ids;
  for (int i = 0; i < 300; ++i)
    ids.push_back(TypeID::getFromName("interface-lookup-" + std::to_string(i)));
  static const char concepts[300] = {};
  for (size_t listed :
       {size_t(1), size_t(65), size_t(256), size_t(257), size_t(299)}) {
    OperationName::Impl impl;
    for (size_t i = 0; i < listed; ++i) {
      impl.interfaces.push_back({ids[i], &concepts[i]});
      impl.traits.push_back(ids[i]);
    }
    impl.finishRegistration();
    OperationName name(&impl);
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(name.getInterface(ids[i]), i < listed ? &concepts[i] : nullptr)
          << listed << " listed, entry " << i;
      EXPECT_EQ(name.hasTrait(ids[i]), i < listed)
          << listed << " listed, trait " << i;
    }
  }
}

TEST_F(IRCoreTest, AnOverAlignedRecordKeepsItsPlace) {
  // Whatever the results and operands before it, the record is at its
  // alignment, between the operand slots and the region, and stays there
  // when the operands move to the heap (or were there from the start).
  Value def = makeOp({})->getResult(0);
  const unsigned operandCounts[] = {0, 1, 3, OpOperand::kMaxInlineOperands + 1};
  SmallVector<Operation*, 12> ops;
  for (unsigned numResults : {0u, 1u, 2u, 7u}) {
    for (unsigned numOperands : operandCounts) {
      OperationState state(builder.getUnknownLoc(),
                           WideRecordOp::getOperationName());
      state.addOperands(SmallVector<Value, 3>(numOperands, def));
      for (unsigned i = 0; i < numResults; ++i)
        state.addType(builder.getI64Type());
      state.addRegion();
      Operation* op = builder.create(state);
      auto* record = static_cast<WideRecord*>(op->getPropertiesStorage());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % alignof(WideRecord), 0u);
      record->tag = static_cast<int64_t>(ops.size());
      ops.push_back(op);
    }
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    Operation* op = ops[i];
    op->insertOperands(op->getNumOperands(), {def, def, def, def});
    EXPECT_EQ(op->getProperties<WideRecord>().tag, static_cast<int64_t>(i));
    EXPECT_EQ(op->getRegion(0).getParentOp(), op);
    EXPECT_EQ(op->getNumOperands(),
              4 + operandCounts[i % std::size(operandCounts)]);
    op->erase();
  }
  EXPECT_TRUE(def.use_empty());
}

TEST_F(IRCoreTest, AnOpWithMoreRegionsThanItsHeaderCountsIsRefused) {
  // The region count past the limit would wrap in the header; it is refused
  // before anything is allocated.
  EXPECT_DEATH(Operation::create(builder.getUnknownLoc(),
                                 OperationName(WideRecordOp::getOperationName(),
                                               builder.getContext()),
                                 {}, {}, DictionaryAttr(), nullptr,
                                 Operation::kMaxRegions + 1),
               "an operation cannot have more than 1073741823 regions");
}

TEST_F(IRCoreTest, DiscardableAttributesKeepToTheirOpWhereverTheyLive) {
  // An op made with discardable attributes keeps them under its results;
  // one given them later keeps them with the context. Either way they read
  // back, change, go, come back, and are copied by clone; the record of an
  // op with one beyond the op's alignment stays at its alignment, and an op
  // made where a freed one was has none.
  StringAttr k = builder.getStringAttr("k");
  Attribute one = builder.getI64IntegerAttr(1), two = builder.getBoolAttr(true);
  Value def = makeOp({})->getResult(0);
  for (StringRef opName :
       {AnyOp::getOperationName(), WideRecordOp::getOperationName()}) {
    for (bool madeWithAttrs : {false, true}) {
      for (unsigned numResults : {0u, 1u, 7u}) {
        OperationState state(builder.getUnknownLoc(), opName);
        state.addOperands({def});
        for (unsigned i = 0; i < numResults; ++i)
          state.addType(builder.getI64Type());
        if (madeWithAttrs)
          state.addAttribute(k, one);
        Operation* op = builder.create(state);
        if (OpaqueProperties record = op->getPropertiesStorage()) {
          EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % alignof(WideRecord),
                    0u);
        }
        EXPECT_EQ(op->getDiscardableAttr("k"), madeWithAttrs ? one : nullptr);
        op->setDiscardableAttr("k", two);
        op->setDiscardableAttr("j", one);
        EXPECT_EQ(op->getDiscardableAttrs().size(), 2u);
        EXPECT_EQ(op->getAttr("k"), two);
        Operation* copy = op->clone();
        EXPECT_EQ(copy->getDiscardableAttrDictionary(),
                  op->getDiscardableAttrDictionary());
        EXPECT_EQ(op->removeDiscardableAttr("k"), two);
        EXPECT_EQ(op->removeDiscardableAttr("j"), one);
        EXPECT_TRUE(op->getDiscardableAttrs().empty());
        EXPECT_TRUE(op->getDiscardableAttrDictionary());
        op->setDiscardableAttrs(copy->getDiscardableAttrDictionary());
        EXPECT_EQ(op->getDiscardableAttr("j"), one);
        op->insertOperands(1, {def, def, def});
        EXPECT_EQ(op->getDiscardableAttr("k"), two);
        copy->destroy();
        op->erase();
        OperationState plain(builder.getUnknownLoc(), opName);
        plain.addOperands({def});
        plain.addTypes(state.types);
        Operation* next = builder.create(plain);
        EXPECT_TRUE(next->getDiscardableAttrs().empty());
        next->erase();
      }
    }
  }
  EXPECT_TRUE(def.use_empty());
}

TEST_F(IRCoreTest, OrderInBlockFollowsInsertions) {
  Operation* x = makeOp({});
  Operation* z = makeOp({});
  EXPECT_TRUE(x->isBeforeInBlock(z));
  builder.setInsertionPoint(x);
  Operation* w = makeOp({});
  EXPECT_TRUE(w->isBeforeInBlock(x));
  EXPECT_FALSE(z->isBeforeInBlock(w));
  z->moveBefore(w);
  EXPECT_TRUE(z->isBeforeInBlock(w));
  // Appended while the order is known (z, w, x): numbered after the last.
  EXPECT_TRUE(w->isBeforeInBlock(x));
  builder.setInsertionPointToEnd(x->getBlock());
  Operation* y = makeOp({});
  EXPECT_TRUE(x->isBeforeInBlock(y));
  EXPECT_FALSE(y->isBeforeInBlock(z));
}

TEST_F(IRCoreTest, SymbolLookupFindsTheNearestTable) {
  OperationState outer(builder.getUnknownLoc(), SymOp::getOperationName());
  outer.addAttribute("sym_name", builder.getStringAttr("g"));
  Operation* outerSym = builder.create(outer);

  ModuleOp inner = ModuleOp::create(builder.getUnknownLoc());
  builder.insert(inner);
  OpBuilder innerBuilder(inner.getBody());
  Operation* user = innerBuilder.create(
      OperationState(builder.getUnknownLoc(), AnyOp::getOperationName()));
  SymbolTableCollection tables;
  EXPECT_EQ(tables.lookupNearestSymbolFrom(user, builder.getSymbolRefAttr("g")),
            outerSym);
  EXPECT_EQ(tables.lookupNearestSymbolFrom(user, builder.getSymbolRefAttr("h")),
            nullptr);
}

TEST_F(IRCoreTest, RepeatedLookupsFollowTheirOwnNearestTable) {
  // "g" in the outer table and in `inner` (named "m"), "h" in the outer one
  // only. One collection answers lookups from both tables in turn, each
  // reference asked twice running: every answer comes from the user's
  // nearest table that has the name, and "m" and "m::g", which share their
  // root, stay apart.
  auto define = [&](OpBuilder& b, StringRef name) {
    OperationState state(builder.getUnknownLoc(), SymOp::getOperationName());
    state.addAttribute("sym_name", builder.getStringAttr(name));
    return b.create(state);
  };
  Operation* outerG = define(builder, "g");
  Operation* outerH = define(builder, "h");
  Operation* outerUser = makeOp({});
  ModuleOp inner = ModuleOp::create(builder.getUnknownLoc(), "m");
  builder.insert(inner);
  OpBuilder innerBuilder(inner.getBody());
  Operation* innerG = define(innerBuilder, "g");
  Operation* innerUser = innerBuilder.create(
      OperationState(builder.getUnknownLoc(), AnyOp::getOperationName()));
  struct Case {
    Operation* user;
    const char* name;
    const char* nested;
    Operation* expected;
  };
  const Case cases[] = {
      {innerUser, "g", nullptr, innerG},
      {outerUser, "g", nullptr, outerG},
      {innerUser, "h", nullptr, outerH},
      {innerUser, "g", nullptr, innerG},
      {outerUser, "h", nullptr, outerH},
      {innerUser, "x", nullptr, nullptr},
      {outerUser, "g", nullptr, outerG},
      {innerUser, "h", nullptr, outerH},
      {outerUser, "m", nullptr, inner.getOperation()},
      {outerUser, "m", "g", innerG},
      {outerUser, "m", nullptr, inner.getOperation()},
      {innerUser, "m", "h", nullptr},
  };
  // Again with the collection told the nearest table of the inner users,
  // which the outer ones do not share.
  SymbolTableCollection tables;
  for (bool told : {false, true}) {
    if (told)
      tables.setNearestSymbolTable(inner.getOperation(), inner.getOperation());
    for (const Case& c : cases) {
      SymbolRefAttr ref =
          c.nested ? builder.getSymbolRefAttr(
                         c.name, {FlatSymbolRefAttr::get(&ctx, c.nested)})
                   : builder.getSymbolRefAttr(c.name);
      for (int repeat = 0; repeat < 2; ++repeat)
        EXPECT_EQ(tables.lookupNearestSymbolFrom(c.user, ref), c.expected)
            << c.name << (c.nested ? "::" : "") << (c.nested ? c.nested : "")
            << (c.user == innerUser ? " from inner" : " from outer")
            << (told ? ", told" : "");
    }
  }
}

TEST_F(IRCoreTest, SymbolTableFindsNamesByAttrAndByString) {
  // Enough symbols that the table probes past collisions, a name defined
  // twice (the first definition wins) and one given as a typed string.
  ModuleOp table = ModuleOp::create(builder.getUnknownLoc());
  builder.insert(table);
  OpBuilder inner(table.getBody());
  auto define = [&](Attribute name) {
    OperationState state(builder.getUnknownLoc(), SymOp::getOperationName());
    state.addAttribute("sym_name", name);
    return inner.create(state);
  };
  auto nameOf = [](int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "s%d", i);
    return std::string(buf);
  };
  std::vector<Operation*> syms;
  for (int i = 0; i < 40; ++i)
    syms.push_back(define(builder.getStringAttr(nameOf(i))));
  define(builder.getStringAttr("s7"));
  Operation* typed = define(StringAttr::get("t", builder.getI32Type()));

  SymbolTable symbols(table.getOperation());
  for (int i = 0; i < 40; ++i) {
    std::string name = nameOf(i);
    EXPECT_EQ(symbols.lookup(builder.getStringAttr(name)), syms[i]) << name;
    EXPECT_EQ(symbols.lookup(StringRef(name)), syms[i]) << name;
  }
  EXPECT_EQ(symbols.lookup(builder.getStringAttr("t")), typed);
  EXPECT_EQ(symbols.lookup(StringAttr::get("s3", builder.getI64Type())),
            syms[3]);
  EXPECT_EQ(symbols.lookup(StringRef("t")), typed);
  EXPECT_EQ(symbols.lookup(builder.getStringAttr("s40")), nullptr);
  EXPECT_EQ(symbols.lookup(StringRef("s40")), nullptr);

  SymbolTableCollection tables;
  EXPECT_EQ(tables.lookupSymbolIn(table.getOperation(),
                                  builder.getSymbolRefAttr("t")),
            typed);
  EXPECT_EQ(tables.lookupSymbolIn(table.getOperation(), StringRef("s7")),
            syms[7]);
}

TEST_F(IRCoreTest, UsesFromOutsideIsolatedOpsAreFoundThroughNestedOnes) {
  // %v at the top; `outer` holds `inner`, which uses %v, and then a symbol
  // without a name. The check of `outer` finds the use inside `inner` and
  // fails, so nothing inside `outer` is verified after it: one message,
  // whether the run is recursive or of `outer` alone.
  Value v = makeOp({})->getResult(0);
  ModuleOp outer = ModuleOp::create(builder.getUnknownLoc());
  builder.insert(outer);
  ModuleOp inner = ModuleOp::create(builder.getUnknownLoc());
  OpBuilder outerBuilder(outer.getBody());
  outerBuilder.insert(inner);
  outerBuilder.create(
      OperationState(builder.getUnknownLoc(), SymOp::getOperationName()));
  OpBuilder innerBuilder(inner.getBody());
  OperationState use(builder.getUnknownLoc(), AnyOp::getOperationName());
  use.addOperands(v);
  innerBuilder.create(use);
  const char* expected =
      "error: 'test.any' op using value defined outside the region";
  for (bool recursive : {true, false}) {
    CapturedDiagnostics diags(&ctx);
    EXPECT_TRUE(failed(verify(outer.getOperation(), recursive))) << recursive;
    ASSERT_EQ(diags.messages().size(), 1u) << recursive;
    EXPECT_EQ(diags.messages()[0], expected) << recursive;
  }
  CapturedDiagnostics diags(&ctx);
  EXPECT_TRUE(succeeded(verify(module.getOperation(), false)));
  EXPECT_TRUE(diags.messages().empty());
}

TEST_F(IRCoreTest, NestedIsolatedOpReportsAUseFromItsParent) {
  // `outer` defines %w and holds `inner`, which uses it: `outer` passes and
  // `inner` fails, in a recursive run (whose check of `outer` already walked
  // `inner`) as in a run of `inner` alone.
  ModuleOp outer = ModuleOp::create(builder.getUnknownLoc());
  builder.insert(outer);
  OpBuilder outerBuilder(outer.getBody());
  OperationState def(builder.getUnknownLoc(), AnyOp::getOperationName());
  def.addType(builder.getI64Type());
  Value w = outerBuilder.create(def)->getResult(0);
  ModuleOp inner = ModuleOp::create(builder.getUnknownLoc());
  outerBuilder.insert(inner);
  OperationState use(builder.getUnknownLoc(), AnyOp::getOperationName());
  use.addOperands(w);
  OpBuilder(inner.getBody()).create(use);
  for (Operation* root : {module.getOperation(), inner.getOperation()}) {
    CapturedDiagnostics diags(&ctx);
    EXPECT_TRUE(failed(verify(root)));
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_EQ(diags.messages()[0],
              "error: 'test.any' op using value defined outside the region");
  }
  CapturedDiagnostics diags(&ctx);
  EXPECT_TRUE(succeeded(verify(outer.getOperation(), false)));
}

TEST_F(IRCoreTest,
       UsesInRegionsOfOpsNotIsolatedAreCheckedAgainstTheIsolatedOne) {
  // `outer` holds a region op that is not isolated, whose op uses a value
  // defined in `outer` (which stays inside) or at the top (which escapes
  // `outer`, found however deep the use).
  ctx.allowUnregisteredDialects();
  Value top = makeOp({})->getResult(0);
  for (bool escapes : {false, true}) {
    ModuleOp outer = ModuleOp::create(builder.getUnknownLoc());
    builder.insert(outer);
    OpBuilder outerBuilder(outer.getBody());
    OperationState def(builder.getUnknownLoc(), AnyOp::getOperationName());
    def.addType(builder.getI64Type());
    Value inside = outerBuilder.create(def)->getResult(0);
    OperationState holder(builder.getUnknownLoc(), "test.holder");
    holder.addRegion()->push_back(new Block());
    Operation* holderOp = outerBuilder.create(holder);
    OperationState use(builder.getUnknownLoc(), AnyOp::getOperationName());
    use.addOperands(escapes ? top : inside);
    OpBuilder(&holderOp->getRegion(0).front()).create(use);
    expectVerdictOfUse(escapes);
    outer->erase();
  }
}

TEST_F(IRCoreTest, EachOperandOfAUseIsCheckedAgainstTheIsolatedOp) {
  // Inside `outer`, a region op of two blocks: the use in the second block
  // names values of its own block, of the first block (both inside) and
  // of the top (outside), in every order; it escapes exactly when one of
  // its operands comes from the top.
  ctx.allowUnregisteredDialects();
  Value top = makeOp({})->getResult(0);
  enum Source { Own, Sibling, Top };
  const std::vector<Source> cases[] = {
      {Own, Top},     {Top, Own},          {Own, Own},    {Own, Sibling},
      {Sibling, Own}, {Own, Sibling, Top}, {Sibling, Top}};
  for (const std::vector<Source>& sources : cases) {
    ModuleOp outer = ModuleOp::create(builder.getUnknownLoc());
    builder.insert(outer);
    OperationState holder(builder.getUnknownLoc(), "test.holder");
    Region* region = holder.addRegion();
    region->push_back(new Block());
    region->push_back(new Block());
    Operation* holderOp = OpBuilder(outer.getBody()).create(holder);
    OpBuilder first(&holderOp->getRegion(0).front());
    OpBuilder second(&holderOp->getRegion(0).back());
    OperationState def(builder.getUnknownLoc(), AnyOp::getOperationName());
    def.addType(builder.getI64Type());
    Value sibling = first.create(def)->getResult(0);
    Value own = second.create(def)->getResult(0);
    OperationState use(builder.getUnknownLoc(), AnyOp::getOperationName());
    bool escapes = false;
    for (Source source : sources) {
      use.addOperands(source == Own ? own : source == Sibling ? sibling : top);
      escapes = escapes || source == Top;
    }
    second.create(use);
    expectVerdictOfUse(escapes);
    outer->erase();
  }
}

TEST_F(IRCoreTest, BlockArgumentsStayInOrderAsTheirArrayGrows) {
  // The array moves at the least room and at each power of two after it,
  // or once when room is made ahead (before the first argument or later,
  // for fewer or more arguments than are then added); every argument is
  // found again at its number, whatever its type and location, and whether
  // or not the first argument (which decides where the arguments are
  // allocated, unless room was made first) has a location.
  Type types[] = {builder.getI64Type(), builder.getI32Type()};
  Location locs[] = {builder.getUnknownLoc(), Location(LocationAttr())};
  struct Reserve {
    unsigned atArgument, count;
  };
  const std::optional<Reserve> reserves[] = {
      std::nullopt,  Reserve{0, 5}, Reserve{0, 3}, Reserve{0, 17},
      Reserve{4, 9}, Reserve{5, 1}, Reserve{16, 0}};
  for (std::optional<Reserve> reserve : reserves)
    for (bool locatedFirst : {false, true}) {
      auto locOf = [&](unsigned i) -> Location {
        return locs[(i % 3 == 0) != locatedFirst];
      };
      Block block;
      SmallVector<BlockArgument, 4> added;
      for (unsigned i = 0; i < 17; ++i) {
        if (reserve && reserve->atArgument == i)
          block.reserveArguments(reserve->count, builder.getContext());
        added.push_back(block.addArgument(types[i % 2], locOf(i)));
        ASSERT_EQ(block.getNumArguments(), i + 1);
        for (unsigned j = 0; j <= i; ++j) {
          BlockArgument arg = block.getArgument(j);
          EXPECT_EQ(arg, added[j]) << i;
          EXPECT_EQ(arg.getArgNumber(), j);
          EXPECT_EQ(arg.getOwner(), &block);
          EXPECT_EQ(arg.getType(), types[j % 2]);
          EXPECT_EQ(arg.getLoc(), locOf(j));
        }
      }
      EXPECT_EQ(block.getArguments().size(), 17u);
    }
}

TEST_F(IRCoreTest, BlockArgumentUsesAreCheckedAgainstTheIsolatedOp) {
  // A region op's block argument used in its own block stays inside; used
  // from an isolated op in that block, it escapes the isolated op.
  ctx.allowUnregisteredDialects();
  for (bool escapes : {false, true}) {
    OperationState holder(builder.getUnknownLoc(), "test.holder");
    holder.addRegion()->push_back(new Block());
    Operation* holderOp = builder.create(holder);
    Block& body = holderOp->getRegion(0).front();
    Value arg = body.addArgument(builder.getI64Type(), builder.getUnknownLoc());
    OpBuilder bodyBuilder(&body);
    if (escapes) {
      ModuleOp inner = ModuleOp::create(builder.getUnknownLoc());
      bodyBuilder.insert(inner);
      bodyBuilder.setInsertionPointToEnd(inner.getBody());
    }
    OperationState use(builder.getUnknownLoc(), AnyOp::getOperationName());
    use.addOperands(arg);
    bodyBuilder.create(use);
    expectVerdictOfUse(escapes);
    holderOp->erase();
  }
}

TEST_F(IRCoreTest, AWarningOfIRThatPassesComesOutOnce) {
  builder.create(
      OperationState(builder.getUnknownLoc(), WarnOp::getOperationName()));
  CapturedDiagnostics diags(&ctx);
  EXPECT_TRUE(succeeded(verify(module.getOperation())));
  EXPECT_EQ(diags.messages(), std::vector<std::string>{"warning: looks odd"});
}

TEST_F(IRCoreTest, InferredResultTypesAreCheckedAgainstTheOpsOwn) {
  // Only kinds with checks that wait for their regions are asked for them;
  // the inference is one such check.
  OperationName inferName(InferOp::getOperationName(), &ctx);
  EXPECT_TRUE(inferName.getModel()->hasRegionChecks());
  EXPECT_FALSE(OperationName(AnyOp::getOperationName(), &ctx)
                   .getModel()
                   ->hasRegionChecks());
  Type index = builder.getIndexType(), i64 = builder.getI64Type();
  const std::string mismatch = "error: 'test.infer' op inferred type(s) "
                               "index, index are incompatible with return "
                               "type(s) of operation ";
  struct Case {
    std::vector<Type> results;
    std::string error;
  } cases[] = {
      {{index, index}, ""},
      {{index}, mismatch + "index"},
      {{index, i64}, mismatch + "index, i64"},
      {{index, index, index}, mismatch + "index, index, index"},
      {{}, mismatch},
  };
  for (const Case& c : cases) {
    OperationState state(builder.getUnknownLoc(), inferName);
    state.addTypes(c.results);
    Operation* op = builder.create(state);
    CapturedDiagnostics diags(&ctx);
    EXPECT_EQ(failed(verify(module.getOperation())), !c.error.empty());
    EXPECT_EQ(diags.messages(), c.error.empty() ? std::vector<std::string>{}
                                                : std::vector{c.error});
    op->erase();
  }
}

TEST_F(IRCoreTest, DestinationStyleChecksNameTheOpsOwnOperandNumbers) {
  Type f32 = builder.getF32Type();
  Type tensor = RankedTensorType::get({2}, f32);
  Type memref = MemRefType::get({2}, f32);
  Type other = RankedTensorType::get({3}, f32);
  // The first operand is not an init: reports name the inits by their
  // place among all the operands.
  struct Case {
    std::vector<Type> inits, results;
    std::string error;
  } cases[] = {
      {{memref, tensor}, {tensor}, ""},
      {{f32}, {}, "expected that operand #1 is a tensor or a buffer"},
      {{tensor},
       {},
       "expected the number of tensor results (0) to be equal to the number "
       "of output tensors (1)"},
      {{memref, tensor},
       {other},
       "expected type of operand #2 (tensor<2xf32>) to match type of "
       "corresponding result (tensor<3xf32>)"},
  };
  for (const Case& c : cases) {
    SmallVector<Value, 4> operands;
    operands.push_back(makeOp({})->getResult(0));
    for (Type t : c.inits) {
      OperationState value(builder.getUnknownLoc(), AnyOp::getOperationName());
      value.addType(t);
      operands.push_back(builder.create(value)->getResult(0));
    }
    OperationState state(builder.getUnknownLoc(), DpsOp::getOperationName());
    state.addOperands(operands);
    state.addTypes(c.results);
    Operation* op = builder.create(state);
    CapturedDiagnostics diags(&ctx);
    EXPECT_EQ(failed(verify(module.getOperation())), !c.error.empty());
    EXPECT_EQ(diags.messages(),
              c.error.empty() ? std::vector<std::string>{}
                              : std::vector{"error: 'test.dps' op " + c.error});
    op->erase();
    for (Value v : operands)
      v.getDefiningOp()->erase();
  }
}

TEST_F(IRCoreTest, SymbolLookupSeesATableWhoseDialectLoadsLater) {
  // `late.table` is unknown at the first lookup and a symbol table at the
  // second, through one collection.
  ctx.allowUnregisteredDialects();
  OperationState tableState(builder.getUnknownLoc(), "late.table");
  tableState.addRegion()->push_back(new Block());
  Operation* table = builder.create(tableState);
  OpBuilder inner(&table->getRegion(0).front());
  OperationState sym(builder.getUnknownLoc(), SymOp::getOperationName());
  sym.addAttribute("sym_name", builder.getStringAttr("g"));
  Operation* g = inner.create(sym);
  Operation* user = inner.create(
      OperationState(builder.getUnknownLoc(), AnyOp::getOperationName()));

  SymbolTableCollection tables;
  FlatSymbolRefAttr ref = builder.getSymbolRefAttr("g");
  EXPECT_EQ(tables.lookupNearestSymbolFrom(user, ref), nullptr);
  ctx.getOrLoadDialect<LateDialect>();
  EXPECT_EQ(tables.lookupNearestSymbolFrom(user, ref), g);
}

TEST_F(IRCoreTest, DiagnosticsCarryTheOpPrefix) {
  CapturedDiagnostics diags(&ctx);
  Operation* op = makeOp({});
  (void)(op->emitOpError() << "requires attribute '"
                           << "grid"
                           << "'");
  ASSERT_EQ(diags.messages().size(), 1u);
  EXPECT_EQ(diags.messages()[0],
            "error: 'test.any' op requires attribute 'grid'");
}

TEST_F(IRCoreTest, SymbolOutsideASymbolTableIsRejected) {
  CapturedDiagnostics diags(&ctx);
  Operation* holder = makeOp({});
  (void)holder;
  OperationState anyWithRegion(builder.getUnknownLoc(),
                               AnyOp::getOperationName());
  Region* r = anyWithRegion.addRegion();
  r->push_back(new Block());
  Operation* container = builder.create(anyWithRegion);
  OpBuilder inner(&container->getRegion(0).front());
  OperationState sym(builder.getUnknownLoc(), SymOp::getOperationName());
  sym.addAttribute("sym_name", builder.getStringAttr("s"));
  inner.create(sym);
  EXPECT_TRUE(failed(verify(module)));
  ASSERT_FALSE(diags.messages().empty());
  EXPECT_EQ(diags.messages()[0],
            "error: 'test.sym' op symbol's parent must have the SymbolTable "
            "trait");
}
