// The hand-written hooks of the twelve collectives (shard.all_gather to
// shard.shift): their textual forms, their checks against the grid they
// name, their hand-written builders and the pattern that removes a
// collective over no grid axes. Everything it defines besides the op
// members is file-local.

#include "OpSupport.h"

#include "zelkor/Dialect/Utils/StaticValueUtils.h"
#include "zelkor/Rewrite/PatternMatch.h"

#include <algorithm>
#include <optional>

namespace zelkor::shard {

//===----------------------------------------------------------------------===//
// Collectives: canonicalization
//===----------------------------------------------------------------------===//

namespace {
/// Removes a collective over no grid axes whose result type is its input
/// type: its device group is the device alone, so the result is the input.
/// Nothing else of the op is looked at, not even its grid.
template <typename OpT>
class EmptyGridAxesCanonicalizationPattern
    : public OpOrInterfaceRewritePatternBase<OpT> {
public:
  using OpOrInterfaceRewritePatternBase<OpT>::OpOrInterfaceRewritePatternBase;

  LogicalResult matchAndRewrite(OpT op,
                                PatternRewriter& rewriter) const override {
    // An op that was never verified may lack its input or result.
    if (op->getNumOperands() == 0 || op->getNumResults() != 1)
      return failure();
    if (!op.getGridAxes().empty())
      return failure();
    Value input = op.getInput();
    Value result = op.getResult();
    if (input.getType() != result.getType())
      return failure();
    rewriter.replaceAllUsesWith(result, input);
    rewriter.eraseOp(op);
    return success();
  }
};
} // namespace

} // namespace zelkor::shard

// The generated part registers the pattern above for every collective
// whose definition names it.
#include "shard/CollectiveOps.cpp.inc"

namespace zelkor::shard {

//===----------------------------------------------------------------------===//
// Collectives: textual form
//===----------------------------------------------------------------------===//

/// Reads what every collective starts with: the input, "on", the grid
/// reference and the optional "grid_axes = [...]" clause. Stores the grid
/// and the axes (when written) in the record being gathered.
template <typename OpT>
static ParseResult parseCollectiveStart(OpAsmParser& parser,
                                        OperationState& result,
                                        OpAsmParser::UnresolvedOperand& input) {
  if (parser.parseOperand(input) || parseOnGrid<OpT>(parser, result))
    return failure();
  if (failed(parser.parseOptionalKeyword("grid_axes")))
    return success();
  DenseI16ArrayAttr gridAxes;
  if (parser.parseEqual() || parser.parseCustomAttributeWithFallback(gridAxes))
    return failure();
  result.getOrAddProperties<typename OpT::Properties>().grid_axes = gridAxes;
  return success();
}

template <typename OpT>
static void printCollectiveStart(OpAsmPrinter& printer, OpT op) {
  printer << " ";
  printer.printOperand(op.getInput());
  printOnGrid(printer, op);
  if (!isDefaultAxes(op.getGridAxesAttr())) {
    printer << " grid_axes = ";
    printer.printStrippedAttrOrType(op.getGridAxesAttr());
  }
}

/// `name = <integer>`, the integer read with `type` (index for the axis
/// attributes, i64 for `offset`).
static ParseResult parseIntegerClause(OpAsmParser& parser, StringRef name,
                                      Type type, IntegerAttr& value) {
  if (parser.parseKeyword(name) || parser.parseEqual() ||
      parser.parseAttribute(value, type))
    return failure();
  return success();
}

static void printIntegerClause(OpAsmPrinter& printer, StringRef name,
                               IntegerAttr value) {
  printer << " " << name << " = ";
  // An index (every axis) is written as its signed value, as the attribute
  // writer would write it.
  if (value && isa<IndexType>(value.getType()) &&
      value.getValue().getBitWidth() <= 64) {
    printer << value.getInt();
    return;
  }
  printer.printAttributeWithoutType(value);
}

/// The optional "reduction = <kind>" clause.
static ParseResult parseReductionClause(OpAsmParser& parser,
                                        ReductionKindAttr& reduction) {
  if (failed(parser.parseOptionalKeyword("reduction")))
    return success();
  if (parser.parseEqual() || parser.parseCustomAttributeWithFallback(reduction))
    return failure();
  return success();
}

/// Written unless it holds the default, sum; a cleared field counts as the
/// default.
static void printReductionClause(OpAsmPrinter& printer,
                                 ReductionKindAttr reduction) {
  if (!reduction || reduction.getValue() == ReductionKind::Sum)
    return;
  printer << " reduction = ";
  printer.printStrippedAttrOrType(reduction);
}

/// `name = [1, %c, 3]`: a device list whose values become the op's
/// coordinate operands.
static ParseResult
parseDeviceClause(OpAsmParser& parser, StringRef name,
                  SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                  DenseI64ArrayAttr& list) {
  if (parser.parseKeyword(name) || parser.parseEqual() ||
      parseDynamicIndexList(parser, values, list))
    return failure();
  return success();
}

/// ` name = [1, %c, 3]`, each dynamic marker of `list` written as the next
/// of `values` (a missing list is written as an empty one). Ops whose list
/// and values disagree are printed in the generic form instead
/// (`canPrintCustomForm`).
static void printDeviceClause(OpAsmPrinter& printer, Operation* op,
                              StringRef name, OperandRange values,
                              DenseI64ArrayAttr listAttr) {
  printer << " " << name << " = ";
  printDynamicIndexList(printer, op, values,
                        listAttr ? listAttr.asArrayRef() : ArrayRef<int64_t>());
}

/// ": <input type> -> <result type>", the input type read as `InputT` and
/// the result type as `ResultT`.
template <typename InputT = Type, typename ResultT = Type>
static ParseResult
parseInputAndResultTypes(OpAsmParser& parser, OperationState& result,
                         const OpAsmParser::UnresolvedOperand& input) {
  InputT inputType;
  ResultT resultType;
  if (parser.parseColon() || parser.parseType(inputType) ||
      parser.parseArrow() || parser.parseType(resultType))
    return failure();
  result.addType(resultType);
  return parser.resolveOperand(input, inputType, result.operands);
}

template <typename OpT>
static void printInputAndResultTypes(OpAsmPrinter& printer, OpT op) {
  printer << " : ";
  printer.printType(op.getInput().getType());
  printer << " -> ";
  printer.printType(op.getResult().getType());
}

/// ": (<input type>, index, ...) -> <result type>" for the collectives with
/// a device list: the input and then the device list's values are resolved
/// against the inputs of the function type.
static ParseResult parseFunctionalTypeOfOperands(
    OpAsmParser& parser, OperationState& result,
    const OpAsmParser::UnresolvedOperand& input,
    ArrayRef<OpAsmParser::UnresolvedOperand> coordinates) {
  FunctionType type;
  if (parser.parseColonType(type))
    return failure();
  ArrayRef<Type> results = type.getResults();
  result.types.append(results.begin(), results.end());
  ArrayRef<Type> inputs = type.getInputs();
  if (inputs.size() == coordinates.size() + 1) {
    if (parser.resolveOperand(input, inputs[0], result.operands))
      return failure();
    for (size_t i = 0; i < coordinates.size(); ++i)
      if (parser.resolveOperand(coordinates[i], inputs[i + 1], result.operands))
        return failure();
    return success();
  }
  // The count does not match: the whole list goes to the parser, which
  // reports it.
  SmallVector<OpAsmParser::UnresolvedOperand, 4> operands;
  operands.push_back(input);
  operands.append(coordinates.begin(), coordinates.end());
  return parser.resolveOperands(operands, inputs, parser.getNameLoc(),
                                result.operands);
}

static void printFunctionalTypeOfOperands(OpAsmPrinter& printer,
                                          Operation* op) {
  printer << " : ";
  printer.printFunctionalType(op);
}

/// The form of the collectives with a root device (broadcast, gather,
/// reduce, scatter): the common start, the op's own clauses, "root = [...]",
/// the attribute dictionary and the functional type of the input and the
/// root's values. `parseClauses` reads the op's own clauses into the record
/// being gathered, which it is given.
template <typename OpT, typename ParseClauses>
static ParseResult parseRootedCollective(OpAsmParser& parser,
                                         OperationState& result,
                                         ParseClauses parseClauses) {
  OpAsmParser::UnresolvedOperand input;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> rootDynamic;
  DenseI64ArrayAttr root;
  if (parseCollectiveStart<OpT>(parser, result, input) ||
      failed(parseClauses(
          result.getOrAddProperties<typename OpT::Properties>())) ||
      parseDeviceClause(parser, "root", rootDynamic, root))
    return failure();
  result.getOrAddProperties<typename OpT::Properties>().root = root;
  if (parseAttrDictWithInherentCheck<OpT>(parser, result))
    return failure();
  return parseFunctionalTypeOfOperands(parser, result, input, rootDynamic);
}

/// Writes what `parseRootedCollective` reads; `printClauses` writes the
/// op's own clauses.
template <typename OpT, typename PrintClauses>
static void printRootedCollective(OpAsmPrinter& printer, OpT op,
                                  PrintClauses printClauses) {
  printCollectiveStart(printer, op);
  printClauses();
  printDeviceClause(printer, op.getOperation(), "root", op.getRootDynamic(),
                    op.getRootAttr());
  printAttrDictWithoutInherent(printer, op);
  printFunctionalTypeOfOperands(printer, op.getOperation());
}

//===----------------------------------------------------------------------===//
// Collectives: checks against the grid
//===----------------------------------------------------------------------===//

namespace {
/// The grid a collective names, with the op's `grid_axes` and the grid's
/// extents, each read once for all the checks that use them.
struct GroupGrid {
  GridOp grid;
  ArrayRef<int16_t> axes;
  ArrayRef<int64_t> shape;
};
} // namespace

/// The grid an op names, with its `grid_axes` checked against it: the first
/// check of every collective's symbol uses.
template <typename OpT>
static FailureOr<GroupGrid>
getGridAndVerifyAxes(OpT op, SymbolTableCollection& symbols) {
  FailureOr<GridOp> grid =
      getGridAndVerify(op.getOperation(), op.getGridAttr(), symbols);
  if (failed(grid))
    return failure();
  GroupGrid group{*grid, op.getGridAxes(), grid->getShape()};
  if (failed(verifyGridAxes(op.getLoc(), group.axes, group.grid, group.shape)))
    return failure();
  return group;
}

/// A required attribute that the checks read. The invariants have made sure
/// it is there before symbol uses are verified; this keeps a direct call on
/// an op that was never verified from reading a missing attribute.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitMissingAttr(Operation* op, StringRef name) {
  return op->emitOpError() << "requires attribute '" << name << "'";
}

static LogicalResult requireAttr(Operation* op, Attribute attr,
                                 StringRef name) {
  if (attr)
    return success();
  return emitMissingAttr(op, name);
}

/// An index attribute's value as a signed 64-bit integer (sign-extended from
/// its width, the low 64 bits of a wider value).
static int64_t getSignedAxis(IntegerAttr attr) {
  return attr.getValue().getSExtValue();
}

/// The number of devices in a device group: the product of the grid's
/// extents along `gridAxes`, 1 for no axes, the dynamic marker as soon as one
/// of them is dynamic, 0 when one of them is 0. No value when an axis is not
/// an axis of the grid or when the product does not fit in a signed 64-bit
/// integer.
static std::optional<int64_t> computeGroupSize(ArrayRef<int16_t> gridAxes,
                                               ArrayRef<int64_t> gridShape) {
  // One pass; an axis outside the grid outranks a dynamic extent, which
  // outranks a zero extent, which outranks an overflow.
  bool dynamic = false, zero = false, overflow = false;
  int64_t size = 1;
  for (int16_t axis : gridAxes) {
    if (axis < 0 || static_cast<size_t>(axis) >= gridShape.size())
      return std::nullopt;
    int64_t extent = gridShape[axis];
    if (ShapedType::isDynamic(extent))
      dynamic = true;
    else if (extent == 0)
      zero = true;
    else if (!overflow && __builtin_mul_overflow(size, extent, &size))
      overflow = true;
  }
  if (dynamic)
    return kDynamic;
  if (zero)
    return 0;
  if (overflow)
    return std::nullopt;
  return size;
}

/// The report of a group size that does not fit in a signed 64-bit integer.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitGroupSizeOverflow(Location loc) {
  return emitError(loc)
         << "Collective device group size overflows a signed 64-bit integer.";
}

/// The group size for a check, reported at `loc` when it does not fit in a
/// signed 64-bit integer (the axes have been checked against the grid).
static FailureOr<int64_t> getGroupSizeForCheck(Location loc,
                                               ArrayRef<int16_t> gridAxes,
                                               ArrayRef<int64_t> gridShape) {
  if (std::optional<int64_t> size = computeGroupSize(gridAxes, gridShape))
    return *size;
  return emitGroupSizeOverflow(loc);
}

/// The report of an input and result that are not ranked shaped types of
/// one rank.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitRankMismatch(Value result) {
  return emitError(result.getLoc())
         << "Operand and result must be ranked and of the same rank.";
}

/// The input's and the result's extents. The callers' relations make both
/// ranked shaped types of one rank before symbol uses are verified; anything
/// else is reported rather than read.
static LogicalResult getOperandAndResultShapes(Value input, Value result,
                                               ArrayRef<int64_t>& inputShape,
                                               ArrayRef<int64_t>& resultShape) {
  auto inputType = dyn_cast<ShapedType>(input.getType());
  auto resultType = dyn_cast<ShapedType>(result.getType());
  if (!inputType || !resultType || !inputType.hasRank() ||
      !resultType.hasRank())
    return emitRankMismatch(result);
  inputShape = inputType.getShape();
  resultShape = resultType.getShape();
  if (inputShape.size() != resultShape.size())
    return emitRankMismatch(result);
  return success();
}

/// The report of a result extent that is not the one expected.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitDimensionMismatch(Location loc, int64_t expected, int64_t actual,
                      int64_t axis) {
  InFlightDiagnostic diag = emitError(loc);
  diag << "Dimension size mismatch for result axis " << axis << ". Expected ";
  if (ShapedType::isDynamic(expected))
    diag << "dynamic";
  else
    diag << expected;
  diag << ", but got " << actual << ".";
  return diag;
}

/// One result extent against the extent expected there; a dynamic result
/// extent matches anything, a dynamic expected extent only a dynamic one.
static LogicalResult verifyDimensionCompatibility(Location loc,
                                                  int64_t expected,
                                                  int64_t actual,
                                                  int64_t axis) {
  if (ShapedType::isDynamic(actual) || actual == expected)
    return success();
  return emitDimensionMismatch(loc, expected, actual, axis);
}

/// The report of a grown extent that overflows.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitGrownOverflow(Location loc, int64_t inputExtent, int64_t groupSize,
                  int64_t actual, int64_t axis) {
  return emitError(loc) << "Dimension size mismatch for result axis " << axis
                        << ". Expected " << inputExtent << " * " << groupSize
                        << ", which overflows a signed 64-bit integer, but got "
                        << actual << ".";
}

/// A result extent that is the input extent times the group size (the gather
/// axis, the concat axis of an all-to-all). A product beyond the signed
/// 64-bit range matches no static extent and is reported as such instead of
/// wrapping around.
static LogicalResult verifyGrownDimension(Location loc, int64_t inputExtent,
                                          int64_t groupSize, int64_t actual,
                                          int64_t axis) {
  if (ShapedType::isDynamic(inputExtent) || ShapedType::isDynamic(groupSize))
    return verifyDimensionCompatibility(loc, kDynamic, actual, axis);
  int64_t expected;
  if (!__builtin_mul_overflow(inputExtent, groupSize, &expected))
    return verifyDimensionCompatibility(loc, expected, actual, axis);
  if (ShapedType::isDynamic(actual))
    return success();
  return emitGrownOverflow(loc, inputExtent, groupSize, actual, axis);
}

/// The report of a tensor axis (`axisName` names it) outside a rank.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitAxisOutOfBounds(Location loc, StringRef axisName, int64_t axis,
                    int64_t rank) {
  return emitError(loc) << axisName << " " << axis << " is out of bounds [0, "
                        << rank << ").";
}

/// The result of a gather (all_gather, gather): the input grown by the group
/// size along the gather axis, which must be an axis of the result; reported
/// at `loc`, the op's.
static LogicalResult verifyGatherOperandAndResultShape(
    Location loc, Value input, Value result, int64_t gatherAxis,
    ArrayRef<int16_t> gridAxes, ArrayRef<int64_t> gridShape) {
  ArrayRef<int64_t> inputShape, resultShape;
  if (failed(getOperandAndResultShapes(input, result, inputShape, resultShape)))
    return failure();
  int64_t rank = static_cast<int64_t>(resultShape.size());
  if (gatherAxis < 0 || gatherAxis >= rank)
    return emitAxisOutOfBounds(loc, "Gather axis", gatherAxis, rank);
  FailureOr<int64_t> groupSize = getGroupSizeForCheck(loc, gridAxes, gridShape);
  if (failed(groupSize))
    return failure();
  for (int64_t i = 0; i < rank; ++i) {
    LogicalResult checked =
        i == gatherAxis ? verifyGrownDimension(loc, inputShape[i], *groupSize,
                                               resultShape[i], i)
                        : verifyDimensionCompatibility(loc, inputShape[i],
                                                       resultShape[i], i);
    if (failed(checked))
      return failure();
  }
  return success();
}

/// The extent a result has along an axis that is split over the group: the
/// input extent divided by the group size, dynamic when either is dynamic.
/// A group of no devices splits only an empty extent (into empty parts); no
/// value when the extent is not a multiple of the group size.
static std::optional<int64_t> getSplitExtent(int64_t inputExtent,
                                             int64_t groupSize) {
  if (ShapedType::isDynamic(inputExtent) || ShapedType::isDynamic(groupSize))
    return kDynamic;
  if (groupSize == 0)
    return inputExtent == 0 ? std::optional<int64_t>(0) : std::nullopt;
  if (inputExtent % groupSize != 0)
    return std::nullopt;
  return inputExtent / groupSize;
}

/// The report of an extent that a group size does not divide.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitNotDivisible(Location loc, int64_t extent, int64_t groupSize,
                 int64_t axis) {
  return emitError(loc) << "Operand dimension size " << extent
                        << " is not divisible by collective device group "
                           "size "
                        << groupSize << " for tensor axis " << axis << ".";
}

/// The result of a scatter or slice (all_slice, reduce_scatter, scatter):
/// the input shrunk by the group size along `axis`, which must be an axis of
/// the input and divisible by the group size. `axisName` names the axis in
/// the message for one outside the input ("Slice axis", "Scatter
/// dimension"). Reported at `loc`, the op's.
static LogicalResult verifyScatterOrSliceOperandAndResultShape(
    Location loc, Value input, Value result, int64_t axis, StringRef axisName,
    ArrayRef<int16_t> gridAxes, ArrayRef<int64_t> gridShape) {
  ArrayRef<int64_t> inputShape, resultShape;
  if (failed(getOperandAndResultShapes(input, result, inputShape, resultShape)))
    return failure();
  int64_t rank = static_cast<int64_t>(inputShape.size());
  if (axis < 0 || axis >= rank)
    return emitAxisOutOfBounds(loc, axisName, axis, rank);
  for (int64_t i = 0; i < rank; ++i)
    if (i != axis && failed(verifyDimensionCompatibility(loc, inputShape[i],
                                                         resultShape[i], i)))
      return failure();
  FailureOr<int64_t> groupSize = getGroupSizeForCheck(loc, gridAxes, gridShape);
  if (failed(groupSize))
    return failure();
  int64_t extent = inputShape[axis];
  std::optional<int64_t> expected = getSplitExtent(extent, *groupSize);
  if (!expected)
    return emitNotDivisible(loc, extent, *groupSize, axis);
  return verifyDimensionCompatibility(loc, *expected, resultShape[axis], axis);
}

/// The reports of a device list that names no device of the group.
[[gnu::cold, gnu::noinline]] static LogicalResult
emitDeviceSizeMismatch(Location loc, StringRef name, size_t size,
                       size_t expected) {
  return emitError(loc) << "In-group device \"" << name
                        << "\" has unexpected multi-index size "
                        << static_cast<uint64_t>(size) << ". Expected "
                        << static_cast<uint64_t>(expected) << ".";
}

[[gnu::cold, gnu::noinline]] static LogicalResult
emitCoordinateOutOfBounds(Location loc, StringRef name, size_t index,
                          int64_t coordinate, int64_t extent) {
  return emitError(loc) << "Out of bounds coordinate "
                        << static_cast<uint64_t>(index)
                        << " for in-group device \"" << name << "\". Got "
                        << coordinate
                        << ", but expected value in the range [0, "
                        << extent - 1 << "].";
}

/// A device list (`root`, `source`, `destination`) names one device of the
/// group: one coordinate per grid axis, each static one inside the extent
/// of its axis. Dynamic coordinates and extents are not checked.
static LogicalResult verifyInGroupDevice(Location loc, StringRef name,
                                         ArrayRef<int64_t> device,
                                         ArrayRef<int16_t> gridAxes,
                                         ArrayRef<int64_t> gridShape) {
  if (device.size() != gridAxes.size())
    return emitDeviceSizeMismatch(loc, name, device.size(), gridAxes.size());
  for (size_t i = 0; i < device.size(); ++i) {
    int16_t axis = gridAxes[i];
    if (ShapedType::isDynamic(device[i]) || axis < 0 ||
        static_cast<size_t>(axis) >= gridShape.size())
      continue;
    int64_t extent = gridShape[axis];
    if (ShapedType::isDynamic(extent))
      continue;
    if (device[i] < 0 || device[i] >= extent)
      return emitCoordinateOutOfBounds(loc, name, i, device[i], extent);
  }
  return success();
}

/// The grid an op names, with its `grid_axes` and then its required device
/// list `list` (the attribute `name`) checked against it: the first checks
/// of the symbol uses of the collectives with a required device.
template <typename OpT>
static FailureOr<GroupGrid>
getGridAndVerifyRequiredDevice(OpT op, SymbolTableCollection& symbols,
                               StringRef name, DenseI64ArrayAttr list) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(op, symbols);
  if (failed(group) || failed(requireAttr(op, list, name)) ||
      failed(verifyInGroupDevice(op.getLoc(), name, list.asArrayRef(),
                                 group->axes, group->shape)))
    return failure();
  return group;
}

//===----------------------------------------------------------------------===//
// shard.all_gather
//===----------------------------------------------------------------------===//

ParseResult AllGatherOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  IntegerAttr gatherAxis;
  if (parseCollectiveStart<AllGatherOp>(parser, result, input) ||
      parseIntegerClause(parser, "gather_axis",
                         parser.getBuilder().getIndexType(), gatherAxis))
    return failure();
  result.getOrAddProperties<Properties>().gather_axis = gatherAxis;
  if (parseAttrDictWithInherentCheck<AllGatherOp>(parser, result))
    return failure();
  return parseInputAndResultTypes(parser, result, input);
}

void AllGatherOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printIntegerClause(printer, "gather_axis", getGatherAxisAttr());
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

LogicalResult AllGatherOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group) ||
      failed(requireAttr(*this, getGatherAxisAttr(), "gather_axis")))
    return failure();
  return verifyGatherOperandAndResultShape(getLoc(), getInput(), getResult(),
                                           getSignedAxis(getGatherAxisAttr()),
                                           group->axes, group->shape);
}

//===----------------------------------------------------------------------===//
// shard.all_reduce
//===----------------------------------------------------------------------===//

void AllReduceOp::build(OpBuilder& builder, OperationState& state, Value input,
                        StringRef grid, ArrayRef<int16_t> gridAxes,
                        ReductionKind reduction) {
  build(builder, state, input ? input.getType() : Type(), grid, gridAxes, input,
        reduction);
}

ParseResult AllReduceOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  ReductionKindAttr reduction;
  if (parseCollectiveStart<AllReduceOp>(parser, result, input) ||
      parseReductionClause(parser, reduction))
    return failure();
  if (reduction)
    result.getOrAddProperties<Properties>().reduction = reduction;
  if (parseAttrDictWithInherentCheck<AllReduceOp>(parser, result))
    return failure();
  return parseInputAndResultTypes(parser, result, input);
}

void AllReduceOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printReductionClause(printer, getReductionAttr());
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

LogicalResult AllReduceOp::verifySymbolUses(SymbolTableCollection& symbols) {
  return getGridAndVerifyAxes(*this, symbols);
}

//===----------------------------------------------------------------------===//
// shard.all_slice
//===----------------------------------------------------------------------===//

/// The type an all_slice of `input` over `gridAxes` of `grid` along
/// `sliceAxis` has: the input's tensor type with that extent divided by the
/// group size (truncated; verification reports a remainder), dynamic when
/// the extent or the group size is dynamic or the group size does not fit in
/// 64 bits. A group of no devices keeps an empty extent and makes any other
/// extent dynamic. When nothing can be computed (no input, not a ranked
/// tensor, an axis outside it, no grid, a grid axis outside the grid) the
/// input's type is kept, and verification reports the op.
static Type getAllSliceResultType(Value input, GridOp grid,
                                  ArrayRef<int16_t> gridAxes,
                                  int64_t sliceAxis) {
  Type inputType = input ? input.getType() : Type();
  auto tensorType = dyn_cast_or_null<RankedTensorType>(inputType);
  if (!tensorType || !grid || sliceAxis < 0 ||
      sliceAxis >= tensorType.getRank())
    return inputType;
  ArrayRef<int64_t> gridShape = grid.getShape();
  for (int16_t axis : gridAxes)
    if (axis < 0 || static_cast<size_t>(axis) >= gridShape.size())
      return inputType;
  SmallVector<int64_t, 6> shape(tensorType.getShape().begin(),
                                tensorType.getShape().end());
  int64_t& extent = shape[sliceAxis];
  std::optional<int64_t> groupSize = computeGroupSize(gridAxes, gridShape);
  if (!groupSize || ShapedType::isDynamic(*groupSize) ||
      ShapedType::isDynamic(extent) || *groupSize < 0)
    extent = kDynamic;
  else if (*groupSize == 0)
    extent = extent == 0 ? 0 : kDynamic;
  else
    extent /= *groupSize;
  return tensorType.clone(shape);
}

void AllSliceOp::build(OpBuilder& builder, OperationState& state, Value input,
                       GridOp grid, ArrayRef<int16_t> gridAxes,
                       int64_t sliceAxis) {
  build(builder, state, getAllSliceResultType(input, grid, gridAxes, sliceAxis),
        input, grid ? grid.getSymName() : StringRef(), gridAxes, sliceAxis);
}

void AllSliceOp::build(OpBuilder& builder, OperationState& state,
                       Type resultType, Value input, StringRef grid,
                       ArrayRef<int16_t> gridAxes, int64_t sliceAxis) {
  build(builder, state, resultType, grid, gridAxes, input,
        APInt(64, static_cast<uint64_t>(sliceAxis), /*isSigned=*/true));
}

ParseResult AllSliceOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  IntegerAttr sliceAxis;
  if (parseCollectiveStart<AllSliceOp>(parser, result, input) ||
      parseIntegerClause(parser, "slice_axis",
                         parser.getBuilder().getIndexType(), sliceAxis))
    return failure();
  result.getOrAddProperties<Properties>().slice_axis = sliceAxis;
  if (parseAttrDictWithInherentCheck<AllSliceOp>(parser, result))
    return failure();
  return parseInputAndResultTypes<TensorType, TensorType>(parser, result,
                                                          input);
}

void AllSliceOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printIntegerClause(printer, "slice_axis", getSliceAxisAttr());
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

LogicalResult AllSliceOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group) ||
      failed(requireAttr(*this, getSliceAxisAttr(), "slice_axis")))
    return failure();
  return verifyScatterOrSliceOperandAndResultShape(
      getLoc(), getInput(), getResult(), getSignedAxis(getSliceAxisAttr()),
      "Slice axis", group->axes, group->shape);
}

//===----------------------------------------------------------------------===//
// shard.all_to_all
//===----------------------------------------------------------------------===//

ParseResult AllToAllOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  IntegerAttr splitAxis, concatAxis;
  Type index = parser.getBuilder().getIndexType();
  if (parseCollectiveStart<AllToAllOp>(parser, result, input) ||
      parseIntegerClause(parser, "split_axis", index, splitAxis))
    return failure();
  result.getOrAddProperties<Properties>().split_axis = splitAxis;
  if (parseIntegerClause(parser, "concat_axis", index, concatAxis))
    return failure();
  result.getOrAddProperties<Properties>().concat_axis = concatAxis;
  if (parseAttrDictWithInherentCheck<AllToAllOp>(parser, result))
    return failure();
  return parseInputAndResultTypes<TensorType, TensorType>(parser, result,
                                                          input);
}

void AllToAllOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printIntegerClause(printer, "split_axis", getSplitAxisAttr());
  printIntegerClause(printer, "concat_axis", getConcatAxisAttr());
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

/// Every dimension but the split and the concat one keeps its extent; the
/// concat dimension grows by the group size, the split one shrinks by it.
/// With one axis for both, every dimension keeps its extent.
LogicalResult AllToAllOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group) ||
      failed(requireAttr(*this, getSplitAxisAttr(), "split_axis")) ||
      failed(requireAttr(*this, getConcatAxisAttr(), "concat_axis")))
    return failure();
  Location loc = getLoc();
  ArrayRef<int64_t> inputShape, resultShape;
  if (failed(getOperandAndResultShapes(getInput(), getResult(), inputShape,
                                       resultShape)))
    return failure();
  int64_t split = getSignedAxis(getSplitAxisAttr());
  int64_t concat = getSignedAxis(getConcatAxisAttr());
  int64_t rank = static_cast<int64_t>(inputShape.size());
  if (split < 0 || split >= rank)
    return emitAxisOutOfBounds(loc, "Split axis", split, rank);
  if (concat < 0 || concat >= rank)
    return emitAxisOutOfBounds(loc, "Concat axis", concat, rank);
  for (int64_t i = 0; i < rank; ++i)
    if ((split == concat || (i != split && i != concat)) &&
        failed(verifyDimensionCompatibility(loc, inputShape[i], resultShape[i],
                                            i)))
      return failure();
  if (split == concat)
    return success();
  FailureOr<int64_t> groupSize =
      getGroupSizeForCheck(loc, group->axes, group->shape);
  if (failed(groupSize) ||
      failed(verifyGrownDimension(loc, inputShape[concat], *groupSize,
                                  resultShape[concat], concat)))
    return failure();
  // An extent the group size does not divide has no static split extent.
  std::optional<int64_t> splitExtent =
      getSplitExtent(inputShape[split], *groupSize);
  return verifyDimensionCompatibility(loc, splitExtent.value_or(kDynamic),
                                      resultShape[split], split);
}

//===----------------------------------------------------------------------===//
// shard.broadcast
//===----------------------------------------------------------------------===//

ParseResult BroadcastOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRootedCollective<BroadcastOp>(
      parser, result, [](Properties&) { return success(); });
}

void BroadcastOp::print(OpAsmPrinter& printer) {
  printRootedCollective(printer, *this, [] {});
}

LogicalResult BroadcastOp::verifySymbolUses(SymbolTableCollection& symbols) {
  return getGridAndVerifyRequiredDevice(*this, symbols, "root", getRootAttr());
}

//===----------------------------------------------------------------------===//
// shard.gather
//===----------------------------------------------------------------------===//

ParseResult GatherOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRootedCollective<GatherOp>(
      parser, result, [&](Properties& properties) {
        return parseIntegerClause(parser, "gather_axis",
                                  parser.getBuilder().getIndexType(),
                                  properties.gather_axis);
      });
}

void GatherOp::print(OpAsmPrinter& printer) {
  printRootedCollective(printer, *this, [&] {
    printIntegerClause(printer, "gather_axis", getGatherAxisAttr());
  });
}

LogicalResult GatherOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group =
      getGridAndVerifyRequiredDevice(*this, symbols, "root", getRootAttr());
  if (failed(group) ||
      failed(requireAttr(*this, getGatherAxisAttr(), "gather_axis")))
    return failure();
  return verifyGatherOperandAndResultShape(getLoc(), getInput(), getResult(),
                                           getSignedAxis(getGatherAxisAttr()),
                                           group->axes, group->shape);
}

//===----------------------------------------------------------------------===//
// shard.recv
//===----------------------------------------------------------------------===//

ParseResult RecvOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> sourceDynamic;
  if (parseCollectiveStart<RecvOp>(parser, result, input))
    return failure();
  if (succeeded(parser.parseOptionalKeyword("source"))) {
    DenseI64ArrayAttr source;
    if (parser.parseEqual() ||
        parseDynamicIndexList(parser, sourceDynamic, source))
      return failure();
    result.getOrAddProperties<Properties>().source = source;
  }
  if (parseAttrDictWithInherentCheck<RecvOp>(parser, result))
    return failure();
  return parseFunctionalTypeOfOperands(parser, result, input, sourceDynamic);
}

void RecvOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  if (getSourceAttr())
    printDeviceClause(printer, getOperation(), "source", getSourceDynamic(),
                      getSourceAttr());
  printAttrDictWithoutInherent(printer, *this);
  printFunctionalTypeOfOperands(printer, getOperation());
}

LogicalResult RecvOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group))
    return failure();
  if (DenseI64ArrayAttr source = getSourceAttr())
    return verifyInGroupDevice(getLoc(), "source", source.asArrayRef(),
                               group->axes, group->shape);
  return success();
}

//===----------------------------------------------------------------------===//
// shard.reduce
//===----------------------------------------------------------------------===//

ParseResult ReduceOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRootedCollective<ReduceOp>(
      parser, result, [&](Properties& properties) -> ParseResult {
        ReductionKindAttr reduction;
        if (parseReductionClause(parser, reduction))
          return failure();
        if (reduction)
          properties.reduction = reduction;
        return success();
      });
}

void ReduceOp::print(OpAsmPrinter& printer) {
  printRootedCollective(printer, *this, [&] {
    printReductionClause(printer, getReductionAttr());
  });
}

LogicalResult ReduceOp::verifySymbolUses(SymbolTableCollection& symbols) {
  return getGridAndVerifyRequiredDevice(*this, symbols, "root", getRootAttr());
}

//===----------------------------------------------------------------------===//
// shard.reduce_scatter
//===----------------------------------------------------------------------===//

ParseResult ReduceScatterOp::parse(OpAsmParser& parser,
                                   OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  ReductionKindAttr reduction;
  IntegerAttr scatterDim;
  if (parseCollectiveStart<ReduceScatterOp>(parser, result, input) ||
      parseReductionClause(parser, reduction))
    return failure();
  if (reduction)
    result.getOrAddProperties<Properties>().reduction = reduction;
  if (parseIntegerClause(parser, "scatter_dim",
                         parser.getBuilder().getIndexType(), scatterDim))
    return failure();
  result.getOrAddProperties<Properties>().scatter_dim = scatterDim;
  if (parseAttrDictWithInherentCheck<ReduceScatterOp>(parser, result))
    return failure();
  return parseInputAndResultTypes(parser, result, input);
}

void ReduceScatterOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printReductionClause(printer, getReductionAttr());
  printIntegerClause(printer, "scatter_dim", getScatterDimAttr());
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

LogicalResult
ReduceScatterOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group) ||
      failed(requireAttr(*this, getScatterDimAttr(), "scatter_dim")))
    return failure();
  return verifyScatterOrSliceOperandAndResultShape(
      getLoc(), getInput(), getResult(), getSignedAxis(getScatterDimAttr()),
      "Scatter dimension", group->axes, group->shape);
}

//===----------------------------------------------------------------------===//
// shard.scatter
//===----------------------------------------------------------------------===//

ParseResult ScatterOp::parse(OpAsmParser& parser, OperationState& result) {
  return parseRootedCollective<ScatterOp>(
      parser, result, [&](Properties& properties) {
        return parseIntegerClause(parser, "scatter_dim",
                                  parser.getBuilder().getIndexType(),
                                  properties.scatter_dim);
      });
}

void ScatterOp::print(OpAsmPrinter& printer) {
  printRootedCollective(printer, *this, [&] {
    printIntegerClause(printer, "scatter_dim", getScatterDimAttr());
  });
}

LogicalResult ScatterOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group =
      getGridAndVerifyRequiredDevice(*this, symbols, "root", getRootAttr());
  if (failed(group) ||
      failed(requireAttr(*this, getScatterDimAttr(), "scatter_dim")))
    return failure();
  return verifyScatterOrSliceOperandAndResultShape(
      getLoc(), getInput(), getResult(), getSignedAxis(getScatterDimAttr()),
      "Scatter dimension", group->axes, group->shape);
}

//===----------------------------------------------------------------------===//
// shard.send
//===----------------------------------------------------------------------===//

ParseResult SendOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> destinationDynamic;
  DenseI64ArrayAttr destination;
  if (parseCollectiveStart<SendOp>(parser, result, input) ||
      parseDeviceClause(parser, "destination", destinationDynamic, destination))
    return failure();
  result.getOrAddProperties<Properties>().destination = destination;
  if (parseAttrDictWithInherentCheck<SendOp>(parser, result))
    return failure();
  return parseFunctionalTypeOfOperands(parser, result, input,
                                       destinationDynamic);
}

void SendOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printDeviceClause(printer, getOperation(), "destination",
                    getDestinationDynamic(), getDestinationAttr());
  printAttrDictWithoutInherent(printer, *this);
  printFunctionalTypeOfOperands(printer, getOperation());
}

LogicalResult SendOp::verifySymbolUses(SymbolTableCollection& symbols) {
  return getGridAndVerifyRequiredDevice(*this, symbols, "destination",
                                        getDestinationAttr());
}

//===----------------------------------------------------------------------===//
// shard.shift
//===----------------------------------------------------------------------===//

ParseResult ShiftOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand input;
  IntegerAttr shiftAxis, offset;
  if (parseCollectiveStart<ShiftOp>(parser, result, input) ||
      parseIntegerClause(parser, "shift_axis",
                         parser.getBuilder().getIndexType(), shiftAxis))
    return failure();
  Properties& properties = result.getOrAddProperties<Properties>();
  properties.shift_axis = shiftAxis;
  if (parseIntegerClause(parser, "offset", parser.getBuilder().getI64Type(),
                         offset))
    return failure();
  properties.offset = offset;
  if (succeeded(parser.parseOptionalKeyword("rotate")))
    properties.rotate = parser.getBuilder().getUnitAttr();
  if (parseAttrDictWithInherentCheck<ShiftOp>(parser, result))
    return failure();
  return parseInputAndResultTypes<TensorType, RankedTensorType>(parser, result,
                                                                input);
}

void ShiftOp::print(OpAsmPrinter& printer) {
  printCollectiveStart(printer, *this);
  printIntegerClause(printer, "shift_axis", getShiftAxisAttr());
  printIntegerClause(printer, "offset", getOffsetAttr());
  if (getRotateAttr())
    printer << " rotate";
  printAttrDictWithoutInherent(printer, *this);
  printInputAndResultTypes(printer, *this);
}

/// The shift axis, read unsigned, must be one of `grid_axes`.
LogicalResult ShiftOp::verifySymbolUses(SymbolTableCollection& symbols) {
  FailureOr<GroupGrid> group = getGridAndVerifyAxes(*this, symbols);
  if (failed(group) ||
      failed(requireAttr(*this, getShiftAxisAttr(), "shift_axis")))
    return failure();
  uint64_t shiftAxis = getShiftAxisAttr().getValue().getZExtValue();
  for (int16_t axis : group->axes)
    if (static_cast<uint64_t>(static_cast<int64_t>(axis)) == shiftAxis)
      return success();
  return emitError() << "Invalid shift axis " << shiftAxis
                     << ". It must be one of the grouping grid axes.";
}

/// A shift over no grid axes cannot name its shift axis among them and
/// fails verification, so there is no identity shift to remove.
void ShiftOp::getCanonicalizationPatterns(RewritePatternSet&, ZelkorContext*) {}

//===----------------------------------------------------------------------===//
// Device lists that their custom forms can express
//===----------------------------------------------------------------------===//

// A device list whose dynamic markers and coordinate operands differ in
// number (only builders make one) has no custom text that reads back as
// the same op; such an op is printed in the generic form.

bool BroadcastOp::canPrintCustomForm() {
  return listMatchesValues(getRootAttr(), getRootDynamic().size());
}

bool GatherOp::canPrintCustomForm() {
  return listMatchesValues(getRootAttr(), getRootDynamic().size());
}

bool ReduceOp::canPrintCustomForm() {
  return listMatchesValues(getRootAttr(), getRootDynamic().size());
}

bool ScatterOp::canPrintCustomForm() {
  return listMatchesValues(getRootAttr(), getRootDynamic().size());
}

bool SendOp::canPrintCustomForm() {
  return listMatchesValues(getDestinationAttr(),
                           getDestinationDynamic().size());
}

bool RecvOp::canPrintCustomForm() {
  // Without a source there is no list for coordinate operands to go in.
  if (!getSourceAttr())
    return getSourceDynamic().empty();
  return listMatchesValues(getSourceAttr(), getSourceDynamic().size());
}

} // namespace zelkor::shard
