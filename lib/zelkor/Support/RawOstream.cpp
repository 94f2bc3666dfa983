// The output streams.

#include "zelkor/Support/RawOstream.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace zelkor {

namespace {
/// Writes `v` in decimal ending at `end`; returns the first digit.
char* formatDecimalBackwards(char* end, uint64_t v) {
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324"
      "25262728293031323334353637383940414243444546474849"
      "50515253545556575859606162636465666768697071727374"
      "75767778798081828384858687888990919293949596979899";
  char* p = end;
  while (v >= 100) {
    unsigned i = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    *--p = pairs[i + 1];
    *--p = pairs[i];
  }
  if (v >= 10) {
    unsigned i = static_cast<unsigned>(v) * 2;
    *--p = pairs[i + 1];
    *--p = pairs[i];
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}
} // namespace

raw_ostream& raw_ostream::writeNumber(uint64_t magnitude, bool negative) {
  // Room after the digits lets them go to the buffer in one copy of a
  // fixed size.
  char buf[48];
  char* end = buf + 24;
  char* p = formatDecimalBackwards(end, magnitude);
  if (negative)
    *--p = '-';
  size_t n = static_cast<size_t>(end - p);
  if (static_cast<size_t>(bufEnd - bufCur) >= 24) {
    __builtin_memcpy(bufCur, p, 24);
    bufCur += n;
    return *this;
  }
  return *this << std::string_view(p, n);
}

void raw_string_ostream::reserveExtra(uint64_t size) {
  if (size > target.max_size() - target.size())
    return;
  size_t wanted = target.size() + static_cast<size_t>(size);
  if (wanted <= target.capacity())
    return;
  // Only a hint: without the memory, the string grows as it would have.
  try {
    target.reserve(wanted);
  } catch (const std::bad_alloc&) {
  }
}

raw_ostream& raw_ostream::operator<<(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof(buf), "%g", v);
  write(buf, static_cast<size_t>(n));
  return *this;
}

raw_ostream& raw_ostream::writeSpaces(unsigned n) {
  static const char spaces[] = "                                ";
  while (n > 0) {
    unsigned chunk = n < 32 ? n : 32;
    *this << std::string_view(spaces, chunk);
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
