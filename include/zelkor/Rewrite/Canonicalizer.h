// Canonicalization with the patterns of every loaded op and dialect.
#ifndef ZELKOR_REWRITE_CANONICALIZER_H
#define ZELKOR_REWRITE_CANONICALIZER_H

#include "zelkor/IR/Operation.h"

namespace zelkor {

/// Gathers the canonicalisation patterns of every loaded op and dialect and
/// applies them greedily to everything nested in `op`; fails (with a
/// diagnostic) when no fixed point is reached within the iteration bound.
LogicalResult canonicalize(Operation* op);

} // namespace zelkor

#endif
