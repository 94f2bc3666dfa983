// The text-syntax tests' own dialect, `tasm`, and their fixture.
#ifndef ZELKOR_TEST_UNIT_ASMPARSER_ASMTESTDIALECT_H
#define ZELKOR_TEST_UNIT_ASMPARSER_ASMTESTDIALECT_H

// The `tasm` dialect: just enough ops, one attribute and one type to drive
// every reader of the op parser and every path of the printer.

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include <gtest/gtest.h>

#include <string>

namespace tasm {
using namespace zelkor;

/// `#tasm.word` / `#tasm<some words>`: the words of its body, joined by
/// single spaces. The body `fail` reports "tasm attribute failed"; the body
/// `quiet` fails without a message; a body that is itself an attribute
/// (`#tasm<#tasm.x>`) reads as the text "nested".
class TextAttr
    : public AttrBase<TextAttr, Attribute, zelkor::detail::StringAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "tasm.text";
  static TextAttr get(ZelkorContext* ctx, StringRef text) {
    return getUniqued<TextAttr>(ctx, {text, Type()});
  }
  StringRef getText() const { return getImpl()->get<0>(); }
};

/// `!tasm.box`.
class BoxType
    : public TypeBase<BoxType, Type, zelkor::detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "tasm.box";
  static BoxType get(ZelkorContext* ctx) { return getUniqued<BoxType>(ctx, 0); }
  static Type parse(AsmParser& parser) { return get(parser.getContext()); }
  void print(AsmPrinter&) const {}
};

/// `tasm.read <reader> <text>`: reads its text with the named reader of
/// the op parser and keeps what it read in the discardable `value`.
class ReadOp : public Op<ReadOp, OpTrait::ZeroOperands, OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "tasm.read"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    StringRef reader;
    if (parser.parseKeyword(&reader))
      return failure();
    Builder b(parser.getContext());
    Attribute value;
    if (reader == "flat") {
      FlatSymbolRefAttr a;
      if (parser.parseAttribute(a, b.getNoneType()))
        return failure();
      value = a;
    } else if (reader == "index") {
      IntegerAttr a;
      if (parser.parseAttribute(a, b.getIndexType()))
        return failure();
      value = a;
    } else if (reader == "tensor") {
      TensorType t;
      if (parser.parseType(t))
        return failure();
      value = TypeAttr::get(t);
    } else if (reader == "box") {
      BoxType t;
      if (parser.parseCustomTypeWithFallback(t))
        return failure();
      value = TypeAttr::get(t);
    } else if (reader == "symbol") {
      StringAttr s;
      if (parser.parseSymbolName(s))
        return failure();
      value = s;
    } else if (reader == "kwstr") {
      std::string s;
      if (parser.parseKeywordOrString(&s))
        return failure();
      value = b.getStringAttr(s);
    } else if (reader == "axes") {
      DenseI16ArrayAttr a;
      if (parser.parseCustomAttributeWithFallback(a))
        return failure();
      value = a;
    } else if (reader == "flags") {
      DenseBoolArrayAttr a;
      if (parser.parseCustomAttributeWithFallback(a))
        return failure();
      value = a;
    } else if (reader == "i64s") {
      DenseI64ArrayAttr a;
      if (parser.parseCustomAttributeWithFallback(a))
        return failure();
      value = a;
    } else if (reader == "dims") {
      SmallVector<int64_t, 4> dims;
      if (parser.parseDimensionList(dims, /*allowDynamic=*/true,
                                    /*withTrailingX=*/false))
        return failure();
      value = b.getDenseI64ArrayAttr(dims);
    } else if (reader == "i16") {
      int16_t v;
      if (parser.parseInteger(v))
        return failure();
      value = b.getI16IntegerAttr(v);
    } else if (reader == "list") {
      SmallVector<Attribute, 4> items;
      if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square,
                                         [&]() -> ParseResult {
                                           Attribute item;
                                           if (parser.parseAttribute(item))
                                             return failure();
                                           items.push_back(item);
                                           return success();
                                         }))
        return failure();
      value = b.getArrayAttr(items);
    } else {
      return parser.emitError(parser.getNameLoc(), "unknown reader");
    }
    state.addAttribute("value", value);
    return parser.parseOptionalAttrDict(state.attributes);
  }
};

/// `test results = tasm.hint {names = ["a", "", "b"]}` in the generic
/// form: results named after the non-empty strings of `names`.
class HintOp : public Op<HintOp, OpTrait::VariadicOperands,
                         OpTrait::VariadicResults, OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "tasm.hint"; }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    auto names = getOperation()->getAttrOfType<ArrayAttr>("names");
    if (!names)
      return;
    for (size_t i = 0; i < names.size(); ++i)
      if (auto s = dyn_cast<StringAttr>(names[i]))
        setName(getOperation()->getResult(static_cast<unsigned>(i)),
                s.getValue());
  }
};

/// An op with one region isolated from above.
class IsolatedOp : public Op<IsolatedOp, OpTrait::OneRegion,
                             OpTrait::ZeroResults, OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "tasm.isolated"; }
};

/// An op with any number of regions, isolated from above.
class IsolatedRegionsOp : public Op<IsolatedRegionsOp, OpTrait::ZeroResults,
                                    OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "tasm.isolated_regions"; }
};

/// `%r = tasm.custom %x : i32` (result typed like the operand); it fails
/// verification when it carries a `bad` attribute.
class CustomOp : public Op<CustomOp, OpTrait::OneOperand, OpTrait::OneResult,
                           OpAsmOpInterface::Trait> {
public:
  using Op::Op;
  static StringRef getOperationName() { return "tasm.custom"; }
  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    OpAsmParser::UnresolvedOperand operand;
    Type type;
    if (parser.parseOperand(operand) ||
        parser.parseOptionalAttrDict(state.attributes) ||
        parser.parseColonType(type) ||
        parser.resolveOperand(operand, type, state.operands))
      return failure();
    state.addType(type);
    return success();
  }
  void print(OpAsmPrinter& p) {
    p << " ";
    p.printOperand(getOperation()->getOperand(0));
    p.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
    p << " : " << getOperation()->getResult(0).getType();
  }
  LogicalResult verify() {
    if (getOperation()->hasAttr("bad"))
      return emitOpError("is bad");
    return success();
  }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    setName(getOperation()->getResult(0), "custom");
  }
};

class TestDialect : public Dialect {
public:
  explicit TestDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<TestDialect>()) {
    addOperations<ReadOp, HintOp, IsolatedOp, IsolatedRegionsOp, CustomOp>();
    addAttributes<TextAttr>();
    addTypes<BoxType>();
  }
  static StringRef getDialectNamespace() { return "tasm"; }

  Attribute parseAttribute(DialectAsmParser& parser, Type) const override {
    if (parser.getFullSymbolSpec().starts_with("#")) {
      Attribute inner;
      if (parser.parseAttribute(inner))
        return {};
      return TextAttr::get(parser.getContext(), "nested");
    }
    std::string text, word;
    while (succeeded(parser.parseOptionalKeywordOrString(&word))) {
      if (!text.empty())
        text += ' ';
      text += word;
    }
    if (text == "fail")
      return (void)parser.emitError(parser.getNameLoc(),
                                    "tasm attribute failed"),
             Attribute();
    if (text == "quiet" || text.empty())
      return {};
    return TextAttr::get(parser.getContext(), text);
  }
  void printAttribute(Attribute attr, DialectAsmPrinter& p) const override {
    p << cast<TextAttr>(attr).getText();
  }
  Type parseType(DialectAsmParser& parser) const override {
    if (failed(parser.parseOptionalKeyword("box")))
      return {};
    return BoxType::get(parser.getContext());
  }
  bool typesReadOnlyTheirSpelling() const override { return true; }
  void printType(Type, DialectAsmPrinter& p) const override { p << "box"; }
};

/// A context with the test dialect, unregistered ops allowed, and helpers
/// that parse and print text and collect diagnostics as the driver prints
/// them.
class AsmTest : public ::testing::Test {
protected:
  AsmTest()
      : handler(&ctx, [this](Diagnostic& d) {
          raw_string_ostream os(diagnostics);
          printDiagnostic(os, d);
          return success();
        }) {
    ctx.allowUnregisteredDialects();
    ctx.getOrLoadDialect<TestDialect>();
  }

  /// The printed form of `text` (not verified), or its diagnostics when it
  /// does not parse.
  std::string print(StringRef text, OpPrintingFlags flags = {}) {
    diagnostics.clear();
    OwningOpRef<> op = parseSourceString(text, &ctx, "t.zir");
    if (!op)
      return diagnostics;
    std::string out;
    raw_string_ostream os(out);
    op->print(os, flags);
    return out;
  }

  /// The diagnostics of parsing `text` (empty when it is accepted).
  std::string errors(StringRef text) {
    diagnostics.clear();
    (void)parseSourceString(text, &ctx, "t.zir");
    return diagnostics;
  }

  ZelkorContext ctx;
  std::string diagnostics;
  ScopedDiagnosticHandler handler;
};

/// The body of a printed module: its lines without the `module {` and `}`
/// lines and with two spaces of indentation less.
inline std::string moduleBody(const std::string& printed) {
  std::string body;
  size_t start = printed.find('\n');
  size_t end = printed.rfind('\n');
  if (start == std::string::npos || end <= start)
    return printed;
  std::string inner = printed.substr(start + 1, end - start);
  size_t pos = 0;
  while (pos < inner.size()) {
    size_t eol = inner.find('\n', pos);
    std::string line = inner.substr(pos, eol - pos);
    body += line.substr(line.rfind("  ", 0) == 0 ? 2 : 0) + "\n";
    pos = eol + 1;
  }
  return body;
}

} // namespace tasm

#endif
