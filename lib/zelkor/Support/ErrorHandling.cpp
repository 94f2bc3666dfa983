// Reporting a fatal error and aborting.

#include "zelkor/Support/ErrorHandling.h"

#include "zelkor/Support/RawOstream.h"

#include <cstdlib>

namespace zelkor {

void reportFatalError(std::string_view message) {
  outs().flush();
  errs() << "fatal error: " << message << "\n";
  std::abort();
}

} // namespace zelkor
