// Rewrite patterns and the rewriters' edits, told to their listeners.

#include "zelkor/Rewrite/PatternMatch.h"

namespace zelkor {

//===----------------------------------------------------------------------===//
// RewritePattern
//===----------------------------------------------------------------------===//

RewritePattern::RewritePattern(StringRef rootName, PatternBenefit benefit,
                               ZelkorContext* context,
                               ArrayRef<StringRef> generatedNames)
    : rootKind(rootName, context), benefit(benefit), context(context) {
  for (StringRef name : generatedNames)
    generatedOps.push_back(OperationName(name, context));
}

RewritePattern::~RewritePattern() = default;

void RewritePattern::anchor() {}

// Cuts the type's name out of a compiler's function signature text and spells it the same for GCC
// and Clang. Text without the marker is returned whole.
std::string detail::normalizeTypeName(StringRef pretty) {
  // "... [with T = ns::Name; ...]" (GCC) or "... [T = ns::Name]" (Clang).
  size_t start = pretty.find("T = ");
  if (start == StringRef::npos)
    return std::string(pretty);
  start += 4;
  size_t end = start;
  int depth = 0;
  // Brackets are counted so that only a delimiter outside the type's own brackets ends the name.
  // In "[with T = ns::Foo<int>; U = x]" the depth goes to 1 at '<' and back to 0 at '>', so the
  // ';' stops the scan and "ns::Foo<int>" remains. A ']' closes an inner '[' when the depth is
  // above 0, as in an array type.
  for (; end < pretty.size(); ++end) {
    char c = pretty[end];
    if (c == '<' || c == '(' || c == '[' || c == '{')
      ++depth;
    else if (c == '>' || c == ')' || c == '}')
      --depth;
    else if (c == ']' && depth-- == 0)
      break;
    else if (c == ';' && depth == 0)
      break;
  }
  std::string name(pretty.substr(start, end - start));
  static constexpr StringRef gccAnonymous = "{anonymous}";
  static constexpr StringRef anonymous = "(anonymous namespace)";
  for (size_t pos = name.find(gccAnonymous); pos != std::string::npos;
       pos = name.find(gccAnonymous, pos + anonymous.size()))
    name.replace(pos, gccAnonymous.size(), anonymous);
  return name;
}

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

RewriterBase::~RewriterBase() = default;

void RewriterBase::replaceAllUsesWith(Value from, Value to) {
  // With equal values the loop below would never end, since setting a use to its own value leaves
  // the list non-empty.
  if (from == to)
    return;
  // Setting a use takes it off the list of `from`, so the first use is fetched afresh each round.
  // An op that uses `from` in two operands is modified twice.
  while (!from.use_empty()) {
    OpOperand& use = *from.use_begin();
    modifyOpInPlace(use.getOwner(), [&] { use.set(to); });
  }
}

void RewriterBase::replaceAllUsesWith(ValueRange from, ValueRange to) {
  assert(from.size() == to.size() && "replacing values of unequal counts");
  // Pairs are handled in order, not at once: if `to[0]` is also `from[1]`, the uses just moved to
  // it go on to `to[1]`.
  for (size_t i = 0; i < from.size(); ++i)
    replaceAllUsesWith(from[i], to[i]);
}

void RewriterBase::replaceAllUsesExcept(Value from, Value to,
                                        Operation* exceptedUser) {
  replaceUsesWithIf(
      from, to, [&](OpOperand& use) { return use.getOwner() != exceptedUser; });
}

void RewriterBase::replaceUsesWithIf(
    Value from, Value to, function_ref<bool(OpOperand&)> shouldReplace,
    bool* allUsesReplaced) {
  // Stays true when `from` has no uses at all.
  bool all = true;
  if (from != to) {
    for (OpOperand* use = from.getImpl()->firstUse; use;) {
      // The successor is read first, because `set` moves this use into the list of `to`.
      OpOperand* next = use->getNextOperandUsingThisValue();
      if (shouldReplace(*use))
        modifyOpInPlace(use->getOwner(), [&] { use->set(to); });
      else
        all = false;
      use = next;
    }
  } else {
    // Nothing needs changing when both values are the same, but the predicate is still asked so
    // that the result is meaningful. It is no longer called after the first refusal.
    for (OpOperand& use : from.getUses())
      all = all && shouldReplace(use);
  }
  if (allUsesReplaced)
    *allUsesReplaced = all;
}

void RewriterBase::replaceUsesWithIf(
    ValueRange from, ValueRange to,
    function_ref<bool(OpOperand&)> shouldReplace, bool* allUsesReplaced) {
  assert(from.size() == to.size() && "replacing values of unequal counts");
  bool all = true;
  for (size_t i = 0; i < from.size(); ++i) {
    // The call overwrites its out-parameter, so each pair gets its own flag and is then merged
    // into the total.
    bool replacedHere = true;
    replaceUsesWithIf(from[i], to[i], shouldReplace, &replacedHere);
    all = all && replacedHere;
  }
  if (allUsesReplaced)
    *allUsesReplaced = all;
}

void RewriterBase::replaceOp(Operation* op, ValueRange newValues) {
  assert(op->getNumResults() == newValues.size() &&
         "one replacement value per result");
  // The listener is told while the old results still have their uses, so it can still inspect
  // them.
  if (Listener* l = getRewriteListener())
    l->notifyOperationReplaced(op, newValues);
  // The uses must be gone before `eraseOp`, which asserts that none remain.
  replaceAllUsesWith(ValueRange(op->getResults()), newValues);
  eraseOp(op);
}

/// Reports `op` and everything nested in it as erased: nested ops first,
/// and within a block later ops before earlier ones, so that every op is
/// reported before the ops whose results it uses.
static void notifyErased(RewriterBase::Listener& listener, Operation* op) {
  for (unsigned r = op->getNumRegions(); r-- > 0;) {
    Region& region = op->getRegion(r);
    if (region.empty())
      continue;
    for (Block* block = &region.back(); block; block = block->getPrevNode()) {
      if (block->empty())
        continue;
      for (Operation* nested = &block->back(); nested;
           nested = nested->getPrevNode())
        notifyErased(listener, nested);
    }
  }
  listener.notifyOperationErased(op);
}

void RewriterBase::notifyErasure(Operation* op) {
  if (Listener* l = getRewriteListener())
    notifyErased(*l, op);
}

void RewriterBase::eraseOp(Operation* op) {
  assert(op->use_empty() && "erasing an op whose results are still used");
  // Listeners receive the pointer while the op and its nested ops still exist; after `erase` it
  // would dangle.
  notifyErasure(op);
  op->erase();
}

void RewriterBase::finalizeOpModification(Operation* op) {
  if (Listener* l = getRewriteListener())
    l->notifyOperationModified(op);
}

LogicalResult RewriterBase::notifyMatchFailure(
    Location loc, function_ref<void(Diagnostic&)> reasonCallback) {
  // The callback is only handed on, so without a listener no reason text is built. Failure is
  // returned either way, which lets a pattern return this call directly.
  if (Listener* l = getRewriteListener())
    l->notifyMatchFailure(loc, reasonCallback);
  return failure();
}

LogicalResult RewriterBase::notifyMatchFailure(Location loc, StringRef reason) {
  // The lambda refers to `reason` on this stack frame, so a listener must run the callback during
  // the notification and not keep it.
  return notifyMatchFailure(loc, [&](Diagnostic& d) { d << reason; });
}

} // namespace zelkor
