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
/// The worklist is a stack of ops and may hold an op more than once; an op
/// that is no longer inside the root when it is taken is skipped. Erased
/// ops are unlinked and stripped of their operands at once but freed only
/// after the sweep, so that the worklist never holds a dangling pointer and
/// needs no index of its contents.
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
      fillWorklist();
      changed = processWorklist();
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
    op->dropAllReferences();
    op->remove();
    erased.push_back(op);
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
    if (config.listener)
      config.listener->notifyOperationErased(op);
  }
  void notifyMatchFailure(Location loc,
                          function_ref<void(Diagnostic&)> reason) override {
    if (config.listener)
      config.listener->notifyMatchFailure(loc, reason);
  }

private:
  void push(Operation* op) {
    if (worklist.empty() || worklist.back() != op)
      worklist.push_back(op);
  }

  /// Puts every op nested in the root on the worklist so that they come off
  /// it in program order.
  void fillWorklist() {
    worklist.clear();
    root->walkPreOrder([&](Operation* op) {
      if (op != root)
        worklist.push_back(op);
    });
    std::reverse(worklist.begin(), worklist.end());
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

  /// Works through the worklist; returns whether anything changed. A sweep
  /// makes at most `kRewritesPerOp` rewrites per op it started with, so
  /// that patterns that never stop rewriting (an op back and forth, or two
  /// ops in turn) end the sweep instead of looping inside it; the next
  /// sweep takes up the rest.
  bool processWorklist() {
    static constexpr size_t kRewritesPerOp = 16;
    size_t budget = kRewritesPerOp * (worklist.size() + 1);
    bool changed = false;
    while (!worklist.empty()) {
      if (rewriteLimitReached() || budget == 0)
        return changed;
      Operation* op = worklist.back();
      worklist.pop_back();
      if (!isInScope(op))
        continue;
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
  std::vector<Operation*> worklist;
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
