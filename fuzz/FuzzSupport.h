// What both fuzz targets share: a context with every dialect loaded, quiet
// diagnostics, printing to a string, and the stop on a broken law.

#ifndef ZELKOR_FUZZ_FUZZSUPPORT_H
#define ZELKOR_FUZZ_FUZZSUPPORT_H

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/Diagnostics.h"
#include "zelkor/IR/Operation.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace zelkor::fuzz {

/// Inputs longer than this are skipped: every input the fuzzer keeps is small
/// enough that the linear-time promise makes it fast, so a slow one (past
/// libFuzzer's -timeout) is a finding and not just a big file.
constexpr size_t kMaxInputSize = 64 * 1024;

/// A fresh context per input, loaded like shard-tool's: func, arith and the
/// whole shard dialect, so ops added later are fuzzed without a change here.
/// Diagnostics are dropped unless ZELKOR_FUZZ_DIAGNOSTICS is set, which shows
/// them when reproducing a finding by hand.
class FuzzContext {
public:
  FuzzContext()
      : handler(&ctx, [](Diagnostic& d) {
          if (std::getenv("ZELKOR_FUZZ_DIAGNOSTICS")) {
            printDiagnostic(errs(), d);
            errs().flush();
          }
          return success();
        }) {
    ctx.getOrLoadDialect<func::FuncDialect>();
    ctx.getOrLoadDialect<arith::ArithDialect>();
    ctx.getOrLoadDialect<shard::ShardDialect>();
  }
  ZelkorContext* get() { return &ctx; }

private:
  ZelkorContext ctx;
  ScopedDiagnosticHandler handler;
};

/// The three printed forms the targets compare.
enum class Form { Custom, Generic, GenericWithLocations };

inline std::string print(Operation* op, Form form, bool verified) {
  std::string out;
  raw_string_ostream os(out);
  OpPrintingFlags flags;
  flags.printGenericOpForm(form != Form::Custom)
      .enableDebugInfo(form == Form::GenericWithLocations)
      .assumeVerified(verified);
  op->print(os, flags);
  return out;
}

/// Removes from IR what its custom forms may lose, so that IR read from a
/// custom form can be compared with the IR it was printed from:
/// - discardable attributes named like an inherent one of their op: some
///   custom forms print the inherent one in a clause and elide the name from
///   the attribute dictionary (`shard.grid @g(shape = 1) {shape = ...}`);
/// - the type of an inherent string: a symbol name prints as `@name` alone.
inline void dropWhatCustomFormsLose(Operation* top) {
  top->walk([](Operation* op) {
    SmallVector<StringRef, 2> shadowed;
    for (const NamedAttribute& a : op->getDiscardableAttrs())
      if (op->getInherentAttr(a.getNameStr()))
        shadowed.push_back(a.getNameStr());
    for (StringRef name : shadowed)
      op->removeDiscardableAttr(name);
    for (const NamedAttribute& a : op->getAttrs()) {
      auto text = dyn_cast<StringAttr>(a.getValue());
      if (!text || !op->getInherentAttr(a.getNameStr()))
        continue;
      auto untyped = StringAttr::get(op->getContext(), text.getValue());
      if (text != untyped)
        op->setInherentAttr(a.getName(), untyped);
    }
  });
}

/// Stops the run with both texts when a law of the round trip is broken;
/// libFuzzer saves the input that led here.
[[noreturn]] inline void fail(const char* law, const std::string& first,
                              const std::string& second) {
  std::fprintf(stderr,
               "\nfuzz law broken: %s\n---- first ----\n%s\n"
               "---- second ----\n%s\n---- end ----\n",
               law, first.c_str(), second.c_str());
  std::abort();
}

inline void check(bool ok, const char* law, const std::string& first,
                  const std::string& second = {}) {
  if (!ok)
    fail(law, first, second);
}

/// Whether ZELKOR_FUZZ_STRICT is set: then the text of verified IR must also
/// read back, verify and be the same IR. Off in CI: some IR that verifies
/// has no text that reads back as itself (see docs/robustness.md); a strict
/// run lists those cases.
inline bool strictLaws() {
  static const bool strict = std::getenv("ZELKOR_FUZZ_STRICT") != nullptr;
  return strict;
}

/// How much a round trip of printed text must keep.
enum class Exactness {
  /// Text that reads back prints the same bytes again.
  IfReadBack,
  /// The text reads back, verifies exactly when the IR did, and prints the
  /// same bytes again: the generic form with locations of any IR read from
  /// text (all of the IR).
  ReadsBack,
  /// As ReadsBack, and IR that verified verifies again; for the custom form
  /// also the same IR but for what custom forms may lose.
  Exact,
};

/// Prints `top` in `form`, reads the text back in a fresh context (so that
/// uniquing cannot hide a loss) and checks the laws of the round trip for
/// `exactness`. The custom form's exact check edits `top`: run it last.
inline void checkTextRoundTrip(Operation* top, bool verified, Form form,
                               Exactness exactness) {
  std::string printed = print(top, form, verified);
  FuzzContext ctx;
  OwningOpRef<> again = parseSourceString(printed, ctx.get(), "printed.zir");
  if (!again) {
    check(exactness == Exactness::IfReadBack, "the printed form reads back",
          printed);
    return;
  }
  bool verifiedAgain = succeeded(verify(again.get()));
  std::string printedAgain = print(again.get(), form, verifiedAgain);
  check(printedAgain == printed, "the printed form prints the same again",
        printed, printedAgain);
  if (exactness == Exactness::IfReadBack)
    return;
  check(verifiedAgain == verified,
        "the printed form verifies exactly when the IR did", printed);
  if (exactness != Exactness::Exact || form != Form::Custom)
    return; // the generic form with locations is all of the IR
  dropWhatCustomFormsLose(top);
  dropWhatCustomFormsLose(again.get());
  std::string before = print(top, Form::Generic, true);
  std::string after = print(again.get(), Form::Generic, true);
  check(before == after, "the custom form keeps the IR", before, after);
}

/// Writes `top` as bytecode at every version, reads each back in a fresh
/// context and checks that it is the same IR (its generic form with
/// locations) and verifies exactly when `top` did.
inline void checkBytecodeRoundTrip(Operation* top, bool verified) {
  std::string generic = print(top, Form::GenericWithLocations, verified);
  for (int64_t version = kMinBytecodeVersion;
       version <= kCurrentBytecodeVersion; ++version) {
    std::string written;
    raw_string_ostream os(written);
    check(succeeded(writeBytecodeToStream(top, os, version)),
          "the IR can be written as bytecode", generic);
    FuzzContext ctx;
    OwningOpRef<> again = readBytecode(written, ctx.get(), "written.zirbc");
    check(bool(again), "the written bytecode reads back", generic);
    bool verifiedAgain = succeeded(verify(again.get()));
    check(verifiedAgain == verified,
          "the written bytecode verifies exactly when the IR did", generic);
    std::string genericAgain =
        print(again.get(), Form::GenericWithLocations, verified);
    check(genericAgain == generic, "the written bytecode is the same IR",
          generic, genericAgain);
  }
}

/// text-fuzzer's laws for IR `top` read from text; `verified` tells whether
/// it passed the verifier. The generic form with locations and the
/// bytecode of any IR read from text read back as the same IR.
inline void checkTextLaws(Operation* top, bool verified) {
  checkBytecodeRoundTrip(top, verified);
  checkTextRoundTrip(top, verified, Form::GenericWithLocations,
                     verified ? Exactness::Exact : Exactness::ReadsBack);
  checkTextRoundTrip(top, verified, Form::Custom,
                     verified && strictLaws() ? Exactness::Exact
                                              : Exactness::IfReadBack);
}

} // namespace zelkor::fuzz

#endif
