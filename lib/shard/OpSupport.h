// What the hand-written hooks of the shard ops share: the grid lookup and
// the grid-axis check, the attribute dictionary of the op forms, and small
// readers and writers of their text. Private to lib/shard.
#ifndef SHARD_LIB_OPSUPPORT_H
#define SHARD_LIB_OPSUPPORT_H

#include "shard/ShardOps.h"

namespace zelkor::shard {

/// The op's discardable attributes; every inherent attribute is named by
/// the op's form (or left out as its default), so none of them is shown.
/// Most ops have none, and then the printer is not called.
template <typename OpT>
void printAttrDictWithoutInherent(OpAsmPrinter& printer, OpT op) {
  ArrayRef<NamedAttribute> attrs = op->getDiscardableAttrs();
  if (!attrs.empty())
    printer.printOptionalAttrDict(attrs, OpT::getAttributeNames());
}

/// Whether an entry of `attrs` is named like one of the op's inherent
/// attributes, `names`.
bool hasInherentName(const NamedAttrList& attrs, ArrayRef<StringAttr> names);

/// The parse-error callback of an op form's attribute dictionary: checks of
/// inherent entries read like verifier messages, located where the
/// dictionary starts. A dictionary of discardable entries alone, the usual
/// one, has nothing to check.
template <typename OpT>
ParseResult parseAttrDictWithInherentCheck(OpAsmParser& parser,
                                           OperationState& result) {
  SMLoc loc = parser.getCurrentLocation();
  if (parser.parseOptionalAttrDict(result.attributes))
    return failure();
  if (result.attributes.empty() ||
      !hasInherentName(result.attributes, result.name.getAttributeNames()))
    return success();
  return OpT::verifyInherentAttrs(
      result.name, result.attributes, [&]() -> InFlightDiagnostic {
        return parser.emitError(loc)
               << "'" << result.name.getStringRef() << "' op ";
      });
}

/// The number of dynamic markers among `entries`.
size_t countDynamicEntries(ArrayRef<int64_t> entries);

/// Whether a mixed static/dynamic list pairs each dynamic marker with one of
/// `values` and leaves none over, so that its text form can express it (a
/// missing list counts as an empty one).
bool listMatchesValues(DenseI64ArrayAttr list, size_t values);

/// A grid reference: any attribute that is a symbol reference without
/// nested references.
ParseResult parseGridRef(OpAsmParser& parser, FlatSymbolRefAttr& grid);

/// "on" and a grid reference, stored in the `grid` field of the record
/// being gathered.
template <typename OpT>
ParseResult parseOnGrid(OpAsmParser& parser, OperationState& result) {
  FlatSymbolRefAttr grid;
  if (parser.parseKeyword("on") || parseGridRef(parser, grid))
    return failure();
  result.getOrAddProperties<typename OpT::Properties>().grid = grid;
  return success();
}

/// `@grid`, a grid reference, written as the symbol name it holds (a
/// cleared reference goes through the attribute printer).
void printGridRef(OpAsmPrinter& printer, FlatSymbolRefAttr grid);

/// ` on @grid`, the op's grid reference.
template <typename OpT> void printOnGrid(OpAsmPrinter& printer, OpT op) {
  printer << " on ";
  printGridRef(printer, op.getGridAttr());
}

/// `: type, type, ...`, added to the result types.
ParseResult parseColonResultTypes(OpAsmParser& parser, OperationState& result);

/// ` : ` and the op's result types, comma-separated.
void printResultTypes(OpAsmPrinter& printer, Operation* op);

/// Whether a defaulted 16-bit axis list holds its default; a cleared field
/// counts as the default.
bool isDefaultAxes(DenseI16ArrayAttr axes);

/// The `shard.grid` that an op's `grid` reference names, as seen from the
/// op.
FailureOr<GridOp> getGridAndVerify(Operation* op, FlatSymbolRefAttr gridSymbol,
                                   SymbolTableCollection& symbolTable);

/// No axis twice, and every axis a 0-based axis of `grid`, whose extents
/// the caller has read as `gridShape`. The rank is compared and printed at
/// 64 bits: a grid may have more axes than a 16-bit axis number can count.
LogicalResult verifyGridAxes(Location loc, ArrayRef<int16_t> axes, GridOp grid,
                             ArrayRef<int64_t> gridShape);

} // namespace zelkor::shard

#endif
