// The base of dialects and of the interfaces they register.
#ifndef ZELKOR_IR_DIALECT_H
#define ZELKOR_IR_DIALECT_H

#include "zelkor/IR/OperationSupport.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelkor {

class Dialect;
class DialectAsmParser;
class DialectAsmPrinter;
class OpBuilder;
class RewritePatternSet;

/// Base of the interfaces a dialect registers (for example the inliner
/// interface); the dialect owns them.
class DialectInterface {
public:
  DialectInterface(Dialect* dialect, TypeID id) : dialect(dialect), id(id) {}
  virtual ~DialectInterface();
  Dialect* getDialect() const { return dialect; }
  ZelkorContext* getContext() const;
  TypeID getID() const { return id; }

private:
  Dialect* dialect;
  TypeID id;
};

/// Helper base that gives a dialect interface its identity.
template <typename ConcreteInterface>
class DialectInterfaceBase : public DialectInterface {
public:
  explicit DialectInterfaceBase(Dialect* dialect)
      : DialectInterface(dialect, getInterfaceID()) {}
  static TypeID getInterfaceID() { return TypeID::get<ConcreteInterface>(); }
};

/// A namespace of ops, attributes and types, loaded into a context.
class Dialect {
public:
  virtual ~Dialect();

  StringRef getNamespace() const { return name; }
  ZelkorContext* getContext() const { return context; }
  TypeID getTypeID() const { return dialectID; }

  /// Dialect-wide canonicalisation patterns (none by default).
  virtual void getCanonicalizationPatterns(RewritePatternSet& results) const;
  /// Makes an op that produces a constant `value` of `type`, or null.
  virtual Operation* materializeConstant(OpBuilder& builder, Attribute value,
                                         Type type, Location loc);
  /// Reads the body of `#ns<...>` / `#ns.body`; null after a report.
  virtual Attribute parseAttribute(DialectAsmParser& parser, Type type) const;
  virtual void printAttribute(Attribute attr, DialectAsmPrinter& printer) const;
  /// Reads the body of `!ns<...>` / `!ns.body`; null after a report.
  virtual Type parseType(DialectAsmParser& parser) const;
  /// Whether `parseType` reads a body the same wherever it appears: from its
  /// text and the context alone, reporting nothing when it succeeds. A
  /// parser may then answer a repeated spelling with the type read before.
  virtual bool typesReadOnlyTheirSpelling() const { return false; }
  virtual void printType(Type type, DialectAsmPrinter& printer) const;

  using ParseOpHook = std::function<ParseResult(OpAsmParser&, OperationState&)>;
  /// A parse hook for an op name the dialect did not register.
  virtual std::optional<ParseOpHook>
  getParseOperationHook(StringRef name) const;
  using PrintOpHook = std::function<void(Operation*, OpAsmPrinter&)>;
  virtual std::optional<PrintOpHook> getOperationPrinter(Operation* op) const;
  virtual LogicalResult verifyRegionArgAttribute(Operation* op,
                                                 unsigned regionIndex,
                                                 unsigned argIndex,
                                                 NamedAttribute attr);
  virtual LogicalResult verifyRegionResultAttribute(Operation* op,
                                                    unsigned regionIndex,
                                                    unsigned resultIndex,
                                                    NamedAttribute attr);
  virtual LogicalResult verifyOperationAttribute(Operation* op,
                                                 NamedAttribute attr);
  virtual const void* getRegisteredInterfaceForOp(TypeID interfaceID,
                                                  OperationName opName);

  /// The registered dialect interface of the given kind, or null.
  DialectInterface* getRegisteredInterface(TypeID interfaceID) const;
  template <typename InterfaceT> InterfaceT* getRegisteredInterface() const {
    return static_cast<InterfaceT*>(
        getRegisteredInterface(InterfaceT::getInterfaceID()));
  }

protected:
  Dialect(StringRef name, ZelkorContext* context, TypeID id);

  template <typename... Ops> void addOperations() {
    (Ops::attachTo(*this), ...);
  }
  template <typename... Attrs> void addAttributes() {
    (registerAttribute(TypeID::get<Attrs>(), Attrs::name), ...);
  }
  template <typename... Types> void addTypes() {
    (registerType(TypeID::get<Types>(), Types::name), ...);
  }
  /// Takes ownership of the interface.
  void addInterface(std::unique_ptr<DialectInterface> interface);
  template <typename InterfaceT, typename... Args>
  void addInterfaces(Args&&... args) {
    addInterface(std::make_unique<InterfaceT>(this, args...));
  }

public:
  void registerAttribute(TypeID id, StringRef name);
  void registerType(TypeID id, StringRef name);

private:
  StringRef name;
  ZelkorContext* context;
  TypeID dialectID;
  SmallVector<std::unique_ptr<DialectInterface>, 2> interfaces;
};

} // namespace zelkor

#endif
