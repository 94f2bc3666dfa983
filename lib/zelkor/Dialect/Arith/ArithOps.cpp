// The `arith` dialect: the constant op, its forms, checks and properties.

#include "zelkor/Dialect/Arith/ArithOps.h"

#include "zelkor/IR/ZelkorContext.h"

namespace zelkor::arith {

//===----------------------------------------------------------------------===//
// ArithDialect
//===----------------------------------------------------------------------===//

ArithDialect::ArithDialect(ZelkorContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<ArithDialect>()) {
  addOperations<ConstantOp>();
}

// Returns a null op when isBuildableWith refuses the pair, so a caller has to test the result
// before using it.
Operation* ArithDialect::materializeConstant(OpBuilder& builder,
                                             Attribute value, Type type,
                                             Location loc) {
  return ConstantOp::materialize(builder, value, type, loc);
}

//===----------------------------------------------------------------------===//
// ConstantOp: construction
//===----------------------------------------------------------------------===//

ArrayRef<StringRef> ConstantOp::getAttributeNames() {
  // Static storage, because the returned ArrayRef refers to the array without owning it.
  static const StringRef names[] = {"value"};
  return names;
}

// Shared by isBuildableWith and verifyInvariantsImpl, so a type accepted when materializing is
// also accepted when verifying. Signed and unsigned integer types are refused; only signless ones
// pass.
static bool isConstantType(Type type) {
  return type.isIndex() || type.isSignlessInteger() || isa<FloatType>(type);
}

// The value's own type must equal `type` exactly, as nothing is converted: `4 : i32` asked for as
// i64 is refused. Null arguments give false instead of reaching the casts below.
bool ConstantOp::isBuildableWith(Attribute value, Type type) {
  if (!value || !type || !isConstantType(type))
    return false;
  if (auto i = dyn_cast<IntegerAttr>(value))
    return i.getType() == type && type.isIntOrIndex();
  if (auto f = dyn_cast<FloatAttr>(value))
    return f.getType() == type && isa<FloatType>(type);
  return false;
}

// The checked way in: a pair that does not fit gives a null op and creates nothing, whereas build
// and create take their arguments as given.
ConstantOp ConstantOp::materialize(OpBuilder& builder, Attribute value,
                                   Type type, Location loc) {
  if (!isBuildableWith(value, type))
    return ConstantOp();
  // The conversion to TypedAttr relies on the check above, which lets through just IntegerAttr and
  // FloatAttr.
  return create(builder, loc, type, TypedAttr(value));
}

// Taking the result type from the value makes the two agree by construction, as
// verifyInvariantsImpl demands. The value must not be null, since its type is read here.
void ConstantOp::build(OpBuilder& builder, OperationState& state,
                       TypedAttr value) {
  build(builder, state, value.getType(), value);
}

// Nothing is compared here: a `type` that differs from the value's own is stored as given and is
// reported by verifyInvariantsImpl.
void ConstantOp::build(OpBuilder&, OperationState& state, Type type,
                       TypedAttr value) {
  state.getOrAddProperties<Properties>().value = value;
  state.addType(type);
}

ConstantOp ConstantOp::create(OpBuilder& builder, Location loc,
                              TypedAttr value) {
  return builder.create<ConstantOp>(loc, value);
}

ConstantOp ConstantOp::create(OpBuilder& builder, Location loc, Type type,
                              TypedAttr value) {
  return builder.create<ConstantOp>(loc, type, value);
}

// The property is held as a plain Attribute, so the cast gives null both for a missing value and
// for one of the wrong kind.
TypedAttr ConstantOp::getValue() {
  return dyn_cast_or_null<TypedAttr>(getProperties().value);
}

//===----------------------------------------------------------------------===//
// ConstantOp: hooks
//===----------------------------------------------------------------------===//

// The custom form is the optional attribute dictionary, then the value with
// its type: `arith.constant {tag} 4 : index`. An `i1` value is written
// `true` or `false`, without its type.

ParseResult ConstantOp::parse(OpAsmParser& parser, OperationState& state) {
  if (parser.parseOptionalAttrDict(state.attributes))
    return failure();
  // Taken before the value is read, so that the error below points at its start and not past its
  // end.
  SMLoc loc = parser.getCurrentLocation();
  Attribute value;
  if (parser.parseAttribute(value))
    return failure();
  // parseAttribute takes an attribute of any kind, so the kind has to be checked afterwards.
  auto typed = dyn_cast<TypedAttr>(value);
  if (!typed)
    return parser.emitError(loc, "expected an integer or floating-point value");
  state.getOrAddProperties<Properties>().value = typed;
  // The form spells the type once: `4 : index` sets both the value and an index result.
  state.addType(typed.getType());
  return success();
}

void ConstantOp::print(OpAsmPrinter& printer) {
  // Nearly every constant has no discardable attribute: skip the call then.
  ArrayRef<NamedAttribute> attrs = getOperation()->getDiscardableAttrs();
  if (!attrs.empty())
    printer.printOptionalAttrDict(attrs);
  printer << " ";
  // Printing needs a value to be present, since its type is read just below.
  TypedAttr value = getValue();
  printer.printAttributeWithoutType(value);
  Type type = value.getType();
  // Reading the text back takes the result type from this suffix; `true` and `false` already imply
  // i1.
  if (!type.isSignlessInteger(1))
    printer << " : " << type;
}

// Each check prepares the next: presence, then kind, then the result type, then equality. The
// final cast<TypedAttr> is valid because the second check has passed.
LogicalResult ConstantOp::verifyInvariantsImpl() {
  Attribute value = getProperties().value;
  if (!value)
    return emitOpError("requires attribute 'value'");
  if (!isa<TypedAttr>(value))
    return emitOpError("attribute 'value' failed to satisfy constraint: "
                       "integer or floating-point attribute");
  Type type = getOperation()->getResult(0).getType();
  if (!isConstantType(type))
    return emitOpError() << "result #0 must be signless integer, index or "
                            "floating-point, but got "
                         << type;
  if (cast<TypedAttr>(value).getType() != type)
    return emitOpError(
        "failed to verify that all of {value, result} have same type");
  return success();
}

// Leaves the list empty, so the op declares no memory effect.
void ConstantOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) {}

namespace {
/// Writes `value` in decimal at the end of `buf` (which ends at `end`) and
/// returns where the digits start.
char* formatDecimalBackwards(char* end, int64_t value) {
  // Negating in unsigned arithmetic avoids signed overflow for the smallest value: for -2^63, 0 -
  // 2^63 wraps to 2^63, the right magnitude.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  char* p = end;
  // The body runs at least once, so that zero gives the digit `0` and not an empty string.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    *--p = '-';
  return p;
}

/// The hint of an integer constant, `c<value>` for index and
/// `c<value>_i<width>` for signless integers of at most 64 bits, written
/// into `buf` without touching the heap; empty for any other value, whose
/// hint takes the general path.
StringRef formatIntegerHint(IntegerAttr attr, char (&buf)[48]) {
  Type type = attr.getType();
  const APInt& value = attr.getValue();
  unsigned width = value.getBitWidth();
  bool index = type.isIndex();
  auto integer = dyn_cast<IntegerType>(type);
  // getSExtValue below needs a value that fits in 64 bits, so wider ones are turned away first. An
  // empty result sends the caller to the general path.
  if (width == 0 || width > 64 || !(index || (integer && integer.isSignless())))
    return {};
  // The width goes at the end, then the value before it.
  char* end = buf + sizeof(buf);
  // The longest hint is 25 characters: `c`, a sign, 19 digits, `_i` and a two-digit width. No
  // terminator is written, as the StringRef carries the length.
  char* p = end;
  if (!index) {
    p = formatDecimalBackwards(p, integer.getWidth());
    *--p = 'i';
    *--p = '_';
  }
  // Values are read as signed: an i8 with all bits set gives `c-1_i8`.
  p = formatDecimalBackwards(p, value.getSExtValue());
  *--p = 'c';
  // The result points into the caller's `buf` and is valid no longer than that buffer.
  return StringRef(p, static_cast<size_t>(end - p));
}
} // namespace

void ConstantOp::getAsmResultNames(OpAsmSetValueNameFn setName) {
  auto intAttr = dyn_cast_or_null<IntegerAttr>(getProperties().value);
  Value result = getOperation()->getResult(0);
  // This has to come before the general integer case, which reads a single set bit as signed and
  // would name true `c-1_i1`.
  if (intAttr && intAttr.getType().isSignlessInteger(1)) {
    setName(result, intAttr.getValue().isZero() ? "false" : "true");
    return;
  }
  // Reached for floating-point values and also when the value is missing, so naming works on an op
  // that has not been verified.
  if (!intAttr) {
    setName(result, "cst");
    return;
  }
  char buf[48];
  StringRef hint = formatIntegerHint(intAttr, buf);
  if (!hint.empty()) {
    setName(result, hint);
    return;
  }
  // Handles integers wider than 64 bits and those that are not signless; a 128-bit 5 becomes
  // `c5_i128`.
  std::string name;
  raw_string_ostream os(name);
  os << 'c' << intAttr.getValue().toString(/*isSigned=*/true);
  if (!intAttr.getType().isIndex())
    os << '_' << intAttr.getType();
  setName(result, name);
}

//===----------------------------------------------------------------------===//
// ConstantOp: properties record
//===----------------------------------------------------------------------===//

hash_code ConstantOp::computePropertiesHash(const Properties& props) {
  return hash_combine(props.value);
}

// A dictionary without the value entry succeeds and leaves `props` as it was; its presence is
// checked by verifyInvariantsImpl. Other names are ignored.
LogicalResult ConstantOp::setPropertiesFromAttr(Properties& props,
                                                Attribute attr,
                                                DiagnosticCallback emitError) {
  auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
  if (!dict) {
    emitError() << "expected DictionaryAttr to set properties";
    return failure();
  }
  if (Attribute value = dict.get(getValueAttrName())) {
    // Checked before the store, so a failed conversion leaves `props` unchanged.
    if (!isa<TypedAttr>(value)) {
      emitError() << "Invalid attribute `value` in property conversion: "
                  << value;
      return failure();
    }
    props.value = value;
  }
  return success();
}

bool ConstantOp::getPropertiesAsEntries(
    ZelkorContext* ctx, const Properties& props,
    SmallVectorImpl<NamedAttribute>& entries) {
  entries.clear();
  if (props.value)
    entries.emplace_back(StringAttr::get(ctx, getValueAttrName()), props.value);
  return true;
}

// Gives a null attribute, not an empty dictionary, when no value is set. With at most one entry,
// the order getWithSorted expects holds by itself.
Attribute ConstantOp::getPropertiesAsAttr(ZelkorContext* ctx,
                                          const Properties& props) {
  SmallVector<NamedAttribute, 1> entries;
  getPropertiesAsEntries(ctx, props, entries);
  if (entries.empty())
    return {};
  return DictionaryAttr::getWithSorted(ctx, entries);
}

// An unset value still returns an optional that holds a null attribute; nullopt is kept for names
// that are not inherent to this op.
std::optional<Attribute> ConstantOp::getInherentAttr(ZelkorContext*,
                                                     const Properties& props,
                                                     StringRef name) {
  if (name == getValueAttrName())
    return props.value;
  return std::nullopt;
}

// Stores without checking the kind, which is left to verifyInvariantsImpl. A null value unsets the
// property, and other names are ignored.
void ConstantOp::setInherentAttr(Properties& props, StringRef name,
                                 Attribute value) {
  if (name == getValueAttrName())
    props.value = value;
}

void ConstantOp::populateInherentAttrs(ZelkorContext*, const Properties& props,
                                       NamedAttrList& attrs) {
  if (props.value)
    attrs.append(getValueAttrName(), props.value);
}

// A missing value passes here, since this hook checks just what the list holds. It changes neither
// the list nor any properties.
LogicalResult ConstantOp::verifyInherentAttrs(OperationName,
                                              NamedAttrList& attrs,
                                              DiagnosticCallback emitError) {
  Attribute value = attrs.get(getValueAttrName());
  if (value && !isa<TypedAttr>(value)) {
    emitError() << "attribute 'value' failed to satisfy constraint: integer "
                   "or floating-point attribute";
    return failure();
  }
  return success();
}

} // namespace zelkor::arith
