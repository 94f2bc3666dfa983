// The dialect's type of sharding values.
#ifndef SHARD_SHARDTYPES_H
#define SHARD_SHARDTYPES_H

#include "zelkor/IR/Types.h"

namespace zelkor::shard {

/// The type of a sharding value (`!shard.sharding`): parameterless, one
/// instance per context.
class ShardingType
    : public TypeBase<ShardingType, Type, zelkor::detail::EmptyTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "shard.sharding";
  static constexpr StringRef mnemonic = "sharding";

  static ShardingType get(ZelkorContext* ctx);

  /// The type has no body of its own: reads nothing, writes nothing.
  static Type parse(AsmParser& parser);
  void print(AsmPrinter& printer) const;
};

} // namespace zelkor::shard

#endif
