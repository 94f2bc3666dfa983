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

  Token() = default;
  Token(Kind kind, StringRef spelling)
      : text(spelling.data()),
        sizeAndKind(spelling.size() |
                    (static_cast<uint64_t>(kind) << kKindShift)) {}

  Kind kind() const { return static_cast<Kind>(sizeAndKind >> kKindShift); }
  StringRef spelling() const {
    return StringRef(text, static_cast<size_t>(sizeAndKind & kSizeMask));
  }
  bool is(Kind k) const { return kind() == k; }
  bool isNot(Kind k) const { return kind() != k; }
  bool isKeyword(StringRef word) const {
    return is(bare_identifier) && equalsShortString(spelling(), word);
  }
  SMLoc getLoc() const { return SMLoc::getFromPointer(text); }
  const char* end() const {
    return text + static_cast<size_t>(sizeAndKind & kSizeMask);
  }

  /// The value of an integer token when it fits in 64 bits.
  std::optional<uint64_t> getUInt64Value() const;
  /// The decoded contents of a string token (or of the quoted part of an
  /// `@"..."` identifier).
  std::string getStringValue() const;
  /// The symbol name of an at_identifier, decoded when quoted.
  std::string getSymbolName() const;

private:
  // Sixteen bytes, so that a token is passed and returned in registers:
  // where the spelling starts, and its size with the kind in the top byte.
  static constexpr unsigned kKindShift = 56;
  static constexpr uint64_t kSizeMask = (uint64_t(1) << kKindShift) - 1;
  const char* text = nullptr;
  uint64_t sizeAndKind = 0; // eof, empty
};
static_assert(sizeof(Token) == 16, "a token fits in two registers");

/// Human-readable name of a punctuation kind, for "expected ..." messages.
StringRef getTokenSpelling(Token::Kind kind);

} // namespace zelkor::asmparser

#endif
