// The rewriter's edits and what its listener is told.

#include "TestOps.h"

#include "zelkor/IR/IRMapping.h"
#include "zelkor/Rewrite/InliningUtils.h"

#include <gtest/gtest.h>

using namespace zelkor;
using namespace zelkor::rewrite_test;

namespace {

using Names = std::vector<std::string>;

/// source, three sinks of it and a pure op of it, built through `ir`.
struct Fan {
  // Builds two sources and three sinks, each sink with `from` as its one operand. `to` starts
  // without users, so a test can see exactly which uses have moved to it.
  explicit Fan(TestIR& ir) {
    from = ir.builder.create<SourceOp>(ir.loc).getResult();
    to = ir.builder.create<SourceOp>(ir.loc).getResult();
    for (int i = 0; i < 3; ++i)
      sinks.push_back(ir.builder.create<SinkOp>(ir.loc, ValueRange(from)));
  }
  Value from, to;
  std::vector<SinkOp> sinks;
};

TEST(Rewriter, ReplaceUsesWithIfTellsWhetherAllWereReplaced) {
  struct Case {
    const char* what;
    std::vector<int> replacedSinks; // the sinks the filter accepts
  };
  const Case cases[] = {{"all", {0, 1, 2}}, {"some", {0, 2}}, {"none", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestIR ir;
    Fan fan(ir);
    RecordingListener listener(&ir.ctx);
    IRRewriter rewriter(&ir.ctx, &listener);
    // Serves both as the filter and as the yardstick: a sink accepted here must end on `to`, the
    // others stay on `from`. With {0, 2}, sink 1 keeps its operand and `all` has to be false.
    auto accepted = [&](Operation* owner) {
      for (int i : c.replacedSinks)
        if (fan.sinks[i].getOperation() == owner)
          return true;
      return false;
    };
    bool all = false;
    rewriter.replaceUsesWithIf(
        fan.from, fan.to,
        [&](OpOperand& use) { return accepted(use.getOwner()); }, &all);
    EXPECT_EQ(all, c.replacedSinks.size() == 3);
    for (SinkOp sink : fan.sinks)
      EXPECT_EQ(sink->getOperand(0), accepted(sink) ? fan.to : fan.from);
    // A rejected use brings no event, so the number of events equals the number of accepted sinks:
    // 3, 2 or 0.
    EXPECT_EQ(listener.events,
              Names(c.replacedSinks.size(), "modified test.sink"));
    // The flag is optional.
    rewriter.replaceUsesWithIf(fan.from, fan.to,
                               [](OpOperand&) { return true; });
    EXPECT_TRUE(fan.from.use_empty());
  }
}

TEST(Rewriter, ReplaceAllUsesVariantsNotifyEachUser) {
  TestIR ir;
  Fan fan(ir);
  RecordingListener listener(&ir.ctx);
  IRRewriter rewriter(&ir.ctx, &listener);

  // The third argument names an op whose uses are left alone, so sinks 0 and 2 move here and sink
  // 1 only in the last call.
  rewriter.replaceAllUsesExcept(fan.from, fan.to, fan.sinks[1]);
  EXPECT_EQ(fan.sinks[0]->getOperand(0), fan.to);
  EXPECT_EQ(fan.sinks[1]->getOperand(0), fan.from);
  EXPECT_EQ(fan.sinks[2]->getOperand(0), fan.to);

  rewriter.replaceAllUsesWith(fan.from, fan.from); // no change, no loop
  rewriter.replaceAllUsesWith(fan.from, fan.to);
  EXPECT_TRUE(fan.from.use_empty());
  // Two events come from the first call, none from replacing a value by itself, and one from the
  // last call.
  EXPECT_EQ(listener.events, Names(3, "modified test.sink"));
}

TEST(Rewriter, ReplaceOpAndModifyInPlace) {
  TestIR ir;
  Value source = ir.builder.create<SourceOp>(ir.loc).getResult();
  auto legacy = ir.builder.create<LegacyOp>(ir.loc, source);
  auto sink = ir.builder.create<SinkOp>(ir.loc, ValueRange(legacy.getResult()));
  auto counter = ir.builder.create<CounterOp>(ir.loc, 0, 1);

  RecordingListener listener(&ir.ctx);
  IRRewriter rewriter(&ir.ctx, &listener);
  rewriter.setInsertionPoint(legacy);
  auto neg = rewriter.replaceOpWithNewOp<NegOp>(legacy, source);
  EXPECT_EQ(sink->getOperand(0), neg.getResult());
  EXPECT_EQ(opNames(ir.body()),
            (Names{"test.source", "test.neg", "test.sink", "test.counter"}));

  // The callback writes to the op directly; wrapping it in this call is what gets the change
  // reported.
  rewriter.modifyOpInPlace(counter, [&] {
    counter->setAttr("count", rewriter.getI64IntegerAttr(1));
  });
  // A modification that is started and then cancelled must not be reported, so the list below has
  // one event for the counter, not two.
  rewriter.startOpModification(counter);
  rewriter.cancelOpModification(counter);

  EXPECT_EQ(listener.events, (Names{"inserted test.neg", "replaced test.legacy",
                                    "modified test.sink", "erased test.legacy",
                                    "modified test.counter"}));
}

TEST(Rewriter, EraseOpReportsNestedOpsUsersFirst) {
  TestIR ir;
  auto region = ir.builder.create<RegionOp>(ir.loc);
  OpBuilder inner = OpBuilder::atBlockEnd(region.getBody());
  Value v = inner.create<SourceOp>(ir.loc).getResult();
  inner.create<NegOp>(ir.loc, v);
  inner.create<PureTerminatorOp>(ir.loc);

  RecordingListener listener(&ir.ctx);
  IRRewriter rewriter(&ir.ctx, &listener);
  // Erases on demand, without the dead-op test of the driver: the source inside declares no
  // effects and goes as well. A user goes before the op it uses and the region op last, so no
  // erased value still has a use.
  rewriter.eraseOp(region);
  EXPECT_TRUE(ir.body()->empty());
  EXPECT_EQ(listener.events,
            (Names{"erased test.pure_terminator", "erased test.neg",
                   "erased test.source", "erased test.region"}));
}

TEST(Rewriter, NotifyMatchFailureReachesTheListenerAndFails) {
  TestIR ir;
  auto source = ir.builder.create<SourceOp>(ir.loc);
  RecordingListener listener(&ir.ctx);
  IRRewriter rewriter(&ir.ctx, &listener);
  // Both forms, an op with a text and a location with a callback, return failure, so a pattern can
  // return the call itself.
  EXPECT_TRUE(failed(rewriter.notifyMatchFailure(source, "a reason")));
  EXPECT_TRUE(failed(rewriter.notifyMatchFailure(
      source->getLoc(), [](Diagnostic& d) { d << "built " << 2; })));
  // Without a listener the result is the same failure, and nothing is recorded, so only two events
  // are expected below.
  EXPECT_TRUE(failed(IRRewriter(&ir.ctx).notifyMatchFailure(source, "quiet")));
  EXPECT_EQ(listener.events,
            (Names{"no match: a reason", "no match: built 2"}));
}

TEST(Rewriter, IRRewriterTakesOverABuildersPlaceAndListener) {
  TestIR ir;
  auto first = ir.builder.create<SourceOp>(ir.loc);
  ir.builder.create<SourceOp>(ir.loc);
  RecordingListener listener(&ir.ctx);
  OpBuilder builder(&ir.ctx, &listener);
  builder.setInsertionPointAfter(first);

  // Takes the insertion point along with the listener, so the pure op lands between the two
  // sources, after `first`, and the insertion is recorded.
  IRRewriter rewriter(builder);
  EXPECT_EQ(rewriter.getRewriteListener(), &listener);
  rewriter.create<PureOp>(ir.loc);
  EXPECT_EQ(opNames(ir.body()),
            (Names{"test.source", "test.pure", "test.source"}));
  EXPECT_EQ(listener.events, (Names{"inserted test.pure"}));

  // A plain builder listener is told about insertions only.
  struct Plain : OpBuilder::Listener {};
  Plain plain;
  // `Plain` is no rewrite listener, so the result is null although the builder does have a
  // listener.
  EXPECT_EQ(IRRewriter(OpBuilder(&ir.ctx, &plain)).getRewriteListener(),
            nullptr);
}

TEST(PatternSet, NamesUnnamedPatternsAfterTheirClass) {
  ZelkorContext ctx;
  ctx.getOrLoadDialect<TestDialect>();
  struct Named : OpRewritePattern<NegOp> {
    // Sets a name and a benefit of 3 itself, so the set must keep both rather than fill in the
    // class name and the default benefit of 1.
    explicit Named(ZelkorContext* ctx) : OpRewritePattern<NegOp>(ctx, 3) {
      setDebugName("my-name");
    }
    LogicalResult matchAndRewrite(NegOp, PatternRewriter&) const override {
      return failure();
    }
  };
  RewritePatternSet patterns(&ctx);
  patterns.add<NegNegPattern, Named>(&ctx);
  // The unary plus turns the lambda into a plain function pointer, whose first parameter gives the
  // root op of the pattern, here `CounterOp`.
  patterns.add(+[](CounterOp, PatternRewriter&) { return failure(); });
  ASSERT_EQ(patterns.size(), 3u);

  const auto& list = patterns.getNativePatterns();
  EXPECT_EQ(list[0]->getDebugName(), "zelkor::rewrite_test::NegNegPattern");
  EXPECT_EQ(list[1]->getDebugName(), "my-name");
  EXPECT_EQ(list[2]->getDebugName(),
            "zelkor::rewrite_test::CounterOp function pattern");
  EXPECT_EQ(list[0]->getRootKind().getStringRef(), "test.neg");
  EXPECT_EQ(list[2]->getRootKind().getStringRef(), "test.counter");
  EXPECT_EQ(list[0]->getBenefit(), PatternBenefit(1));
  EXPECT_EQ(list[1]->getBenefit(), PatternBenefit(3));
  EXPECT_TRUE(list[0]->getDebugLabels().empty());
}

TEST(PatternSet, TypeNamesAreSpelledAlikeOnEveryCompiler) {
  struct Case {
    const char* pretty;
    const char* name;
  };
  // Rows with `[with T =` follow GCC's spelling, the others Clang's. The name ends at the `;` or
  // at the closing bracket; in the last row a cut at the first `]` would give `a::B<int[2`. The
  // anonymous namespace is rewritten inside template arguments too.
  const Case cases[] = {
      {"std::string f() [with T = {anonymous}::P; std::string = x]",
       "(anonymous namespace)::P"},
      {"std::string f() [T = (anonymous namespace)::P]",
       "(anonymous namespace)::P"},
      {"std::string f() [with T = a::B<c::D, {anonymous}::E>; x = y]",
       "a::B<c::D, (anonymous namespace)::E>"},
      {"std::string f() [T = a::B<int[2]>]", "a::B<int[2]>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::normalizeTypeName(c.pretty), c.name) << c.pretty;
}

TEST(PatternBenefit, OrdersImpossibleBelowEverything) {
  PatternBenefit never = PatternBenefit::impossibleToMatch();
  EXPECT_TRUE(never.isImpossibleToMatch());
  EXPECT_FALSE(PatternBenefit(0).isImpossibleToMatch());
  // Benefit 0 is an ordinary benefit and still ranks above impossible. The later check of `never <
  // never` holds the order strict, as sorting needs.
  EXPECT_LT(never, PatternBenefit(0));
  EXPECT_LT(PatternBenefit(0), PatternBenefit(1));
  EXPECT_FALSE(never < never);
  EXPECT_EQ(PatternBenefit(2).getBenefit(), 2u);
}

//===----------------------------------------------------------------------===//
// Inliner interface
//===----------------------------------------------------------------------===//

struct AllowAll : DialectInlinerInterface {
  using DialectInlinerInterface::DialectInlinerInterface;
  // All three overloads that `askAll` calls are overridden, because one left out would keep the
  // base's no.
  bool isLegalToInline(Operation*, Operation*, bool) const override {
    return true;
  }
  bool isLegalToInline(Region*, Region*, bool, IRMapping&) const override {
    return true;
  }
  bool isLegalToInline(Operation*, Region*, bool, IRMapping&) const override {
    return true;
  }
};

template <typename Interface> class InlinerDialect : public Dialect {
public:
  // The instantiations share the namespace `test`, so two of them should not meet in one context;
  // `answersOf` makes a new context per call.
  explicit InlinerDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx,
                TypeID::get<InlinerDialect<Interface>>()) {
    addOperations<SourceOp>();
    // Needs `if constexpr`: with `void` the call to `make_unique` could not compile, and that
    // dialect is meant to have no interface.
    if constexpr (!std::is_void_v<Interface>)
      addInterface(std::make_unique<Interface>(this));
  }
  static StringRef getDialectNamespace() { return "test"; }
};

/// The three questions, asked of the interface of `op`'s dialect.
std::vector<bool> askAll(Operation* op) {
  const DialectInlinerInterface* iface = getDialectInlinerInterface(op);
  // An empty answer stands for no interface, which keeps it apart from an interface that says no
  // three times.
  if (!iface)
    return {};
  IRMapping mapping;
  Region* region = op->getParentRegion();
  return {iface->isLegalToInline(op, op, false),
          iface->isLegalToInline(region, region, true, mapping),
          iface->isLegalToInline(op, region, false, mapping)};
}

template <typename Interface> std::vector<bool> answersOf() {
  ZelkorContext ctx;
  auto* dialect = ctx.getOrLoadDialect<InlinerDialect<Interface>>();
  EXPECT_EQ(
      dialect->template getRegisteredInterface<DialectInlinerInterface>() !=
          nullptr,
      !std::is_void_v<Interface>);
  ModuleOp module = ModuleOp::create(UnknownLoc::get(&ctx));
  OpBuilder b = OpBuilder::atBlockEnd(module.getBody());
  auto op = b.create<SourceOp>(UnknownLoc::get(&ctx));
  std::vector<bool> answers = askAll(op);
  module->erase();
  return answers;
}

TEST(InlinerInterface, AnswersNoUnlessTheDialectSaysYes) {
  EXPECT_EQ(answersOf<void>(), std::vector<bool>{});
  EXPECT_EQ(answersOf<DialectInlinerInterface>(),
            (std::vector<bool>{false, false, false}));
  EXPECT_EQ(answersOf<AllowAll>(), (std::vector<bool>{true, true, true}));
}

TEST(InlinerInterface, IdentityIsRegisteredByName) {
  // `AllowAll` shares the identity of its base, which is why a dialect that registers `AllowAll`
  // is found when asked for `DialectInlinerInterface`.
  EXPECT_EQ(DialectInlinerInterface::getInterfaceID(),
            TypeID::getFromName("zelkor::DialectInlinerInterface"));
  EXPECT_EQ(AllowAll::getInterfaceID(),
            DialectInlinerInterface::getInterfaceID());
}

} // namespace
