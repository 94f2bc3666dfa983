// The verifier of ops and of everything nested in them.
#ifndef ZELKOR_IR_VERIFIER_H
#define ZELKOR_IR_VERIFIER_H

#include "zelkor/IR/Operation.h"

namespace zelkor {

/// Verifies `op` and everything nested in it: for each op its structural
/// traits, generated invariants, trait checks and own `verify`, then its
/// regions and region invariants; finally the symbol uses of every op that
/// passed. Reports through the context's diagnostics.
LogicalResult verify(Operation* op, bool verifyRecursively = true);

/// Verifies one op alone (no nested ops, no symbol uses) without reporting;
/// used by the printer to decide between the custom and generic forms.
bool isOpValidQuietly(Operation* op);

} // namespace zelkor

#endif
