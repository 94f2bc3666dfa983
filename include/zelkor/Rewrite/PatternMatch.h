// Rewrite patterns, pattern sets and the rewriters that patterns use.
#ifndef ZELKOR_REWRITE_PATTERNMATCH_H
#define ZELKOR_REWRITE_PATTERNMATCH_H

#include "zelkor/IR/Builders.h"
#include "zelkor/IR/OpDefinition.h"

#include <cassert>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelkor {

class PatternRewriter;

//===----------------------------------------------------------------------===//
// PatternBenefit
//===----------------------------------------------------------------------===//

/// How much a pattern is worth when several match the same op: the driver
/// tries patterns of higher benefit first. A benefit can also say that the
/// pattern never matches.
class PatternBenefit {
public:
  PatternBenefit() = default;
  PatternBenefit(unsigned benefit) : value(benefit) {
    assert(benefit != kImpossible && "benefit is reserved for 'never matches'");
  }
  static PatternBenefit impossibleToMatch() {
    PatternBenefit b;
    b.value = kImpossible;
    return b;
  }
  bool isImpossibleToMatch() const { return value == kImpossible; }
  unsigned getBenefit() const {
    assert(!isImpossibleToMatch() && "a pattern that never matches");
    return value;
  }

  friend bool operator==(PatternBenefit a, PatternBenefit b) {
    return a.value == b.value;
  }
  friend bool operator!=(PatternBenefit a, PatternBenefit b) {
    return a.value != b.value;
  }
  /// "Never matches" is worth less than every other benefit.
  friend bool operator<(PatternBenefit a, PatternBenefit b) {
    if (a.isImpossibleToMatch())
      return !b.isImpossibleToMatch();
    return !b.isImpossibleToMatch() && a.value < b.value;
  }
  friend bool operator>(PatternBenefit a, PatternBenefit b) { return b < a; }
  friend bool operator<=(PatternBenefit a, PatternBenefit b) {
    return !(b < a);
  }
  friend bool operator>=(PatternBenefit a, PatternBenefit b) {
    return !(a < b);
  }

private:
  static constexpr unsigned kImpossible = std::numeric_limits<unsigned>::max();
  unsigned value = 0;
};

//===----------------------------------------------------------------------===//
// RewritePattern
//===----------------------------------------------------------------------===//

/// A rewrite anchored on one op name: the driver offers it only ops of that
/// name. `matchAndRewrite` either changes the IR through the rewriter and
/// succeeds, or leaves the IR untouched and fails.
class RewritePattern {
public:
  virtual ~RewritePattern();

  virtual LogicalResult matchAndRewrite(Operation* op,
                                        PatternRewriter& rewriter) const = 0;

  /// The name of the ops this pattern applies to.
  OperationName getRootKind() const { return rootKind; }
  PatternBenefit getBenefit() const { return benefit; }
  /// The names of the ops the rewrite may create.
  ArrayRef<OperationName> getGeneratedOps() const { return generatedOps; }
  ZelkorContext* getContext() const { return context; }

  /// A name for debugging; a `RewritePatternSet` gives an unnamed pattern
  /// the name of its class.
  StringRef getDebugName() const { return debugName; }
  void setDebugName(StringRef name) { debugName = std::string(name); }
  ArrayRef<std::string> getDebugLabels() const { return debugLabels; }
  void addDebugLabels(ArrayRef<StringRef> labels) {
    for (StringRef l : labels)
      debugLabels.emplace_back(l);
  }

protected:
  RewritePattern(StringRef rootName, PatternBenefit benefit,
                 ZelkorContext* context,
                 ArrayRef<StringRef> generatedNames = {});

  /// Keeps the class's virtual table in one object file.
  virtual void anchor();

private:
  OperationName rootKind;
  PatternBenefit benefit;
  ZelkorContext* context;
  SmallVector<OperationName, 2> generatedOps;
  std::string debugName;
  std::vector<std::string> debugLabels;
};

/// The base of a pattern over one op class `SourceOp`: anchored on its op
/// name, it casts the op and calls the typed `matchAndRewrite`.
template <typename SourceOp>
class OpOrInterfaceRewritePatternBase : public RewritePattern {
public:
  explicit OpOrInterfaceRewritePatternBase(
      ZelkorContext* context, PatternBenefit benefit = 1,
      ArrayRef<StringRef> generatedNames = {})
      : RewritePattern(SourceOp::getOperationName(), benefit, context,
                       generatedNames) {}

  LogicalResult matchAndRewrite(Operation* op,
                                PatternRewriter& rewriter) const final {
    return matchAndRewrite(cast<SourceOp>(op), rewriter);
  }
  virtual LogicalResult matchAndRewrite(SourceOp op,
                                        PatternRewriter& rewriter) const = 0;
};

/// The usual name of the typed pattern base. A class rather than an alias
/// template, so that a pattern can inherit its constructors with
/// `using OpRewritePattern<X>::OpRewritePattern;`.
template <typename SourceOp>
class OpRewritePattern : public OpOrInterfaceRewritePatternBase<SourceOp> {
public:
  using OpOrInterfaceRewritePatternBase<
      SourceOp>::OpOrInterfaceRewritePatternBase;
};

namespace detail {
/// The qualified name of class `T` as the compiler spells it, with the
/// anonymous namespace written `(anonymous namespace)` on every compiler.
std::string normalizeTypeName(StringRef prettyFunction);
template <typename T> std::string getTypeName() {
  return normalizeTypeName(__PRETTY_FUNCTION__);
}
} // namespace detail

//===----------------------------------------------------------------------===//
// RewritePatternSet
//===----------------------------------------------------------------------===//

/// Owns a collection of patterns, in the order they were added.
class RewritePatternSet {
  using PatternList = std::vector<std::unique_ptr<RewritePattern>>;

public:
  explicit RewritePatternSet(ZelkorContext* context) : context(context) {}
  RewritePatternSet(RewritePatternSet&&) = default;
  RewritePatternSet& operator=(RewritePatternSet&&) = default;

  ZelkorContext* getContext() const { return context; }
  const PatternList& getNativePatterns() const { return patterns; }
  size_t size() const { return patterns.size(); }
  bool empty() const { return patterns.empty(); }
  void clear() { patterns.clear(); }

  /// Constructs one pattern of each class `Ts` from the same arguments and
  /// adds it; a pattern without a debug name gets the name of its class.
  template <typename... Ts, typename Arg, typename... Args>
  requires(sizeof...(Ts) > 0) RewritePatternSet& add(Arg&& arg,
                                                     Args&&... args) {
    if constexpr (sizeof...(Ts) == 1)
      (addImpl<Ts>(std::forward<Arg>(arg), std::forward<Args>(args)...), ...);
    else // the arguments serve several constructors: never move from them
      (addImpl<Ts>(arg, args...), ...);
    return *this;
  }
  /// Adds a pattern made elsewhere; it keeps the name it has.
  RewritePatternSet& add(std::unique_ptr<RewritePattern> pattern) {
    patterns.push_back(std::move(pattern));
    return *this;
  }
  /// Adds a function over op class `OpTy` as a pattern anchored on it.
  template <typename OpTy>
  RewritePatternSet& add(LogicalResult (*implFn)(OpTy, PatternRewriter&),
                         PatternBenefit benefit = 1) {
    struct FnPattern : public OpRewritePattern<OpTy> {
      FnPattern(LogicalResult (*fn)(OpTy, PatternRewriter&), ZelkorContext* ctx,
                PatternBenefit b)
          : OpRewritePattern<OpTy>(ctx, b), fn(fn) {}
      LogicalResult matchAndRewrite(OpTy op,
                                    PatternRewriter& rewriter) const override {
        return fn(op, rewriter);
      }
      LogicalResult (*fn)(OpTy, PatternRewriter&);
    };
    auto pattern = std::make_unique<FnPattern>(implFn, context, benefit);
    pattern->setDebugName(detail::getTypeName<OpTy>() + " function pattern");
    patterns.push_back(std::move(pattern));
    return *this;
  }

private:
  template <typename T, typename... Args> void addImpl(Args&&... args) {
    static_assert(std::is_base_of_v<RewritePattern, T>,
                  "only rewrite patterns can be added");
    auto pattern = std::make_unique<T>(std::forward<Args>(args)...);
    if (pattern->getDebugName().empty())
      pattern->setDebugName(detail::getTypeName<T>());
    patterns.push_back(std::move(pattern));
  }

  ZelkorContext* context;
  PatternList patterns;
};

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

/// An `OpBuilder` that also edits existing IR. Every change made through it
/// is reported to its listener, which is how the greedy driver learns which
/// ops to look at again.
class RewriterBase : public OpBuilder {
public:
  /// Told about every change made through a rewriter: ops inserted (the
  /// `OpBuilder` notification), modified in place, replaced and erased, and
  /// the reasons patterns give for not matching.
  struct Listener : public OpBuilder::Listener {
    /// After `op` was changed in place (operands, attributes, properties).
    virtual void notifyOperationModified(Operation* op) { (void)op; }
    /// Before the uses of `op`'s results are redirected to `replacement`
    /// and `op` is erased.
    virtual void notifyOperationReplaced(Operation* op,
                                         ValueRange replacement) {
      (void)op;
      (void)replacement;
    }
    /// Before `op` is erased; it is still in place and intact. Ops nested
    /// in an erased op are reported first, later ones before earlier ones.
    virtual void notifyOperationErased(Operation* op) { (void)op; }
    /// A pattern explains why it does not apply at `loc`.
    virtual void
    notifyMatchFailure(Location loc,
                       function_ref<void(Diagnostic&)> reasonCallback) {
      (void)loc;
      (void)reasonCallback;
    }
  };

  /// Replaces every use of `from` by `to`; each user is reported as
  /// modified.
  void replaceAllUsesWith(Value from, Value to);
  /// Element-wise over two lists of the same length.
  void replaceAllUsesWith(ValueRange from, ValueRange to);
  /// Replaces every use of `from` except those owned by `exceptedUser`.
  void replaceAllUsesExcept(Value from, Value to, Operation* exceptedUser);
  /// Replaces the uses of `from` for which `shouldReplace` holds; when
  /// `allUsesReplaced` is given it tells whether every use was replaced.
  void replaceUsesWithIf(Value from, Value to,
                         function_ref<bool(OpOperand&)> shouldReplace,
                         bool* allUsesReplaced = nullptr);
  void replaceUsesWithIf(ValueRange from, ValueRange to,
                         function_ref<bool(OpOperand&)> shouldReplace,
                         bool* allUsesReplaced = nullptr);

  /// Redirects the uses of `op`'s results to `newValues` (one per result)
  /// and erases `op`.
  virtual void replaceOp(Operation* op, ValueRange newValues);
  void replaceOp(Operation* op, Operation* newOp) {
    replaceOp(op, ValueRange(newOp->getResults()));
  }
  /// Creates an `OpTy` at the insertion point and replaces `op` by it.
  template <typename OpTy, typename... Args>
  OpTy replaceOpWithNewOp(Operation* op, Args&&... args) {
    OpTy newOp = create<OpTy>(op->getLoc(), std::forward<Args>(args)...);
    replaceOp(op, newOp.getOperation());
    return newOp;
  }
  /// Erases `op`, whose results must be unused, with everything nested in
  /// it.
  virtual void eraseOp(Operation* op);

  /// Brackets an in-place change of `op`; the end reports it as modified.
  virtual void startOpModification(Operation* op) { (void)op; }
  virtual void finalizeOpModification(Operation* op);
  /// Ends a bracket without a change.
  virtual void cancelOpModification(Operation* op) { (void)op; }
  template <typename CallableT>
  void modifyOpInPlace(Operation* op, CallableT&& callable) {
    startOpModification(op);
    callable();
    finalizeOpModification(op);
  }

  /// Tells the listener why a pattern does not apply; always fails, so a
  /// pattern can `return rewriter.notifyMatchFailure(op, "why");`.
  LogicalResult
  notifyMatchFailure(Location loc,
                     function_ref<void(Diagnostic&)> reasonCallback);
  LogicalResult notifyMatchFailure(Location loc, StringRef reason);
  LogicalResult notifyMatchFailure(Operation* op, StringRef reason) {
    return notifyMatchFailure(op->getLoc(), reason);
  }
  LogicalResult
  notifyMatchFailure(Operation* op,
                     function_ref<void(Diagnostic&)> reasonCallback) {
    return notifyMatchFailure(op->getLoc(), reasonCallback);
  }

  /// The listener when it is a rewrite listener, else null.
  Listener* getRewriteListener() const {
    return dynamic_cast<Listener*>(listener);
  }

protected:
  explicit RewriterBase(ZelkorContext* ctx,
                        OpBuilder::Listener* listener = nullptr)
      : OpBuilder(ctx, listener) {}
  /// Takes over the builder's insertion point and listener.
  explicit RewriterBase(const OpBuilder& builder) : OpBuilder(builder) {}
  virtual ~RewriterBase();

  /// Tells the listener that `op` and everything nested in it are about to
  /// be erased, in the order `notifyOperationErased` promises.
  void notifyErasure(Operation* op);
};

/// The rewriter that patterns receive from a driver.
class PatternRewriter : public RewriterBase {
public:
  explicit PatternRewriter(ZelkorContext* ctx,
                           OpBuilder::Listener* listener = nullptr)
      : RewriterBase(ctx, listener) {}
};

/// A rewriter for code outside a pattern driver, for example utilities that
/// edit IR with the caller's builder.
class IRRewriter : public RewriterBase {
public:
  explicit IRRewriter(ZelkorContext* ctx,
                      OpBuilder::Listener* listener = nullptr)
      : RewriterBase(ctx, listener) {}
  explicit IRRewriter(const OpBuilder& builder) : RewriterBase(builder) {}
};

} // namespace zelkor

#endif
