// The bytecode layout: magic bytes, sections, table entry kinds and op headers.
#ifndef ZELKOR_LIB_BYTECODE_BYTECODEENCODING_H
#define ZELKOR_LIB_BYTECODE_BYTECODEENCODING_H

// The constants of the file layout shared by the reader and the writer;
// docs/bytecode.md describes the layout.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor::bytecode {

/// The first bytes of every file. The last one is not ASCII, so no text IR
/// starts like this.
inline constexpr std::string_view kMagic{"ZIR\xBC", 4};

/// Sections, in the order they appear; each is written once.
enum class Section : uint8_t {
  Strings = 1,
  Dialects = 2,
  Entries = 3,
  IR = 4,
};

/// The kind of an entry of the attribute and type table.
enum class EntryKind : uint8_t {
  // Types.
  IntegerType = 0,
  IndexType = 1,
  FloatType = 2,
  NoneType = 3,
  TokenType = 4,
  FunctionType = 5,
  RankedTensorType = 6,
  UnrankedTensorType = 7,
  MemRefType = 8,
  DialectType = 14, ///< A dialect class with a structural encoding.
  TextType = 15,    ///< Any other class, by its text.
  // Attributes.
  IntegerAttr = 16,
  FloatAttr = 17,
  StringAttr = 18,
  UnitAttr = 19,
  TypeAttr = 20,
  ArrayAttr = 21,
  DictionaryAttr = 22,
  SymbolRefAttr = 23,
  DenseArrayAttr = 24,
  UnknownLoc = 25,
  FileLineColLoc = 26,
  NameLoc = 27,
  DialectAttr = 30,
  TextAttr = 31,
};
inline constexpr uint8_t kLastEntryKind = 31;
inline bool isTypeKind(uint8_t kind) { return kind < 16; }

/// How an op stores its properties record.
enum class PropertiesMode : uint8_t {
  None = 0,      ///< No record, or an unregistered op.
  Hooks = 1,     ///< The op's own bytecode hooks, as a length-prefixed record.
  Attribute = 2, ///< One attribute, the record converted to an attribute.
};

/// Bits of an op's header word; the properties mode sits above them.
enum OpHeaderBits : uint64_t {
  kHasOperands = 1 << 0,
  kHasResults = 1 << 1,
  kHasRegions = 1 << 2,
  kHasAttrs = 1 << 3,
  kPropertiesShift = 4,
};

/// Regions nested deeper than this are refused, so that reading a hostile
/// file cannot exhaust the stack.
inline constexpr unsigned kMaxNesting = 1000;

inline void appendVarInt(std::string& out, uint64_t value) {
  // Most varints are one byte: references to recent values, small counts.
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
    return;
  }
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
inline uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}
/// Extents: the dynamic marker is 0, every other value is shifted by one.
inline uint64_t encodeExtent(int64_t v, int64_t dynamic) {
  return v == dynamic ? 0 : zigzag(v) + 1;
}

} // namespace zelkor::bytecode

#endif
