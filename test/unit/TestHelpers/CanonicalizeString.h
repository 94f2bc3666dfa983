// Test helper: canonicalise a module written as text.
#ifndef ZELKOR_TEST_UNIT_TESTHELPERS_CANONICALIZESTRING_H
#define ZELKOR_TEST_UNIT_TESTHELPERS_CANONICALIZESTRING_H

#include "TestHelpers/ParsePrint.h"

namespace zelkor::test {

/// Parses `text` into a module, verifies it, canonicalises it, verifies it
/// again and prints it. When a step fails, returns the diagnostics instead,
/// one "severity: message" line each. The dialects the text uses must be
/// loaded into `ctx`.
inline std::string canonicalizeString(ZelkorContext& ctx, StringRef text) {
  return parseAndPrint(ctx, text, {.verify = true, .canonicalize = true});
}

} // namespace zelkor::test

#endif
