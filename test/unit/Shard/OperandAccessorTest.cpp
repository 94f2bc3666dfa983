// Operand accessors of ops that are not yet verified: a stored group size
// that does not fit the operands, or too few operands, gives no value
// instead of a read past the operand list.

#include "ShardTestFixture.h"

namespace zelkor::shard::test {
namespace {

using OperandAccessorTest = ShardTest;

TEST_F(OperandAccessorTest, GroupSizesBeyondTheOperandsGiveNoValue) {
  OperationState state(loc(), ShardShapeOp::getOperationName());
  ShardShapeOp::Properties props;
  props.dims = builder.getDenseI64ArrayAttr({});
  props.device = builder.getDenseI64ArrayAttr({});
  // Two values claimed before the sharding, one given.
  props.operandSegmentSizes = {2, 1, 0};
  OperationState valueState(loc(), "test.value");
  valueState.addType(builder.getIndexType());
  ctx.allowUnregisteredDialects();
  Value value = builder.create(valueState)->getResult(0);
  ShardShapeOp op =
      ShardShapeOp::create(builder, loc(), TypeRange(), ValueRange(value),
                           props, ArrayRef<NamedAttribute>());
  ASSERT_TRUE(op);
  EXPECT_FALSE(op.getSharding());
  EXPECT_EQ(op.getDimsDynamic().size(), 1u);
  EXPECT_TRUE(op.getDeviceDynamic().empty());
  ShardShapeOpAdaptor adaptor(op);
  EXPECT_FALSE(adaptor.getSharding());
  // The verifier's structural step reports the sizes.
  std::vector<std::string> messages = verifyModule();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages[0].find("does not match with the total size (3)"),
            std::string::npos)
      << messages[0];
}

TEST_F(OperandAccessorTest, MissingSingleOperandsGiveNoValue) {
  ShardOp op = ShardOp::create(builder, loc(), TypeRange(), ValueRange(),
                               ArrayRef<NamedAttribute>());
  ASSERT_TRUE(op);
  EXPECT_FALSE(op.getSrc());
  EXPECT_FALSE(op.getSharding());
}

} // namespace
} // namespace zelkor::shard::test
