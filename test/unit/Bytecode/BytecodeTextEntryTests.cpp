// Attributes and types without a bytecode encoding are stored by their text:
// text that reads back as itself round-trips, and the writer refuses a file
// whose text would not, rather than write one the reader refuses or reads
// as other IR.

#include "BytecodeTestDialect.h"

using namespace zelkor;
using namespace bctest;

namespace {

/// `#bctext.readable`, which its dialect reads back, and
/// `#bctext.unreadable`, which it prints but refuses to read; neither has a
/// bytecode encoding.
class ReadableAttr : public AttrBase<ReadableAttr, Attribute,
                                     zelkor::detail::EmptyAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "bctext.readable";
  static ReadableAttr get(ZelkorContext* ctx) {
    return getUniqued<ReadableAttr>(ctx, 0);
  }
};

class UnreadableAttr : public AttrBase<UnreadableAttr, Attribute,
                                       zelkor::detail::EmptyAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "bctext.unreadable";
  static UnreadableAttr get(ZelkorContext* ctx) {
    return getUniqued<UnreadableAttr>(ctx, 0);
  }
};

class TextEntryDialect : public Dialect {
public:
  explicit TextEntryDialect(ZelkorContext* ctx)
      : Dialect("bctext", ctx, TypeID::get<TextEntryDialect>()) {
    addAttributes<ReadableAttr, UnreadableAttr>();
  }
  static StringRef getDialectNamespace() { return "bctext"; }

  Attribute parseAttribute(DialectAsmParser& parser, Type) const override {
    if (succeeded(parser.parseOptionalKeyword("readable")))
      return ReadableAttr::get(getContext());
    (void)parser.emitError(parser.getCurrentLocation(), "not readable");
    return {};
  }
  void printAttribute(Attribute attr,
                      DialectAsmPrinter& printer) const override {
    printer << (isa<ReadableAttr>(attr) ? "readable" : "unreadable");
  }
};

class BytecodeTextEntry : public ::testing::Test {
protected:
  BytecodeTextEntry() : log(&ctx) {
    ctx.getOrLoadDialect<BytecodeTestDialect>();
    ctx.getOrLoadDialect<TextEntryDialect>();
  }
  /// A module holding one `bctest.any` with the discardable attribute
  /// `tag = attr`.
  OwningOpRef<> makeModule(Attribute attr) {
    OpBuilder b(&ctx);
    ModuleOp module = ModuleOp::create(b.getUnknownLoc());
    b.setInsertionPointToEnd(module.getBody());
    OperationState state(b.getUnknownLoc(), "bctest.any");
    state.addAttribute("tag", attr);
    b.create(state);
    return OwningOpRef<>(module.getOperation());
  }

  ZelkorContext ctx;
  DiagnosticLog log;
};

TEST_F(BytecodeTextEntry, TextThatReadsBackRoundTrips) {
  OwningOpRef<> module = makeModule(ReadableAttr::get(&ctx));
  for (int64_t version : {5, 6}) {
    std::string bytes = writeToString(module.get(), version);
    ASSERT_FALSE(bytes.empty());
    OwningOpRef<> back = readBytecode(bytes, &ctx, "t.zirbc");
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameIR(module.get(), back.get()));
  }
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(BytecodeTextEntry, TextThatDoesNotReadBackIsRefused) {
  OwningOpRef<> module = makeModule(UnreadableAttr::get(&ctx));
  for (int64_t version : {5, 6}) {
    log.entries.clear();
    EXPECT_EQ(writeToString(module.get(), version), "");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message,
              "cannot write '#bctext.unreadable' as bytecode: it has no "
              "bytecode encoding and its text does not read back");
  }
}

} // namespace
