// The parser's table of value names grows with the number of names, not
// with what they spell: a large number in a name costs one slot, in every
// scope that holds it.

#include "../../../lib/zelkor/AsmParser/OperationParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelkor;
using zelkor::asmparser::ValueNameScope;

namespace {

TEST(ValueNameScopeTest, LargeNumberedNamesTakeOneSlotEach) {
  const std::vector<std::string> names = {
      "%9999999", "%0", "%4294967295", "%99999999999999999999", "%1", "%x"};
  ValueNameScope scope;
  scope.enterRegion();
  for (const std::string& name : names) {
    bool again = true;
    ASSERT_NE(scope.define(name, SMLoc{}, Value(), 1, again), nullptr);
    EXPECT_FALSE(again) << name;
  }
  EXPECT_LE(scope.getTableCapacity(), 64u);
  for (const std::string& name : names)
    EXPECT_NE(scope.lookup(name), nullptr) << name;
  EXPECT_EQ(scope.lookup("%999999"), nullptr);
  EXPECT_EQ(scope.lookup("%2"), nullptr);

  bool again = false;
  scope.define("%9999999", SMLoc{}, Value(), 1, again);
  EXPECT_TRUE(again);

  // A reused scope starts empty and small.
  scope.reset();
  EXPECT_EQ(scope.lookup("%9999999"), nullptr);
  EXPECT_LE(scope.getTableCapacity(), 64u);
}

TEST(ValueNameScopeTest, NamesOfAClosedRegionCanBeDefinedAgain) {
  ValueNameScope scope;
  scope.enterRegion();
  bool again = false;
  scope.define("%a", SMLoc{}, Value(), 1, again);
  scope.enterRegion();
  scope.define("%7000000", SMLoc{}, Value(), 1, again);
  EXPECT_NE(scope.lookup("%7000000"), nullptr);
  scope.exitRegion();
  EXPECT_EQ(scope.lookup("%7000000"), nullptr);
  EXPECT_NE(scope.lookup("%a"), nullptr);
  scope.define("%7000000", SMLoc{}, Value(), 1, again);
  EXPECT_FALSE(again);
}

TEST(ValueNameScopeTest, CrowdedTableFindsEveryName) {
  // Runs of numbered names of several stems land on each other's slots;
  // every name must still find its own entry, also after the table grew.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i)
    for (const char* stem : {"%c", "%x_", "%", "%arg"})
      names.push_back(stem + std::to_string(i * 7 % 3001));
  ValueNameScope scope;
  scope.enterRegion();
  for (size_t i = 0; i < names.size(); ++i) {
    bool again = true;
    ValueNameScope::Entry* e = scope.define(
        names[i], SMLoc{}, Value(), static_cast<uint32_t>(i % 5 + 1), again);
    ASSERT_FALSE(again) << names[i];
    EXPECT_EQ(e->getName(), names[i]);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ValueNameScope::Entry* e = scope.lookup(names[i]);
    ASSERT_NE(e, nullptr) << names[i];
    EXPECT_EQ(e->getName(), names[i]);
    EXPECT_EQ(e->getCount(), i % 5 + 1) << names[i];
    EXPECT_EQ(e->getLoc().getPointer(), names[i].data());
  }
  EXPECT_EQ(scope.lookup("%c3001"), nullptr);
  EXPECT_EQ(scope.lookup("%arg"), nullptr);
}

TEST(ValueNameScopeTest, InPlaceDefinitionsFallBackWhereTheyMust) {
  // As the op parser defines: in place when it can, else through `define`.
  // The names cross every boundary of the in-place path: long names, the
  // table's growth, the first block of entries, nested regions, names
  // defined already and names of a closed region defined again.
  // The scope points at the names' text, which outlives it.
  const std::string inner = "%inner", shortName = "%v1";
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i)
    names.push_back((i % 3 ? "%v" : "%a_rather_long_name_") +
                    std::to_string(i));
  ValueNameScope scope;
  auto defineName = [&](StringRef name, uint32_t count) {
    if (scope.defineInPlace(name, Value(), count))
      return false;
    bool again = false;
    scope.define(name, SMLoc{}, Value(), count, again);
    return again;
  };
  scope.enterRegion();
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(defineName(names[i], i % 4 + 1)) << names[i];
    if (i == 40) {
      scope.enterRegion();
      EXPECT_FALSE(defineName(inner, 2));
      EXPECT_TRUE(defineName(shortName, 1));
      scope.exitRegion();
      EXPECT_EQ(scope.lookup(inner), nullptr);
      EXPECT_FALSE(defineName(inner, 3));
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ValueNameScope::Entry* e = scope.lookup(names[i]);
    ASSERT_NE(e, nullptr) << names[i];
    EXPECT_EQ(e->getCount(), i % 4 + 1) << names[i];
    EXPECT_TRUE(defineName(names[i], 1)) << names[i];
  }
  ASSERT_NE(scope.lookup(inner), nullptr);
  EXPECT_EQ(scope.lookup(inner)->getCount(), 3u);
}

} // namespace
