// The framework's op interfaces: effects, symbols, result names and more.
#ifndef ZELKOR_IR_INTERFACES_H
#define ZELKOR_IR_INTERFACES_H

#include "zelkor/IR/OpDefinition.h"

namespace zelkor {

class SymbolTableCollection;
class DialectBytecodeReader;
class DialectBytecodeWriter;

/// Callback through which an op names its results for the printer.
using OpAsmSetValueNameFn = function_ref<void(Value, StringRef)>;

//===----------------------------------------------------------------------===//
// Memory effects and speculation
//===----------------------------------------------------------------------===//

namespace MemoryEffects {
enum class EffectKind { Read, Write, Allocate, Free };
/// One effect of an op, optionally on a value.
struct EffectInstance {
  EffectKind kind;
  Value value;
};
} // namespace MemoryEffects

namespace detail {
struct MemoryEffectConcept {
  void (*getEffects)(Operation*,
                     SmallVectorImpl<MemoryEffects::EffectInstance>&);
};
} // namespace detail

/// Ops that state their memory effects; an op without it has unknown
/// effects.
class MemoryEffectOpInterface
    : public OpInterface<MemoryEffectOpInterface, detail::MemoryEffectConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {};
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation* op,
               SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
      ConcreteOp(op).getEffects(effects);
    }};
  }
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
    getConcept()->getEffects(getOperation(), effects);
  }
  bool hasNoEffect() {
    SmallVector<MemoryEffects::EffectInstance, 2> effects;
    getEffects(effects);
    return effects.empty();
  }
};

namespace Speculation {
enum Speculatability { NotSpeculatable, Speculatable };
} // namespace Speculation

namespace detail {
struct ConditionallySpeculatableConcept {
  Speculation::Speculatability (*getSpeculatability)(Operation*);
};
} // namespace detail

/// Ops that state whether they may be executed speculatively.
class ConditionallySpeculatable
    : public OpInterface<ConditionallySpeculatable,
                         detail::ConditionallySpeculatableConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {};
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation* op) { return ConcreteOp(op).getSpeculatability(); }};
  }
  Speculation::Speculatability getSpeculatability() {
    return getConcept()->getSpeculatability(getOperation());
  }
};

namespace OpTrait {
/// Always speculatable: supplies `getSpeculatability`.
template <typename ConcreteType>
class AlwaysSpeculatableImplTrait
    : public TraitBase<ConcreteType, AlwaysSpeculatableImplTrait> {
public:
  Speculation::Speculatability getSpeculatability() {
    return Speculation::Speculatable;
  }
};
} // namespace OpTrait

/// Whether an op has no memory effects (including those of nested ops).
bool isMemoryEffectFree(Operation* op);
/// Whether an op can be erased when its results are unused: free of
/// effects, not a symbol and not a terminator.
bool wouldOpBeTriviallyDead(Operation* op);
bool isOpTriviallyDead(Operation* op);

//===----------------------------------------------------------------------===//
// Symbols
//===----------------------------------------------------------------------===//

namespace detail {
struct SymbolOpConcept {
  bool (*isDeclaration)(Operation*);
  bool (*isOptionalSymbol)(Operation*);
  bool (*canDiscardOnUseEmpty)(Operation*);
  /// The op's `sym_name` attribute, of whatever class, or null.
  Attribute (*getNameAttr)(Operation*);
};
/// The framework's symbol checks, of `op` with the given `sym_name` and
/// `sym_visibility` attributes (either may be null).
LogicalResult verifySymbolOp(Operation* op, Attribute name,
                             Attribute visibility);
/// The same, with the attributes looked up by name.
LogicalResult verifySymbolOp(Operation* op);
/// The `sym_name` attribute of `op`, looked up by name.
Attribute lookUpSymbolName(Operation* op);
/// Whether the properties record of `OpT` keeps the symbol name, and both
/// symbol attributes.
template <typename OpT>
concept KeepsSymbolName = requires(const typename OpT::Properties& p) {
  p.sym_name;
};
template <typename OpT>
concept KeepsSymbolAttrs = KeepsSymbolName<OpT> &&
    requires(const typename OpT::Properties& p) {
  p.sym_visibility;
};
} // namespace detail

/// Ops that define a symbol, named by their `sym_name` attribute.
class SymbolOpInterface
    : public OpInterface<SymbolOpInterface, detail::SymbolOpConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {
  public:
    /// The framework's symbol checks; an op that keeps the symbol
    /// attributes in its record has them read from there, not by name.
    static LogicalResult verifyTrait(Operation* op) {
      if constexpr (detail::KeepsSymbolAttrs<ConcreteOp>) {
        const auto& props =
            op->getProperties<typename ConcreteOp::Properties>();
        return detail::verifySymbolOp(op, props.sym_name, props.sym_visibility);
      } else {
        return detail::verifySymbolOp(op);
      }
    }
  };
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation*) { return false; }, [](Operation*) { return false; },
            [](Operation* op) {
              return SymbolOpInterface(op).getVisibility() != "public";
            },
            [](Operation* op) -> Attribute {
              if constexpr (detail::KeepsSymbolName<ConcreteOp>)
                return op->getProperties<typename ConcreteOp::Properties>()
                    .sym_name;
              else
                return detail::lookUpSymbolName(op);
            }};
  }
  StringAttr getNameAttr();
  StringRef getName() { return getNameAttr().getValue(); }
  void setName(StringRef name);
  /// "public" (the default), "private" or "nested".
  StringRef getVisibility();
  bool isPublic() { return getVisibility() == "public"; }
  bool isPrivate() { return getVisibility() == "private"; }
  bool isDeclaration() { return getConcept()->isDeclaration(getOperation()); }
  bool isOptionalSymbol() {
    return getConcept()->isOptionalSymbol(getOperation());
  }
  bool canDiscardOnUseEmpty() {
    return getConcept()->canDiscardOnUseEmpty(getOperation());
  }
};

namespace detail {
struct SymbolUserConcept {
  LogicalResult (*verifySymbolUses)(Operation*, SymbolTableCollection&);
};
} // namespace detail

/// Ops that refer to symbols and check them once all ops are verified.
class SymbolUserOpInterface
    : public OpInterface<SymbolUserOpInterface, detail::SymbolUserConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {};
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation* op, SymbolTableCollection& tables) {
      return ConcreteOp(op).verifySymbolUses(tables);
    }};
  }
  LogicalResult verifySymbolUses(SymbolTableCollection& tables) {
    return getConcept()->verifySymbolUses(getOperation(), tables);
  }
};

//===----------------------------------------------------------------------===//
// Assembly
//===----------------------------------------------------------------------===//

namespace detail {
struct OpAsmConcept {
  void (*getAsmResultNames)(Operation*, OpAsmSetValueNameFn);
};
} // namespace detail

/// Ops that suggest names for their results in printed text.
class OpAsmOpInterface
    : public OpInterface<OpAsmOpInterface, detail::OpAsmConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {};
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation* op, OpAsmSetValueNameFn setName) {
      ConcreteOp(op).getAsmResultNames(setName);
    }};
  }
  void getAsmResultNames(OpAsmSetValueNameFn setName) {
    getConcept()->getAsmResultNames(getOperation(), setName);
  }
};

//===----------------------------------------------------------------------===//
// Result-type inference
//===----------------------------------------------------------------------===//

namespace detail {
using InferReturnTypesFn = LogicalResult (*)(ZelkorContext*,
                                             std::optional<Location>,
                                             ValueRange, DictionaryAttr,
                                             OpaqueProperties, RegionRange,
                                             SmallVectorImpl<Type>&);
struct InferTypeConcept {
  InferReturnTypesFn inferReturnTypes;
};
/// The report of an op whose result types are not the `inferred` ones.
LogicalResult reportInferredResultTypes(Operation* op, ArrayRef<Type> inferred);
/// The framework's check that an op of class `OpT` has the result types
/// that the inference of its class gives; it calls the inference directly,
/// and compares the types in place.
template <typename OpT> LogicalResult verifyInferredResultTypes(Operation* op) {
  SmallVector<Type, 4> inferred;
  // An op with a properties record keeps its inherent attributes there,
  // and the inference reads them from it as the builders do; only an op
  // without one has them all in its dictionary.
  OpaqueProperties properties = op->getPropertiesStorage();
  DictionaryAttr attrs =
      properties ? op->getDiscardableAttrDictionary() : op->getAttrDictionary();
  // The context through the op's name, which ops of a kind share, rather
  // than through its location, which verification reads nowhere else.
  // Most ops that infer their result types have no regions.
  if (failed(OpT::inferReturnTypes(op->getName().getContext(), op->getLoc(),
                                   op->getOperands(), attrs, properties,
                                   op->getNumRegions() != 0
                                       ? RegionRange(op->getRegions())
                                       : RegionRange(),
                                   inferred)))
    return failure();
  unsigned n = inferred.size();
  if (n != op->getNumResults())
    return reportInferredResultTypes(op, inferred);
  for (unsigned i = 0; i < n; ++i)
    if (inferred[i] != op->getResult(i).getType())
      return reportInferredResultTypes(op, inferred);
  return success();
}
} // namespace detail

/// Ops that compute their result types from operands and attributes.
class InferTypeOpInterface
    : public OpInterface<InferTypeOpInterface, detail::InferTypeConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {
  public:
    static LogicalResult verifyRegionTrait(Operation* op) {
      return detail::verifyInferredResultTypes<ConcreteOp>(op);
    }
    static constexpr bool hasRegionTrait = true;
  };
  template <typename ConcreteOp> static Concept conceptFor() {
    return {&ConcreteOp::inferReturnTypes};
  }
  LogicalResult inferReturnTypes(ZelkorContext* ctx,
                                 std::optional<Location> loc,
                                 ValueRange operands, DictionaryAttr attrs,
                                 OpaqueProperties props, RegionRange regions,
                                 SmallVectorImpl<Type>& inferred) {
    return getConcept()->inferReturnTypes(ctx, loc, operands, attrs, props,
                                          regions, inferred);
  }
};

//===----------------------------------------------------------------------===//
// Destination style
//===----------------------------------------------------------------------===//

namespace detail {
struct DestinationStyleConcept {
  MutableOperandRange (*getDpsInitsMutable)(Operation*);
};
/// The framework's destination-style checks of `op`, whose inits are
/// `inits`.
LogicalResult
verifyDestinationStyleOpInterface(Operation* op,
                                  const MutableOperandRange& inits);
} // namespace detail

/// Ops whose results are tied to "init" operands.
class DestinationStyleOpInterface
    : public OpInterface<DestinationStyleOpInterface,
                         detail::DestinationStyleConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {
  public:
    static LogicalResult verifyRegionTrait(Operation* op) {
      return detail::verifyDestinationStyleOpInterface(
          op, ConcreteOp(op).getDpsInitsMutable());
    }
    static constexpr bool hasRegionTrait = true;
  };
  template <typename ConcreteOp> static Concept conceptFor() {
    return {[](Operation* op) { return ConcreteOp(op).getDpsInitsMutable(); }};
  }
  MutableOperandRange getDpsInitsMutable() {
    return getConcept()->getDpsInitsMutable(getOperation());
  }
};

//===----------------------------------------------------------------------===//
// Bytecode
//===----------------------------------------------------------------------===//

namespace detail {
struct BytecodeOpConcept {
  LogicalResult (*readProperties)(DialectBytecodeReader&, OperationState&);
  void (*writeProperties)(Operation*, DialectBytecodeWriter&);
};
} // namespace detail

/// Ops that store their properties record in bytecode themselves.
class BytecodeOpInterface
    : public OpInterface<BytecodeOpInterface, detail::BytecodeOpConcept> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp>
  class Trait : public InterfaceTrait<ConcreteOp, Trait> {};
  template <typename ConcreteOp> static Concept conceptFor() {
    return {&ConcreteOp::readProperties,
            [](Operation* op, DialectBytecodeWriter& w) {
              ConcreteOp(op).writeProperties(w);
            }};
  }
  static LogicalResult readProperties(OperationName name,
                                      DialectBytecodeReader& reader,
                                      OperationState& state);
  void writeProperties(DialectBytecodeWriter& writer) {
    getConcept()->writeProperties(getOperation(), writer);
  }
};

} // namespace zelkor

#endif
