// The builtin attributes and locations.

#include "zelkor/IR/Attributes.h"
#include "zelkor/IR/Location.h"
#include "zelkor/IR/OperationSupport.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/LargeAllocation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <utility>

namespace zelkor {

bool TypedAttr::classof(Attribute a) {
  return zelkor::isa<IntegerAttr, FloatAttr>(a);
}

Type TypedAttr::getType() const {
  if (auto i = zelkor::dyn_cast<IntegerAttr>(*this))
    return i.getType();
  if (auto f = zelkor::dyn_cast<FloatAttr>(*this))
    return f.getType();
  return {};
}

namespace {
unsigned storageWidth(Type type) {
  if (type.isa<IndexType>())
    return IndexType::kInternalStorageBitWidth;
  if (auto i = type.dyn_cast<IntegerType>())
    return i.getWidth();
  return 64;
}
} // namespace

IntegerAttr IntegerAttr::get(Type type, const APInt& value) {
  APInt v = value.getBitWidth() == storageWidth(type)
                ? value
                : value.sextOrTrunc(storageWidth(type));
  return getUniqued<IntegerAttr>(type.getContext(), {type, v});
}

IntegerAttr IntegerAttr::get(Type type, int64_t value) {
  return getUniqued<IntegerAttr>(
      type.getContext(),
      {type, APInt(storageWidth(type), static_cast<uint64_t>(value), true)});
}

bool BoolAttr::classof(Attribute a) {
  auto i = zelkor::dyn_cast<IntegerAttr>(a);
  return i && i.getType().isSignlessInteger(1);
}

BoolAttr BoolAttr::get(ZelkorContext* ctx, bool value) {
  return BoolAttr(IntegerAttr::get(ctx->getCommon().i1, value ? 1 : 0));
}

FloatAttr FloatAttr::get(Type type, double value) {
  return getUniqued<FloatAttr>(type.getContext(), {type, value});
}

StringAttr StringAttr::get(ZelkorContext* ctx, StringRef value) {
  return getUniqued<StringAttr>(ctx, {value, Type()});
}

StringAttr StringAttr::get(StringRef value, Type type) {
  return getUniqued<StringAttr>(type.getContext(), {value, type});
}

UnitAttr UnitAttr::get(ZelkorContext* ctx) {
  return getUniqued<UnitAttr>(ctx, 0);
}

TypeAttr TypeAttr::get(Type type) {
  return getUniqued<TypeAttr>(type.getContext(), type);
}

ArrayAttr ArrayAttr::get(ZelkorContext* ctx, ArrayRef<Attribute> value) {
  return getUniqued<ArrayAttr>(ctx, value);
}

SymbolRefAttr SymbolRefAttr::get(StringAttr root,
                                 ArrayRef<FlatSymbolRefAttr> nested) {
  ArrayRef<Attribute> n(reinterpret_cast<const Attribute*>(nested.data()),
                        nested.size());
  return getUniqued<SymbolRefAttr>(root.getContext(), {root, n});
}

SymbolRefAttr SymbolRefAttr::get(ZelkorContext* ctx, StringRef root,
                                 ArrayRef<FlatSymbolRefAttr> nested) {
  return get(StringAttr::get(ctx, root), nested);
}

StringAttr SymbolRefAttr::getRootReference() const {
  return StringAttr::castFrom(getImpl()->get<0>());
}

ArrayRef<FlatSymbolRefAttr> SymbolRefAttr::getNestedReferences() const {
  ArrayRef<Attribute> n = getImpl()->get<1>();
  return ArrayRef<FlatSymbolRefAttr>(
      reinterpret_cast<const FlatSymbolRefAttr*>(n.data()), n.size());
}

StringAttr SymbolRefAttr::getLeafReference() const {
  auto nested = getNestedReferences();
  return nested.empty() ? getRootReference() : nested.back().getAttr();
}

bool FlatSymbolRefAttr::classof(Attribute a) {
  auto s = zelkor::dyn_cast<SymbolRefAttr>(a);
  return s && s.getNestedReferences().empty();
}

FlatSymbolRefAttr FlatSymbolRefAttr::get(ZelkorContext* ctx, StringRef value) {
  return FlatSymbolRefAttr(
      SymbolRefAttr::get(ctx, value, ArrayRef<FlatSymbolRefAttr>()));
}

FlatSymbolRefAttr FlatSymbolRefAttr::get(StringAttr value) {
  return FlatSymbolRefAttr(
      SymbolRefAttr::get(value, ArrayRef<FlatSymbolRefAttr>()));
}

StringRef FlatSymbolRefAttr::getValue() const {
  return getRootReference().getValue();
}

DenseArrayAttr DenseArrayAttr::get(Type elementType, size_t size,
                                   ArrayRef<char> rawData) {
  return getUniqued<DenseArrayAttr>(elementType.getContext(),
                                    {elementType, size, rawData});
}

namespace detail {
template <typename T>
DenseArrayAttrImpl<T> DenseArrayAttrImpl<T>::get(ZelkorContext* ctx,
                                                 ArrayRef<T> content) {
  // The element type comes from the context's cache, without uniquing.
  const ZelkorContext::Common& common = ctx->getCommon();
  Type elem;
  size_t which;
  switch (DenseArrayElement<T>::width) {
  case 1:
    elem = common.i1;
    which = 0;
    break;
  case 8:
    elem = common.i8;
    which = 1;
    break;
  case 16:
    elem = common.i16;
    which = 2;
    break;
  case 32:
    elem = common.i32;
    which = 3;
    break;
  default:
    elem = common.i64;
    which = 4;
    break;
  }
  if (content.empty())
    return DenseArrayAttrImpl<T>(common.emptyDenseArrays[which]);
  ArrayRef<char> raw(reinterpret_cast<const char*>(content.data()),
                     content.size() * sizeof(T));
  return DenseArrayAttrImpl<T>(DenseArrayAttr::get(elem, content.size(), raw));
}

template class DenseArrayAttrImpl<bool>;
template class DenseArrayAttrImpl<int8_t>;
template class DenseArrayAttrImpl<int16_t>;
template class DenseArrayAttrImpl<int32_t>;
template class DenseArrayAttrImpl<int64_t>;
} // namespace detail

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

bool LocationAttr::classof(Attribute a) {
  return zelkor::isa<UnknownLoc, FileLineColLoc, NameLoc>(a);
}

UnknownLoc UnknownLoc::get(ZelkorContext* ctx) {
  return getUniqued<UnknownLoc>(ctx, 0);
}

namespace {
using detail::FileLineColLocStorage;

/// Where in a file a location points, as one ordered key.
uint64_t locationKey(unsigned line, unsigned column) {
  return (uint64_t(line) << 32) | column;
}
uint64_t locationKey(const FileLineColLocStorage* s) {
  return locationKey(s->line, s->column);
}

bool sameName(StringRef a, StringRef b) {
  return a.size() == b.size() &&
         (a.data() == b.data() || a.empty() ||
          std::memcmp(a.data(), b.data(), a.size()) == 0);
}

/// Locations in increasing order (line, then column: how the parser and
/// the bytecode reader go through a module), kept in that order in runs of
/// storage cut from the arena, so that uniquing one is a comparison with
/// the last and its memory is the storage itself. A location before the
/// last one is looked up by binary search in the runs. Every run but the
/// last is full; the tail tells how far the last one is.
struct LocationSequence {
  explicit LocationSequence(detail::LocationSequenceTail& tail) : tail(tail) {}
  LocationSequence(const LocationSequence&) = delete;
  struct Run {
    FileLineColLocStorage* first;
    uint32_t capacity;
  };
  /// Small at first, so that a file with few locations stays small; runs
  /// double up to kLargestRun in the arena, and the runs after those take
  /// a huge page each, mapped apart: a large module's locations then spare
  /// the arena's first blocks, which are faulted in page by page.
  static constexpr uint32_t kFirstRun = 1;
  static constexpr uint32_t kLargestRun = 2048;
  static constexpr size_t kMappedRunBytes = size_t(2) << 20;
  static constexpr uint32_t kMappedRun =
      kMappedRunBytes / sizeof(FileLineColLocStorage);
  detail::LocationSequenceTail& tail;
  std::vector<Run> runs;
  FileLineColLocStorage* last() const { return tail.last; }
  uint32_t sizeOf(size_t run) const {
    if (run + 1 < runs.size())
      return runs[run].capacity;
    return static_cast<uint32_t>(tail.last - runs[run].first + 1);
  }

  /// Where the last search found its location: a module read again (a
  /// second parse of the same file, its bytecode read back) asks for the
  /// locations after it in order, each the one that follows.
  size_t hintRun = 0;
  uint32_t hintIndex = 0;

  FileLineColLocStorage* find(uint64_t key) {
    if (hintRun < runs.size()) {
      const Run& run = runs[hintRun];
      uint32_t runSize = sizeOf(hintRun);
      FileLineColLocStorage* next = nullptr;
      if (hintIndex + 1 < runSize)
        next = run.first + hintIndex + 1;
      else if (hintRun + 1 < runs.size())
        next = runs[hintRun + 1].first;
      if (next && locationKey(next) == key) {
        if (++hintIndex == runSize) {
          ++hintRun;
          hintIndex = 0;
        }
        return next;
      }
      // Between the hint and the one after it (a location of another
      // sequence, asked for among these): not here.
      if (locationKey(run.first + hintIndex) < key &&
          (!next || key < locationKey(next)))
        return nullptr;
    }
    auto run = std::upper_bound(
        runs.begin(), runs.end(), key,
        [](uint64_t k, const Run& r) { return k < locationKey(r.first); });
    if (run == runs.begin())
      return nullptr;
    --run;
    FileLineColLocStorage* end =
        run->first + sizeOf(static_cast<size_t>(run - runs.begin()));
    FileLineColLocStorage* at = std::lower_bound(
        run->first, end, key, [](const FileLineColLocStorage& s, uint64_t k) {
          return locationKey(&s) < k;
        });
    if (at == end || locationKey(at) != key)
      return nullptr;
    hintRun = static_cast<size_t>(run - runs.begin());
    hintIndex = static_cast<uint32_t>(at - run->first);
    return at;
  }
};

/// A file and its locations: those asked for in increasing order, and
/// those asked for before the last of them in a few more increasing
/// sequences, each taking what is before the last of the one before it (the
/// place of an op with regions is known after the places of the ops in
/// them: with ops of the same depth in turn, one sequence per depth). A
/// location in none of these orders is kept apart when new (see
/// LocationUniquer).
struct LocationFileIndex : detail::LocationFile {
  LocationSequence inOrderRuns{inOrder};
  std::array<detail::LocationSequenceTail, 2> lateTails;
  std::array<LocationSequence, 2> late{LocationSequence(lateTails[0]),
                                       LocationSequence(lateTails[1])};
};

/// The file-line-column locations of one context. Files are interned by
/// name; asking again for the file asked for last compares the name with
/// it and hashes nothing. Locations out of order (a rewritten module, a
/// `loc(...)` written by hand) go to one open-addressed table keyed by
/// file record, line and column, which costs a slot and a storage apiece
/// whatever the line number.
class LocationUniquer {
public:
  explicit LocationUniquer(StorageAllocator& allocator)
      : allocator(allocator) {}
  LocationUniquer(const LocationUniquer&) = delete;
  ~LocationUniquer() {
    for (const LocationFileIndex& file : files)
      for (const LocationSequence* sequence :
           {&file.inOrderRuns, &file.late[0], &file.late[1]})
        for (const LocationSequence::Run& run : sequence->runs)
          if (run.capacity == LocationSequence::kMappedRun)
            deallocateLarge(run.first, LocationSequence::kMappedRunBytes);
  }

  /// `info` is the class's record, which the file records copy.
  FileLineColLocStorage* get(const AbstractStorageInfo* info, StringRef name,
                             unsigned line, unsigned column) {
    LocationFileIndex* file = lastFile;
    if (!file || !sameName(name, file->filename)) {
      // Locations of two files often come in turn (an op's own place in
      // the input between those of the source it was made from).
      if (!previousFile || !sameName(name, previousFile->filename))
        previousFile = getFile(info, name);
      std::swap(lastFile, previousFile);
      file = lastFile;
    }
    if (FileLineColLocStorage* s = file->appendInOrder(line, column))
      return s;
    return get(file, line, column);
  }

  FileLineColLocStorage* get(LocationFileIndex* file, unsigned line,
                             unsigned column) {
    uint64_t key = locationKey(line, column);
    if (FileLineColLocStorage* last = file->inOrder.last) {
      uint64_t lastKey = locationKey(last);
      if (key == lastKey)
        return last;
      if (key < lastKey)
        return getOutOfOrder(file, key);
    }
    return append(file, file->inOrderRuns, line, column);
  }

private:
  LocationFileIndex* getFile(const AbstractStorageInfo* info, StringRef name) {
    if ((files.size() + 1) * 4 > fileSlots.size() * 3)
      growFiles();
    size_t hash = hash_value(name);
    size_t mask = fileSlots.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const FileSlot& slot = fileSlots[i];
      if (!slot.file)
        break;
      if (slot.hash == hash && sameName(slot.file->filename, name))
        return slot.file;
    }
    LocationFileIndex& file = files.emplace_back();
    static_cast<AbstractStorageInfo&>(file) = *info;
    file.uniquerTable = this;
    file.filename = allocator.copyInto(name);
    fileSlots[i] = FileSlot{hash, &file};
    return &file;
  }

  void growFiles() {
    std::vector<FileSlot> old(std::max<size_t>(fileSlots.size() * 2, 8));
    old.swap(fileSlots);
    size_t mask = fileSlots.size() - 1;
    for (const FileSlot& slot : old) {
      if (!slot.file)
        continue;
      size_t i = slot.hash & mask;
      while (fileSlots[i].file)
        i = (i + 1) & mask;
      fileSlots[i] = slot;
    }
  }

  FileLineColLocStorage* append(const LocationFileIndex* file,
                                LocationSequence& sequence, unsigned line,
                                unsigned column) {
    std::vector<LocationSequence::Run>& runs = sequence.runs;
    detail::LocationSequenceTail& tail = sequence.tail;
    FileLineColLocStorage* at;
    if (tail.last && tail.last + 1 != tail.roomEnd) {
      at = tail.last + 1;
    } else {
      uint32_t last = runs.empty() ? 0 : runs.back().capacity;
      uint32_t capacity;
      void* mem;
      if (last >= LocationSequence::kLargestRun) {
        capacity = LocationSequence::kMappedRun;
        mem = allocateLarge(LocationSequence::kMappedRunBytes);
      } else {
        capacity = last ? last * 2 : LocationSequence::kFirstRun;
        mem = allocator.allocate(sizeof(FileLineColLocStorage) * capacity,
                                 alignof(FileLineColLocStorage));
      }
      at = static_cast<FileLineColLocStorage*>(mem);
      runs.push_back({at, capacity});
      tail.roomEnd = at + capacity;
    }
    tail.last = FileLineColLocStorage::make(at, *file, line, column);
    return tail.last;
  }

  static size_t hashOf(const LocationFileIndex* file, uint64_t key) {
    return detail::hashMix(
        detail::hashMix(0, reinterpret_cast<uintptr_t>(file)), key);
  }

  FileLineColLocStorage* getOutOfOrder(LocationFileIndex* file, uint64_t key) {
    if (FileLineColLocStorage* s = file->inOrderRuns.find(key))
      return s;
    // Each location of a later sequence, and each kept apart, is before
    // the last of a sequence: a location after it, in none before, is new.
    for (LocationSequence& late : file->late) {
      if (!late.last() || key > locationKey(late.last()))
        return append(file, late, static_cast<unsigned>(key >> 32),
                      static_cast<unsigned>(key));
      if (key == locationKey(late.last()))
        return late.last();
      if (FileLineColLocStorage* s = late.find(key))
        return s;
    }
    if ((apartCount + 1) * 4 > apart.size() * 3)
      growApart();
    size_t hash = hashOf(file, key);
    size_t mask = apart.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const ApartSlot& slot = apart[i];
      if (!slot.storage)
        break;
      if (slot.hash == hash && &slot.storage->getFile() == file &&
          locationKey(slot.storage) == key)
        return slot.storage;
    }
    FileLineColLocStorage* s = FileLineColLocStorage::make(
        allocator.allocate<FileLineColLocStorage>(), *file,
        static_cast<unsigned>(key >> 32), static_cast<unsigned>(key));
    apart[i] = ApartSlot{hash, s};
    ++apartCount;
    return s;
  }

  void growApart() {
    ApartVector old(std::max<size_t>(apart.size() * 2, 64));
    old.swap(apart);
    size_t mask = apart.size() - 1;
    for (const ApartSlot& slot : old) {
      if (!slot.storage)
        continue;
      size_t i = slot.hash & mask;
      while (apart[i].storage)
        i = (i + 1) & mask;
      apart[i] = slot;
    }
  }

  StorageAllocator& allocator;
  LocationFileIndex* lastFile = nullptr;
  LocationFileIndex* previousFile = nullptr;
  /// The files, in a deque so that they stay where they are, and a table
  /// of them by name.
  std::deque<LocationFileIndex> files;
  struct FileSlot {
    size_t hash = 0;
    LocationFileIndex* file = nullptr;
  };
  std::vector<FileSlot> fileSlots;
  /// The hash is kept beside each entry, so that a probe reads a storage
  /// only on a hash match.
  struct ApartSlot {
    size_t hash = 0;
    FileLineColLocStorage* storage = nullptr;
  };
  using ApartVector = std::vector<ApartSlot, LargeAllocator<ApartSlot>>;
  ApartVector apart;
  size_t apartCount = 0;
};
} // namespace

FileLineColLoc FileLineColLoc::get(ZelkorContext* ctx, StringRef file,
                                   unsigned line, unsigned column) {
  const AbstractStorageInfo& info = *ctx->getCommon().fileLineColLoc;
  LocationUniquer& uniquer =
      ctx->getUniquer().getClassState<LocationUniquer>(&info);
  return FileLineColLoc(uniquer.get(&info, file, line, column));
}

FileLineColLoc FileLineColLoc::getInFile(detail::LocationFile& file,
                                         unsigned line, unsigned column) {
  // Every file record of a context is one of its uniquer's, and names it.
  auto* uniquer = static_cast<LocationUniquer*>(file.uniquerTable);
  return FileLineColLoc(
      uniquer->get(static_cast<LocationFileIndex*>(&file), line, column));
}

NameLoc NameLoc::get(StringAttr name, LocationAttr child) {
  return getUniqued<NameLoc>(name.getContext(), {name, child});
}

StringAttr NameLoc::getName() const {
  return StringAttr::castFrom(getImpl()->get<0>());
}

//===----------------------------------------------------------------------===//
// Dictionaries
//===----------------------------------------------------------------------===//

DictionaryAttr DictionaryAttr::get(ZelkorContext* ctx,
                                   ArrayRef<NamedAttribute> value) {
  bool sorted = true;
  for (size_t i = 1; i < value.size() && sorted; ++i)
    sorted = value[i - 1].getNameStr() < value[i].getNameStr();
  if (sorted)
    return getWithSorted(ctx, value);
  SmallVector<NamedAttribute, 8> copy(value.begin(), value.end());
  std::stable_sort(copy.begin(), copy.end());
  // Keep the last entry of each repeated name.
  SmallVector<NamedAttribute, 8> unique;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (i + 1 < copy.size() && copy[i].getName() == copy[i + 1].getName())
      continue;
    unique.push_back(copy[i]);
  }
  return getWithSorted(ctx, unique);
}

DictionaryAttr DictionaryAttr::getWithSorted(ZelkorContext* ctx,
                                             ArrayRef<NamedAttribute> value) {
  return getUniqued<DictionaryAttr>(ctx, value);
}

Attribute DictionaryAttr::get(StringRef name) const {
  auto n = getNamed(name);
  return n ? n->getValue() : Attribute();
}

std::optional<NamedAttribute> DictionaryAttr::getNamed(StringRef name) const {
  ArrayRef<NamedAttribute> v = getValue();
  auto it = std::lower_bound(
      v.begin(), v.end(), name,
      [](const NamedAttribute& a, StringRef n) { return a.getNameStr() < n; });
  if (it != v.end() && it->getNameStr() == name)
    return *it;
  return std::nullopt;
}

void NamedAttrList::append(StringRef name, Attribute value) {
  attrs.emplace_back(StringAttr::get(value.getContext(), name), value);
}

void NamedAttrList::set(StringAttr name, Attribute value) {
  for (auto& a : attrs)
    if (a.getName() == name) {
      a.setValue(value);
      return;
    }
  attrs.emplace_back(name, value);
}

void NamedAttrList::set(StringRef name, Attribute value) {
  set(StringAttr::get(value.getContext(), name), value);
}

Attribute NamedAttrList::erase(StringRef name) {
  for (auto it = attrs.begin(); it != attrs.end(); ++it)
    if (it->getNameStr() == name) {
      Attribute v = it->getValue();
      attrs.erase(it);
      return v;
    }
  return {};
}

Attribute NamedAttrList::get(StringRef name) const {
  for (const auto& a : attrs)
    if (a.getNameStr() == name)
      return a.getValue();
  return {};
}

std::optional<NamedAttribute> NamedAttrList::getNamed(StringRef name) const {
  for (const auto& a : attrs)
    if (a.getNameStr() == name)
      return a;
  return std::nullopt;
}

DictionaryAttr NamedAttrList::getDictionary(ZelkorContext* ctx) const {
  return DictionaryAttr::get(ctx, attrs);
}

} // namespace zelkor
