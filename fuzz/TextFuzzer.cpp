// text-fuzzer: parses the input as text with func, arith and shard loaded,
// verifies it and checks that what the printer writes reads back. Any input
// must give diagnostics or IR, never a crash, a sanitizer report, a hang or
// a blown memory limit.
//
// The laws, for every input the parser accepts:
// - when it verifies, its generic form with locations reads back, verifies
//   and prints the same bytes again;
// - its generic and custom forms, verified or not, print the same bytes
//   again whenever they read back (the text of IR that fails to verify need
//   not read back: a properties record may hold what the `<{...}>`
//   conversion refuses);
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
