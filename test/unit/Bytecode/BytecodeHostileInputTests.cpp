// Malformed bytecode gives one located diagnostic and no IR: hand-made
// hostile files, a real file cut at every byte, and a real file with every
// byte changed.

#include "BytecodeTestDialect.h"

using namespace zelkor;
using namespace bctest;

namespace {

// Encodes a number as a varint: seven bits to a byte, lowest bits first, with the top bit set
// while more bytes follow. 300 becomes the bytes 0xac 0x02. Zero still takes one byte, since the
// last push_back stands outside the loop, and the largest 64-bit value takes ten.
std::string v(uint64_t x) {
  std::string s;
  while (x >= 0x80) {
    s.push_back(static_cast<char>((x & 0x7f) | 0x80));
    x >>= 7;
  }
  s.push_back(static_cast<char>(x));
  return s;
}
std::string byte(uint8_t x) { return std::string(1, static_cast<char>(x)); }
// Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3, and 300 becomes 600.
// The left shift is done unsigned so that INT64_MIN, which a case below passes, does not overflow;
// x >> 63 is all ones for a negative number and flips the shifted bits.
std::string zz(int64_t x) {
  return v((static_cast<uint64_t>(x) << 1) ^ static_cast<uint64_t>(x >> 63));
}

// Entry kinds and op header bits of the format (docs/bytecode.md).
enum : uint8_t {
  kIntegerType = 0,
  kIndexType = 1,
  kFloatType = 2,
  kRankedTensorType = 6,
  kIntegerAttr = 16,
  kStringAttr = 18,
  kUnitAttr = 19,
  kArrayAttr = 21,
  kDenseArrayAttr = 24,
  kUnknownLoc = 25,
  kDialectAttr = 30,
  kTextAttr = 31,
};
// The low four values are flags that can be combined, while the two bits above them form one field
// that tells how the properties are stored. Its value 3 stands for neither form, which the "bad op
// header" case relies on.
enum : uint64_t {
  kOperands = 1,
  kResults = 2,
  kRegions = 4,
  kAttrs = 8,
  kHooks = 1 << 4,
  kAsAttribute = 2 << 4,
};

/// A file assembled section by section; by default a module holding the
/// ops of `body`.
struct File {
  std::string magic{"ZIR\xBC", 4};
  uint64_t version = 6;
  // Strings are named by their plain index here. The dialect section below thus reads: two
  // dialects, strings 0 and 2, then four op names, strings 1, 3, 4 and 5. A string that a case
  // appends becomes #6, so reordering this list breaks the numbers written into the cases.
  std::vector<std::string> strings = {"builtin",      "builtin.module",
                                      "bctest",       "bctest.any",
                                      "bctest.props", "bctest.plain_props"};
  // Op names: 0 module, 1 any, 2 props, 3 plain_props.
  std::string dialects = v(2) + v(0) + v(2) + v(4) + v(1) + v(3) + v(4) + v(5);
  // Entries: 0 unknown location, 1 i32, 2 unit.
  std::vector<std::string> entries = {
      byte(kUnknownLoc), byte(kIntegerType) + v(32 << 2), byte(kUnitAttr)};
  // The op count starts at 1 for the module itself, which bodyOps leaves out. These counts are
  // kept by hand and not worked out from the body, so that a case can announce a wrong one.
  uint64_t numOps = 1, numValues = 0;
  uint64_t bodyOps = 0;
  std::string body;
  std::string tail = v(0) + v(0); // forward references, use-list orders
  std::string ir;                 // replaces the whole IR section if set
  std::string trailing;

  /// Adds an op of the module body.
  File& op(const std::string& bytes, uint64_t values = 0) {
    // The bytes are appended unchecked. `values` has to equal the number of results they define,
    // or the file fails for its announced counts and not for the fault under test. Returning the
    // file lets calls be chained.
    body += bytes;
    ++bodyOps;
    ++numOps;
    numValues += values;
    return *this;
  }
  static std::string section(uint8_t id, const std::string& payload) {
    // The size is taken from the payload, so an edit inside a section still gives a correct frame
    // around it. Cases that need a wrong frame write the id and the size by hand.
    return byte(id) + v(payload.size()) + payload;
  }
  // Puts the sections together only now, after the edits of a case, so sizes and table counts
  // follow the edited fields and just the intended damage remains.
  std::string build() const {
    std::string s = v(strings.size());
    for (const std::string& str : strings)
      s += v(str.size());
    // The lengths of the strings come first as a block and the text follows without separators,
    // hence the two loops over the same list.
    for (const std::string& str : strings)
      s += str;
    std::string e = v(entries.size());
    for (const std::string& entry : entries)
      e += entry;
    // The module op by hand: name 0, location entry 0, a header with only regions, one region, one
    // block, no block arguments, then the number of ops and their bytes.
    std::string top =
        v(0) + v(0) + v(kRegions) + v(1) + v(1) + v(0) + v(bodyOps) + body;
    std::string irSection =
        ir.empty() ? v(numOps) + v(numValues) + top + tail : ir;
    return magic + v(version) + section(1, s) + section(2, dialects) +
           section(3, e) + section(4, irSection) + trailing;
  }
};

// Common ops: `bctest.any` with one i32 result, and one using the latest
// value.
const std::string kDef = v(1) + v(0) + v(kResults) + v(1) + v(2);
// The last number is the operand: its distance back from the latest value, shifted left by one. 0
// is the latest value, and 1 << 1 would be the one before it.
const std::string kUseLast = v(1) + v(0) + v(kOperands) + v(1) + v(0);

// The text in `message` is searched for within the diagnostic, so it may leave out the common
// prefix or a varying end.
struct HostileCase {
  const char* name;
  std::string bytes;
  const char* message; // a part of the one diagnostic expected
};

// The added entry becomes #3, after the three default ones. References to attributes and types are
// stored as index plus one, with 0 for none, so v(4) names the new entry and v(2) names the i32 at
// #1.
File withEntry(const std::string& entry) {
  File f;
  f.entries.push_back(entry);
  return f;
}

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  auto add = [&](const char* name, std::string bytes, const char* message) {
    cases.push_back({name, std::move(bytes), message});
  };
  // Starts from a fresh valid file each time, so that edits of one case cannot reach the next.
  auto file = [](auto edit) {
    File f;
    edit(f);
    return f.build();
  };
  // Cases below cut this file by hand: its first 4 bytes are the magic, and the first 5 add the
  // version, which fits in one byte.
  std::string valid = File().build();

  add("empty", "", "malformed bytecode: missing magic bytes");
  add("text", "module {\n}\n", "malformed bytecode: missing magic bytes");
  add("wrong magic", file([](File& f) { f.magic = "ZIRX"; }),
      "missing magic bytes");
  add("magic only", valid.substr(0, 4),
      "malformed bytecode: unexpected end of data in a varint");
  add("version 4", file([](File& f) { f.version = 4; }),
      "unsupported bytecode version 4; versions 5 to 6 can be read");
  add("version 7", file([](File& f) { f.version = 7; }),
      "unsupported bytecode version 7; versions 5 to 6 can be read");
  add("version 1000", file([](File& f) { f.version = 1000; }),
      "unsupported bytecode version 1000");
  // Ten bytes that each ask for another carry 70 bits, already more than 64, so the varint has to
  // be refused rather than wrapped.
  add("varint longer than 64 bits",
      valid.substr(0, 4) + std::string(10, '\xff') + byte(1),
      "malformed bytecode: varint does not fit in 64 bits");
  add("no sections", valid.substr(0, 5),
      "unexpected end of data, expected a byte");
  add("sections out of order",
      valid.substr(0, 5) + File::section(2, "") + File::section(1, ""),
      "expected section 1, found section 2");
  add("section past the end", valid.substr(0, 5) + byte(1) + v(1000) + v(0),
      "section 1 of 1000 bytes runs past the end of the file");
  // The section holds only the count, 1 << 40, and nothing after it. The expected text shows the
  // count weighed against the bytes left, which must happen before memory is set aside for that
  // many strings.
  add("absurd string count",
      valid.substr(0, 5) + File::section(1, v(1ull << 40)),
      "1099511627776 strings cannot fit in 0 bytes");
  add("string past its section",
      valid.substr(0, 5) + File::section(1, v(1) + v(50) + "abc"),
      "50 bytes expected where 3 are left");
  add("unread bytes in a section", file([](File& f) { f.dialects += v(0); }),
      "1 unread bytes at the end of section 2");
  add("string index past the table",
      file([](File& f) { f.dialects = v(1) + v(9) + v(0); }),
      "string #9 is not among the 6 strings");
  // No op in this file uses the renamed entry, so the name has to be refused while the table of op
  // names is read.
  add("unregistered op", file([](File& f) { f.strings[5] = "nope.op"; }),
      "malformed bytecode: unregistered operation 'nope.op'");
  add("unknown entry kind", withEntry(byte(12)).build(),
      "malformed bytecode: unknown kind 12 of attribute or type");
  add("entry kind past the last", withEntry(byte(200)).build(),
      "unknown kind 200");
  // The entry would be #3, and its one element, v(4), names #3 as well. An entry may refer only to
  // entries before it, which rules out cycles.
  add("entry naming itself", withEntry(byte(kArrayAttr) + v(1) + v(4)).build(),
      "attribute #3 is not among the 3 entries available here");
  add("type where an attribute is expected",
      withEntry(byte(kArrayAttr) + v(1) + v(2)).build(),
      "entry #1 is a type where an attribute is expected");
  add("attribute where a type is expected",
      withEntry(byte(kRankedTensorType) + v(0) + v(1) + v(0)).build(),
      "entry #0 is an attribute where a type is expected");
  add("integer of the wrong width",
      withEntry(byte(kIntegerAttr) + v(2) + v(8) + zz(1)).build(),
      "integer of 8 bits for");
  // The type is entry #3, an integer of 1 << 20 bits. A value of it needs 131072 bytes, far more
  // than the one byte given here.
  add("wide integer past its section", file([](File& f) {
        f.entries.push_back(byte(kIntegerType) + v((1u << 20) << 2));
        f.entries.push_back(byte(kIntegerAttr) + v(4) + v(1u << 20) + v(1));
      }),
      "integer of 1048576 bits cannot fit in");
  add("integer type too wide",
      withEntry(byte(kIntegerType) + v((1ull << 30) << 2)).build(),
      "malformed bytecode: bad integer type");
  add("float kind past the last", withEntry(byte(kFloatType) + byte(9)).build(),
      "unknown float kind 9");
  add("negative dimension",
      withEntry(byte(kRankedTensorType) + v(1) + v(/*zigzag(-3) + 1*/ 6) +
                v(2) + v(0))
          .build(),
      "malformed bytecode: negative dimension -3");
  // Entry #3 is i8 and the array of one element refers to it as v(4). 300 needs more than 8 bits,
  // so it must be refused and not cut down to 44.
  add("dense array element out of range", file([](File& f) {
        f.entries.push_back(byte(kIntegerType) + v(8 << 2));
        f.entries.push_back(byte(kDenseArrayAttr) + v(4) + v(1) + zz(300));
      }),
      "array element 300 does not fit in");
  add("absurd dense array count",
      withEntry(byte(kDenseArrayAttr) + v(2) + v(1ull << 50)).build(),
      "array elements cannot fit in");
  // A dialect attribute starts with the plain index of its kind's name, not index plus one: v(2)
  // is string #2, "bctest", which names a dialect and no attribute kind. The byte size of the
  // parameters follows.
  add("unknown dialect attribute kind",
      withEntry(byte(kDialectAttr) + v(2) + v(0)).build(),
      "malformed bytecode: unknown attribute kind 'bctest'");
  add("dialect attribute failing to read", file([](File& f) {
        f.strings.push_back("bctest.pair");
        std::string params = v(1ull << 33) + v(0);
        f.entries.push_back(byte(kDialectAttr) + v(6) + v(params.size()) +
                            params);
      }),
      "tag out of range");
  // The first two numbers make a complete attribute and the third is left over. The announced size
  // covers all three, so the one unread byte is found only by comparing what was read with that
  // size.
  add("dialect attribute with unread parameters", file([](File& f) {
        f.strings.push_back("bctest.pair");
        std::string params = v(1) + v(0) + v(0);
        f.entries.push_back(byte(kDialectAttr) + v(6) + v(params.size()) +
                            params);
      }),
      "1 bytes of the parameters of 'bctest.pair' left unread");
  add("dialect attribute past its section",
      withEntry(byte(kDialectAttr) + v(2) + v(90)).build(),
      "parameters of 90 bytes run past their section");
  add("op name past the table", file([](File& f) { f.op(v(9) + v(0) + v(0)); }),
      "operation name #9 is not among the 4 names");
  // With a low bit of 0 a location is a table index shifted left by one, with no one added: 7 << 1
  // is entry #7, and the plain v(0) used elsewhere is entry #0, the unknown location.
  add("location past the table",
      file([](File& f) { f.op(v(1) + v(7 << 1) + v(0)); }),
      "location #7 is not among the 3 entries");
  add("location that is no location",
      file([](File& f) { f.op(v(1) + v(2 << 1) + v(0)); }),
      "is not a location");
  add("inline location before line 0",
      file([](File& f) { f.op(v(1) + v(1) + zz(-1) + v(0) + v(0)); }),
      "location out of range");
  add("inline location whose line delta overflows",
      file([](File& f) { f.op(v(1) + v(1) + zz(INT64_MAX) + v(0) + v(0)); }),
      "location out of range");
  // INT64_MIN has no positive counterpart, so a reader that negates the delta to check its range
  // would overflow here.
  add("inline location whose line delta is the most negative",
      file([](File& f) { f.op(v(1) + v(1) + zz(INT64_MIN) + v(0) + v(0)); }),
      "location out of range");
  add("two-byte op name past the table",
      file([](File& f) { f.op(v(200) + v(0) + v(0)); }),
      "operation name #200 is not among the 4 names");
  add("inline location whose file is past the table",
      file([](File& f) { f.op(v(1) + v((9 << 1) | 1) + zz(0) + v(0) + v(0)); }),
      "string #9 is not among the 6 strings");
  add("bad op header", file([](File& f) { f.op(v(1) + v(0) + v(3 << 4)); }),
      "malformed bytecode: bad operation header");
  add("absurd operand count",
      file([](File& f) { f.op(v(1) + v(0) + v(kOperands) + v(1ull << 40)); }),
      "1099511627776 operands cannot fit in");
  // The header keeps the region count in 30 bits: one past them is refused
  // before the bytes left are weighed, even in a small file.
  add("region count past an op's limit",
      file([](File& f) { f.op(v(1) + v(0) + v(kRegions) + v(1ull << 30)); }),
      "malformed bytecode: 1073741824 regions exceed the limit of 1073741823");
  add("operand before any value", file([](File& f) { f.op(kUseLast); }),
      "operand refers to value 0 back where only 0 are defined");
  add("operand one past the values defined", file([](File& f) {
        f.op(kDef, 1).op(v(1) + v(0) + v(kOperands) + v(1) + v(1 << 1));
      }),
      "operand refers to value 1 back where only 1 are defined");
  add("result whose type is an attribute",
      file([](File& f) { f.op(v(1) + v(0) + v(kResults) + v(1) + v(3), 1); }),
      "is an attribute where a type is expected");
  add("result whose type is past the table",
      file([](File& f) { f.op(v(1) + v(0) + v(kResults) + v(1) + v(9), 1); }),
      "type #8 is not among the 3 entries available here");
  add("result without a type",
      file([](File& f) { f.op(v(1) + v(0) + v(kResults) + v(1) + v(0), 1); }),
      "malformed bytecode: missing type");
  add("attributes that are no dictionary",
      file([](File& f) { f.op(v(1) + v(0) + v(kAttrs) + v(3)); }),
      "are not a dictionary");
  // An operand with a low bit of 1 is a forward reference: its slot number in the upper bits, then
  // its type. v(1) is slot 0 and v(2) is i32. The tail still lists no resolved slot, so 0 stand
  // against 1.
  add("forward reference never resolved", file([](File& f) {
        f.op(v(1) + v(0) + v(kOperands) + v(1) + v(1) + v(2));
      }),
      "0 forward references resolved where 1 were made");
  // v(3) is slot 1, since 3 >> 1 is 1. New slots have to be numbered in order from 0, and slot 0
  // was not made.
  add("forward reference skipping a slot",
      file([](File& f) { f.op(v(1) + v(0) + v(kOperands) + v(1) + v(3)); }),
      "forward reference #1 skips #0");
  add("forward reference to no value", file([](File& f) {
        f.op(v(1) + v(0) + v(kOperands) + v(1) + v(1) + v(2));
        f.tail = v(1) + v(5) + v(0);
      }),
      "forward reference to the undefined value 5");
  // Slot 0 is announced as index, entry #3, while the tail resolves it to value 0, which kDef
  // defines as i32. The clash can be seen only once the tail is read.
  add("forward reference of another type", file([](File& f) {
        f.entries.push_back(byte(kIndexType));
        f.op(v(1) + v(0) + v(kOperands) + v(1) + v(1) + v(4));
        f.op(kDef, 1);
        f.tail = v(1) + v(0) + v(0);
      }),
      "value 0 of type");
  add("absurd op count in a block",
      file([](File& f) { f.bodyOps = 1ull << 40; }),
      "1099511627776 operations cannot fit in");
  add("announced counts that differ", file([](File& f) { f.numValues = 1; }),
      "1 operations and 0 values read where 1 and 1 are announced");
  add("unread bytes after the IR", file([](File& f) { f.tail += v(0); }),
      "1 unread bytes at the end of section 4");
  add("bytes after the last section", file([](File& f) { f.trailing = "x"; }),
      "1 bytes after the last section");
  // Each round opens a module with one region and one block that announces one op, the next
  // module. The innermost one lacks its op, but the depth limit is reached first. op() counted one
  // of the 1100 ops, so 1099 are added by hand.
  add("regions nested too deep", file([](File& f) {
        std::string nested;
        for (int i = 0; i < 1100; ++i)
          nested += v(0) + v(0) + v(kRegions) + v(1) + v(1) + v(0) + v(1);
        f.op(nested);
        f.numOps += 1099;
      }),
      "malformed bytecode: regions nested deeper than 1000");
  add("hooks for an op without them",
      file([](File& f) { f.op(v(1) + v(0) + v(kHooks) + v(0)); }),
      "'bctest.any' has no bytecode hooks to read its properties");
  add("properties past their section",
      file([](File& f) { f.op(v(2) + v(0) + v(kHooks) + v(100)); }),
      "properties of 100 bytes run past their section");
  // The record of this op is an attribute reference, here none, then an array: its count shifted
  // left by one and its two entries. The 7 after them belongs to no field, yet lies within the
  // announced size.
  add("properties left unread", file([](File& f) {
        std::string record = v(0) + v(2 << 1) + v(0) + v(0) + v(7);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "1 bytes of the properties of 'bctest.props' left unread");
  add("property of the wrong class", file([](File& f) {
        std::string record = v(3) + v(2 << 1) + v(0) + v(0);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "expected zelkor::IntegerAttr, but got: ");
  // References of one, two and three bytes that a record may not make.
  for (auto [name, ref, message] :
       {std::tuple{"property naming a type", uint64_t(2),
                   "entry #1 is a type where an attribute is expected"},
        std::tuple{"property naming no entry", uint64_t(4),
                   "attribute #3 is not among the 3 entries available here"},
        std::tuple{"property naming no entry, two bytes", uint64_t(300),
                   "attribute #299 is not among the 3 entries available here"},
        std::tuple{"property naming no entry, three bytes", uint64_t(1) << 15,
                   "attribute #32767 is not among the 3 entries available "
                   "here"}}) {
    // The reference stands first in the record and is one above the index: 300 names #299, and 1
    // << 15, which does not fit in the 14 bits of two bytes, names #32767.
    add(name, file([ref = ref](File& f) {
          std::string record = v(ref) + v(2 << 1) + v(0) + v(0);
          f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
        }),
        message);
  }
  // 0x85 asks for another byte, but the record ends there. The tail of the section follows
  // directly, so a reader bounded only by the section would take a byte of it and carry on.
  add("property reference cut short", file([](File& f) {
        std::string record = byte(0x85);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "unexpected end of data in a varint");
  add("sparse array of the wrong size", file([](File& f) {
        std::string record = v(0) + v(3 << 1) + zz(1) + zz(2) + zz(3);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "sparse array of 3 entries where 2 are expected");
  add("sparse array entry out of range", file([](File& f) {
        std::string record = v(0) + v(2 << 1) + zz(1ll << 40) + zz(0);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "sparse array entry 1099511627776 does not fit in 32 bits");
  // Version 5 stores the sizes as a reference to a dense array: v(4) names the added entry #3,
  // whose three elements are one more than the field holds.
  add("version 5 size array too long", file([](File& f) {
        f.version = 5;
        f.entries.push_back(byte(kDenseArrayAttr) + v(2) + v(3) + zz(1) +
                            zz(2) + zz(3));
        std::string record = v(4) + v(0);
        f.op(v(2) + v(0) + v(kHooks) + v(record.size()) + record);
      }),
      "size mismatch for operand/result_segment_size");
  add("properties attribute for an op without properties",
      file([](File& f) { f.op(v(1) + v(0) + v(kAsAttribute) + v(0)); }),
      "'bctest.any' has no properties");
  add("properties attribute that does not convert",
      file([](File& f) { f.op(v(3) + v(0) + v(kAsAttribute) + v(3)); }),
      "malformed bytecode: properties unit do not fit 'bctest.plain_props': "
      "expected DictionaryAttr to set properties");
  // {value = unit}: the record's integer field cannot hold a unit, so
  // neither the conversion nor the field-by-field fill restores it.
  add("properties that no field can hold", file([](File& f) {
        f.strings.push_back("value");
        f.entries.push_back(byte(22) + v(1) + v(6) + v(3));
        f.op(v(3) + v(0) + v(kAsAttribute) + v(4));
      }),
      "malformed bytecode: properties {value} do not fit "
      "'bctest.plain_props': bad value");
  // The tail reads: no forward references, one order, for value 0, of two uses, each given as op
  // and operand number: (2, 0) and (2, 1). kUseLast has a single operand, so operand 1 does not
  // exist.
  add("use-list order of a missing use", file([](File& f) {
        f.op(kDef, 1).op(kUseLast).op(kUseLast);
        f.tail = v(0) + v(1) + v(0) + v(2) + v(2) + v(0) + v(2) + v(1);
      }),
      "use-list order names a use that value 0 does not have");
  // (2, 0) is listed twice. The count of two matches the real number of uses, so comparing counts
  // alone would let this pass.
  add("use-list order naming a use twice", file([](File& f) {
        f.op(kDef, 1).op(kUseLast).op(kUseLast);
        f.tail = v(0) + v(1) + v(0) + v(2) + v(2) + v(0) + v(2) + v(0);
      }),
      "use-list order names a use that value 0 does not have");
  add("use-list order leaving out a use", file([](File& f) {
        f.op(kDef, 1).op(kUseLast).op(kUseLast);
        f.tail = v(0) + v(1) + v(0) + v(1) + v(2) + v(0);
      }),
      "use-list order of value 0 leaves out some of its uses");
  add("text attribute that does not parse", file([](File& f) {
        f.strings.push_back("#nodialect<");
        f.entries.push_back(byte(kTextAttr) + v(6));
      }),
      "malformed bytecode: cannot read the attribute '#nodialect<'");
  return cases;
}

// GoogleTest builds a new fixture for each test, but the cases within one test share this context.
// The test dialect is loaded up front so that the `bctest` names resolve.
class BytecodeHostileInput : public ::testing::Test {
protected:
  BytecodeHostileInput() { ctx.getOrLoadDialect<BytecodeTestDialect>(); }

  /// Reads `bytes`, which must fail with one diagnostic, inside the file.
  std::string expectRejected(const std::string& bytes) {
    // The log has to exist before the read, or the diagnostics would not be collected in it.
    DiagnosticLog log(&ctx);
    OwningOpRef<> op = readBytecode(bytes, &ctx, "hostile.zirbc");
    if (op) {
      ADD_FAILURE() << "read succeeded";
      return {};
    }
    if (log.entries.size() != 1) {
      ADD_FAILURE() << log.entries.size() << " diagnostics";
      return log.entries.empty() ? std::string() : log.entries[0].message;
    }
    // An offset equal to the size is allowed, since data that ends too early is reported at the
    // end of the file.
    EXPECT_LE(log.entries[0].offset, bytes.size());
    return log.entries[0].message;
  }

  ZelkorContext ctx;
};

// Shows that the hand-made file reads when left unedited, so a rejection elsewhere comes from the
// edit. The two ops have no properties, whose records differ between the versions, so the same
// bytes serve for both.
TEST_F(BytecodeHostileInput, TheMinimalFileReads) {
  for (uint64_t version : {5, 6}) {
    File f;
    f.version = version;
    f.op(kDef, 1).op(kUseLast);
    OwningOpRef<> op = readBytecode(f.build(), &ctx, "ok.zirbc");
    ASSERT_TRUE(op);
    EXPECT_TRUE(isa<ModuleOp>(op.get()));
  }
}

TEST_F(BytecodeHostileInput, EachHostileFileIsRejected) {
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    std::string message = expectRejected(c.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST_F(BytecodeHostileInput, DiagnosticsNameTheByteOffset) {
  File f;
  f.op(v(9) + v(0) + v(0));
  std::string bytes = f.build();
  DiagnosticLog log(&ctx);
  EXPECT_FALSE(readBytecode(bytes, &ctx, "x.zirbc"));
  ASSERT_EQ(log.entries.size(), 1u);
  // The bad name index is the first byte of the last op, 5 bytes before the
  // tail of the IR section.
  EXPECT_EQ(log.entries[0].offset, bytes.size() - 2 - 3);
}

/// A module that uses every part of the format.
class BytecodeRealFile : public BytecodeHostileInput {
protected:
  std::string makeFile(int64_t version) {
    // Needed for `other.op` below. The setting stays on the context, so the tests can also read
    // the file back after this function returns.
    ctx.allowUnregisteredDialects();
    OpBuilder b(&ctx);
    ModuleOp module = ModuleOp::create(b.getFileLineColLoc("f.zir", 1, 1));
    b.setInsertionPointToEnd(module.getBody());
    auto make = [&](StringRef name, ValueRange operands, TypeRange results,
                    unsigned regions = 0) {
      OperationState state(b.getFileLineColLoc("f.zir", 2, 3), name);
      state.addOperands(operands);
      state.addTypes(results);
      for (unsigned i = 0; i < regions; ++i)
        state.addRegion();
      return b.create(state);
    };
    // Created without operands because the values it will use do not exist yet; they are set once
    // the later ops are built.
    Operation* early = make(AnyOp::getOperationName(), {}, {});
    Operation* props = make(PropsOp::getOperationName(), {},
                            {b.getI32Type(), UnitLikeType::get(&ctx)});
    props->getProperties<PairProperties>() = {b.getI64IntegerAttr(-5), {2, 0}};
    Operation* plain = make(PlainPropsOp::getOperationName(),
                            props->getResult(0), {b.getIndexType()}, 1);
    plain->getProperties<PairProperties>().sizes = {1, 1};
    Block& body = plain->getRegion(0).emplaceBlock();
    BlockArgument arg =
        body.addArgument(RankedTensorType::get({4, kDynamic}, b.getF32Type()),
                         NameLoc::get(b.getStringAttr("a"), b.getUnknownLoc()));
    OpBuilder inner = OpBuilder::atBlockEnd(&body);
    OperationState s(b.getUnknownLoc(), "other.op");
    s.addOperands({arg, props->getResult(0), arg});
    s.addAttribute("p", PairAttr::get(&ctx, 3, b.getDenseI16ArrayAttr({0, 1})));
    // A negative integer of 100 bits does not go through the path for values of up to 64 bits, so
    // its encoding in several words is covered too.
    s.addAttribute(
        "d", b.getDictionaryAttr(
                 {b.getNamedAttr("s", b.getSymbolRefAttr("x")),
                  b.getNamedAttr(
                      "w", b.getIntegerAttr(b.getIntegerType(100), -3))}));
    inner.create(s);
    // A forward reference, and a use moved out of creation order.
    early->setOperands({plain->getResult(0), props->getResult(0)});
    // `early` stands first in the block, yet its use of this value is now linked last. The order
    // of uses therefore cannot be rebuilt from the order of ops alone and has to be written to the
    // file.
    early->getOpOperand(1).drop();
    early->setOperand(1, props->getResult(0));
    std::string bytes = writeToString(module, version);
    // The module has no owning reference, so it is erased by hand once its bytes are taken.
    module->erase();
    return bytes;
  }
};

TEST_F(BytecodeRealFile, CutAtEveryByteIsRejected) {
  for (int64_t version : {5, 6}) {
    std::string bytes = makeFile(version);
    ASSERT_FALSE(bytes.empty());
    // Reading the uncut file first proves that the failures below come from the cut. The loop
    // stops one short of the full size, so it tries only true prefixes, from the empty one on.
    OwningOpRef<> whole = readBytecode(bytes, &ctx, "f.zirbc");
    ASSERT_TRUE(whole);
    whole.reset();
    for (size_t size = 0; size < bytes.size(); ++size) {
      SCOPED_TRACE(size);
      std::string message = expectRejected(bytes.substr(0, size));
      EXPECT_TRUE(message.starts_with("malformed bytecode: ")) << message;
    }
  }
}

TEST_F(BytecodeRealFile, EveryChangedByteIsReadOrRejected) {
  std::string bytes = makeFile(kCurrentBytecodeVersion);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The masks flip the lowest bit, which shifts a number or switches a flag, the top bit, which
    // joins or splits varints, and then the whole byte.
    for (uint8_t mask : {0x01, 0x80, 0xff}) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ mask);
      DiagnosticLog log(&ctx);
      OwningOpRef<> op = readBytecode(changed, &ctx, "f.zirbc");
      // A changed byte may still give a valid file, for example inside a string, so success is
      // accepted. A failed read must have reported something; unlike expectRejected, this does not
      // ask for exactly one diagnostic.
      if (!op) {
        EXPECT_FALSE(log.entries.empty()) << "byte " << i;
      }
    }
  }
}

} // namespace
