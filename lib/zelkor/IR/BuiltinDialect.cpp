// The builtin dialect and `builtin.module`.

#include "zelkor/IR/BuiltinOps.h"

#include "zelkor/IR/Location.h"

namespace zelkor {

// The builtin types, attributes and the module op are registered with `ctx` as part of
// construction, so a builtin class that is missing from these lists is not registered here.
BuiltinDialect::BuiltinDialect(ZelkorContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<BuiltinDialect>()) {
  addTypes<IntegerType, IndexType, FloatType, NoneType, TokenType, FunctionType,
           RankedTensorType, UnrankedTensorType, MemRefType>();
  addAttributes<IntegerAttr, FloatAttr, StringAttr, UnitAttr, TypeAttr,
                ArrayAttr, SymbolRefAttr, DenseArrayAttr, DictionaryAttr,
                UnknownLoc, FileLineColLoc, NameLoc>();
  addOperations<ModuleOp>();
}

void ModuleOp::build(OpBuilder& builder, OperationState& state,
                     std::optional<StringRef> name) {
  // The block is added right away because `verify` wants exactly one block in the body, even for
  // an empty module.
  state.addRegion()->push_back(new Block());
  if (name)
    state.addAttribute("sym_name", builder.getStringAttr(*name));
}

// The context comes from `loc`. The new op is not put into any block, so the caller receives a
// detached module.
ModuleOp ModuleOp::create(Location loc, std::optional<StringRef> name) {
  OperationState state(loc, getOperationName());
  OpBuilder builder(loc.getContext());
  build(builder, state, name);
  return ModuleOp(Operation::create(state));
}

LogicalResult ModuleOp::verify() {
  Region& body = getOperation()->getRegion(0);
  // The block count comes first because `front()` below needs a block to exist.
  if (!body.hasOneBlock())
    return emitOpError("expects a body of exactly one block");
  if (body.front().getNumArguments() != 0)
    return emitOpError("expects a body without arguments");
  if (Attribute name = getOperation()->getDiscardableAttr("sym_name"))
    if (!isa<StringAttr>(name))
      return emitOpError("expects 'sym_name' to be a string attribute");
  return success();
}

// A missing name and a `sym_name` of another attribute kind both give `nullopt`, so this can be
// called before `verify`.
std::optional<StringRef> ModuleOp::getName() {
  if (auto s = dyn_cast_or_null<StringAttr>(
          getOperation()->getDiscardableAttr("sym_name")))
    return s.getValue();
  return std::nullopt;
}

AsmPrinter::~AsmPrinter() = default;
DialectAsmPrinter::~DialectAsmPrinter() = default;
OpAsmPrinter::~OpAsmPrinter() = default;
AsmParser::~AsmParser() = default;
DialectAsmParser::~DialectAsmParser() = default;
OpAsmParser::~OpAsmParser() = default;

// The diagnostic is returned still open, so a caller can stream more text after the found type.
InFlightDiagnostic AsmParser::emitTypeKindError(SMLoc loc, StringRef expected,
                                                Type found) {
  return emitError(loc) << "invalid kind of type specified: expected "
                        << expected << ", but found " << found;
}

} // namespace zelkor
