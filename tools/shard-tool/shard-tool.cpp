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
#include "zelkor/Support/LargeAllocation.h"
#include "zelkor/Support/Sanitizers.h"
#include "zelkor/Version.h"

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelkor;

namespace {

constexpr StringRef kSplitMarker = "// -----";

// Sanitizer builds free everything, so that they check the teardown too.
constexpr bool kLeaveMemoryAtExit = !kBuiltWithSanitizer;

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

/// The input: a regular file mapped read-only (its pages come from the
/// page cache, neither zeroed nor copied), anything else read straight into
/// memory from `allocateLarge` (huge pages for a large stream). Nothing
/// reads past the end: the lexer stops at the end of the text, so a file
/// whose size is a multiple of the page size needs no byte after it. The
/// mapping reaches one page past the file, so that a read past the end of
/// such a file would fault at once instead of reading whatever lies there.
class InputBuffer {
public:
  InputBuffer() = default;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  ~InputBuffer() { release(); }
  StringRef text() const { return StringRef(data, size); }
  /// Gives the memory back; the text is gone.
  void release() {
    if (mapped)
      ::munmap(data, capacity);
    else
      deallocateLarge(data, capacity);
    data = nullptr;
    size = capacity = dropped = 0;
    mapped = false;
  }
  /// Makes room for `n` bytes of read text; a large buffer grows in place.
  void reserve(size_t n) {
    if (n <= capacity)
      return;
    data = static_cast<char*>(reallocateLarge(data, capacity, n));
    capacity = n;
  }
  /// Lets the pages of a mapped file that lie wholly before `p`, less a
  /// margin, go from memory: the parser is past them, and should it read
  /// them again the system fetches them from the file. Read text has no
  /// copy elsewhere and is kept.
  void dropBefore(const char* p) {
    constexpr size_t kMargin = size_t(1) << 20;
    if (!mapped || p < data + kMargin)
      return;
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t end = static_cast<size_t>(p - kMargin - data) / page * page;
    if (end > dropped &&
        ::madvise(data + dropped, end - dropped, MADV_DONTNEED) == 0)
      dropped = end;
  }
  /// Maps `length` bytes of `fd`; false (and nothing held) when the system
  /// will not.
  bool map(int fd, size_t length) {
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t span = (length / page + 1) * page;
    void* p =
        ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED)
      return false;
    data = static_cast<char*>(p);
    size = length;
    capacity = span;
    mapped = true;
    return true;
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
  /// How much of a mapped file has been let go.
  size_t dropped = 0;
  bool mapped = false;
};

bool readInput(const std::string& path, InputBuffer& out) {
  if (path == "-")
    return out.readAll(0);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  // A regular file is mapped; a pipe, a device, an empty file (or one that
  // says so, as those under /proc do) and a file that cannot be mapped are
  // read.
  struct stat info;
  bool known = ::fstat(fd, &info) == 0;
  bool ok = true;
  if (!(known && S_ISREG(info.st_mode) && info.st_size > 0 &&
        out.map(fd, static_cast<size_t>(info.st_size)))) {
    if (known && info.st_size > 0)
      out.reserve(static_cast<size_t>(info.st_size) + 4096);
    ok = out.readAll(fd);
  }
  int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

/// The file the output goes to. For `-` it is standard output. A regular
/// file, new or existing, is written under a temporary name beside it and
/// renamed over it by `commit`, so that a failed run leaves no partial file
/// and an existing one as it was; a symbolic link is followed, so the file
/// it names is the one replaced. Anything else that exists (a device such
/// as /dev/null, a pipe) is written in place.
class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  /// Opens the place to write `requested`; false with errno set on failure.
  bool open(const std::string& requested) {
    if (requested == "-") {
      fd = 1;
      return true;
    }
    path = requested;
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
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      return fd >= 0;
    }
    // Renaming would replace a file that may not be written, too.
    if (exists && ::access(path.c_str(), W_OK) != 0)
      return false;
    size_t slash = path.rfind('/');
    std::string dir =
        slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base =
        slash == std::string::npos ? path : path.substr(slash + 1);
    temp = dir + "." + base + ".shard-tool-XXXXXX";
    fd = ::mkstemp(temp.data());
    if (fd < 0) {
      temp.clear();
      return false;
    }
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
    if (::fchmod(fd, mode) != 0) {
      abandon();
      return false;
    }
    return true;
  }

  bool write(const char* data, size_t size) {
    reserveAhead(size);
    if (!writeAll(fd, data, size))
      return false;
    offset += size;
    return true;
  }

  /// Closes the file and puts it in place; false with errno set on failure
  /// (the target is then as it was).
  bool commit() {
    // Room reserved past the end goes back.
    bool ok =
        allocated <= offset || ::ftruncate(fd, static_cast<off_t>(offset)) == 0;
    ok = (fd <= 2 || ::close(fd) == 0) && ok;
    fd = -1;
    if (!temp.empty()) {
      ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
      if (ok)
        temp.clear();
    }
    if (!ok)
      abandon();
    return ok;
  }

  /// Closes the file and removes a temporary one; errno is kept.
  void abandon() {
    int error = errno;
    if (fd > 2)
      ::close(fd);
    fd = -1;
    if (!temp.empty())
      ::unlink(temp.c_str());
    temp.clear();
    errno = error;
  }

private:
  /// A large output is given its blocks ahead of the writes, in steps that
  /// double up to `kMaxStep`: the file system then allocates a few large
  /// extents at once rather than a block per page written, and has no
  /// delayed allocation to flush when the file is renamed over its target.
  /// What is left past the end is cut off by `commit`. Only a temporary file
  /// of our own is grown so; where the system cannot reserve, the writes go
  /// as they are.
  void reserveAhead(size_t size) {
#ifdef __linux__
    constexpr uint64_t kLarge = uint64_t(1) << 20;
    constexpr uint64_t kMaxStep = uint64_t(64) << 20;
    uint64_t need = offset + size;
    if (temp.empty() || !reserving || need <= allocated || need < kLarge)
      return;
    uint64_t want =
        std::max(need, allocated + std::clamp(allocated, 4 * kLarge, kMaxStep));
    if (::fallocate(fd, 0, static_cast<off_t>(allocated),
                    static_cast<off_t>(want - allocated)) != 0) {
      reserving = false;
      return;
    }
    allocated = want;
#else
    (void)size;
#endif
  }

  int fd = -1;
  std::string path, temp;
  /// Bytes written, and the size the file was given ahead of them.
  uint64_t offset = 0, allocated = 0;
  bool reserving = true;
};

/// The output stream: kept in memory while small, so that nothing is
/// opened before the run has an output; a large one goes to its file (the
/// temporary one beside the target) as it comes, so that it never sits
/// whole in memory. Its buffer is lent to the stream, whose `<<` operators
/// fill it directly; once the file is open, a large piece goes to it as it
/// is, not copied through the buffer.
class OutputSink : public raw_ostream {
public:
  explicit OutputSink(std::string requested)
      : requested(std::move(requested)), buffer(new char[kSize]) {
    setBuffer(buffer.get(), buffer.get() + kSize);
  }

  void write(const char* data, size_t size) override {
    bool fits = size <= static_cast<size_t>(bufEnd - bufCur);
    if (!fits || (opened && size >= kLargePiece)) {
      drain();
      if (size >= kLargePiece) {
        put(data, size);
        return;
      }
    }
    std::memcpy(bufCur, data, size);
    bufCur += size;
  }
  uint64_t tell() const override {
    return written + static_cast<uint64_t>(bufCur - bufStart);
  }

  /// Writes what is left and puts the file in place; false with errno set
  /// when the output could not be written.
  bool finish() {
    drain();
    if (failed) {
      errno = error;
      return false;
    }
    if (!file.commit()) {
      failed = true;
      error = errno;
      return false;
    }
    return true;
  }
  /// Leaves the target as it was.
  void discard() { file.abandon(); }

private:
  static constexpr size_t kSize = size_t(1) << 20;
  /// Once the file is open, pieces of this size or more are not copied.
  static constexpr size_t kLargePiece = size_t(1) << 16;

  void drain() {
    put(bufStart, static_cast<size_t>(bufCur - bufStart));
    bufCur = bufStart;
  }
  /// Writes `size` bytes to the file, opened on first use.
  void put(const char* data, size_t size) {
    if (!opened && !failed) {
      opened = true;
      if (!file.open(requested)) {
        failed = true;
        error = errno;
      }
    }
    if (!failed && !file.write(data, size)) {
      failed = true;
      error = errno;
    }
    written += size;
  }

  std::string requested;
  OutputFile file;
  std::unique_ptr<char[]> buffer;
  uint64_t written = 0;
  bool opened = false, failed = false;
  int error = 0;
};

/// The first byte that a buffer which is not bytecode cannot hold as text:
/// a control character other than the blanks (the printer escapes every
/// one, and binary files nearly always have some).
bool isNonTextByte(unsigned char c) {
  // The blanks are '\t' to '\r' (9 to 13). No short-circuit: the block
  // loop below stays branch-free.
  return (c < 9) | (static_cast<unsigned char>(c - 14) < 18) | (c == 0x7f);
}
std::optional<size_t> findNonTextByte(StringRef buffer) {
  // Blocks of bytes are checked without a branch per byte (which the
  // compiler turns into vector compares), then the block that holds one
  // byte by byte.
  constexpr size_t kBlock = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  size_t size = buffer.size(), i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    unsigned char any = 0;
    for (size_t j = 0; j < kBlock; ++j)
      any |= static_cast<unsigned char>(isNonTextByte(bytes[i + j]));
    if (any)
      break;
  }
  for (; i < size; ++i)
    if (isNonTextByte(bytes[i]))
      return i;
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

/// What the last buffer leaves for the system to free at exit; still
/// reachable, so that leak checkers do not count it.
struct LeftAtExit {
  Operation* module = nullptr;
  ZelkorContext* context = nullptr;
};
LeftAtExit leftAtExit;

/// Reads, verifies, transforms and prints one buffer; returns success and
/// appends the output. With `leaveAtExit` the module and the context are
/// not freed: the process ends soon after and the system takes its memory
/// back at once. A parsed module keeps nothing of its text, so `input`,
/// when given, is released once a text buffer is parsed (unless the
/// expected diagnostics still need it), before the module is printed.
bool processBuffer(StringRef buffer, unsigned firstLine,
                   const std::string& sourceName, const Options& options,
                   raw_ostream& output, bool leaveAtExit,
                   InputBuffer* input = nullptr) {
  auto ctxOwner = std::make_unique<ZelkorContext>();
  ZelkorContext& ctx = *ctxOwner;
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
  if (isBytecode(buffer)) {
    top = readBytecode(buffer, &ctx, sourceName);
  } else {
    if (input && !verifier) {
      // Nothing needs the text once read: its pages go as the parser
      // passes them, and the rest once it is done.
      top = parseSourceString(
          buffer, &ctx, sourceName, firstLine,
          [&](size_t offset) { input->dropBefore(buffer.data() + offset); });
      input->release();
      buffer = StringRef();
    } else {
      top = parseSourceString(buffer, &ctx, sourceName, firstLine);
    }
  }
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
    raw_ostream& os = output;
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
  if (leaveAtExit)
    leftAtExit.module = top.release();
  top.reset();

  if (verifier)
    ok = succeeded(verifier->verify(errs()));
  verifier.reset();
  handler.reset();
  if (leaveAtExit)
    leftAtExit.context = ctxOwner.release();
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

  OutputSink output(options.output);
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
                       kLeaveMemoryAtExit, &input);
  }

  outs().flush();
  // A failed run leaves an output file as it was; on standard output it
  // shows what it made.
  if (!ok && options.output != "-") {
    output.discard();
    return 1;
  }
  if (!output.finish()) {
    errs() << "shard-tool: cannot write '" << options.output
           << "': " << std::strerror(errno) << "\n";
    return 1;
  }
  return ok ? 0 : 1;
}
