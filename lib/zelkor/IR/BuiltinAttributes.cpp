// The builtin attributes and locations.

#include "zelkor/IR/Attributes.h"
#include "zelkor/IR/Location.h"
#include "zelkor/IR/OperationSupport.h"
#include "zelkor/IR/ZelkorContext.h"

#include <algorithm>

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
template <typename T> bool DenseArrayAttrImpl<T>::classof(Attribute a) {
  auto d = zelkor::dyn_cast<DenseArrayAttr>(a);
  if (!d)
    return false;
  auto i = d.getElementType().dyn_cast<IntegerType>();
  return i && i.isSignless() && i.getWidth() == DenseArrayElement<T>::width;
}

template <typename T>
DenseArrayAttrImpl<T> DenseArrayAttrImpl<T>::get(ZelkorContext* ctx,
                                                 ArrayRef<T> content) {
  // The element type comes from the context's cache, without uniquing.
  const ZelkorContext::Common& common = ctx->getCommon();
  Type elem;
  switch (DenseArrayElement<T>::width) {
  case 1:
    elem = common.i1;
    break;
  case 8:
    elem = common.i8;
    break;
  case 16:
    elem = common.i16;
    break;
  case 32:
    elem = common.i32;
    break;
  default:
    elem = common.i64;
    break;
  }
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

FileLineColLoc FileLineColLoc::get(ZelkorContext* ctx, StringRef file,
                                   unsigned line, unsigned column) {
  return getUniqued<FileLineColLoc>(ctx, {file, line, column});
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
