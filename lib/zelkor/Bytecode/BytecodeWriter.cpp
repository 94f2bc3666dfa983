// Writes an operation and everything nested in it as bytecode; the layout is
// described in docs/bytecode.md.

#include "BytecodeEncoding.h"
#include "PointerMap.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/IR/Interfaces.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace zelkor {

using namespace bytecode;

namespace {

constexpr uint32_t kUndefined = UINT32_MAX;

/// What the writer tracks per value: its number, the forward-reference slot
/// it was first used through (if it was used before being defined), and its
/// last use written so far, to tell whether reading recreates its use list
/// in the same order.
struct ValueInfo {
  uint32_t id = kUndefined;
  uint32_t forwardSlot = kUndefined;
  OpOperand* lastWrittenUse = nullptr;
  bool orderDiffers = false;
};

struct OpNameInfo {
  uint64_t index;
  const detail::BytecodeOpConcept* hooks;
  bool hasProperties;
};

class FileWriter final : public detail::BytecodeWriteSession {
public:
  FileWriter(ZelkorContext* ctx, int64_t version)
      : ctx(ctx), version(version) {}

  LogicalResult write(Operation* top, raw_ostream& os);

  int64_t getVersion() const override { return version; }
  uint64_t getAttributeIndex(Attribute attr) override;
  uint64_t getTypeIndex(Type type) override;
  uint64_t getStringIndex(StringRef s) override;

private:
  // Table entries.
  uint64_t addEntry(const void* handle, std::string&& payload);
  void encodeType(Type type, DialectBytecodeWriter& w);
  void encodeAttribute(Attribute attr, DialectBytecodeWriter& w);
  void encodeExtents(ArrayRef<int64_t> shape, DialectBytecodeWriter& w);
  void checkTextReadsBack(const std::string& text, const void* handle,
                          bool isType);
  void addDialect(StringRef ns);

  // IR.
  LogicalResult writeOp(Operation* op, unsigned depth);
  LogicalResult writeOperand(OpOperand& use);
  void defineValue(Value v);
  void writeLocation(Location loc);
  const OpNameInfo& getOpName(OperationName name);
  void writeUseListOrders(std::string& out, Operation* top);

  ZelkorContext* ctx;
  int64_t version;

  // The first attribute or type stored by its text that does not read back
  // as itself; the file is then refused.
  std::string unreadableText;

  std::deque<std::string> ownedStrings;
  std::unordered_map<std::string_view, uint64_t> stringIndex;
  std::vector<std::string_view> strings;

  PointerMap<uint64_t> entryIndex; // index + 1
  std::string entries;
  uint64_t numEntries = 0;

  std::unordered_map<std::string_view, uint64_t> dialectIndex;
  std::vector<uint64_t> dialects; // string indices
  std::unordered_map<OperationName::Impl*, OpNameInfo> opNames;
  std::vector<uint64_t> opNameStrings;

  std::string ir;
  PointerMap<ValueInfo> values;
  std::vector<uint32_t> forwardSlotIDs;
  uint32_t numValues = 0;
  uint64_t numOps = 0;
  uint32_t lastLine = 0;
};

//===----------------------------------------------------------------------===//
// Strings and table entries
//===----------------------------------------------------------------------===//

uint64_t FileWriter::getStringIndex(StringRef s) {
  auto it = stringIndex.find(s);
  if (it != stringIndex.end())
    return it->second;
  StringRef stored = ownedStrings.emplace_back(s);
  uint64_t index = strings.size();
  strings.push_back(stored);
  stringIndex.emplace(stored, index);
  return index;
}

void FileWriter::addDialect(StringRef ns) {
  if (dialectIndex.count(ns))
    return;
  uint64_t str = getStringIndex(ns);
  dialectIndex.emplace(strings[str], dialects.size());
  dialects.push_back(str);
}

uint64_t FileWriter::addEntry(const void* handle, std::string&& payload) {
  uint64_t index = numEntries++;
  entries += payload;
  entryIndex[handle] = index + 1;
  return index;
}

uint64_t FileWriter::getAttributeIndex(Attribute attr) {
  if (uint64_t* known = entryIndex.lookup(attr.getAsOpaquePointer()))
    return *known - 1;
  // Everything the attribute refers to is added first, so that every entry
  // names only earlier ones.
  std::string payload;
  DialectBytecodeWriter w(*this, payload);
  encodeAttribute(attr, w);
  return addEntry(attr.getAsOpaquePointer(), std::move(payload));
}

uint64_t FileWriter::getTypeIndex(Type type) {
  if (uint64_t* known = entryIndex.lookup(type.getAsOpaquePointer()))
    return *known - 1;
  std::string payload;
  DialectBytecodeWriter w(*this, payload);
  encodeType(type, w);
  return addEntry(type.getAsOpaquePointer(), std::move(payload));
}

void FileWriter::encodeExtents(ArrayRef<int64_t> shape,
                               DialectBytecodeWriter& w) {
  w.writeVarInt(shape.size());
  for (int64_t d : shape)
    w.writeVarInt(encodeExtent(d, kDynamic));
}

void FileWriter::encodeType(Type type, DialectBytecodeWriter& w) {
  auto kind = [&](EntryKind k) { w.writeByte(static_cast<uint8_t>(k)); };
  if (auto t = type.dyn_cast<IntegerType>()) {
    kind(EntryKind::IntegerType);
    w.writeVarInt((static_cast<uint64_t>(t.getWidth()) << 2) |
                  t.getSignedness());
  } else if (type.isa<IndexType>()) {
    kind(EntryKind::IndexType);
  } else if (auto t = type.dyn_cast<FloatType>()) {
    kind(EntryKind::FloatType);
    w.writeByte(static_cast<uint8_t>(t.getKind()));
  } else if (type.isa<NoneType>()) {
    kind(EntryKind::NoneType);
  } else if (type.isa<TokenType>()) {
    kind(EntryKind::TokenType);
  } else if (auto t = type.dyn_cast<FunctionType>()) {
    kind(EntryKind::FunctionType);
    w.writeList(t.getInputs(), [&](Type in) { w.writeType(in); });
    w.writeList(t.getResults(), [&](Type out) { w.writeType(out); });
  } else if (auto t = type.dyn_cast<RankedTensorType>()) {
    kind(EntryKind::RankedTensorType);
    encodeExtents(t.getShape(), w);
    w.writeType(t.getElementType());
    w.writeOptionalAttribute(t.getEncoding());
  } else if (auto t = type.dyn_cast<UnrankedTensorType>()) {
    kind(EntryKind::UnrankedTensorType);
    w.writeType(t.getElementType());
  } else if (auto t = type.dyn_cast<MemRefType>()) {
    kind(EntryKind::MemRefType);
    encodeExtents(t.getShape(), w);
    w.writeType(t.getElementType());
  } else if (const TypeBytecodeEncoding* enc =
                 lookupTypeBytecodeEncoding(ctx, type.getTypeID())) {
    addDialect(type.getDialect().getNamespace());
    kind(EntryKind::DialectType);
    w.writeString(type.getKindName());
    std::string params;
    DialectBytecodeWriter pw(*this, params);
    enc->write(type, pw);
    w.writeVarInt(params.size());
    w.writeBytes(params);
  } else {
    addDialect(type.getDialect().getNamespace());
    kind(EntryKind::TextType);
    std::string text;
    raw_string_ostream os(text);
    type.print(os);
    os.flush();
    checkTextReadsBack(text, type.getAsOpaquePointer(), /*isType=*/true);
    w.writeString(text);
  }
}

void FileWriter::encodeAttribute(Attribute attr, DialectBytecodeWriter& w) {
  auto kind = [&](EntryKind k) { w.writeByte(static_cast<uint8_t>(k)); };
  if (auto a = attr.dyn_cast<IntegerAttr>()) {
    kind(EntryKind::IntegerAttr);
    w.writeType(a.getType());
    const APInt& v = a.getValue();
    w.writeVarInt(v.getBitWidth());
    if (v.getBitWidth() <= 64) {
      w.writeSignedVarInt(v.getSExtValue());
    } else {
      for (uint64_t word : v.getWords())
        w.writeVarInt(word);
    }
  } else if (auto a = attr.dyn_cast<FloatAttr>()) {
    kind(EntryKind::FloatAttr);
    w.writeType(a.getType());
    w.writeFixed64(std::bit_cast<uint64_t>(a.getValueAsDouble()));
  } else if (auto a = attr.dyn_cast<StringAttr>()) {
    kind(EntryKind::StringAttr);
    w.writeString(a.getValue());
    w.writeType(a.getType());
  } else if (attr.isa<UnitAttr>()) {
    kind(EntryKind::UnitAttr);
  } else if (auto a = attr.dyn_cast<TypeAttr>()) {
    kind(EntryKind::TypeAttr);
    w.writeType(a.getValue());
  } else if (auto a = attr.dyn_cast<ArrayAttr>()) {
    kind(EntryKind::ArrayAttr);
    w.writeList(a.getValue(), [&](Attribute e) { w.writeAttribute(e); });
  } else if (auto a = attr.dyn_cast<DictionaryAttr>()) {
    kind(EntryKind::DictionaryAttr);
    w.writeList(a.getValue(), [&](const NamedAttribute& e) {
      w.writeString(e.getNameStr());
      w.writeAttribute(e.getValue());
    });
  } else if (auto a = attr.dyn_cast<SymbolRefAttr>()) {
    kind(EntryKind::SymbolRefAttr);
    w.writeString(a.getRootReference().getValue());
    w.writeList(a.getNestedReferences(),
                [&](FlatSymbolRefAttr n) { w.writeString(n.getValue()); });
  } else if (auto a = attr.dyn_cast<DenseArrayAttr>()) {
    kind(EntryKind::DenseArrayAttr);
    Type elem = a.getElementType();
    w.writeType(elem);
    w.writeVarInt(a.size());
    ArrayRef<char> raw = a.getRawData();
    if (auto i = elem.dyn_cast<IntegerType>()) {
      auto each = [&](auto tag) {
        using T = decltype(tag);
        for (size_t k = 0; k < a.size(); ++k) {
          T v;
          std::memcpy(&v, raw.data() + k * sizeof(T), sizeof(T));
          w.writeSignedVarInt(static_cast<int64_t>(v));
        }
      };
      switch (i.getWidth()) {
      case 1:
        each(bool());
        break;
      case 8:
        each(int8_t());
        break;
      case 16:
        each(int16_t());
        break;
      case 32:
        each(int32_t());
        break;
      default:
        each(int64_t());
        break;
      }
    } else {
      w.writeBytes(StringRef(raw.data(), raw.size()));
    }
  } else if (attr.isa<UnknownLoc>()) {
    kind(EntryKind::UnknownLoc);
  } else if (auto a = attr.dyn_cast<FileLineColLoc>()) {
    kind(EntryKind::FileLineColLoc);
    w.writeString(a.getFilename());
    w.writeVarInt(a.getLine());
    w.writeVarInt(a.getColumn());
  } else if (auto a = attr.dyn_cast<NameLoc>()) {
    kind(EntryKind::NameLoc);
    w.writeString(a.getName().getValue());
    w.writeAttribute(a.getChildLoc());
  } else if (const AttrBytecodeEncoding* enc =
                 lookupAttrBytecodeEncoding(ctx, attr.getTypeID())) {
    addDialect(attr.getDialect().getNamespace());
    kind(EntryKind::DialectAttr);
    w.writeString(attr.getKindName());
    std::string params;
    DialectBytecodeWriter pw(*this, params);
    enc->write(attr, pw);
    w.writeVarInt(params.size());
    w.writeBytes(params);
  } else {
    addDialect(attr.getDialect().getNamespace());
    kind(EntryKind::TextAttr);
    std::string text;
    raw_string_ostream os(text);
    attr.print(os);
    os.flush();
    checkTextReadsBack(text, attr.getAsOpaquePointer(), /*isType=*/false);
    w.writeString(text);
  }
}

/// The reader reads an entry stored by its text through the parser, in the
/// same kind of context; text that does not give the same handle back
/// would make a file that is refused or reads as other IR.
void FileWriter::checkTextReadsBack(const std::string& text,
                                    const void* handle, bool isType) {
  if (!unreadableText.empty())
    return;
  ScopedDiagnosticHandler quiet(ctx, [](Diagnostic&) { return success(); });
  const void* back = isType ? parseType(text, ctx).getAsOpaquePointer()
                            : parseAttribute(text, ctx).getAsOpaquePointer();
  if (back != handle)
    unreadableText = text;
}

//===----------------------------------------------------------------------===//
// IR
//===----------------------------------------------------------------------===//

const OpNameInfo& FileWriter::getOpName(OperationName name) {
  auto it = opNames.find(name.getImpl());
  if (it != opNames.end())
    return it->second;
  addDialect(name.getDialectNamespace());
  OpNameInfo info{opNameStrings.size(),
                  static_cast<const detail::BytecodeOpConcept*>(
                      name.getInterface(TypeID::get<BytecodeOpInterface>())),
                  name.hasProperties()};
  opNameStrings.push_back(getStringIndex(name.getStringRef()));
  return opNames.emplace(name.getImpl(), info).first->second;
}

void FileWriter::writeLocation(Location loc) {
  LocationAttr attr = *loc;
  if (auto f = attr.dyn_cast<FileLineColLoc>()) {
    appendVarInt(ir, (getStringIndex(f.getFilename()) << 1) | 1);
    appendVarInt(ir, zigzag(static_cast<int64_t>(f.getLine()) -
                            static_cast<int64_t>(lastLine)));
    appendVarInt(ir, f.getColumn());
    lastLine = f.getLine();
    return;
  }
  appendVarInt(ir, getAttributeIndex(attr) << 1);
}

void FileWriter::defineValue(Value v) {
  ValueInfo& info = values[v.getAsOpaquePointer()];
  info.id = numValues++;
  if (info.forwardSlot != kUndefined)
    forwardSlotIDs[info.forwardSlot] = info.id;
}

LogicalResult FileWriter::writeOperand(OpOperand& use) {
  Value v = use.get();
  if (!v)
    return use.getOwner()->emitError(
        "cannot write an operation with a null operand as bytecode");
  ValueInfo& info = values[v.getAsOpaquePointer()];
  // Reading prepends each new use, so the use list reads back in the
  // reverse of the order the uses are written in; note where this one's
  // place differs from that.
  if (use.getNextOperandUsingThisValue() != info.lastWrittenUse)
    info.orderDiffers = true;
  info.lastWrittenUse = &use;
  if (info.id != kUndefined) {
    appendVarInt(ir, static_cast<uint64_t>(numValues - 1 - info.id) << 1);
    return success();
  }
  // A use before the definition: the reader makes a placeholder of the
  // given type and replaces it once the value is defined, which leaves the
  // use list in an order of its own.
  info.orderDiffers = true;
  if (info.forwardSlot != kUndefined) {
    appendVarInt(ir, (static_cast<uint64_t>(info.forwardSlot) << 1) | 1);
    return success();
  }
  info.forwardSlot = static_cast<uint32_t>(forwardSlotIDs.size());
  forwardSlotIDs.push_back(kUndefined);
  appendVarInt(ir, (static_cast<uint64_t>(info.forwardSlot) << 1) | 1);
  appendVarInt(ir, getTypeIndex(v.getType()) + 1);
  return success();
}

LogicalResult FileWriter::writeOp(Operation* op, unsigned depth) {
  if (depth > kMaxNesting)
    return op->emitError() << "cannot write regions nested deeper than "
                           << kMaxNesting << " as bytecode";
  ++numOps;
  const OpNameInfo& name = getOpName(op->getName());
  appendVarInt(ir, name.index);
  writeLocation(op->getLoc());

  unsigned numOperands = op->getNumOperands();
  unsigned numResults = op->getNumResults();
  unsigned numRegions = op->getNumRegions();
  DictionaryAttr attrs = op->getDiscardableAttrDictionary();
  bool hasAttrs = attrs && !attrs.empty();
  PropertiesMode mode = name.hooks           ? PropertiesMode::Hooks
                        : name.hasProperties ? PropertiesMode::Attribute
                                             : PropertiesMode::None;
  uint64_t header = static_cast<uint64_t>(mode) << kPropertiesShift;
  if (numOperands)
    header |= kHasOperands;
  if (numResults)
    header |= kHasResults;
  if (numRegions)
    header |= kHasRegions;
  if (hasAttrs)
    header |= kHasAttrs;
  appendVarInt(ir, header);
  if (numOperands) {
    appendVarInt(ir, numOperands);
    for (OpOperand& use : op->getOpOperands())
      if (failed(writeOperand(use)))
        return failure();
  }
  if (numResults) {
    appendVarInt(ir, numResults);
    for (unsigned i = 0; i < numResults; ++i)
      appendVarInt(ir, getTypeIndex(op->getResult(i).getType()) + 1);
  }
  if (hasAttrs)
    appendVarInt(ir, getAttributeIndex(attrs) + 1);
  if (numRegions)
    appendVarInt(ir, numRegions);
  if (mode == PropertiesMode::Hooks) {
    std::string record;
    DialectBytecodeWriter w(*this, record);
    name.hooks->writeProperties(op, w);
    appendVarInt(ir, record.size());
    ir += record;
  } else if (mode == PropertiesMode::Attribute) {
    Attribute props = op->getPropertiesAsAttribute();
    appendVarInt(ir, props ? getAttributeIndex(props) + 1 : 0);
  }
  for (unsigned i = 0; i < numResults; ++i)
    defineValue(op->getResult(i));

  for (Region& region : op->getRegions()) {
    appendVarInt(ir, region.getNumBlocks());
    for (Block& block : region) {
      appendVarInt(ir, block.getNumArguments());
      for (unsigned i = 0; i < block.getNumArguments(); ++i) {
        BlockArgument arg = block.getArgument(i);
        appendVarInt(ir, getTypeIndex(arg.getType()) + 1);
        writeLocation(arg.getLoc());
        defineValue(arg);
      }
      appendVarInt(ir, block.getNumOperations());
      for (Operation& nested : block)
        if (failed(writeOp(&nested, depth + 1)))
          return failure();
    }
  }
  return success();
}

/// The uses of every value whose use list would not read back in its
/// current order, each use named by its op (in reading order) and operand
/// number.
void FileWriter::writeUseListOrders(std::string& out, Operation* top) {
  std::vector<std::pair<uint32_t, Value>> reordered;
  values.forEach([&](const void* key, ValueInfo& info) {
    Value v(static_cast<detail::ValueImpl*>(const_cast<void*>(key)));
    if (info.id == kUndefined || v.use_empty() || v.hasOneUse())
      return;
    if (info.orderDiffers || &*v.use_begin() != info.lastWrittenUse)
      reordered.emplace_back(info.id, v);
  });
  appendVarInt(out, reordered.size());
  if (reordered.empty())
    return;
  std::sort(reordered.begin(), reordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  PointerMap<uint64_t> opIndex; // index + 1, in reading order
  uint64_t next = 0;
  top->walkPreOrder([&](Operation* op) { opIndex[op] = ++next; });
  for (auto& [id, v] : reordered) {
    std::vector<std::pair<uint64_t, unsigned>> uses;
    for (OpOperand& use : v.getUses())
      if (uint64_t* index = opIndex.lookup(use.getOwner()))
        uses.emplace_back(*index - 1, use.getOperandNumber());
    appendVarInt(out, id);
    appendVarInt(out, uses.size());
    for (auto& [op, operand] : uses) {
      appendVarInt(out, op);
      appendVarInt(out, operand);
    }
  }
}

void writeSection(raw_ostream& os, Section id, StringRef payload) {
  std::string header;
  header.push_back(static_cast<char>(id));
  appendVarInt(header, payload.size());
  os << header << payload;
}

LogicalResult FileWriter::write(Operation* top, raw_ostream& os) {
  addDialect("builtin");
  if (failed(writeOp(top, 0)))
    return failure();
  if (!unreadableText.empty())
    return top->emitError()
           << "cannot write '" << unreadableText
           << "' as bytecode: it has no bytecode encoding and its text does "
              "not read back";
  for (uint32_t id : forwardSlotIDs)
    if (id == kUndefined)
      return top->emitError("cannot write an operation that uses a value "
                            "defined outside of it as bytecode");

  std::string tail;
  appendVarInt(tail, forwardSlotIDs.size());
  for (uint32_t id : forwardSlotIDs)
    appendVarInt(tail, id);
  writeUseListOrders(tail, top);

  std::string head;
  head.append(kMagic);
  appendVarInt(head, static_cast<uint64_t>(version));
  os << head;

  std::string section;
  appendVarInt(section, strings.size());
  for (StringRef s : strings)
    appendVarInt(section, s.size());
  for (StringRef s : strings)
    section += s;
  writeSection(os, Section::Strings, section);

  section.clear();
  appendVarInt(section, dialects.size());
  for (uint64_t d : dialects)
    appendVarInt(section, d);
  appendVarInt(section, opNameStrings.size());
  for (uint64_t n : opNameStrings)
    appendVarInt(section, n);
  writeSection(os, Section::Dialects, section);

  section.clear();
  appendVarInt(section, numEntries);
  section += entries;
  writeSection(os, Section::Entries, section);

  section.clear();
  appendVarInt(section, numOps);
  appendVarInt(section, numValues);
  std::string header;
  header.push_back(static_cast<char>(Section::IR));
  appendVarInt(header, section.size() + ir.size() + tail.size());
  os << header << section << ir << tail;
  return success();
}

} // namespace

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

bool isBytecode(StringRef buffer) { return buffer.starts_with(kMagic); }

LogicalResult writeBytecodeToStream(Operation* op, raw_ostream& os,
                                    int64_t version) {
  if (version < kMinBytecodeVersion || version > kCurrentBytecodeVersion)
    return emitError(op->getLoc())
           << "unsupported bytecode version " << version << "; versions "
           << kMinBytecodeVersion << " to " << kCurrentBytecodeVersion
           << " can be written";
  FileWriter writer(op->getContext(), version);
  return writer.write(op, os);
}

} // namespace zelkor
