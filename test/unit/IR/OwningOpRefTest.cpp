// The owning handle of a top-level op: who frees the op, on every path. A
// leak or a double free shows in the sanitizer build of these tests.

#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/IR/BuiltinOps.h"
#include "zelkor/IR/ZelkorContext.h"

#include <gtest/gtest.h>

using namespace zelkor;

namespace {

class OwningOpRefTest : public ::testing::Test {
protected:
  ModuleOp newModule(StringRef name) {
    return ModuleOp::create(UnknownLoc::get(&ctx), name);
  }

  ZelkorContext ctx;
};

TEST_F(OwningOpRefTest, AnEmptyHandleOwnsNothing) {
  OwningOpRef<> none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), nullptr);
  OwningOpRef<ModuleOp> noModule = nullptr;
  EXPECT_FALSE(noModule);
  EXPECT_FALSE(noModule.get());
  none.reset();
}

TEST_F(OwningOpRefTest, MovingHandsTheOpOverAndFreesWhatWasOwned) {
  OwningOpRef<> a(newModule("a").getOperation());
  OwningOpRef<> b(newModule("b").getOperation());
  Operation* first = a.get();
  b = std::move(a); // frees @b
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), first);
  OwningOpRef<> c(std::move(b));
  EXPECT_FALSE(b);
  EXPECT_EQ(c.get(), first);
  EXPECT_EQ(cast<ModuleOp>(c.get()).getName(), std::optional<StringRef>("a"));
}

TEST_F(OwningOpRefTest, ReleaseGivesUpOwnership) {
  OwningOpRef<> owner(newModule("m").getOperation());
  Operation* op = owner.release();
  EXPECT_FALSE(owner);
  ASSERT_NE(op, nullptr);
  op->destroy();
}

TEST_F(OwningOpRefTest, AnOpClassHandleReachesTheClassAndTheOperation) {
  OwningOpRef<ModuleOp> module(newModule("m"));
  ASSERT_TRUE(module);
  EXPECT_EQ(module->getName(), std::optional<StringRef>("m"));
  EXPECT_TRUE(module->getBody()->empty());
  ModuleOp same = *module;
  EXPECT_EQ(same, module.get());
  module.reset(newModule("n")); // frees @m
  EXPECT_EQ(module->getName(), std::optional<StringRef>("n"));
}

} // namespace
