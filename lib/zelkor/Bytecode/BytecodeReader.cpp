// Reads bytecode back into IR. Every read goes through the checked reads of
// `DialectBytecodeReader`, bounded by its section; the first failure is
// reported at its byte offset and everything created so far is freed.

#include "BytecodeEncoding.h"
#include "PointerMap.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/Support/LargeAllocation.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace zelkor {
namespace detail {

using namespace bytecode;

/// The properties records made from the attributes of one op name, each
/// made once: ops whose properties are stored as one attribute get a copy
/// of the record made from it rather than converting the attribute again.
class PropertiesPrototypes {
public:
  // Dereferences the model at once, so it must not be null. restoreProperties tests for that
  // first, while readOp builds one only after the name is known to have properties.
  PropertiesPrototypes(OperationName name, OperationModel* model)
      : name(name), model(model), align(model->getPropertiesAlign()),
        size(model->getPropertiesSize()) {}
  // The records are owned through raw pointers, so a copy of this object would destroy and free
  // them a second time.
  PropertiesPrototypes(const PropertiesPrototypes&) = delete;
  PropertiesPrototypes& operator=(const PropertiesPrototypes&) = delete;
  // Undoes the two steps of `apply` in turn: the model ends the record's life, then the aligned
  // delete returns the memory. The delete must name the same alignment as the aligned new did.
  ~PropertiesPrototypes() {
    for (void* record : records) {
      model->deleteProperties(record);
      ::operator delete(record, std::align_val_t(align));
    }
  }

  /// The record converted earlier from `attr` for this name, or null: an
  /// op can be created with a copy of it.
  const void* find(Attribute attr) {
    if (disabled)
      return nullptr;
    // The key is the attribute's storage pointer, so two attributes match when they share storage;
    // their contents are not compared.
    uint32_t* known = index.lookup(attr.getAsOpaquePointer());
    if (!known)
      return nullptr;
    ++hits;
    // The index holds places counted from 1: the first record made is noted as 1 and found at
    // records[0].
    return records[*known - 1];
  }
  /// The place of the record made from `attr`, or UINT32_MAX.
  uint32_t indexOf(Attribute attr) {
    // UINT32_MAX tells readOp to note nothing in the table entry. This lookup does not count as a
    // hit, since it is bookkeeping after a conversion and saves no op from one.
    if (disabled)
      return UINT32_MAX;
    uint32_t* known = index.lookup(attr.getAsOpaquePointer());
    return known ? *known - 1 : UINT32_MAX;
  }
  /// Record `i` (an index given by `indexOf`), while the records are kept.
  const void* get(uint32_t i) {
    // An entry may still hold a place noted before this name was given up. Null then sends readOp
    // down the path for a new attribute, which converts it straight into the op.
    if (disabled)
      return nullptr;
    ++hits;
    return records[i];
  }

  /// Sets `op`'s record (one of this name's ops, just created, whose
  /// `attr` is not known yet) from `attr` as
  /// `Operation::setPropertiesFromAttribute` would.
  LogicalResult apply(Operation* op, Attribute attr,
                      DiagnosticCallback emitError) {
    // Without a record in the op there is nothing to copy into, so the attribute goes to the op's
    // own conversion, just as it does once the name is disabled.
    OpaqueProperties record = op->getPropertiesStorage();
    if (disabled || !record)
      return op->setPropertiesFromAttribute(attr, emitError);
    // Counted before the test below, so with 4096 records kept there are at least 4097 misses.
    // With 500 hits, 4000 is below 4097 and the name is given up; with 513 hits, 4104 is not, and
    // records go on being added.
    ++misses;
    // Attributes that never repeat only cost memory here: give up on a
    // name whose first few thousand were nearly all new.
    if (records.size() >= 4096 && hits * 8 < misses) {
      // The records made so far stay allocated until the destructor, but `find`, `get` and
      // `indexOf` stop handing them out.
      disabled = true;
      return op->setPropertiesFromAttribute(attr, emitError);
    }
    // The record starts as a new op's does: cleared, then its defaults.
    void* made = ::operator new(size, std::align_val_t(align));
    model->copyOrClearProperties(made, nullptr);
    model->populateDefaultProperties(name, made);
    // The conversion fills the new record and not the op's, so a refusal leaves the op as it was
    // created and adds nothing to the table. restoreProperties can then still fill the op from a
    // dictionary, and a later op with the same attribute tries the conversion again.
    if (failed(model->setPropertiesFromAttr(name, made, attr, emitError))) {
      model->deleteProperties(made);
      ::operator delete(made, std::align_val_t(align));
      return failure();
    }
    records.push_back(made);
    // The size is taken after the push, which yields the place counted from 1 that `find` and
    // `indexOf` expect.
    index[attr.getAsOpaquePointer()] = static_cast<uint32_t>(records.size());
    // The op gets a copy while the converted record stays here as the pattern for later ops with
    // the same attribute.
    model->copyProperties(record, made);
    return success();
  }

private:
  OperationName name;
  OperationModel* model;
  size_t align, size;
  bytecode::PointerMap<uint32_t> index; // index into records + 1
  std::vector<void*> records;
  uint64_t hits = 0, misses = 0;
  // Set by `apply` and not cleared again, so a name that was given up stays so for the rest of the
  // file.
  bool disabled = false;
};

// Reads one file; `read` does not reset the tables, so an object serves a single call. The
// sections build on each other: op names and entries use strings, entries refer to earlier
// entries, and the IR refers to the tables by number. The class is also the session that section
// readers call back into to turn numbers into strings, types and attributes. `lastLine`, `values`
// and `placeholders` carry state from one op to the next, so ops have to be read in file order.
class BytecodeFileReader final : public BytecodeReadSession {
public:
  // The buffer and the source name are held as references and not copied, so both must outlive the
  // reader.
  BytecodeFileReader(StringRef buffer, ZelkorContext* ctx, StringRef source)
      : buffer(buffer), ctx(ctx), sourceName(source) {}
  ~BytecodeFileReader() override;

  // Hands the outermost op to the caller, who owns it from then on, or returns null on failure,
  // when no IR is left behind.
  Operation* read();

  ZelkorContext* getContext() const override { return ctx; }
  int64_t getVersion() const override { return version; }
  LogicalResult resolveAttribute(DialectBytecodeReader& reader, uint64_t index,
                                 uint64_t limit, Attribute& result) override;
  LogicalResult resolveType(DialectBytecodeReader& reader, uint64_t index,
                            uint64_t limit, Type& result) override;
  LogicalResult resolveString(DialectBytecodeReader& reader, uint64_t index,
                              StringRef& result) override;
  Location getLocation(uint64_t offset) const override {
    return FileLineColLoc::get(ctx, sourceName, 0,
                               static_cast<unsigned>(offset));
  }

private:
  using Entry = BytecodeEntry;
  // One operation name of the file, with what its ops share. The mutable members are caches:
  // readOp holds the entry as const and still fills them when they are first needed.
  struct OpNameEntry {
    explicit OpNameEntry(OperationName name) : name(name) {}
    OperationName name;
    // Null when the op has no bytecode interface; a properties record in Hooks mode is then
    // refused.
    const BytecodeOpConcept* hooks = nullptr;
    /// Raw memory for the properties record that the hooks fill, reused
    /// from op to op: the record is copied into each op on creation.
    mutable std::unique_ptr<char[]> scratch;
    // Null until the first op of this name whose record is read through the hooks.
    mutable OpaqueProperties scratchRecord = nullptr; // aligned, in `scratch`
    /// Records made from properties stored as one attribute, by attribute.
    mutable std::unique_ptr<PropertiesPrototypes> prototypes;
  };

  // The readers share one base, the start of the buffer, so an offset reported from within a
  // section or a nested record still counts from the start of the file. `limit` is how many table
  // entries a reference may reach.
  DialectBytecodeReader makeReader(const char* begin, const char* end,
                                   uint64_t limit) {
    return DialectBytecodeReader(*this, buffer.data(), begin, end, limit);
  }
  LogicalResult readSection(DialectBytecodeReader& file, Section id,
                            const char*& begin, const char*& end);
  // Reads how many items follow. `remaining()` still includes the count byte itself, hence the
  // strict comparison: 3 items of 2 bytes need 6 bytes after the count, so at least 7 must be
  // left. A count that fails this quick test is not refused here; nothing has been consumed, and
  // the long form decides.
  [[gnu::always_inline]] LogicalResult
  readCount(DialectBytecodeReader& r, uint64_t& count, StringRef what,
            uint64_t minBytesEach = 1, uint64_t maxCount = UINT64_MAX) {
    // A one-byte count that fits is the common case (every limit is above
    // the one-byte counts).
    if (r.pos != r.end && static_cast<uint8_t>(*r.pos) < 0x80 &&
        static_cast<uint64_t>(static_cast<uint8_t>(*r.pos)) * minBytesEach <
            r.remaining()) {
      count = static_cast<uint8_t>(*r.pos++);
      return success();
    }
    return readLongCount(r, count, what, minBytesEach, maxCount);
  }
  // The general case of readCount, for counts of several bytes and for those that fail the quick
  // test, so that the errors are worded in one place.
  LogicalResult readLongCount(DialectBytecodeReader& r, uint64_t& count,
                              StringRef what, uint64_t minBytesEach,
                              uint64_t maxCount);
  LogicalResult readStrings(DialectBytecodeReader& r);
  LogicalResult readDialects(DialectBytecodeReader& r);
  LogicalResult readEntries(DialectBytecodeReader& r);
  LogicalResult readEntry(DialectBytecodeReader& r, const char* start,
                          uint64_t index);
  LogicalResult readTypeEntry(DialectBytecodeReader& r, EntryKind kind,
                              Type& result);
  LogicalResult readAttrEntry(DialectBytecodeReader& r, EntryKind kind,
                              Attribute& result);
  LogicalResult readRequiredType(DialectBytecodeReader& r, Type& result);
  /// `readRequiredType` with the common one-byte reference in line.
  [[gnu::always_inline]] LogicalResult
  readRequiredTypeFast(DialectBytecodeReader& r, Type& result) {
    if (r.pos != r.end) {
      uint8_t ref = static_cast<uint8_t>(*r.pos);
      // References count from 1, with 0 for null, so 5 names entries[4]. `r.pos` moves only when
      // the reference is good; otherwise readRequiredType starts again at the same byte and can
      // report it.
      if (ref != 0 && ref < 0x80 && ref <= r.referenceLimit &&
          entries[ref - 1].isType) {
        result = Type(static_cast<const TypeStorage*>(entries[ref - 1].handle));
        ++r.pos;
        return success();
      }
    }
    return readRequiredType(r, result);
  }
  LogicalResult readRequiredAttribute(DialectBytecodeReader& r,
                                      Attribute& result,
                                      EntryKind* kind = nullptr);
  LogicalResult readExtents(DialectBytecodeReader& r,
                            SmallVectorImpl<int64_t>& shape);
  LogicalResult readDenseArray(DialectBytecodeReader& r, Attribute& result);
  LogicalResult readDialectEntry(DialectBytecodeReader& r, bool isType,
                                 Entry& entry);
  LogicalResult readTextEntry(DialectBytecodeReader& r, bool isType,
                              Entry& entry);

  LogicalResult readIR(DialectBytecodeReader& r);
  LogicalResult readOp(DialectBytecodeReader& r, Block* parent, unsigned depth);
  LogicalResult restoreProperties(DialectBytecodeReader& r,
                                  const OpNameEntry& name, Operation* op,
                                  Attribute props, const char* start);
  LogicalResult readPropertiesAndCreate(DialectBytecodeReader& r,
                                        const OpNameEntry& name,
                                        LocationAttr loc, TypeRange resultTypes,
                                        ValueRange operands,
                                        DictionaryAttr attrs,
                                        uint64_t numRegions, Operation*& op);
  LogicalResult readLocation(DialectBytecodeReader& r, LocationAttr& result);
  /// `readLocation` with the common location in line: a file of the string
  /// table in one byte, a line step of up to three bytes (locations of two
  /// files in turn step far between their lines), a column of up to two.
  [[gnu::always_inline]] LogicalResult
  readLocationFast(DialectBytecodeReader& r, LocationAttr& result) {
    // A copy of the position is advanced and stored back only on success, so a location that does
    // not have the short shape is read again from its first byte by readLocation.
    const char* p = r.pos;
    // The longest form handled here takes 1 + 3 + 2 = 6 bytes, so with 6 at hand decodeShortVarInt
    // needs no test for the end. A shorter location close to the end of its section takes the slow
    // path instead.
    if (r.end - p >= 6) {
      auto b0 = static_cast<uint8_t>(p[0]);
      uint64_t step, column;
      const char* q;
      // The low bit marks the file, line and column form, and a clear high bit means the varint
      // ends in this byte. A first byte of 7 therefore names string 3.
      if ((b0 & 0x81) == 1 && (b0 >> 1) < strings.size() &&
          (q = decodeShortVarInt(p + 1, step, 3)) &&
          (q = decodeShortVarInt(q, column, 2))) {
        int64_t line = static_cast<int64_t>(lastLine) + unzigzag(step);
        // A line out of range falls through to readLocation, which reports it. `lastLine` must
        // still be unchanged at that point, because the slow path adds the same step to it again.
        if (line >= 0 && line <= static_cast<int64_t>(UINT32_MAX)) {
          lastLine = static_cast<uint32_t>(line);
          r.pos = q;
          result = getFileLoc(b0 >> 1, lastLine, static_cast<unsigned>(column));
          return success();
        }
      }
    }
    return readLocation(r, result);
  }
  /// The varint at `p` when it takes at most `maxBytes` bytes, all at hand,
  /// and the byte after it; null for a longer one.
  [[gnu::always_inline]] static const char*
  decodeShortVarInt(const char* p, uint64_t& value, unsigned maxBytes) {
    // Gathers seven bits per byte, lowest first: the bytes 0x96 0x01 give 22 + (1 << 7) = 150. The
    // end of the data is not tested, so a caller must have `maxBytes` bytes at hand or know that
    // the varint is complete, as readStrings does after its first pass over the lengths.
    value = 0;
    for (unsigned i = 0; i < maxBytes; ++i) {
      auto byte = static_cast<uint8_t>(p[i]);
      value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
      if (!(byte & 0x80))
        return p + i + 1;
    }
    return nullptr;
  }
  /// A location in the file named by string `file`: through the record of
  /// one of the last two files read in (locations of two files often come
  /// in turn), so that the name is compared only for another file.
  FileLineColLoc getFileLoc(uint64_t file, unsigned line, unsigned column) {
    // Slot 0 is the file used last. For another file the slots are swapped, which tries the second
    // one, and if that does not match either, the older of the two is overwritten. For files A, B,
    // A the third call finds A again after one swap. `file` must be a valid string number; both
    // callers test it before they call.
    if (recentFiles[0].string != file) {
      std::swap(recentFiles[0], recentFiles[1]);
      if (recentFiles[0].string != file) {
        recentFiles[0] = {
            file, FileLineColLoc::get(ctx, strings[file], line, column)};
        return recentFiles[0].loc;
      }
    }
    return FileLineColLoc::get(recentFiles[0].loc, line, column);
  }
  LogicalResult readOperand(DialectBytecodeReader& r, Value& result);
  /// `readOperand` with a one-byte reference to a value defined before in
  /// line.
  [[gnu::always_inline]] LogicalResult readOperandFast(DialectBytecodeReader& r,
                                                       Value& result) {
    if (r.pos != r.end) {
      auto raw = static_cast<uint8_t>(*r.pos);
      // A clear high bit means a one-byte varint, a clear low bit a value defined before. The bits
      // between count back from the newest value: raw 4 is 2 back, so with 10 values defined it
      // reads values[7].
      if (!(raw & 0x81) && (raw >> 1) < values.size()) {
        result = values[values.size() - 1 - (raw >> 1)];
        ++r.pos;
        return success();
      }
    }
    return readOperand(r, result);
  }
  LogicalResult resolveForwardReferences(DialectBytecodeReader& r);
  LogicalResult readUseListOrders(DialectBytecodeReader& r);
  void discardIR();

  StringRef buffer;
  ZelkorContext* ctx;
  StringRef sourceName;
  int64_t version = 0;

  std::vector<StringRef, LargeAllocator<StringRef>> strings;
  std::vector<OpNameEntry> opNames;
  std::vector<Entry, LargeAllocator<Entry>> entries;

  // The outermost op, set by readOp for the op without a parent. The reader owns it until `read`
  // hands it over or discardIR frees it.
  Operation* top = nullptr;
  // Compared with the announced count at the end, and used to size the list of ops in
  // readUseListOrders.
  uint64_t numOpsRead = 0;
  // Every value defined, by number: sized by the module, so it lies in
  // huge pages where the system offers them.
  std::vector<Value, LargeAllocator<Value>> values;
  // The operands and result types of the op being read, reused from op to
  // op: both are done with once the op is created, before its regions.
  std::vector<Value> operandScratch;
  std::vector<Type> typeScratch;
  // Holds one argument per forward reference, in order of first appearance, so argument n stands
  // for forward reference #n. Created when the first one is met.
  std::unique_ptr<Block> placeholders;
  // The line of the last short-form location; the next one is stored as its distance from this.
  // Locations taken from the entry table leave it unchanged.
  uint32_t lastLine = 0;
  // A location in each of the last two files of short-form locations, by
  // the string their file name is.
  struct RecentFile {
    // The initial value matches no string number that a location can hold, so an unused slot is
    // not mistaken for a file.
    uint64_t string = UINT64_MAX;
    FileLineColLoc loc;
  };
  RecentFile recentFiles[2];
};

BytecodeFileReader::~BytecodeFileReader() = default;

//===----------------------------------------------------------------------===//
// Session
//===----------------------------------------------------------------------===//

LogicalResult BytecodeFileReader::resolveAttribute(DialectBytecodeReader& r,
                                                   uint64_t index, uint64_t,
                                                   Attribute& result) {
  const Entry& e = entries[index];
  // Types and attributes share one table, and the handle does not tell them apart, so the flag has
  // to be tested before the handle is cast to a storage class.
  if (e.isType)
    return r.emitError() << "malformed bytecode: entry #" << index
                         << " is a type where an attribute is expected";
  result = Attribute(static_cast<const AttributeStorage*>(e.handle));
  return success();
}

LogicalResult BytecodeFileReader::resolveType(DialectBytecodeReader& r,
                                              uint64_t index, uint64_t,
                                              Type& result) {
  const Entry& e = entries[index];
  if (!e.isType)
    return r.emitError() << "malformed bytecode: entry #" << index
                         << " is an attribute where a type is expected";
  result = Type(static_cast<const TypeStorage*>(e.handle));
  return success();
}

LogicalResult BytecodeFileReader::resolveString(DialectBytecodeReader& r,
                                                uint64_t index,
                                                StringRef& result) {
  if (index >= strings.size())
    return r.emitError() << "malformed bytecode: string #" << index
                         << " is not among the " << strings.size()
                         << " strings";
  result = strings[index];
  return success();
}

//===----------------------------------------------------------------------===//
// File and sections
//===----------------------------------------------------------------------===//

LogicalResult BytecodeFileReader::readLongCount(DialectBytecodeReader& r,
                                                uint64_t& count, StringRef what,
                                                uint64_t minBytesEach,
                                                uint64_t maxCount) {
  // Kept so that an error points at the count itself and not at the bytes after it.
  const char* start = r.pos;
  if (failed(r.readVarInt(count)))
    return failure();
  // The fixed limit comes first, then the room left: with 12 bytes left and 2 bytes per item, 6
  // items pass and 7 are refused. The count is compared with a quotient because multiplying a huge
  // count could wrap around and pass.
  if (count > maxCount)
    return r.emitErrorAt(start) << "malformed bytecode: " << count << " "
                                << what << " exceed the limit of " << maxCount;
  // Each item takes at least `minBytesEach` bytes, so a larger count cannot
  // be genuine; refusing it keeps a hostile count from allocating.
  if (count > r.remaining() ||
      (minBytesEach > 1 && count > r.remaining() / minBytesEach))
    return r.emitErrorAt(start)
           << "malformed bytecode: " << count << " " << what
           << " cannot fit in " << r.remaining() << " bytes";
  return success();
}

// Reads the id and length of the next section, returns the bounds of its body and moves `file`
// past it before the body is read. Where the next section starts thus depends on the stored length
// alone, not on how far the body's reader gets. A different id is an error, so a section can be
// neither left out nor moved.
LogicalResult BytecodeFileReader::readSection(DialectBytecodeReader& file,
                                              Section id, const char*& begin,
                                              const char*& end) {
  const char* start = file.pos;
  uint8_t found;
  if (failed(file.readByte(found)))
    return failure();
  if (found != static_cast<uint8_t>(id))
    return file.emitErrorAt(start)
           << "malformed bytecode: expected section " << static_cast<int>(id)
           << ", found section " << static_cast<int>(found);
  uint64_t length;
  if (failed(file.readVarInt(length)))
    return failure();
  // Has to come before `end` is formed, since a longer length would put the pointer outside the
  // buffer.
  if (length > file.remaining())
    return file.emitErrorAt(start)
           << "malformed bytecode: section " << static_cast<int>(id) << " of "
           << length << " bytes runs past the end of the file";
  begin = file.pos;
  end = file.pos + length;
  file.pos = end;
  return success();
}

// Checks the magic bytes and the version, then reads the four sections in their fixed order, each
// through a reader bounded to it. Failures before the first section return directly because no IR
// exists yet; later ones go through discardIR.
Operation* BytecodeFileReader::read() {
  DialectBytecodeReader file =
      makeReader(buffer.data(), buffer.data() + buffer.size(), 0);
  if (!isBytecode(buffer)) {
    (void)file.emitError("malformed bytecode: missing magic bytes");
    return nullptr;
  }
  file.pos += kMagic.size();
  const char* versionStart = file.pos;
  uint64_t v;
  if (failed(file.readVarInt(v)))
    return nullptr;
  // Compared while still unsigned: after the cast to int64_t below, a value above INT64_MAX would
  // be negative.
  if (v < static_cast<uint64_t>(kMinBytecodeVersion) ||
      v > static_cast<uint64_t>(kCurrentBytecodeVersion)) {
    file.emitErrorAt(versionStart)
        << "unsupported bytecode version " << v << "; versions "
        << kMinBytecodeVersion << " to " << kCurrentBytecodeVersion
        << " can be read";
    return nullptr;
  }
  version = static_cast<int64_t>(v);

  const char *begin, *end;
  auto section = [&](Section id, auto readBody) -> LogicalResult {
    if (failed(readSection(file, id, begin, end)))
      return failure();
    // The table is empty until the entries have been read, so the limit is 0 for the first three
    // sections and the full count for the IR. readEntries raises its own limit as it goes.
    DialectBytecodeReader r = makeReader(begin, end, entries.size());
    if (failed((this->*readBody)(r)))
      return failure();
    // Leftover bytes mean that the counts inside the section disagree with its length, which is an
    // error just like running past its end.
    if (!r.empty())
      return r.emitError() << "malformed bytecode: " << r.remaining()
                           << " unread bytes at the end of section "
                           << static_cast<int>(id);
    return success();
  };
  // The chain stops at the first failure, so a later section is not read against incomplete
  // tables.
  if (failed(section(Section::Strings, &BytecodeFileReader::readStrings)) ||
      failed(section(Section::Dialects, &BytecodeFileReader::readDialects)) ||
      failed(section(Section::Entries, &BytecodeFileReader::readEntries)) ||
      failed(section(Section::IR, &BytecodeFileReader::readIR))) {
    discardIR();
    return nullptr;
  }
  if (!file.empty()) {
    file.emitError() << "malformed bytecode: " << file.remaining()
                     << " bytes after the last section";
    discardIR();
    return nullptr;
  }
  // No op refers to a placeholder any more, since resolveForwardReferences has replaced the uses
  // of each one.
  placeholders.reset();
  Operation* result = top;
  // Ownership passes to the caller here, so the reader must not keep the pointer.
  top = nullptr;
  return result;
}

/// Frees the IR read so far. Uses are dropped first, so that no op is
/// freed while another still refers to one of its values.
void BytecodeFileReader::discardIR() {
  if (top) {
    top->walk([](Operation* op) {
      for (OpOperand& use : op->getOpOperands())
        use.drop();
    });
    top->destroy();
    top = nullptr;
  }
  // Freed after the ops, because a read that failed halfway can leave operands that still refer to
  // placeholders.
  placeholders.reset();
}

LogicalResult BytecodeFileReader::readStrings(DialectBytecodeReader& r) {
  uint64_t count;
  if (failed(readCount(r, count, "strings")))
    return failure();
  // The lengths come first, then the bytes: once read through, the lengths
  // are decoded again with the bytes rather than kept.
  const char* lengths = r.pos;
  // This pass checks the lengths and leaves `r.pos` at the first byte of text; the second follows
  // `lengths` while `r.pos` moves through the text. Lengths 2 and 3 before the text `abcde` give
  // the strings `ab` and `cde`.
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length;
    if (failed(r.readVarInt(length)))
      return failure();
  }
  strings.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length;
    lengths = decodeShortVarInt(lengths, length, 10);
    StringRef s;
    if (failed(r.readBytes(length, s)))
      return failure();
    strings.push_back(s);
  }
  return success();
}

// The dialects are loaded before the operation names are looked up, because a name counts as
// registered only if the context knows it by then.
LogicalResult BytecodeFileReader::readDialects(DialectBytecodeReader& r) {
  uint64_t count;
  if (failed(readCount(r, count, "dialects")))
    return failure();
  for (uint64_t i = 0; i < count; ++i) {
    StringRef ns;
    if (failed(r.readString(ns)))
      return failure();
    // A dialect the context cannot load is no error by itself: its ops and
    // attributes are checked where they are read.
    (void)ctx->getOrLoadDialect(ns);
  }
  if (failed(readCount(r, count, "operation names")))
    return failure();
  opNames.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const char* start = r.pos;
    StringRef name;
    if (failed(r.readString(name)))
      return failure();
    std::optional<OperationName> registered =
        ctx->lookupRegisteredOperation(name);
    // A registered name is accepted as it stands. Another one needs a context that allows
    // unregistered dialects, and must not be empty even then.
    if (!registered && (name.empty() || !ctx->allowsUnregisteredDialects()))
      return r.emitErrorAt(start)
             << "malformed bytecode: unregistered operation '" << name << "'";
    OperationName opName = registered ? *registered : OperationName(name, ctx);
    OpNameEntry& entry = opNames.emplace_back(opName);
    entry.hooks = static_cast<const BytecodeOpConcept*>(
        opName.getInterface(TypeID::get<BytecodeOpInterface>()));
  }
  return success();
}

//===----------------------------------------------------------------------===//
// Attributes and types
//===----------------------------------------------------------------------===//

LogicalResult BytecodeFileReader::readEntries(DialectBytecodeReader& r) {
  uint64_t count;
  if (failed(readCount(r, count, "attributes and types")))
    return failure();
  entries.reserve(count);
  // Entries are only added below, within the room reserved: the table
  // stays in place for the readers of records from here on.
  entryTable = entries.data();
  for (uint64_t i = 0; i < count; ++i) {
    // Entry i may refer only to the entries before it.
    r.referenceLimit = i;
    // As references reach backwards only, one pass fills the table and no entry can contain
    // itself.
    if (failed(readEntry(r, r.pos, i)))
      return failure();
  }
  r.referenceLimit = count;
  return success();
}

LogicalResult BytecodeFileReader::readEntry(DialectBytecodeReader& r,
                                            const char* start, uint64_t) {
  uint8_t kind;
  if (failed(r.readByte(kind)))
    return failure();
  // The handle stays null until one of the readers sets it. It is tested together with the status
  // below, so a reader that succeeds but yields null counts as a failure too.
  Entry entry{nullptr, isTypeKind(kind), kind};
  LogicalResult status = success();
  switch (static_cast<EntryKind>(kind)) {
  case EntryKind::DialectType:
  case EntryKind::DialectAttr:
    status = readDialectEntry(r, entry.isType, entry);
    break;
  case EntryKind::TextType:
  case EntryKind::TextAttr:
    status = readTextEntry(r, entry.isType, entry);
    break;
  default:
    // Numbers past the last kind are refused here. Unassigned ones below it, such as 9 or 28, go
    // on to readTypeEntry or readAttrEntry, whose default case fails without a message.
    if (kind > kLastEntryKind) {
      status = failure();
      break;
    }
    if (entry.isType) {
      Type t;
      status = readTypeEntry(r, static_cast<EntryKind>(kind), t);
      entry.handle = t.getAsOpaquePointer();
    } else {
      Attribute a;
      status = readAttrEntry(r, static_cast<EntryKind>(kind), a);
      entry.handle = a.getAsOpaquePointer();
    }
    break;
  }
  if (failed(status) || !entry.handle) {
    // A reader that has reported its own error keeps it; this message serves the failures that
    // came without one.
    if (!hasReported())
      r.emitErrorAt(start) << "malformed bytecode: unknown kind " << int(kind)
                           << " of attribute or type";
    return failure();
  }
  entries.push_back(entry);
  return success();
}

// For places where null is not allowed. A bad reference is read again through readType, which
// reports a number out of range or an attribute in place of a type. A null reference passes there,
// so that case gets its own message here.
LogicalResult BytecodeFileReader::readRequiredType(DialectBytecodeReader& r,
                                                   Type& result) {
  const char* start = r.pos;
  uint64_t ref;
  if (failed(r.readVarInt(ref)))
    return failure();
  // Entry i is written as i + 1; 0 is null.
  if (ref == 0 || ref > r.referenceLimit || !entries[ref - 1].isType) {
    r.pos = start;
    if (failed(r.readType(result)))
      return failure();
    return r.emitErrorAt(start) << "malformed bytecode: missing type";
  }
  result = Type(static_cast<const TypeStorage*>(entries[ref - 1].handle));
  return success();
}

// Does for attributes what readRequiredType does for types. `kind`, when given, is set on success
// only.
LogicalResult
BytecodeFileReader::readRequiredAttribute(DialectBytecodeReader& r,
                                          Attribute& result, EntryKind* kind) {
  const char* start = r.pos;
  uint64_t ref;
  if (failed(r.readVarInt(ref)))
    return failure();
  if (ref == 0 || ref > r.referenceLimit || entries[ref - 1].isType) {
    r.pos = start;
    if (failed(r.readAttribute(result)))
      return failure();
    return r.emitErrorAt(start) << "malformed bytecode: missing attribute";
  }
  result =
      Attribute(static_cast<const AttributeStorage*>(entries[ref - 1].handle));
  if (kind)
    *kind = static_cast<EntryKind>(entries[ref - 1].kind);
  return success();
}

LogicalResult BytecodeFileReader::readExtents(DialectBytecodeReader& r,
                                              SmallVectorImpl<int64_t>& shape) {
  uint64_t rank;
  if (failed(readCount(r, rank, "dimensions")))
    return failure();
  for (uint64_t i = 0; i < rank; ++i) {
    const char* start = r.pos;
    uint64_t raw;
    if (failed(r.readVarInt(raw)))
      return failure();
    // Undoes encodeExtent: 0 is the dynamic marker and other values are zigzag plus one. An extent
    // of 4 is written as 8 + 1 = 9, and 9 reads as unzigzag(8) = 4. Zigzag can also express
    // negative numbers, hence the test that follows.
    int64_t extent = raw == 0 ? kDynamic : unzigzag(raw - 1);
    if (extent < 0 && extent != kDynamic)
      return r.emitErrorAt(start)
             << "malformed bytecode: negative dimension " << extent;
    shape.push_back(extent);
  }
  return success();
}

LogicalResult BytecodeFileReader::readTypeEntry(DialectBytecodeReader& r,
                                                EntryKind kind, Type& result) {
  switch (kind) {
  case EntryKind::IntegerType: {
    const char* start = r.pos;
    uint64_t raw;
    if (failed(r.readVarInt(raw)))
      return failure();
    // The low two bits hold the signedness and the rest the width: raw 128 is width 32 with
    // signedness 0. Both are tested before the casts, so that a two-bit value without a matching
    // enumerator is not turned into one and the width is not cut short.
    uint64_t width = raw >> 2, signedness = raw & 3;
    if (signedness > IntegerType::Unsigned || width > (1u << 24))
      return r.emitErrorAt(start) << "malformed bytecode: bad integer type";
    result = IntegerType::get(
        ctx, static_cast<unsigned>(width),
        static_cast<IntegerType::SignednessSemantics>(signedness));
    return success();
  }
  case EntryKind::IndexType:
    result = IndexType::get(ctx);
    return success();
  case EntryKind::FloatType: {
    uint8_t k;
    if (failed(r.readByte(k)))
      return failure();
    // Tested before the cast, which would otherwise produce a kind outside the enumeration.
    if (k > FloatType::F64)
      return r.emitError() << "malformed bytecode: unknown float kind "
                           << int(k);
    result = FloatType::get(ctx, static_cast<FloatType::Kind>(k));
    return success();
  }
  case EntryKind::NoneType:
    result = NoneType::get(ctx);
    return success();
  case EntryKind::TokenType:
    result = TokenType::get(ctx);
    return success();
  case EntryKind::FunctionType: {
    SmallVector<Type, 4> inputs, results;
    auto item = [&](Type& t) { return readRequiredType(r, t); };
    // The inputs come first, then the results, as two separate lists. Their items go through
    // readRequiredType, so a null type in either is refused.
    if (failed(r.readList(inputs, item)) || failed(r.readList(results, item)))
      return failure();
    result = FunctionType::get(ctx, inputs, results);
    return success();
  }
  case EntryKind::RankedTensorType: {
    SmallVector<int64_t, 4> shape;
    Type element;
    Attribute encoding;
    // The encoding may be null, unlike the element type, and a null one is passed on as it is.
    if (failed(readExtents(r, shape)) || failed(readRequiredType(r, element)) ||
        failed(r.readOptionalAttribute(encoding)))
      return failure();
    result = RankedTensorType::get(shape, element, encoding);
    return success();
  }
  case EntryKind::UnrankedTensorType: {
    Type element;
    if (failed(readRequiredType(r, element)))
      return failure();
    result = UnrankedTensorType::get(element);
    return success();
  }
  case EntryKind::MemRefType: {
    SmallVector<int64_t, 4> shape;
    Type element;
    if (failed(readExtents(r, shape)) || failed(readRequiredType(r, element)))
      return failure();
    result = MemRefType::get(shape, element);
    return success();
  }
  default:
    return failure();
  }
}

/// The bit width of the values of an integer attribute of `type`.
static std::optional<unsigned> integerStorageWidth(Type type) {
  if (type.isa<IndexType>())
    return IndexType::kInternalStorageBitWidth;
  if (auto i = type.dyn_cast<IntegerType>())
    return i.getWidth();
  // An empty result makes readAttrEntry refuse the integer attribute.
  return std::nullopt;
}

// Float elements are taken over as one block of bytes, while integer elements are decoded one by
// one from signed varints and packed into the width of their type.
LogicalResult BytecodeFileReader::readDenseArray(DialectBytecodeReader& r,
                                                 Attribute& result) {
  Type element;
  if (failed(readRequiredType(r, element)))
    return failure();
  const char* countStart = r.pos;
  uint64_t count;
  if (failed(readCount(r, count, "array elements")))
    return failure();
  // Only the element types the text form has: f32, f64 and signless i1, i8,
  // i16, i32, i64.
  auto f = element.dyn_cast<FloatType>();
  if (f && (f.getWidth() == 32 || f.getWidth() == 64)) {
    uint64_t size = f.getWidth() / 8;
    // readCount assumed one byte per element, but these take 4 or 8, so the room is tested again.
    // With 20 bytes left, five f32 fit and three f64 do not. The test also keeps the product below
    // from overflowing.
    if (count > r.remaining() / size)
      return r.emitErrorAt(countStart)
             << "malformed bytecode: " << count
             << " array elements cannot fit in " << r.remaining() << " bytes";
    StringRef raw;
    if (failed(r.readBytes(count * size, raw)))
      return failure();
    result = DenseArrayAttr::get(element, count,
                                 ArrayRef<char>(raw.data(), raw.size()));
    return success();
  }
  auto i = element.dyn_cast<IntegerType>();
  // Width 0 stands for an element type that cannot be used. The test below refuses it along with
  // widths such as 24, so f16 and signed or unsigned integers end up there as well.
  unsigned width = i && i.isSignless() ? i.getWidth() : 0;
  if (width != 1 && width != 8 && width != 16 && width != 32 && width != 64)
    return r.emitError() << "malformed bytecode: dense array of " << element;
  // An i1 element takes a whole byte. The count is no larger than the number of bytes left in the
  // section, which limits the allocation below to eight times that.
  size_t size = width == 1 ? 1 : width / 8;
  std::vector<char> raw(count * size);
  for (uint64_t k = 0; k < count; ++k) {
    const char* start = r.pos;
    int64_t v;
    if (failed(r.readSignedVarInt(v)))
      return failure();
    // For i8 the bounds are -128 and 127. An i1 is stored as 0 or 1, so -1 is refused. Width 64 is
    // set apart because every int64_t fits it and its upper bound, 1 << 63, cannot be held in an
    // int64_t.
    bool fits = width == 1    ? (v == 0 || v == 1)
                : width == 64 ? true
                              : (v >= -(int64_t(1) << (width - 1)) &&
                                 v < (int64_t(1) << (width - 1)));
    if (!fits)
      return r.emitErrorAt(start) << "malformed bytecode: array element " << v
                                  << " does not fit in " << element;
    // Little-endian hosts only, like the rest of the in-memory layout.
    std::memcpy(raw.data() + k * size, &v, size);
  }
  result = DenseArrayAttr::get(element, count, ArrayRef<char>(raw));
  return success();
}

LogicalResult BytecodeFileReader::readAttrEntry(DialectBytecodeReader& r,
                                                EntryKind kind,
                                                Attribute& result) {
  switch (kind) {
  case EntryKind::IntegerAttr: {
    Type type;
    if (failed(readRequiredType(r, type)))
      return failure();
    std::optional<unsigned> expected = integerStorageWidth(type);
    if (!expected)
      return r.emitError() << "malformed bytecode: integer attribute of type "
                           << type;
    const char* start = r.pos;
    uint64_t width;
    if (failed(r.readVarInt(width)))
      return failure();
    // The stored width repeats what the type implies. A mismatch means that the bits after it were
    // written for another width, and the width also decides which of the two forms below is read.
    if (width != *expected)
      return r.emitErrorAt(start) << "malformed bytecode: integer of " << width
                                  << " bits for " << type;
    // Up to 64 bits the value is a single signed varint; wider integers come as one unsigned
    // varint per 64-bit word.
    if (width <= 64) {
      int64_t v;
      if (failed(r.readSignedVarInt(v)))
        return failure();
      result = IntegerAttr::get(
          type, APInt(*expected, static_cast<uint64_t>(v), true));
      return success();
    }
    // Rounds up: 128 bits take 2 words and 129 take 3. A word needs at least one byte, so the test
    // below limits the vector before it is allocated.
    uint64_t numWords = (width + 63) / 64;
    if (numWords > r.remaining())
      return r.emitError() << "malformed bytecode: integer of " << width
                           << " bits cannot fit in " << r.remaining()
                           << " bytes";
    SmallVector<uint64_t, 4> words(numWords);
    for (uint64_t& w : words)
      if (failed(r.readVarInt(w)))
        return failure();
    result = IntegerAttr::get(type, APInt(*expected, words));
    return success();
  }
  case EntryKind::FloatAttr: {
    Type type;
    uint64_t bits;
    if (failed(readRequiredType(r, type)))
      return failure();
    if (!type.isa<FloatType>())
      return r.emitError() << "malformed bytecode: float attribute of type "
                           << type;
    if (failed(r.readFixed64(bits)))
      return failure();
    // The eight bytes are the bits of a double for each float type, not just for f64.
    result = FloatAttr::get(type, std::bit_cast<double>(bits));
    return success();
  }
  case EntryKind::StringAttr: {
    StringRef value;
    Type type;
    // The type is optional here. Without one, the attribute is made from the context directly.
    if (failed(r.readString(value)) || failed(r.readType(type)))
      return failure();
    result = type ? StringAttr::get(value, type) : StringAttr::get(ctx, value);
    return success();
  }
  case EntryKind::UnitAttr:
    result = UnitAttr::get(ctx);
    return success();
  case EntryKind::TypeAttr: {
    Type type;
    if (failed(readRequiredType(r, type)))
      return failure();
    result = TypeAttr::get(type);
    return success();
  }
  case EntryKind::ArrayAttr: {
    SmallVector<Attribute, 8> elements;
    if (failed(r.readList(elements, [&](Attribute& a) {
          return readRequiredAttribute(r, a);
        })))
      return failure();
    result = ArrayAttr::get(ctx, elements);
    return success();
  }
  case EntryKind::DictionaryAttr: {
    SmallVector<NamedAttribute, 8> named;
    if (failed(r.readList(named, [&](NamedAttribute& n) -> LogicalResult {
          StringRef name;
          Attribute value;
          if (failed(r.readString(name)) ||
              failed(readRequiredAttribute(r, value)))
            return failure();
          // Names come through readString and not as references to attribute entries, so the name
          // attribute is made here.
          n = NamedAttribute(StringAttr::get(ctx, name), value);
          return success();
        })))
      return failure();
    result = DictionaryAttr::get(ctx, named);
    return success();
  }
  case EntryKind::SymbolRefAttr: {
    StringRef root;
    SmallVector<FlatSymbolRefAttr, 2> nested;
    if (failed(r.readString(root)) ||
        failed(r.readList(nested, [&](FlatSymbolRefAttr& n) -> LogicalResult {
          StringRef leaf;
          if (failed(r.readString(leaf)))
            return failure();
          n = FlatSymbolRefAttr::get(ctx, leaf);
          return success();
        })))
      return failure();
    result = SymbolRefAttr::get(ctx, root, nested);
    return success();
  }
  case EntryKind::DenseArrayAttr:
    return readDenseArray(r, result);
  case EntryKind::UnknownLoc:
    result = UnknownLoc::get(ctx);
    return success();
  case EntryKind::FileLineColLoc: {
    StringRef file;
    uint64_t line, column;
    if (failed(r.readString(file)) || failed(r.readVarInt(line)) ||
        failed(r.readVarInt(column)))
      return failure();
    // The varints can hold 64 bits while line and column are passed on as unsigned; without this
    // test the casts would silently drop the high bits.
    if (line > UINT32_MAX || column > UINT32_MAX)
      return r.emitError("malformed bytecode: location out of range");
    result = FileLineColLoc::get(ctx, file, static_cast<unsigned>(line),
                                 static_cast<unsigned>(column));
    return success();
  }
  case EntryKind::NameLoc: {
    StringRef name;
    LocationAttr child;
    if (failed(r.readString(name)) || failed(r.readAttribute(child)))
      return failure();
    // readAttribute lets a null reference through, so a missing child has to be caught separately.
    if (!child)
      return r.emitError("malformed bytecode: name location without a child");
    result = NameLoc::get(StringAttr::get(ctx, name), child);
    return success();
  }
  default:
    return failure();
  }
}

// Reads a kind name, a length and that many bytes of parameters, and lets the encoding found under
// the name build the type or attribute. The encoding works on a reader confined to its parameters,
// so it cannot run on into the next entry.
LogicalResult BytecodeFileReader::readDialectEntry(DialectBytecodeReader& r,
                                                   bool isType, Entry& entry) {
  const char* start = r.pos;
  StringRef kindName;
  uint64_t length;
  if (failed(r.readString(kindName)) || failed(r.readVarInt(length)))
    return failure();
  if (length > r.remaining())
    return r.emitError() << "malformed bytecode: parameters of " << length
                         << " bytes run past their section";
  const AttrBytecodeEncoding* attrEncoding =
      isType ? nullptr : lookupAttrBytecodeEncoding(ctx, kindName);
  const TypeBytecodeEncoding* typeEncoding =
      isType ? lookupTypeBytecodeEncoding(ctx, kindName) : nullptr;
  // One of the two is null by construction, so this is reached when the one that was looked up was
  // not found.
  if (!attrEncoding && !typeEncoding)
    return r.emitErrorAt(start)
           << "malformed bytecode: unknown " << (isType ? "type" : "attribute")
           << " kind '" << kindName << "'";
  // The limit is passed on unchanged, so the parameters too can refer only to entries before this
  // one.
  DialectBytecodeReader params =
      makeReader(r.pos, r.pos + length, r.referenceLimit);
  r.pos += length;
  if (isType)
    entry.handle = typeEncoding->read(params).getAsOpaquePointer();
  else
    entry.handle = attrEncoding->read(params).getAsOpaquePointer();
  // An encoding signals failure by a null result. The general message is added only when nothing
  // has been reported yet.
  if (!entry.handle) {
    if (!hasReported())
      params.emitError() << "malformed bytecode: cannot read the parameters "
                            "of '"
                         << kindName << "'";
    return failure();
  }
  // Bytes left over mean that the encoding and the stored parameters disagree, even though a
  // handle was produced.
  if (!params.empty())
    return params.emitError()
           << "malformed bytecode: " << params.remaining()
           << " bytes of the parameters of '" << kindName << "' left unread";
  return success();
}

LogicalResult BytecodeFileReader::readTextEntry(DialectBytecodeReader& r,
                                                bool isType, Entry& entry) {
  const char* start = r.pos;
  StringRef text;
  if (failed(r.readString(text)))
    return failure();
  std::string firstMessage;
  {
    // The parser's diagnostics concern the text of this entry and not the file, so they are held
    // back and the first is quoted in the reader's own error. The scope must end before that error
    // is emitted, or this handler would take it as well.
    ScopedDiagnosticHandler quiet(ctx, [&](Diagnostic& d) {
      if (firstMessage.empty())
        firstMessage = d.str();
      return success();
    });
    entry.handle = isType ? parseType(text, ctx).getAsOpaquePointer()
                          : parseAttribute(text, ctx).getAsOpaquePointer();
  }
  if (!entry.handle)
    return r.emitErrorAt(start) << "malformed bytecode: cannot read the "
                                << (isType ? "type" : "attribute") << " '"
                                << text << "': " << firstMessage;
  return success();
}

//===----------------------------------------------------------------------===//
// IR
//===----------------------------------------------------------------------===//

LogicalResult BytecodeFileReader::readLocation(DialectBytecodeReader& r,
                                               LocationAttr& result) {
  const char* start = r.pos;
  uint64_t raw;
  if (failed(r.readVarInt(raw)))
    return failure();
  // Odd values are the short form: string number, line step, column. Even values name a table
  // entry, counted from 0 here, unlike type and attribute references, which count from 1. Raw 9 is
  // a location in the file of string 4; raw 8 is entry 4.
  if (raw & 1) {
    StringRef file;
    uint64_t lineDelta, column;
    if ((raw >> 1) < strings.size())
      file = strings[raw >> 1];
    else if (failed(resolveString(r, raw >> 1, file)))
      return failure();
    if (failed(r.readVarInt(lineDelta)) || failed(r.readVarInt(column)))
      return failure();
    // The delta is checked against the room on either side of the last
    // line before it is added, so that no delta can overflow the sum.
    int64_t delta = unzigzag(lineDelta);
    int64_t last = static_cast<int64_t>(lastLine);
    if (delta < -last || delta > static_cast<int64_t>(UINT32_MAX) - last ||
        column > UINT32_MAX)
      return r.emitErrorAt(start) << "malformed bytecode: location out of "
                                     "range";
    lastLine = static_cast<uint32_t>(last + delta);
    auto col = static_cast<unsigned>(column);
    result = (raw >> 1) < strings.size()
                 ? getFileLoc(raw >> 1, lastLine, col)
                 : FileLineColLoc::get(ctx, file, lastLine, col);
    return success();
  }
  uint64_t index = raw >> 1;
  Attribute attr;
  if (index >= entries.size())
    return r.emitErrorAt(start)
           << "malformed bytecode: location #" << index << " is not among the "
           << entries.size() << " entries";
  if (failed(resolveAttribute(r, index, entries.size(), attr)))
    return failure();
  // `result` is set for the three location kinds only, and the null test below relies on that. The
  // caller must therefore pass in a null result, as readOp does with a fresh variable for each op
  // and block argument.
  EntryKind kind = static_cast<EntryKind>(entries[index].kind);
  if (kind == EntryKind::UnknownLoc || kind == EntryKind::FileLineColLoc ||
      kind == EntryKind::NameLoc)
    result = LocationAttr(attr);
  if (!result)
    return r.emitErrorAt(start)
           << "malformed bytecode: " << attr << " is not a location";
  return success();
}

LogicalResult BytecodeFileReader::readOperand(DialectBytecodeReader& r,
                                              Value& result) {
  const char* start = r.pos;
  uint64_t raw;
  if (failed(r.readVarInt(raw)))
    return failure();
  uint64_t n = raw >> 1;
  if (!(raw & 1)) {
    if (n >= values.size())
      return r.emitErrorAt(start)
             << "malformed bytecode: operand refers to value " << n
             << " back where only " << values.size() << " are defined";
    result = values[values.size() - 1 - n];
    return success();
  }
  // A use before the definition: a placeholder stands in until the end of
  // the IR names the value.
  if (!placeholders)
    placeholders = std::make_unique<Block>();
  // Forward references are numbered by first use. With two placeholders made, raw 3 uses #1 again,
  // raw 5 is #2 and adds the third, and raw 7 would skip one and is refused. The type follows only
  // at the first use, because the value that would supply it has not been read yet.
  if (n < placeholders->getNumArguments()) {
    result = placeholders->getArgument(static_cast<unsigned>(n));
    return success();
  }
  if (n > placeholders->getNumArguments())
    return r.emitErrorAt(start)
           << "malformed bytecode: forward reference #" << n << " skips #"
           << placeholders->getNumArguments();
  Type type;
  if (failed(readRequiredType(r, type)))
    return failure();
  result = placeholders->addArgument(type, UnknownLoc::get(ctx));
  return success();
}

/// Reads a record through the op's own hooks into a state and creates the
/// op from it (the record is copied, and its defaults filled, on creation).
LogicalResult BytecodeFileReader::readPropertiesAndCreate(
    DialectBytecodeReader& r, const OpNameEntry& name, LocationAttr loc,
    TypeRange resultTypes, ValueRange operands, DictionaryAttr attrs,
    uint64_t numRegions, Operation*& op) {
  const char* start = r.pos;
  StringRef opName = name.name.getStringRef();
  if (!name.hooks)
    return r.emitErrorAt(start)
           << "malformed bytecode: '" << opName
           << "' has no bytecode hooks to read its properties";
  uint64_t length;
  if (failed(r.readVarInt(length)))
    return failure();
  if (length > r.remaining())
    return r.emitErrorAt(start) << "malformed bytecode: properties of "
                                << length << " bytes run past their section";
  // Covers just the bytes of the record, while `r` moves past them, so the hooks cannot read on
  // into the regions that follow.
  DialectBytecodeReader props =
      makeReader(r.pos, r.pos + length, entries.size());
  r.pos += length;
  OperationState state(Location(loc), name.name);
  // The hooks fill an empty record placed in the op name's scratch memory
  // rather than one allocated per op; it is destroyed again below.
  OperationModel* model = name.name.getModel();
  OpaqueProperties scratch = name.scratchRecord;
  // Done for the first op of the name that needs it. Without a model, or with a record of size 0,
  // `scratch` stays null and the state gets no record.
  if (!scratch && model && model->getPropertiesSize()) {
    size_t align = model->getPropertiesAlign();
    // One alignment more than the record needs, so that an aligned start with enough room exists
    // wherever the array lies. With an alignment of 16, an array at address 1000 puts the record
    // at 1008.
    size_t size = model->getPropertiesSize() + align;
    name.scratch = std::make_unique<char[]>(size);
    auto addr = reinterpret_cast<uintptr_t>(name.scratch.get());
    scratch = reinterpret_cast<char*>((addr + align - 1) / align * align);
    name.scratchRecord = scratch;
  }
  if (scratch) {
    // The memory is reused but the record is not: each op gets a newly constructed one, so no
    // field carries over from the op before.
    model->constructEmptyProperties(scratch);
    // No deleter is given, since the state merely borrows the record; DestroyScratch below ends
    // its life.
    state.takeOwnedProperties(scratch, nullptr, model->getPropertiesTypeID());
  }
  struct DestroyScratch {
    OperationModel* model;
    OpaqueProperties record;
    // Runs on each way out of the function, failures included, and leaves the memory itself for
    // the next op of this name.
    ~DestroyScratch() {
      if (record)
        model->deleteProperties(record);
    }
  } destroyScratch{model, scratch};
  if (failed(name.hooks->readProperties(props, state))) {
    if (!hasReported())
      props.emitError() << "malformed bytecode: cannot read the properties "
                           "of '"
                        << opName << "'";
    return failure();
  }
  if (!props.empty())
    return props.emitError()
           << "malformed bytecode: " << props.remaining()
           << " bytes of the properties of '" << opName << "' left unread";
  // Must happen while `destroyScratch` is still in scope, because creation copies from the scratch
  // record.
  op = Operation::create(Location(loc), name.name, resultTypes, operands, attrs,
                         state.getRawProperties(),
                         static_cast<unsigned>(numRegions));
  return success();
}

/// Sets the record of `op` from the properties attribute of its entry. A
/// record that its conversion refuses was filled from an attribute
/// dictionary (text does that), so it is restored field by field, as that
/// fill made it; what neither way restores is malformed.
LogicalResult BytecodeFileReader::restoreProperties(DialectBytecodeReader& r,
                                                    const OpNameEntry& name,
                                                    Operation* op,
                                                    Attribute props,
                                                    const char* start) {
  // A record converted already was copied into the op as it was made;
  // this one is new, and converted with its diagnostics captured.
  OperationModel* model = name.name.getModel();
  // Without a model no records are kept, and the op converts the attribute itself below.
  if (model && !name.prototypes)
    name.prototypes = std::make_unique<PropertiesPrototypes>(name.name, model);
  // The conversion's message is kept for the reader's own; it goes through
  // a plain diagnostic, which leaves the reader's state as it was when the
  // fill below restores the record.
  std::string refusal;
  bool converted;
  {
    ScopedDiagnosticHandler capture(op->getContext(), [&](Diagnostic& d) {
      if (refusal.empty())
        refusal = d.str();
      return success();
    });
    auto emitConversionError = [&] { return emitError(op->getLoc()); };
    converted = succeeded(
        model ? name.prototypes->apply(op, props, emitConversionError)
              : op->setPropertiesFromAttribute(props, emitConversionError));
  }
  if (converted)
    return success();
  // The attribute need not be a dictionary; for another kind the refused conversion is final.
  auto dict = dyn_cast<DictionaryAttr>(props);
  if (dict && succeeded(op->setInherentAttrs(dict)))
    return success();
  InFlightDiagnostic diag = r.emitErrorAt(start);
  diag << "malformed bytecode: properties " << props << " do not fit '"
       << op->getName().getStringRef() << "'";
  if (!refusal.empty())
    diag << ": " << refusal;
  return diag;
}

// Reads one op and, by recursion, what its regions hold. The stream gives the name, location,
// header, operands, result types, attributes, region count, properties and then the regions. The
// op is attached to its parent, or to `top`, as soon as it exists, so that discardIR can reach it
// when a later step fails.
LogicalResult BytecodeFileReader::readOp(DialectBytecodeReader& r,
                                         Block* parent, unsigned depth) {
  const char* start = r.pos;
  // A level of nesting is a level of recursion, so this bounds the stack. The outermost op has
  // depth 0, and 1001 is the first depth refused.
  if (depth > kMaxNesting)
    return r.emitError() << "malformed bytecode: regions nested deeper than "
                         << kMaxNesting;
  uint64_t nameIndex;
  if (failed(r.readVarInt(nameIndex)))
    return failure();
  if (nameIndex >= opNames.size())
    return r.emitErrorAt(start)
           << "malformed bytecode: operation name #" << nameIndex
           << " is not among the " << opNames.size() << " names";
  const OpNameEntry& name = opNames[nameIndex];
  LocationAttr loc;
  if (failed(readLocationFast(r, loc)))
    return failure();

  const char* headerStart = r.pos;
  uint64_t header;
  if (failed(r.readVarInt(header)))
    return failure();
  // Bits 0 to 3 say which parts follow and the bits above hold the properties mode. Header 35 is 2
  // * 16 + 3: operands and results follow, and the record is stored as an attribute. The mode is
  // not used until the test below has ruled out values above 2.
  auto mode = static_cast<PropertiesMode>(header >> kPropertiesShift);
  if (header >> kPropertiesShift > 2)
    return r.emitErrorAt(headerStart) << "malformed bytecode: bad operation "
                                         "header";

  uint64_t count;
  ValueRange operands;
  if (header & kHasOperands) {
    if (failed(readCount(r, count, "operands")))
      return failure();
    // The vector grows but does not shrink, so it may hold leftovers of earlier ops past `count`;
    // the range made below covers just the first `count` values.
    if (operandScratch.size() < count)
      operandScratch.resize(count);
    Value* vs = operandScratch.data();
    for (uint64_t i = 0; i < count; ++i)
      if (failed(readOperandFast(r, vs[i])))
        return failure();
    operands = ValueRange(ArrayRef<Value>(vs, count));
  }
  TypeRange resultTypes;
  if (header & kHasResults) {
    if (failed(readCount(r, count, "results")))
      return failure();
    if (typeScratch.size() < count)
      typeScratch.resize(count);
    Type* ts = typeScratch.data();
    for (uint64_t i = 0; i < count; ++i)
      if (failed(readRequiredTypeFast(r, ts[i])))
        return failure();
    resultTypes = TypeRange(ArrayRef<Type>(ts, count));
  }
  DictionaryAttr attrs;
  if (header & kHasAttrs) {
    const char* attrStart = r.pos;
    Attribute a;
    EntryKind kind;
    if (failed(readRequiredAttribute(r, a, &kind)))
      return failure();
    // The entry's kind says what it is without reaching into the storage.
    if (kind == EntryKind::DictionaryAttr)
      attrs = DictionaryAttr::castFrom(a);
    if (!attrs)
      return r.emitErrorAt(attrStart) << "malformed bytecode: attributes " << a
                                      << " are not a dictionary";
  }
  // The count comes ahead of the properties because creating the op needs it, while the contents
  // of the regions can be read only once the op exists.
  uint64_t numRegions = 0;
  if ((header & kHasRegions) &&
      failed(readCount(r, numRegions, "regions", 1, Operation::kMaxRegions)))
    return failure();

  Attribute propsAttr;
  // Points into the entry table, which stays in place after it is filled. What is noted through
  // this pointer is therefore seen by later ops that refer to the same entry.
  Entry* propsEntry = nullptr;
  const void* knownRecord = nullptr;
  const char* propsStart = r.pos;
  Operation* op;
  if (mode == PropertiesMode::Hooks) {
    if (failed(readPropertiesAndCreate(r, name, loc, resultTypes, operands,
                                       attrs, numRegions, op)))
      return failure();
  } else {
    if (mode == PropertiesMode::Attribute) {
      if (!name.name.hasProperties())
        return r.emitErrorAt(propsStart)
               << "malformed bytecode: '" << name.name.getStringRef()
               << "' has no properties";
      // A reference of 0 takes neither branch below and leaves `propsAttr` null, so the op keeps
      // the record that its creation gives it.
      uint64_t ref;
      if (failed(r.readVarInt(ref)))
        return failure();
      if (ref && ref <= r.referenceLimit && !entries[ref - 1].isType) {
        propsEntry = &entries[ref - 1];
        propsAttr =
            Attribute(static_cast<const AttributeStorage*>(propsEntry->handle));
      } else if (ref) {
        // Let the general path report what is wrong with it.
        r.pos = propsStart;
        if (failed(r.readOptionalAttribute(propsAttr)))
          return failure();
      }
      // Most ops of a name share a few distinct records: one converted
      // already is copied into the op as it is made.
      if (propsAttr) {
        if (!name.prototypes)
          name.prototypes = std::make_unique<PropertiesPrototypes>(
              name.name, name.name.getModel());
        // The entry remembers which record it became and for which name, which saves the lookup by
        // attribute. The name has to match, since one attribute may serve ops of two names with
        // different records. Names are noted plus one, so name 0 is noted as 1.
        if (propsEntry && propsEntry->recordName == nameIndex + 1)
          knownRecord = name.prototypes->get(propsEntry->record);
        else
          knownRecord = name.prototypes->find(propsAttr);
      }
    }
    op = Operation::create(Location(loc), name.name, resultTypes, operands,
                           attrs, const_cast<void*>(knownRecord),
                           static_cast<unsigned>(numRegions));
  }
  if (parent)
    parent->push_back(op);
  else
    top = op;
  ++numOpsRead;
  // Also taken once the name's records have been given up: `get` and `find` then return null and
  // the attribute is converted for this op alone.
  if (propsAttr && !knownRecord) {
    if (failed(restoreProperties(r, name, op, propsAttr, propsStart)))
      return failure();
    if (propsEntry && name.prototypes) {
      uint32_t record = name.prototypes->indexOf(propsAttr);
      // There is no place to note when the dictionary fill had to take over from the conversion,
      // or when the name has been given up.
      if (record != UINT32_MAX) {
        propsEntry->recordName = static_cast<uint32_t>(nameIndex + 1);
        propsEntry->record = record;
      }
    }
  }
  // Results are numbered before the regions are read, and block arguments before the ops of their
  // block. Operands count back over this list, so the order of these pushes is part of the format.
  for (OpResult v : op->getResults())
    values.push_back(v);

  for (Region& region : op->getRegions()) {
    uint64_t numBlocks;
    if (failed(readCount(r, numBlocks, "blocks")))
      return failure();
    for (uint64_t b = 0; b < numBlocks; ++b) {
      Block* block = new Block();
      // Given to the region at once, so that the block belongs to the op if one of the next reads
      // fails.
      region.push_back(block);
      uint64_t numArgs;
      // An argument takes at least two bytes, one for the type reference and one for the location.
      if (failed(readCount(r, numArgs, "block arguments", 2)))
        return failure();
      block->reserveArguments(static_cast<unsigned>(numArgs), ctx);
      for (uint64_t i = 0; i < numArgs; ++i) {
        Type type;
        LocationAttr argLoc;
        if (failed(readRequiredTypeFast(r, type)) ||
            failed(readLocationFast(r, argLoc)))
          return failure();
        values.push_back(block->addArgument(type, Location(argLoc)));
      }
      uint64_t numOps;
      // An op takes at least three bytes, one each for its name, location and header.
      if (failed(readCount(r, numOps, "operations", 3)))
        return failure();
      for (uint64_t i = 0; i < numOps; ++i)
        if (failed(readOp(r, block, depth + 1)))
          return failure();
    }
  }
  return success();
}

// Reads the op tree between its announced counts and its two trailing tables. Forward references
// and use-list orders come last because they name values by their final number, which may lie
// anywhere in the module.
LogicalResult BytecodeFileReader::readIR(DialectBytecodeReader& r) {
  uint64_t numOps, numValues;
  if (failed(readCount(r, numOps, "operations", 3)) ||
      failed(readCount(r, numValues, "values")))
    return failure();
  values.reserve(numValues);
  if (failed(readOp(r, nullptr, 0)))
    return failure();
  // Checked before the trailing tables are read, since those look up ops and values by number.
  if (numOpsRead != numOps || values.size() != numValues)
    return r.emitError() << "malformed bytecode: " << numOpsRead
                         << " operations and " << values.size()
                         << " values read where " << numOps << " and "
                         << numValues << " are announced";
  // The order matters: replacing placeholders adds uses to the real values, and a use-list order
  // has to name all uses of its value.
  return failure(failed(resolveForwardReferences(r)) ||
                 failed(readUseListOrders(r)));
}

LogicalResult
BytecodeFileReader::resolveForwardReferences(DialectBytecodeReader& r) {
  const char* start = r.pos;
  uint64_t count;
  if (failed(readCount(r, count, "forward references")))
    return failure();
  unsigned created = placeholders ? placeholders->getNumArguments() : 0;
  // A smaller count would leave ops using placeholders that are freed at the end of the read.
  if (count != created)
    return r.emitErrorAt(start)
           << "malformed bytecode: " << count
           << " forward references resolved where " << created << " were made";
  for (unsigned i = 0; i < created; ++i) {
    const char* idStart = r.pos;
    uint64_t id;
    if (failed(r.readVarInt(id)))
      return failure();
    // Value numbers count from the first value here, not back from the newest as operands do.
    if (id >= values.size())
      return r.emitErrorAt(idStart) << "malformed bytecode: forward reference "
                                       "to the undefined value "
                                    << id;
    Value placeholder = placeholders->getArgument(i);
    // The type stored with the first forward use is compared with that of the real value here, the
    // first point at which both are known.
    if (values[id].getType() != placeholder.getType())
      return r.emitErrorAt(idStart) << "malformed bytecode: value " << id
                                    << " of type " << values[id].getType()
                                    << " was used as " << placeholder.getType();
    placeholder.replaceAllUsesWith(values[id]);
  }
  return success();
}

// Restores recorded orders of uses: for each value listed, its uses are taken off and put back in
// the order given. A value that is not listed keeps the order that reading produced.
LogicalResult BytecodeFileReader::readUseListOrders(DialectBytecodeReader& r) {
  uint64_t count;
  if (failed(readCount(r, count, "use-list orders", 2)))
    return failure();
  SmallVector<OpOperand*, 8> uses;
  // Ops are named by their place in reading order, which is pre-order.
  std::vector<Operation*, LargeAllocator<Operation*>> ops;
  // The walk over the module is made only when there is an order to apply.
  if (count) {
    ops.reserve(numOpsRead);
    top->walkPreOrder([&](Operation* op) { ops.push_back(op); });
  }
  for (uint64_t i = 0; i < count; ++i) {
    const char* start = r.pos;
    uint64_t id, numUses;
    if (failed(r.readVarInt(id)) || failed(readCount(r, numUses, "uses", 2)))
      return failure();
    if (id >= values.size())
      return r.emitErrorAt(start)
             << "malformed bytecode: use-list order of the undefined value "
             << id;
    Value v = values[id];
    uses.clear();
    for (uint64_t u = 0; u < numUses; ++u) {
      const char* useStart = r.pos;
      uint64_t opIndex, operand;
      if (failed(r.readVarInt(opIndex)) || failed(r.readVarInt(operand)))
        return failure();
      // The tests build on each other from left to right: the op exists, it has that operand, and
      // the operand is this value.
      if (opIndex >= ops.size() || operand >= ops[opIndex]->getNumOperands() ||
          ops[opIndex]->getOperand(static_cast<unsigned>(operand)) != v)
        return r.emitErrorAt(useStart)
               << "malformed bytecode: use-list order names a use that value "
               << id << " does not have";
      OpOperand& use =
          ops[opIndex]->getOpOperand(static_cast<unsigned>(operand));
      use.drop(); // a use named twice no longer matches `v` above
      uses.push_back(&use);
    }
    // A use still on the list was not named by the record. The dropped ones are put back before
    // the error is reported, so that their operands are not left empty.
    if (!v.use_empty()) {
      for (OpOperand* use : uses)
        use->set(v);
      return r.emitErrorAt(start) << "malformed bytecode: use-list order of "
                                     "value "
                                  << id << " leaves out some of its uses";
    }
    // Each use goes to the front, so set them from the last to the first.
    for (auto it = uses.rbegin(); it != uses.rend(); ++it)
      (*it)->set(v);
  }
  return success();
}

} // namespace detail

// The reader and its tables last for this call only, while the op lives on in the result. A failed
// read gives an empty OwningOpRef.
OwningOpRef<> readBytecode(StringRef buffer, ZelkorContext* ctx,
                           StringRef sourceName) {
  detail::BytecodeFileReader reader(buffer, ctx, sourceName);
  return OwningOpRef<>(reader.read());
}

} // namespace zelkor
