// Test helper: a stream with a buffer of a chosen size, to reach the
// buffered fast paths of `raw_ostream` and their hand-over to `write` when
// the buffer has no room.
#ifndef ZELKOR_TEST_UNIT_TESTHELPERS_BUFFERSTREAM_H
#define ZELKOR_TEST_UNIT_TESTHELPERS_BUFFERSTREAM_H

#include "zelkor/Support/RawOstream.h"

#include <string>
#include <vector>

namespace zelkor::test {

/// Keeps what is written in a buffer of `size` bytes, handed on to
/// `target` whenever it has no room.
class BufferStream : public raw_ostream {
public:
  BufferStream(std::string& target, size_t size)
      : target(target), buffer(size) {
    setBuffer(buffer.data(), buffer.data() + size);
  }
  ~BufferStream() override { flush(); }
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
  std::vector<char> buffer;
};

} // namespace zelkor::test

#endif
