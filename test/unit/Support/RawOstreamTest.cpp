// Integers are written in decimal whatever their size, through a stream
// with a buffer of its own as through one without; text of every short
// length is copied whole; a string stream takes a hint of what follows.

#include "zelkor/Support/RawOstream.h"

#include "TestHelpers/BufferStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace zelkor;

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
      test::BufferStream buffered(b, 7);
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

// Short pieces are copied into the buffer by size class (up to 3, 7, 16
// bytes, longer); numbers and short indents go there in one copy of a fixed
// size when the buffer has room for it. Every length and every position near
// the end of the buffer must give the text unchanged.
TEST(RawOstreamTest, BufferedPiecesOfEveryLengthArriveWhole) {
  const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  for (size_t offset = 0; offset < 70; ++offset) {
    std::string expected = std::string(offset, '.'), got;
    {
      test::BufferStream os(got, 64);
      os << std::string_view(expected);
      for (size_t n = 0; n <= source.size(); ++n) {
        os << std::string_view(source).substr(0, n) << '|'
           << static_cast<uint64_t>(n * 7919) << ' ' << -static_cast<int>(n);
        os.indent(static_cast<unsigned>(n));
        expected += source.substr(0, n) + "|" + std::to_string(n * 7919) + " " +
                    std::to_string(-static_cast<int>(n)) + std::string(n, ' ');
      }
    }
    EXPECT_EQ(got, expected) << "after " << offset << " bytes";
  }
}

TEST(RawOstreamTest, AStringStreamMakesRoomForWhatFollows) {
  std::string out = "abc";
  raw_string_ostream os(out);
  os.reserveExtra(1000);
  EXPECT_GE(out.capacity(), 1003u);
  EXPECT_EQ(out, "abc");
  // More than a string can hold is only a hint too.
  os.reserveExtra(std::numeric_limits<uint64_t>::max());
  os.reserveExtra(out.max_size());
  os << "de";
  EXPECT_EQ(out, "abcde");
}
