// Lean output streams to strings, files and the standard streams.
#ifndef ZELKOR_SUPPORT_RAWOSTREAM_H
#define ZELKOR_SUPPORT_RAWOSTREAM_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

/// A lean output stream: text is appended to a sink. The printers write
/// through it so that a whole module is printed with few allocations.
///
/// A stream may offer a buffer (`setBuffer`): the `<<` operators then copy
/// into it without a call while it has room, and call `write` otherwise;
/// such a stream's `write`, `tell` and `flush` account for what the buffer
/// holds.
class raw_ostream {
public:
  virtual ~raw_ostream() = default;

  virtual void write(const char* data, size_t size) = 0;
  /// The number of characters written so far.
  virtual uint64_t tell() const = 0;
  virtual void flush() {}
  /// A hint that about `size` more bytes will follow: a stream that keeps
  /// what it is given in growing storage may make room for them at once,
  /// instead of growing (and copying) step by step.
  virtual void reserveExtra(uint64_t size) { (void)size; }
  /// The size of the buffer the stream offers (0 for none).
  size_t getBufferSize() const {
    return static_cast<size_t>(bufEnd - bufStart);
  }

  // In line wherever used: most pieces are literals, whose length and copy
  // then fold to a few instructions.
  [[gnu::always_inline]] raw_ostream& operator<<(std::string_view s) {
    if (s.size() <= static_cast<size_t>(bufEnd - bufCur)) {
      copyBytes(bufCur, s.data(), s.size());
      bufCur += s.size();
      return *this;
    }
    write(s.data(), s.size());
    return *this;
  }
  [[gnu::always_inline]] raw_ostream& operator<<(const char* s) {
    return *this << std::string_view(s);
  }
  raw_ostream& operator<<(const std::string& s) {
    return *this << std::string_view(s);
  }
  raw_ostream& operator<<(char c) {
    if (bufCur != bufEnd) {
      *bufCur++ = c;
      return *this;
    }
    write(&c, 1);
    return *this;
  }
  // Most numbers in the text are a digit or two: those are stored in line.
  raw_ostream& operator<<(int64_t v) {
    if (static_cast<uint64_t>(v) < 100)
      return writeSmallNumber(static_cast<unsigned>(v));
    return writeNumber(
        v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), v < 0);
  }
  raw_ostream& operator<<(uint64_t v) {
    if (v < 100)
      return writeSmallNumber(static_cast<unsigned>(v));
    return writeNumber(v, false);
  }
  raw_ostream& operator<<(int v) { return *this << static_cast<int64_t>(v); }
  raw_ostream& operator<<(unsigned v) {
    return *this << static_cast<uint64_t>(v);
  }
  raw_ostream& operator<<(long long v) {
    return *this << static_cast<int64_t>(v);
  }
  raw_ostream& operator<<(unsigned long long v) {
    return *this << static_cast<uint64_t>(v);
  }
  raw_ostream& operator<<(double v);
  raw_ostream& indent(unsigned n) {
    // Most indents are short: one store of a fixed size while the buffer
    // has room (what lies past the spaces is written over next).
    if (n <= 32 && static_cast<size_t>(bufEnd - bufCur) >= 32) {
      __builtin_memset(bufCur, ' ', 32);
      bufCur += n;
      return *this;
    }
    return writeSpaces(n);
  }

  /// Where `n` bytes may be stored straight into the buffer, or null when
  /// it has less room; `commitTo` then marks where the text stored ends.
  /// For text of a known largest size, stored without a check per piece.
  char* roomFor(size_t n) {
    return static_cast<size_t>(bufEnd - bufCur) >= n ? bufCur : nullptr;
  }
  void commitTo(char* end) { bufCur = end; }

  /// Copies `n` bytes; most writes are a few bytes long, which a call to
  /// `memcpy` would cost more than the copy. Also for other short copies
  /// of text on their way to a stream.
  static void copyBytes(char* dst, const char* src, size_t n) {
    if (n > 16) {
      __builtin_memcpy(dst, src, n);
    } else if (n >= 8) {
      // Two copies of eight bytes that overlap as needed.
      uint64_t head, tail;
      __builtin_memcpy(&head, src, 8);
      __builtin_memcpy(&tail, src + n - 8, 8);
      __builtin_memcpy(dst, &head, 8);
      __builtin_memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      __builtin_memcpy(&head, src, 4);
      __builtin_memcpy(&tail, src + n - 4, 4);
      __builtin_memcpy(dst, &head, 4);
      __builtin_memcpy(dst + n - 4, &tail, 4);
    } else if (n != 0) {
      dst[0] = src[0];
      dst[n / 2] = src[n / 2];
      dst[n - 1] = src[n - 1];
    }
  }

protected:
  /// Lets the `<<` operators fill [begin, end) directly.
  void setBuffer(char* begin, char* end) {
    bufStart = bufCur = begin;
    bufEnd = end;
  }
  char* bufStart = nullptr;
  char* bufCur = nullptr;
  char* bufEnd = nullptr;

private:
  /// `v`, below 100.
  raw_ostream& writeSmallNumber(unsigned v) {
    if (bufEnd - bufCur < 2)
      return writeNumber(v, false);
    if (v < 10) {
      *bufCur++ = static_cast<char>('0' + v);
    } else {
      bufCur[0] = static_cast<char>('0' + v / 10);
      bufCur[1] = static_cast<char>('0' + v % 10);
      bufCur += 2;
    }
    return *this;
  }
  raw_ostream& writeNumber(uint64_t magnitude, bool negative);
  raw_ostream& writeSpaces(unsigned n);
};

/// Appends to a caller-owned string.
class raw_string_ostream : public raw_ostream {
public:
  explicit raw_string_ostream(std::string& target) : target(target) {}
  void write(const char* data, size_t size) override {
    target.append(data, size);
  }
  uint64_t tell() const override { return target.size(); }
  void reserveExtra(uint64_t size) override;
  std::string& str() { return target; }

private:
  std::string& target;
};

/// Writes to a file descriptor through an internal buffer.
class raw_fd_ostream : public raw_ostream {
public:
  explicit raw_fd_ostream(int fd) : fd(fd) {}
  ~raw_fd_ostream() override { flush(); }
  void write(const char* data, size_t size) override;
  uint64_t tell() const override { return written + buffer.size(); }
  void flush() override;

private:
  int fd;
  uint64_t written = 0;
  std::string buffer;
};

/// Standard output and standard error.
raw_ostream& outs();
raw_ostream& errs();

} // namespace zelkor

#endif
