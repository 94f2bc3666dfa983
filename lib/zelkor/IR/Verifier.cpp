// The verifier of ops, their regions and their symbol uses.

#include "zelkor/IR/Verifier.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Region.h"
#include "zelkor/IR/SymbolTable.h"
#include "zelkor/IR/ZelkorContext.h"

#include <vector>

namespace zelkor {

namespace {
/// Walks the IR with an explicit stack so that deeply nested regions cannot
/// exhaust the native stack.
class OperationVerifier {
public:
  LogicalResult run(Operation* root, bool recursive) {
    // A recursive run checks each nested op that is isolated from above on
    // its own, so that the check of an enclosing one need not enter it.
    OpTrait::impl::NestedIsolationVerifiedScope isolation(recursive);
    bool ok = true;
    struct Frame {
      Operation* op;
      bool entered;
    };
    std::vector<Frame> stack{{root, false}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      Operation* op = f.op;
      if (!f.entered) {
        f.entered = true;
        if (failed(verifyOpAlone(op))) {
          ok = false;
          stack.pop_back();
          continue;
        }
        if (!recursive || op->getNumRegions() == 0) {
          if (failed(verifyRegionsOf(op))) {
            ok = false;
          }
          stack.pop_back();
          continue;
        }
        // Push nested ops in reverse so that they are visited in order.
        nested.clear();
        for (Region& r : op->getRegions())
          for (Block& b : r)
            for (Operation& inner : b)
              nested.push_back(&inner);
        for (auto it = nested.rbegin(); it != nested.rend(); ++it)
          stack.push_back({*it, false});
        continue;
      }
      if (failed(verifyRegionsOf(op))) {
        ok = false;
      }
      stack.pop_back();
    }
    // A symbol user's check reads the ops it names, which hold what their
    // own checks promise only once every op has passed them.
    if (recursive && ok && failed(verifySymbolUses(root)))
      ok = false;
    return success(ok);
  }

private:
  LogicalResult verifyOpAlone(Operation* op) {
    if (!op->isRegistered()) {
      if (op->getContext()->allowsUnregisteredDialects())
        return success();
      return op->emitOpError("is not registered; load its dialect or allow "
                             "unregistered operations");
    }
    // Symbol users are checked at the end, in the order they were reached.
    if (SymbolUserOpInterface user(op); user.getConcept())
      symbolUsers.push_back(user);
    return op->getName().getModel()->verifyInvariants(op);
  }

  LogicalResult verifyRegionsOf(Operation* op) {
    if (!op->isRegistered())
      return success();
    return op->getName().getModel()->verifyRegionInvariants(op);
  }

  /// One collection for the whole run: each symbol table is built once.
  LogicalResult verifySymbolUses(Operation*) {
    bool ok = true;
    SymbolTableCollection tables;
    for (SymbolUserOpInterface user : symbolUsers)
      if (failed(user.verifySymbolUses(tables)))
        ok = false;
    return success(ok);
  }

  std::vector<SymbolUserOpInterface> symbolUsers;
  /// The ops of the regions being entered, reused from op to op.
  std::vector<Operation*> nested;
};
} // namespace

LogicalResult verify(Operation* op, bool verifyRecursively) {
  return OperationVerifier().run(op, verifyRecursively);
}

bool isOpValidQuietly(Operation* op) {
  ZelkorContext* ctx = op->getContext();
  ScopedDiagnosticHandler silence(ctx, [](Diagnostic&) { return success(); });
  if (!op->isRegistered())
    return ctx->allowsUnregisteredDialects();
  OpTrait::impl::NestedIsolationVerifiedScope isolation(false);
  OperationModel* model = op->getName().getModel();
  return succeeded(model->verifyInvariants(op));
}

} // namespace zelkor
