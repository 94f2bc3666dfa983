// The tokens of the text form.
#ifndef ZELKOR_ASMPARSER_TOKEN_H
#define ZELKOR_ASMPARSER_TOKEN_H

#include "zelkor/IR/OpImplementation.h"
#include "zelkor/Support/Hashing.h"

#include <optional>
#include <string>

namespace zelkor::asmparser {

/// One token of the text format. The spelling points into the source buffer,
/// which outlives the parse.
struct Token {
  enum Kind : uint8_t {
    eof,
    error,
    // Identifiers; the spelling keeps the sigil.
    bare_identifier,        // foo, func.func, i32
    at_identifier,          // @foo, @"quoted name"
    hash_identifier,        // #shard, #0 (result numbers of a pack use)
    exclamation_identifier, // !shard.sharding
    percent_identifier,     // %arg0, %0
    caret_identifier,       // ^bb0
    // Literals.
    integer, // 42, 0x2A
    floatliteral,
    string,
    // Punctuation.
    l_paren,
    r_paren,
    l_square,
    r_square,
    l_brace,
    r_brace,
    less,
    greater,
    comma,
    colon,
    colon_colon,
    equal,
    arrow,
    minus,
    plus,
    question,
    star,
  };

  Kind kind = eof;
  StringRef spelling;

  bool is(Kind k) const { return kind == k; }
  bool isNot(Kind k) const { return kind != k; }
  bool isKeyword(StringRef word) const {
    return kind == bare_identifier && equalsShortString(spelling, word);
  }
  SMLoc getLoc() const { return SMLoc::getFromPointer(spelling.data()); }
  const char* end() const { return spelling.data() + spelling.size(); }

  /// The value of an integer token when it fits in 64 bits.
  std::optional<uint64_t> getUInt64Value() const;
  /// The decoded contents of a string token (or of the quoted part of an
  /// `@"..."` identifier).
  std::string getStringValue() const;
  /// The symbol name of an at_identifier, decoded when quoted.
  std::string getSymbolName() const;
};

/// Human-readable name of a punctuation kind, for "expected ..." messages.
StringRef getTokenSpelling(Token::Kind kind);

} // namespace zelkor::asmparser

#endif
