// The hand-written hooks of the sharding ops: shard.sharding, shard.shard,
// shard.get_sharding, shard.shard_shape and shard.update_halo, with their
// canonicalization patterns.

#include "OpSupport.h"

#include "shard/Sharding.h"

#include "zelkor/Dialect/Utils/StaticValueUtils.h"
#include "zelkor/Rewrite/PatternMatch.h"

#include <algorithm>

#include "shard/ShardingOps.cpp.inc"

namespace zelkor::shard {

//===----------------------------------------------------------------------===//
// Sharding helpers
//===----------------------------------------------------------------------===//

/// Whether the stored operand-group sizes describe the op's operands, so
/// that its groups can be read.
static bool hasValidOperandGroups(ShardingOp op) {
  const auto& sizes = op.getProperties().operandSegmentSizes;
  return sizes[0] >= 0 && sizes[1] >= 0 &&
         static_cast<int64_t>(sizes[0]) + sizes[1] ==
             static_cast<int64_t>(op->getNumOperands());
}

/// Split axes of the builder's context; a null entry becomes an empty one.
static GridAxesArrayAttr makeSplitAxes(ZelkorContext* ctx,
                                       ArrayRef<GridAxesAttr> splitAxes) {
  SmallVector<GridAxesAttr, 6> entries;
  entries.reserve(splitAxes.size());
  for (GridAxesAttr entry : splitAxes)
    entries.push_back(GridAxesAttr::get(ctx, entry ? entry.asArrayRef()
                                                   : ArrayRef<int16_t>()));
  return GridAxesArrayAttr::get(ctx, entries);
}

/// Splits a mixed list into its static entries and its values. Every entry
/// must be a value or an integer attribute.
static void dispatchMixedList(ArrayRef<OpFoldResult> mixed,
                              SmallVectorImpl<Value>& values,
                              SmallVectorImpl<int64_t>& statics) {
  for (const OpFoldResult& entry : mixed)
    if (!entry.is<Value>() && !entry.is<IntegerAttr>())
      reportFatalError("ShardingOp::build: an entry of a mixed list is "
                       "neither a value nor an integer attribute");
  dispatchIndexOpFoldResults(mixed, values, statics);
}

/// Whether a defaulted 64-bit list holds its default; a cleared field counts
/// as the default.
static bool isDefaultI64List(DenseI64ArrayAttr list) {
  return !list || list.size() == 0;
}

/// The one result type of the ops that give a sharding value.
static LogicalResult inferShardingType(ZelkorContext* context,
                                       SmallVectorImpl<Type>& types) {
  types.clear();
  if (!context)
    return failure();
  types.push_back(ShardingType::get(context));
  return success();
}

/// `keyword = [...]` when a mixed list is there: read its static entries into
/// `statics` and its values into `values`.
static ParseResult parseOptionalMixedClause(
    OpAsmParser& parser, StringRef keyword, DenseI64ArrayAttr& statics,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values) {
  if (failed(parser.parseOptionalKeyword(keyword)))
    return success();
  if (parser.parseEqual())
    return failure();
  return parseDynamicIndexList(parser, values, statics);
}

/// ` keyword = [...]` unless the list is its default and has no values.
static void printOptionalMixedClause(OpAsmPrinter& printer, Operation* op,
                                     StringRef keyword, OperandRange values,
                                     DenseI64ArrayAttr statics) {
  if (values.empty() && isDefaultI64List(statics))
    return;
  printer << " " << keyword << " = ";
  printDynamicIndexList(printer, op, values,
                        statics ? statics.asArrayRef() : ArrayRef<int64_t>());
}

/// `split_axes = [[...], ...]`.
static ParseResult parseSplitAxes(OpAsmParser& parser,
                                  GridAxesArrayAttr& splitAxes) {
  return failure(parser.parseKeyword("split_axes") || parser.parseEqual() ||
                 parser.parseCustomAttributeWithFallback(splitAxes));
}

static void printSplitAxes(OpAsmPrinter& printer, GridAxesArrayAttr splitAxes) {
  printer << " split_axes = ";
  printer.printStrippedAttrOrType(splitAxes);
}

//===----------------------------------------------------------------------===//
// shard.sharding
//===----------------------------------------------------------------------===//

void ShardingOp::build(OpBuilder& builder, OperationState& state,
                       FlatSymbolRefAttr grid, ArrayRef<GridAxesAttr> splitAxes,
                       ArrayRef<int64_t> staticShardedDimsOffsets,
                       ArrayRef<int64_t> staticHaloSizes) {
  ZelkorContext* ctx = builder.getContext();
  build(builder, state, ShardingType::get(ctx), grid,
        makeSplitAxes(ctx, splitAxes),
        DenseI64ArrayAttr::get(ctx, staticShardedDimsOffsets), ValueRange(),
        DenseI64ArrayAttr::get(ctx, staticHaloSizes), ValueRange());
}

void ShardingOp::build(OpBuilder& builder, OperationState& state,
                       StringRef grid, ArrayRef<GridAxesAttr> splitAxes,
                       ArrayRef<int64_t> staticShardedDimsOffsets,
                       ArrayRef<int64_t> staticHaloSizes) {
  build(builder, state, FlatSymbolRefAttr::get(builder.getContext(), grid),
        splitAxes, staticShardedDimsOffsets, staticHaloSizes);
}

void ShardingOp::build(OpBuilder& builder, OperationState& state,
                       FlatSymbolRefAttr grid, ArrayRef<GridAxesAttr> splitAxes,
                       ArrayRef<OpFoldResult> shardedDimsOffsets,
                       ArrayRef<OpFoldResult> haloSizes) {
  ZelkorContext* ctx = builder.getContext();
  SmallVector<Value, 6> dynamicOffsets, dynamicHalos;
  SmallVector<int64_t, 6> staticOffsets, staticHalos;
  dispatchMixedList(shardedDimsOffsets, dynamicOffsets, staticOffsets);
  dispatchMixedList(haloSizes, dynamicHalos, staticHalos);
  build(builder, state, ShardingType::get(ctx), grid,
        makeSplitAxes(ctx, splitAxes),
        DenseI64ArrayAttr::get(ctx, staticOffsets), dynamicOffsets,
        DenseI64ArrayAttr::get(ctx, staticHalos), dynamicHalos);
}

void ShardingOp::build(OpBuilder& builder, OperationState& state,
                       const Sharding& from) {
  ZelkorContext* ctx = builder.getContext();
  ArrayRef<int64_t> offsets = from.getStaticShardedDimsOffsets();
  ArrayRef<int64_t> halos = from.getStaticHaloSizes();
  // Empty lists stay absent; the defaults fill them when the op is created.
  build(builder, state, ShardingType::get(ctx), from.getGridAttr(),
        makeSplitAxes(ctx, from.getSplitAxes()),
        offsets.empty() ? DenseI64ArrayAttr()
                        : DenseI64ArrayAttr::get(ctx, offsets),
        from.getDynamicShardedDimsOffsets(),
        halos.empty() ? DenseI64ArrayAttr()
                      : DenseI64ArrayAttr::get(ctx, halos),
        from.getDynamicHaloSizes());
}

LogicalResult ShardingOp::inferReturnTypes(
    ZelkorContext* context, std::optional<Location>, ValueRange, DictionaryAttr,
    OpaqueProperties, RegionRange, SmallVectorImpl<Type>& inferredReturnTypes) {
  return inferShardingType(context, inferredReturnTypes);
}

ParseResult ShardingOp::parse(OpAsmParser& parser, OperationState& result) {
  Properties& properties = result.getOrAddProperties<Properties>();
  FlatSymbolRefAttr grid;
  if (parseGridRef(parser, grid))
    return failure();
  properties.grid = grid;

  GridAxesArrayAttr splitAxes;
  if (parseSplitAxes(parser, splitAxes))
    return failure();
  properties.split_axes = splitAxes;

  SmallVector<OpAsmParser::UnresolvedOperand, 4> haloValues, offsetValues;
  DenseI64ArrayAttr haloSizes, offsets;
  if (parseOptionalMixedClause(parser, "halo_sizes", haloSizes, haloValues) ||
      parseOptionalMixedClause(parser, "sharded_dims_offsets", offsets,
                               offsetValues))
    return failure();
  if (haloSizes)
    properties.static_halo_sizes = haloSizes;
  if (offsets)
    properties.static_sharded_dims_offsets = offsets;

  if (parseAttrDictWithInherentCheck<ShardingOp>(parser, result))
    return failure();
  ShardingType type;
  if (parser.parseColon() || parser.parseCustomTypeWithFallback(type))
    return failure();

  properties.operandSegmentSizes = {static_cast<int32_t>(offsetValues.size()),
                                    static_cast<int32_t>(haloValues.size())};
  result.addType(type);
  Type i64 = parser.getBuilder().getI64Type();
  if (parser.resolveOperands(offsetValues, i64, result.operands) ||
      parser.resolveOperands(haloValues, i64, result.operands))
    return failure();
  return success();
}

void ShardingOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printGridRef(printer, getGridAttr());
  printSplitAxes(printer, getSplitAxes());
  printOptionalMixedClause(printer, getOperation(), "halo_sizes",
                           getDynamicHaloSizes(), getStaticHaloSizesAttr());
  printOptionalMixedClause(printer, getOperation(), "sharded_dims_offsets",
                           getDynamicShardedDimsOffsets(),
                           getStaticShardedDimsOffsetsAttr());
  printAttrDictWithoutInherent(printer, *this);
  printer << " : ";
  printer.printType(getResult().getType());
}

LogicalResult ShardingOp::verify() {
  GridAxesArrayAttr splitAxes = getSplitAxes();
  if (!splitAxes)
    return emitOpError("requires attribute 'split_axes'");
  // One set of seen axes for the whole op: an axis splits one dimension at
  // most, and only once. The first 64 axes, which grids rarely pass, are
  // kept in a word of their own.
  uint64_t seenLow = 0;
  SmallVector<uint64_t, 4> seenHigh;
  for (GridAxesAttr entry : splitAxes.getAxes()) {
    for (int16_t axis : entry ? entry.asArrayRef() : ArrayRef<int16_t>()) {
      if (axis < 0)
        return emitError("grid axis is expected to be non-negative");
      uint64_t* word = &seenLow;
      if (axis >= 64) {
        size_t index = static_cast<size_t>(axis) / 64 - 1;
        if (seenHigh.size() <= index)
          seenHigh.resize(index + 1, 0);
        word = &seenHigh[index];
      }
      uint64_t bit = uint64_t(1) << (axis % 64);
      if (*word & bit)
        return emitError("grid axis duplicated");
      *word |= bit;
    }
  }

  ArrayRef<int64_t> haloSizes = getStaticHaloSizes();
  ArrayRef<int64_t> offsets = getStaticShardedDimsOffsets();
  if (!haloSizes.empty() && !offsets.empty())
    return emitOpError("halo sizes and shard offsets are mutually exclusive");
  size_t splitEntries =
      std::count_if(splitAxes.begin(), splitAxes.end(),
                    [](GridAxesAttr entry) { return entry && !entry.empty(); });
  if (!haloSizes.empty() && haloSizes.size() != 2 * splitEntries)
    return emitError("halo sizes must be specified for all split axes.");

  // Each dynamic entry stands for the next value of its group; a list that
  // has more or fewer of them than its group has values cannot be read.
  if (!hasValidOperandGroups(*this))
    return emitError("operand group sizes do not match the operands");
  if (countDynamicEntries(haloSizes) != getDynamicHaloSizes().size())
    return emitError("the dynamic entries of halo sizes do not match the "
                     "dynamic halo size operands");
  if (countDynamicEntries(offsets) != getDynamicShardedDimsOffsets().size())
    return emitError("the dynamic entries of sharded dims offsets do not "
                     "match the dynamic sharded dims offset operands");
  return success();
}

LogicalResult ShardingOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  FailureOr<GridOp> grid =
      getGridAndVerify(getOperation(), getGridAttr(), symbolTable);
  if (failed(grid))
    return failure();
  DenseI64ArrayAttr shapeAttr = grid->getShapeAttr();
  ArrayRef<int64_t> shape =
      shapeAttr ? shapeAttr.asArrayRef() : ArrayRef<int64_t>();
  ArrayRef<int64_t> offsets = getStaticShardedDimsOffsets();
  if (offsets.empty())
    return success();
  if (std::count(shape.begin(), shape.end(), kDynamic))
    return emitError("sharded dims offsets are not allowed for device grids "
                     "with dynamic shape.");

  GridAxesArrayAttr splitAxes = getSplitAxes();
  if (!splitAxes)
    return success();
  size_t position = 0;
  for (GridAxesAttr entry : splitAxes.getAxes()) {
    ArrayRef<int16_t> axes = entry ? entry.asArrayRef() : ArrayRef<int16_t>();
    if (axes.empty())
      continue;
    // The group of a split dimension has one offset more than the number of
    // devices along its axes, which must be axes of the grid. A count that
    // no list can match is kept at `offsets.size()`.
    uint64_t devices = 0;
    for (int16_t axis : axes) {
      if (axis < 0 || static_cast<size_t>(axis) >= shape.size())
        return emitError() << "0-based grid axis index "
                           << static_cast<int64_t>(axis)
                           << " is out of bounds. The referenced grid \""
                           << getGridAttr().getValue() << "\" is of rank "
                           << static_cast<int64_t>(shape.size()) << ".";
      uint64_t extent =
          shape[axis] < 0 ? offsets.size() : static_cast<uint64_t>(shape[axis]);
      devices = std::min<uint64_t>(
          devices + std::min<uint64_t>(extent, offsets.size()), offsets.size());
    }
    int64_t last = 0;
    for (uint64_t k = 0; k <= devices; ++k) {
      if (position + k >= offsets.size())
        return emitError("sharded dims offsets has wrong size.");
      int64_t offset = offsets[position + k];
      if (offset == kDynamic)
        continue;
      if (offset < last)
        return emitError("sharded dims offsets must be non-decreasing.");
      last = offset;
    }
    position += devices + 1;
  }
  return success();
}

namespace {
/// Brings a `shard.sharding` to a simpler equal form: dynamic halo sizes and
/// offsets that are known non-negative constants become static, halo sizes
/// that are all zero go, and offsets that form one evenly spaced sequence
/// go when each split dimension is split over a single grid axis.
class NormalizeSharding final : public OpRewritePattern<ShardingOp> {
public:
  using OpRewritePattern<ShardingOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(ShardingOp op,
                                PatternRewriter& rewriter) const override {
    ArrayRef<int64_t> staticHalos = op.getStaticHaloSizes();
    ArrayRef<int64_t> staticOffsets = op.getStaticShardedDimsOffsets();
    // A list whose dynamic entries do not match its values cannot be read.
    if (!hasValidOperandGroups(op) ||
        countDynamicEntries(staticHalos) != op.getDynamicHaloSizes().size() ||
        countDynamicEntries(staticOffsets) !=
            op.getDynamicShardedDimsOffsets().size())
      return failure();

    SmallVector<OpFoldResult> halos =
        getMixedValues(staticHalos, op.getDynamicHaloSizes(), rewriter);
    SmallVector<OpFoldResult> offsets = getMixedValues(
        staticOffsets, op.getDynamicShardedDimsOffsets(), rewriter);
    // The offsets are folded only when the halo sizes were not; a later
    // application folds them.
    bool changed = succeeded(foldDynamicIndexList(halos, true, false)) ||
                   succeeded(foldDynamicIndexList(offsets, true, false));

    // Named lists rather than structured bindings: the lambda below
    // captures them.
    std::pair<SmallVector<int64_t>, SmallVector<Value>> haloLists =
        decomposeMixedValues(halos);
    std::pair<SmallVector<int64_t>, SmallVector<Value>> offsetLists =
        decomposeMixedValues(offsets);
    SmallVector<int64_t>& haloStatics = haloLists.first;
    SmallVector<Value>& haloValues = haloLists.second;
    SmallVector<int64_t>& offsetStatics = offsetLists.first;
    SmallVector<Value>& offsetValues = offsetLists.second;

    if (haloValues.empty() && !haloStatics.empty() &&
        std::all_of(haloStatics.begin(), haloStatics.end(),
                    [](int64_t size) { return size == 0; })) {
      haloStatics.clear();
      changed = true;
    }
    bool evenOffsets = offsetValues.empty() &&
                       splitsOverSingleAxes(op.getSplitAxes()) &&
                       isEvenlySpaced(offsetStatics);
    if (evenOffsets)
      offsetStatics.clear();
    if (!changed && !evenOffsets)
      return failure();

    rewriter.modifyOpInPlace(op, [&] {
      op.setStaticHaloSizes(haloStatics);
      op.getDynamicHaloSizesMutable().assign(haloValues);
      op.setStaticShardedDimsOffsets(offsetStatics);
      op.getDynamicShardedDimsOffsetsMutable().assign(offsetValues);
    });
    return success();
  }

private:
  /// Whether every split entry that is not empty names exactly one grid
  /// axis. Over several axes the offsets count devices over the sum of the
  /// axes' extents while the even local shape divides by their product, so
  /// evenly spaced offsets there still say something.
  static bool splitsOverSingleAxes(GridAxesArrayAttr splitAxes) {
    if (!splitAxes)
      return false;
    return std::all_of(
        splitAxes.begin(), splitAxes.end(),
        [](GridAxesAttr axes) { return axes && axes.size() <= 1; });
  }

  /// Three or more entries with one step between each and the next, over
  /// the whole list.
  static bool isEvenlySpaced(ArrayRef<int64_t> entries) {
    if (entries.size() < 3)
      return false;
    int64_t step;
    if (__builtin_sub_overflow(entries[1], entries[0], &step))
      return false;
    for (size_t j = 2; j < entries.size(); ++j) {
      int64_t next;
      if (__builtin_sub_overflow(entries[j], entries[j - 1], &next) ||
          next != step)
        return false;
    }
    return true;
  }
};
} // namespace

void ShardingOp::getCanonicalizationPatterns(RewritePatternSet& results,
                                             ZelkorContext* context) {
  results.add<NormalizeSharding>(context);
}

//===----------------------------------------------------------------------===//
// shard.shard
//===----------------------------------------------------------------------===//

LogicalResult
ShardOp::inferReturnTypes(ZelkorContext*, std::optional<Location>,
                          ValueRange operands, DictionaryAttr, OpaqueProperties,
                          RegionRange,
                          SmallVectorImpl<Type>& inferredReturnTypes) {
  inferredReturnTypes.clear();
  if (operands.empty() || !operands[0])
    return failure();
  inferredReturnTypes.push_back(operands[0].getType());
  return success();
}

ParseResult ShardOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand src, sharding;
  if (parser.parseOperand(src) || parser.parseKeyword("to") ||
      parser.parseOperand(sharding))
    return failure();
  if (succeeded(parser.parseOptionalKeyword("annotate_for_users")))
    result.getOrAddProperties<Properties>().annotate_for_users =
        parser.getBuilder().getUnitAttr();
  if (parseAttrDictWithInherentCheck<ShardOp>(parser, result))
    return failure();
  RankedTensorType type;
  if (parser.parseColonType(type))
    return failure();
  result.addType(type);
  if (parser.resolveOperand(src, type, result.operands) ||
      parser.resolveOperand(sharding, ShardingType::get(parser.getContext()),
                            result.operands))
    return failure();
  return success();
}

void ShardOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSrc());
  printer << " to ";
  printer.printOperand(getSharding());
  if (getAnnotateForUsers())
    printer << " annotate_for_users";
  printAttrDictWithoutInherent(printer, *this);
  printer << " : ";
  printer.printType(getResult().getType());
}

namespace {
/// Merges a repeated annotation of one value into an earlier equal one, or
/// chains it behind an earlier one with another sharding. One application
/// goes on with the other annotations of the value until none of them
/// folds, so that any number of duplicates folds in one sweep.
class FoldDuplicateShardOp final : public OpRewritePattern<ShardOp> {
public:
  using OpRewritePattern<ShardOp>::OpRewritePattern;

  LogicalResult matchAndRewrite(ShardOp op,
                                PatternRewriter& rewriter) const override {
    Value value = op->getNumOperands() == 2 ? op.getSrc() : Value();
    if (!foldOne(op, rewriter))
      return failure();
    // Each fold takes one use off the value, so this ends.
    bool changed = true;
    while (changed) {
      changed = foldLeadingAnnotations(value, rewriter);
      // The first use now stands; the others fold against it.
      SmallVector<ShardOp> others;
      for (OpOperand& use : value.getUses())
        if (ShardOp other = annotationOf(use);
            other && &use != &*value.use_begin())
          others.push_back(other);
      // Folding one of them erases or rewires only that one.
      for (ShardOp other : others)
        changed |= foldOne(other, rewriter);
    }
    return success();
  }

private:
  /// The annotation whose source `use` is, or null.
  static ShardOp annotationOf(OpOperand& use) {
    auto op = dyn_cast<ShardOp>(use.getOwner());
    if (!op || op->getNumOperands() != 2 || use.getOperandNumber() != 0)
      return nullptr;
    return op;
  }

  /// Folds the annotations at the front of the use list of `value`: the
  /// first against the second when that comes before it, then the second
  /// against the third, and so on. Going from the far end of that stretch,
  /// every result moves to its final place at once, rather than once per
  /// annotation folded after it.
  static bool foldLeadingAnnotations(Value value, PatternRewriter& rewriter) {
    if (value.getDefiningOp<ShardOp>())
      return false;
    SmallVector<ShardOp> stretch;
    // Whether each annotation of the stretch has the sharding of the next.
    SmallVector<bool> equalToNext;
    for (OpOperand& use : value.getUses()) {
      ShardOp next = annotationOf(use);
      if (!next)
        break;
      if (!stretch.empty()) {
        ShardOp last = stretch.back();
        if (next->getBlock() != last->getBlock() ||
            !next->isBeforeInBlock(last))
          break;
        std::optional<bool> equal =
            equalShardings(last.getSharding(), next.getSharding());
        if (!equal)
          break;
        equalToNext.push_back(*equal);
      }
      stretch.push_back(next);
    }
    if (stretch.size() < 2)
      return false;
    Value survivor = stretch.back().getResult();
    for (size_t i = stretch.size() - 1; i-- > 0;) {
      ShardOp op = stretch[i];
      if (equalToNext[i]) {
        rewriter.replaceAllUsesWith(op.getResult(), survivor);
        rewriter.eraseOp(op);
      } else {
        rewriter.modifyOpInPlace(op, [&] { op->setOperand(0, survivor); });
        survivor = op.getResult();
      }
    }
    return true;
  }

  /// Folds `op` into the first other user of its source, when that is an
  /// earlier annotation in the same block: into it when the shardings are
  /// equal, behind it when they differ.
  static bool foldOne(ShardOp op, PatternRewriter& rewriter) {
    if (op->getNumOperands() != 2)
      return false;
    Value value = op.getSrc();
    if (value.hasOneUse())
      return false;
    // A chained annotation is never chained again.
    if (value.getDefiningOp<ShardOp>())
      return false;

    // Only the first other use is looked at.
    Operation* first = nullptr;
    for (OpOperand& use : value.getUses())
      if (use.getOwner() != op.getOperation()) {
        first = use.getOwner();
        break;
      }
    auto other = dyn_cast_or_null<ShardOp>(first);
    // Order is defined only within one block.
    if (!other || other->getNumOperands() != 2 ||
        other->getBlock() != op->getBlock() || !other->isBeforeInBlock(op))
      return false;

    std::optional<bool> equal =
        equalShardings(op.getSharding(), other.getSharding());
    if (!equal)
      return false;
    if (*equal) {
      rewriter.replaceAllUsesWith(op.getResult(), other.getResult());
      rewriter.eraseOp(op);
      return true;
    }
    rewriter.modifyOpInPlace(op, [&] { op->setOperand(0, other.getResult()); });
    return true;
  }

  /// Whether two sharding values describe the same sharding; unknown when
  /// one of them is not a `shard.sharding` result (and they differ).
  static std::optional<bool> equalShardings(Value lhs, Value rhs) {
    if (lhs == rhs)
      return true;
    if (!lhs.getDefiningOp<ShardingOp>() || !rhs.getDefiningOp<ShardingOp>())
      return std::nullopt;
    return Sharding(lhs) == Sharding(rhs);
  }
};
} // namespace

void ShardOp::getCanonicalizationPatterns(RewritePatternSet& results,
                                          ZelkorContext* context) {
  results.add<FoldDuplicateShardOp>(context);
}

//===----------------------------------------------------------------------===//
// shard.get_sharding
//===----------------------------------------------------------------------===//

LogicalResult GetShardingOp::inferReturnTypes(
    ZelkorContext* context, std::optional<Location>, ValueRange, DictionaryAttr,
    OpaqueProperties, RegionRange, SmallVectorImpl<Type>& inferredReturnTypes) {
  return inferShardingType(context, inferredReturnTypes);
}

ParseResult GetShardingOp::parse(OpAsmParser& parser, OperationState& result) {
  OpAsmParser::UnresolvedOperand source;
  RankedTensorType sourceType;
  ShardingType type;
  if (parser.parseOperand(source) ||
      parser.parseOptionalAttrDict(result.attributes) ||
      parser.parseColonType(sourceType) || parser.parseArrow() ||
      parser.parseCustomTypeWithFallback(type))
    return failure();
  result.addType(type);
  return parser.resolveOperand(source, sourceType, result.operands);
}

void GetShardingOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getSource());
  printAttrDictWithoutInherent(printer, *this);
  printer << " : ";
  printer.printType(getSource().getType());
  printer << " -> ";
  printer.printType(getResult().getType());
}

//===----------------------------------------------------------------------===//
// shard.shard_shape
//===----------------------------------------------------------------------===//

void ShardShapeOp::build(OpBuilder& builder, OperationState& state,
                         ArrayRef<int64_t> dims, ArrayRef<Value> dimsDynamic,
                         Value sharding, ValueRange device) {
  SmallVector<Type, 4> types(dims.size(), builder.getIndexType());
  SmallVector<int64_t, 4> deviceStatics(device.size(), kDynamic);
  build(builder, state, TypeRange(types), dims, ValueRange(dimsDynamic),
        sharding, deviceStatics, device);
}

ParseResult ShardShapeOp::parse(OpAsmParser& parser, OperationState& result) {
  SmallVector<OpAsmParser::UnresolvedOperand, 4> dimsValues, deviceValues;
  OpAsmParser::UnresolvedOperand sharding;
  DenseI64ArrayAttr dims, device;
  if (parser.parseKeyword("dims") || parser.parseEqual() ||
      parseDynamicIndexList(parser, dimsValues, dims))
    return failure();
  result.getOrAddProperties<Properties>().dims = dims;
  if (parser.parseKeyword("sharding") || parser.parseEqual() ||
      parser.parseOperand(sharding) || parser.parseKeyword("device") ||
      parser.parseEqual() ||
      parseDynamicIndexList(parser, deviceValues, device))
    return failure();
  result.getOrAddProperties<Properties>().device = device;
  if (parseAttrDictWithInherentCheck<ShardShapeOp>(parser, result) ||
      parseColonResultTypes(parser, result))
    return failure();
  result.getOrAddProperties<Properties>().operandSegmentSizes = {
      static_cast<int32_t>(dimsValues.size()), 1,
      static_cast<int32_t>(deviceValues.size())};
  Type index = parser.getBuilder().getIndexType();
  if (parser.resolveOperands(dimsValues, index, result.operands) ||
      parser.resolveOperand(sharding, ShardingType::get(parser.getContext()),
                            result.operands) ||
      parser.resolveOperands(deviceValues, index, result.operands))
    return failure();
  return success();
}

void ShardShapeOp::print(OpAsmPrinter& printer) {
  printer << " dims = ";
  printDynamicIndexList(printer, getOperation(), getDimsDynamic(), getDims());
  printer << " sharding = ";
  printer.printOperand(getSharding());
  printer << " device = ";
  printDynamicIndexList(printer, getOperation(), getDeviceDynamic(),
                        getDevice());
  printAttrDictWithoutInherent(printer, *this);
  printResultTypes(printer, getOperation());
}

//===----------------------------------------------------------------------===//
// shard.update_halo
//===----------------------------------------------------------------------===//

/// The types that `shard.update_halo` takes and gives: a memref or a tensor
/// of rank 1 or more with an element type other than token.
static bool isNonZeroRankTensorOrMemref(Type type) {
  auto shaped = dyn_cast<ShapedType>(type);
  if (!shaped || !(isa<MemRefType>(type) || isa<TensorType>(type)))
    return false;
  return shaped.hasRank() && shaped.getRank() >= 1 &&
         !isa<TokenType>(shaped.getElementType());
}

ParseResult UpdateHaloOp::parse(OpAsmParser& parser, OperationState& result) {
  Properties& properties = result.getOrAddProperties<Properties>();
  OpAsmParser::UnresolvedOperand destination;
  if (parser.parseOperand(destination) ||
      parseOnGrid<UpdateHaloOp>(parser, result))
    return failure();
  GridAxesArrayAttr splitAxes;
  if (parseSplitAxes(parser, splitAxes))
    return failure();
  properties.split_axes = splitAxes;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> haloValues;
  DenseI64ArrayAttr haloSizes;
  if (parseOptionalMixedClause(parser, "halo_sizes", haloSizes, haloValues))
    return failure();
  if (haloSizes)
    properties.static_halo_sizes = haloSizes;
  if (parseAttrDictWithInherentCheck<UpdateHaloOp>(parser, result))
    return failure();
  Type type;
  if (parser.parseColonType(type))
    return failure();
  if (!isNonZeroRankTensorOrMemref(type))
    return parser.emitError(parser.getNameLoc())
           << "'result' must be non-0-ranked.memref of any non-token type "
              "values or non-0-ranked.tensor of any non-token type values, "
              "but got "
           << type;
  result.addType(type);
  if (parser.resolveOperand(destination, type, result.operands) ||
      parser.resolveOperands(haloValues, parser.getBuilder().getI64Type(),
                             result.operands))
    return failure();
  return success();
}

void UpdateHaloOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperand(getDestination());
  printOnGrid(printer, *this);
  printSplitAxes(printer, getSplitAxes());
  printOptionalMixedClause(printer, getOperation(), "halo_sizes",
                           getHaloSizes(), getStaticHaloSizesAttr());
  printAttrDictWithoutInherent(printer, *this);
  printer << " : ";
  printer.printType(getResult().getType());
}

LogicalResult
UpdateHaloOp::verifySymbolUses(SymbolTableCollection& symbolTable) {
  return getGridAndVerify(getOperation(), getGridAttr(), symbolTable);
}

//===----------------------------------------------------------------------===//
// Lists that their custom forms can express
//===----------------------------------------------------------------------===//

// A list whose dynamic markers and values differ in number (only builders
// make one, and nothing verifies it) has no custom text that reads back as
// the same op; such an op is printed in the generic form.

bool ShardShapeOp::canPrintCustomForm() {
  // The sharding group must hold exactly one value, which the form names,
  // and the form's type list cannot be empty.
  return getSharding() && getOperation()->getNumResults() != 0 &&
         listMatchesValues(getDimsAttr(), getDimsDynamic().size()) &&
         listMatchesValues(getDeviceAttr(), getDeviceDynamic().size());
}

bool UpdateHaloOp::canPrintCustomForm() {
  return listMatchesValues(getStaticHaloSizesAttr(), getHaloSizes().size());
}

} // namespace zelkor::shard
