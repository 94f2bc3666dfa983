// The short form of dense arrays (`[1, 2]`), read through the abstract
// parser so that op and dialect parsers can use it.

#include "zelkor/IR/OpImplementation.h"

#include "zelkor/IR/ZelkorContext.h"

namespace zelkor {

namespace detail {

// A null attribute tells the caller that parsing failed. The type argument is ignored, as `T`
// alone decides how elements are read.
template <typename T>
Attribute DenseArrayAttrImpl<T>::parse(AsmParser& parser, Type) {
  if (parser.parseLSquare())
    return {};
  SmallVector<T, 8> values;
  // `[]` ends here with no values. Otherwise the loop wants an element after each comma, so `[1,
  // ]` is rejected.
  if (failed(parser.parseOptionalRSquare())) {
    do {
      if constexpr (std::is_same_v<T, bool>) {
        if (succeeded(parser.parseOptionalKeyword("true"))) {
          values.push_back(true);
        } else if (succeeded(parser.parseOptionalKeyword("false"))) {
          values.push_back(false);
        } else {
          // Taken before the integer is consumed, so that the error points at the number and not
          // past it.
          SMLoc loc = parser.getCurrentLocation();
          int64_t v;
          if (parser.parseInteger(v))
            return {};
          // Booleans may also be written as 0 and 1: `[true, 0]` gives true and false, while `[2]`
          // is an error.
          if (v != 0 && v != 1)
            return ((void)parser.emitError(loc, "expected 'true' or 'false'"),
                    Attribute());
          values.push_back(v == 1);
        }
      } else {
        T v;
        if (parser.parseInteger(v))
          return {};
        values.push_back(v);
      }
    } while (succeeded(parser.parseOptionalComma()));
    if (parser.parseRSquare())
      return {};
  }
  return get(parser.getContext(), ArrayRef<T>(values.data(), values.size()));
}

// The template body is visible only in this file, so an element type needs a line here before
// other files can link against its parser.
template Attribute DenseArrayAttrImpl<bool>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int8_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int16_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int32_t>::parse(AsmParser&, Type);
template Attribute DenseArrayAttrImpl<int64_t>::parse(AsmParser&, Type);

} // namespace detail
} // namespace zelkor
