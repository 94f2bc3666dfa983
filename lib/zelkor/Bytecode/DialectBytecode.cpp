// The record reader and writer that ops and dialect encodings use, the
// registry of structural encodings, and in-memory records.

#include "BytecodeEncoding.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/Support/ErrorHandling.h"

#include <cstring>
#include <unordered_map>

namespace zelkor {

namespace detail {
BytecodeReadSession::~BytecodeReadSession() = default;
BytecodeWriteSession::~BytecodeWriteSession() = default;
} // namespace detail

//===----------------------------------------------------------------------===//
// DialectBytecodeReader
//===----------------------------------------------------------------------===//

DialectBytecodeReader::DialectBytecodeReader(
    detail::BytecodeReadSession& session, const char* fileStart,
    const char* begin, const char* end, uint64_t referenceLimit)
    : session(session), fileStart(fileStart), pos(begin), end(end),
      referenceLimit(referenceLimit) {}

// Records on the session that an error has been reported, then turns the pointer into a byte
// offset from fileStart for the location. The pointer must therefore lie in the buffer that starts
// at fileStart.
InFlightDiagnostic DialectBytecodeReader::emitErrorAt(const char* where) const {
  session.setReported();
  return zelkor::emitError(
      session.getLocation(static_cast<uint64_t>(where - fileStart)));
}

// The location is wherever pos stands now, so a caller that has already consumed a value reports
// the byte after it. Use emitErrorAt with a saved start to point at the value itself.
InFlightDiagnostic DialectBytecodeReader::emitError(StringRef message) const {
  InFlightDiagnostic diag = emitErrorAt(pos);
  diag << message;
  return diag;
}

LogicalResult DialectBytecodeReader::readByte(uint8_t& result) {
  if (pos == end)
    return emitError("malformed bytecode: unexpected end of data, expected "
                     "a byte");
  result = static_cast<uint8_t>(*pos++);
  return success();
}

// Decodes seven bits per byte, lowest group first, with the high bit set while more bytes follow.
// The bytes AC 02 give 0x2C | (2 << 7) = 300. It works on a copy of pos and stores it back only on
// success, so after a failure the reader still stands at the start of the varint.
LogicalResult DialectBytecodeReader::readLongVarInt(uint64_t& result) {
  uint64_t value = 0;
  const char* p = pos;
  for (unsigned i = 0; i < 10; ++i) {
    if (p == end)
      return emitError("malformed bytecode: unexpected end of data in a "
                       "varint");
    uint8_t byte = static_cast<uint8_t>(*p++);
    // The tenth byte is shifted by 63, so only its lowest bit fits in the result. The test also
    // rejects a tenth byte whose continuation bit is set.
    if (i == 9 && byte > 1)
      return emitError("malformed bytecode: varint does not fit in 64 bits");
    value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) {
      pos = p;
      result = value;
      return success();
    }
  }
  return emitError("malformed bytecode: varint does not fit in 64 bits");
}

LogicalResult DialectBytecodeReader::readSignedVarInt(int64_t& result) {
  uint64_t raw;
  if (failed(readVarInt(raw)))
    return failure();
  // Zigzag keeps the sign in the lowest bit, so small negative numbers stay as short as small
  // positive ones.
  result = bytecode::unzigzag(raw);
  return success();
}

LogicalResult DialectBytecodeReader::readFixed64(uint64_t& result) {
  if (remaining() < 8)
    return emitError("malformed bytecode: unexpected end of data, expected "
                     "8 bytes");
  uint64_t v = 0;
  // Building the value by shifts makes the format little-endian on every host and needs no
  // alignment. The inner cast to uint8_t stops bytes of 0x80 and above from being sign-extended
  // where char is signed.
  for (unsigned i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(pos[i])) << (8 * i);
  pos += 8;
  result = v;
  return success();
}

LogicalResult DialectBytecodeReader::readBytes(uint64_t size,
                                               StringRef& result) {
  // The size comes from the input and may be huge, so it is compared with the bytes left rather
  // than added to pos, which could overflow.
  if (size > remaining())
    return emitError() << "malformed bytecode: " << size
                       << " bytes expected where " << remaining()
                       << " are left";
  // The result is a view into the reader's buffer, not a copy, and lasts only as long as those
  // bytes do.
  result = StringRef(pos, size);
  pos += size;
  return success();
}

LogicalResult DialectBytecodeReader::readString(StringRef& result) {
  const char* start = pos;
  uint64_t index;
  if (failed(readVarInt(index)))
    return failure();
  // The index goes to the session unchecked, so resolveString has to do the bounds check. Unlike
  // attribute and type references, string indices have no null and no offset of one.
  if (failed(session.resolveString(*this, index, result))) {
    pos = start;
    return failure();
  }
  return success();
}

// Leaves the encoded form in result, so callers must test for 0 and subtract one themselves. With
// a referenceLimit of 3, the values 0 to 3 pass, meaning null and entries 0 to 2, while 4 would
// name entry 3 and is rejected.
LogicalResult DialectBytecodeReader::readReference(uint64_t& result,
                                                   StringRef what) {
  const char* start = pos;
  if (failed(readVarInt(result)))
    return failure();
  // 0 is null; entry i is written as i + 1.
  if (result > referenceLimit) {
    // Reported at the saved start because pos has already moved past the reference. The
    // subtraction cannot wrap, since a value above the limit is at least 1.
    emitErrorAt(start) << "malformed bytecode: " << what << " #" << (result - 1)
                       << " is not among the " << referenceLimit
                       << " entries available here";
    return failure();
  }
  return success();
}

LogicalResult DialectBytecodeReader::readAttributeSlow(Attribute& result) {
  // Cleared first so that a null reference succeeds with a null attribute, and a failed read does
  // not leave the caller's old value behind.
  result = Attribute();
  uint64_t ref;
  if (failed(readReference(ref, "attribute")))
    return failure();
  if (ref == 0)
    return success();
  // The index is already known to be below referenceLimit here, and sessions may rely on that.
  return session.resolveAttribute(*this, ref - 1, referenceLimit, result);
}

LogicalResult DialectBytecodeReader::readTypeSlow(Type& result) {
  result = Type();
  uint64_t ref;
  if (failed(readReference(ref, "type")))
    return failure();
  if (ref == 0)
    return success();
  return session.resolveType(*this, ref - 1, referenceLimit, result);
}

LogicalResult
DialectBytecodeReader::readSparseArray(MutableArrayRef<int32_t> array) {
  uint64_t header;
  if (failed(readVarInt(header)))
    return failure();
  // The header holds the element count above a lowest bit that marks the sparse form: 17 means 8
  // entries, sparse. The caller fixes the array's length beforehand, and any other count is an
  // error rather than a resize.
  uint64_t size = header >> 1;
  bool sparse = header & 1;
  if (size != array.size())
    return emitError() << "malformed bytecode: sparse array of " << size
                       << " entries where " << array.size() << " are expected";
  // Shared by both forms. The range is checked in 64 bits before narrowing, so an oversized value
  // fails instead of being cut down.
  auto readEntry = [&](int32_t& entry) -> LogicalResult {
    int64_t v;
    if (failed(readSignedVarInt(v)))
      return failure();
    if (v < INT32_MIN || v > INT32_MAX)
      return emitError() << "malformed bytecode: sparse array entry " << v
                         << " does not fit in 32 bits";
    entry = static_cast<int32_t>(v);
    return success();
  };
  if (!sparse) {
    for (int32_t& entry : array)
      if (failed(readEntry(entry)))
        return failure();
    return success();
  }
  uint64_t nonZero;
  if (failed(readVarInt(nonZero)))
    return failure();
  if (nonZero > size)
    return emitError() << "malformed bytecode: sparse array of " << size
                       << " entries lists " << nonZero << " of them";
  // The sparse form writes only the listed entries, so whatever the caller had in the others must
  // be zeroed.
  std::fill(array.begin(), array.end(), 0);
  // The lowest index not yet passed. Each gap counts the zeros skipped from here, so indices
  // strictly increase and no entry can be given twice. For 8 entries, gap 2 fills index 2 and
  // moves next to 3; gap 4 then fills index 7 and moves next to 8.
  uint64_t next = 0;
  for (uint64_t i = 0; i < nonZero; ++i) {
    uint64_t gap;
    if (failed(readVarInt(gap)))
      return failure();
    // Since next never exceeds size, the subtraction cannot wrap, whereas next + gap could. Once
    // next equals size, even a gap of 0 is rejected.
    if (gap >= size - next)
      return emitError() << "malformed bytecode: sparse array index past its "
                         << size << " entries";
    next += gap;
    if (failed(readEntry(array[next])))
      return failure();
    ++next;
  }
  return success();
}

//===----------------------------------------------------------------------===//
// DialectBytecodeWriter
//===----------------------------------------------------------------------===//

void DialectBytecodeWriter::writeLongVarInt(uint64_t value) {
  bytecode::appendVarInt(out, value);
}

void DialectBytecodeWriter::writeSignedVarInt(int64_t value) {
  bytecode::appendVarInt(out, bytecode::zigzag(value));
}

// Writes the lowest byte first, the order readFixed64 expects.
void DialectBytecodeWriter::writeFixed64(uint64_t value) {
  for (unsigned i = 0; i < 8; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Only the index enters the record; the session keeps the text and must be able to resolve that
// index when reading.
void DialectBytecodeWriter::writeString(StringRef value) {
  writeVarInt(session.getStringIndex(value));
}

// Must stay in step with readSparseArray. The array 0 0 5 0 0 0 0 -1 has 2 non-zero entries of 8
// and is written as header 17, count 2, then gap 2 with value 5 and gap 4 with value -1.
void DialectBytecodeWriter::writeSparseArray(ArrayRef<int32_t> array) {
  uint64_t nonZero = 0;
  for (int32_t v : array)
    nonZero += v != 0;
  // A sparse entry costs two varints, gap and value, against one for each element in the dense
  // form, so sparse is chosen only when fewer than half are non-zero. Two of four stays dense, and
  // an empty array is dense with a header of 0.
  bool sparse = nonZero * 2 < array.size();
  writeVarInt((static_cast<uint64_t>(array.size()) << 1) | sparse);
  if (!sparse) {
    for (int32_t v : array)
      writeSignedVarInt(v);
    return;
  }
  writeVarInt(nonZero);
  uint64_t next = 0;
  for (uint64_t i = 0; i < array.size(); ++i) {
    if (array[i] == 0)
      continue;
    writeVarInt(i - next);
    writeSignedVarInt(array[i]);
    next = i + 1;
  }
}

//===----------------------------------------------------------------------===//
// Structural encodings
//===----------------------------------------------------------------------===//

namespace {
/// The encodings registered with one context.
struct EncodingRegistry {
  std::unordered_map<TypeID, AttrBytecodeEncoding> attrs;
  std::unordered_map<TypeID, TypeBytecodeEncoding> types;
  // The keys are views, so the class names they point to must outlive the registry.
  std::unordered_map<std::string_view, TypeID> attrNames, typeNames;
};

// The member pointer selects the attribute or type table. A context without a registry yields null
// just as an unknown id does, and looking up never creates one.
template <typename Map>
auto* lookupIn(ZelkorContext* ctx, Map EncodingRegistry::*map, TypeID id) {
  auto* registry = ctx->getLibraryState<EncodingRegistry>();
  using Encoding = typename Map::mapped_type;
  if (!registry)
    return static_cast<const Encoding*>(nullptr);
  auto it = (registry->*map).find(id);
  // Elements of an unordered_map keep their address when it grows, so the pointer survives later
  // registrations. Registering the same id again overwrites the encoding it points to.
  return it == (registry->*map).end()
             ? nullptr
             : static_cast<const Encoding*>(&it->second);
}

std::optional<TypeID>
lookupName(ZelkorContext* ctx,
           std::unordered_map<std::string_view, TypeID> EncodingRegistry::*map,
           StringRef name) {
  auto* registry = ctx->getLibraryState<EncodingRegistry>();
  if (!registry)
    return std::nullopt;
  auto it = (registry->*map).find(name);
  if (it == (registry->*map).end())
    return std::nullopt;
  return it->second;
}

// Supplies the name under which an encoding is filed, so the class must be registered with the
// context before its encoding. A missing class is a fatal error, not a failure the caller can
// handle.
const AbstractStorageInfo& registeredClass(ZelkorContext* ctx, TypeID id) {
  const AbstractStorageInfo* info = ctx->lookupStorageInfo(id);
  if (!info)
    reportFatalError("a bytecode encoding was registered for an attribute or "
                     "type class that its dialect has not registered");
  return *info;
}
} // namespace

// Files the encoding by id and the id by class name, so both kinds of lookup reach the same
// object. A second registration for an id replaces the first.
void registerAttrBytecodeEncoding(ZelkorContext* ctx, TypeID id,
                                  AttrBytecodeEncoding encoding) {
  const AbstractStorageInfo& info = registeredClass(ctx, id);
  auto& registry = ctx->getOrCreateLibraryState<EncodingRegistry>();
  registry.attrs[id] = std::move(encoding);
  registry.attrNames[info.name] = id;
}

void registerTypeBytecodeEncoding(ZelkorContext* ctx, TypeID id,
                                  TypeBytecodeEncoding encoding) {
  const AbstractStorageInfo& info = registeredClass(ctx, id);
  auto& registry = ctx->getOrCreateLibraryState<EncodingRegistry>();
  registry.types[id] = std::move(encoding);
  registry.typeNames[info.name] = id;
}

const AttrBytecodeEncoding* lookupAttrBytecodeEncoding(ZelkorContext* ctx,
                                                       TypeID id) {
  return lookupIn(ctx, &EncodingRegistry::attrs, id);
}

const TypeBytecodeEncoding* lookupTypeBytecodeEncoding(ZelkorContext* ctx,
                                                       TypeID id) {
  return lookupIn(ctx, &EncodingRegistry::types, id);
}

// Goes from name to id and then through the lookup by id; an unknown name gives null.
const AttrBytecodeEncoding* lookupAttrBytecodeEncoding(ZelkorContext* ctx,
                                                       StringRef kindName) {
  std::optional<TypeID> id =
      lookupName(ctx, &EncodingRegistry::attrNames, kindName);
  return id ? lookupAttrBytecodeEncoding(ctx, *id) : nullptr;
}

const TypeBytecodeEncoding* lookupTypeBytecodeEncoding(ZelkorContext* ctx,
                                                       StringRef kindName) {
  std::optional<TypeID> id =
      lookupName(ctx, &EncodingRegistry::typeNames, kindName);
  return id ? lookupTypeBytecodeEncoding(ctx, *id) : nullptr;
}

//===----------------------------------------------------------------------===//
// BytecodeItemBuffer
//===----------------------------------------------------------------------===//

/// Keeps attributes, types and strings by value in tables of its own.
class BytecodeItemBuffer::Impl final : public detail::BytecodeReadSession,
                                       public detail::BytecodeWriteSession {
public:
  // The writer is bound to this object and to bytes, so bytes has to be declared before writer,
  // and the object must stay at one address.
  Impl(ZelkorContext* ctx, int64_t version)
      : ctx(ctx), version(version), writer(*this, bytes) {}

  ZelkorContext* getContext() const override { return ctx; }
  int64_t getVersion() const override { return version; }

  uint64_t getAttributeIndex(Attribute attr) override {
    return intern(attr.getAsOpaquePointer(), false);
  }
  uint64_t getTypeIndex(Type type) override {
    return intern(type.getAsOpaquePointer(), true);
  }
  uint64_t getStringIndex(StringRef s) override {
    // The current size is the index a new string would get; it is ignored if the string is already
    // known, so equal strings share one index.
    auto [it, added] = stringIndex.try_emplace(std::string(s), strings.size());
    if (added)
      strings.push_back(it->first);
    return it->second;
  }

  LogicalResult resolveAttribute(DialectBytecodeReader& reader, uint64_t index,
                                 uint64_t, Attribute& result) override {
    // No bounds check is needed: the reader has compared the index with its limit, which getReader
    // sets to the number of entries. Attributes and types share one numbering, so the kind does
    // have to be checked.
    if (entries[index].second)
      return reader.emitError() << "malformed bytecode: entry #" << index
                                << " is a type, not an attribute";
    result =
        Attribute(static_cast<const AttributeStorage*>(entries[index].first));
    return success();
  }
  LogicalResult resolveType(DialectBytecodeReader& reader, uint64_t index,
                            uint64_t, Type& result) override {
    if (!entries[index].second)
      return reader.emitError() << "malformed bytecode: entry #" << index
                                << " is an attribute, not a type";
    result = Type(static_cast<const TypeStorage*>(entries[index].first));
    return success();
  }
  LogicalResult resolveString(DialectBytecodeReader& reader, uint64_t index,
                              StringRef& result) override {
    // readString applies no limit of its own, so the bound is enforced here.
    if (index >= strings.size())
      return reader.emitError()
             << "malformed bytecode: string #" << index << " is not among the "
             << strings.size() << " strings";
    // The view points into the strings table and should not be kept while more strings are being
    // added.
    result = strings[index];
    return success();
  }
  // There is no source text, so the column carries the byte offset within the buffer.
  Location getLocation(uint64_t offset) const override {
    return FileLineColLoc::get(ctx, "<bytecode>", 0,
                               static_cast<unsigned>(offset));
  }

  // Numbers handles in order of first use and by pointer identity, so a repeated handle gets its
  // earlier index.
  uint64_t intern(const void* handle, bool isType) {
    auto [it, added] = entryIndex.try_emplace(handle, entries.size());
    if (added)
      entries.emplace_back(handle, isType);
    return it->second;
  }

  ZelkorContext* ctx;
  int64_t version;
  std::string bytes;
  DialectBytecodeWriter writer;
  std::unique_ptr<DialectBytecodeReader> reader;
  // The flag is true for a type and false for an attribute, and decides which cast is valid when
  // the handle is turned back.
  std::vector<std::pair<const void*, bool>> entries;
  std::unordered_map<const void*, uint64_t> entryIndex;
  std::vector<std::string> strings;
  std::unordered_map<std::string, uint64_t> stringIndex;
};

BytecodeItemBuffer::BytecodeItemBuffer(ZelkorContext* ctx, int64_t version)
    : impl(std::make_unique<Impl>(ctx, version)) {}

// Defined here, where Impl is complete, as destroying the owned object requires.
BytecodeItemBuffer::~BytecodeItemBuffer() = default;

DialectBytecodeWriter& BytecodeItemBuffer::getWriter() { return impl->writer; }

// Each call starts again at the first byte and destroys the previous reader, so references from
// earlier calls become invalid. The byte range and the entry count are taken at the call, so
// finish writing before asking for a reader.
DialectBytecodeReader& BytecodeItemBuffer::getReader() {
  const char* begin = impl->bytes.data();
  impl->reader = std::make_unique<DialectBytecodeReader>(
      *impl, begin, begin, begin + impl->bytes.size(), impl->entries.size());
  return *impl->reader;
}

// A view of the live buffer; further writes may move the bytes it points to.
StringRef BytecodeItemBuffer::getBytes() const { return impl->bytes; }

} // namespace zelkor
