// The tokens of the text form. Away from the end of its range the lexer
// reads the common tokens without bound checks, and near the end with them:
// every text must split the same way wherever it lies, and never be read
// past its end.

#include "../../../lib/zelkor/AsmParser/Lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace zelkor;
using zelkor::asmparser::Lexer;
using zelkor::asmparser::Token;

namespace {

/// The tokens of `text`, each as `kind:spelling` (punctuation as itself),
/// separated by spaces; an error token also shows the lexer's message.
std::string tokensOf(const char* begin, const char* end) {
  static const char* const kNames[] = {"eof",  "error", "id",      "at",
                                       "hash", "bang",  "percent", "caret",
                                       "int",  "float", "string"};
  Lexer lexer(begin, end);
  std::string out;
  for (Token t = lexer.lexToken(); t.isNot(Token::eof); t = lexer.lexToken()) {
    if (!out.empty())
      out += ' ';
    if (t.kind() <= Token::string) {
      out += kNames[t.kind()];
      out += ':';
    }
    out += t.spelling();
    if (t.is(Token::error)) {
      out += '[';
      out += lexer.getErrorMessage();
      out += ']';
    }
  }
  return out;
}

TEST(LexerTest, TokensAreTheSameWhereverTheTextEnds) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  // Each text is shorter than the room that the fast path needs, so that
  // every token is read both ways.
  const Case cases[] = {
      {"a abcdefghijklmnopq", "id:a id:abcdefghijklmnopq"},
      {"abcdefghijklmnopqrstuvwxyz0._$", "id:abcdefghijklmnopqrstuvwxyz0._$"},
      {"shard.process_multi_index(x)", "id:shard.process_multi_index ( id:x )"},
      {"%0 %12x %a-1 %-x %$y %.z %",
       "percent:%0 percent:%12 id:x percent:%a-1 percent:%-x percent:%$y "
       "percent:%.z error:%[expected a value name after '%']"},
      {"%abcdefghijklmnopqrstu-vw", "percent:%abcdefghijklmnopqrstu-vw"},
      {"^bb0 ^bb.1-x ^",
       "caret:^bb0 caret:^bb.1-x error:^[expected a block name after '^']"},
      {"@grid0 @\"a b\" @x::@y @1",
       "at:@grid0 at:@\"a b\" at:@x :: at:@y "
       "error:@[expected a symbol name after '@'] int:1"},
      {"@abcdefghijklmnopqrstuvwxyz", "at:@abcdefghijklmnopqrstuvwxyz"},
      {"!shard.sharding !t.x<4> !1",
       "bang:!shard.sharding bang:!t.x < int:4 > "
       "error:![expected a type name after '!'] int:1"},
      {"#1 #map #",
       "hash:#1 hash:#map error:#[expected an attribute name after '#']"},
      {"0 42 0x2A 0x 0xg 12x4 4x8xf32",
       "int:0 int:42 int:0x2A int:0 id:x int:0 id:xg int:12 id:x4 int:4 "
       "id:x8xf32"},
      {"12345678901234567890123", "int:12345678901234567890123"},
      {"1.5 2. 1.5e-3 1.5E+10 1.5e",
       "float:1.5 float:2. float:1.5e-3 float:1.5E+10 float:1.5 id:e"},
      {"3.0f 1.e5", "float:3.0 id:f float:1.e5"},
      {"a: b :: -> - + ( ) [ ] { }", "id:a : id:b :: -> - + ( ) [ ] { }"},
      {"< > , = ? *", "< > , = ? *"},
      {"\t\r\n  x // note\n  y//\n", "id:x id:y"},
      {"\"s\\\"t\\n\\41\" \"open\nx",
       "string:\"s\\\"t\\n\\41\" "
       "error:\"open[expected '\"' to end the string literal] id:x"},
      {"a / b \x01 c", "id:a error:/[unexpected character '/'] id:b "
                       "error:\x01[unexpected character] id:c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t size = std::strlen(c.text);
    // Followed by 0 to 40 blanks, in a buffer of exactly that size, so that
    // each token meets the end of the room at every distance and a read
    // past the end is caught by the sanitizers.
    for (size_t blanks = 0; blanks <= 40; ++blanks) {
      SCOPED_TRACE(blanks);
      std::unique_ptr<char[]> buffer(new char[size + blanks]);
      std::memcpy(buffer.get(), c.text, size);
      std::memset(buffer.get() + size, ' ', blanks);
      EXPECT_EQ(tokensOf(buffer.get(), buffer.get() + size + blanks), c.tokens);
    }
  }
}

} // namespace
