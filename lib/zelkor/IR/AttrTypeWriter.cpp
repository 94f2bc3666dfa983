// Writing attributes, types and locations in their text form.

#include "PrinterImpl.h"

#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/CharClasses.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zelkor {
namespace printer {

namespace {
/// Writes a double so that it reads back as the same value and lexes as a
/// floating-point literal (it always has a '.').
template <typename F> void writeFloat(raw_ostream& os, F value) {
  // The shortest round-trip text of a double is at most 24 characters, so 64 leaves ample room and
  // the error code can be ignored.
  char buffer[64];
  // With no format or precision, `to_chars` picks the fewest digits that identify the value in
  // type F. Instantiating with float thus matters: 0.1f gives "0.1", while the same value widened
  // to double would give "0.10000000149011612".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  (void)ec;
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  size_t e = text.find('e');
  if (text.find('.') != std::string_view::npos) {
    os << text;
    return;
  }
  // A whole number without an exponent comes out as bare digits, so 1 becomes "1.0".
  if (e == std::string_view::npos) {
    os << text << ".0";
    return;
  }
  // The ".0" has to go before the exponent: "1e+20" becomes "1.0e+20".
  os << text.substr(0, e) << ".0" << text.substr(e);
}

/// Text gathered on the stack and written with one call, for spellings
/// short enough to fit; `fits` turns false when one does not.
class ShortText {
public:
  // Once an append fails, `fits` stays false, yet a later, shorter append can still go in. The
  // text may then have gaps, so the view is meaningful only while `ok()` holds.
  void append(char c) {
    if (size < kCapacity)
      buffer[size++] = c;
    else
      fits = false;
  }
  void append(std::string_view text) {
    // `size` never exceeds `kCapacity`, so this subtraction cannot wrap around.
    if (text.size() <= kCapacity - size) {
      std::memcpy(buffer + size, text.data(), text.size());
      size += text.size();
    } else {
      fits = false;
    }
  }
  template <typename T> void appendInt(T value) {
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters. Asking for 24 up
    // front means `to_chars` cannot run out of room, at the price of refusing some numbers near
    // the end that would have fit.
    if (kCapacity - size < 24) {
      fits = false;
      return;
    }
    auto [end, ec] = std::to_chars(buffer + size, buffer + kCapacity, value);
    (void)ec;
    size = static_cast<size_t>(end - buffer);
  }
  bool ok() const { return fits; }
  std::string_view view() const { return {buffer, size}; }
  void writeTo(raw_ostream& os) const { os << view(); }

private:
  static constexpr size_t kCapacity = 120;
  char buffer[kCapacity];
  size_t size = 0;
  bool fits = true;
};

/// Appends the spelling of a builtin integer, index or float type; false
/// (with nothing appended) for any other type.
bool appendScalarType(ShortText& text, Type type) {
  if (auto t = dyn_cast<IntegerType>(type)) {
    if (t.getSignedness() == IntegerType::Signed)
      text.append("si");
    else if (t.getSignedness() == IntegerType::Unsigned)
      text.append("ui");
    else
      text.append('i');
    text.appendInt(t.getWidth());
    return true;
  }
  if (isa<IndexType>(type)) {
    text.append("index");
    return true;
  }
  if (auto t = dyn_cast<FloatType>(type)) {
    switch (t.getKind()) {
    case FloatType::F16:
      text.append("f16");
      break;
    case FloatType::BF16:
      text.append("bf16");
      break;
    case FloatType::F32:
      text.append("f32");
      break;
    case FloatType::F64:
      text.append("f64");
      break;
    }
    return true;
  }
  return false;
}

/// A stream that keeps short text on the stack.
class SmallTextStream : public raw_ostream {
public:
  // Text beyond the 128 inline characters moves to the heap, so no length is refused here, unlike
  // in `ShortText`.
  void write(const char* data, size_t size) override {
    text.append(data, data + size);
  }
  uint64_t tell() const override { return text.size(); }
  // The result points into the stream's own storage: it is valid only until the next write and
  // while the stream lives.
  StringRef str() const { return StringRef(text.data(), text.size()); }

private:
  SmallVector<char, 128> text;
};

// Writes exactly `digits` uppercase hex digits, with leading zeros; bits above them are dropped.
// `digits` must not exceed 16, the size of the buffer. It is filled from its end because the
// lowest four bits are taken first.
void writeHex(raw_ostream& os, uint64_t bits, unsigned digits) {
  static const char hex[] = "0123456789ABCDEF";
  char buffer[16];
  for (unsigned i = 0; i < digits; ++i)
    buffer[digits - 1 - i] = hex[(bits >> (4 * i)) & 0xF];
  os << "0x" << std::string_view(buffer, digits);
}
} // namespace

void AttrTypeWriter::printString(StringRef value) {
  static const char hex[] = "0123456789ABCDEF";
  // Whether a byte is written as it is.
  static constexpr auto plainBytes = [] {
    std::array<bool, 256> plain{};
    // Only printable ASCII, 0x20 to 0x7E, stays as it is. Bytes from 0x80 up are escaped one by
    // one, so a two-byte UTF-8 character C3 A9 is written as \C3\A9.
    for (unsigned c = 0x20; c < 0x7F; ++c)
      plain[c] = c != '"' && c != '\\';
    return plain;
  }();
  os << '"';
  // Start of the plain bytes not yet written. They go out in one piece when an escape interrupts
  // them: for a"b the writes are a, then \", then b.
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative table indices where char is signed.
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (plainBytes[c])
      continue;
    os << value.substr(run, i - run);
    run = i + 1;
    switch (c) {
    case '"':
      os << "\\\"";
      break;
    case '\\':
      os << "\\\\";
      break;
    case '\n':
      os << "\\n";
      break;
    case '\t':
      os << "\\t";
      break;
    default:
      // Always two digits, so a hex-looking character that follows cannot be read as part of the
      // escape.
      os << '\\' << hex[c >> 4] << hex[c & 0xF];
      break;
    }
  }
  // Writes what follows the last escape, which is the whole value if nothing was escaped and
  // nothing if the value ended in an escaped byte.
  os << value.substr(run) << '"';
}

void AttrTypeWriter::printKeywordOrString(StringRef value) {
  if (isBareIdentifier(value))
    os << value;
  else
    printString(value);
}

// Gives @name for a bare identifier and @"some name" for anything else.
void AttrTypeWriter::printSymbolName(StringRef name) {
  os << '@';
  printKeywordOrString(name);
}

void AttrTypeWriter::spellSymbolRef(SymbolRefAttr ref) {
  SymbolSpellings::Entry* known =
      symbols ? &symbols->entryFor(ref.getAsOpaquePointer()) : nullptr;
  StringRef root = ref.getRootReference().getValue();
  ArrayRef<FlatSymbolRefAttr> nested = ref.getNestedReferences();
  // Only a flat reference with a bare name is remembered, since the entry holds just a name, with
  // no room for nested parts or a sign that quotes are needed. It stores the pointer to the
  // characters, not a copy, so the root's string must outlive the entry.
  if (known && nested.empty() && isBareIdentifier(root)) {
    *known = {ref.getAsOpaquePointer(), root.data(), root.size()};
    os << '@' << root;
    return;
  }
  printSymbolName(root);
  // Each nested part carries its own sigil and is quoted on its own, as in @a::@"b c".
  for (FlatSymbolRefAttr reference : nested) {
    os << "::";
    printSymbolName(reference.getValue());
  }
}

// Here 'x' stands only between dimensions: 2, dynamic, 4 gives "2x?x4", and an empty shape gives
// nothing.
void AttrTypeWriter::printDimensionList(ArrayRef<int64_t> shape) {
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i)
      os << 'x';
    if (shape[i] == kDynamic)
      os << '?';
    else
      os << shape[i];
  }
}

void AttrTypeWriter::printDialectSymbol(
    char sigil, Dialect& dialect,
    function_ref<void(DialectAsmPrinter&)> writeBody,
    TypeSpellings::Entry* remember) {
  // The body is gathered first because the choice of wrapper depends on all of it: a body that is
  // a bare identifier gives !ns.body, any other gives !ns<body>.
  SmallTextStream bodyStream;
  {
    // The inner writer shares both tables with this one, so types and symbols written inside the
    // body may add or replace entries in them.
    AttrTypeWriter bodyWriter(bodyStream, spellings, symbols);
    DialectPrinter printer(bodyWriter);
    writeBody(printer);
  }
  StringRef body = bodyStream.str();
  bool bare = isBareIdentifier(body);
  ShortText text;
  text.append(sigil);
  text.append(dialect.getNamespace());
  text.append(bare ? '.' : '<');
  text.append(body);
  if (!bare)
    text.append('>');
  // Nothing has reached `os` yet, so a text over 120 characters can simply be written again in
  // pieces. `remember` is left untouched on this path.
  if (!text.ok()) {
    os << sigil << dialect.getNamespace() << (bare ? '.' : '<') << body;
    if (!bare)
      os << '>';
    return;
  }
  std::string_view spelling = text.view();
  // The entry's array has its own size limit; a spelling that exceeds it is still written, just
  // not remembered.
  if (remember && spelling.size() <= sizeof(remember->text)) {
    remember->size = static_cast<uint32_t>(spelling.size());
    std::memcpy(remember->text, spelling.data(), spelling.size());
  }
  text.writeTo(os);
}

//===----------------------------------------------------------------------===//
// Types
//===----------------------------------------------------------------------===//

void AttrTypeWriter::printShapeWithTrailingX(ArrayRef<int64_t> shape) {
  // Unlike `printDimensionList`, an 'x' follows the last dimension too, ready for the element
  // type: 2, dynamic gives "2x?x". A shape without dimensions adds nothing, which yields
  // "tensor<f32>".
  for (int64_t d : shape) {
    if (d == kDynamic)
      os << '?';
    else
      os << d;
    os << 'x';
  }
}

void AttrTypeWriter::spellType(Type type) {
  if (!type) {
    os << "<<NULL TYPE>>";
    return;
  }
  // An entry is claimed only for a spelling that is kept.
  const void* key = type.getAsOpaquePointer();
  // Stores a finished spelling under the type's pointer. Without a table, or with a spelling too
  // long for an entry, it does nothing, and the caller writes the text either way. An entry can be
  // taken over by another type, so `type` must be set along with the text to show whose spelling
  // it is.
  auto keep = [&](std::string_view spelling) {
    if (spellings && spelling.size() <= sizeof(TypeSpellings::Entry::text)) {
      TypeSpellings::Entry& known = spellings->entryFor(key);
      known.type = key;
      known.size = static_cast<uint32_t>(spelling.size());
      std::memcpy(known.text, spelling.data(), spelling.size());
    }
  };
  if (auto t = dyn_cast<IntegerType>(type)) {
    ShortText text;
    appendScalarType(text, t);
    keep(text.view());
    text.writeTo(os);
    return;
  }
  if (isa<IndexType>(type)) {
    keep("index");
    os << "index";
    return;
  }
  // A ranked tensor of a builtin scalar is gathered on the stack and
  // written at once.
  if (auto t = dyn_cast<RankedTensorType>(type)) {
    // An encoding may be any attribute, so such tensors go straight to the general path below.
    if (!t.getEncoding()) {
      ShortText text;
      text.append("tensor<");
      for (int64_t d : t.getShape()) {
        if (d == kDynamic)
          text.append('?');
        else
          text.appendInt(d);
        text.append('x');
      }
      // If the element is not a builtin scalar, or the text did not fit, the gathered text is
      // dropped and the general path starts afresh. That works because nothing has been written to
      // `os` so far. A type such as tensor<2x?xf32> finishes here.
      if (appendScalarType(text, t.getElementType())) {
        text.append('>');
        if (text.ok()) {
          keep(text.view());
          text.writeTo(os);
          return;
        }
      }
    }
    os << "tensor<";
    printShapeWithTrailingX(t.getShape());
    printType(t.getElementType());
    if (Attribute encoding = t.getEncoding()) {
      os << ", ";
      printAttribute(encoding);
    }
    os << '>';
    return;
  }
  if (auto t = dyn_cast<FloatType>(type)) {
    switch (t.getKind()) {
    case FloatType::F16:
      os << "f16";
      break;
    case FloatType::BF16:
      os << "bf16";
      break;
    case FloatType::F32:
      os << "f32";
      break;
    case FloatType::F64:
      os << "f64";
      break;
    }
    return;
  }
  if (auto t = dyn_cast<FunctionType>(type)) {
    printFunctionalType(TypeRange(t.getInputs()), TypeRange(t.getResults()));
    return;
  }
  if (auto t = dyn_cast<UnrankedTensorType>(type)) {
    // The '*' stands where the dimensions would be, which sets tensor<*xf32> apart from the
    // rank-zero tensor<f32>.
    os << "tensor<*x";
    printType(t.getElementType());
    os << '>';
    return;
  }
  if (auto t = dyn_cast<MemRefType>(type)) {
    os << "memref<";
    printShapeWithTrailingX(t.getShape());
    printType(t.getElementType());
    os << '>';
    return;
  }
  if (isa<NoneType>(type)) {
    os << "none";
    return;
  }
  if (isa<TokenType>(type)) {
    os << "token";
    return;
  }
  // A dialect type: the dialect writes the body, the framework wraps it.
  // The entry is claimed only once the text is complete: the body may write
  // other types, which may take the same entry.
  TypeSpellings::Entry spelled;
  printDialectSymbol(
      '!', type.getDialect(),
      [&](DialectAsmPrinter& printer) {
        type.getDialect().printType(type, printer);
      },
      spellings ? &spelled : nullptr);
  // A size of zero means the spelling was not remembered because it was too long. This relies on a
  // new `Entry` starting with size 0, as `printDialectSymbol` does not touch it in that case.
  if (spellings && spelled.size != 0) {
    TypeSpellings::Entry& known = spellings->entryFor(key);
    known = spelled;
    // Must follow the copy, which overwrites the whole entry including its `type`.
    known.type = key;
  }
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

bool AttrTypeWriter::printIntegerValue(IntegerAttr attr) {
  // The result tells the caller whether the text is complete without a type: true for "true" and
  // "false", false for a number, whose type may still have to follow.
  const APInt& value = attr.getValue();
  // The type is looked at once for both questions: whether the attribute
  // is a bool (a signless `i1`) and whether it is unsigned.
  bool isUnsigned = false;
  if (auto t = dyn_cast<IntegerType>(attr.getType())) {
    IntegerType::SignednessSemantics signedness = t.getSignedness();
    if (signedness == IntegerType::Signless && t.getWidth() == 1) {
      os << (value.isZero() ? "false" : "true");
      return true;
    }
    // Signless integers and the index type count as signed. With all eight bits set, a ui8 is
    // written as 255, an i8 or si8 as -1.
    isUnsigned = signedness == IntegerType::Unsigned;
  }
  if (value.getBitWidth() <= 64) {
    if (isUnsigned)
      os << value.getZExtValue();
    else
      os << value.getSExtValue();
    return false;
  }
  // Values wider than 64 bits do not fit the native integers used above, so APInt produces the
  // digits itself.
  value.print(os, !isUnsigned);
  return false;
}

void AttrTypeWriter::printFloatValue(FloatAttr attr) {
  double v = attr.getValueAsDouble();
  auto kind = cast<FloatType>(attr.getType()).getKind();
  if (!std::isfinite(v)) {
    // Infinities and NaNs are written as their bit patterns.
    if (kind == FloatType::F64) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof(bits));
      writeHex(os, bits, 16);
    } else {
      // Every kind but F64 uses the 32-bit pattern, F16 and BF16 included: positive infinity is
      // 0x7F800000 here and 0x7FF0000000000000 for F64.
      float f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof(bits));
      writeHex(os, bits, 8);
    }
    return;
  }
  // Narrowing first gives the shortest digits for a float; writing `v` directly would show the
  // digits of its widened value.
  if (kind == FloatType::F64)
    writeFloat(os, v);
  else
    writeFloat(os, static_cast<float>(v));
}

void AttrTypeWriter::printDenseElements(DenseArrayAttr attr) {
  Type element = attr.getElementType();
  const char* data = attr.getRawData().data();
  size_t n = attr.size();
  if (auto f = dyn_cast<FloatType>(element)) {
    // Elements of any float type other than F32 are read as eight-byte doubles, so the raw data
    // must be laid out that way.
    bool isF32 = f.getKind() == FloatType::F32;
    for (size_t i = 0; i < n; ++i) {
      if (i)
        os << ", ";
      if (isF32) {
        float v;
        // The raw data is a plain char buffer, so elements are copied out rather than read through
        // a cast pointer, which would depend on alignment and break aliasing rules.
        std::memcpy(&v, data + i * sizeof(float), sizeof(v));
        writeFloat(os, v);
      } else {
        double v;
        std::memcpy(&v, data + i * sizeof(double), sizeof(v));
        writeFloat(os, v);
      }
    }
    return;
  }
  unsigned width = cast<IntegerType>(element).getWidth();
  for (size_t i = 0; i < n; ++i) {
    if (i)
      os << ", ";
    switch (width) {
    // Bools take one byte each, not one bit, so `data[i]` is element i.
    case 1:
      os << (data[i] ? "true" : "false");
      break;
    case 8:
      // Going through int8_t keeps the sign, and widening makes the stream write a number instead
      // of a character: byte 0xFF gives -1.
      os << static_cast<int64_t>(static_cast<int8_t>(data[i]));
      break;
    case 16: {
      int16_t v;
      std::memcpy(&v, data + i * 2, 2);
      os << static_cast<int64_t>(v);
      break;
    }
    case 32: {
      int32_t v;
      std::memcpy(&v, data + i * 4, 4);
      os << static_cast<int64_t>(v);
      break;
    }
    // Any width not listed above is read as eight bytes per element.
    default: {
      int64_t v;
      std::memcpy(&v, data + i * 8, 8);
      os << v;
      break;
    }
    }
  }
}

void AttrTypeWriter::printNamedAttribute(const NamedAttribute& attr) {
  printKeywordOrString(attr.getNameStr());
  // For a unit attribute the name alone says everything, so a dictionary may read {flag, n = 3}.
  if (isa<UnitAttr>(attr.getValue()))
    return;
  os << " = ";
  printAttribute(attr.getValue(), /*elideType=*/true);
}

// Drops the type even when it is not the default one, so the reader of the text must know it from
// elsewhere. Attributes other than integers, floats and strings are written in full.
void AttrTypeWriter::printAttributeWithoutType(Attribute attr) {
  if (auto i = dyn_cast<IntegerAttr>(attr)) {
    printIntegerValue(i);
    return;
  }
  if (auto f = dyn_cast<FloatAttr>(attr)) {
    printFloatValue(f);
    return;
  }
  if (auto s = dyn_cast<StringAttr>(attr)) {
    printString(s.getValue());
    return;
  }
  printAttribute(attr);
}

void AttrTypeWriter::printOtherAttribute(Attribute attr, bool elideType) {
  if (!attr) {
    os << "<<NULL ATTRIBUTE>>";
    return;
  }
  if (auto i = dyn_cast<IntegerAttr>(attr)) {
    if (printIntegerValue(i))
      return;
    // A plain number stands for i64, so with `elideType` 5 of type i64 is written as "5", while an
    // i32 stays "5 : i32".
    if (elideType && i.getType().isSignlessInteger(64))
      return;
    os << " : ";
    printType(i.getType());
    return;
  }
  if (auto s = dyn_cast<StringAttr>(attr)) {
    printString(s.getValue());
    // A string's type is written whenever it has a real one, whatever `elideType` says.
    if (Type t = s.getType(); t && !isa<NoneType>(t)) {
      os << " : ";
      printType(t);
    }
    return;
  }
  if (auto d = dyn_cast<DenseArrayAttr>(attr)) {
    os << "array<";
    printType(d.getElementType());
    // An empty array has no colon either: array<i32>, against array<i32: 1, 2>. The element type
    // is kept in both.
    if (!d.empty()) {
      os << ": ";
      printDenseElements(d);
    }
    os << '>';
    return;
  }
  if (isa<UnitAttr>(attr)) {
    os << "unit";
    return;
  }
  if (auto d = dyn_cast<DictionaryAttr>(attr)) {
    os << '{';
    bool first = true;
    for (const NamedAttribute& entry : d) {
      if (!first)
        os << ", ";
      first = false;
      printNamedAttribute(entry);
    }
    os << '}';
    return;
  }
  if (auto a = dyn_cast<ArrayAttr>(attr)) {
    os << '[';
    for (size_t i = 0; i < a.size(); ++i) {
      if (i)
        os << ", ";
      // Each element decides on its own whether its type can go, so a mixed array may read [1, 2 :
      // i32].
      printAttribute(a[i], /*elideType=*/true);
    }
    os << ']';
    return;
  }
  if (auto t = dyn_cast<TypeAttr>(attr)) {
    printType(t.getValue());
    return;
  }
  if (auto f = dyn_cast<FloatAttr>(attr)) {
    printFloatValue(f);
    // A decimal literal reads back as f64 by itself; a bit pattern (an
    // infinity or a NaN) reads back as an integer unless its type follows.
    if (elideType && cast<FloatType>(f.getType()).getKind() == FloatType::F64 &&
        std::isfinite(f.getValueAsDouble()))
      return;
    os << " : ";
    printType(f.getType());
    return;
  }
  if (auto loc = dyn_cast<LocationAttr>(attr)) {
    printLocation(loc);
    return;
  }
  // A dialect attribute.
  printDialectSymbol('#', attr.getDialect(), [&](DialectAsmPrinter& printer) {
    attr.getDialect().printAttribute(attr, printer);
  });
}

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

void AttrTypeWriter::printLocationInstance(LocationAttr loc) {
  // Writes a location without the surrounding loc(...), so that a nested child does not repeat it:
  // a name with a file child gives "f"("a.zk":3:7), inside a single wrapper.
  if (auto f = dyn_cast<FileLineColLoc>(loc)) {
    printString(f.getFilename());
    os << ':' << f.getLine() << ':' << f.getColumn();
    return;
  }
  if (auto n = dyn_cast<NameLoc>(loc)) {
    printString(n.getName().getValue());
    // An unknown child adds no information, so only the name is written.
    if (!isa<UnknownLoc>(n.getChildLoc())) {
      os << '(';
      printLocationInstance(n.getChildLoc());
      os << ')';
    }
    return;
  }
  // Reached by an unknown location and by any kind not handled above.
  os << "unknown";
}

void AttrTypeWriter::printLocation(LocationAttr loc) {
  os << "loc(";
  printLocationInstance(loc);
  os << ')';
}

} // namespace printer

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

void Type::print(raw_ostream& os) const {
  printer::AttrTypeWriter(os).printType(*this);
}

void Attribute::print(raw_ostream& os) const {
  printer::AttrTypeWriter(os).printAttribute(*this);
}

void Location::print(raw_ostream& os) const {
  // Follows names down to the innermost known location and writes it unquoted and without
  // loc(...), as in a.zk:3:7. The names passed on the way are not shown.
  LocationAttr loc = impl;
  // A named location is reported where its child points, when it has one.
  while (auto n = zelkor::dyn_cast<NameLoc>(loc)) {
    // Stopping here keeps the name, which is then written in the loc("name") form below instead of
    // being lost to "unknown".
    if (zelkor::isa<UnknownLoc>(n.getChildLoc()))
      break;
    loc = n.getChildLoc();
  }
  if (auto f = zelkor::dyn_cast<FileLineColLoc>(loc)) {
    os << f.getFilename() << ':' << f.getLine() << ':' << f.getColumn();
    return;
  }
  printer::AttrTypeWriter(os).printLocation(loc);
}

namespace detail {
// The element type is known here: the elements are written as
// `printDenseElements` writes them, without asking the type.
template <typename T> void DenseArrayAttrImpl<T>::print(raw_ostream& os) const {
  // A short array of integers is stored straight into the stream's buffer
  // when it has room for the longest text of as many elements.
  if constexpr (!std::is_same_v<T, bool>) {
    // A sign, digits10 + 1 digits and ", ".
    constexpr size_t kLongest = std::numeric_limits<T>::digits10 + 4;
    constexpr size_t kShort = 8;
    size_t n = size();
    // Two bytes are for the brackets and `kLongest` covers each element with its separator: three
    // int32_t values ask for 2 + 3 * 13 = 41 bytes. The loop below does no checks of its own and
    // depends on this bound. A null result leads to the general path.
    char* out = n <= kShort ? os.roomFor(2 + n * kLongest) : nullptr;
    if (out) [[likely]] {
      const T* values = asArrayRef().data();
      *out++ = '[';
      for (size_t i = 0; i < n; ++i) {
        if (i) {
          out[0] = ',';
          out[1] = ' ';
          out += 2;
        }
        T v = values[i];
        // Single digits skip the conversion call; negative and longer values take it.
        if (v >= 0 && v < 10)
          *out++ = static_cast<char>('0' + v);
        else
          out = std::to_chars(out, out + kLongest, v).ptr;
      }
      *out++ = ']';
      // The characters were stored behind the stream's back, so it must be told where they end
      // before anything else is written to it.
      os.commitTo(out);
      return;
    }
  }
  // Handles bools, arrays of more than eight elements and streams without enough room. Its text
  // must match that of the short path, since which one runs depends on the state of the stream.
  os << '[';
  for (size_t i = 0, n = size(); i < n; ++i) {
    if (i)
      os << ", ";
    if constexpr (std::is_same_v<T, bool>)
      os << (getRawData()[i] ? "true" : "false");
    else
      os << static_cast<int64_t>(asArrayRef()[i]);
  }
  os << ']';
}
template <typename T>
void DenseArrayAttrImpl<T>::print(AsmPrinter& printer) const {
  print(printer.getStream());
}

// The bodies of `print` are defined in this source file, so each element type used elsewhere needs
// an explicit instantiation; a new one without a line here would fail to link.
#define ZELKOR_INSTANTIATE(T)                                                  \
  template void DenseArrayAttrImpl<T>::print(raw_ostream&) const;              \
  template void DenseArrayAttrImpl<T>::print(AsmPrinter&) const;
ZELKOR_INSTANTIATE(bool)
ZELKOR_INSTANTIATE(int8_t)
ZELKOR_INSTANTIATE(int16_t)
ZELKOR_INSTANTIATE(int32_t)
ZELKOR_INSTANTIATE(int64_t)
#undef ZELKOR_INSTANTIATE
} // namespace detail

} // namespace zelkor
