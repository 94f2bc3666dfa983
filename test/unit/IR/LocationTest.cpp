// File-line-column locations: one storage per file, line and column,
// whatever order they are asked for in.

#include "zelkor/IR/BuiltinOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace zelkor;

namespace {

using Key = std::tuple<std::string, unsigned, unsigned>;

/// Asks for every key in order and checks that each key always gives the
/// same location, that distinct keys give distinct ones, and that each
/// reads back as asked. `throughFile`: asks through the location of the
/// same file given last, when there is one, rather than by name.
void checkUniqued(ZelkorContext& ctx, const std::vector<Key>& keys,
                  const std::string& what, bool throughFile) {
  std::map<Key, const void*> seen;
  std::map<const void*, Key> owner;
  std::map<std::string, FileLineColLoc> lastOfFile;
  for (const auto& [file, line, column] : keys) {
    auto last = lastOfFile.find(file);
    FileLineColLoc loc = throughFile && last != lastOfFile.end()
                             ? FileLineColLoc::get(last->second, line, column)
                             : FileLineColLoc::get(&ctx, file, line, column);
    lastOfFile.insert_or_assign(file, loc);
    ASSERT_EQ(loc.getFilename(), file) << what;
    ASSERT_EQ(loc.getLine(), line) << what;
    ASSERT_EQ(loc.getColumn(), column) << what;
    Key key{file, line, column};
    auto [it, fresh] = seen.emplace(key, loc.getAsOpaquePointer());
    ASSERT_EQ(it->second, loc.getAsOpaquePointer())
        << what << ": " << file << ":" << line << ":" << column
        << " gave another location the second time";
    if (fresh) {
      auto [o, ownerFresh] = owner.emplace(loc.getAsOpaquePointer(), key);
      ASSERT_TRUE(ownerFresh)
          << what << ": " << file << ":" << line << ":" << column
          << " gave the location of " << std::get<0>(o->second) << ":"
          << std::get<1>(o->second) << ":" << std::get<2>(o->second);
    }
  }
}

std::vector<Key> inOrder(const std::string& file, unsigned from, unsigned n,
                         unsigned step = 1) {
  std::vector<Key> keys;
  for (unsigned i = 0; i < n; ++i)
    keys.push_back({file, from + i * step, 1 + i % 3});
  return keys;
}

std::vector<Key> concat(std::vector<std::vector<Key>> parts) {
  std::vector<Key> all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

/// The keys of `parts` taken in turn, one from each that has any left.
std::vector<Key> interleaved(std::vector<std::vector<Key>> parts) {
  std::vector<Key> all;
  size_t total = concat(parts).size();
  for (size_t i = 0; all.size() < total; ++i)
    for (const auto& p : parts)
      if (i < p.size())
        all.push_back(p[i]);
  return all;
}

/// The places of `n` functions of ten lines as the parser asks for them: an
/// op with a region after the ops in it, two deep.
std::vector<Key> regionsLast(unsigned n) {
  std::vector<Key> keys;
  for (unsigned f = 0; f < n; ++f) {
    unsigned first = 1 + f * 10;
    for (unsigned line : {2, 3, 5, 6, 4, 7, 8, 9, 1})
      keys.push_back({"a.zir", first + line - 1, 3});
  }
  return keys;
}

std::vector<Key> reversed(std::vector<Key> keys) {
  return std::vector<Key>(keys.rbegin(), keys.rend());
}

std::vector<Key> shuffled(std::vector<Key> keys, unsigned seed) {
  std::mt19937 rng(seed);
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

TEST(LocationTest, EveryOrderGivesOneLocationPerKey) {
  // Enough keys that a file's locations span several runs of storage.
  std::vector<Key> many = inOrder("a.zir", 1, 9000);
  const unsigned kMax = UINT32_MAX;
  struct Case {
    const char* what;
    std::vector<Key> keys;
  } cases[] = {
      {"in order, then again in order", concat({many, many})},
      {"in order, then backwards", concat({many, reversed(many)})},
      {"backwards first", concat({reversed(many), many})},
      {"shuffled, then in order", concat({shuffled(many, 1), many})},
      {"in order, then shuffled", concat({many, shuffled(many, 2)})},
      {"every other line, then the lines between",
       concat({inOrder("a.zir", 1, 3000, 2), inOrder("a.zir", 2, 3000, 2),
               inOrder("a.zir", 1, 6000)})},
      {"several columns of one line, out of order",
       {{"a.zir", 5, 9},
        {"a.zir", 5, 3},
        {"a.zir", 5, 12},
        {"a.zir", 5, 3},
        {"a.zir", 4, 100},
        {"a.zir", 5, 9},
        {"a.zir", 6, 1},
        {"a.zir", 5, 12},
        {"a.zir", 4, 100}}},
      {"two files in turn",
       concat(
           {inOrder("a.zir", 1, 50), inOrder("b.zir", 1, 50),
            shuffled(concat({inOrder("a.zir", 1, 50), inOrder("b.zir", 1, 50)}),
                     3)})},
      {"ops with regions after their ops, twice",
       concat({regionsLast(1000), regionsLast(1000)})},
      {"ops with regions after their ops, then all in order",
       concat({regionsLast(1000), inOrder("a.zir", 1, 10000, 1),
               shuffled(regionsLast(1000), 4)})},
      {"two files in turn, then a third between them",
       interleaved({inOrder("a.zir", 1, 40), inOrder("b.zir", 1, 40),
                    concat({inOrder("a.zir", 1, 10), inOrder("c.zir", 1, 20),
                            inOrder("b.zir", 30, 20)})})},
      {"the same line and column in many files",
       {{"a.zir", 7, 7},
        {"b.zir", 7, 7},
        {"c.zir", 7, 7},
        {"", 7, 7},
        {"a.zir", 7, 7},
        {"", 7, 7},
        {"c.zir", 7, 7},
        {"b.zir", 7, 7}}},
      {"the ends of the ranges",
       {{"a.zir", kMax, kMax},
        {"a.zir", 0, 0},
        {"a.zir", 0, kMax},
        {"a.zir", 1, 0},
        {"a.zir", kMax, 0},
        {"a.zir", kMax - 1, kMax},
        {"a.zir", 0, 0},
        {"a.zir", kMax, kMax},
        {"a.zir", 1, 0},
        {"a.zir", 0, kMax}}},
      {"far lines, both ways",
       {{"a.zir", 4000000000u, 1},
        {"a.zir", 1, 1},
        {"a.zir", 2000000000u, 1},
        {"a.zir", 4000000000u, 1},
        {"a.zir", 3, 1},
        {"a.zir", 2000000000u, 1},
        {"a.zir", 1, 1}}},
  };
  for (const Case& c : cases) {
    for (bool throughFile : {false, true}) {
      ZelkorContext ctx;
      checkUniqued(ctx, c.keys,
                   std::string(c.what) +
                       (throughFile ? ", through a file" : ""),
                   throughFile);
    }
  }
}

TEST(LocationTest, FileNameIsComparedNotItsAddress) {
  ZelkorContext ctx;
  // One buffer, rewritten between calls: the same address and length, but
  // another file.
  std::string name = "a.zir";
  FileLineColLoc a = FileLineColLoc::get(&ctx, name, 3, 4);
  name[0] = 'b';
  FileLineColLoc b = FileLineColLoc::get(&ctx, name, 3, 4);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.getFilename(), "a.zir");
  EXPECT_EQ(b.getFilename(), "b.zir");
  name[0] = 'a';
  EXPECT_EQ(FileLineColLoc::get(&ctx, name, 3, 4), a);
  // A name given as the filename of a location finds that location's file.
  EXPECT_EQ(FileLineColLoc::get(&ctx, b.getFilename(), 3, 4), b);
  EXPECT_EQ(FileLineColLoc::get(&ctx, "a.zirx", 3, 4).getFilename(), "a.zirx");
  // So does a location: its file's record, whichever file was asked last,
  // in order or not.
  EXPECT_EQ(FileLineColLoc::get(a, 3, 4), a);
  EXPECT_EQ(FileLineColLoc::get(a, 9, 1),
            FileLineColLoc::get(&ctx, "a.zir", 9, 1));
  EXPECT_EQ(FileLineColLoc::get(b, 1, 1).getFilename(), "b.zir");
  EXPECT_EQ(FileLineColLoc::get(&ctx, "b.zir", 1, 1),
            FileLineColLoc::get(b, 1, 1));
}

TEST(LocationTest, ContextsKeepTheirOwnLocations) {
  ZelkorContext first, second;
  FileLineColLoc a = FileLineColLoc::get(&first, "a.zir", 1, 1);
  FileLineColLoc b = FileLineColLoc::get(&second, "a.zir", 1, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.getContext(), &first);
  EXPECT_EQ(b.getContext(), &second);
  EXPECT_TRUE(isa<LocationAttr>(Attribute(b)));
  EXPECT_EQ(FileLineColLoc::get(&first, "a.zir", 1, 1), a);
}

TEST(LocationTest, EachFilesLocationsAreOfTheOneClass) {
  // A location's file record is its class record too.
  ZelkorContext ctx;
  Attribute unknown = UnknownLoc::get(&ctx);
  for (const char* file : {"a.zir", "", "b.zir"}) {
    for (FileLineColLoc loc : {FileLineColLoc::get(&ctx, file, 2, 3),
                               FileLineColLoc::get(&ctx, file, 1, 1)}) {
      EXPECT_TRUE(isa<FileLineColLoc>(Attribute(loc))) << file;
      EXPECT_EQ(loc.getTypeID(), FileLineColLoc::getTypeID()) << file;
      EXPECT_EQ(loc.getKindName(), FileLineColLoc::name) << file;
      EXPECT_EQ(&loc.getDialect(), &unknown.getDialect()) << file;
      EXPECT_EQ(loc.getContext(), &ctx) << file;
      EXPECT_EQ(loc.getFilename(), file);
    }
  }
}

} // namespace
