// The parser's line index answers positions on the line it last found
// without looking at the text, and walks to any other line, forwards or
// back.

#include "../../../lib/zelkor/AsmParser/Parser.h"

#include <gtest/gtest.h>

#include <string>

using zelkor::asmparser::LineIndex;

namespace {

TEST(LineIndexTest, LinesAndColumnsInAnyOrder) {
  const std::string text = "ab\n\ncd\nef";
  struct Case {
    size_t offset;
    unsigned line, column;
  };
  // The `\n` ending a line is on that line; the end of a text without a
  // final `\n` is on its last line; some steps go back.
  const Case cases[] = {{0, 5, 1}, {2, 5, 3}, {1, 5, 2}, {3, 6, 1},
                        {5, 7, 2}, {9, 8, 3}, {8, 8, 2}, {4, 7, 1},
                        {0, 5, 1}, {6, 7, 3}, {7, 8, 1}};
  LineIndex index(text.data(), text.data() + text.size(), 5);
  for (const Case& c : cases) {
    auto [line, column] = index.lookup(text.data() + c.offset);
    EXPECT_EQ(line, c.line) << c.offset;
    EXPECT_EQ(column, c.column) << c.offset;
  }
}

TEST(LineIndexTest, EmptyAndNewlineOnlyTexts) {
  const char empty[] = "";
  LineIndex none(empty, empty, 1);
  EXPECT_EQ(none.lookup(empty), std::make_pair(1u, 1u));

  const std::string newlines = "\n\n";
  LineIndex blank(newlines.data(), newlines.data() + newlines.size(), 1);
  EXPECT_EQ(blank.lookup(newlines.data() + 2), std::make_pair(3u, 1u));
  EXPECT_EQ(blank.lookup(newlines.data() + 1), std::make_pair(2u, 1u));
  EXPECT_EQ(blank.lookup(newlines.data()), std::make_pair(1u, 1u));
}

} // namespace
