// A small dialect for the rewriting tests: value producers and consumers
// with and without memory effects, and ops that patterns rewrite.
#ifndef ZELKOR_TEST_UNIT_REWRITE_TESTOPS_H
#define ZELKOR_TEST_UNIT_REWRITE_TESTOPS_H

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/PatternMatch.h"

#include <string>
#include <vector>

namespace zelkor::rewrite_test {

using Effects = SmallVectorImpl<MemoryEffects::EffectInstance>;

/// `test.source`: a value of unknown provenance; declares no effects, so it
/// is never dead.
struct SourceOp : Op<SourceOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                     OpTrait::ZeroOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.source"; }
  static void build(OpBuilder& b, OperationState& state) {
    state.addType(b.getI64Type());
  }
};

/// `test.sink`: uses its operands; declares no effects.
struct SinkOp : Op<SinkOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                   OpTrait::VariadicOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.sink"; }
  // A sink has no result, so it never has users, and it still stays because it declares no
  // effects. Tests use it to keep a value alive.
  static void build(OpBuilder&, OperationState& state, ValueRange operands) {
    state.addOperands(operands);
  }
};

/// `test.pure`: a pure op of any operands and one result.
struct PureOp : Op<PureOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                   OpTrait::VariadicOperands, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.pure"; }
  static void build(OpBuilder& b, OperationState& state,
                    ValueRange operands = {}) {
    state.addOperands(operands);
    state.addType(b.getI64Type());
  }
  // The empty body says that the op has no effects. That differs from `SourceOp`, which lacks the
  // interface and so counts as an op of unknown effects.
  void getEffects(Effects&) {}
};

/// `test.neg`: pure negation; `NegNegPattern` folds two in a row.
struct NegOp : Op<NegOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                  OpTrait::OneOperand, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.neg"; }
  // The result takes the type of the input, which is what lets `NegNegPattern` put the inner
  // operand in place of the outer result.
  static void build(OpBuilder&, OperationState& state, Value input) {
    state.addOperand(input);
    state.addType(input.getType());
  }
  void getEffects(Effects&) {}
  // Defined further down, where `NegNegPattern` is complete; the pattern in turn needs the
  // complete `NegOp`.
  static void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                          ZelkorContext* ctx);
};

/// `test.write`: an op that declares a write effect.
struct WriteOp : Op<WriteOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                    OpTrait::ZeroOperands, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.write"; }
  static void build(OpBuilder& b, OperationState& state) {
    state.addType(b.getI64Type());
  }
  // The null `Value` ties the write to no particular value. The effect keeps the op even when its
  // result is unused.
  void getEffects(Effects& effects) {
    effects.push_back({MemoryEffects::EffectKind::Write, Value()});
  }
};

/// `test.pure_terminator`: pure, but a terminator.
struct PureTerminatorOp
    : Op<PureTerminatorOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
         OpTrait::ZeroOperands, OpTrait::IsTerminator,
         MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.pure_terminator"; }
  static void build(OpBuilder&, OperationState&) {}
  // Free of effects and without results, the op would look dead; being a terminator is what must
  // keep it.
  void getEffects(Effects&) {}
};

/// `test.pure_symbol`: pure, but a symbol.
struct PureSymbolOp
    : Op<PureSymbolOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
         OpTrait::ZeroOperands, SymbolOpInterface::Trait,
         MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.pure_symbol"; }
  static void build(OpBuilder& b, OperationState& state) {
    state.addAttribute("sym_name", b.getStringAttr("sym"));
  }
  // With no results the op never has users, so only its symbol trait tells the driver that it may
  // still be referred to by name.
  void getEffects(Effects&) {}
};

/// `test.region`: pure itself, with one region of one block; free of
/// effects only when everything inside is.
struct RegionOp : Op<RegionOp, OpTrait::OneRegion, OpTrait::OneResult,
                     OpTrait::ZeroOperands, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.region"; }
  static void build(OpBuilder& b, OperationState& state) {
    // The block is added at once because `getBody` takes the first block of the region and relies
    // on there being one.
    state.addRegion()->push_back(new Block());
    state.addType(b.getI64Type());
  }
  void getEffects(Effects&) {}
  Block* getBody() { return &getOperation()->getRegion(0).front(); }
};

/// `test.counter`: carries an integer attribute `count` that
/// `CountUpPattern` raises one step at a time up to `limit`.
struct CounterOp : Op<CounterOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                      OpTrait::ZeroOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.counter"; }
  static void build(OpBuilder& b, OperationState& state, int64_t count,
                    int64_t limit) {
    state.addAttribute("count", b.getI64IntegerAttr(count));
    state.addAttribute("limit", b.getI64IntegerAttr(limit));
  }
  // Reads the attribute on each call, so a handle taken before the rewrites still gives the new
  // count; this works because `CountUpPattern` changes the op in place.
  int64_t getCount() {
    return cast<IntegerAttr>(getOperation()->getAttr("count")).getInt();
  }
};

/// `test.toggle`: `TogglePattern` flips its `flag` forever, so no fixed
/// point exists.
struct ToggleOp : Op<ToggleOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                     OpTrait::ZeroOperands> {
  using Op::Op;
  static StringRef getOperationName() { return "test.toggle"; }
  static void build(OpBuilder& b, OperationState& state) {
    state.addAttribute("flag", b.getBoolAttr(false));
  }
  static void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                          ZelkorContext* ctx);
};

/// `test.legacy`: a pure op that `ExpandLegacyPattern` replaces by two
/// `test.neg` ops.
struct LegacyOp : Op<LegacyOp, OpTrait::ZeroRegions, OpTrait::OneResult,
                     OpTrait::OneOperand, MemoryEffectOpInterface::Trait> {
  using Op::Op;
  static StringRef getOperationName() { return "test.legacy"; }
  static void build(OpBuilder&, OperationState& state, Value input) {
    state.addOperand(input);
    state.addType(input.getType());
  }
  void getEffects(Effects&) {}
};

//===----------------------------------------------------------------------===//
// Patterns
//===----------------------------------------------------------------------===//

/// neg(neg(x)) -> x.
struct NegNegPattern : OpRewritePattern<NegOp> {
  using OpRewritePattern<NegOp>::OpRewritePattern;
  // For neg(neg(source)) the users of the outer op get `source` and the outer op is gone. The
  // inner one is not touched: it may have other users, and if not, the greedy driver erases it.
  LogicalResult matchAndRewrite(NegOp op,
                                PatternRewriter& rewriter) const override {
    // Null if the operand comes from another kind of op or from no op at all, as a block argument
    // does.
    auto inner = op->getOperand(0).getDefiningOp<NegOp>();
    if (!inner)
      return rewriter.notifyMatchFailure(op, "operand is not a negation");
    rewriter.replaceOp(op, ValueRange(inner->getOperand(0)));
    return success();
  }
};

/// count -> count + 1 while below the limit.
struct CountUpPattern : OpRewritePattern<CounterOp> {
  using OpRewritePattern<CounterOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(CounterOp op,
                                PatternRewriter& rewriter) const override {
    int64_t limit = cast<IntegerAttr>(op->getAttr("limit")).getInt();
    int64_t count = op.getCount();
    // Also covers a count above the limit. From 2 with a limit of 4 the pattern succeeds twice and
    // then fails, which is what lets the driver reach a fixed point.
    if (count >= limit)
      return failure();
    // The attribute is set inside the callback so that the listener is told and the driver knows
    // to try the op again; a bare `setAttr` would bring no such notice.
    rewriter.modifyOpInPlace(op, [&] {
      op->setAttr("count", rewriter.getI64IntegerAttr(count + 1));
    });
    return success();
  }
};

/// flag -> !flag, always.
struct TogglePattern : OpRewritePattern<ToggleOp> {
  using OpRewritePattern<ToggleOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(ToggleOp op,
                                PatternRewriter& rewriter) const override {
    bool flag = cast<BoolAttr>(op->getAttr("flag")).getValue();
    rewriter.modifyOpInPlace(
        op, [&] { op->setAttr("flag", rewriter.getBoolAttr(!flag)); });
    return success();
  }
};

/// legacy(x) -> neg(neg(x)).
struct ExpandLegacyPattern : OpRewritePattern<LegacyOp> {
  using OpRewritePattern<LegacyOp>::OpRewritePattern;
  LogicalResult matchAndRewrite(LegacyOp op,
                                PatternRewriter& rewriter) const override {
    // The inner negation comes first because the outer one takes its result. The second call then
    // creates the outer one, gives its result to the users of `op` and erases `op`, so `op` must
    // not be used afterwards.
    auto first = rewriter.create<NegOp>(op->getLoc(), op->getOperand(0));
    rewriter.replaceOpWithNewOp<NegOp>(op, first.getResult());
    return success();
  }
};

// Marked `inline` because more than one test source includes this header; without it each would
// define the function, and linking them together would fail.
inline void NegOp::getCanonicalizationPatterns(RewritePatternSet& patterns,
                                               ZelkorContext* ctx) {
  patterns.add<NegNegPattern>(ctx);
}

inline void ToggleOp::getCanonicalizationPatterns(RewritePatternSet& patterns,
                                                  ZelkorContext* ctx) {
  patterns.add<TogglePattern>(ctx);
}

/// The `test` dialect; `test.counter` gets its pattern from the dialect's
/// own hook.
class TestDialect : public Dialect {
public:
  explicit TestDialect(ZelkorContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<TestDialect>()) {
    // A new test op has to be added here too, or the loaded dialect will not know it.
    addOperations<SourceOp, SinkOp, PureOp, NegOp, WriteOp, PureTerminatorOp,
                  PureSymbolOp, RegionOp, CounterOp, ToggleOp, LegacyOp>();
  }
  static StringRef getDialectNamespace() { return "test"; }
  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override {
    patterns.add<CountUpPattern>(getContext());
  }
};

//===----------------------------------------------------------------------===//
// Helpers
//===----------------------------------------------------------------------===//

/// Records every notification as "<event> <op name>".
struct RecordingListener : public RewriterBase::Listener {
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint) override {
    events.push_back("inserted " + std::string(op->getName().getStringRef()));
  }
  void notifyOperationModified(Operation* op) override {
    events.push_back("modified " + std::string(op->getName().getStringRef()));
  }
  void notifyOperationReplaced(Operation* op, ValueRange) override {
    events.push_back("replaced " + std::string(op->getName().getStringRef()));
  }
  // Reads the name while the op still exists, so it relies on being called before the op is freed;
  // the copy in `events` outlives it.
  void notifyOperationErased(Operation* op) override {
    events.push_back("erased " + std::string(op->getName().getStringRef()));
  }
  void notifyMatchFailure(Location,
                          function_ref<void(Diagnostic&)> reason) override {
    // The callback writes the reason into a diagnostic, so one is made just to collect the text.
    // It is never emitted, and the location passed in is dropped.
    Diagnostic d(UnknownLoc::get(context), DiagnosticSeverity::Remark);
    reason(d);
    events.push_back("no match: " + d.str());
  }
  explicit RecordingListener(ZelkorContext* ctx) : context(ctx) {}
  ZelkorContext* context;
  std::vector<std::string> events;
};

/// The names of the ops directly in `block`, in order.
inline std::vector<std::string> opNames(Block* block) {
  // Does not go into nested regions: for a region op only its own name is listed, and its body
  // needs a call of its own.
  std::vector<std::string> names;
  for (Operation& op : *block)
    names.emplace_back(op.getName().getStringRef());
  return names;
}

/// A context with the test dialect and an empty module to build in.
struct TestIR {
  TestIR() {
    ctx.getOrLoadDialect<TestDialect>();
    module = ModuleOp::create(UnknownLoc::get(&ctx));
    builder.setInsertionPointToEnd(module.getBody());
  }
  // The destructor body runs before the members are destroyed, so the module is erased while `ctx`
  // is still alive.
  ~TestIR() { module->erase(); }
  Block* body() { return module.getBody(); }

  // Must stay ahead of the other members: `builder` and `loc` are made from it, and members are
  // destroyed in reverse order, so it goes last.
  ZelkorContext ctx;
  ModuleOp module;
  OpBuilder builder{&ctx};
  Location loc = UnknownLoc::get(&ctx);
};

} // namespace zelkor::rewrite_test

#endif
