// The support for op classes: trait and interface checks, operand ranges.

#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/IR/SymbolTable.h"

#include <memory>

namespace zelkor {
namespace OpTrait {
namespace impl {

// Like the other checks here, this returns the diagnostic itself, which converts to a failed
// result.
LogicalResult verifyZeroRegions(Operation* op) {
  if (op->getNumRegions() != 0)
    return op->emitOpError("requires zero regions");
  return success();
}

LogicalResult verifyOneRegion(Operation* op) {
  if (op->getNumRegions() != 1)
    return op->emitOpError("requires one region");
  return success();
}

LogicalResult verifyZeroResults(Operation* op) {
  if (op->getNumResults() != 0)
    return op->emitOpError("requires zero results");
  return success();
}

LogicalResult verifyOneResult(Operation* op) {
  if (op->getNumResults() != 1)
    return op->emitOpError("requires one result");
  return success();
}

LogicalResult verifyNResults(Operation* op, unsigned n) {
  if (op->getNumResults() != n)
    return op->emitOpError() << "expected " << n << " results";
  return success();
}

LogicalResult verifyZeroOperands(Operation* op) {
  if (op->getNumOperands() != 0)
    return op->emitOpError("requires zero operands");
  return success();
}

LogicalResult verifyOneOperand(Operation* op) {
  if (op->getNumOperands() != 1)
    return op->emitOpError("requires a single operand");
  return success();
}

LogicalResult verifyNOperands(Operation* op, unsigned n) {
  if (op->getNumOperands() != n)
    return op->emitOpError() << "expected " << n << " operands, but found "
                             << op->getNumOperands();
  return success();
}

LogicalResult verifyAtLeastNOperands(Operation* op, unsigned n) {
  if (op->getNumOperands() < n)
    return op->emitOpError()
           << "expected " << n << " or more operands, but found "
           << op->getNumOperands();
  return success();
}

// A missing attribute and one of another kind get the same error. The values are then checked by
// `verifyOperandSegmentSizes`, which can also be called with sizes already at hand.
LogicalResult verifyOperandSizeAttr(Operation* op, StringRef sizesName) {
  auto sizes = dyn_cast_or_null<DenseI32ArrayAttr>(op->getAttr(sizesName));
  if (!sizes)
    return op->emitOpError()
           << "requires dense i32 array attribute '" << sizesName << "'";
  return verifyOperandSegmentSizes(op, sizesName, sizes.asArrayRef());
}

// The sizes split the operand list into consecutive groups, so they have to add up to the operand
// count: {1, 0, 2} fits an op with three operands.
LogicalResult verifyOperandSegmentSizes(Operation* op, StringRef sizesName,
                                        ArrayRef<int32_t> sizes) {
  // Summed in 64 bits so that large 32-bit sizes do not overflow.
  int64_t total = 0;
  for (int32_t s : sizes) {
    // Checked for each element, since {3, -1} would otherwise pass for an op with two operands.
    if (s < 0)
      return op->emitOpError()
             << "'" << sizesName << "' attribute cannot have negative elements";
    total += s;
  }
  if (total != op->getNumOperands())
    return op->emitOpError()
           << "operand count (" << op->getNumOperands()
           << ") does not match with the total size (" << total
           << ") specified in attribute '" << sizesName << "'";
  return success();
}

namespace {
// A type that is not shaped counts as its own element type, so f32 and a tensor of f32 agree.
Type elementTypeOf(Type t) {
  if (auto s = t.dyn_cast<ShapedType>())
    return s.getElementType();
  return t;
}

/// Calls `fn` with the type of each operand and then of each result until
/// it returns false; tells whether it never did. `fn` answers a type as it
/// answered the one before when they are equal (each check here compares a
/// type with the first), so a repeated type is not asked again: most ops
/// have one type throughout.
template <typename Fn> bool allOperandAndResultTypes(Operation* op, Fn fn) {
  Type previous;
  auto check = [&](Type t) {
    // `previous` starts as the null type, so the first type is passed on to `fn`. For i32, i32,
    // f32 `fn` is called twice.
    if (t == previous)
      return true;
    previous = t;
    return fn(t);
  };
  for (OpOperand& operand : op->getOpOperands())
    if (!check(operand.get().getType()))
      return false;
  for (OpResult result : op->getResults())
    if (!check(result.getType()))
      return false;
  return true;
}

/// Whether every operand and result type relates to the first of them by
/// `related(first, type)`.
template <typename Related>
bool allRelatedToFirst(Operation* op, Related related) {
  Type first;
  return allOperandAndResultTypes(op, [&](Type t) {
    // The first type is accepted without asking `related`, so an op with no operands and no
    // results passes too.
    if (!first) {
      first = t;
      return true;
    }
    return related(first, t);
  });
}

// Shaped and unshaped types do not mix, but two unshaped ones agree. An unranked type fits any
// shaped one, and a dynamic dimension fits any size: {4, kDynamic} agrees with {4, 8} but not with
// {5, 8}.
bool compatibleShapes(Type a, Type b) {
  auto sa = a.dyn_cast<ShapedType>(), sb = b.dyn_cast<ShapedType>();
  if (!sa || !sb)
    return !sa && !sb;
  if (!sa.hasRank() || !sb.hasRank())
    return true;
  if (sa.getRank() != sb.getRank())
    return false;
  for (int64_t i = 0; i < sa.getRank(); ++i) {
    int64_t x = sa.getDimSize(i), y = sb.getDimSize(i);
    if (x != kDynamic && y != kDynamic && x != y)
      return false;
  }
  return true;
}
} // namespace

LogicalResult verifySameOperandsAndResultShape(Operation* op) {
  if (!allRelatedToFirst(op, compatibleShapes))
    return op->emitOpError(
        "requires the same shape for all operands and results");
  return success();
}

LogicalResult verifySameOperandsAndResultElementType(Operation* op) {
  Type first;
  if (!allOperandAndResultTypes(op, [&](Type t) {
        // Element types are compared rather than whole types, so this keeps its own `first`
        // instead of using `allRelatedToFirst`.
        Type element = elementTypeOf(t);
        if (!first)
          first = element;
        return element == first;
      }))
    return op->emitOpError(
        "requires the same element type for all operands and results");
  return success();
}

LogicalResult verifySameOperandsAndResultRank(Operation* op) {
  std::optional<int64_t> rank;
  if (!allOperandAndResultTypes(op, [&](Type t) {
        auto s = t.dyn_cast<ShapedType>();
        // Unranked and unshaped types neither fail the check nor set the rank. The first ranked
        // type met sets it.
        if (!s || !s.hasRank())
          return true;
        if (!rank)
          rank = s.getRank();
        return *rank == s.getRank();
      }))
    return op->emitOpError(
        "requires the same rank for all operands and results");
  return success();
}

LogicalResult verifySameOperandsAndResultType(Operation* op) {
  if (!allRelatedToFirst(op, [](Type first, Type t) { return t == first; }))
    return op->emitOpError(
        "requires the same type for all operands and results");
  return success();
}

namespace {
// Both are per thread, so a scope opened on one thread does not affect verification on another.
thread_local SymbolTableCollection* keptTables = nullptr;
thread_local bool tablesFilledByWalk = false;
} // namespace

// The old values are saved so that scopes can nest, and they must end in the reverse order of
// their creation. Passing null for `tables` switches the sharing off for the inner scope.
SymbolTablesKeptScope::SymbolTablesKeptScope(SymbolTableCollection* tables,
                                             bool filledByWalk)
    : previous(keptTables), previousFilledByWalk(tablesFilledByWalk) {
  keptTables = tables;
  // Without tables there is nothing for a walk to fill, so the flag is dropped and
  // `verifySymbolTable` does its own check.
  tablesFilledByWalk = tables && filledByWalk;
}
SymbolTablesKeptScope::~SymbolTablesKeptScope() {
  keptTables = previous;
  tablesFilledByWalk = previousFilledByWalk;
}

LogicalResult verifySymbolTable(Operation* op) {
  if (op->getNumRegions() != 1)
    return op->emitOpError("symbol tables must have exactly one region");
  // The region count is checked in either mode. The search for repeated names is left to the walk
  // that fills the tables.
  if (tablesFilledByWalk)
    return success();
  // The table a lookup would build, which sees a typed name as its plain
  // string; building it finds the first name defined twice.
  Operation* repeated;
  // The constructor must set `repeated` on every path, to null when all names differ, as the
  // variable has no initial value.
  auto table = std::make_unique<zelkor::SymbolTable>(op, repeated);
  if (repeated) {
    StringAttr name = zelkor::SymbolTable::getSymbolName(repeated);
    InFlightDiagnostic diag = repeated->emitError()
                              << "redefinition of symbol named '"
                              << name.getValue() << "'";
    // The table holds the earlier definition under that name, so the error sits on the later op
    // and the note points at the earlier one.
    diag.attachNote(table->lookup(name)->getLoc())
        << "see existing symbol definition here";
    return failure();
  }
  // The finished table is handed over so that later lookups need not build it again. This happens
  // only when no name is repeated; otherwise the table is freed on return.
  if (keptTables)
    keptTables->adoptSymbolTable(std::move(table));
  return success();
}

namespace {
/// The outcome of the isolation check of a nested isolated op, found while
/// an enclosing one was checked: the first op that uses a value from
/// outside it, or null.
struct IsolationOutcome {
  Operation* isolated;
  Operation* firstEscape;
};
/// The outcomes found in a recursive verification run, in pre-order, which
/// is the order in which the run reaches the ops themselves.
struct IsolationOutcomes {
  std::vector<IsolationOutcome> list;
  // Index of the outcome to be taken up next. It moves forward by one for each op answered from
  // the list.
  size_t next = 0;
  /// Whether the run's walk checks the uses instead.
  bool checkedByRunWalk = false;
};
// Null outside any scope and in `Alone` mode. `verifyIsolatedFromAbove` then walks each op it is
// given in full.
thread_local IsolationOutcomes* currentOutcomes = nullptr;

/// One isolated op whose region holds the op being walked: the region, and
/// where its outcome is kept (or none, for the op being checked).
struct IsolationLevel {
  Region* region;
  size_t outcome;
};
// The largest `size_t`, which cannot be an index into the list of outcomes.
constexpr size_t kCheckedOp = ~size_t(0);

/// Walks `op` and what is nested in it in pre-order, checking each use
/// against every level around it; fails at the first use from outside the
/// outermost level, the op being checked. A nested isolated op becomes a
/// level of its own whose outcome is kept in `outcomes`, when given, for
/// its own check to take up later; without `outcomes` its regions are
/// checked against the outer levels only.
LogicalResult walkUses(Operation* op, SmallVectorImpl<IsolationLevel>& levels,
                       std::vector<IsolationOutcome>* outcomes) {
  // `op` lies inside every level, and so does whatever lies in its own
  // region: most values are defined there.
  Region* opRegion = op->getParentRegion();
  for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i) {
    Region* defRegion = op->getOperand(i).getParentRegion();
    // Spares the ancestor search for the common case. A value without a parent region is not
    // skipped and counts as outside every level.
    if (defRegion && defRegion == opRegion)
      continue;
    // Goes from the innermost level outwards. Levels are nested, so once one contains the
    // definition, those around it do too and the loop can stop.
    for (size_t k = levels.size(); k-- > 0;) {
      if (defRegion && levels[k].region->isAncestor(defRegion))
        break;
      // The use escapes the op being checked as well, so it is an error now. Escapes from inner
      // levels have already been noted on the way out.
      if (levels[k].outcome == kCheckedOp)
        return op->emitOpError("using value defined outside the region");
      // Other levels exist only when `outcomes` was given, so the pointer is valid here. Only the
      // first escape is kept, which is the one a separate walk of that op would report.
      Operation*& first = (*outcomes)[levels[k].outcome].firstEscape;
      if (!first)
        first = op;
    }
  }
  if (op->getNumRegions() == 0)
    return success();
  // The trait is asked only of registered ops. Others are walked through as ordinary contents of
  // the levels around them.
  bool isolated = outcomes && op->isRegistered() &&
                  op->hasTrait<OpTrait::IsolatedFromAbove>();
  size_t outcome = kCheckedOp;
  if (isolated) {
    // The entry is added before the regions are walked, which keeps the list in pre-order. An
    // index is stored instead of a pointer because deeper ops may make the vector grow and move.
    outcome = outcomes->size();
    outcomes->push_back({op, nullptr});
  }
  // Each region becomes a separate level with the same outcome, so a value from a sibling region
  // of the isolated op counts as outside.
  for (Region& r : op->getRegions()) {
    if (isolated)
      levels.push_back({&r, outcome});
    for (Block& b : r)
      for (Operation& inner : b)
        if (failed(walkUses(&inner, levels, outcomes)))
          return failure();
    if (isolated)
      levels.pop_back();
  }
  return success();
}
} // namespace

// In `Alone` mode no outcomes are created, which also hides those of an enclosing scope until this
// one ends. The other modes start with an empty list, and `ByRunWalk` makes
// `verifyIsolatedFromAbove` return success at once.
NestedIsolationVerifiedScope::NestedIsolationVerifiedScope(Mode mode)
    : previous(currentOutcomes), outcomes(nullptr) {
  if (mode != Mode::Alone) {
    auto* known = new IsolationOutcomes();
    known->checkedByRunWalk = mode == Mode::ByRunWalk;
    outcomes = known;
  }
  currentOutcomes = static_cast<IsolationOutcomes*>(outcomes);
}
// Frees only what this scope created, then makes the enclosing scope's outcomes current again.
// Scopes therefore have to end in reverse order.
NestedIsolationVerifiedScope::~NestedIsolationVerifiedScope() {
  delete static_cast<IsolationOutcomes*>(outcomes);
  currentOutcomes = static_cast<IsolationOutcomes*>(previous);
}

// Answers from the current scope where possible and walks otherwise. If isolated A holds isolated
// B, checking A walks both and records B. When the run then reaches B, its outcome is read from
// the list without a second walk, so nested isolation does not multiply the work.
LogicalResult verifyIsolatedFromAbove(Operation* isolated) {
  IsolationOutcomes* known = currentOutcomes;
  if (known && known->checkedByRunWalk)
    return success();
  // The pointer comparison makes sure that the entry belongs to this op. If the next entry is for
  // another op, a fresh walk is made.
  if (known && known->next < known->list.size() &&
      known->list[known->next].isolated == isolated) {
    // The entry is used up even when it holds an error, so that `next` stays in step with the run.
    Operation* escape = known->list[known->next++].firstEscape;
    if (escape)
      return escape->emitOpError("using value defined outside the region");
    return success();
  }
  // Remembers where this op's entries begin, so that a failed walk can take them back.
  size_t mark = known ? known->list.size() : 0;
  SmallVector<IsolationLevel, 4> levels;
  for (unsigned r = 0; r < isolated->getNumRegions(); ++r) {
    // One level per region: a value defined in one region of the op may not be used in another.
    levels.assign(1, {&isolated->getRegion(r), kCheckedOp});
    for (Block& b : isolated->getRegion(r))
      for (Operation& op : b)
        if (failed(walkUses(&op, levels, known ? &known->list : nullptr))) {
          // Nothing inside is reached after this failure.
          if (known)
            known->list.resize(mark);
          return failure();
        }
  }
  return success();
}

LogicalResult verifyIsTerminator(Operation* op) {
  Block* b = op->getBlock();
  // An op outside any block fails as well, and that test must come first because `b` is
  // dereferenced next.
  if (!b || &b->back() != op)
    return op->emitOpError("must be the last operation in the parent block");
  return success();
}

} // namespace impl
} // namespace OpTrait

//===----------------------------------------------------------------------===//
// Interface checks
//===----------------------------------------------------------------------===//

namespace detail {

// Fetches both attributes by name and leaves the checks to the overload below, which serves
// callers that already have them.
LogicalResult verifySymbolOp(Operation* op) {
  return verifySymbolOp(op, lookUpSymbolName(op),
                        op->getAttr(SymbolTable::getVisibilityAttrName()));
}

Attribute lookUpSymbolName(Operation* op) {
  return op->getAttr(SymbolTable::getSymbolAttrName());
}

LogicalResult verifySymbolOp(Operation* op, Attribute name, Attribute vis) {
  if (!dyn_cast_or_null<StringAttr>(name))
    return op->emitOpError() << "requires string attribute '"
                             << SymbolTable::getSymbolAttrName() << "'";
  // Visibility is optional. `getVisibility` reads a missing one as public.
  if (vis) {
    auto s = dyn_cast<StringAttr>(vis);
    if (!s || (s.getValue() != "public" && s.getValue() != "private" &&
               s.getValue() != "nested"))
      return op->emitOpError()
             << "visibility expected to be one of [\"public\", \"private\", "
                "\"nested\"], but got "
             << vis;
  }
  Operation* parent = op->getParentOp();
  // A symbol without a parent is accepted, and so is one under an unregistered op, whose traits
  // are not asked.
  if (parent && parent->isRegistered() &&
      !parent->hasTrait<OpTrait::SymbolTable>())
    return op->emitOpError("symbol's parent must have the SymbolTable trait");
  return success();
}

// Compares nothing itself: it is for callers that have already found a mismatch, and it returns
// failure. Both type lists are printed in full, separated by commas.
LogicalResult reportInferredResultTypes(Operation* op,
                                        ArrayRef<Type> inferred) {
  SmallVector<Type, 4> actual = op->getResultTypes();
  InFlightDiagnostic diag = op->emitOpError("inferred type(s) ");
  for (size_t i = 0; i < inferred.size(); ++i)
    diag << (i ? ", " : "") << inferred[i];
  diag << " are incompatible with return type(s) of operation ";
  for (size_t i = 0; i < actual.size(); ++i)
    diag << (i ? ", " : "") << actual[i];
  return diag;
}

// Each tensor init is tied to one result, in order, while other shaped inits such as memrefs have
// none. With inits (memref, tensor, tensor) the op needs two results, and result 0 must have the
// type of init 1.
LogicalResult
verifyDestinationStyleOpInterface(Operation* op,
                                  const MutableOperandRange& inits) {
  // `values` gives the types, while `inits` gives the operands themselves. Messages thus name the
  // position in the whole op, not in the range.
  OperandRange values = inits;
  unsigned tensorInits = 0;
  for (unsigned i = 0, e = values.size(); i < e; ++i) {
    Type t = values[i].getType();
    if (!t.isa<ShapedType>())
      return op->emitOpError()
             << "expected that operand #" << inits[i].getOperandNumber()
             << " is a tensor or a buffer";
    if (t.isa<TensorType>())
      ++tensorInits;
  }
  // This must precede the second loop, which takes one result per tensor init without a bounds
  // check.
  if (op->getNumResults() != tensorInits)
    return op->emitOpError()
           << "expected the number of tensor results (" << op->getNumResults()
           << ") to be equal to the number of output tensors (" << tensorInits
           << ")";
  unsigned r = 0;
  for (unsigned i = 0, e = values.size(); i < e; ++i) {
    Type t = values[i].getType();
    if (!t.isa<TensorType>())
      continue;
    // `r` moves only for tensor inits, so it lags behind `i` once a memref has been skipped.
    Type res = op->getResult(r++).getType();
    if (res != t)
      return op->emitOpError()
             << "expected type of operand #" << inits[i].getOperandNumber()
             << " (" << t << ") to match type of corresponding result (" << res
             << ")";
  }
  return success();
}

// The error is placed at the op's name, and its conversion gives the failed parse result.
ParseResult parseOpWithoutCustomForm(OpAsmParser& parser, OperationName name) {
  return parser.emitError(parser.getNameLoc())
         << "custom form of '" << name.getStringRef()
         << "' is not available; use the generic form";
}

void printOpWithoutCustomForm(Operation* op, OpAsmPrinter& printer) {
  printer.printGenericOp(op);
}

// Any dictionary is accepted and its entries are not looked at. A null attribute fails, silently
// when no `emitError` is given.
LogicalResult setEmptyPropertiesFromAttr(Attribute attr,
                                         DiagnosticCallback emitError) {
  if (!isa_and_nonnull<DictionaryAttr>(attr)) {
    if (emitError)
      emitError() << "expected DictionaryAttr to set properties";
    return failure();
  }
  return success();
}

} // namespace detail

//===----------------------------------------------------------------------===//
// Symbol interface helpers
//===----------------------------------------------------------------------===//

StringAttr SymbolOpInterface::getNameAttr() {
  // The name is asked of the op's interface implementation, and anything but a string becomes
  // null.
  return dyn_cast_or_null<StringAttr>(
      getConcept()->getNameAttr(getOperation()));
}

void SymbolOpInterface::setName(StringRef name) {
  // Writes the standard symbol name attribute directly, without going through the interface
  // implementation as `getNameAttr` does.
  getOperation()->setAttr(SymbolTable::getSymbolAttrName(),
                          StringAttr::get(getContext(), name));
}

// A missing or non-string visibility reads as public. The string itself is not checked here;
// `verifySymbolOp` does that.
StringRef SymbolOpInterface::getVisibility() {
  if (auto s = dyn_cast_or_null<StringAttr>(
          getOperation()->getAttr(SymbolTable::getVisibilityAttrName())))
    return s.getValue();
  return "public";
}

//===----------------------------------------------------------------------===//
// Effects
//===----------------------------------------------------------------------===//

bool isMemoryEffectFree(Operation* op) {
  auto effects = dyn_cast<MemoryEffectOpInterface>(op);
  // An op without the interface says nothing about its effects, so it is treated as having some.
  if (!effects || !effects.hasNoEffect())
    return false;
  // The op's own answer is not enough: one nested op with an effect, at any depth, makes the whole
  // op count as having effects.
  for (unsigned r = 0; r < op->getNumRegions(); ++r)
    for (Block& b : op->getRegion(r))
      for (Operation& nested : b)
        if (!isMemoryEffectFree(&nested))
          return false;
  return true;
}

bool wouldOpBeTriviallyDead(Operation* op) {
  // A terminator ends its block and passes on control, so it is needed even without effects or
  // uses.
  if (op->hasTrait<OpTrait::IsTerminator>())
    return false;
  // Symbols are referred to by name and not through results, so an empty use list does not show
  // that one is unneeded.
  if (isa<SymbolOpInterface>(op))
    return false;
  return isMemoryEffectFree(op);
}

bool isOpTriviallyDead(Operation* op) {
  // The use list is tested first because it is cheap, while the other test may walk all nested
  // ops.
  return op->use_empty() && wouldOpBeTriviallyDead(op);
}

LogicalResult BytecodeOpInterface::readProperties(OperationName name,
                                                  DialectBytecodeReader& reader,
                                                  OperationState& state) {
  // Looked up through the name because the op does not exist yet while its state is being read.
  // Without the interface, nothing is read and the call succeeds.
  auto* c = static_cast<const Concept*>(
      name.getInterface(TypeID::get<BytecodeOpInterface>()));
  if (!c)
    return success();
  return c->readProperties(reader, state);
}

//===----------------------------------------------------------------------===//
// MutableOperandRange
//===----------------------------------------------------------------------===//

MutableOperandRange::MutableOperandRange(Operation* owner, unsigned start,
                                         unsigned length,
                                         ArrayRef<OperandSegment> segs)
    : owner(owner), start(start), length(length) {
  for (const auto& s : segs)
    segments.push_back(s);
}

// Covers all operands and has no segments, so changing its length updates no size attribute.
MutableOperandRange::MutableOperandRange(Operation* owner)
    : MutableOperandRange(owner, 0, owner->getNumOperands()) {}

MutableOperandRange::MutableOperandRange(OpOperand& operand)
    : MutableOperandRange(operand.getOwner(), operand.getOperandNumber(), 1) {}

// `i` counts from the start of the range: with `start` 2, index 1 is operand 3 of the op.
OpOperand& MutableOperandRange::operator[](unsigned i) const {
  return owner->getOpOperand(start + i);
}

OperandRange MutableOperandRange::getAsOperandRange() const {
  return owner->getOperands().slice(start, length);
}

// Brings the length and the segment size attributes in line after the operands have changed; it
// does not touch the operands. For sizes {1, 2, 1} with segment 1, going from length 2 to 4 adds 2
// and stores {1, 4, 1}. Other ranges over the same op are not updated and may be stale afterwards.
void MutableOperandRange::updateLength(unsigned newLength) {
  // Computed as signed, since a shrinking range gives a negative difference.
  int32_t diff = static_cast<int32_t>(newLength) - static_cast<int32_t>(length);
  length = newLength;
  for (OperandSegment& seg : segments) {
    if (seg.index >= seg.sizes.size())
      continue;
    seg.sizes[seg.index] += diff;
    // The attribute is built anew from the changed sizes, and `seg.sizes` keeps them for the next
    // update.
    owner->setAttr(seg.sizesName,
                   DenseI32ArrayAttr::get(owner->getContext(), seg.sizes));
  }
}

void MutableOperandRange::assign(ValueRange values) {
  // Needs the old `length` to know which operands to replace, so the update comes after it. With
  // equally many values the size attributes are still right and are left alone.
  owner->setOperands(start, length, values);
  if (values.size() != length)
    updateLength(values.size());
}

void MutableOperandRange::append(ValueRange values) {
  if (values.empty())
    return;
  // The values go in right behind this range, which need not be the end of the op's operand list.
  owner->insertOperands(start + length, values);
  updateLength(length + values.size());
}

void MutableOperandRange::erase(unsigned subStart, unsigned subLen) {
  if (subLen == 0)
    return;
  // `subStart` is relative to the range: with `start` 2, erasing from 1 removes operand 3 first.
  // The part to erase must lie within the range, which is not checked here.
  owner->eraseOperands(start + subStart, subLen);
  updateLength(length - subLen);
}

void MutableOperandRange::clear() {
  if (length != 0) {
    owner->eraseOperands(start, length);
    updateLength(0);
  }
}

} // namespace zelkor
