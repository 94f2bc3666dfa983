// The driver that applies rewrite patterns greedily to a fixed point.
#ifndef ZELKOR_REWRITE_GREEDYPATTERNREWRITEDRIVER_H
#define ZELKOR_REWRITE_GREEDYPATTERNREWRITEDRIVER_H

#include "zelkor/Rewrite/PatternMatch.h"

namespace zelkor {

/// Settings of `applyPatternsGreedily`.
struct GreedyRewriteConfig {
  static constexpr int64_t kNoLimit = -1;

  /// How many sweeps over the IR may be made; the last one must change
  /// nothing for the run to succeed. `kNoLimit` for no bound.
  int64_t maxIterations = 10;
  /// How many successful pattern applications are allowed in all;
  /// `kNoLimit` for no bound.
  int64_t maxNumRewrites = kNoLimit;
  /// Also told about every change the driver makes.
  RewriterBase::Listener* listener = nullptr;
};

/// Applies `patterns` to every op nested in `op` (not to `op` itself) until
/// nothing changes.
///
/// Each sweep walks the nested ops in program order (an op before the ops
/// nested in it). Ops that a rewrite creates or modifies, users of replaced
/// values and the definitions of the operands of erased ops are put back
/// for another look, and are taken, the last put back first, before the
/// walk goes on. For each op taken: an op that is trivially dead (results
/// unused, free of memory effects, neither a symbol nor a terminator) is
/// erased; otherwise the patterns anchored on its name are tried, higher
/// benefit first and, at equal benefit, in the order they were added,
/// until one succeeds. A sweep ends at the end of the walk with nothing
/// left to look at again, or early after 16 rewrites per op walked, so that
/// patterns that never stop cannot loop inside one sweep.
///
/// Succeeds when a sweep changes nothing. Fails when the bound on sweeps or
/// on rewrites is reached first; the IR is then valid but not at a fixed
/// point. `changed`, when given, tells whether anything changed.
LogicalResult applyPatternsGreedily(Operation* op,
                                    const RewritePatternSet& patterns,
                                    GreedyRewriteConfig config = {},
                                    bool* changed = nullptr);

} // namespace zelkor

#endif
