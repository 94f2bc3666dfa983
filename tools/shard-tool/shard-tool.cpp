// shard-tool: reads IR as text or bytecode, verifies it, optionally
// canonicalises it, and writes it back as text or bytecode.

#include "shard/ShardDialect.h"
#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Bytecode/BytecodeFormat.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/Dialect/Func/FuncOps.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/DiagnosticVerifier.h"
#include "zelkor/IR/Verifier.h"
#include "zelkor/IR/ZelkorContext.h"
#include "zelkor/Rewrite/Canonicalizer.h"
#include "zelkor/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelkor;

namespace {

constexpr StringRef kSplitMarker = "// -----";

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
  std::optional<int64_t> bytecodeVersion;
};

const char kUsage[] =
    "usage: shard-tool [options] [input]\n"
    "\n"
    "Reads IR as text or bytecode (from `input`, or standard input when it is\n"
    "`-` or absent), verifies it and writes it back.\n"
    "\n"
    "options:\n"
    "  -o FILE, --output FILE     write the output to FILE (default: stdout);\n"
    "                             FILE is replaced only when the run succeeds\n"
    "  --split-input-file         process each chunk between `// -----` lines\n"
    "                             on its own and join the outputs\n"
    "  --verify-diagnostics       check the diagnostics against the text\n"
    "                             input's `expected-error {{...}}` "
    "annotations\n"
    "  --print-generic            print every op in the generic form\n"
    "  --print-locations          print op and argument locations\n"
    "  --no-verify                do not verify the IR\n"
    "  --allow-unregistered-ops   keep ops of unknown names (generic form)\n"
    "  --canonicalize             apply the canonicalisation patterns\n"
    "  --emit-bytecode            write bytecode instead of text\n"
    "  --emit-bytecode-version=N  with --emit-bytecode, the bytecode version\n"
    "                             to write (5 or 6; default 6)\n"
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
      outs() << "shard-tool " << ZELKOR_VERSION_STRING
             << " (ZelkorShardDialect)\n";
      return 0;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc)
        return usageError(arg + " needs a file name");
      options.output = argv[++i];
    } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2 && arg[2] != '-') {
      options.output = arg.substr(2);
    } else if (arg.rfind("--output=", 0) == 0) {
      options.output = arg.substr(std::strlen("--output="));
      if (options.output.empty())
        return usageError("--output needs a file name");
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
  // A version alone would otherwise write text without a word: bytecode is
  // asked for explicitly.
  if (options.bytecodeVersion && !options.emitBytecode)
    return usageError("--emit-bytecode-version needs --emit-bytecode");
  if (options.bytecodeVersion &&
      (*options.bytecodeVersion < kMinBytecodeVersion ||
       *options.bytecodeVersion > kCurrentBytecodeVersion))
    return usageError("unsupported bytecode version " +
                      std::to_string(*options.bytecodeVersion) + "; versions " +
                      std::to_string(kMinBytecodeVersion) + " to " +
                      std::to_string(kCurrentBytecodeVersion) +
                      " can be written");
  return -1;
}

bool readAll(int fd, std::string& out) {
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool readInput(const std::string& path, std::string& out) {
  if (path == "-")
    return readAll(0, out);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  bool ok = readAll(fd, out);
  ::close(fd);
  return ok;
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

/// Writes `data` to `path` ("-" is standard output). A regular file, new or
/// existing, is written under a temporary name beside it and renamed over
/// it once complete, so that a failed write leaves no partial file and an
/// existing one as it was; a symbolic link is followed, so the file it
/// names is the one replaced. Anything else that exists (a device such as
/// /dev/null, a pipe) is written in place.
bool writeOutput(const std::string& requested, const std::string& data) {
  if (requested == "-")
    return writeAll(1, data);
  std::string path = requested;
  bool inPlace = false;
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = ::realpath(path.c_str(), nullptr)) {
      path = target;
      std::free(target);
    } else {
      inPlace = true; // a link to nothing yet: create what it names
    }
  }
  struct stat existing;
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (inPlace || (exists && !S_ISREG(existing.st_mode))) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
      return false;
    bool ok = writeAll(fd, data);
    return ::close(fd) == 0 && ok;
  }
  // Renaming would replace a file that may not be written, too.
  if (exists && ::access(path.c_str(), W_OK) != 0)
    return false;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".shard-tool-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return false;
  // mkstemp makes the file private; give it the mode the target has, or
  // the one a new file would get.
  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    int error = errno;
    ::unlink(temp.c_str());
    errno = error;
  }
  return ok;
}

/// The first byte that a buffer which is not bytecode cannot hold as text:
/// a control character other than the blanks (the printer escapes every
/// one, and binary files nearly always have some).
std::optional<size_t> findNonTextByte(StringRef buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    bool blank = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    if ((c < 0x20 && !blank) || c == 0x7f)
      return i;
  }
  return std::nullopt;
}

void loadDialects(ZelkorContext& ctx) {
  ctx.getOrLoadDialect<func::FuncDialect>();
  ctx.getOrLoadDialect<arith::ArithDialect>();
  ctx.getOrLoadDialect<shard::ShardDialect>();
}

//===----------------------------------------------------------------------===//
// Processing
//===----------------------------------------------------------------------===//

/// Reads, verifies, transforms and prints one buffer; returns success and
/// appends the output.
bool processBuffer(StringRef buffer, unsigned firstLine,
                   const std::string& sourceName, const Options& options,
                   std::string& output) {
  ZelkorContext ctx;
  ctx.allowUnregisteredDialects(options.allowUnregistered);
  loadDialects(ctx);

  // Bytecode never reaches here with --verify-diagnostics (see main).
  std::optional<DiagnosticVerifier> verifier;
  std::optional<ScopedDiagnosticHandler> handler;
  if (options.verifyDiagnostics)
    verifier.emplace(&ctx, buffer, sourceName, firstLine);
  else
    handler.emplace(&ctx, [](Diagnostic& d) {
      outs().flush();
      printDiagnostic(errs(), d);
      return success();
    });

  bool ok = true;
  OwningOpRef<> top;
  if (isBytecode(buffer))
    top = readBytecode(buffer, &ctx, sourceName);
  else
    top = parseSourceString(buffer, &ctx, sourceName, firstLine);
  ok = bool(top);
  bool verified = false;
  if (ok && !options.noVerify) {
    ok = succeeded(verify(top.get()));
    verified = ok;
  }
  if (ok && options.canonicalize) {
    ok = succeeded(canonicalize(top.get()));
    if (ok && !options.noVerify)
      ok = succeeded(verify(top.get()));
  }
  if (ok) {
    raw_string_ostream os(output);
    if (options.emitBytecode) {
      ok = succeeded(writeBytecodeToStream(
          top.get(), os,
          options.bytecodeVersion.value_or(kCurrentBytecodeVersion)));
    } else {
      OpPrintingFlags flags;
      flags.printGenericOpForm(options.printGeneric)
          .enableDebugInfo(options.printLocations)
          .assumeVerified(verified);
      top->print(os, flags);
      os << "\n";
    }
  }
  top.reset();

  if (verifier)
    return succeeded(verifier->verify(errs()));
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parseOptions(argc, argv, options); status >= 0)
    return status;

  std::string buffer;
  if (!readInput(options.input, buffer)) {
    errs() << "shard-tool: cannot read '" << options.input
           << "': " << std::strerror(errno) << "\n";
    return 1;
  }
  std::string sourceName = options.input == "-" ? "<stdin>" : options.input;
  bool bytecode = isBytecode(buffer);
  if (!bytecode) {
    if (std::optional<size_t> at = findNonTextByte(buffer)) {
      static const char kHex[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(buffer[*at]);
      errs() << "shard-tool: '" << sourceName
             << "' is neither text nor bytecode: byte " << *at << " is 0x"
             << kHex[c >> 4] << kHex[c & 15]
             << ", a control character, and the bytecode magic bytes are "
                "missing\n";
      return 1;
    }
  }
  if (bytecode && options.verifyDiagnostics) {
    errs() << "shard-tool: --verify-diagnostics needs a text input: '"
           << sourceName
           << "' is bytecode, which keeps no expected-... annotations\n";
    return 1;
  }

  std::string output;
  bool ok = true;
  if (options.splitInputFile && !bytecode) {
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
          output += std::string(kSplitMarker) + "\n";
        firstChunk = false;
        ok &= processBuffer(text.substr(chunkStart, chunkEnd - chunkStart),
                            chunkLine, sourceName, options, output);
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
    ok = processBuffer(buffer, 1, sourceName, options, output);
  }

  outs().flush();
  // A failed run leaves an output file as it was; on standard output it
  // shows what it made.
  if ((ok || options.output == "-") && !writeOutput(options.output, output)) {
    errs() << "shard-tool: cannot write '" << options.output
           << "': " << std::strerror(errno) << "\n";
    return 1;
  }
  return ok ? 0 : 1;
}
