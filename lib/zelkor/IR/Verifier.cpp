// The verifier of ops, their regions and their symbol uses.

#include "zelkor/IR/Verifier.h"

#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/Region.h"
#include "zelkor/IR/SymbolTable.h"
#include "zelkor/IR/ZelkorContext.h"

#include <optional>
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
        Region& r = op->getRegion(region++);
        block = r.empty() ? nullptr : &r.front();
      }
      if (block)
        next = block->empty() ? nullptr : &block->front();
    }
    current = next;
    next = current->getNextNode();
    return current;
  }

  Operation* op;
  /// The op last handed out, on the walk's path.
  Operation* current = nullptr;
  unsigned region = 0;
  Block* block = nullptr;
  Operation* next = nullptr;
  /// The innermost frame, this one or one below, of an op isolated from
  /// above, or `kNone` (kept by a walk that checks uses).
  size_t isolatedFrame = kNone;
  static constexpr size_t kNone = ~size_t(0);
  /// The nearest symbol table of the ops directly inside `op`, or null
  /// (kept by a walk that checks symbol uses).
  Operation* symbolTable = nullptr;
  /// The table of `op` that the walk fills as it reaches the ops, or null.
  SymbolTable* filling = nullptr;
};

/// Walks the IR with an explicit stack so that deeply nested regions cannot
/// exhaust the native stack.
///
/// A symbol user's check reads the ops it names, which hold what their own
/// checks promise only once they have passed them; its diagnostics come
/// after those of every op, and only when every op passed. Yet the check
/// of a user without regions runs as soon as the walk reaches it, while the
/// op is at hand, with its diagnostics kept back: its lookups may only find
/// ops that the walk is done with. A check that asks for any other op, and
/// the check of a user with regions, runs again at the end. When the walk
/// is over and every op passed, the kept diagnostics and the checks left
/// for the end come out in the order the walk reached their users.
///
/// A quick run only tells whether everything passes without a diagnostic:
/// it checks each use against the innermost op isolated from above around
/// it as the walk reaches the user, so that no isolated op walks its
/// regions first, and stops at the first failure or diagnostic, which it
/// swallows. What fails is verified again the usual way, for diagnostics
/// that read as always.
class OperationVerifier : SymbolTableCollection::LookupFilter {
public:
  explicit OperationVerifier(bool quick) : quick(quick) {}

  LogicalResult run(Operation* root, bool recursive) {
    // A recursive run checks each nested op that is isolated from above on
    // its own, so that the check of an enclosing one need not enter it.
    using IsolationMode = OpTrait::impl::NestedIsolationVerifiedScope::Mode;
    OpTrait::impl::NestedIsolationVerifiedScope isolation(
        !recursive ? IsolationMode::Alone
        : quick    ? IsolationMode::ByRunWalk
                   : IsolationMode::Nested);
    // The symbol tables that the checks of symbol-table ops build serve the
    // symbol users' lookups.
    // A quick run fills each table as its walk reaches the symbols, rather
    // than walking the table's ops apart first.
    OpTrait::impl::SymbolTablesKeptScope keepTables(
        recursive ? &tables : nullptr, quick);
    ctx = root->getContext();
    checkSymbols = recursive;
    std::optional<ScopedDiagnosticHandler> swallow;
    if (quick)
      swallow.emplace(ctx, [this](Diagnostic&) {
        ok = false;
        return success();
      });
    std::optional<ScopedDiagnosticHandler> keepBack;
    if (recursive)
      keepBack.emplace(ctx, [this](Diagnostic& diag) {
        if (!keeping)
          return failure();
        kept.push_back(std::move(diag));
        return success();
      });
    if (enter(root, recursive))
      push(root);
    while (!stack.empty() && (ok || !quick)) {
      if (Operation* inner = stack.back().advance()) {
        if (enter(inner, recursive))
          push(inner);
        continue;
      }
      if (SymbolTable* filled = stack.back().filling)
        filled->finishFilling();
      if (failed(verifyRegionsOf(stack.back().op)))
        ok = false;
      stack.pop_back();
    }
    keepBack.reset();
    if (recursive && ok && failed(finishSymbolUses()))
      ok = false;
    return success(ok);
  }

private:
  /// Checks an op on its own; tells whether its regions are to be entered
  /// (their check then waits until every nested op has been checked).
  [[gnu::always_inline]] bool enter(Operation* op, bool recursive) {
    WalkFrame* outer = stack.empty() ? nullptr : &stack.back();
    if (quick && outer && !usesStayInside(op, *outer)) {
      ok = false;
      return false;
    }
    if (outer && outer->filling && !outer->filling->fill(op)) {
      ok = false;
      return false;
    }
    if (failed(verifyOpAlone(op))) {
      ok = false;
      return false;
    }
    if (!recursive || op->getNumRegions() == 0) {
      if (failed(verifyRegionsOf(op)))
        ok = false;
      else
        noteSymbolUser(op);
      return false;
    }
    noteSymbolUser(op);
    return true;
  }

  /// Apart from the walk's loop: most ops have no regions.
  [[gnu::noinline]] void push(Operation* op) {
    size_t outer =
        stack.empty() ? WalkFrame::kNone : stack.back().isolatedFrame;
    Operation* outerTable = nullptr;
    if (checkSymbols)
      outerTable = stack.empty() ? SymbolTable::getNearestSymbolTable(op)
                                 : stack.back().symbolTable;
    KindTraits traits = traitsOf(op);
    stack.emplace_back(op);
    if (checkSymbols)
      stack.back().symbolTable = traits.symbolTable ? op : outerTable;
    if (checkSymbols && quick && traits.symbolTable)
      startFilling(stack.back());
    if (quick)
      stack.back().isolatedFrame = traits.isolated ? stack.size() - 1 : outer;
  }

  /// Starts filling the table of the symbol-table op of `frame`, whose
  /// check has left it to the walk; one that some lookup built already is
  /// checked for a name defined twice at once.
  void startFilling(WalkFrame& frame) {
    frame.filling = tables.startFilling(frame.op);
    if (frame.filling)
      return;
    Operation* repeated;
    SymbolTable checked(frame.op, repeated);
    if (repeated)
      ok = false;
  }

  /// What the walk asks of the kind of an op it enters.
  struct KindTraits {
    OperationName name;
    bool symbolTable = false;
    bool isolated = false;
  };
  /// The traits of `op`'s kind; those of the registered kind entered last,
  /// which most ops entered share, are kept (its traits never change).
  KindTraits traitsOf(Operation* op) {
    OperationName name = op->getName();
    if (name == lastKind.name)
      return lastKind;
    KindTraits traits{name, op->hasTrait<OpTrait::SymbolTable>(),
                      op->isRegistered() &&
                          op->hasTrait<OpTrait::IsolatedFromAbove>()};
    if (name.isRegistered())
      lastKind = traits;
    return traits;
  }

  /// Whether each value that `op`, just reached by the walk inside the op
  /// of frame `outer`, uses is defined inside the region of the innermost
  /// isolated op around it.
  /// Most values are defined in the op's own block, which the value alone
  /// tells, before any region is looked up.
  bool usesStayInside(Operation* op, const WalkFrame& outer) {
    size_t frame = outer.isolatedFrame;
    if (frame == WalkFrame::kNone)
      return true;
    Block* opBlock = op->getBlock();
    for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i) {
      Value value = op->getOperand(i);
      if (auto result = dyn_cast_or_null<OpResult>(value)) {
        if (result.getOwner()->getBlock() == opBlock)
          continue;
      } else if (auto arg = dyn_cast_or_null<BlockArgument>(value)) {
        if (arg.getOwner() == opBlock)
          continue;
      }
      return operandsStayInside(op, i, frame);
    }
    return true;
  }

  /// `usesStayInside` from operand `first` on, which is defined outside the
  /// op's block; `frame` is the isolated op's.
  [[gnu::noinline]] bool operandsStayInside(Operation* op, unsigned first,
                                            size_t frame) {
    Region* opRegion = op->getParentRegion();
    Region* isolatedRegion = stack[frame].current->getParentRegion();
    for (unsigned i = first, e = op->getNumOperands(); i < e; ++i) {
      Region* defRegion = op->getOperand(i).getParentRegion();
      if (defRegion && defRegion == opRegion)
        continue;
      if (!defRegion || !isolatedRegion->isAncestor(defRegion))
        return false;
    }
    return true;
  }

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
    OperationModel* model = op->getName().getModel();
    if (!model || !model->hasRegionChecks())
      return success();
    return model->verifyRegionInvariants(op);
  }

  /// A user that the walk has just reached, having checked it (and, when it
  /// has no regions, its regions' trait checks too).
  [[gnu::always_inline]] void noteSymbolUser(Operation* op) {
    // Once an op failed, no symbol use is checked at all.
    if (!checkSymbols || !ok || !op->isRegistered())
      return;
    if (SymbolUserOpInterface user(op); user.getConcept())
      checkSymbolUser(op, user);
  }

  /// `noteSymbolUser` for an op that is one.
  [[gnu::always_inline]] void checkSymbolUser(Operation* op,
                                              SymbolUserOpInterface user) {
    if (op->getNumRegions() != 0) {
      later.push_back({op, {}, LaterUse::Check});
      return;
    }
    refused = false;
    keeping = true;
    tables.setLookupFilter(this);
    // The walk reached `op` inside the op of the innermost frame.
    if (!stack.empty())
      tables.setNearestSymbolTable(stack.back().op, stack.back().symbolTable);
    bool failedCheck = failed(user.verifySymbolUses(tables));
    tables.setNearestSymbolTable(nullptr, nullptr);
    tables.setLookupFilter(nullptr);
    keeping = false;
    if (refused) {
      kept.clear();
      later.push_back({op, {}, LaterUse::Check});
    } else if (failedCheck || !kept.empty()) {
      later.push_back({op, std::move(kept),
                       failedCheck ? LaterUse::Failed : LaterUse::Passed});
      kept.clear();
    }
  }

  /// Whether the walk is done with `op`: it was reached before the op on
  /// the walk's path in its block (so it and all inside it were checked).
  /// Ops elsewhere are refused, which only defers a check to the end. An
  /// op the walk is done with stays so: the last one found is handed out
  /// again without asking, and a few found before are remembered.
  bool accepts(Operation* op) override {
    Operation*& remembered = acceptedBefore[acceptedSlot(op)];
    if (remembered == op) {
      accepted = op;
      return true;
    }
    Operation* parent = op->getParentOp();
    for (size_t i = stack.size(); parent && i-- > 0;) {
      if (stack[i].op != parent)
        continue;
      Operation* onPath = stack[i].current;
      if (onPath && onPath != op && onPath->getBlock() == op->getBlock() &&
          isBefore(op, onPath)) {
        accepted = remembered = op;
        return true;
      }
      break;
    }
    refused = true;
    return false;
  }
  /// Where `accepts` remembers `op`: the users of a table mostly name a few
  /// symbols in turn.
  static size_t acceptedSlot(Operation* op) {
    auto bits = reinterpret_cast<uintptr_t>(op);
    return ((bits >> 6) ^ (bits >> 12)) % kAcceptedSlots;
  }

  /// A lookup that missed in a table the walk is filling: it is decided at
  /// the end, once the table is whole.
  void undecided() override { refused = true; }

  /// Whether `op` comes before `other` in their block. A block whose order
  /// is not numbered yet would be numbered whole, touching each of its ops
  /// before the walk comes to them; most symbols that users name are near
  /// the top of their table or just before their users, which a few steps
  /// from either end find.
  static bool isBefore(Operation* op, Operation* other) {
    Block* block = op->getBlock();
    if (!block->isOpOrderValid()) {
      Operation* forward = &block->front();
      Operation* backward = other->getPrevNode();
      for (unsigned step = 0; step < 16; ++step) {
        if (forward == op || backward == op)
          return true;
        if (forward == other || !backward)
          return false;
        forward = forward->getNextNode();
        backward = backward->getPrevNode();
      }
    }
    return op->isBeforeInBlock(other);
  }

  /// Reports what the early checks kept back and runs those left for the
  /// end, in the order the walk reached their users; one collection for
  /// the whole run, so that each symbol table is built once.
  LogicalResult finishSymbolUses() {
    bool passed = true;
    for (LaterUse& use : later) {
      for (Diagnostic& diag : use.diagnostics)
        ctx->emitDiagnostic(diag);
      if (use.state == LaterUse::Failed)
        passed = false;
      else if (use.state == LaterUse::Check &&
               failed(SymbolUserOpInterface(use.op).verifySymbolUses(tables)))
        passed = false;
    }
    return success(passed);
  }

  /// A symbol user whose outcome is not settled by the early check: its
  /// kept diagnostics and whether it failed, or that it is to be checked.
  struct LaterUse {
    Operation* op;
    std::vector<Diagnostic> diagnostics;
    enum State { Passed, Failed, Check } state;
  };

  const bool quick;
  ZelkorContext* ctx = nullptr;
  bool ok = true;
  bool checkSymbols = false;
  std::vector<WalkFrame> stack;
  SymbolTableCollection tables;
  std::vector<LaterUse> later;
  /// While an early check runs: its diagnostics are kept back, and whether
  /// a lookup was refused.
  bool keeping = false;
  bool refused = false;
  std::vector<Diagnostic> kept;
  KindTraits lastKind;
  static constexpr size_t kAcceptedSlots = 16;
  Operation* acceptedBefore[kAcceptedSlots] = {};
};
} // namespace

LogicalResult verify(Operation* op, bool verifyRecursively) {
  // Most IR passes, which the quick run settles.
  if (verifyRecursively &&
      succeeded(OperationVerifier(/*quick=*/true).run(op, true)))
    return success();
  return OperationVerifier(/*quick=*/false).run(op, verifyRecursively);
}

bool isOpValidQuietly(Operation* op) {
  ZelkorContext* ctx = op->getContext();
  ScopedDiagnosticHandler silence(ctx, [](Diagnostic&) { return success(); });
  if (!op->isRegistered())
    return ctx->allowsUnregisteredDialects();
  OpTrait::impl::NestedIsolationVerifiedScope isolation(
      OpTrait::impl::NestedIsolationVerifiedScope::Mode::Alone);
  OperationModel* model = op->getName().getModel();
  return succeeded(model->verifyInvariants(op));
}

} // namespace zelkor
