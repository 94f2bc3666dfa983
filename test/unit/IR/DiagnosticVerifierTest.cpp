// The matcher behind --verify-diagnostics: the annotation forms it reads,
// and what it reports when diagnostics and annotations disagree.

#include "zelkor/IR/DiagnosticVerifier.h"
#include "zelkor/IR/Location.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Support/RawOstream.h"

#include <gtest/gtest.h>

using namespace zelkor;

namespace {

/// A diagnostic to report: its severity, its line in "t.zir" (0: an unknown
/// location) and its message; a note attaches to the diagnostic before it.
struct Reported {
  DiagnosticSeverity severity;
  unsigned line;
  const char* message;
};

constexpr auto E = DiagnosticSeverity::Error;
constexpr auto W = DiagnosticSeverity::Warning;
constexpr auto N = DiagnosticSeverity::Note;
constexpr auto R = DiagnosticSeverity::Remark;

class DiagnosticVerifierTest : public ::testing::Test {
protected:
  Location at(unsigned line) {
    if (line == 0)
      return UnknownLoc::get(&ctx);
    return FileLineColLoc::get(&ctx, "t.zir", line, 3);
  }

  /// Reports `diagnostics` against the annotations of `text` (its first line
  /// numbered `firstLine`); the verifier's report, and whether it passed.
  std::pair<bool, std::string> check(StringRef text,
                                     std::vector<Reported> diagnostics,
                                     unsigned firstLine = 1) {
    DiagnosticVerifier verifier(&ctx, text, "t.zir", firstLine);
    std::optional<InFlightDiagnostic> last;
    for (const Reported& r : diagnostics) {
      if (r.severity == N) {
        last->attachNote(at(r.line)) << r.message;
        continue;
      }
      last.reset();
      switch (r.severity) {
      case E:
        last.emplace(emitError(at(r.line), r.message));
        break;
      case W:
        last.emplace(emitWarning(at(r.line), r.message));
        break;
      default:
        last.emplace(emitRemark(at(r.line), r.message));
        break;
      }
    }
    last.reset();
    std::string report;
    raw_string_ostream os(report);
    bool ok = succeeded(verifier.verify(os));
    return {ok, report};
  }

  ZelkorContext ctx;
};

TEST_F(DiagnosticVerifierTest, EachAnnotationFormMeetsItsDiagnostic) {
  struct Case {
    const char* text;
    std::vector<Reported> diagnostics;
  };
  const Case cases[] = {
      {"x // expected-error {{bad}}", {{E, 1, "this is bad"}}},
      {"x // expected-warning {{odd}}", {{W, 1, "odd"}}},
      {"x // expected-remark {{fyi}}", {{R, 1, "fyi"}}},
      {"// expected-error@+2 {{two below}}\n\nx", {{E, 3, "two below"}}},
      {"x\n\n// expected-error@-2 {{two above}}", {{E, 1, "two above"}}},
      {"x\n// expected-error@above {{above}}", {{E, 1, "above"}}},
      {"// expected-error@below {{below}}\nx", {{E, 2, "below"}}},
      {"// expected-error@unknown {{nowhere}}", {{E, 0, "nowhere"}}},
      // Notes are diagnostics of their own, each with its annotation.
      {"x // expected-error {{bad}}\n// expected-note@above {{why}}",
       {{E, 1, "bad"}, {N, 1, "why"}}},
      {"x // expected-error {{bad}}\n// expected-note@unknown {{why}}",
       {{E, 1, "bad"}, {N, 0, "why"}}},
      // Two annotations for two diagnostics on one line, met in order.
      {"x // expected-error {{first}}\n// expected-error@above {{second}}",
       {{E, 1, "second"}, {E, 1, "first"}}},
      // The text ends at the last `}}` and may hold braces.
      {"x // expected-error {{a {{b}} c}}", {{E, 1, "a {{b}} c"}}},
      {"x // expected-error {{}}", {{E, 1, "anything"}}},
      // Text that does not start an annotation is skipped.
      {"x // expected-nothing, expected-error {{bad}}", {{E, 1, "bad"}}},
      {"nothing announced, nothing reported", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [ok, report] = check(c.text, c.diagnostics);
    EXPECT_TRUE(ok);
    EXPECT_EQ(report, "");
  }
}

TEST_F(DiagnosticVerifierTest, MismatchesAreEachReported) {
  struct Case {
    const char* text;
    std::vector<Reported> diagnostics;
    const char* report;
  };
  const Case cases[] = {
      {"x", {{E, 1, "bad"}}, "t.zir:1:3: error: unexpected error: bad\n"},
      {"x // expected-error {{bad}}",
       {},
       "t.zir:1:6: error: expected error \"bad\" was not produced\n"},
      // The severity, the line and the text must all agree.
      {"x // expected-warning {{bad}}",
       {{E, 1, "bad"}},
       "t.zir:1:3: error: unexpected error: bad\n"
       "t.zir:1:6: error: expected warning \"bad\" was not produced\n"},
      {"x // expected-error@+1 {{bad}}\ny",
       {{E, 1, "bad"}},
       "t.zir:1:3: error: unexpected error: bad\n"
       "t.zir:1:6: error: expected error \"bad\" was not produced\n"},
      {"x // expected-error {{other}}",
       {{E, 1, "bad"}},
       "t.zir:1:3: error: unexpected error: bad\n"
       "t.zir:1:6: error: expected error \"other\" was not produced\n"},
      // @unknown is only for diagnostics without a file location, and a
      // plain annotation never meets one of those.
      {"x // expected-error@unknown {{bad}}",
       {{E, 1, "bad"}},
       "t.zir:1:3: error: unexpected error: bad\n"
       "t.zir:1:6: error: expected error \"bad\" was not produced\n"},
      {"x // expected-error {{bad}}",
       {{E, 0, "bad"}},
       "loc(unknown): error: unexpected error: bad\n"
       "t.zir:1:6: error: expected error \"bad\" was not produced\n"},
      // A note needs its own annotation.
      {"x // expected-error {{bad}}",
       {{E, 1, "bad"}, {N, 1, "why"}},
       "t.zir:1:3: error: unexpected note: why\n"},
      // One annotation meets one diagnostic.
      {"x // expected-error {{bad}}",
       {{E, 1, "bad"}, {E, 1, "bad"}},
       "t.zir:1:3: error: unexpected error: bad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [ok, report] = check(c.text, c.diagnostics);
    EXPECT_FALSE(ok);
    EXPECT_EQ(report, c.report);
  }
}

TEST_F(DiagnosticVerifierTest, MalformedAnnotationsFailTheCheck) {
  const char* const texts[] = {
      "x // expected-error bad",          // no {{
      "x // expected-error {{bad",        // no }}
      "x // expected-error {{bad}",       // no }}
      "x // expected-error here {{bad}}", // text before {{
      "x // expected-error@ {{bad}}",     // no place after @
      "x // expected-error@+ {{bad}}",    // no offset
      "x // expected-error@-1 {{bad}}",   // before the first line
      "x // expected-error@left {{bad}}", // no such place
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto [ok, report] = check(text, {});
    EXPECT_FALSE(ok);
    EXPECT_EQ(report, "t.zir:1:6: error: malformed diagnostic annotation\n");
    EXPECT_TRUE(DiagnosticVerifier(&ctx, text, "t.zir").getExpected().empty());
  }
}

TEST_F(DiagnosticVerifierTest, LinesCountFromTheChunksFirstLine) {
  // A chunk of a larger file: its first line is line 40 of the file.
  auto [ok, report] =
      check("x\n// expected-error@above {{bad}}\n// expected-warning {{odd}}",
            {{E, 40, "bad"}}, 40);
  EXPECT_FALSE(ok);
  EXPECT_EQ(report,
            "t.zir:42:4: error: expected warning \"odd\" was not produced\n");
  DiagnosticVerifier verifier(&ctx, "\n// expected-remark@-1 {{r}}", "t.zir",
                              7);
  ASSERT_EQ(verifier.getExpected().size(), 1u);
  const ExpectedDiagnostic& e = verifier.getExpected()[0];
  EXPECT_EQ(e.severity, R);
  EXPECT_EQ(e.line, 7u);
  EXPECT_EQ(e.text, "r");
  EXPECT_EQ(e.annotationLine, 8u);
  EXPECT_EQ(e.annotationColumn, 4u);
}

} // namespace
