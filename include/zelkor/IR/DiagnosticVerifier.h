#ifndef ZELKOR_IR_DIAGNOSTICVERIFIER_H
#define ZELKOR_IR_DIAGNOSTICVERIFIER_H

#include "zelkor/IR/Diagnostics.h"

#include <optional>
#include <string>
#include <vector>

namespace zelkor {

class raw_ostream;

/// One `expected-<severity>[@where] {{text}}` annotation of a source text.
struct ExpectedDiagnostic {
  DiagnosticSeverity severity;
  /// The line the diagnostic must be on; 0 for `@unknown` (a diagnostic
  /// without a file location).
  unsigned line;
  /// A substring of the diagnostic's message.
  std::string text;
  /// Where the annotation is, for the report when it is not met.
  unsigned annotationLine, annotationColumn;
  bool matched = false;
};

/// Checks that the diagnostics reported on a context are exactly those its
/// source text announces in `expected-error`, `expected-warning`,
/// `expected-note` and `expected-remark` annotations (what
/// `shard-tool --verify-diagnostics` does). While it lives, it takes every
/// diagnostic reported on the context, notes included, so none is printed.
class DiagnosticVerifier {
public:
  /// Reads the annotations of `text`, whose first line is line `firstLine`
  /// of `sourceName`.
  DiagnosticVerifier(ZelkorContext* ctx, StringRef text, StringRef sourceName,
                     unsigned firstLine = 1);
  DiagnosticVerifier(const DiagnosticVerifier&) = delete;

  /// The annotations read, in the order of the text.
  const std::vector<ExpectedDiagnostic>& getExpected() const {
    return expected;
  }

  /// Matches the diagnostics reported so far against the annotations and
  /// writes to `os` each malformed annotation, each diagnostic that no
  /// annotation announced and each annotation that no diagnostic met, as
  /// `file:line:col: error: ...` lines. Fails when it wrote any.
  LogicalResult verify(raw_ostream& os);

private:
  struct Reported {
    DiagnosticSeverity severity;
    std::optional<unsigned> line;
    std::string where;
    std::string message;
  };
  void record(const Diagnostic& d);

  std::string sourceName;
  std::vector<ExpectedDiagnostic> expected;
  /// The reports about malformed annotations, written by `verify`.
  std::string malformed;
  std::vector<Reported> reported;
  ScopedDiagnosticHandler handler;
};

} // namespace zelkor

#endif
