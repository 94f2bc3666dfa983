// The hand-written hooks of shard.grid and the ops that query it: textual
// forms, verification against the grid, result types and builders that the
// definitions cannot express.

#include "OpSupport.h"

#include "shard/GridOps.cpp.inc"

namespace zelkor::shard {

/// One result per listed axis, or per axis of a grid of rank `rank` when
/// none is listed.
static LogicalResult
verifyResultCountForAxes(Operation* op, ArrayRef<int16_t> axes, size_t rank) {
  // An empty list stands for all axes in order of the grid: on a grid of rank 3, no axes means
  // three results, while axes = [1] means one.
  uint64_t expected = axes.empty() ? rank : axes.size();
  uint64_t actual = op->getNumResults();
  if (actual == expected)
    return success();
  return op->emitError() << "Unexpected number of results " << actual
                         << ". Expected " << expected << ".";
}

//===----------------------------------------------------------------------===//
// shard.grid
//===----------------------------------------------------------------------===//

LogicalResult GridOp::verify() {
  // The shape is judged by itself, with no symbol lookup. An extent of 0 passes; -1 reads as 2^64
  // - 1 once unsigned and is rejected.
  ArrayRef<int64_t> shape = getShape();
  // Since a verified grid has at least one axis, a query that lists no axes must have at least one
  // result.
  if (shape.empty())
    return emitOpError("rank of grid is expected to be a positive integer");
  // Non-negative extents and the dynamic marker, read unsigned, are exactly
  // the values up to 2^63.
  for (int64_t extent : shape)
    if (static_cast<uint64_t>(extent) > (uint64_t(1) << 63))
      return emitOpError(
          "dimension size of a grid is expected to be non-negative or dynamic");
  return success();
}

// Reads `@name(shape = dims) {attrs}`, the text that print writes, so the two must change
// together.
ParseResult GridOp::parse(OpAsmParser& parser, OperationState& result) {
  StringAttr symName;
  if (parser.parseSymbolName(symName))
    return failure();
  // The name and the shape go into the properties, not into result.attributes. The dictionary
  // check at the end therefore sees only what the user wrote between the braces.
  result.getOrAddProperties<Properties>().sym_name = symName;
  DenseI64ArrayAttr shape;
  // The chain stops at the first parser that fails, so the shape is stored below only after it has
  // been read in full.
  if (parser.parseLParen() || parser.parseKeyword("shape") ||
      parser.parseEqual() || parseDimensionList(parser, shape))
    return failure();
  result.getOrAddProperties<Properties>().shape = shape;
  if (parser.parseRParen())
    return failure();
  // An entry in the dictionary that is named like an inherent attribute is passed to
  // verifyInherentAttrs; discardable entries go through without that check.
  return parseAttrDictWithInherentCheck<GridOp>(parser, result);
}

void GridOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printSymbolName(getSymName());
  printer << "(shape = ";
  printDimensionList(printer, getOperation(), getShape());
  printer << ")";
  // The name and the shape are already in the text, so only discardable attributes are left to
  // write.
  printAttrDictWithoutInherent(printer, *this);
}

//===----------------------------------------------------------------------===//
// Grid queries over a list of axes (shard.grid_shape,
// shard.process_multi_index): one form, one symbol-use rule.
//===----------------------------------------------------------------------===//

/// `[on] @grid [axes = [...]] {attrs} : types`.
template <typename OpT>
static ParseResult parseAxesQuery(OpAsmParser& parser, OperationState& result,
                                  bool withOn) {
  FlatSymbolRefAttr grid;
  // With withOn false the keyword is not looked for at all, and the form starts directly with the
  // grid reference.
  if ((withOn && parser.parseKeyword("on")) || parseGridRef(parser, grid))
    return failure();
  result.getOrAddProperties<typename OpT::Properties>().grid = grid;
  // Without the keyword the axes field is left untouched. printAxesQuery leaves the clause out for
  // a null or empty list, so both directions agree on the short form.
  if (succeeded(parser.parseOptionalKeyword("axes"))) {
    DenseI16ArrayAttr axes;
    if (parser.parseEqual() || parser.parseCustomAttributeWithFallback(axes))
      return failure();
    result.getOrAddProperties<typename OpT::Properties>().axes = axes;
  }
  if (parseAttrDictWithInherentCheck<OpT>(parser, result))
    return failure();
  // The result types are spelled out because their number depends on the rank of the grid, which
  // is not looked up while parsing. verifyAxesQuery compares the two later.
  return parseColonResultTypes(parser, result);
}

// The caller's `lead` carries the spacing and the optional "on", and has to match the withOn flag
// that the op passes to parseAxesQuery.
template <typename OpT>
static void printAxesQuery(OpT op, OpAsmPrinter& printer, StringRef lead) {
  printer << lead;
  printGridRef(printer, op.getGridAttr());
  // A null list counts as the default too, so the attribute printed below is never null.
  if (!isDefaultAxes(op.getAxesAttr())) {
    printer << " axes = ";
    printer.printStrippedAttrOrType(op.getAxesAttr());
  }
  printAttrDictWithoutInherent(printer, op);
  printResultTypes(printer, op.getOperation());
}

/// The form's type list cannot be empty: an axes query without results
/// prints in the generic form.
template <typename OpT> static bool canPrintAxesQuery(OpT op) {
  return op->getNumResults() != 0;
}

// The checks build on each other: the grid gives the rank, the rank bounds the axes, and only
// valid axes are counted against the results. On a grid of rank 2, axes = [0, 2] is reported as an
// axis out of bounds, whatever the number of results.
template <typename OpT>
static LogicalResult verifyAxesQuery(OpT op,
                                     SymbolTableCollection& symbolTable) {
  FailureOr<GridOp> grid =
      getGridAndVerify(op.getOperation(), op.getGridAttr(), symbolTable);
  // getGridAndVerify has already emitted the error, so nothing is added here.
  if (failed(grid))
    return failure();
  ArrayRef<int16_t> axes = op.getAxes();
  ArrayRef<int64_t> shape = grid->getShape();
  if (failed(verifyGridAxes(op.getLoc(), axes, *grid, shape)))
    return failure();
  return verifyResultCountForAxes(op.getOperation(), axes, shape.size());
}

//===----------------------------------------------------------------------===//
// shard.grid_shape
//===----------------------------------------------------------------------===//

void GridShapeOp::build(OpBuilder& builder, OperationState& state,
                        GridOp grid) {
  build(builder, state, grid, {});
}

void GridShapeOp::build(OpBuilder& builder, OperationState& state, GridOp grid,
                        ArrayRef<int16_t> axes) {
  // Mirrors the rule in verifyResultCountForAxes. For a 2x3x4 grid, an empty list yields three
  // index results and axes = [2] yields one.
  size_t count = axes.empty() ? grid.getShape().size() : axes.size();
  SmallVector<Type, 4> types(count, builder.getIndexType());
  // The op keeps the grid by symbol name only, so later renaming of the grid has to update this
  // reference as well.
  build(builder, state, TypeRange(types), grid.getSymName(), axes);
}

void GridShapeOp::build(OpBuilder& builder, OperationState& state,
                        StringRef grid, ArrayRef<int16_t> axes) {
  // Only the name is known here, not the rank, so the count comes from the list alone. Callers
  // must list the axes: an empty list makes no results, which verifyAxesQuery does not accept. For
  // all axes, use an overload that takes the GridOp.
  SmallVector<Type, 4> types(axes.size(), builder.getIndexType());
  build(builder, state, TypeRange(types), grid, axes);
}

ParseResult GridShapeOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseAxesQuery<GridShapeOp>(parser, result, /*withOn=*/false);
}

void GridShapeOp::print(OpAsmPrinter& printer) {
  printAxesQuery(*this, printer, " ");
}

bool GridShapeOp::canPrintCustomForm() { return canPrintAxesQuery(*this); }

LogicalResult
GridShapeOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  return verifyAxesQuery(*this, symbolTable);
}

//===----------------------------------------------------------------------===//
// shard.process_multi_index
//===----------------------------------------------------------------------===//

void ProcessMultiIndexOp::build(OpBuilder& builder, OperationState& state,
                                GridOp grid) {
  // One index per grid axis, the count that the verifier expects for the empty axes list passed
  // below.
  SmallVector<Type, 4> types(grid.getShape().size(), builder.getIndexType());
  build(builder, state, TypeRange(types), grid.getSymName(),
        ArrayRef<int16_t>());
}

void ProcessMultiIndexOp::build(OpBuilder& builder, OperationState& state,
                                StringRef grid, ArrayRef<int16_t> axes) {
  // As with the name-based builder of shard.grid_shape, the axes must be listed, because the rank
  // cannot be read from a name.
  SmallVector<Type, 4> types(axes.size(), builder.getIndexType());
  build(builder, state, TypeRange(types), grid, axes);
}

ParseResult ProcessMultiIndexOp::parse(OpAsmParser& parser,
                                       OperationState& result) {
  return parseAxesQuery<ProcessMultiIndexOp>(parser, result, /*withOn=*/true);
}

void ProcessMultiIndexOp::print(OpAsmPrinter& printer) {
  printAxesQuery(*this, printer, " on ");
}

bool ProcessMultiIndexOp::canPrintCustomForm() {
  return canPrintAxesQuery(*this);
}

LogicalResult
ProcessMultiIndexOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  return verifyAxesQuery(*this, symbolTable);
}

//===----------------------------------------------------------------------===//
// shard.process_linear_index
//===----------------------------------------------------------------------===//

void ProcessLinearIndexOp::build(OpBuilder& builder, OperationState& state,
                                 GridOp grid) {
  // No result type is passed on; inferReturnTypes fixes it as a single index.
  build(builder, state, grid.getSymName());
}

// The result type depends on neither operands nor attributes, so those parameters stay unnamed and
// inference cannot fail.
LogicalResult ProcessLinearIndexOp::inferReturnTypes(
    ZelkorContext* context, std::optional<Location>, ValueRange, DictionaryAttr,
    OpaqueProperties, RegionRange, SmallVectorImpl<Type>& inferredReturnTypes) {
  // Drops whatever the caller's vector held, so that exactly one type comes back.
  inferredReturnTypes.clear();
  inferredReturnTypes.push_back(context->getCommon().index);
  return success();
}

ParseResult ProcessLinearIndexOp::parse(OpAsmParser& parser,
                                        OperationState& result) {
  if (parseOnGrid<ProcessLinearIndexOp>(parser, result) ||
      parseAttrDictWithInherentCheck<ProcessLinearIndexOp>(parser, result))
    return failure();
  // The op has exactly one result, so a single type is read here instead of the list that the axes
  // queries take.
  IndexType type;
  if (parser.parseColonType(type))
    return failure();
  result.addType(type);
  return success();
}

void ProcessLinearIndexOp::print(OpAsmPrinter& printer) {
  printOnGrid(printer, *this);
  printAttrDictWithoutInherent(printer, *this);
  printResultTypes(printer, getOperation());
}

LogicalResult
ProcessLinearIndexOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  // There are no axes to check, so finding the grid is enough; the grid itself is dropped when the
  // result becomes a LogicalResult.
  return getGridAndVerify(getOperation(), getGridAttr(), symbolTable);
}

//===----------------------------------------------------------------------===//
// shard.neighbors_linear_indices
//===----------------------------------------------------------------------===//

LogicalResult NeighborsLinearIndicesOp::inferReturnTypes(
    ZelkorContext* context, std::optional<Location>, ValueRange, DictionaryAttr,
    OpaqueProperties, RegionRange, SmallVectorImpl<Type>& inferredReturnTypes) {
  inferredReturnTypes.clear();
  IndexType index = context->getCommon().index;
  inferredReturnTypes.append({index, index});
  return success();
}

ParseResult NeighborsLinearIndicesOp::parse(OpAsmParser& parser,
                                            OperationState& result) {
  // The operands are kept unresolved until the rest of the form has been read, and are turned into
  // values in the last step.
  SmallVector<OpAsmParser::UnresolvedOperand, 4> device;
  if (parseOnGrid<NeighborsLinearIndicesOp>(parser, result) ||
      parser.parseLSquare() || parser.parseOperandList(device) ||
      parser.parseRSquare())
    return failure();
  DenseI16ArrayAttr splitAxes;
  // Unlike `axes` in the queries above, this clause is mandatory, even when its list is empty.
  if (parser.parseKeyword("split_axes") || parser.parseEqual() ||
      parser.parseCustomAttributeWithFallback(splitAxes))
    return failure();
  result.getOrAddProperties<Properties>().split_axes = splitAxes;
  if (parseAttrDictWithInherentCheck<NeighborsLinearIndicesOp>(parser, result))
    return failure();
  if (parseColonResultTypes(parser, result))
    return failure();
  // The text gives no operand types: each operand in the brackets is resolved as an index.
  // Printing an operand of another type would lose that type.
  return parser.resolveOperands(device, parser.getBuilder().getIndexType(),
                                result.operands);
}

void NeighborsLinearIndicesOp::print(OpAsmPrinter& printer) {
  printOnGrid(printer, *this);
  printer << "[";
  printer.printOperands(getOperation()->getOperands());
  printer << "] split_axes = ";
  // Written without a test for the default, because parse requires the clause.
  printer.printStrippedAttrOrType(getSplitAxesAttr());
  printAttrDictWithoutInherent(printer, *this);
  printResultTypes(printer, getOperation());
}

LogicalResult
NeighborsLinearIndicesOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  return getGridAndVerify(getOperation(), getGridAttr(), symbolTable);
}

} // namespace zelkor::shard
