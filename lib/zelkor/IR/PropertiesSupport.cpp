// Conversions between properties records and attributes.

#include "zelkor/IR/Diagnostics.h"
#include "zelkor/IR/OperationSupport.h"

#include <algorithm>

namespace zelkor {

// Copies a dense i32 array attribute into an int32 record of fixed size, checking its kind (null
// counts as a wrong one) and then its exact length before the copy, so that a failure leaves the
// storage as it was and reports only through a given callback.
LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage,
                                   Attribute attr,
                                   DiagnosticCallback emitError) {
  auto array = dyn_cast_or_null<DenseI32ArrayAttr>(attr);
  if (!array) {
    if (emitError)
      emitError() << "expected a 32-bit integer dense array, but got " << attr;
    return failure();
  }
  if (array.size() != storage.size()) {
    if (emitError)
      emitError() << "size mismatch in attribute conversion: "
                  << static_cast<uint64_t>(array.size()) << " vs "
                  << static_cast<uint64_t>(storage.size());
    return failure();
  }
  std::copy(array.begin(), array.end(), storage.begin());
  return success();
}

} // namespace zelkor
