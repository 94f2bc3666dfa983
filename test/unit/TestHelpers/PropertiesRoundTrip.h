// Test helper: an op's properties record through bytecode and back.
#ifndef ZELKOR_TEST_UNIT_TESTHELPERS_PROPERTIESROUNDTRIP_H
#define ZELKOR_TEST_UNIT_TESTHELPERS_PROPERTIESROUNDTRIP_H

#include "zelkor/Bytecode/BytecodeImplementation.h"

#include <gtest/gtest.h>

namespace zelkor::test {

/// Writes the properties record of `op` with the bytecode hooks of `OpT` at
/// `version` and reads it back into a fresh state, which must succeed;
/// returns the record read.
template <typename OpT>
typename OpT::Properties roundTrip(OpT op, int64_t version) {
  BytecodeItemBuffer buffer(op->getContext(), version);
  op.writeProperties(buffer.getWriter());
  OperationState state(op->getLoc(), OpT::getOperationName());
  EXPECT_TRUE(succeeded(OpT::readProperties(buffer.getReader(), state)));
  return state.getOrAddProperties<typename OpT::Properties>();
}

} // namespace zelkor::test

#endif
