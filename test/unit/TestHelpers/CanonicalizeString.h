// Test helper: canonicalise a module written as text.
#ifndef ZELKOR_TEST_UNIT_TESTHELPERS_CANONICALIZESTRING_H
#define ZELKOR_TEST_UNIT_TESTHELPERS_CANONICALIZESTRING_H

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/Canonicalizer.h"

#include <string>

namespace zelkor::test {

/// Parses `text` into a module, verifies it, canonicalises it, verifies it
/// again and prints it. When a step fails, returns the diagnostics instead,
/// one "severity: message" line each. The dialects the text uses must be
/// loaded into `ctx`.
inline std::string canonicalizeString(ZelkorContext& ctx, StringRef text) {
  CapturedDiagnostics diags(&ctx);
  OwningOpRef<> module = parseSourceString(text, &ctx);
  if (!module)
    return diags.str();
  std::string out;
  if (succeeded(verify(module.get())) &&
      succeeded(canonicalize(module.get())) &&
      succeeded(verify(module.get()))) {
    raw_string_ostream os(out);
    module->print(os);
  } else {
    out = diags.str();
  }
  return out;
}

} // namespace zelkor::test

#endif
