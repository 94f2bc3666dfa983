// bytecode-fuzzer: reads the input as bytecode with func, arith and shard
// loaded. Any input must give "malformed bytecode: ..." or IR, never a
// crash, a sanitizer report, a hang or a blown memory limit.
//
// The laws, for every input the reader accepts:
// - written back at every version the writer knows and read again, it
//   prints the same bytes as the first reading, generic form with locations
//   and custom form alike, and verifies exactly when the first reading did;
// - its text forms that read back keep to text-fuzzer's laws;
// - with ZELKOR_FUZZ_STRICT, the text forms of verified IR read back, verify
//   and are the same IR (see checkTextRoundTrip).

#include "FuzzSupport.h"

#include "zelkor/Bytecode/BytecodeFormat.h"

#include <cstddef>
#include <cstdint>

using namespace zelkor;
using namespace zelkor::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputSize)
    return 0;
  StringRef buffer(reinterpret_cast<const char*>(data), size);

  FuzzContext ctx;
  OwningOpRef<> top = readBytecode(buffer, ctx.get(), "input.zirbc");
  if (!top)
    return 0;
  bool verified = succeeded(verify(top.get()));
  std::string generic = print(top.get(), Form::GenericWithLocations, verified);
  std::string custom = print(top.get(), Form::Custom, verified);

  for (int64_t version = kMinBytecodeVersion;
       version <= kCurrentBytecodeVersion; ++version) {
    std::string written;
    raw_string_ostream os(written);
    check(succeeded(writeBytecodeToStream(top.get(), os, version)),
          "what was read can be written", generic);

    FuzzContext againCtx;
    OwningOpRef<> again =
        readBytecode(written, againCtx.get(), "written.zirbc");
    check(bool(again), "what was written reads back", generic);
    bool verifiedAgain = succeeded(verify(again.get()));
    check(verifiedAgain == verified,
          "the written bytecode verifies exactly when the input did", generic);
    std::string genericAgain =
        print(again.get(), Form::GenericWithLocations, verified);
    check(genericAgain == generic, "both readings print the same generic form",
          generic, genericAgain);
    std::string customAgain = print(again.get(), Form::Custom, verified);
    check(customAgain == custom, "both readings print the same custom form",
          custom, customAgain);
  }

  // Text is not exact for all IR (a reduction kind outside the enumeration
  // prints as `#shard<partial >`; a top op other than a module reads back
  // inside one), but what reads back keeps to the text laws.
  for (Form form : {Form::GenericWithLocations, Form::Custom}) {
    std::string printed = print(top.get(), form, verified);
    FuzzContext textCtx;
    OwningOpRef<> fromText =
        parseSourceString(printed, textCtx.get(), "printed.zir");
    if (fromText)
      checkTextLaws(fromText.get(), succeeded(verify(fromText.get())));
  }
  if (verified && strictLaws()) {
    checkTextRoundTrip(top.get(), verified, Form::GenericWithLocations,
                       Exactness::Exact);
    checkTextRoundTrip(top.get(), verified, Form::Custom, Exactness::Exact);
  }
  return 0;
}
