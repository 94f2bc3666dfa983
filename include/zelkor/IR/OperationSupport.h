// Named attributes, dictionaries, op names and models, and `OperationState`.
#ifndef ZELKOR_IR_OPERATIONSUPPORT_H
#define ZELKOR_IR_OPERATIONSUPPORT_H

#include "zelkor/IR/Attributes.h"
#include "zelkor/IR/Location.h"
#include "zelkor/IR/Value.h"
#include "zelkor/Support/LogicalResult.h"

#include <memory>
#include <optional>
#include <vector>

namespace zelkor {

class Dialect;
class Operation;
class OpAsmParser;
class OpAsmPrinter;
class OperationState;
class InFlightDiagnostic;
class RewritePatternSet;
class DialectBytecodeReader;
class DialectBytecodeWriter;
class Region;
class OperationName;

/// An attribute together with its name.
class NamedAttribute {
public:
  NamedAttribute() = default;
  NamedAttribute(StringAttr name, Attribute value) : name(name), value(value) {}
  StringAttr getName() const { return name; }
  StringRef getNameStr() const { return name.getValue(); }
  Attribute getValue() const { return value; }
  void setValue(Attribute v) { value = v; }
  bool operator==(const NamedAttribute& o) const {
    return name == o.name && value == o.value;
  }
  bool operator<(const NamedAttribute& o) const {
    return getNameStr() < o.getNameStr();
  }

private:
  StringAttr name;
  Attribute value;
};

inline hash_code hash_value(const NamedAttribute& a) {
  return hash_combine(a.getName(), a.getValue());
}

namespace detail {
// entries, sorted by name
using DictionaryAttrStorage =
    TupleStorage<AttributeStorage, ArrayRef<NamedAttribute>>;
} // namespace detail

/// A dictionary of named attributes, sorted by name, with unique names.
class DictionaryAttr : public AttrBase<DictionaryAttr, Attribute,
                                       detail::DictionaryAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.dictionary";
  /// Sorts `value` by name; a later entry of a repeated name wins.
  static DictionaryAttr get(ZelkorContext* ctx,
                            ArrayRef<NamedAttribute> value = {});
  /// `value` must already be sorted and free of repeated names.
  static DictionaryAttr getWithSorted(ZelkorContext* ctx,
                                      ArrayRef<NamedAttribute> value);
  ArrayRef<NamedAttribute> getValue() const { return getImpl()->get<0>(); }
  Attribute get(StringRef name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  bool contains(StringRef name) const { return static_cast<bool>(get(name)); }
  size_t size() const { return getValue().size(); }
  bool empty() const { return getValue().empty(); }
  auto begin() const { return getValue().begin(); }
  auto end() const { return getValue().end(); }
  template <typename T> T getAs(StringRef name) const {
    return dyn_cast_or_null<T>(get(name));
  }
};

/// A mutable list of named attributes, kept in insertion order, turned into
/// a (sorted) dictionary on request.
class NamedAttrList {
public:
  NamedAttrList() = default;
  NamedAttrList(ArrayRef<NamedAttribute> attrs) { assign(attrs); }
  NamedAttrList(DictionaryAttr dict) {
    if (dict)
      assign(dict.getValue());
  }

  void append(StringRef name, Attribute value);
  void append(StringAttr name, Attribute value) {
    attrs.emplace_back(name, value);
  }
  void append(const NamedAttribute& a) { attrs.push_back(a); }
  template <typename It> void append(It first, It last) {
    for (; first != last; ++first)
      append(*first);
  }
  void assign(ArrayRef<NamedAttribute> as) {
    attrs.assign(as.begin(), as.end());
  }
  /// Sets `name` to `value`, replacing an existing entry.
  void set(StringAttr name, Attribute value);
  void set(StringRef name, Attribute value);
  Attribute erase(StringRef name);
  Attribute get(StringRef name) const;
  std::optional<NamedAttribute> getNamed(StringRef name) const;
  void clear() { attrs.clear(); }
  bool empty() const { return attrs.empty(); }
  size_t size() const { return attrs.size(); }
  auto begin() const { return attrs.begin(); }
  auto end() const { return attrs.end(); }
  auto begin() { return attrs.begin(); }
  auto end() { return attrs.end(); }
  ArrayRef<NamedAttribute> getAttrs() const { return attrs; }
  operator ArrayRef<NamedAttribute>() const { return attrs; }
  DictionaryAttr getDictionary(ZelkorContext* ctx) const;

private:
  SmallVector<NamedAttribute, 4> attrs;
};

/// A pointer to an op's properties record, whose type only the op's model
/// knows.
using OpaqueProperties = void*;

/// Callback that starts a diagnostic; used by conversions that may report.
using DiagnosticCallback = function_ref<InFlightDiagnostic()>;

/// Fills `storage` from a 32-bit integer dense array of exactly
/// `storage.size()` entries; anything else is reported through `emitError`
/// (when given) and fails, leaving `storage` unchanged.
LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage,
                                   Attribute attr,
                                   DiagnosticCallback emitError);

/// An op interface registered for an op name: its identity and its concept
/// (a table of functions bound to the concrete op).
struct InterfaceEntry {
  TypeID id;
  const void* concept_;
};

/// The hooks of a registered op, implemented once per op class by
/// `OpModel<ConcreteOp>` (see OpDefinition.h).
class OperationModel {
public:
  explicit OperationModel(bool regionChecks) : regionChecks(regionChecks) {}
  virtual ~OperationModel() = default;
  virtual LogicalResult verifyInvariants(Operation* op) = 0;
  virtual LogicalResult verifyRegionInvariants(Operation* op) = 0;
  /// Whether `verifyRegionInvariants` checks anything: most kinds have no
  /// checks that wait for their regions, and their ops need not call it.
  bool hasRegionChecks() const { return regionChecks; }
  virtual ParseResult parse(OpAsmParser& parser, OperationState& state) = 0;
  virtual void print(Operation* op, OpAsmPrinter& printer) = 0;
  virtual bool hasCustomAssemblyFormat() = 0;
  /// Whether the custom form can express this op as it stands (an op whose
  /// lists and operands disagree may not be); the printer falls back to the
  /// generic form otherwise.
  virtual bool canPrintCustomForm(Operation* op) = 0;
  virtual void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                           ZelkorContext* ctx) = 0;

  // Properties record.
  virtual size_t getPropertiesSize() = 0;
  virtual size_t getPropertiesAlign() = 0;
  /// Copies `init` into `storage` (raw memory), or clears the record when
  /// `init` is null, then fills the defaults.
  virtual void initProperties(OperationName name, OpaqueProperties storage,
                              const void* init) = 0;
  /// Constructs an empty record (no defaults) in raw memory.
  virtual void constructEmptyProperties(OpaqueProperties storage) = 0;
  /// Copies `init` into `storage` (raw memory), or clears the record when
  /// `init` is null, without filling defaults.
  virtual void copyOrClearProperties(OpaqueProperties storage,
                                     const void* init) = 0;
  /// Gives every defaulted field that is still null its default.
  virtual void populateDefaultProperties(OperationName name,
                                         OpaqueProperties storage) = 0;
  virtual void deleteProperties(OpaqueProperties storage) = 0;
  virtual void copyProperties(OpaqueProperties dst, const void* src) = 0;
  virtual bool compareProperties(const void* a, const void* b) = 0;
  virtual hash_code hashProperties(const void* p) = 0;
  virtual LogicalResult setPropertiesFromAttr(OperationName name,
                                              OpaqueProperties p,
                                              Attribute attr,
                                              DiagnosticCallback emitError) = 0;
  virtual Attribute getPropertiesAsAttr(ZelkorContext* ctx, const void* p) = 0;
  /// Puts into `entries` those of the dictionary `getPropertiesAsAttr`
  /// makes of `p`, sorted by name (none when it makes no attribute), and
  /// returns true; returns false when the model makes another kind of
  /// attribute or does not say. Spares building and uniquing a dictionary
  /// where only its entries are wanted.
  virtual bool
  getPropertiesAsEntries(ZelkorContext* ctx, const void* p,
                         SmallVectorImpl<NamedAttribute>& entries) {
    (void)ctx;
    (void)p;
    (void)entries;
    return false;
  }
  virtual std::optional<Attribute>
  getInherentAttr(ZelkorContext* ctx, const void* p, StringRef name) = 0;
  virtual void setInherentAttr(OpaqueProperties p, StringAttr name,
                               Attribute value) = 0;
  virtual void populateInherentAttrs(ZelkorContext* ctx, const void* p,
                                     NamedAttrList& attrs) = 0;
  virtual LogicalResult verifyInherentAttrs(OperationName name,
                                            NamedAttrList& attrs,
                                            DiagnosticCallback emitError) = 0;
  virtual TypeID getPropertiesTypeID() = 0;

private:
  const bool regionChecks;
};

/// The name of an operation, uniqued in the context; for a registered op it
/// also gives the op's dialect, class identity, traits, interfaces and
/// hooks.
class OperationName {
public:
  struct Impl {
    StringAttr name;
    /// The context's empty dictionary: the discardable attributes of the
    /// ops that have none.
    DictionaryAttr emptyDictionary;
    Dialect* dialect = nullptr;
    TypeID typeID;
    std::unique_ptr<OperationModel> model;
    SmallVector<TypeID, 16> traits;
    SmallVector<InterfaceEntry, 8> interfaces;
    SmallVector<StringAttr, 4> attributeNames;
    /// One bit per identity in `traits` and in `interfaces` (see
    /// `filterBit`), set on registration: an identity whose bit is clear is
    /// not in the list, so most negative lookups need not search it.
    uint64_t traitFilter = 0;
    uint64_t interfaceFilter = 0;
    /// For each bit of `traitFilter` and of `interfaceFilter`, the index in
    /// `traits` or `interfaces` of the first entry with that bit, where a
    /// lookup looks first.
    uint8_t traitSlot[64] = {};
    uint8_t interfaceSlot[64] = {};
    /// The model's properties record size and alignment (0 and 1 without a
    /// model), set on registration.
    size_t propertiesSize = 0;
    size_t propertiesAlign = 1;
    bool isRegistered() const { return model != nullptr; }
    /// Sets the filters from the lists and the record's layout from the
    /// model.
    void finishRegistration();
  };

  OperationName() = default;
  OperationName(StringRef name, ZelkorContext* ctx);
  explicit OperationName(Impl* impl) : impl(impl) {}

  bool isRegistered() const { return impl->isRegistered(); }
  StringRef getStringRef() const { return impl->name.getValue(); }
  StringAttr getIdentifier() const { return impl->name; }
  /// The dialect namespace: the text before the first dot.
  StringRef getDialectNamespace() const;
  Dialect* getDialect() const { return impl->dialect; }
  TypeID getTypeID() const { return impl->typeID; }
  ZelkorContext* getContext() const { return impl->name.getContext(); }
  OperationModel* getModel() const { return impl->model.get(); }
  /// The names of the properties record's fields, in record order.
  ArrayRef<StringAttr> getAttributeNames() const {
    return impl->attributeNames;
  }
  bool hasTrait(TypeID trait) const {
    return (impl->traitFilter & filterBit(trait)) && hasListedTrait(trait);
  }
  template <template <typename> class Trait> bool hasTrait() const {
    return hasTrait(TypeID::get<Trait>());
  }
  /// The concept of an interface, or null.
  const void* getInterface(TypeID id) const {
    return (impl->interfaceFilter & filterBit(id)) ? findInterface(id)
                                                   : nullptr;
  }
  template <typename Interface> bool hasInterface() const {
    return getInterface(TypeID::get<Interface>()) != nullptr;
  }
  bool hasProperties() const { return impl->propertiesSize != 0; }
  /// The properties record's size (0 for none) and alignment.
  size_t getPropertiesSize() const { return impl->propertiesSize; }
  size_t getPropertiesAlign() const { return impl->propertiesAlign; }
  Impl* getImpl() const { return impl; }
  /// The bit of an identity in a name's filters.
  static uint64_t filterBit(TypeID id) {
    return uint64_t(1) << filterIndex(id);
  }
  /// The position of that bit.
  static unsigned filterIndex(TypeID id) {
    auto bits = reinterpret_cast<uintptr_t>(id.getAsOpaquePointer());
    return (bits ^ (bits >> 6)) & 63;
  }

  bool operator==(const OperationName& o) const { return impl == o.impl; }
  bool operator!=(const OperationName& o) const { return impl != o.impl; }
  void print(raw_ostream& os) const { os << getStringRef(); }

private:
  bool hasListedTrait(TypeID trait) const;
  const void* findInterface(TypeID id) const;

  Impl* impl = nullptr;
};

inline raw_ostream& operator<<(raw_ostream& os, OperationName n) {
  n.print(os);
  return os;
}

/// Everything needed to create an operation: filled by builders and the
/// parser, then handed to `Operation::create` / `OpBuilder::create`.
class OperationState {
public:
  OperationState(Location location, StringRef name);
  OperationState(Location location, OperationName name);
  OperationState(const OperationState&) = delete;
  ~OperationState();

  ZelkorContext* getContext() const { return location.getContext(); }

  void addOperands(ValueRange values);
  void addOperand(Value v) { operands.push_back(v); }
  void addTypes(TypeRange types);
  void addType(Type t) { types.push_back(t); }
  void addAttribute(StringRef name, Attribute value);
  void addAttribute(StringAttr name, Attribute value) {
    attributes.append(name, value);
  }
  void addAttributes(ArrayRef<NamedAttribute> attrs) {
    attributes.append(attrs.begin(), attrs.end());
  }
  Region* addRegion();
  void addRegion(std::unique_ptr<Region>&& region);

  /// The properties record being gathered, created (empty, no defaults) on
  /// first use.
  template <typename T> T& getOrAddProperties() {
    if (!properties) {
      T* p = new T();
      properties = p;
      propertiesDeleter = [](void* q) { delete static_cast<T*>(q); };
      propertiesID = TypeID::get<T>();
    }
    return *static_cast<T*>(properties);
  }
  /// Lets the state refer to a record owned by the caller (no copy).
  template <typename T> void useProperties(T& record) {
    releaseProperties();
    properties = &record;
    propertiesID = TypeID::get<T>();
  }
  /// Takes ownership of a record allocated through the op's model (a null
  /// `deleter`: lends it, which the state only refers to).
  void takeOwnedProperties(OpaqueProperties record, void (*deleter)(void*),
                           TypeID id) {
    releaseProperties();
    properties = record;
    propertiesDeleter = deleter;
    propertiesID = id;
  }
  OpaqueProperties getRawProperties() const { return properties; }
  TypeID getPropertiesTypeID() const { return propertiesID; }

  Location location;
  OperationName name;
  SmallVector<Value, 4> operands;
  SmallVector<Type, 2> types;
  NamedAttrList attributes;
  SmallVector<std::unique_ptr<Region>, 1> regions;
  /// Set by the parser: entries of `attributes` that carry inherent names
  /// fill the record's fields that are still empty when the op is created.
  bool fillPropertiesFromAttributes = false;

private:
  void releaseProperties() {
    if (properties && propertiesDeleter)
      propertiesDeleter(properties);
    properties = nullptr;
    propertiesDeleter = nullptr;
  }
  OpaqueProperties properties = nullptr;
  void (*propertiesDeleter)(void*) = nullptr;
  TypeID propertiesID;
};

} // namespace zelkor

#endif
