// The output streams.

#include "zelkor/Support/RawOstream.h"

#include <charconv>
#include <cstdio>
#include <unistd.h>

namespace zelkor {

raw_ostream& raw_ostream::operator<<(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  write(buf, static_cast<size_t>(r.ptr - buf));
  return *this;
}

raw_ostream& raw_ostream::operator<<(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  write(buf, static_cast<size_t>(r.ptr - buf));
  return *this;
}

raw_ostream& raw_ostream::operator<<(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof(buf), "%g", v);
  write(buf, static_cast<size_t>(n));
  return *this;
}

raw_ostream& raw_ostream::indent(unsigned n) {
  static const char spaces[] = "                                ";
  while (n > 0) {
    unsigned chunk = n < 32 ? n : 32;
    write(spaces, chunk);
    n -= chunk;
  }
  return *this;
}

void raw_fd_ostream::write(const char* data, size_t size) {
  buffer.append(data, size);
  if (buffer.size() >= (1u << 16))
    flush();
}

void raw_fd_ostream::flush() {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  written += buffer.size();
  buffer.clear();
}

raw_ostream& outs() {
  static raw_fd_ostream stream(1);
  return stream;
}

raw_ostream& errs() {
  // Standard error is written through at once so that messages are never
  // lost to a later abort.
  struct Unbuffered : raw_ostream {
    uint64_t count = 0;
    void write(const char* data, size_t size) override {
      size_t done = 0;
      while (done < size) {
        ssize_t n = ::write(2, data + done, size - done);
        if (n <= 0)
          break;
        done += static_cast<size_t>(n);
      }
      count += size;
    }
    uint64_t tell() const override { return count; }
  };
  static Unbuffered stream;
  return stream;
}

} // namespace zelkor
