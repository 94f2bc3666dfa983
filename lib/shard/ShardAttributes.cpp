// The dialect's attributes: the reduction kinds and the axis arrays of
// shardings, with their textual bodies.

#include "shard/ShardAttributes.h"

#include "zelkor/IR/OpImplementation.h"
#include "zelkor/IR/ZelkorContext.h"

#include <string>

namespace zelkor::shard {

//===----------------------------------------------------------------------===//
// ReductionKind
//===----------------------------------------------------------------------===//

#include "shard/ShardEnums.cpp.inc"

//===----------------------------------------------------------------------===//
// ReductionKindAttr
//===----------------------------------------------------------------------===//

ReductionKindAttr ReductionKindAttr::get(ZelkorContext* ctx,
                                         ReductionKind value) {
  return getUniqued<ReductionKindAttr>(ctx, value);
}

/// The failure of the kind's parameter, reported where reading stopped.
static Attribute failedReductionKind(AsmParser& parser) {
  (void)parser.emitError(parser.getCurrentLocation(),
                         "failed to parse Shard_ReductionKindAttr parameter "
                         "'value' which is to be a "
                         "`::zelkor::shard::ReductionKind`");
  return {};
}

/// A word that names no kind: the list of kinds at `loc`, then the
/// parameter's failure.
static Attribute invalidReductionKind(AsmParser& parser, SMLoc loc) {
  {
    InFlightDiagnostic diag = parser.emitError(loc);
    diag << "expected ::zelkor::shard::ReductionKind to be one of: ";
    for (const ReductionKindCase& c : kReductionKinds) {
      if (&c != kReductionKinds)
        diag << ", ";
      diag << c.keyword;
    }
  }
  return failedReductionKind(parser);
}

Attribute ReductionKindAttr::parse(AsmParser& parser, Type) {
  SMLoc loc = parser.getCurrentLocation();
  // The kind is nearly always a bare keyword, read in place; only a quoted
  // one needs its text copied out.
  StringRef bare;
  if (succeeded(parser.parseOptionalKeyword(&bare))) {
    if (std::optional<ReductionKind> kind = symbolizeReductionKind(bare))
      return get(parser.getContext(), *kind);
    return invalidReductionKind(parser, loc);
  }
  std::string keyword;
  if (succeeded(parser.parseKeywordOrString(&keyword))) {
    if (std::optional<ReductionKind> kind = symbolizeReductionKind(keyword))
      return get(parser.getContext(), *kind);
    return invalidReductionKind(parser, loc);
  }
  return failedReductionKind(parser);
}

void ReductionKindAttr::print(AsmPrinter& printer) const {
  printer << stringifyReductionKind(getValue());
}

//===----------------------------------------------------------------------===//
// GridAxesArrayAttr
//===----------------------------------------------------------------------===//

GridAxesArrayAttr GridAxesArrayAttr::get(ZelkorContext* ctx,
                                         ArrayRef<GridAxesAttr> axes) {
  return getUniqued<GridAxesArrayAttr>(ctx, axes);
}

Attribute GridAxesArrayAttr::parse(AsmParser& parser, Type) {
  if (parser.parseLSquare())
    return {};
  // "[]" is the array without entries (a fully replicated sharding), so
  // that what `print` writes always reads back.
  if (succeeded(parser.parseOptionalRSquare()))
    return get(parser.getContext(), {});
  SmallVector<GridAxesAttr, 4> axes;
  auto parseEntry = [&]() -> ParseResult {
    GridAxesAttr entry;
    if (parser.parseCustomAttributeWithFallback(entry))
      return failure();
    axes.push_back(entry);
    return success();
  };
  if (parser.parseCommaSeparatedList(parseEntry)) {
    (void)parser.emitError(parser.getCurrentLocation(),
                           "failed to parse Shard_GridAxesArrayAttr parameter "
                           "'axes' which is to be a "
                           "`::tovask::ArrayRef<GridAxesAttr>`");
    return {};
  }
  if (parser.parseRSquare())
    return {};
  return get(parser.getContext(), axes);
}

void GridAxesArrayAttr::print(AsmPrinter& printer) const {
  printer << "[";
  bool first = true;
  for (GridAxesAttr entry : getAxes()) {
    if (!first)
      printer << ", ";
    first = false;
    printer.printStrippedAttrOrType(entry);
  }
  printer << "]";
}

} // namespace zelkor::shard
