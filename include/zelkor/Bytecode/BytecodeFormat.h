// Writing and reading whole modules as bytecode, and the versions supported.
#ifndef ZELKOR_BYTECODE_BYTECODEFORMAT_H
#define ZELKOR_BYTECODE_BYTECODEFORMAT_H

#include "zelkor/IR/OwningOpRef.h"

#include <cstdint>
#include <memory>

namespace zelkor {

/// The oldest and newest bytecode versions this library writes and reads.
constexpr int64_t kMinBytecodeVersion = 5;
constexpr int64_t kCurrentBytecodeVersion = 6;

/// Whether a buffer starts with the bytecode magic bytes.
bool isBytecode(StringRef buffer);

/// Writes `op` (normally a module) as bytecode of the given version.
/// Fails, with a diagnostic, only for a version outside
/// [kMinBytecodeVersion, kCurrentBytecodeVersion].
LogicalResult writeBytecodeToStream(Operation* op, raw_ostream& os,
                                    int64_t version = kCurrentBytecodeVersion);

/// Reads a bytecode buffer; on any malformation reports
/// "malformed bytecode: ..." (located at `sourceName` and the byte offset)
/// and returns null, leaving no IR behind.
OwningOpRef<> readBytecode(StringRef buffer, ZelkorContext* ctx,
                           StringRef sourceName);

} // namespace zelkor

#endif
