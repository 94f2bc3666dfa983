// The op classes of the shard dialect, generated from lib/shard/definitions.
#ifndef SHARD_SHARDOPS_H
#define SHARD_SHARDOPS_H

#include "shard/ShardAttributes.h"
#include "shard/ShardDialect.h"
#include "shard/ShardTypes.h"

#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/OpImplementation.h"
#include "zelkor/IR/SymbolTable.h"

namespace zelkor::shard {

/// One value per entry of `statics`: the next of `dynamics` for a dynamic
/// marker, else a new `arith` constant of `type` (i64 when `type` is null)
/// made at the builder's insertion point. `dynamics` must hold at least one
/// value per dynamic marker; fewer stop the program.
SmallVector<Value> getMixedAsValues(OpBuilder builder, const Location& loc,
                                    ArrayRef<int64_t> statics,
                                    ValueRange dynamics, Type type = Type());

} // namespace zelkor::shard

// The names the bytecode reader gives the dialect's classes in its
// "expected <class>, but got: ..." message.
ZELKOR_BYTECODE_CLASS_NAME(zelkor::shard::ReductionKindAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::shard::GridAxesArrayAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::shard::ShardingType)

#include "shard/ShardOps.h.inc"

#endif
