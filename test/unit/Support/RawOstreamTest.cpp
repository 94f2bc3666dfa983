// Integers are written in decimal whatever their size, through a stream
// with a buffer of its own as through one without.

#include "zelkor/Support/RawOstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace zelkor;

namespace {

/// A stream that offers a small buffer, to exercise the `<<` fast path and
/// its hand-over to `write` when the buffer is full.
class SmallBufferStream : public raw_ostream {
public:
  explicit SmallBufferStream(std::string& target) : target(target) {
    setBuffer(buffer, buffer + sizeof(buffer));
  }
  ~SmallBufferStream() override { flush(); }
  void write(const char* data, size_t size) override {
    flush();
    target.append(data, size);
  }
  uint64_t tell() const override {
    return target.size() + static_cast<uint64_t>(bufCur - bufStart);
  }
  void flush() override {
    target.append(bufStart, static_cast<size_t>(bufCur - bufStart));
    bufCur = bufStart;
  }

private:
  std::string& target;
  char buffer[7];
};

TEST(RawOstreamTest, WritesIntegersInDecimal) {
  const int64_t values[] = {0,
                            7,
                            -7,
                            10,
                            99,
                            100,
                            -1000,
                            123456789,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  for (int64_t v : values) {
    std::string a, b;
    raw_string_ostream plain(a);
    plain << v;
    {
      SmallBufferStream buffered(b);
      buffered << "<" << v << '>';
      EXPECT_EQ(buffered.tell(), std::to_string(v).size() + 2);
    }
    std::string digits = std::to_string(v);
    EXPECT_EQ(a, digits);
    EXPECT_EQ(b.substr(1, b.size() - 2), digits);
    EXPECT_EQ(b.front(), '<');
    EXPECT_EQ(b.back(), '>');
  }
  std::string u;
  raw_string_ostream os(u);
  os << std::numeric_limits<uint64_t>::max() << ' ' << 0u << ' ' << 42u;
  EXPECT_EQ(u, "18446744073709551615 0 42");
}

} // namespace
