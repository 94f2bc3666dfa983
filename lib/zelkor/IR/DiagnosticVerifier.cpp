#include "zelkor/IR/DiagnosticVerifier.h"

#include "zelkor/IR/Location.h"
#include "zelkor/Support/RawOstream.h"

#include <cstdint>
#include <cstring>

namespace zelkor {

namespace {

/// Collects the annotations of a text whose first line is `firstLine`; one
/// annotation per line, the first `expected-<severity>` on it. Malformed
/// annotations are reported into `malformed`.
void collectExpectations(StringRef text, unsigned firstLine,
                         StringRef sourceName,
                         std::vector<ExpectedDiagnostic>& out,
                         std::string& malformed) {
  raw_string_ostream report(malformed);
  unsigned line = firstLine;
  size_t pos = 0;
  // With `<=`, an empty text or an empty last line still gets one pass. The loop ends because
  // `pos` then becomes `text.size() + 1`.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == StringRef::npos)
      eol = text.size();
    StringRef lineText = text.substr(pos, eol - pos);
    size_t at = lineText.find("expected-");
    while (at != StringRef::npos) {
      StringRef rest = lineText.substr(at + std::strlen("expected-"));
      std::optional<DiagnosticSeverity> severity;
      for (auto s : {DiagnosticSeverity::Error, DiagnosticSeverity::Warning,
                     DiagnosticSeverity::Note, DiagnosticSeverity::Remark})
        if (rest.rfind(severityName(s), 0) == 0) {
          severity = s;
          rest = rest.substr(severityName(s).size());
          break;
        }
      if (!severity) {
        // The word was followed by no known severity, so it is ordinary text. The search goes on
        // behind it, as a real annotation may follow on the same line.
        at = lineText.find("expected-", at + 1);
        continue;
      }
      // The diagnostic is expected on the annotation's own line unless an `@` part changes that.
      // The column is kept 1-based for messages.
      ExpectedDiagnostic e{*severity, line, "", line,
                           static_cast<unsigned>(at) + 1};
      bool bad = false;
      if (!rest.empty() && rest[0] == '@') {
        rest = rest.substr(1);
        if (rest.rfind("above", 0) == 0) {
          e.line = line - 1;
          rest = rest.substr(5);
        } else if (rest.rfind("below", 0) == 0) {
          e.line = line + 1;
          rest = rest.substr(5);
        } else if (rest.rfind("unknown", 0) == 0) {
          e.line = 0;
          rest = rest.substr(7);
        } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
          bool minus = rest[0] == '-';
          size_t n = 1;
          // An offset that leaves the range of line numbers is malformed;
          // the digits stop counting before they could wrap.
          uint64_t offset = 0;
          bool tooFar = false;
          // Digits are still consumed once the offset is too large, so that `rest` continues
          // behind the whole number.
          for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
            if (tooFar)
              continue;
            offset = offset * 10 + static_cast<uint64_t>(rest[n] - '0');
            tooFar = offset > UINT32_MAX - line;
          }
          bad = n == 1 || tooFar || (minus && offset >= line);
          e.line = static_cast<unsigned>(minus ? line - offset : line + offset);
          rest = rest.substr(n);
        } else {
          bad = true;
        }
      }
      size_t open = rest.find("{{");
      size_t close = rest.rfind("}}");
      if (!bad &&
          (open == StringRef::npos || close == StringRef::npos ||
           close < open + 2 ||
           rest.substr(0, open).find_first_not_of(" \t") != StringRef::npos))
        bad = true;
      if (bad) {
        report << sourceName << ":" << line << ":" << e.annotationColumn
               << ": error: malformed diagnostic annotation\n";
        // A malformed annotation adds no expectation, and the rest of its line is not searched.
        break;
      }
      e.text = std::string(rest.substr(open + 2, close - open - 2));
      out.push_back(std::move(e));
      break;
    }
    pos = eol + 1;
    ++line;
  }
}

} // namespace

// The handler captures `this`, so the verifier must stay at its address for as long as the handler
// is registered.
DiagnosticVerifier::DiagnosticVerifier(ZelkorContext* ctx, StringRef text,
                                       StringRef sourceName, unsigned firstLine)
    : sourceName(sourceName), handler(ctx, [this](Diagnostic& d) {
        record(d);
        return success();
      }) {
  collectExpectations(text, firstLine, sourceName, expected, malformed);
}

void DiagnosticVerifier::record(const Diagnostic& d) {
  Reported r{d.getSeverity(), std::nullopt, "", d.str()};
  Location loc = d.getLocation();
  LocationAttr attr = loc;
  // A name location is matched by the file location it wraps.
  while (auto n = dyn_cast<NameLoc>(attr)) {
    // Stopping at the name leaves `attr` without a file location, so the record gets no line and
    // can match only `@unknown`.
    if (isa<UnknownLoc>(n.getChildLoc()))
      break;
    attr = n.getChildLoc();
  }
  if (auto f = dyn_cast<FileLineColLoc>(attr))
    r.line = f.getLine();
  raw_string_ostream os(r.where);
  // Prints the full location, with any names that were unwrapped above for matching.
  loc.print(os);
  reported.push_back(std::move(r));
  // Notes become records of their own, so each needs its own `expected-note`.
  for (const auto& note : d.getNotes())
    record(*note);
}

// Each record takes the first free expectation that fits, so two equal errors need two
// annotations. The `matched` marks are not cleared, so the result is meant to be asked for once.
LogicalResult DiagnosticVerifier::verify(raw_ostream& os) {
  bool ok = malformed.empty();
  os << malformed;
  for (const Reported& d : reported) {
    bool found = false;
    for (ExpectedDiagnostic& e : expected) {
      if (e.matched || e.severity != d.severity)
        continue;
      if (e.line == 0 ? d.line.has_value() : d.line != e.line)
        continue;
      // The annotation needs to give only a part of the message.
      if (d.message.find(e.text) == std::string::npos)
        continue;
      e.matched = true;
      found = true;
      break;
    }
    if (!found) {
      os << d.where << ": error: unexpected " << severityName(d.severity)
         << ": " << d.message << "\n";
      ok = false;
    }
  }
  // Whatever is still unmatched was expected but not emitted, and is reported at the place of its
  // annotation.
  for (const ExpectedDiagnostic& e : expected)
    if (!e.matched) {
      os << sourceName << ":" << e.annotationLine << ":" << e.annotationColumn
         << ": error: expected " << severityName(e.severity) << " \"" << e.text
         << "\" was not produced\n";
      ok = false;
    }
  return success(ok);
}

} // namespace zelkor
