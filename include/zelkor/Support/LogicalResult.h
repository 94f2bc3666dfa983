// Success and failure results of operations that report their own errors.
#ifndef ZELKOR_SUPPORT_LOGICALRESULT_H
#define ZELKOR_SUPPORT_LOGICALRESULT_H

#include <optional>
#include <utility>

namespace zelkor {

/// The outcome of an operation that can fail; failures have been reported
/// through diagnostics before the result is returned.
class [[nodiscard]] LogicalResult {
public:
  static LogicalResult success(bool ok = true) { return LogicalResult(ok); }
  static LogicalResult failure(bool failed = true) {
    return LogicalResult(!failed);
  }
  bool succeeded() const { return ok; }
  bool failed() const { return !ok; }

private:
  explicit LogicalResult(bool ok) : ok(ok) {}
  bool ok;
};

inline LogicalResult success(bool ok = true) {
  return LogicalResult::success(ok);
}
inline LogicalResult failure(bool failed = true) {
  return LogicalResult::failure(failed);
}
inline bool succeeded(LogicalResult r) { return r.succeeded(); }
inline bool failed(LogicalResult r) { return r.failed(); }

/// The result of a parse step: converts to true on failure, so that
/// `if (parser.parseX()) return failure();` reads naturally.
class [[nodiscard]] ParseResult : public LogicalResult {
public:
  ParseResult(LogicalResult r = success()) : LogicalResult(r) {}
  explicit operator bool() const { return failed(); }
};

/// A value or a failure.
template <typename T> class [[nodiscard]] FailureOr {
public:
  FailureOr(LogicalResult r) { (void)r; }
  FailureOr(const T& v) : value(v) {}
  FailureOr(T&& v) : value(std::move(v)) {}
  bool succeeded() const { return value.has_value(); }
  bool failed() const { return !value.has_value(); }
  operator LogicalResult() const { return LogicalResult::success(succeeded()); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }

private:
  std::optional<T> value;
};

template <typename T> bool succeeded(const FailureOr<T>& r) {
  return r.succeeded();
}
template <typename T> bool failed(const FailureOr<T>& r) { return r.failed(); }

} // namespace zelkor

#endif
