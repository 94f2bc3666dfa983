// Writes an operation and everything nested in it as bytecode; the layout is
// described in docs/bytecode.md.

#include "BytecodeEncoding.h"
#include "PointerMap.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/IR/Interfaces.h"
#include "zelkor/Support/LargeAllocation.h"
#include "zelkor/Support/OpenHashTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace zelkor {

using namespace bytecode;

namespace {

constexpr uint32_t kUndefined = UINT32_MAX;

/// What the writer tracks of a value with several uses: the first use of
/// its list and the last use written so far, to tell whether reading
/// recreates its use list in the same order. The IR is not changed while it
/// is written, so the first use stays the same. A value with one use or
/// none reads back as it is and needs no record. Records are made at the
/// first use written (whose operand is at hand then), so they are in the
/// order of those uses.
struct MultiUseValue {
  uint32_t id;
  bool orderDiffers = false;
  OpOperand* firstUse = nullptr;
  OpOperand* lastWrittenUse = nullptr;
};

/// A value with uses as the writer finds it again: its number and its
/// record among the values with several uses (index + 1, or 0; kUnchecked
/// until a use of it is written).
struct ValueRef {
  static constexpr uint32_t kUnchecked = UINT32_MAX;
  uint32_t id = 0;
  uint32_t multi = kUnchecked;
};

/// Properties records already converted to attributes, for an op name whose
/// records are stored as one attribute: records that compare equal share
/// the attribute, so a repeated record is neither converted nor uniqued
/// again. The records are those of the ops written, which live as long as
/// the writer. A record of a few bytes is kept by its bytes, compared and
/// hashed here without the op's own functions: the same bytes make the same
/// attribute (records that compare equal with other bytes are converted
/// again, and their attribute found in the table).
class PropertiesMemo {
public:
  PropertiesMemo(OperationModel* model, size_t recordSize)
      : model(model), table(64),
        rawSize(recordSize <= sizeof(Words) ? recordSize : 0) {}
  /// Whether records are still looked up; a name whose records never
  /// repeat stops being hashed at all.
  bool enabled() const { return !disabled; }
  /// The table index of the attribute for `record`, or kNone.
  static constexpr uint64_t kNone = UINT64_MAX;
  [[gnu::always_inline]] uint64_t lookup(const void* record) {
    Key key = keyOf(record);
    Slot& s = find(key);
    if (!s.record) {
      ++misses;
      return kNone;
    }
    ++hits;
    return s.index;
  }
  void insert(const void* record, uint64_t index) {
    // Records that never repeat only cost memory here: give up on a name
    // whose first few thousand records were nearly all new.
    if (table.size() >= 4096 && hits * 8 < misses) {
      disabled = true;
      table.reset(0);
      return;
    }
    table.reserveOne();
    Key key = keyOf(record);
    Slot& s = find(key);
    s = Slot{record, static_cast<uint32_t>(index), key.hash, key.words};
    table.noteInserted();
  }

private:
  using Words = std::array<uint64_t, 2>;
  struct Key {
    const void* record;
    uint32_t hash;
    Words words; // the bytes of a record kept by its bytes, else zeros
  };
  struct Slot {
    const void* record = nullptr;
    uint32_t index = 0; // entries are numbered in 32 bits
    uint32_t hash = 0;
    Words words{};
    bool isEmpty() const { return !record; }
    size_t storedHash() const { return hash; }
  };
  [[gnu::always_inline]] Key keyOf(const void* record) const {
    Key key{record, 0, {}};
    if (!rawSize) {
      key.hash = static_cast<uint32_t>(model->hashProperties(record));
      return key;
    }
    // The common sizes copy without a call.
    if (rawSize == 8)
      std::memcpy(key.words.data(), record, 8);
    else if (rawSize == 16)
      std::memcpy(key.words.data(), record, 16);
    else
      std::memcpy(key.words.data(), record, rawSize);
    uint64_t h = (key.words[0] * 0x9e3779b97f4a7c15ULL) ^
                 (key.words[1] * 0xff51afd7ed558ccdULL);
    key.hash = static_cast<uint32_t>(h ^ (h >> 29));
    return key;
  }
  Slot& find(const Key& key) {
    if (rawSize)
      return table.find(key.hash, [&](const Slot& s) {
        return s.hash == key.hash && s.words[0] == key.words[0] &&
               s.words[1] == key.words[1];
      });
    return table.find(key.hash, [&](const Slot& s) {
      return s.hash == key.hash &&
             model->compareProperties(s.record, key.record);
    });
  }

  OperationModel* model;
  OpenHashTable<Slot> table;
  size_t rawSize;
  uint64_t hits = 0, misses = 0;
  bool disabled = false;
};

struct OpNameInfo {
  uint64_t index;
  const detail::BytecodeOpConcept* hooks;
  PropertiesMode mode;
  std::unique_ptr<PropertiesMemo> memo; // for records stored as attributes
};

/// The string indices of the file names of the last few locations written:
/// the locations of a module name one file or a handful, so this spares
/// hashing the name for every op.
class RecentFileNames {
public:
  /// The index of `file`, or UINT64_MAX.
  uint64_t lookup(StringRef file) {
    // The names of the IR being written stay in place while it is written:
    // the characters last matched at an address need no comparing again.
    // Ops of one file often interleave with those of another (locations
    // given in the text among those of the text itself): the two most
    // recent names are found in line.
    for (unsigned i = 0; i < 2; ++i)
      if (slots[i].seen == file.data() && slots[i].name.size() == file.size() &&
          slots[i].index != UINT64_MAX)
        return slots[i].index;
    return lookupSlow(file);
  }
  /// Remembers `file` (a view of the writer's own copy) as the most recent.
  void insert(StringRef file, uint64_t index) {
    for (unsigned i = kSize - 1; i > 0; --i)
      slots[i] = slots[i - 1];
    slots[0] = Slot{file, nullptr, index};
  }

private:
  [[gnu::noinline]] uint64_t lookupSlow(StringRef file) {
    for (unsigned i = 0; i < kSize; ++i) {
      Slot& s = slots[i];
      if (s.index != UINT64_MAX && s.name.size() == file.size() &&
          (s.seen == file.data() ||
           std::memcmp(s.name.data(), file.data(), file.size()) == 0)) {
        s.seen = file.data();
        if (i)
          std::swap(slots[0], s);
        return slots[0].index;
      }
    }
    return UINT64_MAX;
  }

  static constexpr unsigned kSize = 4;
  struct Slot {
    StringRef name;
    const char* seen = nullptr; // where the name was last found
    uint64_t index = UINT64_MAX;
  };
  Slot slots[kSize];
};

/// A growable byte buffer for the IR section, the bulk of a file: appends
/// check the room left once per item rather than once per byte. It grows
/// by doubling through `reallocateLarge`, so that a large section lies in
/// huge pages and grows in place, each byte touched once.
class ByteBuffer {
public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { deallocateLarge(begin, capacity()); }

  [[gnu::always_inline]] void appendVarInt(uint64_t value) {
    // Most varints of the IR are one or two bytes: those are written in
    // line.
    if (static_cast<size_t>(limit - cur) >= 2) {
      if (value < 0x80) {
        *cur++ = static_cast<char>(value);
        return;
      }
      if (value < 0x4000) {
        cur[0] = static_cast<char>((value & 0x7f) | 0x80);
        cur[1] = static_cast<char>(value >> 7);
        cur += 2;
        return;
      }
    }
    appendLongVarInt(value);
  }
  /// Makes room for `n` more bytes, for the appends that check nothing.
  [[gnu::always_inline]] void reserve(size_t n) {
    if (static_cast<size_t>(limit - cur) < n)
      grow(n);
  }
  /// A varint (at most 10 bytes) into the room made by `reserve`.
  [[gnu::always_inline]] void appendVarIntInRoom(uint64_t value) {
    while (value >= 0x80) {
      *cur++ = static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    *cur++ = static_cast<char>(value);
  }
  void append(StringRef bytes) {
    reserve(bytes.size());
    if (!bytes.empty())
      std::memcpy(cur, bytes.data(), bytes.size());
    cur += bytes.size();
  }
  size_t size() const { return static_cast<size_t>(cur - begin); }
  StringRef str() const { return StringRef(begin, size()); }

private:
  [[gnu::noinline]] void appendLongVarInt(uint64_t value) {
    reserve(10);
    appendVarIntInRoom(value);
  }
  size_t capacity() const { return static_cast<size_t>(limit - begin); }
  void grow(size_t needed) {
    size_t used = size();
    size_t next = std::max<size_t>({capacity() * 2, used + needed, 4096});
    char* p = static_cast<char*>(reallocateLarge(begin, capacity(), next));
    begin = p;
    cur = p + used;
    limit = p + next;
  }

  char* begin = nullptr;
  char* cur = nullptr;
  char* limit = nullptr;
};

/// The table reference (index + 1) of each entry, by the address of its
/// handle. Handles are uniqued storage cut from the context's arena in the
/// order the IR was built or read, and the writer meets new ones in much
/// the same order, so a table hashed by address would miss the cache for
/// nearly every new entry of a large module. Here addresses are grouped in
/// windows of 1 KB: the references of a window lie together in one block
/// (one per possible handle), the blocks in the order their windows were
/// first met, found through a small table keyed by window (the window of
/// the last lookup without it). Entries are numbered in 32 bits, as values
/// are.
class EntryReferences {
public:
  EntryReferences() : windows(64) {}

  /// The reference of `handle`, or 0.
  uint32_t lookup(const void* handle) {
    uint32_t* block = findBlock(windowOf(handle), /*create=*/false);
    return block ? block[unitOf(handle)] : 0;
  }
  void insert(const void* handle, uint32_t reference) {
    findBlock(windowOf(handle), /*create=*/true)[unitOf(handle)] = reference;
  }

private:
  // Every handle is aligned at least as a storage is.
  static constexpr unsigned kUnitShift = std::countr_zero(alignof(BaseStorage));
  static constexpr unsigned kWindowShift = 10;
  static constexpr size_t kUnits = size_t(1) << (kWindowShift - kUnitShift);

  static uintptr_t windowOf(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle) >> kWindowShift;
  }
  static size_t unitOf(const void* handle) {
    return (reinterpret_cast<uintptr_t>(handle) >> kUnitShift) & (kUnits - 1);
  }

  uint32_t* findBlock(uintptr_t window, bool create) {
    if (window == lastWindow)
      return lastBlock;
    size_t h = hash(window);
    Slot* s =
        &windows.find(h, [&](const Slot& s) { return s.window == window; });
    if (!s->window) {
      if (!create)
        return nullptr;
      if (windows.reserveOne())
        s = &windows.find(h, [](const Slot&) { return false; });
      *s = Slot{window, newBlock()};
      windows.noteInserted();
    }
    lastWindow = window;
    lastBlock = &blocks[size_t(s->block) * kUnits];
    return lastBlock;
  }
  uint32_t newBlock() {
    size_t at = blocks.size();
    blocks.resize(at + kUnits);
    return static_cast<uint32_t>(at / kUnits);
  }
  static size_t hash(uintptr_t window) {
    uint64_t x = window;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }

  struct Slot {
    uintptr_t window = 0; // 0: empty (no storage lies in the first window)
    uint32_t block = 0;
    bool isEmpty() const { return !window; }
    size_t storedHash() const { return hash(window); }
  };
  OpenHashTable<Slot> windows;
  LargeVector<uint32_t> blocks;
  uintptr_t lastWindow = 0;
  uint32_t* lastBlock = nullptr;
};

struct RecentOpName {
  OperationName::Impl* impl = nullptr;
  OpNameInfo* info = nullptr;
};

/// The dictionary entries by their payload. A dictionary written from an
/// op's properties record has no handle, and the same dictionary met again
/// (by its handle, or from another record) must find that entry: the names
/// and values in a payload are numbered one to one, so equal payloads are
/// equal dictionaries. Payloads are read back from the entries written; as
/// a payload (kind, count, then that many pairs of varints) ends where its
/// encoding says, one that matches the bytes at an entry's start is that
/// entry's whole payload, and a slot needs no length.
class DictionaryEntries {
public:
  DictionaryEntries() : table(64) {}

  struct Slot {
    uint64_t offset = 0;    // of the payload in the entries written
    uint32_t reference = 0; // index + 1; 0: empty slot
    uint32_t hash = 0;
    bool isEmpty() const { return !reference; }
    size_t storedHash() const { return hash; }
  };
  /// The slot for `payload` among the entries `written`: its `reference`
  /// is 0 when absent, and then `add` fills it.
  Slot& find(std::string_view payload, StringRef written) {
    table.reserveOne();
    uint32_t h = StringIndexMap::hash(payload);
    Slot& slot = table.find(h, [&](const Slot& s) {
      return s.hash == h && payload.size() <= written.size() - s.offset &&
             std::memcmp(written.data() + s.offset, payload.data(),
                         payload.size()) == 0;
    });
    slot.hash = h;
    return slot;
  }
  /// Fills the empty `slot` just found with the entry at `index`, whose
  /// payload starts at `offset` of the entries written.
  void add(Slot& slot, uint64_t offset, uint64_t index) {
    slot.offset = offset;
    slot.reference = static_cast<uint32_t>(index + 1);
    table.noteInserted();
  }

private:
  OpenHashTable<Slot> table;
};

class FileWriter final : public detail::BytecodeWriteSession {
public:
  FileWriter(ZelkorContext* ctx, int64_t version) : ctx(ctx), version(version) {
    recentEntries.reset(new RecentEntry[size_t(1) << kRecentEntriesLog2]);
  }

  LogicalResult write(Operation* top, raw_ostream& os);

  int64_t getVersion() const override { return version; }
  uint64_t getAttributeIndex(Attribute attr) override;
  uint64_t getTypeIndex(Type type) override;
  uint64_t getStringIndex(StringRef s) override;

private:
  // Table entries.
  uint64_t addEntry(const void* handle, std::string&& payload);
  uint64_t addDictionary(const void* handle, std::string&& payload);
  std::string& beginPayload();
  void encodeDictionary(ArrayRef<NamedAttribute> entries,
                        DialectBytecodeWriter& w);
  void encodeType(Type type, DialectBytecodeWriter& w);
  void encodeAttribute(Attribute attr, DialectBytecodeWriter& w);
  void encodeExtents(ArrayRef<int64_t> shape, DialectBytecodeWriter& w);
  void checkTextReadsBack(const std::string& text, const void* handle,
                          bool isType);
  void addDialect(StringRef ns);

  // IR.
  LogicalResult writeOp(Operation* op, unsigned depth);
  LogicalResult writeOperand(OpOperand& use, unsigned scope);
  void defineValue(Value v, unsigned scope) {
    uint32_t id = numValues++;
    // A value without uses is never looked up (a use before the definition
    // would be one of its uses): it only takes a number.
    if (!v.use_empty())
      defineUsedValue(v, id, scope);
  }
  void defineUsedValue(Value v, uint32_t id, unsigned scope);
  /// `getTypeIndex`, the type just written found in line.
  uint64_t typeIndex(Type type) {
    return type.getAsOpaquePointer() == lastType
               ? lastTypeIndex
               : FileWriter::getTypeIndex(type);
  }
  ValueRef* findValue(Value v, unsigned scope);
  void indexAllValues();
  uint32_t checkUses(Value v, uint32_t id, OpOperand& written);
  void addUnwrittenMultiUse();
  void writeLocation(Location loc);
  uint64_t addFileName(StringRef file);
  void writeOtherLocation(LocationAttr attr);
  OpNameInfo& getOpName(OperationName name) {
    // A module uses a handful of op names: most are found in a small cache
    // indexed by the name's address, or are the name of the op before.
    OperationName::Impl* impl = name.getImpl();
    if (impl == lastOpName.impl)
      return *lastOpName.info;
    RecentOpName& recent = recentOpNames[goldenSlot(impl, kRecentOpNamesLog2)];
    if (recent.impl == impl) {
      lastOpName = recent;
      return *recent.info;
    }
    return addOpName(name, recent);
  }
  OpNameInfo& addOpName(OperationName name, RecentOpName& recent);
  uint64_t getPropertiesIndex(Operation* op, OpNameInfo& name);
  uint64_t convertProperties(Operation* op, const void* record,
                             PropertiesMemo& memo);
  void writeUseListOrders(std::string& out, Operation* top);

  ZelkorContext* ctx;
  int64_t version;

  // The first attribute or type stored by its text that does not read back
  // as itself; the file is then refused.
  std::string unreadableText;

  std::deque<std::string> ownedStrings;
  LargeVector<std::string_view> strings;
  StringIndexMap stringIndex{strings};
  RecentFileNames fileNames;

  // The entries, by the address of their handle; those found last are
  // also in the session's small cache (`recentEntry`): most ops refer to a
  // few attributes and types that repeat all over the module, while this
  // table also holds every one-off (symbol names, records).
  EntryReferences entryIndex;
  uint64_t findEntry(const void* handle);
  const void* lastType = nullptr;
  uint64_t lastTypeIndex = 0;
  ByteBuffer entries;
  uint64_t numEntries = 0;
  DictionaryEntries dictionaries;
  // Scratch buffers for the payloads of entries being encoded, one per
  // nesting level (an entry's parts are added before it).
  std::deque<std::string> payloads;
  unsigned payloadDepth = 0;
  std::string record; // scratch for properties records

  std::vector<uint64_t> dialects;   // string indices
  std::vector<bool> isDialect;      // by string index
  PointerMap<uint32_t> opNameIndex; // index into opNames + 1
  std::deque<OpNameInfo> opNames;
  static constexpr unsigned kRecentOpNamesLog2 = 6;
  RecentOpName recentOpNames[size_t(1) << kRecentOpNamesLog2];
  RecentOpName lastOpName;
  std::vector<uint64_t> opNameStrings;

  Operation* top = nullptr;
  ByteBuffer ir;
  // The values with uses, by the address of the value: one table per
  // region nesting level, emptied when the regions of an op are done, so
  // that the tables in use stay as small as a function and in cache however
  // large the module. Values are numbered in writing order and nothing is
  // kept per value beyond these tables. A value defined in regions already
  // done can only be used again by IR that breaks dominance, or looked for
  // by a use before its definition: the first such lookup numbers every
  // value written so far in one table, and every later one there too.
  std::vector<PointerMap<ValueRef>> scopes;
  PointerMap<ValueRef> allValues;
  bool allValuesIndexed = false;
  PointerMap<uint32_t> forwardSlotOf; // forward-reference slot + 1
  LargeVector<MultiUseValue> multiUse;
  // The values with uses of which none has been written yet, while the
  // values are not numbered again: at the end, values whose uses all lie
  // outside the op written (its results).
  uint64_t uncheckedValues = 0;
  std::vector<uint32_t> forwardSlotIDs;
  uint32_t numValues = 0;
  uint64_t numOps = 0;
  uint32_t lastLine = 0;
};

//===----------------------------------------------------------------------===//
// Strings and table entries
//===----------------------------------------------------------------------===//

uint64_t FileWriter::getStringIndex(StringRef s) {
  uint64_t known = stringIndex.lookup(s);
  if (known != StringIndexMap::kNone)
    return known;
  StringRef stored = ownedStrings.emplace_back(s);
  uint64_t index = strings.size();
  strings.push_back(stored);
  stringIndex.insert(stored, static_cast<uint32_t>(index));
  return index;
}

void FileWriter::addDialect(StringRef ns) {
  uint64_t str = getStringIndex(ns);
  if (isDialect.size() <= str)
    isDialect.resize(strings.size());
  if (isDialect[str])
    return;
  isDialect[str] = true;
  dialects.push_back(str);
}

uint64_t FileWriter::addEntry(const void* handle, std::string&& payload) {
  uint64_t index = numEntries++;
  entries.append(payload);
  if (handle) {
    entryIndex.insert(handle, static_cast<uint32_t>(index + 1));
    recentEntry(handle) = RecentEntry{handle, index + 1};
  }
  return index;
}

/// Adds a dictionary's entry unless one with the same payload exists;
/// `handle` (the dictionary's, or null) then refers to that one.
uint64_t FileWriter::addDictionary(const void* handle, std::string&& payload) {
  DictionaryEntries::Slot& slot = dictionaries.find(payload, entries.str());
  if (slot.reference) {
    if (handle) {
      entryIndex.insert(handle, slot.reference);
      recentEntry(handle) = RecentEntry{handle, slot.reference};
    }
    return slot.reference - 1;
  }
  uint64_t offset = entries.size();
  uint64_t index = addEntry(handle, std::move(payload));
  dictionaries.add(slot, offset, index);
  return index;
}

/// The cleared scratch buffer for the payload of an entry at the next
/// nesting level, which it enters (the caller leaves it).
std::string& FileWriter::beginPayload() {
  if (payloadDepth == payloads.size())
    payloads.emplace_back();
  std::string& payload = payloads[payloadDepth++];
  payload.clear();
  return payload;
}

/// The table reference (index + 1) of an entry already added, or 0.
uint64_t FileWriter::findEntry(const void* handle) {
  RecentEntry& recent = recentEntry(handle);
  if (recent.handle == handle)
    return recent.reference;
  uint64_t known = entryIndex.lookup(handle);
  if (known)
    recent = RecentEntry{handle, known};
  return known;
}

uint64_t FileWriter::getAttributeIndex(Attribute attr) {
  if (uint64_t known = findEntry(attr.getAsOpaquePointer()))
    return known - 1;
  // Everything the attribute refers to is added first, so that every entry
  // names only earlier ones.
  std::string& payload = beginPayload();
  DialectBytecodeWriter w(*this, payload);
  encodeAttribute(attr, w);
  --payloadDepth;
  if (attr.isa<DictionaryAttr>())
    return addDictionary(attr.getAsOpaquePointer(), std::move(payload));
  return addEntry(attr.getAsOpaquePointer(), std::move(payload));
}

uint64_t FileWriter::getTypeIndex(Type type) {
  // Results and arguments often repeat the type just written.
  if (type.getAsOpaquePointer() == lastType)
    return lastTypeIndex;
  if (uint64_t known = findEntry(type.getAsOpaquePointer())) {
    lastType = type.getAsOpaquePointer();
    lastTypeIndex = known - 1;
    return lastTypeIndex;
  }
  std::string& payload = beginPayload();
  DialectBytecodeWriter w(*this, payload);
  encodeType(type, w);
  --payloadDepth;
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

void FileWriter::encodeDictionary(ArrayRef<NamedAttribute> entries,
                                  DialectBytecodeWriter& w) {
  w.writeByte(static_cast<uint8_t>(EntryKind::DictionaryAttr));
  w.writeList(entries, [&](const NamedAttribute& e) {
    w.writeString(e.getNameStr());
    w.writeAttribute(e.getValue());
  });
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
    encodeDictionary(a.getValue(), w);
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
void FileWriter::checkTextReadsBack(const std::string& text, const void* handle,
                                    bool isType) {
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

/// Finds or adds the entry of a name that is not in the small cache, and
/// puts it in its slot there, `recent`.
OpNameInfo& FileWriter::addOpName(OperationName name, RecentOpName& recent) {
  uint32_t& slot = opNameIndex[name.getImpl()];
  if (!slot) {
    addDialect(name.getDialectNamespace());
    auto* hooks = static_cast<const detail::BytecodeOpConcept*>(
        name.getInterface(TypeID::get<BytecodeOpInterface>()));
    PropertiesMode mode = hooks                  ? PropertiesMode::Hooks
                          : name.hasProperties() ? PropertiesMode::Attribute
                                                 : PropertiesMode::None;
    opNames.push_back(
        OpNameInfo{opNameStrings.size(), hooks, mode,
                   mode == PropertiesMode::Attribute
                       ? std::make_unique<PropertiesMemo>(
                             name.getModel(), name.getPropertiesSize())
                       : nullptr});
    opNameStrings.push_back(getStringIndex(name.getStringRef()));
    slot = static_cast<uint32_t>(opNames.size());
  }
  recent.impl = name.getImpl();
  recent.info = &opNames[slot - 1];
  lastOpName = recent;
  return *recent.info;
}

/// The table reference (index + 1, or 0) of `op`'s properties as one
/// attribute.
[[gnu::always_inline]] inline uint64_t
FileWriter::getPropertiesIndex(Operation* op, OpNameInfo& name) {
  const void* record = op->getPropertiesStorage();
  PropertiesMemo& memo = *name.memo;
  if (record && memo.enabled()) {
    uint64_t known = memo.lookup(record);
    if (known != PropertiesMemo::kNone)
      return known;
  }
  return convertProperties(op, record, memo);
}

/// The reference of a properties record not found in the memo, which
/// learns it.
[[gnu::noinline]] uint64_t FileWriter::convertProperties(Operation* op,
                                                         const void* record,
                                                         PropertiesMemo& memo) {
  if (!record)
    return 0;
  // A record made into a dictionary is written from its entries, without
  // building the dictionary (often one per op, as a function's).
  uint64_t ref;
  SmallVector<NamedAttribute, 4> fields;
  if (op->getName().getModel()->getPropertiesAsEntries(op->getContext(), record,
                                                       fields)) {
    if (fields.empty()) {
      ref = 0;
    } else {
      std::string& payload = beginPayload();
      DialectBytecodeWriter w(*this, payload);
      encodeDictionary(fields, w);
      --payloadDepth;
      ref = addDictionary(nullptr, std::move(payload)) + 1;
    }
  } else {
    Attribute props = op->getPropertiesAsAttribute();
    ref = props ? getAttributeIndex(props) + 1 : 0;
  }
  if (memo.enabled())
    memo.insert(record, ref);
  return ref;
}

/// The string index of a file name not among the recent ones, which it
/// joins.
[[gnu::noinline]] uint64_t FileWriter::addFileName(StringRef file) {
  uint64_t index = getStringIndex(file);
  fileNames.insert(strings[index], index);
  return index;
}

/// A location other than a file, line and column: by its entry.
[[gnu::noinline]] void FileWriter::writeOtherLocation(LocationAttr attr) {
  ir.appendVarInt(getAttributeIndex(attr) << 1);
}

[[gnu::always_inline]] inline void FileWriter::writeLocation(Location loc) {
  LocationAttr attr = *loc;
  if (auto f = attr.dyn_cast<FileLineColLoc>()) {
    StringRef file = f.getFilename();
    uint64_t index = fileNames.lookup(file);
    if (index == UINT64_MAX)
      index = addFileName(file);
    unsigned line = f.getLine();
    ir.reserve(30);
    ir.appendVarIntInRoom((index << 1) | 1);
    ir.appendVarIntInRoom(
        zigzag(static_cast<int64_t>(line) - static_cast<int64_t>(lastLine)));
    ir.appendVarIntInRoom(f.getColumn());
    lastLine = line;
    return;
  }
  writeOtherLocation(attr);
}

void FileWriter::defineUsedValue(Value v, uint32_t id, unsigned scope) {
  // Whether it has several uses is left to its first use written, in an op
  // that is then at hand: reading that now would wait for an op further on.
  ValueRef ref{id, ValueRef::kUnchecked};
  const void* key = v.getAsOpaquePointer();
  uint32_t* slot = forwardSlotOf.empty() ? nullptr : forwardSlotOf.lookup(key);
  if (slot) {
    forwardSlotIDs[*slot - 1] = id;
    // Its uses so far were made through a placeholder.
    OpOperand* firstUse = &*v.use_begin();
    ref.multi = 0;
    if (firstUse->getNextOperandUsingThisValue()) {
      multiUse.push_back(MultiUseValue{id, true, firstUse, nullptr});
      ref.multi = static_cast<uint32_t>(multiUse.size());
    }
  } else {
    ++uncheckedValues;
  }
  if (allValuesIndexed)
    allValues[key] = ref;
  else
    scopes[scope][key] = ref;
}

/// The record reference of `v`, number `id`, whose first use written is
/// `written`: a new record when it has several uses, else 0.
uint32_t FileWriter::checkUses(Value v, uint32_t id, OpOperand& written) {
  if (!allValuesIndexed)
    --uncheckedValues;
  OpOperand* firstUse = &*v.use_begin();
  if (&written == firstUse && !written.getNextOperandUsingThisValue())
    return 0;
  multiUse.push_back(MultiUseValue{id, false, firstUse, nullptr});
  return static_cast<uint32_t>(multiUse.size());
}

/// Calls `f` on each value in `op` in the order the writer numbers them,
/// until it returns true; returns whether it did.
template <typename F>
static bool forEachValueInWritingOrder(Operation* op, F f) {
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    if (f(Value(op->getResult(i))))
      return true;
  for (Region& region : op->getRegions())
    for (Block& block : region) {
      for (unsigned i = 0, e = block.getNumArguments(); i < e; ++i)
        if (f(Value(block.getArgument(i))))
          return true;
      for (Operation& nested : block)
        if (forEachValueInWritingOrder(&nested, f))
          return true;
    }
  return false;
}

/// Numbers every value written so far in `allValues`, going over the IR
/// again in writing order: the value numbered next is the first one not
/// written yet.
void FileWriter::indexAllValues() {
  allValuesIndexed = true;
  // A value without a record is taken as not yet checked (one already
  // checked has one use, written, and is not looked up again), so the
  // count of values not checked is no longer kept.
  PointerMap<uint32_t> recordOf;
  for (size_t i = 0; i < multiUse.size(); ++i)
    recordOf[multiUse[i].firstUse->get().getAsOpaquePointer()] =
        static_cast<uint32_t>(i + 1);
  uint32_t next = 0;
  auto note = [&](Value v) {
    uint32_t id = next++;
    if (v.use_empty())
      return;
    const void* key = v.getAsOpaquePointer();
    uint32_t* record = recordOf.lookup(key);
    allValues[key] = ValueRef{id, record ? *record : ValueRef::kUnchecked};
  };
  if (numValues)
    forEachValueInWritingOrder(top, [&](Value v) {
      note(v);
      return next == numValues;
    });
  for (PointerMap<ValueRef>& table : scopes)
    table.clear();
}

ValueRef* FileWriter::findValue(Value v, unsigned scope) {
  const void* key = v.getAsOpaquePointer();
  if (!allValuesIndexed) {
    for (unsigned s = scope + 1; s-- > 0;)
      if (ValueRef* known = scopes[s].lookup(key))
        return known;
    // Not among the values in reach.
    indexAllValues();
  }
  return allValues.lookup(key);
}

LogicalResult FileWriter::writeOperand(OpOperand& use, unsigned scope) {
  Value v = use.get();
  if (!v)
    return use.getOwner()->emitError(
        "cannot write an operation with a null operand as bytecode");
  if (ValueRef* known = findValue(v, scope)) {
    if (known->multi == ValueRef::kUnchecked)
      known->multi = checkUses(v, known->id, use);
    ValueRef ref = *known;
    // Reading prepends each new use, so the use list reads back in the
    // reverse of the order the uses are written in; note where this one's
    // place differs from that.
    if (ref.multi) {
      MultiUseValue& d = multiUse[ref.multi - 1];
      if (use.getNextOperandUsingThisValue() != d.lastWrittenUse)
        d.orderDiffers = true;
      d.lastWrittenUse = &use;
    }
    ir.appendVarInt(static_cast<uint64_t>(numValues - 1 - ref.id) << 1);
    return success();
  }
  // A use before the definition: the reader makes a placeholder of the
  // given type and replaces it once the value is defined, which leaves the
  // use list in an order of its own.
  uint32_t& slot = forwardSlotOf[v.getAsOpaquePointer()];
  if (slot) {
    ir.appendVarInt((static_cast<uint64_t>(slot - 1) << 1) | 1);
    return success();
  }
  slot = static_cast<uint32_t>(forwardSlotIDs.size()) + 1;
  forwardSlotIDs.push_back(kUndefined);
  ir.appendVarInt((static_cast<uint64_t>(slot - 1) << 1) | 1);
  ir.appendVarInt(typeIndex(v.getType()) + 1);
  return success();
}

/// Starts loading an op about to be written: the results just before it,
/// its header and its first operands (a prefetch never faults).
static void prefetchOp(const Operation* op) {
  const char* at = reinterpret_cast<const char*>(op);
  __builtin_prefetch(at - 64);
  __builtin_prefetch(at);
  __builtin_prefetch(at + 64);
}

LogicalResult FileWriter::writeOp(Operation* op, unsigned depth) {
  if (depth > kMaxNesting)
    return op->emitError() << "cannot write regions nested deeper than "
                           << kMaxNesting << " as bytecode";
  ++numOps;
  if (scopes.size() < depth + 2)
    scopes.resize(depth + 2);
  OpNameInfo& name = getOpName(op->getName());
  ir.appendVarInt(name.index);
  // The ops of a large module miss the cache: the block of the first
  // region starts loading now, and its first op once the block is there,
  // while the records of this op are written (and each op the next one
  // while it is written, below).
  Block* firstBlock = nullptr;
  if (op->getNumRegions() && !op->getRegion(0).empty()) {
    firstBlock = &op->getRegion(0).front();
    __builtin_prefetch(firstBlock);
  }
  writeLocation(op->getLoc());

  unsigned numOperands = op->getNumOperands();
  unsigned numResults = op->getNumResults();
  unsigned numRegions = op->getNumRegions();
  DictionaryAttr attrs = op->getDiscardableAttrDictionary();
  bool hasAttrs = attrs && !attrs.empty();
  PropertiesMode mode = name.mode;
  uint64_t header = static_cast<uint64_t>(mode) << kPropertiesShift;
  if (numOperands)
    header |= kHasOperands;
  if (numResults)
    header |= kHasResults;
  if (numRegions)
    header |= kHasRegions;
  if (hasAttrs)
    header |= kHasAttrs;
  ir.appendVarInt(header);
  if (numOperands) {
    ir.appendVarInt(numOperands);
    for (OpOperand& use : op->getOpOperands())
      if (failed(writeOperand(use, depth)))
        return failure();
  }
  if (numResults) {
    // Numbered after the operands, so that an op using its own result
    // refers to it forward.
    ir.appendVarInt(numResults);
    for (unsigned i = 0; i < numResults; ++i) {
      OpResult result = op->getResult(i);
      ir.appendVarInt(typeIndex(result.getType()) + 1);
      defineValue(result, depth);
    }
  }
  if (firstBlock && !firstBlock->empty())
    prefetchOp(&firstBlock->front());
  if (hasAttrs)
    ir.appendVarInt(getAttributeIndex(attrs) + 1);
  if (numRegions)
    ir.appendVarInt(numRegions);
  if (mode == PropertiesMode::Hooks) {
    record.clear();
    DialectBytecodeWriter w(*this, record);
    name.hooks->writeProperties(op, w);
    ir.appendVarInt(record.size());
    ir.append(record);
  } else if (mode == PropertiesMode::Attribute) {
    ir.appendVarInt(getPropertiesIndex(op, name));
  }
  if (!numRegions)
    return success();

  for (Region& region : op->getRegions()) {
    ir.appendVarInt(region.getNumBlocks());
    for (Block& block : region) {
      ir.appendVarInt(block.getNumArguments());
      for (unsigned i = 0; i < block.getNumArguments(); ++i) {
        BlockArgument arg = block.getArgument(i);
        ir.appendVarInt(typeIndex(arg.getType()) + 1);
        writeLocation(arg.getLoc());
        defineValue(arg, depth + 1);
      }
      ir.appendVarInt(block.getNumOperations());
      for (Operation& nested : block) {
        if (Operation* next = nested.getNextNode())
          prefetchOp(next);
        if (failed(writeOp(&nested, depth + 1)))
          return failure();
      }
    }
  }
  // Nothing after these regions can refer to what they define.
  if (!allValuesIndexed)
    scopes[depth + 1].clear();
  return success();
}

/// Adds a record for each value with several uses none of which was
/// written (they all lie outside the op written): its use list reads back
/// without them.
void FileWriter::addUnwrittenMultiUse() {
  PointerMap<bool> recorded;
  for (const MultiUseValue& d : multiUse)
    recorded[d.firstUse->get().getAsOpaquePointer()] = true;
  uint32_t next = 0;
  auto note = [&](Value v) {
    uint32_t id = next++;
    if (v.use_empty() || !v.use_begin()->getNextOperandUsingThisValue() ||
        recorded.lookup(v.getAsOpaquePointer()))
      return;
    multiUse.push_back(MultiUseValue{id, false, &*v.use_begin(), nullptr});
  };
  forEachValueInWritingOrder(top, [&](Value v) {
    note(v);
    return false;
  });
}

/// The uses of every value whose use list would not read back in its
/// current order, each use named by its op (in reading order) and operand
/// number.
void FileWriter::writeUseListOrders(std::string& out, Operation* top) {
  // A value with one use or none reads back as it is; the others are
  // checked without going back to their IR.
  if (uncheckedValues || allValuesIndexed)
    addUnwrittenMultiUse();
  std::vector<std::pair<uint32_t, Value>> reordered;
  for (const MultiUseValue& d : multiUse)
    if (d.orderDiffers || d.firstUse != d.lastWrittenUse)
      reordered.emplace_back(d.id, d.firstUse->get());
  // In the order of their numbers.
  std::sort(reordered.begin(), reordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  appendVarInt(out, reordered.size());
  if (reordered.empty())
    return;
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

/// A section's id and the size of what follows it.
std::string sectionHeader(Section id, size_t payloadSize) {
  std::string header(1, static_cast<char>(id));
  appendVarInt(header, payloadSize);
  return header;
}

LogicalResult FileWriter::write(Operation* top, raw_ostream& os) {
  addDialect("builtin");
  this->top = top;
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

  std::string stringSection;
  appendVarInt(stringSection, strings.size());
  for (StringRef s : strings)
    appendVarInt(stringSection, s.size());
  for (StringRef s : strings)
    stringSection += s;

  std::string dialectSection;
  appendVarInt(dialectSection, dialects.size());
  for (uint64_t d : dialects)
    appendVarInt(dialectSection, d);
  appendVarInt(dialectSection, opNameStrings.size());
  for (uint64_t n : opNameStrings)
    appendVarInt(dialectSection, n);

  std::string entryCount;
  appendVarInt(entryCount, numEntries);
  std::string irCounts;
  appendVarInt(irCounts, numOps);
  appendVarInt(irCounts, numValues);

  std::string headers[] = {
      sectionHeader(Section::Strings, stringSection.size()),
      sectionHeader(Section::Dialects, dialectSection.size()),
      sectionHeader(Section::Entries, entryCount.size() + entries.size()),
      sectionHeader(Section::IR, irCounts.size() + ir.size() + tail.size())};
  const StringRef pieces[] = {
      head,       headers[0], stringSection, headers[1], dialectSection,
      headers[2], entryCount, entries.str(), headers[3], irCounts};
  // A stream that keeps what it is given makes room for the whole file at
  // once.
  size_t size = ir.size() + tail.size();
  for (StringRef piece : pieces)
    size += piece.size();
  os.reserveExtra(size);
  for (StringRef piece : pieces)
    os << piece;
  // In pieces, so that a stream that buffers what it is given (before
  // passing it on) need not hold a copy of the whole section.
  StringRef body = ir.str();
  constexpr size_t kPiece = size_t(1) << 16;
  for (size_t at = 0; at < body.size(); at += kPiece)
    os << body.substr(at, kPiece);
  os << tail;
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
