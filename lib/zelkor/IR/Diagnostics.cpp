// Building, reporting and capturing diagnostics.

#include "zelkor/IR/Diagnostics.h"

#include "zelkor/IR/ZelkorContext.h"

namespace zelkor {

Diagnostic& Diagnostic::operator<<(int64_t v) {
  message.append(std::to_string(v));
  return *this;
}

Diagnostic& Diagnostic::operator<<(uint64_t v) {
  message.append(std::to_string(v));
  return *this;
}

Diagnostic& Diagnostic::operator<<(Type t) {
  raw_string_ostream os(message);
  t.print(os);
  return *this;
}

Diagnostic& Diagnostic::operator<<(Attribute a) {
  raw_string_ostream os(message);
  a.print(os);
  return *this;
}

Diagnostic& Diagnostic::operator<<(Value v) {
  raw_string_ostream os(message);
  v.print(os);
  return *this;
}

Diagnostic& Diagnostic::operator<<(const APInt& v) {
  message.append(v.toString(true));
  return *this;
}

// A note without a location takes that of its parent. Notes are held by pointer, so the returned
// reference stays valid when more notes are attached.
Diagnostic& Diagnostic::attachNote(std::optional<Location> noteLoc) {
  notes.push_back(std::make_unique<Diagnostic>(noteLoc ? *noteLoc : loc,
                                               DiagnosticSeverity::Note));
  return *notes.back();
}

InFlightDiagnostic& InFlightDiagnostic::operator=(InFlightDiagnostic&& o) {
  if (this != &o) {
    // The diagnostic held so far is reported first, as overwriting it would lose it.
    report();
    ctx = o.ctx;
    diag = std::move(o.diag);
    // The source is emptied so that it cannot report the same diagnostic again. Moving from an
    // optional leaves it engaged, hence the explicit reset.
    o.ctx = nullptr;
    o.diag.reset();
  }
  return *this;
}

// Emits at most once, because the reset makes a later call find nothing. Without a context the
// diagnostic is dropped.
void InFlightDiagnostic::report() {
  if (diag && ctx) {
    ctx->emitDiagnostic(*diag);
  }
  diag.reset();
}

// The id is kept so that the destructor removes exactly this handler from the context, which must
// therefore outlive the scope.
ScopedDiagnosticHandler::ScopedDiagnosticHandler(ZelkorContext* ctx,
                                                 DiagnosticHandler handler)
    : ctx(ctx), id(ctx->pushDiagnosticHandler(std::move(handler))) {}

ScopedDiagnosticHandler::~ScopedDiagnosticHandler() {
  ctx->eraseDiagnosticHandler(id);
}

StringRef severityName(DiagnosticSeverity s) {
  switch (s) {
  case DiagnosticSeverity::Note:
    return "note";
  case DiagnosticSeverity::Warning:
    return "warning";
  case DiagnosticSeverity::Error:
    return "error";
  case DiagnosticSeverity::Remark:
    return "remark";
  }
  // Only a value outside the enumerators gets here.
  return "error";
}

namespace {
void printOne(raw_ostream& os, const Diagnostic& d) {
  d.getLocation().print(os);
  os << ": " << severityName(d.getSeverity()) << ": " << d.str() << "\n";
}
} // namespace

// Each diagnostic adds one string, followed by one for each note directly attached to it. The
// lambda captures `this`, so the object must not move while it is registered.
CapturedDiagnostics::CapturedDiagnostics(ZelkorContext* ctx)
    : handler(ctx, [this](Diagnostic& d) {
        captured.push_back(std::string(severityName(d.getSeverity())) + ": " +
                           d.str());
        for (const auto& n : d.getNotes())
          captured.push_back("note: " + n->str());
        return success();
      }) {}

std::string CapturedDiagnostics::str() const {
  std::string out;
  for (const auto& m : captured)
    out += m + "\n";
  return out;
}

// Prints the diagnostic first and then the notes attached directly to it, one line each. Notes of
// notes are not visited.
void printDiagnostic(raw_ostream& os, const Diagnostic& d) {
  printOne(os, d);
  for (const auto& n : d.getNotes())
    printOne(os, *n);
}

namespace {
// Nothing is emitted here. The diagnostic is handed back in flight, so callers can still add text
// and notes.
InFlightDiagnostic make(Location loc, DiagnosticSeverity s, StringRef message) {
  Diagnostic d(loc, s);
  d << message;
  return InFlightDiagnostic(loc.getContext(), std::move(d));
}
} // namespace

// Starts with an empty message, for callers that stream the whole text.
InFlightDiagnostic emitError(Location loc) {
  return make(loc, DiagnosticSeverity::Error, {});
}
InFlightDiagnostic emitError(Location loc, StringRef message) {
  return make(loc, DiagnosticSeverity::Error, message);
}
InFlightDiagnostic emitWarning(Location loc, StringRef message) {
  return make(loc, DiagnosticSeverity::Warning, message);
}
InFlightDiagnostic emitRemark(Location loc, StringRef message) {
  return make(loc, DiagnosticSeverity::Remark, message);
}

// Returns failure with or without a location, so a caller can return the result directly. A
// missing location only silences the message.
LogicalResult emitOptionalError(std::optional<Location> loc,
                                StringRef message) {
  if (loc)
    (void)emitError(*loc, message);
  return failure();
}

} // namespace zelkor
