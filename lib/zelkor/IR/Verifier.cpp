// The verifier of ops, their regions and their symbol uses.

#include "zelkor/IR/Verifier.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Region.h"
#include "zelkor/IR/SymbolTable.h"
#include "zelkor/IR/ZelkorContext.h"

#include <vector>

namespace zelkor {

namespace {
/// Where a walk stands inside one op's regions: the op, the region and
/// block being walked and the next op of that block to visit. A walk keeps
/// one such frame per level of nesting, not one entry per op, so that its
/// memory does not grow with the size of a block.
struct WalkFrame {
  explicit WalkFrame(Operation* op) : op(op) {}
  /// The next nested op in pre-order, or null once every region is done.
  Operation* advance() {
    while (!next) {
      if (block) {
        block = block->getNextNode();
      } else {
        if (region == op->getNumRegions())
          return nullptr;
        block = op->getRegion(region).empty()
                    ? nullptr
                    : &op->getRegion(region).front();
        ++region;
      }
      if (block)
        next = block->empty() ? nullptr : &block->front();
    }
    Operation* current = next;
    next = current->getNextNode();
    return current;
  }

  Operation* op;
  unsigned region = 0;
  Block* block = nullptr;
  Operation* next = nullptr;
};

/// Walks the IR with an explicit stack so that deeply nested regions cannot
/// exhaust the native stack.
class OperationVerifier {
public:
  LogicalResult run(Operation* root, bool recursive) {
    // A recursive run checks each nested op that is isolated from above on
    // its own, so that the check of an enclosing one need not enter it.
    OpTrait::impl::NestedIsolationVerifiedScope isolation(recursive);
    bool ok = true;
    // Checks an op on its own; tells whether its regions are to be entered
    // (their check then waits until every nested op has been checked).
    auto enter = [&](Operation* op) {
      if (failed(verifyOpAlone(op))) {
        ok = false;
        return false;
      }
      if (!recursive || op->getNumRegions() == 0) {
        if (failed(verifyRegionsOf(op)))
          ok = false;
        return false;
      }
      return true;
    };
    if (enter(root))
      stack.emplace_back(root);
    while (!stack.empty()) {
      if (Operation* inner = stack.back().advance()) {
        if (enter(inner))
          stack.emplace_back(inner);
        continue;
      }
      if (failed(verifyRegionsOf(stack.back().op)))
        ok = false;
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
    return op->getName().getModel()->verifyInvariants(op);
  }

  LogicalResult verifyRegionsOf(Operation* op) {
    if (!op->isRegistered())
      return success();
    return op->getName().getModel()->verifyRegionInvariants(op);
  }

  /// Checks the symbol users in pre-order, the order in which the run
  /// reached them (it reached every op, as none failed). One collection for
  /// the whole run: each symbol table is built once.
  LogicalResult verifySymbolUses(Operation* root) {
    bool ok = true;
    SymbolTableCollection tables;
    auto check = [&](Operation* op) {
      if (!op->isRegistered())
        return;
      if (SymbolUserOpInterface user(op); user.getConcept())
        if (failed(user.verifySymbolUses(tables)))
          ok = false;
    };
    check(root);
    stack.emplace_back(root);
    while (!stack.empty()) {
      if (Operation* inner = stack.back().advance()) {
        check(inner);
        if (inner->getNumRegions() != 0)
          stack.emplace_back(inner);
        continue;
      }
      stack.pop_back();
    }
    return success(ok);
  }

  std::vector<WalkFrame> stack;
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
