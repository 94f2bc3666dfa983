// Mixed lists of static values and SSA values, and their text forms.
#ifndef ZELKOR_DIALECT_UTILS_STATICVALUEUTILS_H
#define ZELKOR_DIALECT_UTILS_STATICVALUEUTILS_H

// Mixed static/dynamic lists: a list of 64-bit integers in which each
// `kDynamic` entry stands, in order, for one SSA value; and their text forms.

#include "zelkor/IR/OpImplementation.h"

#include <optional>
#include <utility>

namespace zelkor {

/// One entry of a mixed list: a known value (an attribute, normally an
/// integer attribute) or a value known only at run time (an SSA value).
class OpFoldResult {
public:
  OpFoldResult() = default;
  OpFoldResult(Attribute attr) : attr(attr) {}
  OpFoldResult(Value value) : value(value) {}

  explicit operator bool() const { return attr || value; }
  bool isNull() const { return !*this; }

  /// `is<Attribute>()` / `is<Value>()`.
  template <typename T> bool is() const {
    if constexpr (std::is_same_v<T, Value>)
      return static_cast<bool>(value);
    else
      return isa_and_nonnull<T>(attr);
  }
  /// The entry as `T` (`Value`, `Attribute` or an attribute class), or
  /// null when it is something else.
  template <typename T> T dyn_cast() const {
    if constexpr (std::is_same_v<T, Value>)
      return value;
    else
      return dyn_cast_or_null<T>(attr);
  }
  template <typename T> T get() const {
    assert(is<T>() && "entry of another kind");
    return dyn_cast<T>();
  }

  bool operator==(const OpFoldResult& o) const {
    return attr == o.attr && value == o.value;
  }
  bool operator!=(const OpFoldResult& o) const { return !(*this == o); }

private:
  Attribute attr;
  Value value;
};

template <typename To> bool isa(const OpFoldResult& ofr) {
  return ofr.is<To>();
}
template <typename To> To dyn_cast(const OpFoldResult& ofr) {
  return ofr.dyn_cast<To>();
}
template <typename To> To cast(const OpFoldResult& ofr) {
  return ofr.get<To>();
}

//===----------------------------------------------------------------------===//
// Lists
//===----------------------------------------------------------------------===//

/// One entry per static entry, in order: the next of `dynamicValues` for a
/// `kDynamic` entry, else a 64-bit integer attribute of the entry.
SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues,
                                         ValueRange dynamicValues,
                                         Builder& builder);
SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues,
                                         ValueRange dynamicValues,
                                         ZelkorContext* ctx);

/// The inverse of `getMixedValues`: the static list, `kDynamic` for each
/// value entry, and the values in order.
std::pair<SmallVector<int64_t>, SmallVector<Value>>
decomposeMixedValues(ArrayRef<OpFoldResult> mixedValues);

/// Appends each entry of `ofrs` to `staticVec` (the integer of an attribute
/// entry, `kDynamic` for a value entry) and each value entry to
/// `dynamicVec`.
void dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs,
                                SmallVectorImpl<Value>& dynamicVec,
                                SmallVectorImpl<int64_t>& staticVec);

/// The integer that `ofr` is known to hold: an integer attribute, or a
/// value defined by a constant-like op whose `value` attribute is an
/// integer (such as `arith.constant`).
std::optional<int64_t> getConstantIntValue(OpFoldResult ofr);

/// Replaces, in place, each value entry whose integer is known (see
/// `getConstantIntValue`) by the constant's attribute, except negative
/// constants when `onlyNonNegative` and zero when `onlyNonZero`. Succeeds
/// exactly when it replaced an entry.
LogicalResult foldDynamicIndexList(SmallVectorImpl<OpFoldResult>& ofrs,
                                   bool onlyNonNegative = false,
                                   bool onlyNonZero = false);

//===----------------------------------------------------------------------===//
// Text forms
//===----------------------------------------------------------------------===//

/// Reads a delimited list of integers and values: `[1, %h, 3]`, `[]`.
/// `values` receives the values in order; `integers` the list, with
/// `kDynamic` for each value. An entry written in its own square brackets
/// (`[[4], 2]`) is scalable; `scalableFlags` tells which, one flag per
/// entry. With `valueTypes` each value is followed by `: type`, read into
/// it.
ParseResult parseDynamicIndexList(
    OpAsmParser& parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
    DenseI64ArrayAttr& integers, DenseBoolArrayAttr& scalableFlags,
    SmallVectorImpl<Type>* valueTypes = nullptr,
    AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);
/// The same without scalable entries' flags.
ParseResult parseDynamicIndexList(
    OpAsmParser& parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
    DenseI64ArrayAttr& integers, SmallVectorImpl<Type>* valueTypes = nullptr,
    AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);

/// Writes `integers` in the form `parseDynamicIndexList` reads, each
/// `kDynamic` entry as the next of `values`. `scalableFlags` may be empty
/// (nothing scalable); `valueTypes` may be empty (no types written).
void printDynamicIndexList(
    OpAsmPrinter& printer, Operation* op, ValueRange values,
    ArrayRef<int64_t> integers, ArrayRef<bool> scalableFlags = {},
    TypeRange valueTypes = TypeRange(),
    AsmParser::Delimiter delimiter = AsmParser::Delimiter::Square);

/// Reads extents joined by `x`, `?` for a dynamic extent: `2x?x4`, `4`.
ParseResult parseDimensionList(AsmParser& parser,
                               DenseI64ArrayAttr& dimensions);
/// Writes extents in the form `parseDimensionList` reads.
void printDimensionList(OpAsmPrinter& printer, Operation* op,
                        ArrayRef<int64_t> dimensions);

} // namespace zelkor

#endif
