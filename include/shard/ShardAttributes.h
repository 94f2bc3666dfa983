// The dialect's attributes: the reduction kinds and the grid-axis arrays.
#ifndef SHARD_SHARDATTRIBUTES_H
#define SHARD_SHARDATTRIBUTES_H

#include "zelkor/IR/Attributes.h"
#include "zelkor/IR/OpImplementation.h"

#include <cstdint>
#include <optional>

namespace zelkor {
class AsmParser;
class AsmPrinter;
} // namespace zelkor

namespace zelkor::shard {

//===----------------------------------------------------------------------===//
// ReductionKind
//===----------------------------------------------------------------------===//

#include "shard/ShardEnums.h.inc"

//===----------------------------------------------------------------------===//
// ReductionKindAttr
//===----------------------------------------------------------------------===//

namespace detail {
using ReductionKindAttrStorage = TupleStorage<AttributeStorage, ReductionKind>;
} // namespace detail

/// One `ReductionKind` as an attribute: `#shard<partial max>`, or `max`
/// inside an op form. Uniqued on the kind.
class ReductionKindAttr : public AttrBase<ReductionKindAttr, Attribute,
                                          detail::ReductionKindAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "shard.partial";
  static constexpr StringRef mnemonic = "partial";

  static ReductionKindAttr get(ZelkorContext* ctx, ReductionKind value);
  ReductionKind getValue() const { return getImpl()->get<0>(); }

  /// Reads the body after the mnemonic: a keyword or a quoted keyword.
  static Attribute parse(AsmParser& parser, Type type);
  /// Writes the keyword (nothing for a value without one).
  void print(AsmPrinter& printer) const;
};

//===----------------------------------------------------------------------===//
// GridAxesAttr, GridAxesArrayAttr
//===----------------------------------------------------------------------===//

/// A list of grid axis numbers (0-based).
using GridAxesAttr = DenseI16ArrayAttr;

namespace detail {
using GridAxesArrayAttrStorage =
    TupleStorage<AttributeStorage, ArrayRef<GridAxesAttr>>;
} // namespace detail

/// The split axes of a sharding: entry i lists the grid axes over which
/// tensor dimension i is split (empty: not split). Uniqued on the sequence
/// of its entries, which it copies into the context.
class GridAxesArrayAttr : public AttrBase<GridAxesArrayAttr, Attribute,
                                          detail::GridAxesArrayAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "shard.axisarray";
  static constexpr StringRef mnemonic = "axisarray";

  static GridAxesArrayAttr get(ZelkorContext* ctx, ArrayRef<GridAxesAttr> axes);
  ArrayRef<GridAxesAttr> getAxes() const { return getImpl()->get<0>(); }
  size_t size() const { return getAxes().size(); }
  bool empty() const { return getAxes().empty(); }
  GridAxesAttr operator[](size_t i) const { return getAxes()[i]; }
  auto begin() const { return getAxes().begin(); }
  auto end() const { return getAxes().end(); }

  /// Reads `[[0, 1], [], [2]]`; `[]` is the array without entries.
  static Attribute parse(AsmParser& parser, Type type);
  /// Writes `[[0, 1], [], [2]]`.
  void print(AsmPrinter& printer) const;
};

} // namespace zelkor::shard

namespace zelkor::detail {
/// `[[0, 1], [2]]` reads the same wherever it appears: a parser may
/// remember it.
template <> struct ShortFormReadsOnlyItsSpelling<shard::GridAxesArrayAttr> {
  static constexpr bool value = true;
};
/// It writes its brackets at least.
template <> struct ShortFormAlwaysWrites<shard::GridAxesArrayAttr> {
  static constexpr bool value = true;
};
} // namespace zelkor::detail

#endif
