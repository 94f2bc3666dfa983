// The dialect's only type, the type of sharding values.

#include "shard/ShardTypes.h"

#include "zelkor/IR/OpImplementation.h"
#include "zelkor/IR/ZelkorContext.h"

namespace zelkor::shard {

ShardingType ShardingType::get(ZelkorContext* ctx) {
  return getUniqued<ShardingType>(ctx, 0);
}

Type ShardingType::parse(AsmParser& parser) { return get(parser.getContext()); }

void ShardingType::print(AsmPrinter&) const {}

} // namespace zelkor::shard
