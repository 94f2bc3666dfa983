// Canonicalization with the patterns of every loaded op and dialect.

#include "zelkor/Rewrite/Canonicalizer.h"

#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/GreedyPatternRewriteDriver.h"

namespace zelkor {

LogicalResult canonicalize(Operation* op) {
  ZelkorContext* ctx = op->getContext();
  RewritePatternSet patterns(ctx);
  // Dialects in namespace order, then ops in name order, so that patterns
  // of equal benefit are always tried in the same order.
  for (Dialect* dialect : ctx->getLoadedDialects())
    dialect->getCanonicalizationPatterns(patterns);
  for (OperationName name : ctx->getRegisteredOperations())
    name.getModel()->getCanonicalizationPatterns(patterns, ctx);

  GreedyRewriteConfig config;
  if (succeeded(applyPatternsGreedily(op, patterns, config)))
    return success();
  return emitError(op->getLoc()) << "canonicalization did not converge within "
                                 << config.maxIterations << " iterations";
}

} // namespace zelkor
