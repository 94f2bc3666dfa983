// Reporting a fatal error and aborting.
#ifndef ZELKOR_SUPPORT_ERRORHANDLING_H
#define ZELKOR_SUPPORT_ERRORHANDLING_H

#include <string_view>

namespace zelkor {

/// Prints "fatal error: <message>" to standard error and aborts the process.
[[noreturn]] void reportFatalError(std::string_view message);

/// Alias kept for code that uses the support library's traditional name.
[[noreturn]] inline void report_fatal_error(std::string_view message) {
  reportFatalError(message);
}

} // namespace zelkor

#define ZELKOR_UNREACHABLE(msg) ::zelkor::reportFatalError(msg)

#endif
