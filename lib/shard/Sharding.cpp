// The `Sharding` value, the local shape of one shard, and the insertion of
// sharding annotations.

#include "shard/Sharding.h"

#include "shard/ShardOps.h"

#include "zelkor/Rewrite/PatternMatch.h"

#include <algorithm>

namespace zelkor::shard {

/// The axes of a split entry; a null entry has none.
static ArrayRef<int16_t> axesOf(GridAxesAttr entry) {
  return entry ? entry.asArrayRef() : ArrayRef<int16_t>();
}

/// The operands of group `index` of a `shard.sharding`; both groups are
/// empty when the stored group sizes do not describe the operand list.
static OperandRange shardingOperandGroup(ShardingOp op, unsigned index) {
  const auto& sizes = op.getProperties().operandSegmentSizes;
  if (sizes[0] < 0 || sizes[1] < 0 ||
      static_cast<int64_t>(sizes[0]) + sizes[1] !=
          static_cast<int64_t>(op->getNumOperands()))
    return OperandRange();
  return op.getPKVOperands(index);
}

//===----------------------------------------------------------------------===//
// Sharding
//===----------------------------------------------------------------------===//

Sharding::Sharding(FlatSymbolRefAttr grid) : grid(grid) {}

Sharding::Sharding(Value value) {
  auto op = value ? value.getDefiningOp<ShardingOp>() : ShardingOp();
  if (!op)
    return;
  grid = op.getGridAttr();
  GridAxesArrayAttr splitAxesAttr = op.getSplitAxes();
  if (!splitAxesAttr || splitAxesAttr.empty())
    return;
  OperandRange offsets = shardingOperandGroup(op, 0);
  OperandRange halos = shardingOperandGroup(op, 1);
  SmallVector<Value, 6> haloValues(halos.begin(), halos.end());
  SmallVector<Value, 6> offsetValues(offsets.begin(), offsets.end());
  *this = get(grid, splitAxesAttr.getAxes(), op.getStaticHaloSizes(),
              op.getStaticShardedDimsOffsets(), haloValues, offsetValues);
}

Sharding Sharding::get(FlatSymbolRefAttr grid, ArrayRef<GridAxesAttr> splitAxes,
                       ArrayRef<int64_t> staticHaloSizes,
                       ArrayRef<int64_t> staticShardedDimsOffsets,
                       ArrayRef<Value> dynamicHaloSizes,
                       ArrayRef<Value> dynamicShardedDimsOffsets) {
  Sharding result(grid);
  if (splitAxes.empty())
    return result;
  ZelkorContext* ctx = grid ? grid.getContext() : nullptr;
  for (GridAxesAttr entry : splitAxes)
    if (!ctx && entry)
      ctx = entry.getContext();
  // Without any context every entry is null, and a null entry reads as
  // empty everywhere.
  for (GridAxesAttr entry : splitAxes)
    result.splitAxes.push_back(ctx ? GridAxesAttr::get(ctx, axesOf(entry))
                                   : entry);
  result.staticHaloSizes.assign(staticHaloSizes.begin(), staticHaloSizes.end());
  result.staticShardedDimsOffsets.assign(staticShardedDimsOffsets.begin(),
                                         staticShardedDimsOffsets.end());
  result.dynamicHaloSizes.assign(dynamicHaloSizes.begin(),
                                 dynamicHaloSizes.end());
  result.dynamicShardedDimsOffsets.assign(dynamicShardedDimsOffsets.begin(),
                                          dynamicShardedDimsOffsets.end());
  return result;
}

StringRef Sharding::getGrid() const {
  return grid ? grid.getValue() : StringRef();
}

bool Sharding::equalSplitAxes(const Sharding& rhs) const {
  if (getGrid() != rhs.getGrid())
    return false;
  size_t common = std::min(splitAxes.size(), rhs.splitAxes.size());
  for (size_t i = 0; i < common; ++i)
    if (axesOf(splitAxes[i]) != axesOf(rhs.splitAxes[i]))
      return false;
  ArrayRef<GridAxesAttr> rest = splitAxes.size() > common
                                    ? ArrayRef<GridAxesAttr>(splitAxes)
                                    : ArrayRef<GridAxesAttr>(rhs.splitAxes);
  for (size_t i = common; i < rest.size(); ++i)
    if (!axesOf(rest[i]).empty())
      return false;
  return true;
}

bool Sharding::equalShardSizes(const Sharding& rhs) const {
  return ArrayRef<int64_t>(staticShardedDimsOffsets) ==
             ArrayRef<int64_t>(rhs.staticShardedDimsOffsets) &&
         ArrayRef<Value>(dynamicShardedDimsOffsets) ==
             ArrayRef<Value>(rhs.dynamicShardedDimsOffsets);
}

bool Sharding::equalHaloSizes(const Sharding& rhs) const {
  return ArrayRef<int64_t>(staticHaloSizes) ==
             ArrayRef<int64_t>(rhs.staticHaloSizes) &&
         ArrayRef<Value>(dynamicHaloSizes) ==
             ArrayRef<Value>(rhs.dynamicHaloSizes);
}

bool Sharding::equalHaloAndShardSizes(const Sharding& rhs) const {
  return equalShardSizes(rhs) && equalHaloSizes(rhs);
}

bool Sharding::operator==(const Sharding& rhs) const {
  return equalSplitAxes(rhs) && equalHaloAndShardSizes(rhs);
}

bool Sharding::operator==(Value rhs) const {
  if (!rhs || !rhs.getDefiningOp<ShardingOp>())
    return false;
  return *this == Sharding(rhs);
}

template <typename T>
static void printList(raw_ostream& os, ArrayRef<T> values) {
  os << '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i)
      os << ", ";
    os << static_cast<int64_t>(values[i]);
  }
  os << ']';
}

raw_ostream& operator<<(raw_ostream& os, const Sharding& sharding) {
  os << "Sharding<grid=" << sharding.getGrid() << ", split_axes=[";
  ArrayRef<GridAxesAttr> splitAxes = sharding.getSplitAxes();
  for (size_t i = 0; i < splitAxes.size(); ++i) {
    if (i)
      os << ", ";
    printList(os, axesOf(splitAxes[i]));
  }
  os << ']';
  if (!sharding.getStaticHaloSizes().empty()) {
    os << ", halo_sizes=";
    printList(os, sharding.getStaticHaloSizes());
  }
  if (!sharding.getStaticShardedDimsOffsets().empty()) {
    os << ", sharded_dims_offsets=";
    printList(os, sharding.getStaticShardedDimsOffsets());
  }
  return os << '>';
}

//===----------------------------------------------------------------------===//
// Local shard shape
//===----------------------------------------------------------------------===//

namespace {
/// The extents of a grid as the local-shape computation reads them. An axis
/// that the grid does not have, like a negative extent, is unknown and so
/// counts as dynamic.
class GridExtents {
public:
  explicit GridExtents(GridOp grid) {
    if (grid && grid.getShapeAttr())
      extents = grid.getShape();
  }
  int64_t operator[](int16_t axis) const {
    if (axis < 0 || static_cast<size_t>(axis) >= extents.size() ||
        extents[axis] < 0)
      return kDynamic;
    return extents[axis];
  }
  bool anyDynamic() const {
    return std::any_of(extents.begin(), extents.end(),
                       [](int64_t e) { return e < 0; });
  }

private:
  ArrayRef<int64_t> extents;
};
} // namespace

/// The sum (or, with `product`, the product) of the extents along `axes`;
/// dynamic when one of them is or when the result does not fit.
static int64_t combineExtents(const GridExtents& extents,
                              ArrayRef<int16_t> axes, bool product) {
  int64_t result = product ? 1 : 0;
  for (int16_t axis : axes) {
    int64_t extent = extents[axis];
    if (extent == kDynamic)
      return kDynamic;
    bool overflow = product ? __builtin_mul_overflow(result, extent, &result)
                            : __builtin_add_overflow(result, extent, &result);
    if (overflow)
      return kDynamic;
  }
  return result;
}

/// The local extent along a split dimension whose group of `devices` + 1
/// offsets starts at `offsets[start]`: the common size of all its shards,
/// dynamic when the shards differ in size or the group is not all there.
static int64_t evenShardSize(ArrayRef<int64_t> offsets, size_t start,
                             int64_t devices) {
  // Without devices there is no shard to hold.
  if (devices <= 0)
    return kDynamic;
  if (start >= offsets.size() ||
      static_cast<uint64_t>(devices) > offsets.size() - start - 1)
    return kDynamic;
  int64_t size = kDynamic;
  for (int64_t k = 0; k < devices; ++k) {
    int64_t begin = offsets[start + k], end = offsets[start + k + 1];
    int64_t extent;
    if (begin == kDynamic || end == kDynamic ||
        __builtin_sub_overflow(end, begin, &extent))
      return kDynamic;
    if (k == 0)
      size = extent;
    else if (extent != size)
      return kDynamic;
  }
  return size;
}

ShapedType shardShapedType(ShapedType type, GridOp grid, Sharding sharding) {
  if (!type || !type.hasRank())
    return type;
  SmallVector<int64_t, 6> shape(type.getShape().begin(), type.getShape().end());
  GridExtents extents(grid);
  ArrayRef<GridAxesAttr> splitAxes = sharding.getSplitAxes();
  // Split entries beyond the rank name no dimension of this type.
  size_t dims = std::min(splitAxes.size(), shape.size());
  ArrayRef<int64_t> offsets = sharding.getStaticShardedDimsOffsets();
  ArrayRef<int64_t> halos = sharding.getStaticHaloSizes();

  if (!offsets.empty()) {
    // The groups follow each other; once one group's length is unknown,
    // the later groups cannot be found either.
    bool lost = extents.anyDynamic();
    size_t start = 0;
    for (size_t i = 0; i < dims; ++i) {
      ArrayRef<int16_t> axes = axesOf(splitAxes[i]);
      if (axes.empty())
        continue;
      int64_t devices = lost ? kDynamic : combineExtents(extents, axes, false);
      if (devices == kDynamic) {
        lost = true;
        shape[i] = kDynamic;
        continue;
      }
      shape[i] = evenShardSize(offsets, start, devices);
      if (__builtin_add_overflow(start, static_cast<uint64_t>(devices) + 1,
                                 &start))
        lost = true;
    }
  } else {
    for (size_t i = 0; i < dims; ++i) {
      int64_t devices =
          combineExtents(extents, axesOf(splitAxes[i]), /*product=*/true);
      // Without devices there is no shard to hold.
      if (devices == kDynamic || devices == 0 || shape[i] == kDynamic)
        shape[i] = kDynamic;
      else
        shape[i] = shape[i] / devices;
    }
    if (!halos.empty()) {
      size_t pair = 0;
      for (size_t i = 0; i < dims; ++i) {
        if (axesOf(splitAxes[i]).empty())
          continue;
        size_t lo = 2 * pair++, hi = lo + 1;
        if (shape[i] == kDynamic)
          continue;
        if (hi >= halos.size() || halos[lo] < 0 || halos[hi] < 0 ||
            __builtin_add_overflow(shape[i], halos[lo], &shape[i]) ||
            __builtin_add_overflow(shape[i], halos[hi], &shape[i]))
          shape[i] = kDynamic;
      }
    }
  }
  return type.cloneWith(ArrayRef<int64_t>(shape), type.getElementType());
}

Type shardType(Type type, GridOp grid, Sharding sharding) {
  auto tensor = dyn_cast_or_null<RankedTensorType>(type);
  if (!tensor || tensor.getShape().empty())
    return type;
  return shardShapedType(tensor, grid, sharding);
}

//===----------------------------------------------------------------------===//
// Annotation insertion
//===----------------------------------------------------------------------===//

/// `op` as a `shard.shard` whose operands can be read.
static ShardOp asAnnotation(Operation* op) {
  auto shard = dyn_cast_or_null<ShardOp>(op);
  if (!shard || shard->getNumOperands() != 2 || shard->getNumResults() != 1)
    return ShardOp();
  return shard;
}

/// Whether `def` comes before `user`, or before the op of `def`'s block
/// that holds `user` in one of its regions.
static bool properlyDominates(Operation* def, Operation* user) {
  Block* block = def->getBlock();
  if (!block)
    return false;
  for (Operation* op = user; op; op = op->getParentOp())
    if (op->getBlock() == block)
      return op != def && def->isBeforeInBlock(op);
  return false;
}

/// One use of the annotated result: the per-use step of
/// `maybeInsertTargetShardingAnnotation`. `chosen` is the annotation that
/// serves the users, once one is found or made.
static void maybeInsertTargetShardingAnnotationImpl(
    Sharding sharding, Value& value, Operation* user, OpBuilder& builder,
    ShardOp& chosen, ArrayRef<Operation*> allUsers) {
  OpBuilder::InsertionGuard guard(builder);
  Operation* def = value.getDefiningOp();
  builder.setInsertionPointAfter(def);

  ShardOp userShard = asAnnotation(user);
  if (userShard && !userShard.getAnnotateForUsers() &&
      sharding == userShard.getSharding()) {
    // The wanted annotation stands already. It serves the other users only
    // when it comes before all of them; otherwise it is left as it is.
    if (!chosen &&
        std::all_of(allUsers.begin(), allUsers.end(), [&](Operation* other) {
          return other == user || properlyDominates(user, other);
        }))
      chosen = userShard;
    return;
  }

  if (!chosen) {
    Location loc = value.getLoc();
    ShardingOp shardingOp = ShardingOp::create(builder, loc, sharding);
    chosen = ShardOp::create(builder, loc, value, shardingOp.getResult(),
                             /*annotateForUsers=*/false);
  }
  Value annotated = chosen.getResult();
  value.replaceUsesWithIf(annotated, [&](OpOperand& use) {
    return use.getOwner() == user && use.getOwner() != chosen.getOperation();
  });

  if (userShard && !userShard.getAnnotateForUsers()) {
    // An annotation of `value` with another sharding: the users of the
    // chosen annotation see the value through an annotation for users with
    // the chosen sharding first. It goes right after the chosen annotation,
    // which defines what it takes.
    builder.setInsertionPointAfter(chosen);
    ShardOp forUsers =
        ShardOp::create(builder, value.getLoc(), annotated,
                        chosen.getSharding(), /*annotateForUsers=*/true);
    annotated.replaceAllUsesExcept(forUsers.getResult(),
                                   forUsers.getOperation());
  }
}

void maybeInsertTargetShardingAnnotation(Sharding sharding, OpResult result,
                                         OpBuilder& builder) {
  if (!result || !result.getOwner()->getBlock())
    return;
  // The uses as they are now; the rewiring below changes the use list.
  SmallVector<std::pair<Value, Operation*>, 8> uses;
  SmallVector<Operation*, 8> users;
  for (OpOperand& use : result.getUses()) {
    uses.emplace_back(use.get(), use.getOwner());
    users.push_back(use.getOwner());
  }
  ShardOp chosen;
  for (auto& [value, user] : uses)
    maybeInsertTargetShardingAnnotationImpl(sharding, value, user, builder,
                                            chosen, users);
}

void maybeInsertSourceShardingAnnotation(Sharding sharding, OpOperand& operand,
                                         OpBuilder& builder) {
  Operation* owner = operand.getOwner();
  Value value = operand.get();
  if (!owner || !owner->getBlock() || !value)
    return;
  OpBuilder::InsertionGuard guard(builder);
  Operation* source = value.getDefiningOp();
  if (source && !isa<RankedTensorType>(value.getType()) &&
      source->hasTrait<OpTrait::ConstantLike>())
    return;
  ShardOp sourceShard = asAnnotation(source);
  if (sourceShard && sourceShard.getAnnotateForUsers() &&
      sharding == sourceShard.getSharding())
    return;

  builder.setInsertionPoint(owner);
  Location loc = value.getLoc();
  ShardingOp shardingOp = ShardingOp::create(builder, loc, sharding);
  ShardOp annotation =
      ShardOp::create(builder, loc, value, shardingOp.getResult(),
                      /*annotateForUsers=*/true);
  IRRewriter rewriter(builder);
  rewriter.replaceUsesWithIf(
      value, annotation.getResult(),
      [&](OpOperand& use) { return use.getOwner() == owner; });

  if (sourceShard && sourceShard.getAnnotateForUsers()) {
    // The value was annotated for the users of its own source with another
    // sharding: it reaches the new annotation through an annotation of its
    // definition with the new sharding.
    builder.setInsertionPoint(annotation);
    ShardOp preceding =
        ShardOp::create(builder, loc, value, shardingOp.getResult(),
                        /*annotateForUsers=*/false);
    rewriter.replaceUsesWithIf(
        value, preceding.getResult(), [&](OpOperand& use) {
          return use.getOwner() == annotation.getOperation();
        });
  }
}

} // namespace zelkor::shard
