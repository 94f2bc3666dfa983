// The programming-interface form of a sharding, the local shape of one
// shard, and the insertion of sharding annotations into existing IR.
#ifndef SHARD_SHARDING_H
#define SHARD_SHARDING_H

#include "shard/ShardAttributes.h"

#include "zelkor/IR/Builders.h"

namespace zelkor::shard {

class GridOp;

/// How one tensor is distributed over a device grid: the grid, the grid axes
/// over which each leading tensor dimension is split, and either halo sizes
/// or sharded-dimension offsets, each as a static list whose dynamic-marker
/// entries stand, in order, for the matching runtime values. The lists are
/// kept exactly as given. A plain copyable value: it refers to attributes of
/// the context and to values of the IR, and owns neither.
class Sharding {
public:
  /// The given grid (possibly null); every list empty.
  explicit Sharding(FlatSymbolRefAttr grid = {});
  /// The sharding that the `shard.sharding` op defining `value` describes.
  /// Any other value (a block argument, another op's result, a null value)
  /// gives the sharding without grid and with every list empty.
  explicit Sharding(Value value);

  /// The sharding of `grid` with the given lists. Without split axes the
  /// four size lists are dropped. The split axes are made in the context of
  /// `grid` (of the first entry when `grid` is null); a null entry reads as
  /// an empty one.
  static Sharding get(FlatSymbolRefAttr grid, ArrayRef<GridAxesAttr> splitAxes,
                      ArrayRef<int64_t> staticHaloSizes = {},
                      ArrayRef<int64_t> staticShardedDimsOffsets = {},
                      ArrayRef<Value> dynamicHaloSizes = {},
                      ArrayRef<Value> dynamicShardedDimsOffsets = {});

  FlatSymbolRefAttr getGridAttr() const { return grid; }
  /// The grid's name; empty when there is no grid.
  StringRef getGrid() const;
  ArrayRef<GridAxesAttr> getSplitAxes() const { return splitAxes; }
  ArrayRef<int64_t> getStaticHaloSizes() const { return staticHaloSizes; }
  ArrayRef<int64_t> getStaticShardedDimsOffsets() const {
    return staticShardedDimsOffsets;
  }
  ArrayRef<Value> getDynamicHaloSizes() const { return dynamicHaloSizes; }
  ArrayRef<Value> getDynamicShardedDimsOffsets() const {
    return dynamicShardedDimsOffsets;
  }

  /// Same grid name and split axes; trailing empty split entries do not
  /// count.
  bool equalSplitAxes(const Sharding& rhs) const;
  /// Same static and dynamic sharded-dimension offsets, in order.
  bool equalShardSizes(const Sharding& rhs) const;
  /// Same static and dynamic halo sizes, in order.
  bool equalHaloSizes(const Sharding& rhs) const;
  bool equalHaloAndShardSizes(const Sharding& rhs) const;

  bool operator==(const Sharding& rhs) const;
  bool operator!=(const Sharding& rhs) const { return !(*this == rhs); }
  /// Whether `value` is defined by a `shard.sharding` op that describes this
  /// sharding; a value defined otherwise is never taken as equal.
  bool operator==(Value rhs) const;
  bool operator!=(Value rhs) const { return !(*this == rhs); }

private:
  FlatSymbolRefAttr grid;
  SmallVector<GridAxesAttr, 6> splitAxes;
  SmallVector<int64_t, 6> staticHaloSizes;
  SmallVector<int64_t, 6> staticShardedDimsOffsets;
  SmallVector<Value, 6> dynamicHaloSizes;
  SmallVector<Value, 6> dynamicShardedDimsOffsets;
};

/// Writes `Sharding<grid=g, split_axes=[[0], []], halo_sizes=[1, 1]>`; the
/// dynamic values are not written.
raw_ostream& operator<<(raw_ostream& os, const Sharding& sharding);

/// The type of the shard that one device holds of `type` when it is
/// distributed by `sharding` over `grid`: the same kind of type with the
/// local shape. Only the static lists of `sharding` are read. An extent that
/// cannot be known statically is dynamic.
ShapedType shardShapedType(ShapedType type, GridOp grid, Sharding sharding);

/// `shardShapedType` for a ranked tensor of rank 1 or more; any other type
/// is returned unchanged.
Type shardType(Type type, GridOp grid, Sharding sharding);

/// Annotates `result` with `sharding` for all its users: a `shard.shard`
/// right after the definition, which the users then take instead of
/// `result`. An equal annotation already in place serves instead. Leaves the
/// builder's insertion point as it was.
void maybeInsertTargetShardingAnnotation(Sharding sharding, OpResult result,
                                         OpBuilder& builder);

/// Annotates `operand` with `sharding` for its owner: a `shard.shard` with
/// `annotate_for_users` right before the owner, which then takes it for
/// every use of the value. An equal annotation already in place serves
/// instead, and constants other than ranked tensors are never annotated.
/// Leaves the builder's insertion point as it was.
void maybeInsertSourceShardingAnnotation(Sharding sharding, OpOperand& operand,
                                         OpBuilder& builder);

} // namespace zelkor::shard

#endif
