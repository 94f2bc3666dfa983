// Version 5 records carry the operand-group sizes of shard.sharding and
// shard.shard_shape as an attribute; a record whose attribute is absent is
// refused with a diagnostic instead of being read as an array.

#include "ShardTestFixture.h"

#include "zelkor/Bytecode/BytecodeImplementation.h"

namespace zelkor::shard::test {
namespace {

class OperandGroupSizesRecordTest : public ShardTest {};

/// Reads a version 5 record of `OpT` made of `leading` and then an absent
/// attribute where the sizes go; returns the diagnostics.
template <typename OpT>
std::vector<std::string> readRecordWithoutSizes(ZelkorContext& ctx,
                                                Location loc,
                                                ArrayRef<Attribute> leading) {
  CapturedDiagnostics diags(&ctx);
  BytecodeItemBuffer buffer(&ctx, /*version=*/5);
  for (Attribute attr : leading)
    buffer.getWriter().writeAttribute(attr);
  buffer.getWriter().writeAttribute(Attribute());
  OperationState state(loc, OpT::getOperationName());
  EXPECT_TRUE(failed(OpT::readProperties(buffer.getReader(), state)));
  return diags.messages();
}

TEST_F(OperandGroupSizesRecordTest, AbsentSizesAreRefused) {
  Attribute grid = FlatSymbolRefAttr::get(&ctx, "grid0");
  Attribute noExtents = builder.getDenseI64ArrayAttr({});
  for (const std::vector<std::string>& messages :
       {readRecordWithoutSizes<ShardingOp>(ctx, loc(), {grid}),
        readRecordWithoutSizes<ShardShapeOp>(ctx, loc(),
                                             {noExtents, noExtents})}) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("malformed bytecode: missing operand group "
                               "sizes"),
              std::string::npos)
        << messages[0];
  }
}

} // namespace
} // namespace zelkor::shard::test
