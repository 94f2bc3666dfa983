// Diagnostics: messages with locations and notes, and the handlers they reach.
#ifndef ZELKOR_IR_DIAGNOSTICS_H
#define ZELKOR_IR_DIAGNOSTICS_H

#include "zelkor/IR/Location.h"
#include "zelkor/IR/OperationSupport.h"
#include "zelkor/Support/LogicalResult.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelkor {

class Operation;
class ZelkorContext;

enum class DiagnosticSeverity { Note, Warning, Error, Remark };

/// "error", "warning", "note" or "remark", as diagnostics print it.
StringRef severityName(DiagnosticSeverity severity);

/// One message with its location, severity and attached notes.
class Diagnostic {
public:
  Diagnostic(Location loc, DiagnosticSeverity severity)
      : loc(loc), severity(severity) {}
  Diagnostic(Diagnostic&&) = default;
  Diagnostic& operator=(Diagnostic&&) = default;

  Location getLocation() const { return loc; }
  DiagnosticSeverity getSeverity() const { return severity; }
  const std::string& str() const { return message; }
  std::string& getMessage() { return message; }
  const std::vector<std::unique_ptr<Diagnostic>>& getNotes() const {
    return notes;
  }

  Diagnostic& operator<<(StringRef s) {
    message.append(s);
    return *this;
  }
  Diagnostic& operator<<(const char* s) { return *this << StringRef(s); }
  Diagnostic& operator<<(const std::string& s) { return *this << StringRef(s); }
  Diagnostic& operator<<(char c) {
    message.push_back(c);
    return *this;
  }
  Diagnostic& operator<<(int64_t v);
  Diagnostic& operator<<(uint64_t v);
  Diagnostic& operator<<(int v) { return *this << static_cast<int64_t>(v); }
  Diagnostic& operator<<(unsigned v) {
    return *this << static_cast<uint64_t>(v);
  }
  Diagnostic& operator<<(long long v) {
    return *this << static_cast<int64_t>(v);
  }
  Diagnostic& operator<<(unsigned long long v) {
    return *this << static_cast<uint64_t>(v);
  }
  Diagnostic& operator<<(Type t);
  Diagnostic& operator<<(Attribute a);
  Diagnostic& operator<<(Value v);
  Diagnostic& operator<<(OperationName n) { return *this << n.getStringRef(); }
  Diagnostic& operator<<(const APInt& v);

  Diagnostic& attachNote(std::optional<Location> noteLoc = std::nullopt);

private:
  Location loc;
  DiagnosticSeverity severity;
  std::string message;
  std::vector<std::unique_ptr<Diagnostic>> notes;
};

/// A diagnostic being built; it is reported when it goes out of scope (or
/// on `report()`), unless abandoned. Converts to failure.
class [[nodiscard]] InFlightDiagnostic {
public:
  InFlightDiagnostic() = default;
  InFlightDiagnostic(ZelkorContext* ctx, Diagnostic&& d)
      : ctx(ctx), diag(std::move(d)) {}
  InFlightDiagnostic(InFlightDiagnostic&& o)
      : ctx(o.ctx), diag(std::move(o.diag)) {
    o.ctx = nullptr;
    o.diag.reset();
  }
  InFlightDiagnostic& operator=(InFlightDiagnostic&& o);
  ~InFlightDiagnostic() { report(); }

  template <typename T> InFlightDiagnostic& operator<<(const T& v) & {
    if (diag)
      *diag << v;
    return *this;
  }
  template <typename T> InFlightDiagnostic&& operator<<(const T& v) && {
    if (diag)
      *diag << v;
    return std::move(*this);
  }
  Diagnostic& attachNote(std::optional<Location> noteLoc = std::nullopt) {
    return diag->attachNote(noteLoc);
  }
  /// Sends the diagnostic to the context's handlers now.
  void report();
  /// Drops the diagnostic without reporting it.
  void abandon() { diag.reset(); }
  bool isActive() const { return diag.has_value(); }
  Diagnostic* getUnderlyingDiagnostic() { return diag ? &*diag : nullptr; }

  operator LogicalResult() const { return failure(); }
  operator ParseResult() const { return ParseResult(failure()); }
  template <typename T> operator FailureOr<T>() const { return failure(); }

private:
  ZelkorContext* ctx = nullptr;
  std::optional<Diagnostic> diag;
};

/// Handlers receive every reported diagnostic; the most recently added
/// handler runs first, and a handler that returns success stops the search.
using DiagnosticHandler = std::function<LogicalResult(Diagnostic&)>;

/// Installs a handler for its lifetime.
class ScopedDiagnosticHandler {
public:
  ScopedDiagnosticHandler(ZelkorContext* ctx, DiagnosticHandler handler);
  ~ScopedDiagnosticHandler();
  ScopedDiagnosticHandler(const ScopedDiagnosticHandler&) = delete;

private:
  ZelkorContext* ctx;
  uint64_t id;
};

/// Collects diagnostics as text "severity: message" for tests and tools.
class CapturedDiagnostics {
public:
  explicit CapturedDiagnostics(ZelkorContext* ctx);
  const std::vector<std::string>& messages() const { return captured; }
  /// All captured messages, one per line.
  std::string str() const;

private:
  std::vector<std::string> captured;
  ScopedDiagnosticHandler handler;
};

InFlightDiagnostic emitError(Location loc);
InFlightDiagnostic emitError(Location loc, StringRef message);
InFlightDiagnostic emitWarning(Location loc, StringRef message = {});
InFlightDiagnostic emitRemark(Location loc, StringRef message = {});

/// Reports only when a location is given; always fails.
LogicalResult emitOptionalError(std::optional<Location> loc, StringRef message);
template <typename... Args>
LogicalResult emitOptionalError(std::optional<Location> loc,
                                const Args&... args) {
  if (loc) {
    auto diag = emitError(*loc);
    (diag << ... << args);
  }
  return failure();
}

/// Writes a diagnostic as `file:line:col: error: message`, followed by its
/// notes, one per line.
void printDiagnostic(raw_ostream& os, const Diagnostic& d);

} // namespace zelkor

#endif
