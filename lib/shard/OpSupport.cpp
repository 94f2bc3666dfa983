// The helpers that the hand-written hooks of the shard ops share, and
// getMixedAsValues.

#include "OpSupport.h"

#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Utils/StaticValueUtils.h"

#include <algorithm>

namespace zelkor::shard {

size_t countDynamicEntries(ArrayRef<int64_t> entries) {
  return std::count(entries.begin(), entries.end(), kDynamic);
}

bool listMatchesValues(DenseI64ArrayAttr list, size_t values) {
  return countDynamicEntries(list ? list.asArrayRef() : ArrayRef<int64_t>()) ==
         values;
}

SmallVector<Value> getMixedAsValues(OpBuilder builder, const Location& loc,
                                    ArrayRef<int64_t> statics,
                                    ValueRange dynamics, Type type) {
  size_t markers = std::count(statics.begin(), statics.end(), kDynamic);
  if (markers > dynamics.size())
    reportFatalError("getMixedAsValues: the static list has more dynamic "
                     "entries than values were given");
  IntegerType i64 = builder.getI64Type();
  if (!type)
    type = i64;
  SmallVector<Value> values;
  values.reserve(statics.size());
  size_t next = 0;
  for (int64_t entry : statics) {
    if (entry == kDynamic) {
      values.push_back(dynamics[next++]);
      continue;
    }
    // The value attribute has the constant's own type where that is an
    // integer type, so that an i32 constant holds an i32 value.
    TypedAttr value = isa<IntegerType>(type)
                          ? builder.getIntegerAttr(type, entry)
                          : builder.getIndexAttr(entry);
    values.push_back(
        arith::ConstantOp::create(builder, loc, type, value).getResult());
  }
  return values;
}

bool hasInherentName(const NamedAttrList& attrs, ArrayRef<StringAttr> names) {
  for (const NamedAttribute& entry : attrs) {
    StringRef name = entry.getNameStr();
    for (StringAttr inherent : names)
      if (inherent.getValue() == name)
        return true;
  }
  return false;
}

ParseResult parseGridRef(OpAsmParser& parser, FlatSymbolRefAttr& grid) {
  return parser.parseAttribute(grid, parser.getBuilder().getNoneType());
}

void printGridRef(OpAsmPrinter& printer, FlatSymbolRefAttr grid) {
  // As an attribute (null too): a printer may know that its name is a
  // plain identifier.
  printer.printAttribute(grid);
}

ParseResult parseColonResultTypes(OpAsmParser& parser, OperationState& result) {
  // Read straight into the result types: an op that fails to parse is not
  // made, so what a failed list leaves there does not matter.
  return parser.parseColonTypeList(result.types);
}

void printResultTypes(OpAsmPrinter& printer, Operation* op) {
  printer << " : ";
  bool first = true;
  for (Value result : op->getResults()) {
    if (!first)
      printer << ", ";
    first = false;
    printer.printType(result.getType());
  }
}

bool isDefaultAxes(DenseI16ArrayAttr axes) {
  // Every empty 16-bit list is the one uniqued attribute: its size says
  // so without looking the empty list up again.
  return !axes || axes.size() == 0;
}

namespace {
/// The report of a grid reference that names no grid.
[[gnu::cold, gnu::noinline]] LogicalResult
emitUndefinedGrid(Operation* op, FlatSymbolRefAttr gridSymbol) {
  if (!gridSymbol)
    return op->emitError() << "Undefined required grid symbol: the op names "
                              "no grid.";
  return op->emitError() << "Undefined required grid symbol \""
                         << gridSymbol.getValue() << "\".";
}
} // namespace

FailureOr<GridOp> getGridAndVerify(Operation* op, FlatSymbolRefAttr gridSymbol,
                                   SymbolTableCollection& symbolTable) {
  if (gridSymbol)
    if (auto grid = symbolTable.lookupNearestSymbolFrom<GridOp>(op, gridSymbol))
      return grid;
  return emitUndefinedGrid(op, gridSymbol);
}

namespace {
/// Whether an axis occurs twice: the short lists that ops name are compared
/// pairwise in place, longer ones sorted.
bool hasDuplicateAxes(ArrayRef<int16_t> axes) {
  if (axes.size() <= 8) {
    for (size_t i = 1; i < axes.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (axes[i] == axes[j])
          return true;
    return false;
  }
  SmallVector<int16_t, 20> sorted(axes.begin(), axes.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

/// The report of grid axes that fail `verifyGridAxes`: a repeated axis,
/// else the first axis outside a grid of rank `rank`.
[[gnu::cold, gnu::noinline]] LogicalResult
emitGridAxesError(Location loc, ArrayRef<int16_t> axes, int64_t rank,
                  GridOp grid) {
  if (hasDuplicateAxes(axes))
    return emitError(loc) << "Grid axes contains duplicate elements.";
  for (int16_t axis : axes)
    if (axis < 0 || axis >= rank)
      return emitError(loc)
             << "0-based grid axis index " << static_cast<int64_t>(axis)
             << " is out of bounds. The referenced grid \"" << grid.getSymName()
             << "\" is of rank " << rank << ".";
  return failure();
}
} // namespace

LogicalResult verifyGridAxes(Location loc, ArrayRef<int16_t> axes, GridOp grid,
                             ArrayRef<int64_t> gridShape) {
  int64_t rank = static_cast<int64_t>(gridShape.size());
  for (int16_t axis : axes)
    if (axis < 0 || axis >= rank)
      return emitGridAxesError(loc, axes, rank, grid);
  // One axis, the usual list, cannot repeat.
  if (axes.size() > 1 && hasDuplicateAxes(axes))
    return emitGridAxesError(loc, axes, rank, grid);
  return success();
}

} // namespace zelkor::shard
