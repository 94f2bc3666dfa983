// text-fuzzer: parses the input as text with func, arith and shard loaded,
// verifies it and checks that what the printer writes reads back. Any input
// must give diagnostics or IR, never a crash, a sanitizer report, a hang or
// a blown memory limit.
//
// The laws, for every input the parser accepts, verified or not:
// - its generic form with locations reads back, verifies exactly when the
//   input did and prints the same bytes again;
// - written as bytecode at every version and read back, it is the same IR
//   (the same generic form with locations) and verifies exactly when the
//   input did;
// - its custom form prints the same bytes again whenever it reads back;
// - with ZELKOR_FUZZ_STRICT, the custom form of verified IR reads back,
//   verifies and is the same IR (see checkTextRoundTrip).

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace zelkor;
using namespace zelkor::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputSize)
    return 0;
  StringRef text(reinterpret_cast<const char*>(data), size);

  FuzzContext ctx;
  OwningOpRef<> top = parseSourceString(text, ctx.get(), "input.zir");
  if (!top)
    return 0;
  checkTextLaws(top.get(), succeeded(verify(top.get())));
  return 0;
}
