// The support for op classes: `Op`, its traits and op interfaces.
#ifndef ZELKOR_IR_OPDEFINITION_H
#define ZELKOR_IR_OPDEFINITION_H

#include "zelkor/IR/Builders.h"
#include "zelkor/IR/Region.h"
#include "zelkor/Support/ErrorHandling.h"

#include <type_traits>

namespace zelkor {

class OpAsmParser;
class OpAsmPrinter;
class RewritePatternSet;
class SymbolTableCollection;

/// The properties record of an op without inherent attributes.
struct EmptyProperties {
  bool operator==(const EmptyProperties&) const { return true; }
  bool operator!=(const EmptyProperties&) const { return false; }
};

/// Base of all op classes: a thin handle to an `Operation`.
class OpState {
public:
  explicit OpState(Operation* op = nullptr) : state(op) {}
  explicit operator bool() const { return state != nullptr; }
  operator Operation*() const { return state; }
  Operation* operator->() const { return state; }
  Operation* getOperation() const { return state; }
  Location getLoc() const { return state->getLoc(); }
  ZelkorContext* getContext() const { return state->getContext(); }
  InFlightDiagnostic emitError(StringRef message = {}) {
    return state->emitError(message);
  }
  InFlightDiagnostic emitOpError(StringRef message = {}) {
    return state->emitOpError(message);
  }
  InFlightDiagnostic emitWarning(StringRef message = {}) {
    return state->emitWarning(message);
  }
  InFlightDiagnostic emitRemark(StringRef message = {}) {
    return state->emitRemark(message);
  }
  void print(raw_ostream& os, const OpPrintingFlags& flags = {}) {
    state->print(os, flags);
  }
  bool operator==(const OpState& o) const { return state == o.state; }
  bool operator!=(const OpState& o) const { return state != o.state; }

private:
  Operation* state;
};

namespace OpTrait {

/// Base of op traits: CRTP over the op class, with the framework's default
/// (empty) checks.
template <typename ConcreteType, template <typename> class TraitType>
class TraitBase {
public:
  static LogicalResult verifyTrait(Operation*) { return success(); }
  static LogicalResult verifyRegionTrait(Operation*) { return success(); }
  /// Whether `verifyRegionTrait` checks anything; a trait that gives a
  /// check of its own says so.
  static constexpr bool hasRegionTrait = false;
  static void registerTrait(OperationName::Impl& impl) {
    impl.traits.push_back(TypeID::get<TraitType>());
  }

protected:
  Operation* getOperation() {
    return static_cast<ConcreteType*>(this)->getOperation();
  }
};

namespace impl {
LogicalResult verifyZeroRegions(Operation* op);
LogicalResult verifyOneRegion(Operation* op);
LogicalResult verifyZeroResults(Operation* op);
LogicalResult verifyOneResult(Operation* op);
LogicalResult verifyNResults(Operation* op, unsigned n);
LogicalResult verifyZeroOperands(Operation* op);
LogicalResult verifyOneOperand(Operation* op);
LogicalResult verifyNOperands(Operation* op, unsigned n);
LogicalResult verifyAtLeastNOperands(Operation* op, unsigned n);
LogicalResult verifyOperandSizeAttr(Operation* op, StringRef sizesName);
/// The checks of `verifyOperandSizeAttr` on sizes already read.
LogicalResult verifyOperandSegmentSizes(Operation* op, StringRef sizesName,
                                        ArrayRef<int32_t> sizes);
LogicalResult verifySameOperandsAndResultShape(Operation* op);
LogicalResult verifySameOperandsAndResultElementType(Operation* op);
LogicalResult verifySameOperandsAndResultRank(Operation* op);
LogicalResult verifySameOperandsAndResultType(Operation* op);
/// The symbol names in the op's region are unique; the second definition
/// of the first name defined twice is reported. While a
/// `SymbolTablesKeptScope` is live, the table built for the check is kept.
LogicalResult verifySymbolTable(Operation* op);
/// Hands, on this thread, the tables that `verifySymbolTable` builds for
/// ops that pass to `tables`, so that a verification run whose symbol users
/// look names up builds each table once; the previous scope comes back when
/// this one ends. A run that walks every op and only asks whether all pass
/// may fill the tables itself as it reaches the symbols (`filledByWalk`,
/// see `SymbolTableCollection::startFilling`): `verifySymbolTable` then
/// checks the region alone, and the run fails on a name defined twice.
class SymbolTablesKeptScope {
public:
  explicit SymbolTablesKeptScope(SymbolTableCollection* tables,
                                 bool filledByWalk = false);
  ~SymbolTablesKeptScope();
  SymbolTablesKeptScope(const SymbolTablesKeptScope&) = delete;
  SymbolTablesKeptScope& operator=(const SymbolTablesKeptScope&) = delete;

private:
  SymbolTableCollection* previous;
  bool previousFilledByWalk;
};
/// Every value used inside the op's regions is defined inside them; the
/// first use from outside, in region order and pre-order, is reported.
/// While a `NestedIsolationVerifiedScope` is live, the walk also finds the
/// outcome of each nested isolated op's own check and keeps it for when the
/// run reaches that op, so that no op is walked twice.
LogicalResult verifyIsolatedFromAbove(Operation* op);
/// Marks, on this thread, how a verification run checks isolated ops; the
/// previous mark comes back when the scope ends.
class NestedIsolationVerifiedScope {
public:
  enum class Mode {
    /// Each check walks all that is nested in its op.
    Alone,
    /// A recursive run, which reaches the nested isolated ops in the order
    /// the walk of an enclosing one finds them (see
    /// `verifyIsolatedFromAbove`).
    Nested,
    /// A run whose own walk checks every use against the isolated ops
    /// around it: their checks pass at once.
    ByRunWalk,
  };
  explicit NestedIsolationVerifiedScope(Mode mode);
  ~NestedIsolationVerifiedScope();
  NestedIsolationVerifiedScope(const NestedIsolationVerifiedScope&) = delete;
  NestedIsolationVerifiedScope&
  operator=(const NestedIsolationVerifiedScope&) = delete;

private:
  void* previous;
  void* outcomes;
};
LogicalResult verifyIsTerminator(Operation* op);
LogicalResult verifyNoTerminatorNeeded(Operation* op);
} // namespace impl

#define ZELKOR_SIMPLE_TRAIT(NAME, CHECK)                                       \
  template <typename ConcreteType>                                             \
  class NAME : public TraitBase<ConcreteType, NAME> {                          \
  public:                                                                      \
    static LogicalResult verifyTrait(Operation* op) { return CHECK; }          \
  };

// The counts are checked in line; only a failure calls out to report.
ZELKOR_SIMPLE_TRAIT(ZeroRegions, op->getNumRegions() == 0
                                     ? success()
                                     : impl::verifyZeroRegions(op))
ZELKOR_SIMPLE_TRAIT(OneRegion, op->getNumRegions() == 1
                                   ? success()
                                   : impl::verifyOneRegion(op))
ZELKOR_SIMPLE_TRAIT(ZeroResults, op->getNumResults() == 0
                                     ? success()
                                     : impl::verifyZeroResults(op))
ZELKOR_SIMPLE_TRAIT(ZeroSuccessors, ((void)op, success()))
ZELKOR_SIMPLE_TRAIT(ZeroOperands, op->getNumOperands() == 0
                                      ? success()
                                      : impl::verifyZeroOperands(op))
ZELKOR_SIMPLE_TRAIT(OneOperand, op->getNumOperands() == 1
                                    ? success()
                                    : impl::verifyOneOperand(op))
ZELKOR_SIMPLE_TRAIT(VariadicOperands, ((void)op, success()))
ZELKOR_SIMPLE_TRAIT(VariadicResults, ((void)op, success()))
ZELKOR_SIMPLE_TRAIT(SameOperandsAndResultShape,
                    impl::verifySameOperandsAndResultShape(op))
ZELKOR_SIMPLE_TRAIT(SameOperandsAndResultElementType,
                    impl::verifySameOperandsAndResultElementType(op))
ZELKOR_SIMPLE_TRAIT(SameOperandsAndResultRank,
                    impl::verifySameOperandsAndResultRank(op))
ZELKOR_SIMPLE_TRAIT(SameOperandsAndResultType,
                    impl::verifySameOperandsAndResultType(op))
ZELKOR_SIMPLE_TRAIT(SymbolTable, impl::verifySymbolTable(op))
ZELKOR_SIMPLE_TRAIT(IsolatedFromAbove, impl::verifyIsolatedFromAbove(op))
ZELKOR_SIMPLE_TRAIT(IsTerminator, impl::verifyIsTerminator(op))
ZELKOR_SIMPLE_TRAIT(NoTerminator, ((void)op, success()))
ZELKOR_SIMPLE_TRAIT(ConstantLike, ((void)op, success()))
#undef ZELKOR_SIMPLE_TRAIT

/// Exactly one result; gives `getResult()` and `getType()`.
template <typename ConcreteType>
class OneResult : public TraitBase<ConcreteType, OneResult> {
public:
  static LogicalResult verifyTrait(Operation* op) {
    return op->getNumResults() == 1 ? success() : impl::verifyOneResult(op);
  }
  OpResult getResult() { return this->getOperation()->getResult(0); }
  void replaceAllUsesWith(Value v) { getResult().replaceAllUsesWith(v); }
};

/// Exactly N results.
template <unsigned N> struct NResults {
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, NResults<N>::template Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) {
      return op->getNumResults() == N ? success() : impl::verifyNResults(op, N);
    }
  };
};

/// Exactly N operands.
template <unsigned N> struct NOperands {
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType, NOperands<N>::template Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) {
      return op->getNumOperands() == N ? success()
                                       : impl::verifyNOperands(op, N);
    }
  };
};

/// At least N operands.
template <unsigned N> struct AtLeastNOperands {
  template <typename ConcreteType>
  class Impl
      : public TraitBase<ConcreteType, AtLeastNOperands<N>::template Impl> {
  public:
    static LogicalResult verifyTrait(Operation* op) {
      return op->getNumOperands() >= N ? success()
                                       : impl::verifyAtLeastNOperands(op, N);
    }
  };
};

/// The single result's type is of class `ResultType`.
template <typename ResultType> struct OneTypedResult {
  template <typename ConcreteType>
  class Impl : public TraitBase<ConcreteType,
                                OneTypedResult<ResultType>::template Impl> {
  public:
    ResultType getType() {
      return ResultType::castFrom(this->getOperation()->getResult(0).getType());
    }
  };
};

/// Operand groups whose sizes are kept in the properties record under
/// "operandSegmentSizes".
template <typename ConcreteType>
class AttrSizedOperandSegments
    : public TraitBase<ConcreteType, AttrSizedOperandSegments> {
public:
  static constexpr StringRef getOperandSegmentSizeAttr() {
    return "operandSegmentSizes";
  }
  static LogicalResult verifyTrait(Operation* op) {
    // A record that keeps the sizes as integers is read in place, without
    // making an attribute of them.
    if constexpr (requires(typename ConcreteType::Properties & p) {
                    p.operandSegmentSizes.data();
                    p.operandSegmentSizes.size();
                  }) {
      const auto& sizes = op->getProperties<typename ConcreteType::Properties>()
                              .operandSegmentSizes;
      return impl::verifyOperandSegmentSizes(
          op, getOperandSegmentSizeAttr(),
          ArrayRef<int32_t>(sizes.data(), sizes.size()));
    } else {
      return impl::verifyOperandSizeAttr(op, getOperandSegmentSizeAttr());
    }
  }
};

/// Runs the op's generated invariants.
template <typename ConcreteType>
class OpInvariants : public TraitBase<ConcreteType, OpInvariants> {
public:
  static LogicalResult verifyTrait(Operation* op) {
    return ConcreteType(op).verifyInvariantsImpl();
  }
};

} // namespace OpTrait

/// Base of op interfaces: a handle pairing an op with the interface's
/// function table for the op's class.
template <typename Derived, typename ConceptT>
class OpInterface : public OpState {
public:
  using Concept = ConceptT;
  OpInterface() = default;
  OpInterface(Operation* op)
      : OpState(op), concept_(op ? lookup(op) : nullptr) {}
  OpInterface(std::nullptr_t) {}
  static bool classof(Operation* op) { return op && lookup(op) != nullptr; }
  static Derived castFrom(Operation* op) { return Derived(op); }
  static TypeID getInterfaceID() { return TypeID::get<Derived>(); }
  const ConceptT* getConcept() const { return concept_; }

  /// Base of the interface's op trait `TraitT`: registers, for an op class,
  /// the trait's identity and the concept `Derived::conceptFor<ConcreteOp>()`.
  template <typename ConcreteOp, template <typename> class TraitT>
  class InterfaceTrait : public OpTrait::TraitBase<ConcreteOp, TraitT> {
  public:
    static void registerTrait(OperationName::Impl& impl) {
      static const ConceptT c = Derived::template conceptFor<ConcreteOp>();
      registerInterface(impl, TypeID::get<TraitT>(), &c);
    }
  };

protected:
  static const ConceptT* lookup(Operation* op) {
    return static_cast<const ConceptT*>(
        op->getName().getInterface(TypeID::get<Derived>()));
  }
  /// Adds the interface's trait identity and its concept for an op class.
  static void registerInterface(OperationName::Impl& impl, TypeID traitID,
                                const ConceptT* c) {
    impl.traits.push_back(traitID);
    impl.interfaces.push_back({TypeID::get<Derived>(), c});
  }

private:
  const ConceptT* concept_ = nullptr;
};

namespace detail {
template <typename T>
concept HasVerify = requires(T op) {
  { op.verify() } -> std::convertible_to<LogicalResult>;
};
template <typename T>
concept HasParse = requires(OpAsmParser& p, OperationState& s) {
  { T::parse(p, s) } -> std::convertible_to<ParseResult>;
};
template <typename T>
concept HasPrint = requires(T op, OpAsmPrinter& p) {
  op.print(p);
};
template <typename T>
concept HasCanPrintCustomForm = requires(T op) {
  { op.canPrintCustomForm() } -> std::convertible_to<bool>;
};
template <typename T>
concept HasCanonicalizationPatterns = requires(RewritePatternSet& s,
                                               ZelkorContext* c) {
  T::getCanonicalizationPatterns(s, c);
};
template <typename T>
concept HasPropertiesType = requires {
  typename T::Properties;
};
template <typename T>
concept HasDefaultProperties = requires(OperationName n,
                                        typename T::Properties& p) {
  T::populateDefaultProperties(n, p);
};

/// Parse hook that the generic parser uses when an op has no custom form.
ParseResult parseOpWithoutCustomForm(OpAsmParser& parser, OperationName name);
void printOpWithoutCustomForm(Operation* op, OpAsmPrinter& printer);
/// The framework's conversion of a properties record of no fields.
LogicalResult setEmptyPropertiesFromAttr(Attribute attr,
                                         DiagnosticCallback emitError);

/// The registered hooks of one op class.
template <typename ConcreteType> class OpModel final : public OperationModel {
  template <typename T> struct PropsOf { using type = EmptyProperties; };
  template <typename T>
  requires HasPropertiesType<T>
  struct PropsOf<T> {
    using type = typename T::Properties;
  };
  using Props = typename PropsOf<ConcreteType>::type;
  static constexpr bool hasProps = !std::is_same_v<Props, EmptyProperties>;

public:
  OpModel() : OperationModel(ConcreteType::hasRegionChecks()) {}
  LogicalResult verifyInvariants(Operation* op) override {
    return ConcreteType::verifyInvariantsHook(op);
  }
  LogicalResult verifyRegionInvariants(Operation* op) override {
    return ConcreteType::verifyRegionInvariantsHook(op);
  }
  ParseResult parse(OpAsmParser& parser, OperationState& state) override {
    if constexpr (HasParse<ConcreteType>)
      return ConcreteType::parse(parser, state);
    else
      return parseOpWithoutCustomForm(parser, state.name);
  }
  void print(Operation* op, OpAsmPrinter& printer) override {
    if constexpr (HasPrint<ConcreteType>)
      ConcreteType(op).print(printer);
    else
      printOpWithoutCustomForm(op, printer);
  }
  bool hasCustomAssemblyFormat() override {
    return HasParse<ConcreteType> && HasPrint<ConcreteType>;
  }
  bool canPrintCustomForm(Operation* op) override {
    if constexpr (HasCanPrintCustomForm<ConcreteType>)
      return ConcreteType(op).canPrintCustomForm();
    else {
      (void)op;
      return true;
    }
  }
  void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                   ZelkorContext* ctx) override {
    if constexpr (HasCanonicalizationPatterns<ConcreteType>)
      ConcreteType::getCanonicalizationPatterns(patterns, ctx);
    else {
      (void)patterns;
      (void)ctx;
    }
  }

  size_t getPropertiesSize() override { return hasProps ? sizeof(Props) : 0; }
  size_t getPropertiesAlign() override { return alignof(Props); }
  void initProperties(OperationName name, OpaqueProperties storage,
                      const void* init) override {
    copyOrClearProperties(storage, init);
    populateDefaultProperties(name, storage);
  }
  void copyOrClearProperties(OpaqueProperties storage,
                             const void* init) override {
    if constexpr (hasProps) {
      if (init)
        new (storage) Props(*static_cast<const Props*>(init));
      else
        new (storage) Props();
    } else {
      (void)storage;
      (void)init;
    }
  }
  void populateDefaultProperties(OperationName name,
                                 OpaqueProperties storage) override {
    if constexpr (hasProps && HasDefaultProperties<ConcreteType>)
      ConcreteType::populateDefaultProperties(name,
                                              *static_cast<Props*>(storage));
    else {
      (void)name;
      (void)storage;
    }
  }
  void constructEmptyProperties(OpaqueProperties storage) override {
    if constexpr (hasProps)
      new (storage) Props();
    else
      (void)storage;
  }
  void deleteProperties(OpaqueProperties storage) override {
    if constexpr (hasProps)
      static_cast<Props*>(storage)->~Props();
    else
      (void)storage;
  }
  void copyProperties(OpaqueProperties dst, const void* src) override {
    if constexpr (hasProps)
      *static_cast<Props*>(dst) = *static_cast<const Props*>(src);
    else {
      (void)dst;
      (void)src;
    }
  }
  bool compareProperties(const void* a, const void* b) override {
    if constexpr (hasProps)
      return *static_cast<const Props*>(a) == *static_cast<const Props*>(b);
    else {
      (void)a;
      (void)b;
      return true;
    }
  }
  hash_code hashProperties(const void* p) override {
    if constexpr (hasProps)
      return ConcreteType::computePropertiesHash(*static_cast<const Props*>(p));
    else {
      (void)p;
      return hash_combine();
    }
  }
  LogicalResult setPropertiesFromAttr(OperationName name, OpaqueProperties p,
                                      Attribute attr,
                                      DiagnosticCallback emitError) override {
    (void)name;
    if constexpr (hasProps)
      return ConcreteType::setPropertiesFromAttr(*static_cast<Props*>(p), attr,
                                                 emitError);
    else {
      (void)p;
      return setEmptyPropertiesFromAttr(attr, emitError);
    }
  }
  Attribute getPropertiesAsAttr(ZelkorContext* ctx, const void* p) override {
    if constexpr (hasProps)
      return ConcreteType::getPropertiesAsAttr(ctx,
                                               *static_cast<const Props*>(p));
    else {
      (void)ctx;
      (void)p;
      return {};
    }
  }
  bool
  getPropertiesAsEntries(ZelkorContext* ctx, const void* p,
                         SmallVectorImpl<NamedAttribute>& entries) override {
    if constexpr (requires(const Props& props) {
                    ConcreteType::getPropertiesAsEntries(ctx, props, entries);
                  })
      return ConcreteType::getPropertiesAsEntries(
          ctx, *static_cast<const Props*>(p), entries);
    else
      return OperationModel::getPropertiesAsEntries(ctx, p, entries);
  }
  std::optional<Attribute> getInherentAttr(ZelkorContext* ctx, const void* p,
                                           StringRef name) override {
    if constexpr (hasProps)
      return ConcreteType::getInherentAttr(ctx, *static_cast<const Props*>(p),
                                           name);
    else {
      (void)ctx;
      (void)p;
      (void)name;
      return std::nullopt;
    }
  }
  void setInherentAttr(OpaqueProperties p, StringAttr name,
                       Attribute value) override {
    if constexpr (hasProps)
      ConcreteType::setInherentAttr(*static_cast<Props*>(p), name.getValue(),
                                    value);
    else {
      (void)p;
      (void)name;
      (void)value;
    }
  }
  void populateInherentAttrs(ZelkorContext* ctx, const void* p,
                             NamedAttrList& attrs) override {
    if constexpr (hasProps)
      ConcreteType::populateInherentAttrs(ctx, *static_cast<const Props*>(p),
                                          attrs);
    else {
      (void)ctx;
      (void)p;
      (void)attrs;
    }
  }
  LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList& attrs,
                                    DiagnosticCallback emitError) override {
    if constexpr (hasProps)
      return ConcreteType::verifyInherentAttrs(name, attrs, emitError);
    else {
      (void)name;
      (void)attrs;
      (void)emitError;
      return success();
    }
  }
  TypeID getPropertiesTypeID() override { return TypeID::get<Props>(); }
};
} // namespace detail

/// The template every op class derives from: an op handle plus its traits
/// and interfaces, in the order listed.
template <typename ConcreteType, template <typename T> class... Traits>
class Op : public OpState, public Traits<ConcreteType>... {
public:
  using OpState::getOperation;
  using OpState::OpState;
  Op() : OpState(nullptr) {}
  Op(std::nullptr_t) : OpState(nullptr) {}

  static bool classof(Operation* op) {
    return op && op->getName().getTypeID() == TypeID::get<ConcreteType>();
  }
  static ConcreteType castFrom(Operation* op) { return ConcreteType(op); }
  static TypeID getTypeID() { return TypeID::get<ConcreteType>(); }
  template <template <typename> class Trait> static constexpr bool hasTrait() {
    return (std::is_same_v<Traits<ConcreteType>, Trait<ConcreteType>> || ...);
  }

  /// Structural traits, the generated invariants and the other trait checks
  /// in trait order, then the op's own `verify`.
  static LogicalResult verifyInvariantsHook(Operation* op) {
    bool ok = (succeeded(Traits<ConcreteType>::verifyTrait(op)) && ...);
    if (!ok)
      return failure();
    if constexpr (detail::HasVerify<ConcreteType>)
      return ConcreteType(op).verify();
    return success();
  }
  static LogicalResult verifyRegionInvariantsHook(Operation* op) {
    bool ok = (succeeded(Traits<ConcreteType>::verifyRegionTrait(op)) && ...);
    return success(ok);
  }
  static constexpr bool hasRegionChecks() {
    return (Traits<ConcreteType>::hasRegionTrait || ...);
  }

  /// Registers the op class with a dialect.
  static void attachTo(Dialect& dialect) {
    auto impl = std::make_unique<OperationName::Impl>();
    ZelkorContext* ctx = dialect.getContext();
    impl->name = StringAttr::get(ctx, ConcreteType::getOperationName());
    impl->dialect = &dialect;
    impl->typeID = TypeID::get<ConcreteType>();
    impl->model = std::make_unique<detail::OpModel<ConcreteType>>();
    (Traits<ConcreteType>::registerTrait(*impl), ...);
    for (StringRef n : ConcreteType::getAttributeNames())
      impl->attributeNames.push_back(StringAttr::get(ctx, n));
    ctx->registerOperation(std::move(impl));
  }
  static ArrayRef<StringRef> getAttributeNames() { return {}; }
};

/// A range of operands that can be changed in place; when it belongs to an
/// operand group whose sizes the properties record keeps, changing its
/// length also updates those sizes.
class MutableOperandRange {
public:
  /// The group `index` whose sizes are stored under `sizesName`.
  struct OperandSegment {
    unsigned index;
    StringRef sizesName;
    SmallVector<int32_t, 4> sizes;
  };
  MutableOperandRange(Operation* owner, unsigned start, unsigned length,
                      ArrayRef<OperandSegment> segments = {});
  explicit MutableOperandRange(Operation* owner);
  MutableOperandRange(OpOperand& operand);

  void assign(ValueRange values);
  void assign(Value value) { assign(ValueRange(value)); }
  void append(ValueRange values);
  void erase(unsigned subStart, unsigned subLen = 1);
  void clear();
  unsigned size() const { return length; }
  bool empty() const { return length == 0; }
  OpOperand& operator[](unsigned i) const;
  operator OperandRange() const { return getAsOperandRange(); }
  OperandRange getAsOperandRange() const;
  Operation* getOwner() const { return owner; }

private:
  void updateLength(unsigned newLength);

  Operation* owner;
  unsigned start, length;
  SmallVector<OperandSegment, 1> segments;
};

/// A list of regions for result-type inference.
class RegionRange {
public:
  RegionRange() = default;
  RegionRange(MutableArrayRef<Region> regions) {
    for (Region& r : regions)
      list.push_back(&r);
  }
  RegionRange(ArrayRef<std::unique_ptr<Region>> regions) {
    for (const auto& r : regions)
      list.push_back(r.get());
  }
  size_t size() const { return list.size(); }
  bool empty() const { return list.empty(); }
  Region* operator[](size_t i) const { return list[i]; }

private:
  SmallVector<Region*, 1> list;
};

template <typename OpTy> OpTy Value::getDefiningOp() const {
  return dyn_cast_or_null<OpTy>(getDefiningOp());
}

template <typename OpTy> OpTy Operation::getParentOfType() const {
  for (Operation* p = getParentOp(); p; p = p->getParentOp())
    if (auto op = dyn_cast<OpTy>(p))
      return op;
  return OpTy();
}

} // namespace zelkor

#endif
