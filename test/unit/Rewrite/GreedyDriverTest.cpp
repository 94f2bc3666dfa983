// The greedy pattern driver and canonicalization: order, reach and bounds.

#include "TestOps.h"

#include "zelkor/Rewrite/Canonicalizer.h"
#include "zelkor/Rewrite/GreedyPatternRewriteDriver.h"

#include <gtest/gtest.h>

using namespace zelkor;
using namespace zelkor::rewrite_test;

namespace {

using Names = std::vector<std::string>;

// The driver is given one pattern and must keep the parity of the chain: each fold takes out two
// negations, so 3 and 7 end with one and 2 and 4 with none.
TEST(GreedyDriver, FoldsNegationChainsToAFixedPoint) {
  // sink(neg^n(source)) ends as sink(source) or sink(neg(source)).
  for (int n : {0, 1, 2, 3, 4, 7}) {
    SCOPED_TRACE("chain of " + std::to_string(n));
    TestIR ir;
    Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
    Value v = source;
    for (int i = 0; i < n; ++i)
      v = ir.builder.create<NegOp>(ir.loc, v).getResult();
    auto sink = ir.builder.create<SinkOp>(ir.loc, ValueRange(v));

    RewritePatternSet patterns(&ir.ctx);
    patterns.add<NegNegPattern>(&ir.ctx);
    bool changed = false;
    ASSERT_TRUE(
        succeeded(applyPatternsGreedily(ir.module, patterns, {}, &changed)));

    // One negation is no match and has a user, so for n = 0 and n = 1 the driver has nothing to
    // rewrite or erase and the flag has to stay false.
    EXPECT_EQ(changed, n >= 2);
    if (n % 2 == 0) {
      // The list also checks the cleanup: a fold only bypasses the inner negation, which must then
      // be erased as dead, or for n = 2 a `test.neg` would be left between the two.
      EXPECT_EQ(opNames(ir.body()), (Names{"test.source", "test.sink"}));
      EXPECT_EQ(sink->getOperand(0), source);
    } else {
      EXPECT_EQ(opNames(ir.body()),
                (Names{"test.source", "test.neg", "test.sink"}));
      EXPECT_EQ(sink->getOperand(0).getDefiningOp()->getOperand(0), source);
    }
  }
}

// The pair to fold sits two regions below the module body and uses a value defined outside them,
// so the test fails if the driver looks only at the ops directly in the module.
TEST(GreedyDriver, ReachesOpsInNestedRegions) {
  // source; region {}; region { region { sink(neg(neg(source))) } }; sink
  TestIR ir;
  Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
  ir.builder.create<RegionOp>(ir.loc); // an empty block on the way
  auto outer = ir.builder.create<RegionOp>(ir.loc);
  ir.builder.create<SinkOp>(ir.loc, ValueRange(outer.getResult()));
  OpBuilder b = OpBuilder::atBlockEnd(outer.getBody());
  auto inner = b.create<RegionOp>(ir.loc);
  b.setInsertionPointToEnd(inner.getBody());
  Value v = b.create<NegOp>(ir.loc, source).getResult();
  v = b.create<NegOp>(ir.loc, v).getResult();
  auto sink = b.create<SinkOp>(ir.loc, ValueRange(v));

  RewritePatternSet patterns(&ir.ctx);
  patterns.add<NegNegPattern>(&ir.ctx);
  ASSERT_TRUE(succeeded(applyPatternsGreedily(ir.module, patterns)));
  // The empty region op is dead; the others hold a sink.
  EXPECT_EQ(opNames(ir.body()),
            (Names{"test.source", "test.region", "test.sink"}));
  EXPECT_EQ(opNames(inner.getBody()), (Names{"test.sink"}));
  EXPECT_EQ(sink->getOperand(0), source);
}

TEST(GreedyDriver, HandlesManyPendingOps) {
  // Folding the negations rewires 200 users at once; half of them are dead
  // pure ops, erased while many others still wait.
  TestIR ir;
  Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
  Value v = ir.builder.create<NegOp>(ir.loc, source).getResult();
  v = ir.builder.create<NegOp>(ir.loc, v).getResult();
  for (int i = 0; i < 100; ++i) {
    ir.builder.create<PureOp>(ir.loc, ValueRange(v));
    ir.builder.create<SinkOp>(ir.loc, ValueRange(v));
  }
  RewritePatternSet patterns(&ir.ctx);
  patterns.add<NegNegPattern>(&ir.ctx);
  ASSERT_TRUE(succeeded(applyPatternsGreedily(ir.module, patterns)));
  Names expected{"test.source"};
  // The pure ops have no users, so they go with the negations, leaving the source followed by the
  // 100 sinks.
  expected.insert(expected.end(), 100, "test.sink");
  EXPECT_EQ(opNames(ir.body()), expected);
  for (Operation& op : *ir.body())
    if (isa<SinkOp>(&op)) {
      EXPECT_EQ(op.getOperand(0), source);
    }
}

// No pattern is given, so whatever disappears here is removed by the driver's own dead-op cleanup.
// The cases ask that an op goes only if its results are unused, it is free of effects, and it is
// neither a terminator nor a symbol.
TEST(GreedyDriver, ErasesDeadOpsFreeOfEffectsOnly) {
  struct Case {
    const char* what;
    std::function<void(TestIR&)> build;
    Names remaining;
  };
  const Case cases[] = {
      {"unused pure op",
       [](TestIR& ir) { ir.builder.create<PureOp>(ir.loc); },
       {}},
      {"used pure op",
       [](TestIR& ir) {
         Value v = ir.builder.create<PureOp>(ir.loc).getResult();
         ir.builder.create<SinkOp>(ir.loc, ValueRange(v));
       },
       {"test.pure", "test.sink"}},
      {"chain of unused pure ops",
       [](TestIR& ir) {
         // At first only the last of the three pure ops is unused. Erasing it frees the one
         // before, and so on back to the source, which declares no effects and stays; the driver
         // must therefore look again at the ops behind the operands after an erasure.
         Value v = ir.builder.create<SourceOp>(ir.loc).getResult();
         for (int i = 0; i < 3; ++i)
           v = ir.builder.create<PureOp>(ir.loc, ValueRange(v)).getResult();
       },
       {"test.source"}},
      {"pure op using a value twice",
       [](TestIR& ir) {
         Value a = ir.builder.create<PureOp>(ir.loc).getResult();
         ir.builder.create<PureOp>(ir.loc, ValueRange{a, a});
       },
       {}},
      {"op with a write effect",
       [](TestIR& ir) { ir.builder.create<WriteOp>(ir.loc); },
       {"test.write"}},
      {"op that declares no effects",
       [](TestIR& ir) { ir.builder.create<SourceOp>(ir.loc); },
       {"test.source"}},
      {"pure terminator",
       [](TestIR& ir) { ir.builder.create<PureTerminatorOp>(ir.loc); },
       {"test.pure_terminator"}},
      {"pure symbol",
       [](TestIR& ir) { ir.builder.create<PureSymbolOp>(ir.loc); },
       {"test.pure_symbol"}},
      {"region of pure ops",
       [](TestIR& ir) {
         auto region = ir.builder.create<RegionOp>(ir.loc);
         OpBuilder inner = OpBuilder::atBlockEnd(region.getBody());
         Value v = inner.create<PureOp>(ir.loc).getResult();
         inner.create<PureOp>(ir.loc, ValueRange(v));
       },
       {}},
      {"region holding a write",
       [](TestIR& ir) {
         // The region op has no users and declares itself pure, yet the write in its body keeps
         // it.
         auto region = ir.builder.create<RegionOp>(ir.loc);
         OpBuilder::atBlockEnd(region.getBody()).create<WriteOp>(ir.loc);
       },
       {"test.region"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestIR ir;
    c.build(ir);
    RewritePatternSet none(&ir.ctx);
    ASSERT_TRUE(succeeded(applyPatternsGreedily(ir.module, none)));
    EXPECT_EQ(opNames(ir.body()), c.remaining);
  }
}

/// Pokes the other `test.toggle` of the block, which then pokes back.
struct PokeOtherPattern : OpRewritePattern<ToggleOp> {
  using OpRewritePattern<ToggleOp>::OpRewritePattern;
  // Needs a second op in the block: `other` is the next op or, for the last one, the previous. A
  // lone toggle has neither, and `other` would be null.
  LogicalResult matchAndRewrite(ToggleOp op,
                                PatternRewriter& rewriter) const override {
    Operation* other =
        op->getNextNode() ? op->getNextNode() : op->getPrevNode();
    // The empty callback leaves the IR as it was; what counts is the notice that `other` was
    // modified, which makes the driver visit it again.
    rewriter.modifyOpInPlace(other, [] {});
    return success();
  }
};

/// Replaces a `test.legacy` by a new one, forever.
struct RegrowPattern : OpRewritePattern<LegacyOp> {
  using OpRewritePattern<LegacyOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(LegacyOp op,
                                PatternRewriter& rewriter) const override {
    rewriter.replaceOpWithNewOp<LegacyOp>(op, op->getOperand(0));
    return success();
  }
};

TEST(GreedyDriver, ReportsTheBoundsAsFailure) {
  enum Kind { Toggle, PingPong, Regrow, Counter };
  struct Case {
    const char* what;
    Kind kind;
    int64_t maxIterations;  // sweeps
    // Counting from 0 to 5 takes 5 rewrites. A bound of 5 is reached with the count already at its
    // limit and still fails, while 6 converges; a bound of 3 leaves the three steps done in the
    // IR.
    int64_t maxNumRewrites; // successful applications
    bool converges;
    // Is 0 in the cases without a counter, where it is not compared. The 5 expected after a single
    // sweep means that an op changed in a sweep is tried again within it.
    int64_t finalCount; // of the counter, which counts from 0 to 5
  };
  constexpr int64_t none = GreedyRewriteConfig::kNoLimit;
  const Case cases[] = {
      {"an op rewritten forever, 1 sweep", Toggle, 1, none, false, 0},
      {"an op rewritten forever, 3 sweeps", Toggle, 3, none, false, 0},
      {"two ops rewriting each other", PingPong, 10, none, false, 0},
      {"an op replaced forever", Regrow, 10, none, false, 0},
      // The sweep that reaches the fixed point must be followed by one that
      // confirms it.
      {"counter, 1 sweep", Counter, 1, none, false, 5},
      {"counter, 2 sweeps", Counter, 2, none, true, 5},
      {"counter, no bound", Counter, none, none, true, 5},
      {"counter, 3 rewrites", Counter, 10, 3, false, 3},
      {"counter, 5 rewrites", Counter, 10, 5, false, 5},
      {"counter, 6 rewrites", Counter, 10, 6, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestIR ir;
    RewritePatternSet patterns(&ir.ctx);
    CounterOp counter;
    switch (c.kind) {
    case Toggle:
      ir.builder.create<ToggleOp>(ir.loc);
      patterns.add<TogglePattern>(&ir.ctx);
      break;
    case PingPong:
      ir.builder.create<ToggleOp>(ir.loc);
      ir.builder.create<ToggleOp>(ir.loc);
      patterns.add<PokeOtherPattern>(&ir.ctx);
      break;
    case Regrow: {
      Value v = ir.builder.create<SourceOp>(ir.loc).getResult();
      v = ir.builder.create<LegacyOp>(ir.loc, v).getResult();
      // Keeps the legacy op in use. It is pure, so without a user the driver could erase it as
      // dead and the endless replacement would end.
      ir.builder.create<SinkOp>(ir.loc, ValueRange(v));
      patterns.add<RegrowPattern>(&ir.ctx);
      break;
    }
    case Counter:
      counter = ir.builder.create<CounterOp>(ir.loc, 0, 5);
      patterns.add<CountUpPattern>(&ir.ctx);
      break;
    }
    GreedyRewriteConfig config;
    config.maxIterations = c.maxIterations;
    config.maxNumRewrites = c.maxNumRewrites;
    bool changed = false;
    EXPECT_EQ(
        succeeded(applyPatternsGreedily(ir.module, patterns, config, &changed)),
        c.converges);
    // Holds on failure too: each case applies at least one pattern before its bound.
    EXPECT_TRUE(changed);
    if (counter) {
      EXPECT_EQ(counter.getCount(), c.finalCount);
    }
  }
}

TEST(GreedyDriver, TriesHigherBenefitFirstThenInsertionOrder) {
  // Each pattern claims the counter by writing its name, unless claimed.
  struct Claim : OpRewritePattern<CounterOp> {
    Claim(ZelkorContext* ctx, PatternBenefit benefit, std::string name)
        : OpRewritePattern<CounterOp>(ctx, benefit), name(std::move(name)) {}
    LogicalResult matchAndRewrite(CounterOp op,
                                  PatternRewriter& rewriter) const override {
      // The attribute marks the op as taken, so the pattern tried first wins and the other one
      // then fails. Without this test both would go on rewriting the op and the run would not
      // converge.
      if (op->getAttr("winner"))
        return failure();
      rewriter.modifyOpInPlace(
          op, [&] { op->setAttr("winner", rewriter.getStringAttr(name)); });
      return success();
    }
    std::string name;
  };
  struct Case {
    PatternBenefit first, second;
    const char* winner;
  };
  // Plain numbers convert to `PatternBenefit`. At 1 and 2 the pattern added later wins by its
  // benefit, at 2 and 2 the one added first wins the tie, and a pattern marked impossible loses
  // even to benefit 0.
  const Case cases[] = {
      {1, 2, "second"},
      {3, 2, "first"},
      {2, 2, "first"},
      {PatternBenefit::impossibleToMatch(), 0, "second"},
  };
  for (const Case& c : cases) {
    TestIR ir;
    auto counter = ir.builder.create<CounterOp>(ir.loc, 0, 0);
    RewritePatternSet patterns(&ir.ctx);
    patterns.add<Claim>(&ir.ctx, c.first, "first");
    patterns.add<Claim>(&ir.ctx, c.second, "second");
    ASSERT_TRUE(succeeded(applyPatternsGreedily(ir.module, patterns)));
    EXPECT_EQ(cast<StringAttr>(counter->getAttr("winner")).getValue(),
              c.winner);
  }
}

TEST(GreedyDriver, ListenerSeesEveryChange) {
  TestIR ir;
  // sink(legacy(source)) with an unused pure op beside it.
  Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
  Value legacy = ir.builder.create<LegacyOp>(ir.loc, source).getResult();
  ir.builder.create<PureOp>(ir.loc);
  auto sink = ir.builder.create<SinkOp>(ir.loc, ValueRange(legacy));

  RewritePatternSet patterns(&ir.ctx);
  patterns.add<ExpandLegacyPattern, NegNegPattern>(&ir.ctx);
  // Reaches the driver through the config only, so the building above is not recorded and `events`
  // holds just what the driver did.
  RecordingListener listener(&ir.ctx);
  GreedyRewriteConfig config;
  config.listener = &listener;
  ASSERT_TRUE(succeeded(applyPatternsGreedily(ir.module, patterns, config)));

  EXPECT_EQ(opNames(ir.body()), (Names{"test.source", "test.sink"}));
  EXPECT_EQ(sink->getOperand(0), source);
  // Order matters within each replacement: new ops are reported first, then the replacement, the
  // modified user and the erasure. The sink is modified twice, once to use the outer new negation
  // and once to use the source.
  EXPECT_EQ(listener.events, (Names{
                                 // legacy(x) -> neg(neg(x))
                                 "inserted test.neg",
                                 "inserted test.neg",
                                 "replaced test.legacy",
                                 "modified test.sink",
                                 "erased test.legacy",
                                 // the outer neg, taken first, folds
                                 "replaced test.neg",
                                 "modified test.sink",
                                 "erased test.neg",
                                 // which leaves the inner one dead
                                 "erased test.neg",
                                 "erased test.pure",
                             }));
}

// `canonicalize` is given no patterns: the fold comes from the hook of `NegOp` and the counting
// from 2 to 4 from the hook of `TestDialect`, so the test fails if either is left out.
TEST(Canonicalize, GathersPatternsOfOpsAndDialects) {
  TestIR ir;
  Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
  Value v = ir.builder.create<NegOp>(ir.loc, source).getResult();
  v = ir.builder.create<NegOp>(ir.loc, v).getResult();
  ir.builder.create<SinkOp>(ir.loc, ValueRange(v));
  auto counter = ir.builder.create<CounterOp>(ir.loc, 2, 4);

  CapturedDiagnostics diags(&ir.ctx);
  ASSERT_TRUE(succeeded(canonicalize(ir.module)));
  EXPECT_EQ(opNames(ir.body()),
            (Names{"test.source", "test.sink", "test.counter"}));
  EXPECT_EQ(counter.getCount(), 4); // from the dialect's hook
  EXPECT_TRUE(diags.messages().empty());
}

TEST(Canonicalize, ReportsNoFixedPoint) {
  TestIR ir;
  // `ToggleOp` adds `TogglePattern` in its own hook, so canonicalizing this one op has no fixed
  // point.
  ir.builder.create<ToggleOp>(ir.loc);
  // Has to exist before `canonicalize` runs in order to catch its error. The text is compared
  // whole, so the default bound of 10 is part of what is tested.
  CapturedDiagnostics diags(&ir.ctx);
  EXPECT_TRUE(failed(canonicalize(ir.module)));
  EXPECT_EQ(diags.messages(),
            (Names{"error: canonicalization did not converge within 10 "
                   "iterations"}));
}

} // namespace
