#ifndef ZELKOR_IR_LOCATION_H
#define ZELKOR_IR_LOCATION_H

#include "zelkor/IR/Attributes.h"

namespace zelkor {

namespace detail {
struct FileLineColLocStorage : public AttributeStorage {
  struct KeyTy {
    StringRef file;
    unsigned line, column;
  };
  StringRef file;
  unsigned line, column;
  // Parsing and reading bytecode make locations in file order: lines that
  // differ only in their last 5 bits hash to neighbouring values, so that
  // their slots in the uniquing table share cache lines and pages.
  static hash_code hashKey(const KeyTy& k) {
    return (hash_combine(hashShortString(k.file), k.line >> 5, k.column)
            << 5) |
           (k.line & 31);
  }
  bool operator==(const KeyTy& k) const {
    return line == k.line && column == k.column && file == k.file;
  }
  static FileLineColLocStorage* construct(StorageAllocator& a, const KeyTy& k) {
    auto* s = new (a.allocate<FileLineColLocStorage>()) FileLineColLocStorage();
    s->file = a.copyIntoShared(k.file);
    s->line = k.line;
    s->column = k.column;
    return s;
  }
};
struct NameLocStorage : public AttributeStorage {
  // name (a StringAttr) and the child location
  using KeyTy = std::pair<Attribute, Attribute>;
  Attribute name, child;
  static hash_code hashKey(const KeyTy& k) {
    return hash_combine(k.first, k.second);
  }
  bool operator==(const KeyTy& k) const {
    return name == k.first && child == k.second;
  }
  static NameLocStorage* construct(StorageAllocator& a, const KeyTy& k) {
    auto* s = new (a.allocate<NameLocStorage>()) NameLocStorage();
    s->name = k.first;
    s->child = k.second;
    return s;
  }
};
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
class FileLineColLoc
    : public AttrBase<FileLineColLoc, LocationAttr,
                      detail::FileLineColLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.file_line_col_loc";
  static FileLineColLoc get(ZelkorContext* ctx, StringRef file, unsigned line,
                            unsigned column);
  StringRef getFilename() const { return getImpl()->file; }
  unsigned getLine() const { return getImpl()->line; }
  unsigned getColumn() const { return getImpl()->column; }
};

/// `loc("name"(child))`.
class NameLoc
    : public AttrBase<NameLoc, LocationAttr, detail::NameLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.name_loc";
  static NameLoc get(StringAttr name, LocationAttr child);
  StringAttr getName() const;
  LocationAttr getChildLoc() const {
    return LocationAttr(getImpl()->child);
  }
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
