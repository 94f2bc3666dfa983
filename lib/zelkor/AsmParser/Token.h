// The tokens of the text form.
#ifndef ZELKOR_ASMPARSER_TOKEN_H
#define ZELKOR_ASMPARSER_TOKEN_H

#include "zelkor/IR/OpImplementation.h"

#include <optional>
#include <string>

namespace zelkor::asmparser {

/// One token of the text format; its readers of literals are defined with
/// the lexer.
using Token = detail::ParserToken;

/// Human-readable name of a punctuation kind, for "expected ..." messages.
StringRef getTokenSpelling(Token::Kind kind);

} // namespace zelkor::asmparser

#endif
