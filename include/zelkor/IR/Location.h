// The location attributes and the `Location` handle.
#ifndef ZELKOR_IR_LOCATION_H
#define ZELKOR_IR_LOCATION_H

#include "zelkor/IR/Attributes.h"

#include <new>

namespace zelkor {

namespace detail {
struct FileLineColLocStorage;
/// The end of a sequence of locations in increasing order (see
/// BuiltinAttributes.cpp): its last location, and the end of the room of
/// the run that holds it, which the next one takes while there is room.
struct LocationSequenceTail {
  FileLineColLocStorage* last = nullptr;
  FileLineColLocStorage* roomEnd = nullptr;
};
/// A file that locations point into, interned once per context: the
/// locations of one file share its name and its index (see
/// BuiltinAttributes.cpp). It is also their class's record, a copy of the
/// one the context registered, so that a location names its file through
/// the class pointer every storage has.
struct LocationFile : AbstractStorageInfo {
  StringRef filename;
  /// That of the file's locations asked for in increasing order.
  LocationSequenceTail inOrder;
  /// The location at `line` and `column`, made in place, when it comes
  /// after the last one asked for in increasing order and the run of that
  /// one has room; else null.
  inline FileLineColLocStorage* appendInOrder(unsigned line, unsigned column);
};
/// line and column, in the file that is the storage's class record. Not
/// uniqued through the generic table: the locations of a file are kept by
/// the file's index, made in the order the parser and the bytecode reader
/// ask for them.
struct FileLineColLocStorage : AttributeStorage {
  /// Makes the location in `mem`, raw memory of its file's.
  static FileLineColLocStorage* make(void* mem, const LocationFile& file,
                                     unsigned line, unsigned column) {
    auto* s = new (mem) FileLineColLocStorage();
    s->setAbstract(&file);
    s->line = line;
    s->column = column;
    return s;
  }
  const LocationFile& getFile() const {
    return static_cast<const LocationFile&>(getAbstract());
  }
  unsigned line;
  unsigned column;
};
static_assert(sizeof(FileLineColLocStorage) == 16);

FileLineColLocStorage* LocationFile::appendInOrder(unsigned line,
                                                   unsigned column) {
  FileLineColLocStorage* last = inOrder.last;
  if (!last || last + 1 == inOrder.roomEnd ||
      !(line > last->line || (line == last->line && column > last->column)))
    return nullptr;
  inOrder.last = FileLineColLocStorage::make(last + 1, *this, line, column);
  return inOrder.last;
}
// name (a StringAttr) and the child location
using NameLocStorage = TupleStorage<AttributeStorage, Attribute, Attribute>;
} // namespace detail

/// Base of the location attributes.
class LocationAttr : public Attribute {
public:
  using Attribute::Attribute;
  LocationAttr() = default;
  LocationAttr(Attribute a) : Attribute(a) {}
  static bool classof(Attribute a);
  static LocationAttr castFrom(Attribute a) { return LocationAttr(a); }
};

/// `loc(unknown)`.
class UnknownLoc
    : public AttrBase<UnknownLoc, LocationAttr, detail::EmptyAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unknown_loc";
  static UnknownLoc get(ZelkorContext* ctx);
};

/// `loc("file.zir":3:7)`.
class FileLineColLoc : public AttrBase<FileLineColLoc, LocationAttr,
                                       detail::FileLineColLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.file_line_col_loc";
  static FileLineColLoc get(ZelkorContext* ctx, StringRef file, unsigned line,
                            unsigned column);
  /// The same for the file of `inFile`, a location of this context: its
  /// name is not compared again. In line when the location comes after
  /// the last one asked for in the file and its run has room.
  static FileLineColLoc get(FileLineColLoc inFile, unsigned line,
                            unsigned column);
  StringRef getFilename() const { return getImpl()->getFile().filename; }
  unsigned getLine() const { return getImpl()->line; }
  unsigned getColumn() const { return getImpl()->column; }

private:
  static FileLineColLoc getInFile(detail::LocationFile& file, unsigned line,
                                  unsigned column);
};

inline FileLineColLoc FileLineColLoc::get(FileLineColLoc inFile, unsigned line,
                                          unsigned column) {
  // Locations see their file record as their class's (const); it is the
  // context's, which adds to it.
  auto& file = const_cast<detail::LocationFile&>(inFile.getImpl()->getFile());
  if (detail::FileLineColLocStorage* s = file.appendInOrder(line, column))
    return FileLineColLoc(s);
  return getInFile(file, line, column);
}

/// `loc("name"(child))`.
class NameLoc : public AttrBase<NameLoc, LocationAttr, detail::NameLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.name_loc";
  static NameLoc get(StringAttr name, LocationAttr child);
  StringAttr getName() const;
  LocationAttr getChildLoc() const { return LocationAttr(getImpl()->get<1>()); }
};

/// Where an operation, value or diagnostic comes from.
class Location {
public:
  Location(LocationAttr loc) : impl(loc) {}
  Location(UnknownLoc loc) : impl(loc) {}
  Location(FileLineColLoc loc) : impl(loc) {}
  Location(NameLoc loc) : impl(loc) {}

  LocationAttr operator*() const { return impl; }
  const LocationAttr* operator->() const { return &impl; }
  operator LocationAttr() const { return impl; }
  bool operator==(const Location& o) const { return impl == o.impl; }
  bool operator!=(const Location& o) const { return impl != o.impl; }
  ZelkorContext* getContext() const { return impl.getContext(); }
  template <typename T> bool isa() const { return zelkor::isa<T>(impl); }
  template <typename T> T dyn_cast() const { return zelkor::dyn_cast<T>(impl); }
  /// Writes `file:line:col` (diagnostic form) or the location attribute.
  void print(raw_ostream& os) const;

private:
  LocationAttr impl;
};

inline raw_ostream& operator<<(raw_ostream& os, const Location& l) {
  l.print(os);
  return os;
}

} // namespace zelkor

#endif
