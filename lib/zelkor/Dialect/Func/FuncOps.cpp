// The `func` dialect: functions and returns, their properties and forms.

#include "zelkor/Dialect/Func/FuncOps.h"

#include "zelkor/IR/ZelkorContext.h"

namespace zelkor::func {

//===----------------------------------------------------------------------===//
// FuncDialect
//===----------------------------------------------------------------------===//

FuncDialect::FuncDialect(ZelkorContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<FuncDialect>()) {
  addOperations<FuncOp, ReturnOp>();
  // Index i here has to mean the same field as index i of kFuncFields, because the hooks use one
  // index for both arrays.
  ArrayRef<StringRef> fields = FuncOp::getAttributeNames();
  for (size_t i = 0; i < fields.size(); ++i)
    funcFieldNames[i] = StringAttr::get(ctx, fields[i]);
  // The order must match the keyword list in FuncOp::parse, which picks a ready-made name by the
  // index of the keyword it read.
  const StringRef visibilities[] = {"private", "nested", "public"};
  for (size_t i = 0; i < 3; ++i)
    visibilityNames[i] = StringAttr::get(ctx, visibilities[i]);
}

// Remembers just the last signature, so a run of functions with the same type skips building it
// again. For signatures A, A, B, A the second call is answered from memory and the fourth is built
// anew.
TypeAttr FuncDialect::getFunctionTypeAttr(ArrayRef<Type> inputs,
                                          ArrayRef<Type> results) {
  if (lastFunctionType) {
    // The cast relies on the assignment below, which wraps a FunctionType.
    auto last = cast<FunctionType>(lastFunctionType.getValue());
    if (last.getInputs() == inputs && last.getResults() == results)
      return lastFunctionType;
  }
  lastFunctionType =
      TypeAttr::get(FunctionType::get(getContext(), inputs, results));
  return lastFunctionType;
}

//===----------------------------------------------------------------------===//
// FuncOp: the properties record
//===----------------------------------------------------------------------===//

namespace {
// Both layers are tested: a TypeAttr that wraps i32 is refused. The argument must not be null, so
// the verifying hooks test for that first.
bool isFunctionTypeAttr(Attribute a) {
  auto t = dyn_cast<TypeAttr>(a);
  return t && isa<FunctionType>(t.getValue());
}
bool isStringAttr(Attribute a) { return isa<StringAttr>(a); }

/// The record's fields, in record (alphabetical) order, with the check and
/// summary of each; every properties hook walks this table.
struct FuncField {
  StringRef name;
  // A pointer to member lets one loop read or write any field, as `props.*field.member`.
  Attribute FuncOp::Properties::*member;
  // Consulted by verifyInvariantsImpl; the conversion and inherent-attribute hooks let a required
  // field be absent.
  bool required;
  bool (*satisfies)(Attribute);
  StringRef summary;
};
// The order carries meaning: getPropertiesAsAttr passes entries collected in this order to
// getWithSorted, and the dialect's field names are matched to it by index. A new field also has to
// go into getAttributeNames at the same position, and into computePropertiesHash.
const FuncField kFuncFields[] = {
    {"function_type", &FuncOp::Properties::function_type, true,
     isFunctionTypeAttr, "type attribute of function type"},
    {"sym_name", &FuncOp::Properties::sym_name, true, isStringAttr,
     "string attribute"},
    {"sym_visibility", &FuncOp::Properties::sym_visibility, false, isStringAttr,
     "string attribute"},
};
constexpr size_t kNumFuncFields = sizeof(kFuncFields) / sizeof(kFuncFields[0]);

/// The field names made once by `ctx`'s func dialect, or null when that
/// dialect is not loaded (the hooks then make each name as they go).
const StringAttr* getFieldNames(ZelkorContext* ctx) {
  Dialect* dialect =
      ctx ? ctx->getLoadedDialect(FuncDialect::getDialectNamespace()) : nullptr;
  // The namespace alone does not prove the class, so the type ID is compared before the
  // static_cast below.
  if (!dialect || dialect->getTypeID() != TypeID::get<FuncDialect>())
    return nullptr;
  // The pointer refers to the dialect's own array and is indexed like kFuncFields.
  return static_cast<FuncDialect*>(dialect)->getFuncFieldNames().data();
}

/// The field called `name`, or -1. The names differ in length, so at most
/// one is compared.
int findField(StringRef name) {
  // The lengths are 13, 8 and 14, so a name of 8 characters is compared with `sym_name` alone and
  // one of 7 with none.
  for (size_t i = 0; i < kNumFuncFields; ++i)
    if (kFuncFields[i].name.size() == name.size() &&
        kFuncFields[i].name == name)
      return static_cast<int>(i);
  return -1;
}

/// The field named by `name`, or -1; the names made by the dialect match
/// by address, any other by text.
int findField(const StringAttr* names, StringAttr name) {
  // A miss here is not final: a name that differs by address, or a null `names`, goes on to the
  // comparison by text.
  if (names)
    for (size_t i = 0; i < kNumFuncFields; ++i)
      if (names[i] == name)
        return static_cast<int>(i);
  return findField(name.getValue());
}
} // namespace

// Same names and order as kFuncFields; the dialect constructor builds its field names from this
// list.
ArrayRef<StringRef> FuncOp::getAttributeNames() {
  static const StringRef names[] = {"function_type", "sym_name",
                                    "sym_visibility"};
  return names;
}

hash_code FuncOp::computePropertiesHash(const Properties& props) {
  return hash_combine(props.function_type, props.sym_name,
                      props.sym_visibility);
}

// Names that are not fields are skipped, and fields missing from the dictionary keep their current
// value. Whether the required ones are set is for verifyInvariantsImpl to decide.
LogicalResult FuncOp::setPropertiesFromAttr(Properties& props, Attribute attr,
                                            DiagnosticCallback emitError) {
  auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
  if (!dict) {
    emitError() << "expected DictionaryAttr to set properties";
    return failure();
  }
  // The entries are sorted by name, as the fields are, so one walk meets
  // the fields in the order a lookup of each would.
  const StringAttr* names = getFieldNames(dict.getContext());
  for (const NamedAttribute& entry : dict) {
    int index = findField(names, entry.getName());
    if (index < 0)
      continue;
    const FuncField& field = kFuncFields[index];
    Attribute value = entry.getValue();
    // Each field is stored as it is met, so an invalid `sym_name` is reported after
    // `function_type` has already been written to `props`.
    if (!field.satisfies(value)) {
      emitError() << "Invalid attribute `" << field.name
                  << "` in property conversion: " << value;
      return failure();
    }
    props.*field.member = value;
  }
  return success();
}

// Unset fields are left out, and walking the table in order leaves the entries sorted by name.
// getPropertiesAsAttr depends on that order.
bool FuncOp::getPropertiesAsEntries(ZelkorContext* ctx, const Properties& props,
                                    SmallVectorImpl<NamedAttribute>& entries) {
  const StringAttr* names = getFieldNames(ctx);
  entries.clear();
  for (size_t i = 0; i < kNumFuncFields; ++i)
    if (Attribute value = props.*kFuncFields[i].member)
      entries.emplace_back(
          names ? names[i] : StringAttr::get(ctx, kFuncFields[i].name), value);
  return true;
}

Attribute FuncOp::getPropertiesAsAttr(ZelkorContext* ctx,
                                      const Properties& props) {
  SmallVector<NamedAttribute, 3> entries;
  getPropertiesAsEntries(ctx, props, entries);
  // A record with no field set becomes a null attribute, not an empty dictionary.
  if (entries.empty())
    return {};
  return DictionaryAttr::getWithSorted(ctx, entries);
}

// A known but unset field, such as `sym_visibility` on a function without one, returns an optional
// holding null; nullopt means that the name is no field at all.
std::optional<Attribute> FuncOp::getInherentAttr(ZelkorContext*,
                                                 const Properties& props,
                                                 StringRef name) {
  int index = findField(name);
  if (index < 0)
    return std::nullopt;
  return props.*kFuncFields[index].member;
}

// The value is not checked here. Null unsets the field, as the other hooks read null as absent.
void FuncOp::setInherentAttr(Properties& props, StringRef name,
                             Attribute value) {
  int index = findField(name);
  if (index >= 0)
    props.*kFuncFields[index].member = value;
}

void FuncOp::populateInherentAttrs(ZelkorContext* ctx, const Properties& props,
                                   NamedAttrList& attrs) {
  const StringAttr* names = getFieldNames(ctx);
  for (size_t i = 0; i < kNumFuncFields; ++i) {
    Attribute value = props.*kFuncFields[i].member;
    if (!value)
      continue;
    // Names made by the dialect are reused when there are any; otherwise the field's text is
    // passed instead.
    if (names)
      attrs.append(names[i], value);
    else
      attrs.append(kFuncFields[i].name, value);
  }
}

// Looks only at fields present in the list, so an absent required field passes. FuncOp::parse
// calls it on the attributes it has just read, before an op exists.
LogicalResult FuncOp::verifyInherentAttrs(OperationName, NamedAttrList& attrs,
                                          DiagnosticCallback emitError) {
  // A function's text rarely has attributes after `attributes`.
  if (attrs.empty())
    return success();
  for (const FuncField& field : kFuncFields) {
    Attribute value = attrs.get(field.name);
    if (value && !field.satisfies(value)) {
      emitError() << "attribute '" << field.name
                  << "' failed to satisfy constraint: " << field.summary;
      return failure();
    }
  }
  return success();
}

LogicalResult FuncOp::verifyInvariantsImpl() {
  const Properties& props = getProperties();
  // Presence is checked for the whole table before any kind, so a missing `sym_name` is reported
  // ahead of a `function_type` of the wrong kind.
  for (const FuncField& field : kFuncFields)
    if (field.required && !(props.*field.member))
      return emitOpError() << "requires attribute '" << field.name << "'";
  for (const FuncField& field : kFuncFields) {
    Attribute value = props.*field.member;
    if (value && !field.satisfies(value))
      return emitOpError() << "attribute '" << field.name
                           << "' failed to satisfy constraint: "
                           << field.summary;
  }
  return success();
}

//===----------------------------------------------------------------------===//
// FuncOp: construction and accessors
//===----------------------------------------------------------------------===//

void FuncOp::build(OpBuilder& builder, OperationState& state, StringRef name,
                   FunctionType type) {
  Properties& props = state.getOrAddProperties<Properties>();
  props.sym_name = builder.getStringAttr(name);
  props.function_type = TypeAttr::get(type);
  // The region starts empty, which makes the new function a declaration until addEntryBlock is
  // called. Visibility stays unset.
  state.addRegion();
}

FuncOp FuncOp::create(OpBuilder& builder, Location loc, StringRef name,
                      FunctionType type) {
  return builder.create<FuncOp>(loc, name, type);
}

// Null when the property is missing or is not a function type, so callers that may see an
// unverified function have to test it, as ReturnOp::verify does.
FunctionType FuncOp::getFunctionType() {
  auto attr = dyn_cast_or_null<TypeAttr>(getProperties().function_type);
  return attr ? dyn_cast<FunctionType>(attr.getValue()) : FunctionType();
}

// A missing or wrongly typed name gives an empty StringRef, so the name can be used in messages
// about an invalid function.
StringRef FuncOp::getSymName() {
  auto attr = dyn_cast_or_null<StringAttr>(getProperties().sym_name);
  return attr ? attr.getValue() : StringRef();
}

// Turns a declaration into a definition with one argument per input, each at the function's
// location. Every call appends a block while verify accepts just one, so call it once. The
// function type must already be set, and the caller still has to end the block with a return.
Block* FuncOp::addEntryBlock() {
  Block& block = getBody().emplaceBlock();
  for (Type input : getFunctionType().getInputs())
    block.addArgument(input, getLoc());
  return &block;
}

LogicalResult FuncOp::verify() {
  Region& body = getBody();
  // A declaration has no body to check.
  if (body.empty())
    return success();
  if (!body.hasOneBlock())
    return emitOpError("expects a body of one block");
  Block& entry = body.front();
  // The function type must be present here, as its inputs are read without a test.
  ArrayRef<Type> inputs = getFunctionType().getInputs();
  // Comparing the counts first keeps getArgument(i) in range in the loop below.
  if (entry.getNumArguments() != inputs.size())
    return emitOpError() << "entry block must have " << inputs.size()
                         << " arguments to match the function signature";
  for (unsigned i = 0; i < inputs.size(); ++i)
    if (entry.getArgument(i).getType() != inputs[i])
      return emitOpError() << "type of entry block argument #" << i << " ("
                           << entry.getArgument(i).getType()
                           << ") must match the type of the corresponding "
                              "argument in the function signature ("
                           << inputs[i] << ")";
  // The empty test has to come first, because back() needs a block with at least one op.
  if (entry.empty() || !isa<ReturnOp>(&entry.back()))
    return emitOpError("expects its body to end with 'func.return'");
  return success();
}

//===----------------------------------------------------------------------===//
// FuncOp: custom form
//===----------------------------------------------------------------------===//

// func.func [private|nested|public] @name(%arg0: type, ...) [-> results]
//           [attributes {...}] [{ body }]
// A declaration lists its argument types without names.

ParseResult FuncOp::parse(OpAsmParser& parser, OperationState& state) {
  ZelkorContext* ctx = parser.getContext();
  Properties& props = state.getOrAddProperties<Properties>();
  Dialect* dialect = state.name.getDialect();
  // Null when the name has no dialect or one of another class; the parser then makes the names and
  // the function type itself.
  FuncDialect* funcDialect =
      dialect && dialect->getTypeID() == TypeID::get<FuncDialect>()
          ? static_cast<FuncDialect*>(dialect)
          : nullptr;
  ArrayRef<StringAttr> visibilityNames;
  if (funcDialect)
    visibilityNames = funcDialect->getVisibilityNames();
  const StringRef visibilities[] = {"private", "nested", "public"};
  // At most one keyword is taken. Without one the property stays null, and print writes no
  // visibility.
  for (size_t i = 0; i < 3; ++i)
    if (succeeded(parser.parseOptionalKeyword(visibilities[i]))) {
      props.sym_visibility = visibilityNames.empty()
                                 ? StringAttr::get(ctx, visibilities[i])
                                 : visibilityNames[i];
      break;
    }
  StringAttr name;
  if (parser.parseSymbolName(name))
    return failure();
  props.sym_name = name;

  // Named arguments (`%arg0: i32`) for a definition, bare types for a
  // declaration; the first entry decides.
  SmallVector<OpAsmParser::Argument, 8> arguments;
  SmallVector<Type, 8> inputs;
  // Set by the first entry and fixed from then on. In `(%a: i32, i64)` the first entry sets it to
  // true; the second starts a type, so `named == isType` holds and the error is raised.
  bool named = false;
  if (parser.parseLParen())
    return failure();
  if (failed(parser.parseOptionalRParen())) {
    do {
      // Asked before anything is consumed, since the answer decides which parser reads the entry.
      bool isType = parser.startsFullType();
      if (inputs.empty())
        named = !isType;
      else if (named == isType)
        return parser.emitError(parser.getCurrentLocation(),
                                "expected either named arguments or "
                                "bare types, not both");
      if (named) {
        // Read in place: a function that fails to parse drops the list.
        OpAsmParser::Argument& argument = arguments.emplace_back();
        if (parser.parseArgument(argument))
          return failure();
        // Filled for both forms, because the function type is built from `inputs` alone and the
        // test for the first entry relies on it.
        inputs.push_back(argument.type);
      } else {
        Type type;
        if (parser.parseType(type))
          return failure();
        inputs.push_back(type);
      }
    } while (succeeded(parser.parseOptionalComma()));
    if (parser.parseRParen())
      return failure();
  }

  SmallVector<Type, 2> results;
  if (succeeded(parser.parseOptionalArrow())) {
    // Three forms are read: `-> i32`, `-> (i32, i64)` and `-> ()`, the last giving no results,
    // just like leaving out the arrow.
    if (succeeded(parser.parseOptionalLParen())) {
      // For `()` the optional parenthesis succeeds and the rest is skipped; otherwise at least one
      // type and the closing parenthesis have to follow.
      if (failed(parser.parseOptionalRParen()) &&
          (parser.parseTypeList(results) || parser.parseRParen()))
        return failure();
    } else {
      Type result;
      if (parser.parseType(result))
        return failure();
      results.push_back(result);
    }
  }
  props.function_type =
      funcDialect ? funcDialect->getFunctionTypeAttr(inputs, results)
                  : TypeAttr::get(FunctionType::get(ctx, inputs, results));

  // Taken before the dictionary, so an error about one of its attributes points at where it
  // starts.
  SMLoc attrLoc = parser.getCurrentLocation();
  if (parser.parseOptionalAttrDictWithKeyword(state.attributes))
    return failure();
  // There is no op to call emitOpError on yet, so the callback writes the `'func.func' op ` prefix
  // that the hook's message continues.
  if (failed(verifyInherentAttrs(state.name, state.attributes, [&]() {
        return parser.emitError(attrLoc)
               << "'" << state.name.getStringRef() << "' op ";
      })))
    return failure();

  // Added for a declaration too, where it stays empty, so that a parsed function has the same
  // single region as a built one.
  Region* body = state.addRegion();
  // parseOptionalRegion fails both when there is no body and when the body is malformed. If the
  // position has not moved since here, nothing was read and this is a declaration.
  SMLoc bodyLoc = parser.getCurrentLocation();
  // The named arguments are handed over so that the body can refer to them; for bare types the
  // list is empty.
  if (succeeded(parser.parseOptionalRegion(*body, arguments)))
    return success();
  if (parser.getCurrentLocation() != bodyLoc)
    return failure(); // the body started but was malformed
  return success();
}

void FuncOp::print(OpAsmPrinter& printer) {
  Properties& props = getProperties();
  // Printed as stored, `public` too, so that the text reads back as the IR.
  if (auto visibility = dyn_cast_or_null<StringAttr>(props.sym_visibility))
    printer << " " << visibility.getValue();
  printer << " ";
  printer.printSymbolName(getSymName());
  printer << "(";
  // Printing needs a function type, and a definition needs as many entry block arguments as that
  // type has inputs.
  FunctionType type = getFunctionType();
  ArrayRef<Type> inputs = type.getInputs();
  // Decides the form of the argument list: null prints bare types, otherwise the arguments are
  // printed from the entry block. Both read back through FuncOp::parse.
  Block* entry = isDeclaration() ? nullptr : &getBody().front();
  for (unsigned i = 0; i < inputs.size(); ++i) {
    if (i)
      printer << ", ";
    if (!entry)
      printer << inputs[i];
    else
      printer.printRegionArgument(entry->getArgument(i));
  }
  printer << ")";
  ArrayRef<Type> results = type.getResults();
  if (!results.empty()) {
    printer << " -> ";
    // A single result that is itself a function type needs the parentheses. Written as `-> (i32)
    // -> i32`, it would be read by parse as the result list `(i32)` with text left over, so it is
    // printed as `-> ((i32) -> i32)`.
    if (results.size() == 1 && !isa<FunctionType>(results[0])) {
      printer << results[0];
    } else {
      printer << "(";
      for (unsigned i = 0; i < results.size(); ++i) {
        if (i)
          printer << ", ";
        printer << results[i];
      }
      printer << ")";
    }
  }
  // Most functions have no attributes but their own.
  ArrayRef<NamedAttribute> attrs = getOperation()->getDiscardableAttrs();
  if (!attrs.empty())
    printer.printOptionalAttrDictWithKeyword(attrs, getAttributeNames());
  if (entry) {
    printer << " ";
    // The entry block's arguments are left out, since the signature has already printed them.
    printer.printRegion(getBody(), /*printEntryBlockArgs=*/false,
                        /*printBlockTerminators=*/true);
  }
}

//===----------------------------------------------------------------------===//
// ReturnOp
//===----------------------------------------------------------------------===//

void ReturnOp::build(OpBuilder&, OperationState& state, ValueRange operands) {
  state.addOperands(operands);
}

ReturnOp ReturnOp::create(OpBuilder& builder, Location loc,
                          ValueRange operands) {
  return builder.create<ReturnOp>(loc, operands);
}

ParseResult ReturnOp::parse(OpAsmParser& parser, OperationState& state) {
  SmallVector<OpAsmParser::UnresolvedOperand, 4> operands;
  // Marks the start of the operand list, which is where a mismatch of counts is reported.
  SMLoc loc = parser.getCurrentLocation();
  if (parser.parseOperandList(operands))
    return failure();
  // A bare `func.return` has no colon or types after it, matching print, which writes nothing for
  // an op without operands.
  if (operands.empty())
    return success();
  SmallVector<Type, 4> types;
  if (parser.parseColonTypeList(types))
    return failure();
  // The list reports a count that differs; one that matches, the usual
  // case, is resolved operand by operand.
  if (operands.size() != types.size())
    return parser.resolveOperands(operands, types, loc, state.operands);
  // The counts are equal here, so types[i] is in range. Each call adds its operand to
  // state.operands in the order written.
  for (size_t i = 0; i < operands.size(); ++i)
    if (parser.resolveOperand(operands[i], types[i], state.operands))
      return failure();
  return success();
}

void ReturnOp::print(OpAsmPrinter& printer) {
  Operation* op = getOperation();
  // Stopping here also leaves out the colon, which parse expects only after operands.
  if (op->getNumOperands() == 0)
    return;
  printer << " ";
  printer.printOperands(op->getOperands());
  printer << " : ";
  bool first = true;
  for (Value v : op->getOperands()) {
    if (!first)
      printer << ", ";
    first = false;
    printer << v.getType();
  }
}

// Only the immediate parent is considered: a return inside another op within the function is
// refused, even though a function encloses it further out.
LogicalResult ReturnOp::verify() {
  auto function = dyn_cast_or_null<FuncOp>(getOperation()->getParentOp());
  if (!function)
    return emitOpError("expects parent op 'func.func'");
  // The printer checks ops one by one, so the function may be invalid here.
  FunctionType type = function.getFunctionType();
  // Without this test, reading the results below would use a null type.
  if (!type)
    return emitOpError("expects its function to have a type");
  ArrayRef<Type> results = type.getResults();
  Operation* op = getOperation();
  // Checked before the loop, so that getOperand(i) stays in range for each result.
  if (op->getNumOperands() != results.size())
    return emitOpError() << "has " << op->getNumOperands()
                         << " operands, but enclosing function (@"
                         << function.getSymName() << ") returns "
                         << results.size();
  for (unsigned i = 0; i < results.size(); ++i)
    if (op->getOperand(i).getType() != results[i])
      return emitOpError() << "type of return operand " << i << " ("
                           << op->getOperand(i).getType()
                           << ") doesn't match function result type ("
                           << results[i] << ") in function @"
                           << function.getSymName();
  return success();
}

// Adds no entry, so a return declares no memory effect.
void ReturnOp::getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) {}

} // namespace zelkor::func
