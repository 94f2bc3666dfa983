// Test helper: read a module from text, take it through some steps, print it.
#ifndef ZELKOR_TEST_UNIT_TESTHELPERS_PARSEPRINT_H
#define ZELKOR_TEST_UNIT_TESTHELPERS_PARSEPRINT_H

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/Canonicalizer.h"

#include <string>

namespace zelkor::test {

/// What `parseAndPrint` does between parsing and printing.
struct ParsePrintSteps {
  bool verify = true;
  /// Canonicalise (and verify again, when `verify`).
  bool canonicalize = false;
  OpPrintingFlags flags = {};
  StringRef sourceName = "<string>";
};

/// Parses `text` into a module, takes it through `steps` and prints it. When
/// a step fails, returns the diagnostics instead, one "severity: message"
/// line each. The dialects the text uses must be loaded into `ctx`.
inline std::string parseAndPrint(ZelkorContext& ctx, StringRef text,
                                 const ParsePrintSteps& steps = {}) {
  CapturedDiagnostics diags(&ctx);
  OwningOpRef<> module = parseSourceString(text, &ctx, steps.sourceName);
  if (!module)
    return diags.str();
  bool ok = !steps.verify || succeeded(verify(module.get()));
  if (ok && steps.canonicalize)
    ok = succeeded(canonicalize(module.get())) &&
         (!steps.verify || succeeded(verify(module.get())));
  if (!ok)
    return diags.str();
  std::string out;
  raw_string_ostream os(out);
  module->print(os, steps.flags);
  return out;
}

} // namespace zelkor::test

#endif
