// The greedy pattern driver.

#include "zelkor/Rewrite/GreedyPatternRewriteDriver.h"

#include "zelkor/IR/Interfaces.h"

#include <algorithm>
#include <unordered_map>

namespace zelkor {

namespace {

/// The patterns of a set grouped by root op name, each group in the order
/// the driver tries them: higher benefit first, then in the order added.
class PatternTable {
public:
  explicit PatternTable(const RewritePatternSet& set) {
    for (const auto& pattern : set.getNativePatterns())
      if (!pattern->getBenefit().isImpossibleToMatch())
        byRoot[pattern->getRootKind().getImpl()].push_back(pattern.get());
    for (auto& [root, list] : byRoot)
      std::stable_sort(list.begin(), list.end(),
                       [](const RewritePattern* a, const RewritePattern* b) {
                         return a->getBenefit() > b->getBenefit();
                       });
  }

  /// The patterns anchored on `name`, or null.
  const SmallVector<const RewritePattern*, 2>* lookup(OperationName name) {
    // Runs of ops of one name are common; skip the hash for them.
    if (name.getImpl() == lastName)
      return lastList;
    auto it = byRoot.find(name.getImpl());
    lastName = name.getImpl();
    lastList = it == byRoot.end() ? nullptr : &it->second;
    return lastList;
  }

private:
  std::unordered_map<OperationName::Impl*,
                     SmallVector<const RewritePattern*, 2>>
      byRoot;
  OperationName::Impl* lastName = nullptr;
  const SmallVector<const RewritePattern*, 2>* lastList = nullptr;
};

/// The greedy driver: a pattern rewriter that listens to its own changes.
///
/// A sweep walks the IR in program order with a cursor, and keeps a stack
/// of pending ops: those that changes put back for another look, taken
/// before the cursor moves on. Walking the IR itself, rather than a list
/// of it made beforehand, keeps a sweep to one pass over memory.
///
/// Erased ops are freed at once when no pending entry can refer to them.
/// When the pending stack is long, searching it would cost too much; the
/// ops are then only unlinked and stripped of their operands, and freed
/// after the sweep, and a pending entry that is no longer inside the root
/// is skipped.
class GreedyDriver final : public PatternRewriter,
                           public RewriterBase::Listener {
public:
  GreedyDriver(Operation* root, const RewritePatternSet& patterns,
               const GreedyRewriteConfig& config)
      : PatternRewriter(root->getContext()), root(root), table(patterns),
        config(config) {
    setListener(this);
  }
  ~GreedyDriver() override { freeErased(); }

  LogicalResult run(bool* changedOut) {
    bool changedAny = false;
    bool changed = false;
    int64_t sweeps = 0;
    do {
      if (config.maxIterations != GreedyRewriteConfig::kNoLimit &&
          sweeps >= config.maxIterations)
        break;
      ++sweeps;
      changed = sweep();
      freeErased();
      changedAny = changedAny || changed;
    } while (changed && !rewriteLimitReached());
    if (changedOut)
      *changedOut = changedAny;
    return success(!changed);
  }

  // Rewriter.
  void eraseOp(Operation* op) override {
    assert(op->use_empty() && "erasing an op whose results are still used");
    // The definitions of values that `op` uses from outside may become
    // dead; look at them again.
    SmallVector<Operation*, 8> definitions;
    collectOutsideDefinitions(op, op, definitions);
    notifyErasure(op);
    if (pending.size() <= kSearchablePending) {
      auto inside = [&](Operation* p) { return op->isAncestor(p); };
      pending.erase(std::remove_if(pending.begin(), pending.end(), inside),
                    pending.end());
      op->erase();
    } else {
      op->dropAllReferences();
      op->remove();
      erased.push_back(op);
    }
    for (Operation* def : definitions)
      push(def);
  }

  // Listener.
  void notifyOperationInserted(Operation* op, InsertPoint previous) override {
    op->walk([&](Operation* nested) { push(nested); });
    if (config.listener)
      config.listener->notifyOperationInserted(op, previous);
  }
  void notifyOperationModified(Operation* op) override {
    push(op);
    if (config.listener)
      config.listener->notifyOperationModified(op);
  }
  void notifyOperationReplaced(Operation* op, ValueRange replacement) override {
    if (config.listener)
      config.listener->notifyOperationReplaced(op, replacement);
  }
  void notifyOperationErased(Operation* op) override {
    // Nested ops are reported before their parent, so the cursor ends up
    // after the whole erased subtree.
    if (cursor && op->isAncestor(cursor))
      cursor = nextAfter(op);
    if (config.listener)
      config.listener->notifyOperationErased(op);
  }
  void notifyMatchFailure(Location loc,
                          function_ref<void(Diagnostic&)> reason) override {
    if (config.listener)
      config.listener->notifyMatchFailure(loc, reason);
  }

private:
  /// Pending stacks up to this length are searched when an op is erased.
  static constexpr size_t kSearchablePending = 64;
  /// A sweep makes at most this many rewrites per op it walks, so that
  /// patterns that never stop rewriting (an op back and forth, or two ops
  /// in turn) end the sweep instead of looping inside it; the next sweep
  /// takes up the rest.
  static constexpr size_t kRewritesPerOp = 16;

  void push(Operation* op) {
    if (pending.empty() || pending.back() != op)
      pending.push_back(op);
  }

  /// The first op of the first non-empty block in the regions of `op`
  /// from region `from` on, or null.
  static Operation* firstNestedOp(Operation* op, unsigned from = 0) {
    for (unsigned r = from; r < op->getNumRegions(); ++r)
      for (Block& block : op->getRegion(r))
        if (!block.empty())
          return &block.front();
    return nullptr;
  }

  /// The op that follows `op` and everything nested in it in program
  /// order, within the root; null at the end.
  Operation* nextAfter(Operation* op) const {
    while (true) {
      if (Operation* next = op->getNextNode())
        return next;
      Block* block = op->getBlock();
      for (Block* b = block->getNextNode(); b; b = b->getNextNode())
        if (!b->empty())
          return &b->front();
      Operation* parent = block->getParentOp();
      Region* region = block->getParent();
      unsigned index = static_cast<unsigned>(region - &parent->getRegion(0));
      if (Operation* next = firstNestedOp(parent, index + 1))
        return next;
      if (parent == root)
        return nullptr;
      op = parent;
    }
  }

  /// Whether `op` still sits inside the root.
  bool isInScope(Operation* op) const {
    for (;;) {
      Block* block = op->getBlock();
      if (!block)
        return false;
      Operation* parent = block->getParentOp();
      if (parent == root)
        return true;
      if (!parent)
        return false;
      op = parent;
    }
  }

  static void collectOutsideDefinitions(Operation* op, Operation* top,
                                        SmallVectorImpl<Operation*>& out) {
    for (Value v : op->getOperands())
      if (Operation* def = v.getDefiningOp())
        if (op == top || !top->isProperAncestor(def))
          out.push_back(def);
    for (Region& region : op->getRegions())
      for (Block& block : region)
        for (Operation& nested : block)
          collectOutsideDefinitions(&nested, top, out);
  }

  bool rewriteLimitReached() const {
    return config.maxNumRewrites != GreedyRewriteConfig::kNoLimit &&
           numRewrites >= config.maxNumRewrites;
  }

  /// One pass over the IR; returns whether anything changed.
  bool sweep() {
    pending.clear();
    cursor = firstNestedOp(root);
    size_t budget = kRewritesPerOp;
    bool changed = false;
    while (!rewriteLimitReached() && budget != 0) {
      Operation* op;
      if (!pending.empty()) {
        op = pending.back();
        pending.pop_back();
        if (!isInScope(op))
          continue;
      } else if (cursor) {
        op = cursor;
        Operation* nested = firstNestedOp(op);
        cursor = nested ? nested : nextAfter(op);
        budget += kRewritesPerOp;
      } else {
        break;
      }
      if (isOpTriviallyDead(op)) {
        eraseOp(op);
        changed = true;
        continue;
      }
      const auto* patterns = table.lookup(op->getName());
      if (!patterns)
        continue;
      for (const RewritePattern* pattern : *patterns) {
        setInsertionPoint(op);
        if (succeeded(pattern->matchAndRewrite(op, *this))) {
          changed = true;
          ++numRewrites;
          --budget;
          break;
        }
      }
    }
    cursor = nullptr;
    return changed;
  }

  void freeErased() {
    for (Operation* op : erased)
      op->destroy();
    erased.clear();
  }

  Operation* root;
  PatternTable table;
  GreedyRewriteConfig config;
  /// The next op of the walk, or null at its end.
  Operation* cursor = nullptr;
  std::vector<Operation*> pending;
  std::vector<Operation*> erased;
  int64_t numRewrites = 0;
};

} // namespace

LogicalResult applyPatternsGreedily(Operation* op,
                                    const RewritePatternSet& patterns,
                                    GreedyRewriteConfig config, bool* changed) {
  GreedyDriver driver(op, patterns, config);
  return driver.run(changed);
}

} // namespace zelkor
