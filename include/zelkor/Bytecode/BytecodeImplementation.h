// The bytecode reader and writer as dialect attributes, types and ops see them.
#ifndef ZELKOR_BYTECODE_BYTECODEIMPLEMENTATION_H
#define ZELKOR_BYTECODE_BYTECODEIMPLEMENTATION_H

// What ops and dialects use to store themselves in bytecode: the reader and
// writer handed to an op's property hooks, the fixed class names of the
// reader's class-mismatch message, and the registration of an attribute or
// type class's structural encoding.

#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/IR/Diagnostics.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/Hashing.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace zelkor {

class DialectBytecodeReader;
class DialectBytecodeWriter;

//===----------------------------------------------------------------------===//
// Class names in messages
//===----------------------------------------------------------------------===//

/// The qualified name of an attribute or type class as the reader's
/// "expected <class>, but got: <attribute>" message writes it: a fixed
/// string, never a compiler-made type name. Every class that is read with
/// `readAttribute<T>` / `readType<T>` needs one, given by
/// `ZELKOR_BYTECODE_CLASS_NAME(ns::Class)` at global scope.
template <typename T> struct BytecodeClassName;

#define ZELKOR_BYTECODE_CLASS_NAME_AS(CLASS, NAME)                             \
  template <> struct zelkor::BytecodeClassName<CLASS> {                        \
    static constexpr ::zelkor::StringRef value = NAME;                         \
  };
/// Names the class by its spelling, which must be fully qualified:
/// `ZELKOR_BYTECODE_CLASS_NAME(zelkor::shard::GridAxesArrayAttr)`.
#define ZELKOR_BYTECODE_CLASS_NAME(CLASS)                                      \
  ZELKOR_BYTECODE_CLASS_NAME_AS(CLASS, #CLASS)

namespace detail {
template <typename T>
concept HasBytecodeClassName = requires {
  BytecodeClassName<T>::value;
};

class BytecodeFileReader;

/// An entry of a file's attribute and type table as it is read: the
/// handle, what it is (the kind of docs/bytecode.md), and what the file
/// reader keeps beside it.
struct BytecodeEntry {
  const void* handle;
  bool isType;
  uint8_t kind;
  /// The op name (index + 1, or 0) whose properties record was last made
  /// from this attribute, and that record's place among the name's
  /// records.
  uint32_t recordName = 0;
  uint32_t record = 0;
};

/// What a reader reads from and reports through; implemented by the file
/// reader and by `BytecodeItemBuffer`.
class BytecodeReadSession {
public:
  virtual ~BytecodeReadSession();
  virtual ZelkorContext* getContext() const = 0;
  virtual int64_t getVersion() const = 0;
  /// Entry `index` of the attribute and type table; `limit` bounds the
  /// indices the current item may name (entries refer only to earlier
  /// ones). Reports and fails on a bad index or a type where an attribute
  /// is expected (or the reverse).
  virtual LogicalResult resolveAttribute(DialectBytecodeReader& reader,
                                         uint64_t index, uint64_t limit,
                                         Attribute& result) = 0;
  virtual LogicalResult resolveType(DialectBytecodeReader& reader,
                                    uint64_t index, uint64_t limit,
                                    Type& result) = 0;
  virtual LogicalResult resolveString(DialectBytecodeReader& reader,
                                      uint64_t index, StringRef& result) = 0;
  /// The location of a diagnostic about the byte at `offset`.
  virtual Location getLocation(uint64_t offset) const = 0;

  /// Whether a diagnostic was reported while reading.
  bool hasReported() const { return reported; }
  void setReported() { reported = true; }

  /// The entries read so far, when the session keeps them in one array
  /// (the file reader does): a reference below a reader's limit is then
  /// resolved in place, and only the others go through `resolveAttribute`
  /// and `resolveType`.
  const BytecodeEntry* getEntryTable() const { return entryTable; }

protected:
  const BytecodeEntry* entryTable = nullptr;

private:
  bool reported = false;
};

/// Where a writer interns what it refers to.
class BytecodeWriteSession {
public:
  virtual ~BytecodeWriteSession();
  virtual int64_t getVersion() const = 0;
  /// The table index of an attribute or type (never null), adding it and
  /// what it refers to first.
  virtual uint64_t getAttributeIndex(Attribute attr) = 0;
  virtual uint64_t getTypeIndex(Type type) = 0;
  virtual uint64_t getStringIndex(StringRef s) = 0;

  /// The reference (table index + 1) of an attribute or type that the
  /// session found lately, or 0: a small cache that a session may keep,
  /// so that the references ops make again and again are written without
  /// a call into it.
  uint64_t findRecentEntry(const void* handle) const {
    if (!recentEntries)
      return 0;
    const RecentEntry& e = recentEntry(handle);
    return e.handle == handle ? e.reference : 0;
  }

protected:
  struct RecentEntry {
    const void* handle = nullptr;
    uint64_t reference = 0;
  };
  static constexpr unsigned kRecentEntriesLog2 = 10;
  RecentEntry& recentEntry(const void* handle) const {
    return recentEntries[goldenSlot(handle, kRecentEntriesLog2)];
  }
  /// Null unless the session keeps the cache.
  std::unique_ptr<RecentEntry[]> recentEntries;
};
} // namespace detail

//===----------------------------------------------------------------------===//
// DialectBytecodeReader
//===----------------------------------------------------------------------===//

/// Reads the items of one record (an op's properties or the parameters of
/// an attribute or type) with checked reads: every read stays inside the
/// record and fails with a located diagnostic instead of running off its
/// end.
class DialectBytecodeReader {
public:
  DialectBytecodeReader(detail::BytecodeReadSession& session,
                        const char* fileStart, const char* begin,
                        const char* end, uint64_t referenceLimit);
  DialectBytecodeReader(const DialectBytecodeReader&) = delete;

  ZelkorContext* getContext() const { return session.getContext(); }
  /// The version of the bytecode being read (5 or 6).
  int64_t getBytecodeVersion() const { return session.getVersion(); }

  /// Starts an error at the current byte; `message` is used as given.
  InFlightDiagnostic emitError(StringRef message = {}) const;

  LogicalResult readByte(uint8_t& result);
  [[gnu::always_inline]] LogicalResult readVarInt(uint64_t& result) {
    // Most varints are one or two bytes; the rest take the checked long
    // path.
    if (pos != end && static_cast<uint8_t>(*pos) < 0x80) {
      result = static_cast<uint8_t>(*pos++);
      return success();
    }
    if (end - pos >= 2 && static_cast<uint8_t>(pos[1]) < 0x80) {
      result = (static_cast<uint64_t>(static_cast<uint8_t>(pos[0])) & 0x7f) |
               (static_cast<uint64_t>(static_cast<uint8_t>(pos[1])) << 7);
      pos += 2;
      return success();
    }
    return readLongVarInt(result);
  }
  LogicalResult readSignedVarInt(int64_t& result);
  /// Eight bytes, little-endian.
  LogicalResult readFixed64(uint64_t& result);
  /// `size` raw bytes, viewed in place.
  LogicalResult readBytes(uint64_t size, StringRef& result);
  /// A string of the file's string table.
  LogicalResult readString(StringRef& result);

  /// An attribute in the plain form. A null attribute reads back only where
  /// the writer was given one (unverified IR).
  LogicalResult readAttribute(Attribute& result) {
    const void* handle;
    if (readKnownReference(/*isType=*/false, handle)) {
      result = Attribute(static_cast<const AttributeStorage*>(handle));
      return success();
    }
    return readAttributeSlow(result);
  }
  /// An attribute that must be of class `T`; another class stores null and
  /// fails with "expected <class name>, but got: <attribute>".
  template <typename T> LogicalResult readAttribute(T& result);
  /// An attribute in the optional form: absent reads back as null.
  LogicalResult readOptionalAttribute(Attribute& result) {
    return readAttribute(result);
  }
  template <typename T> LogicalResult readOptionalAttribute(T& result);

  LogicalResult readType(Type& result) {
    const void* handle;
    if (readKnownReference(/*isType=*/true, handle)) {
      result = Type(static_cast<const TypeStorage*>(handle));
      return success();
    }
    return readTypeSlow(result);
  }
  template <typename T> LogicalResult readType(T& result);

  /// A sparse array of 32-bit integers written by `writeSparseArray`; it
  /// must hold exactly `array.size()` entries.
  LogicalResult readSparseArray(MutableArrayRef<int32_t> array);

  /// A count followed by that many items, each read by
  /// `readItem(T&) -> LogicalResult`. Each item must take at least one
  /// byte: the count is checked against the bytes left before anything is
  /// allocated.
  template <typename T, typename ReadItem>
  LogicalResult readList(SmallVectorImpl<T>& result, ReadItem&& readItem);

  /// The number of bytes of the record not read yet.
  size_t remaining() const { return static_cast<size_t>(end - pos); }
  bool empty() const { return pos == end; }
  /// The offset of the next byte in the file.
  uint64_t getOffset() const { return static_cast<uint64_t>(pos - fileStart); }

private:
  friend class detail::BytecodeFileReader;
  InFlightDiagnostic emitErrorAt(const char* where) const;
  LogicalResult readLongVarInt(uint64_t& result);
  /// Reads a reference of one or two bytes to an entry of the session's
  /// table that is in reach and of the kind expected, or null; false,
  /// having read nothing, for anything else.
  bool readKnownReference(bool isType, const void*& handle) {
    const detail::BytecodeEntry* table = session.getEntryTable();
    if (!table || pos == end)
      return false;
    uint64_t ref = static_cast<uint8_t>(pos[0]);
    unsigned length = 1;
    if (ref >= 0x80) {
      if (end - pos < 2 || static_cast<uint8_t>(pos[1]) >= 0x80)
        return false;
      ref = (ref & 0x7f) | (static_cast<uint64_t>(pos[1]) << 7);
      length = 2;
    }
    if (ref > referenceLimit)
      return false;
    if (ref == 0) {
      handle = nullptr;
    } else {
      const detail::BytecodeEntry& e = table[ref - 1];
      if (e.isType != isType)
        return false;
      handle = e.handle;
    }
    pos += length;
    return true;
  }
  LogicalResult readAttributeSlow(Attribute& result);
  LogicalResult readTypeSlow(Type& result);
  LogicalResult readReference(uint64_t& result, StringRef what);
  template <typename T, typename Handle>
  LogicalResult checkClass(Handle handle, T& result);

  detail::BytecodeReadSession& session;
  const char* fileStart;
  const char* pos;
  const char* end;
  uint64_t referenceLimit;
};

//===----------------------------------------------------------------------===//
// DialectBytecodeWriter
//===----------------------------------------------------------------------===//

/// Writes the items of one record; the counterpart of
/// `DialectBytecodeReader`. Writing cannot fail.
class DialectBytecodeWriter {
public:
  DialectBytecodeWriter(detail::BytecodeWriteSession& session, std::string& out)
      : session(session), out(out) {}
  DialectBytecodeWriter(const DialectBytecodeWriter&) = delete;

  /// The version being written (5 or 6).
  int64_t getBytecodeVersion() const { return session.getVersion(); }

  void writeByte(uint8_t value) { out.push_back(static_cast<char>(value)); }
  void writeVarInt(uint64_t value) {
    if (value < 0x80)
      out.push_back(static_cast<char>(value));
    else
      writeLongVarInt(value);
  }
  void writeSignedVarInt(int64_t value);
  void writeFixed64(uint64_t value);
  /// Raw bytes; the reader must know their number.
  void writeBytes(StringRef bytes) { out.append(bytes); }
  void writeString(StringRef value);
  /// The plain form; a null attribute is written as such.
  void writeAttribute(Attribute attr) { writeReference(attr); }
  /// The optional form: a null attribute is written as absent.
  void writeOptionalAttribute(Attribute attr) { writeReference(attr); }
  void writeType(Type type) {
    uint64_t ref =
        type ? session.findRecentEntry(type.getAsOpaquePointer()) : 0;
    if (type && !ref)
      ref = session.getTypeIndex(type) + 1;
    writeVarInt(ref);
  }
  /// 32-bit integers, compact when most of them are zero.
  void writeSparseArray(ArrayRef<int32_t> array);
  /// The count of `range`, then each element through `writeItem`.
  template <typename Range, typename WriteItem>
  void writeList(const Range& range, WriteItem&& writeItem) {
    writeVarInt(static_cast<uint64_t>(std::size(range)));
    for (const auto& item : range)
      writeItem(item);
  }

private:
  void writeLongVarInt(uint64_t value);
  void writeReference(Attribute attr) {
    uint64_t ref =
        attr ? session.findRecentEntry(attr.getAsOpaquePointer()) : 0;
    if (attr && !ref)
      ref = session.getAttributeIndex(attr) + 1;
    writeVarInt(ref);
  }

  detail::BytecodeWriteSession& session;
  std::string& out;
};

//===----------------------------------------------------------------------===//
// Structural encodings of dialect attributes and types
//===----------------------------------------------------------------------===//

/// How bytecode stores the attributes of one class by their parameters.
/// `read` returns null after reporting through `reader.emitError()`; it
/// must read exactly what `write` wrote.
struct AttrBytecodeEncoding {
  std::function<void(Attribute, DialectBytecodeWriter&)> write;
  std::function<Attribute(DialectBytecodeReader&)> read;
};
struct TypeBytecodeEncoding {
  std::function<void(Type, DialectBytecodeWriter&)> write;
  std::function<Type(DialectBytecodeReader&)> read;
};

/// Registers the structural encoding of an attribute or type class that a
/// dialect has already registered (`addAttributes` / `addTypes`), normally
/// from the dialect's `initialize`. A dialect class without one is stored
/// by its text.
void registerAttrBytecodeEncoding(ZelkorContext* ctx, TypeID id,
                                  AttrBytecodeEncoding encoding);
void registerTypeBytecodeEncoding(ZelkorContext* ctx, TypeID id,
                                  TypeBytecodeEncoding encoding);

/// Typed form: `write(AttrT, DialectBytecodeWriter&)` and
/// `read(DialectBytecodeReader&) -> AttrT`.
template <typename AttrT, typename WriteFn, typename ReadFn>
void registerAttrBytecodeEncoding(ZelkorContext* ctx, WriteFn write,
                                  ReadFn read) {
  registerAttrBytecodeEncoding(
      ctx, TypeID::get<AttrT>(),
      AttrBytecodeEncoding{
          [write](Attribute a, DialectBytecodeWriter& w) {
            write(AttrT::castFrom(a), w);
          },
          [read](DialectBytecodeReader& r) -> Attribute { return read(r); }});
}
template <typename TypeT, typename WriteFn, typename ReadFn>
void registerTypeBytecodeEncoding(ZelkorContext* ctx, WriteFn write,
                                  ReadFn read) {
  registerTypeBytecodeEncoding(
      ctx, TypeID::get<TypeT>(),
      TypeBytecodeEncoding{
          [write](Type t, DialectBytecodeWriter& w) {
            write(TypeT::castFrom(t), w);
          },
          [read](DialectBytecodeReader& r) -> Type { return read(r); }});
}
/// A class with a single instance per context (`TypeT::get(ctx)`): its kind
/// alone is stored.
template <typename TypeT>
void registerParameterlessTypeBytecodeEncoding(ZelkorContext* ctx) {
  registerTypeBytecodeEncoding(
      ctx, TypeID::get<TypeT>(),
      TypeBytecodeEncoding{[](Type, DialectBytecodeWriter&) {},
                           [](DialectBytecodeReader& r) -> Type {
                             return TypeT::get(r.getContext());
                           }});
}
template <typename AttrT>
void registerParameterlessAttrBytecodeEncoding(ZelkorContext* ctx) {
  registerAttrBytecodeEncoding(
      ctx, TypeID::get<AttrT>(),
      AttrBytecodeEncoding{[](Attribute, DialectBytecodeWriter&) {},
                           [](DialectBytecodeReader& r) -> Attribute {
                             return AttrT::get(r.getContext());
                           }});
}

/// The registered encoding of a class, by identity or by registered name
/// (`getKindName()`), or null.
const AttrBytecodeEncoding* lookupAttrBytecodeEncoding(ZelkorContext* ctx,
                                                       TypeID id);
const TypeBytecodeEncoding* lookupTypeBytecodeEncoding(ZelkorContext* ctx,
                                                       TypeID id);
const AttrBytecodeEncoding* lookupAttrBytecodeEncoding(ZelkorContext* ctx,
                                                       StringRef kindName);
const TypeBytecodeEncoding* lookupTypeBytecodeEncoding(ZelkorContext* ctx,
                                                       StringRef kindName);

//===----------------------------------------------------------------------===//
// In-memory records
//===----------------------------------------------------------------------===//

/// Items written through a writer and read back through a reader without a
/// file: attributes and types are kept by handle. For testing an op's
/// property hooks and a dialect's encodings, including records that no
/// writer of the op would produce.
class BytecodeItemBuffer {
public:
  explicit BytecodeItemBuffer(ZelkorContext* ctx,
                              int64_t version = kCurrentBytecodeVersion);
  ~BytecodeItemBuffer();
  BytecodeItemBuffer(const BytecodeItemBuffer&) = delete;

  DialectBytecodeWriter& getWriter();
  /// A new reader over everything written so far, from its start.
  DialectBytecodeReader& getReader();
  /// The raw bytes written so far.
  StringRef getBytes() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

//===----------------------------------------------------------------------===//
// Inline definitions
//===----------------------------------------------------------------------===//

template <typename T, typename Handle>
LogicalResult DialectBytecodeReader::checkClass(Handle handle, T& result) {
  if constexpr (std::is_same_v<T, Handle>) {
    result = handle;
    return success();
  } else {
    static_assert(detail::HasBytecodeClassName<T>,
                  "give the class a name with ZELKOR_BYTECODE_CLASS_NAME");
    if (!handle || isa<T>(handle)) {
      result = handle ? T::castFrom(handle) : T();
      return success();
    }
    result = T();
    return emitError() << "expected " << BytecodeClassName<T>::value
                       << ", but got: " << handle;
  }
}

template <typename T>
LogicalResult DialectBytecodeReader::readAttribute(T& result) {
  Attribute attr;
  if (failed(readAttribute(attr))) {
    result = T();
    return failure();
  }
  return checkClass(attr, result);
}

template <typename T>
LogicalResult DialectBytecodeReader::readOptionalAttribute(T& result) {
  Attribute attr;
  if (failed(readOptionalAttribute(attr))) {
    result = T();
    return failure();
  }
  return checkClass(attr, result);
}

template <typename T> LogicalResult DialectBytecodeReader::readType(T& result) {
  Type type;
  if (failed(readType(type))) {
    result = T();
    return failure();
  }
  return checkClass(type, result);
}

template <typename T, typename ReadItem>
LogicalResult DialectBytecodeReader::readList(SmallVectorImpl<T>& result,
                                              ReadItem&& readItem) {
  uint64_t count;
  if (failed(readVarInt(count)))
    return failure();
  if (count > remaining())
    return emitError() << "malformed bytecode: list of " << count
                       << " items in a record of " << remaining() << " bytes";
  result.reserve(result.size() + count);
  for (uint64_t i = 0; i < count; ++i) {
    T item{};
    if (failed(readItem(item)))
      return failure();
    result.push_back(item);
  }
  return success();
}

} // namespace zelkor

//===----------------------------------------------------------------------===//
// Builtin class names
//===----------------------------------------------------------------------===//

ZELKOR_BYTECODE_CLASS_NAME(zelkor::IntegerAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::BoolAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::FloatAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::TypedAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::StringAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::UnitAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::TypeAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::ArrayAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::DictionaryAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::SymbolRefAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::FlatSymbolRefAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::DenseArrayAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::detail::DenseArrayAttrImpl<bool>)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::detail::DenseArrayAttrImpl<int8_t>)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::detail::DenseArrayAttrImpl<int16_t>)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::detail::DenseArrayAttrImpl<int32_t>)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::detail::DenseArrayAttrImpl<int64_t>)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::LocationAttr)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::UnknownLoc)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::FileLineColLoc)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::NameLoc)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::IntegerType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::IndexType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::FloatType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::NoneType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::TokenType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::FunctionType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::ShapedType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::TensorType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::RankedTensorType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::UnrankedTensorType)
ZELKOR_BYTECODE_CLASS_NAME(zelkor::MemRefType)

#endif
