// The verifier of ops, their regions and their symbol uses.

#include "zelkor/IR/Verifier.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Region.h"
#include "zelkor/IR/SymbolTable.h"
#include "zelkor/IR/ZelkorContext.h"

#include <vector>

namespace zelkor {

namespace {
/// The ops nested in one op, in order, handed out one at a time.
class NestedOps {
public:
  explicit NestedOps(Operation* op) : op(op) {}
  Operation* getOp() const { return op; }
  /// The next nested op, or null after the last.
  Operation* next() {
    while (true) {
      if (nextOp) {
        Operation* result = nextOp;
        nextOp = result->getNextNode();
        return result;
      }
      if (block)
        block = block->getNextNode();
      while (!block) {
        if (region >= op->getNumRegions())
          return nullptr;
        Region& r = op->getRegion(region++);
        block = r.empty() ? nullptr : &r.front();
      }
      nextOp = block->empty() ? nullptr : &block->front();
    }
  }

private:
  Operation* op;
  unsigned region = 0;
  Block* block = nullptr;
  Operation* nextOp = nullptr;
};

/// Walks the IR with an explicit stack (one entry per level of nesting) so
/// that deeply nested regions cannot exhaust the native stack. Each op is
/// checked on its own before the ops nested in it, and its regions after
/// them.
class OperationVerifier {
public:
  LogicalResult run(Operation* root, bool recursive) {
    if (failed(verifyOpAlone(root)))
      return failure();
    bool ok = true;
    if (!recursive || root->getNumRegions() == 0) {
      if (failed(verifyRegionsOf(root)))
        ok = false;
      return success(ok);
    }
    std::vector<NestedOps> stack{NestedOps(root)};
    while (!stack.empty()) {
      Operation* op = stack.back().next();
      if (!op) {
        if (failed(verifyRegionsOf(stack.back().getOp())))
          ok = false;
        stack.pop_back();
        continue;
      }
      if (failed(verifyOpAlone(op))) {
        ok = false;
        continue;
      }
      if (op->getNumRegions() == 0) {
        if (failed(verifyRegionsOf(op)))
          ok = false;
        continue;
      }
      stack.emplace_back(op);
    }
    // A symbol user's check reads the ops it names, which hold what their
    // own checks promise only once every op has passed them.
    if (ok && failed(verifySymbolUses(root)))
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

  /// Checks the symbol users in the order the ops were verified.
  LogicalResult verifySymbolUses(Operation* root) {
    bool ok = true;
    SymbolTableCollection tables;
    auto check = [&](Operation* op) {
      if (auto user = dyn_cast<SymbolUserOpInterface>(op))
        if (failed(user.verifySymbolUses(tables)))
          ok = false;
    };
    check(root);
    std::vector<NestedOps> stack{NestedOps(root)};
    while (!stack.empty()) {
      Operation* op = stack.back().next();
      if (!op) {
        stack.pop_back();
        continue;
      }
      check(op);
      if (op->getNumRegions() != 0)
        stack.emplace_back(op);
    }
    return success(ok);
  }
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
  OperationModel* model = op->getName().getModel();
  return succeeded(model->verifyInvariants(op));
}

} // namespace zelkor
