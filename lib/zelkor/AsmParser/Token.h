// The tokens of the text form.
#ifndef ZELKOR_ASMPARSER_TOKEN_H
#define ZELKOR_ASMPARSER_TOKEN_H

#include "zelkor/IR/OpImplementation.h"

#include <optional>
#include <string>

namespace zelkor::asmparser {

/// One token of the text format (see `detail::ParserToken`), with what the
/// parser reads from its spelling.
struct Token : detail::ParserToken {
  using ParserToken::ParserToken;

  /// The value of an integer token when it fits in 64 bits.
  std::optional<uint64_t> getUInt64Value() const;
  /// The decoded contents of a string token (or of the quoted part of an
  /// `@"..."` identifier).
  std::string getStringValue() const;
  /// The symbol name of an at_identifier, decoded when quoted.
  std::string getSymbolName() const;
};
static_assert(sizeof(Token) == 16, "a token fits in two registers");

/// Human-readable name of a punctuation kind, for "expected ..." messages.
StringRef getTokenSpelling(Token::Kind kind);

} // namespace zelkor::asmparser

#endif
