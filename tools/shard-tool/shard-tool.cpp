// shard-tool: reads IR as text or bytecode, verifies it, optionally
// canonicalises it, and writes it back as text or bytecode.

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/Canonicalizer.h"
#include "zelkor/Support/LargeAllocation.h"

#if __has_include("zelkor/Dialect/Arith/ArithOps.h")
#include "zelkor/Dialect/Arith/ArithOps.h"
#define ZELKOR_HAVE_ARITH 1
#endif
#ifdef ZELKOR_HAVE_SHARD
#include "shard/ShardDialect.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zelkor;

namespace {

constexpr StringRef kSplitMarker = "// -----";

// Sanitizer builds free everything, so that they check the teardown too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLeaveMemoryAtExit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||     \
    __has_feature(thread_sanitizer)
constexpr bool kLeaveMemoryAtExit = false;
#else
constexpr bool kLeaveMemoryAtExit = true;
#endif
#else
constexpr bool kLeaveMemoryAtExit = true;
#endif

struct Options {
  std::string input = "-";
  std::string output = "-";
  bool splitInputFile = false;
  bool verifyDiagnostics = false;
  bool printGeneric = false;
  bool printLocations = false;
  bool noVerify = false;
  bool allowUnregistered = false;
  bool canonicalize = false;
  bool emitBytecode = false;
  int64_t bytecodeVersion = kCurrentBytecodeVersion;
};

const char kUsage[] =
    "usage: shard-tool [options] [input]\n"
    "\n"
    "Reads IR as text or bytecode (from `input`, or standard input when it is\n"
    "`-` or absent), verifies it and writes it back.\n"
    "\n"
    "options:\n"
    "  -o FILE                    write the output to FILE (default: stdout)\n"
    "  --split-input-file         process each chunk between `// -----` lines\n"
    "                             on its own and join the outputs\n"
    "  --verify-diagnostics       check the diagnostics against the input's\n"
    "                             `expected-error {{...}}` annotations\n"
    "  --print-generic            print every op in the generic form\n"
    "  --print-locations          print op and argument locations\n"
    "  --no-verify                do not verify the IR\n"
    "  --allow-unregistered-ops   keep ops of unknown names (generic form)\n"
    "  --canonicalize             apply the canonicalisation patterns\n"
    "  --emit-bytecode            write bytecode instead of text\n"
    "  --emit-bytecode-version=N  the bytecode version to write (5 or 6)\n"
    "  --help                     show this help\n"
    "  --version                  show the version\n";

int usageError(const std::string& message) {
  errs() << "shard-tool: " << message << "\n"
         << "run `shard-tool --help` for the options\n";
  return 1;
}

/// Parses the command line; returns an exit status to stop with, or -1.
int parseOptions(int argc, char** argv, Options& options) {
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      outs() << kUsage;
      return 0;
    }
    if (arg == "--version") {
      outs() << "shard-tool 0.1.0 (ZelkorShardDialect)\n";
      return 0;
    }
    if (arg == "-o") {
      if (i + 1 >= argc)
        return usageError("-o needs a file name");
      options.output = argv[++i];
    } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2 && arg[2] != '-') {
      options.output = arg.substr(2);
    } else if (arg == "--split-input-file") {
      options.splitInputFile = true;
    } else if (arg == "--verify-diagnostics") {
      options.verifyDiagnostics = true;
    } else if (arg == "--print-generic") {
      options.printGeneric = true;
    } else if (arg == "--print-locations") {
      options.printLocations = true;
    } else if (arg == "--no-verify") {
      options.noVerify = true;
    } else if (arg == "--allow-unregistered-ops") {
      options.allowUnregistered = true;
    } else if (arg == "--canonicalize") {
      options.canonicalize = true;
    } else if (arg == "--emit-bytecode") {
      options.emitBytecode = true;
    } else if (arg.rfind("--emit-bytecode-version=", 0) == 0) {
      std::string value = arg.substr(std::strlen("--emit-bytecode-version="));
      char* end = nullptr;
      errno = 0;
      long long v = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0)
        return usageError("invalid bytecode version '" + value + "'");
      options.bytecodeVersion = v;
    } else if (arg == "-" || arg.empty() || arg[0] != '-') {
      if (haveInput)
        return usageError("more than one input file");
      options.input = arg;
      haveInput = true;
    } else {
      return usageError("unknown option '" + arg + "'");
    }
  }
  if (options.emitBytecode && options.splitInputFile)
    return usageError("--emit-bytecode cannot be combined with "
                      "--split-input-file");
  return -1;
}

/// The input, read straight into memory from `allocateLarge` (huge pages
/// for a large file).
class InputBuffer {
public:
  InputBuffer() = default;
  InputBuffer(const InputBuffer&) = delete;
  ~InputBuffer() { deallocateLarge(data, capacity); }
  StringRef text() const { return StringRef(data, size); }
  void reserve(size_t n) {
    if (n <= capacity)
      return;
    char* fresh = static_cast<char*>(allocateLarge(n));
    if (size)
      std::memcpy(fresh, data, size);
    deallocateLarge(data, capacity);
    data = fresh;
    capacity = n;
  }
  /// Reads `fd` to its end.
  bool readAll(int fd) {
    while (true) {
      if (capacity - size < 4096)
        reserve(std::max<size_t>(capacity * 2, 1 << 16));
      ssize_t n = ::read(fd, data + size, capacity - size);
      if (n == 0)
        return true;
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      size += static_cast<size_t>(n);
    }
  }

private:
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

bool readInput(const std::string& path, InputBuffer& out) {
  if (path == "-")
    return out.readAll(0);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    out.reserve(static_cast<size_t>(info.st_size) + 4096);
  bool ok = out.readAll(fd);
  ::close(fd);
  return ok;
}

/// The output: kept in memory while small, so that the file is written
/// (created or truncated) only at the end, as for any output; a large one
/// goes to the file as it comes, so that it never sits whole in memory.
class OutputSink : public raw_ostream {
public:
  explicit OutputSink(std::string path) : path(std::move(path)) {}
  void write(const char* data, size_t size) override {
    buffer.append(data, size);
    if (buffer.size() >= kStreamFrom)
      drain();
  }
  uint64_t tell() const override { return written + buffer.size(); }
  /// Writes what is left and closes the file; false (with errno set) when
  /// the file could not be opened or written.
  bool finish() {
    drain();
    if (fd > 2 && ::close(fd) != 0 && !failed) {
      failed = true;
      error = errno;
    }
    fd = -1;
    if (failed)
      errno = error;
    return !failed;
  }

private:
  static constexpr size_t kStreamFrom = size_t(1) << 20;

  void drain() {
    if (fd < 0 && !failed) {
      fd = path == "-" ? 1
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                0644);
      if (fd < 0) {
        failed = true;
        error = errno;
      }
    }
    size_t done = 0;
    while (!failed && done < buffer.size()) {
      ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        failed = true;
        error = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    written += buffer.size();
    buffer.clear();
  }

  std::string path;
  std::string buffer;
  uint64_t written = 0;
  int fd = -1;
  bool failed = false;
  int error = 0;
};

void loadDialects(ZelkorContext& ctx) {
  ctx.getOrLoadDialect<func::FuncDialect>();
#ifdef ZELKOR_HAVE_ARITH
  ctx.getOrLoadDialect<arith::ArithDialect>();
#endif
#ifdef ZELKOR_HAVE_SHARD
  ctx.getOrLoadDialect<shard::ShardDialect>();
#endif
}

//===----------------------------------------------------------------------===//
// --verify-diagnostics
//===----------------------------------------------------------------------===//

StringRef severityName(DiagnosticSeverity s) {
  switch (s) {
  case DiagnosticSeverity::Error:
    return "error";
  case DiagnosticSeverity::Warning:
    return "warning";
  case DiagnosticSeverity::Note:
    return "note";
  case DiagnosticSeverity::Remark:
    return "remark";
  }
  return "error";
}

/// One `expected-<severity> {{text}}` annotation.
struct Expectation {
  DiagnosticSeverity severity;
  /// The line the diagnostic must be on; 0 for `@unknown`.
  unsigned line;
  std::string text;
  unsigned annotationLine, annotationColumn;
  bool matched = false;
};

/// Collects the annotations of a chunk whose first line is `firstLine`.
/// Malformed annotations are reported and make the check fail.
bool collectExpectations(StringRef chunk, unsigned firstLine,
                         const std::string& sourceName,
                         std::vector<Expectation>& out) {
  bool ok = true;
  unsigned line = firstLine;
  size_t pos = 0;
  while (pos <= chunk.size()) {
    size_t eol = chunk.find('\n', pos);
    if (eol == StringRef::npos)
      eol = chunk.size();
    StringRef text = chunk.substr(pos, eol - pos);
    size_t at = text.find("expected-");
    while (at != StringRef::npos) {
      StringRef rest = text.substr(at + std::strlen("expected-"));
      std::optional<DiagnosticSeverity> severity;
      for (auto s : {DiagnosticSeverity::Error, DiagnosticSeverity::Warning,
                     DiagnosticSeverity::Note, DiagnosticSeverity::Remark})
        if (rest.rfind(severityName(s), 0) == 0) {
          severity = s;
          rest = rest.substr(severityName(s).size());
          break;
        }
      if (!severity) {
        at = text.find("expected-", at + 1);
        continue;
      }
      Expectation e{*severity, line, "", line,
                    static_cast<unsigned>(at) + 1};
      bool bad = false;
      if (!rest.empty() && rest[0] == '@') {
        rest = rest.substr(1);
        if (rest.rfind("above", 0) == 0) {
          e.line = line - 1;
          rest = rest.substr(5);
        } else if (rest.rfind("below", 0) == 0) {
          e.line = line + 1;
          rest = rest.substr(5);
        } else if (rest.rfind("unknown", 0) == 0) {
          e.line = 0;
          rest = rest.substr(7);
        } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
          bool minus = rest[0] == '-';
          size_t n = 1;
          unsigned offset = 0;
          while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            offset = offset * 10 + static_cast<unsigned>(rest[n++] - '0');
          bad = n == 1 || (minus && offset >= line);
          e.line = minus ? line - offset : line + offset;
          rest = rest.substr(n);
        } else {
          bad = true;
        }
      }
      size_t open = rest.find("{{");
      size_t close = rest.rfind("}}");
      if (!bad && (open == StringRef::npos || close == StringRef::npos ||
                   close < open + 2 ||
                   rest.substr(0, open).find_first_not_of(" \t") !=
                       StringRef::npos))
        bad = true;
      if (bad) {
        errs() << sourceName << ":" << line << ":" << e.annotationColumn
               << ": error: malformed diagnostic annotation\n";
        ok = false;
        break;
      }
      e.text = std::string(rest.substr(open + 2, close - open - 2));
      out.push_back(std::move(e));
      break;
    }
    pos = eol + 1;
    ++line;
  }
  return ok;
}

/// Records every diagnostic (notes included) for matching afterwards.
struct ReportedDiagnostic {
  DiagnosticSeverity severity;
  std::optional<unsigned> line;
  std::string where;
  std::string message;
};

void flattenDiagnostic(const Diagnostic& d,
                       std::vector<ReportedDiagnostic>& out) {
  ReportedDiagnostic r{d.getSeverity(), std::nullopt, "", d.str()};
  Location loc = d.getLocation();
  LocationAttr attr = loc;
  while (auto n = dyn_cast<NameLoc>(attr)) {
    if (isa<UnknownLoc>(n.getChildLoc()))
      break;
    attr = n.getChildLoc();
  }
  if (auto f = dyn_cast<FileLineColLoc>(attr))
    r.line = f.getLine();
  std::string where;
  raw_string_ostream os(where);
  loc.print(os);
  r.where = where;
  out.push_back(std::move(r));
  for (const auto& note : d.getNotes())
    flattenDiagnostic(*note, out);
}

/// Matches reported diagnostics against the expectations; reports every
/// mismatch and returns whether all matched.
bool checkExpectations(std::vector<Expectation>& expected,
                       const std::vector<ReportedDiagnostic>& reported,
                       const std::string& sourceName) {
  bool ok = true;
  for (const ReportedDiagnostic& d : reported) {
    bool found = false;
    for (Expectation& e : expected) {
      if (e.matched || e.severity != d.severity)
        continue;
      if (e.line == 0 ? d.line.has_value() : d.line != e.line)
        continue;
      if (d.message.find(e.text) == std::string::npos)
        continue;
      e.matched = true;
      found = true;
      break;
    }
    if (!found) {
      errs() << d.where << ": error: unexpected " << severityName(d.severity)
             << ": " << d.message << "\n";
      ok = false;
    }
  }
  for (const Expectation& e : expected)
    if (!e.matched) {
      errs() << sourceName << ":" << e.annotationLine << ":"
             << e.annotationColumn << ": error: expected "
             << severityName(e.severity) << " \"" << e.text
             << "\" was not produced\n";
      ok = false;
    }
  return ok;
}

//===----------------------------------------------------------------------===//
// Processing
//===----------------------------------------------------------------------===//

/// What the last buffer leaves for the system to free at exit; still
/// reachable, so that leak checkers do not count it.
struct LeftAtExit {
  Operation* module;
  ZelkorContext* context;
};
LeftAtExit leftAtExit;

/// Reads, verifies, transforms and prints one buffer; returns success and
/// appends the output. With `leaveAtExit` the module and the context are
/// not freed: the process ends soon after and the system takes its memory
/// back at once.
bool processBuffer(StringRef buffer, unsigned firstLine,
                   const std::string& sourceName, const Options& options,
                   raw_ostream& output, bool leaveAtExit) {
  auto* ctxOwner = new ZelkorContext();
  ZelkorContext& ctx = *ctxOwner;
  ctx.allowUnregisteredDialects(options.allowUnregistered);
  loadDialects(ctx);

  std::vector<ReportedDiagnostic> reported;
  std::optional<ScopedDiagnosticHandler> handler;
  if (options.verifyDiagnostics)
    handler.emplace(&ctx, [&](Diagnostic& d) {
      flattenDiagnostic(d, reported);
      return success();
    });
  else
    handler.emplace(&ctx, [](Diagnostic& d) {
      outs().flush();
      printDiagnostic(errs(), d);
      return success();
    });

  bool ok = true;
  Operation* top;
  if (isBytecode(buffer))
    top = readBytecode(buffer, &ctx, sourceName);
  else
    top = parseSourceString(buffer, &ctx, sourceName, firstLine);
  ok = top != nullptr;
  bool verified = false;
  if (ok && !options.noVerify) {
    ok = succeeded(verify(top));
    verified = ok;
  }
  if (ok && options.canonicalize) {
    ok = succeeded(canonicalize(top));
    if (ok && !options.noVerify)
      ok = succeeded(verify(top));
  }
  if (ok) {
    raw_ostream& os = output;
    if (options.emitBytecode) {
      ok = succeeded(writeBytecodeToStream(top, os, options.bytecodeVersion));
    } else {
      OpPrintingFlags flags;
      flags.printGenericOpForm(options.printGeneric)
          .enableDebugInfo(options.printLocations)
          .assumeVerified(verified);
      top->print(os, flags);
      os << "\n";
    }
  }
  if (top && !leaveAtExit)
    top->destroy();

  if (options.verifyDiagnostics) {
    std::vector<Expectation> expected;
    bool wellFormed =
        !isBytecode(buffer) &&
        collectExpectations(buffer, firstLine, sourceName, expected);
    handler.reset();
    ok = checkExpectations(expected, reported, sourceName) && wellFormed;
  }
  handler.reset();
  if (leaveAtExit) {
    leftAtExit = {top, ctxOwner};
  } else {
    delete ctxOwner;
  }
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseOptions(argc, argv, options); status >= 0)
    return status;

  InputBuffer input;
  if (!readInput(options.input, input)) {
    errs() << "shard-tool: cannot read '" << options.input
           << "': " << std::strerror(errno) << "\n";
    return 1;
  }
  StringRef buffer = input.text();
  std::string sourceName = options.input == "-" ? "<stdin>" : options.input;

  OutputSink output(options.output);
  bool ok = true;
  if (options.splitInputFile && !isBytecode(buffer)) {
    // Chunks end at lines that start with the marker; each keeps the line
    // numbers it has in the file.
    StringRef text = buffer;
    size_t chunkStart = 0;
    unsigned chunkLine = 1, line = 1;
    bool firstChunk = true;
    size_t pos = 0;
    while (true) {
      size_t eol = text.find('\n', pos);
      bool last = eol == StringRef::npos;
      StringRef lineText = text.substr(pos, last ? StringRef::npos : eol - pos);
      bool marker = lineText.rfind(kSplitMarker, 0) == 0;
      if (marker || last) {
        size_t chunkEnd = marker ? pos : text.size();
        if (!firstChunk)
          output << kSplitMarker << "\n";
        firstChunk = false;
        ok &= processBuffer(text.substr(chunkStart, chunkEnd - chunkStart),
                            chunkLine, sourceName, options, output,
                            /*leaveAtExit=*/false);
        if (last)
          break;
        chunkStart = eol + 1;
        chunkLine = line + 1;
      }
      if (last)
        break;
      pos = eol + 1;
      ++line;
    }
  } else {
    ok = processBuffer(buffer, 1, sourceName, options, output,
                       kLeaveMemoryAtExit);
  }

  outs().flush();
  if (!output.finish()) {
    errs() << "shard-tool: cannot write '" << options.output
           << "': " << std::strerror(errno) << "\n";
    return 1;
  }
  return ok ? 0 : 1;
}
