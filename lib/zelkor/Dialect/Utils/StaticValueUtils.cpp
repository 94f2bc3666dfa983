// Mixed static and dynamic lists: building, splitting and their text forms.

#include "zelkor/Dialect/Utils/StaticValueUtils.h"

namespace zelkor {

//===----------------------------------------------------------------------===//
// Lists
//===----------------------------------------------------------------------===//

SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues,
                                         ValueRange dynamicValues,
                                         Builder& builder) {
  // The result has one entry per static value, in the same order. Each dynamic marker takes the
  // next unused entry of `dynamicValues`, so that range must hold at least as many values as there
  // are markers. For example, static [4, kDynamic, 8] with dynamic [%a] gives [4, %a, 8], the
  // numbers as i64 attributes.
  SmallVector<OpFoldResult> result;
  result.reserve(staticValues.size());
  size_t next = 0;
  for (int64_t v : staticValues) {
    if (ShapedType::isDynamic(v))
      result.push_back(dynamicValues[next++]);
    else
      result.push_back(builder.getI64IntegerAttr(v));
  }
  return result;
}

SmallVector<OpFoldResult> getMixedValues(ArrayRef<int64_t> staticValues,
                                         ValueRange dynamicValues,
                                         ZelkorContext* ctx) {
  Builder builder(ctx);
  return getMixedValues(staticValues, dynamicValues, builder);
}

// Inverse of getMixedValues: the first list keeps the full length, with kDynamic where a Value
// stood, and the second holds just those Values in order. Only the number of an attribute
// survives, so mixing the lists again yields i64 attributes whatever type the originals had.
std::pair<SmallVector<int64_t>, SmallVector<Value>>
decomposeMixedValues(ArrayRef<OpFoldResult> mixedValues) {
  std::pair<SmallVector<int64_t>, SmallVector<Value>> result;
  // The callee takes the dynamic vector before the static one, the opposite of the pair's order.
  dispatchIndexOpFoldResults(mixedValues, result.second, result.first);
  return result;
}

// Appends to both vectors without clearing them, so a caller can gather several lists into one
// pair.
void dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs,
                                SmallVectorImpl<Value>& dynamicVec,
                                SmallVectorImpl<int64_t>& staticVec) {
  for (const OpFoldResult& ofr : ofrs) {
    if (Value v = ofr.dyn_cast<Value>()) {
      dynamicVec.push_back(v);
      staticVec.push_back(kDynamic);
    } else {
      // An entry that is not a Value has to hold an IntegerAttr here; getConstantIntValue, by
      // contrast, tests for one.
      staticVec.push_back(ofr.get<IntegerAttr>().getInt());
    }
  }
}

/// The integer attribute that `v` is known to hold, or null.
static IntegerAttr getConstantIntAttr(Value v) {
  // A null `v` is expected: callers pass the result of dyn_cast<Value>(), which is null when the
  // entry holds an attribute. A block argument has no defining op and also ends in a null result.
  Operation* def = v ? v.getDefiningOp() : nullptr;
  // With exactly one result, the op's "value" attribute can only describe `v`.
  if (!def || !def->hasTrait<OpTrait::ConstantLike>() ||
      def->getNumResults() != 1)
    return {};
  // A constant of another kind, such as a float, has no IntegerAttr under this name and gives null
  // too.
  return def->getAttrOfType<IntegerAttr>("value");
}

std::optional<int64_t> getConstantIntValue(OpFoldResult ofr) {
  if (auto attr = ofr.dyn_cast<IntegerAttr>())
    return attr.getInt();
  if (IntegerAttr attr = getConstantIntAttr(ofr.dyn_cast<Value>()))
    return attr.getInt();
  return std::nullopt;
}

// Replaces constant Values by their attributes in place; the list keeps its length and order.
// Success means that at least one entry changed, and failure that there was nothing to fold, not
// that an error occurred. With `onlyNonNegative`, a list of constants -1 and 4 plus the attribute
// 8 keeps the -1 as a Value, turns the 4 into an attribute and leaves the 8 alone.
LogicalResult foldDynamicIndexList(SmallVectorImpl<OpFoldResult>& ofrs,
                                   bool onlyNonNegative, bool onlyNonZero) {
  bool changed = false;
  for (OpFoldResult& ofr : ofrs) {
    IntegerAttr attr = getConstantIntAttr(ofr.dyn_cast<Value>());
    if (!attr)
      continue;
    int64_t v = attr.getInt();
    if ((onlyNonNegative && v < 0) || (onlyNonZero && v == 0))
      continue;
    // The attribute is stored as found on the constant op, so it keeps its own type.
    ofr = attr;
    changed = true;
  }
  return success(changed);
}

//===----------------------------------------------------------------------===//
// Text forms
//===----------------------------------------------------------------------===//

namespace {
/// The kind under which the parser remembers the integer-only spellings of
/// dynamic index lists.
struct DynamicIndexListTag {};
} // namespace

/// Reports a malformed integer entry; out of line, so that reading a
/// well-formed entry carries no diagnostic code.
[[gnu::noinline, gnu::cold]] static ParseResult
emitIndexEntryError(OpAsmParser& parser, SMLoc loc, const char* message) {
  return parser.emitError(loc, message);
}

/// Reads the list; the flags of its scalable entries are gathered only when
/// `scalable` is given (the entries are accepted either way).
static ParseResult parseDynamicIndexListImpl(
    OpAsmParser& parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
    DenseI64ArrayAttr& integers, SmallVectorImpl<bool>* scalable,
    SmallVectorImpl<Type>* valueTypes, AsmParser::Delimiter delimiter) {
  SmallVector<int64_t, 8> ints;
  auto parseEntry = [&]() -> ParseResult {
    // An opening bracket here belongs to the entry, as in `[4]`; the matching close is required
    // once the operand or integer has been read.
    bool isScalable = succeeded(parser.parseOptionalLSquare());
    OpAsmParser::UnresolvedOperand operand;
    if (succeeded(parser.parseOptionalOperand(operand))) {
      values.push_back(operand);
      ints.push_back(kDynamic);
      // Types follow operands only, so `valueTypes` runs parallel to `values`, not to the
      // integers.
      if (valueTypes) {
        Type type;
        if (parser.parseColonType(type))
          return failure();
        valueTypes->push_back(type);
      }
    } else {
      // Taken before the integer is read, so that the errors below point at the start of the
      // entry.
      SMLoc loc = parser.getCurrentLocation();
      APInt value;
      if (parser.parseOptionalInteger(value))
        return emitIndexEntryError(parser, loc,
                                   "expected SSA value or integer");
      // The width is checked first because the value is about to be narrowed to 64 bits.
      if (value.getBitWidth() > 64)
        return emitIndexEntryError(parser, loc, "integer value too large");
      int64_t entry = value.getSExtValue();
      // A literal equal to the marker would later be taken for a dynamic entry that has no
      // operand.
      if (entry == kDynamic)
        return emitIndexEntryError(
            parser, loc, "integer value is reserved for the dynamic marker");
      ints.push_back(entry);
    }
    if (isScalable && parser.parseRSquare())
      return failure();
    // Pushed for every entry, false included, so that the flags line up with `ints`.
    if (scalable)
      scalable->push_back(isScalable);
    return success();
  };
  auto parseList = [&]() -> Attribute {
    if (parser.parseCommaSeparatedList(delimiter, parseEntry,
                                       "in dynamic index list"))
      return {};
    return parser.getDenseI64ArrayAttr(ints);
  };
  // A square list of integers alone reads the same wherever it appears
  // (a plain short form holds no `%`, so it names no values), and the parser
  // may answer it from memory; a scalable entry needs its own flag.
  bool square = delimiter == AsmParser::Delimiter::Square ||
                delimiter == AsmParser::Delimiter::OptionalSquare;
  Attribute list = square && !scalable
                       ? parser.parseRememberedShortForm(
                             TypeID::get<DynamicIndexListTag>(), {}, parseList)
                       : parseList();
  // On failure `integers` is left as it was, but `values` and `valueTypes` may already hold
  // entries read before the error.
  if (!list)
    return failure();
  integers = cast<DenseI64ArrayAttr>(list);
  return success();
}

// Also returns one flag per entry: `[%a, [4], 8]` gives values [%a], integers [kDynamic, 4, 8] and
// flags [false, true, false].
ParseResult parseDynamicIndexList(
    OpAsmParser& parser,
    SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
    DenseI64ArrayAttr& integers, DenseBoolArrayAttr& scalableFlags,
    SmallVectorImpl<Type>* valueTypes, AsmParser::Delimiter delimiter) {
  SmallVector<bool, 8> scalable;
  if (parseDynamicIndexListImpl(parser, values, integers, &scalable, valueTypes,
                                delimiter))
    return failure();
  scalableFlags = DenseBoolArrayAttr::get(parser.getContext(), scalable);
  return success();
}

ParseResult
parseDynamicIndexList(OpAsmParser& parser,
                      SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                      DenseI64ArrayAttr& integers,
                      SmallVectorImpl<Type>* valueTypes,
                      AsmParser::Delimiter delimiter) {
  return parseDynamicIndexListImpl(parser, values, integers,
                                   /*scalable=*/nullptr, valueTypes, delimiter);
}

/// The opening and closing characters of a delimiter (none for `None`).
static std::pair<char, char> getDelimiterChars(AsmParser::Delimiter delimiter) {
  using Delimiter = AsmParser::Delimiter;
  // Optional delimiters map to the same characters as the required ones, so an empty list is still
  // printed with its brackets.
  switch (delimiter) {
  case Delimiter::Paren:
  case Delimiter::OptionalParen:
    return {'(', ')'};
  case Delimiter::Square:
  case Delimiter::OptionalSquare:
    return {'[', ']'};
  case Delimiter::LessGreater:
  case Delimiter::OptionalLessGreater:
    return {'<', '>'};
  case Delimiter::Braces:
  case Delimiter::OptionalBraces:
    return {'{', '}'};
  case Delimiter::None:
    break;
  }
  return {0, 0};
}

// Writes the form that parseDynamicIndexList reads. Integers [kDynamic, 4] with value %a, flags
// [false, true], value type index and square delimiters print as `[%a : index, [4]]`.
void printDynamicIndexList(OpAsmPrinter& printer, Operation*, ValueRange values,
                           ArrayRef<int64_t> integers,
                           ArrayRef<bool> scalableFlags, TypeRange valueTypes,
                           AsmParser::Delimiter delimiter) {
  raw_ostream& os = printer.getStream();
  auto [open, close] = getDelimiterChars(delimiter);
  if (open)
    os << open;
  size_t nextValue = 0;
  for (size_t i = 0; i < integers.size(); ++i) {
    if (i)
      os << ", ";
    // The flags may be empty or shorter than the list; an entry without one counts as not
    // scalable.
    bool isScalable = i < scalableFlags.size() && scalableFlags[i];
    if (isScalable)
      os << '[';
    if (ShapedType::isDynamic(integers[i]) && nextValue < values.size()) {
      printer.printOperand(values[nextValue]);
      // Types are indexed by value, not by list position, and a value beyond the end of
      // `valueTypes` is printed without one.
      if (nextValue < valueTypes.size())
        printer << " : " << valueTypes[nextValue];
      ++nextValue;
    } else {
      // A dynamic entry without a value (only an op built inconsistently
      // has one) is written as its number rather than read past the values.
      os << integers[i];
    }
    if (isScalable)
      os << ']';
  }
  if (close)
    os << close;
}

ParseResult parseDimensionList(AsmParser& parser,
                               DenseI64ArrayAttr& dimensions) {
  SmallVector<int64_t, 4> dims;
  // Without a trailing `x` the list ends in a dimension, as in `4x?x8`; `dimensions` is assigned
  // only once all of it has been read.
  if (parser.parseDimensionList(dims, /*allowDynamic=*/true,
                                /*withTrailingX=*/false))
    return failure();
  dimensions = DenseI64ArrayAttr::get(parser.getContext(), dims);
  return success();
}

void printDimensionList(OpAsmPrinter& printer, Operation*,
                        ArrayRef<int64_t> dimensions) {
  printer.printDimensionList(dimensions);
}

} // namespace zelkor
