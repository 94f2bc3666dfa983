// The custom form of `builtin.module`: `module @name attributes {...} {`
// followed by its body.

#include "zelkor/IR/BuiltinOps.h"

#include "zelkor/IR/SymbolTable.h"

namespace zelkor {

ParseResult ModuleOp::parse(OpAsmParser& parser, OperationState& state) {
  StringAttr name;
  if (succeeded(parser.parseOptionalSymbolName(name)))
    state.addAttribute(::zelkor::SymbolTable::getSymbolAttrName(), name);
  if (parser.parseOptionalAttrDictWithKeyword(state.attributes))
    return failure();
  Region* body = state.addRegion();
  if (parser.parseRegion(*body))
    return failure();
  if (body->empty())
    body->emplaceBlock();
  return success();
}

void ModuleOp::print(OpAsmPrinter& printer) {
  Operation* op = getOperation();
  if (auto name = op->getAttrOfType<StringAttr>(
          ::zelkor::SymbolTable::getSymbolAttrName())) {
    printer << " ";
    printer.printSymbolName(name.getValue());
  }
  printer.printOptionalAttrDictWithKeyword(op->getDiscardableAttrs(),
                                           {StringRef("sym_name")});
  printer << " ";
  // A module's body has no terminator of its own: an op there that is one
  // (in IR that does not verify) is printed like any other.
  printer.printRegion(getBodyRegion(), /*printEntryBlockArgs=*/false);
}

} // namespace zelkor
