// Inserting sharding annotations: after a definition for all its users, and
// before one use; what is already in place, what is created, where it goes,
// and the builder's insertion point afterwards.

#include "ShardTestFixture.h"

#include "shard/Sharding.h"

#include "zelkor/AsmParser/Parser.h"
#include "zelkor/Dialect/Func/FuncOps.h"

namespace zelkor::shard::test {
namespace {

// Runs the two functions that insert sharding annotations on small parsed functions and compares
// the printed result with an expected text. Both table tests follow one path: parse a case, find
// the tagged op, note the builder's insertion point, make the call, then check the point, the text
// and that the module verifies. Each case runs once with an insertion point and once without, on a
// freshly parsed module, since the call changes it. The last test calls both functions on ops that
// are in no block and expects no change.
class ShardingAnnotationTest : public ::testing::Test {
protected:
  ShardingAnnotationTest() {
    ctx.getOrLoadDialect<ShardDialect>();
    // The inputs also use arith.constant, which needs no load here because loading shard brings
    // arith with it.
    ctx.getOrLoadDialect<func::FuncDialect>();
  }
  /// Parses a module: the grid `@g` and the function `text`.
  void parse(StringRef text) {
    // The grid stands in front of each function so that `@g` resolves when the module is verified.
    // Its shape 2x3 has two dimensions, which gives the axes 0 and 1 used in the cases.
    std::string source = "shard.grid @g(shape = 2x3)\n" + std::string(text);
    module = parseSourceString(source, &ctx);
    // A fatal assertion needs a function that returns void, which is why the module is kept in a
    // member instead of being returned.
    ASSERT_TRUE(module) << source;
  }
  /// The op that carries the discardable attribute `tag`; "return" is the
  /// function's terminator.
  Operation* find(StringRef tag) {
    // The walk does not stop at a match, so the last op visited wins; a tag should therefore
    // appear once per input.
    Operation* found = nullptr;
    // Taken before the attribute search, since the return ops in the inputs carry no tag.
    if (tag == "return") {
      module->walk([&](Operation* op) {
        if (isa<func::ReturnOp>(op))
          found = op;
      });
      return found;
    }
    module->walk([&](Operation* op) {
      if (op->getDiscardableAttr(tag))
        found = op;
    });
    EXPECT_TRUE(found) << tag;
    return found;
  }
  /// The module's function as text, and whether it verifies.
  std::string function() {
    std::string text;
    raw_string_ostream os(text);
    Operation* f = nullptr;
    module->walk([&](Operation* op) {
      if (isa<func::FuncOp>(op))
        f = op;
    });
    // Printed before verifying, so that a failed verification can show the text that caused it.
    f->print(os);
    EXPECT_TRUE(succeeded(verify(module.get()))) << text;
    return text;
  }
  // Describes a split of the first tensor dimension only: axis 0 gives split_axes = [[0]] on `@g`.
  Sharding splitOn(int16_t axis) {
    return Sharding::get(FlatSymbolRefAttr::get(&ctx, "g"),
                         {GridAxesAttr::get(&ctx, {axis})});
  }

  // Declared before the module, so it is destroyed after it; the module's ops refer to types and
  // attributes that live in the context.
  ZelkorContext ctx;
  OwningOpRef<> module;
};

/// The insertion point of a builder, to compare before and after.
struct Point {
  Block* block;
  // The op that new ops would be placed in front of, or null when the builder has no block. It is
  // compared by address, so ops inserted next to it do not change the result.
  Operation* before;
  bool operator==(const Point&) const = default;
};
Point pointOf(const OpBuilder& b) {
  // The block is tested first, because a builder without an insertion point has no position to
  // read an op from.
  return {b.getInsertionBlock(), b.getInsertionBlock()
                                     ? b.getInsertionPoint().getOperation()
                                     : nullptr};
}

// One row of either table. The expected text carries the printer's own names, such as %arg0 and
// %sharding_annotated_0, so it differs from the input even where no op is added.
struct Case {
  const char* name;
  const char* input;
  /// The tag of the op whose result is annotated, or of the op whose
  /// operand `operand` is.
  const char* tag;
  // The index of the operand to annotate, or -1 in the table for definitions, where the first
  // result is annotated and this field is not read.
  int operand;
  // The grid axis handed to splitOn to build the sharding that is asked for.
  int16_t axis;
  const char* expected;
};

TEST_F(ShardingAnnotationTest, AfterTheDefinition) {
  // Ordinary users are all moved to one new annotation behind the definition, and a value without
  // uses gets none. [[0], []] counts as equal to the requested [[0]], so annotations of that kind
  // stay as they are. A user that is itself an annotation with [[1]] gets an extra step: the value
  // is annotated with [[0]], then with [[0]] for users, and only then with the old [[1]], which
  // makes three shard.shard ops in a row.
  const Case cases[] = {
      {"no uses",
       R"(func.func @f(%t: tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  return
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  return
})"},
      {"three ordinary users",
       R"(func.func @f(%t: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %1 = shard.update_halo %0 on @g split_axes = [[1]] : tensor<4xf32>
  %2 = shard.update_halo %0 on @g split_axes = [[1]] : tensor<4xf32>
  return %0, %2 : tensor<4xf32>, tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %1 = shard.update_halo %sharding_annotated on @g split_axes = [[1]] : tensor<4xf32>
  %2 = shard.update_halo %sharding_annotated on @g split_axes = [[1]] : tensor<4xf32>
  return %sharding_annotated, %2 : tensor<4xf32>, tensor<4xf32>
})"},
      {"equal annotations in place",
       R"(func.func @f(%t: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[0], []] : !shard.sharding
  %1 = shard.shard %0 to %s : tensor<4xf32>
  %2 = shard.shard %0 to %s : tensor<4xf32>
  return %1, %2 : tensor<4xf32>, tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0], []] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %sharding_annotated_0 = shard.shard %0 to %sharding : tensor<4xf32>
  return %sharding_annotated, %sharding_annotated_0 : tensor<4xf32>, tensor<4xf32>
})"},
      {"an equal annotation before the other users serves them",
       R"(func.func @f(%t: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %1 = shard.shard %t to %s {retarget} : tensor<4xf32>
  %2 = shard.update_halo %0 on @g split_axes = [[1]] : tensor<4xf32>
  return %1, %2 : tensor<4xf32>, tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding {retarget} : tensor<4xf32>
  %1 = shard.update_halo %sharding_annotated on @g split_axes = [[1]] : tensor<4xf32>
  return %sharding_annotated, %1 : tensor<4xf32>, tensor<4xf32>
})"},
      {"an equal annotation after another user does not serve it",
       R"(func.func @f(%t: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %1 = shard.update_halo %0 on @g split_axes = [[1]] : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %2 = shard.shard %0 to %s : tensor<4xf32>
  return %1, %2 : tensor<4xf32>, tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %1 = shard.update_halo %sharding_annotated on @g split_axes = [[1]] : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated_0 = shard.shard %0 to %sharding_0 : tensor<4xf32>
  return %1, %sharding_annotated_0 : tensor<4xf32>, tensor<4xf32>
})"},
      {"an annotation with another sharding",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %1 = shard.shard %0 to %s : tensor<4xf32>
  return %1 : tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %sharding_annotated_0 = shard.shard %sharding_annotated to %sharding annotate_for_users : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %sharding_annotated_1 = shard.shard %sharding_annotated_0 to %sharding_0 : tensor<4xf32>
  return %sharding_annotated_1 : tensor<4xf32>
})"},
      {"an annotation for users with an equal sharding",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %1 = shard.shard %0 to %s annotate_for_users : tensor<4xf32>
  return %1 : tensor<4xf32>
})",
       "def", -1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated_0 = shard.shard %sharding_annotated to %sharding_0 annotate_for_users : tensor<4xf32>
  return %sharding_annotated_0 : tensor<4xf32>
})"},
      {"another sharding after an ordinary user",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %s = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %1 = shard.shard %0 to %s : tensor<4xf32>
  %2 = shard.update_halo %0 on @g split_axes = [[1]] : tensor<4xf32>
  return %1 : tensor<4xf32>
})",
       "def", -1, 0,
       // The annotation for users goes right after the one made for the
       // first user, whose result it takes.
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %arg0 on @g split_axes = [[0]] {def} : tensor<4xf32>
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %0 to %sharding : tensor<4xf32>
  %sharding_annotated_0 = shard.shard %sharding_annotated to %sharding annotate_for_users : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %sharding_annotated_1 = shard.shard %sharding_annotated_0 to %sharding_0 : tensor<4xf32>
  %1 = shard.update_halo %sharding_annotated_0 on @g split_axes = [[1]] : tensor<4xf32>
  return %sharding_annotated_1 : tensor<4xf32>
})"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to each failure message, since every row runs through the same
    // checks.
    SCOPED_TRACE(c.name);
    // The expected text is the same in both rounds, so the place of the new ops must come from the
    // annotated value and not from where the builder stands.
    for (bool withPoint : {true, false}) {
      // Parsed anew in each round, because the call rewrites the operands of the previous module.
      parse(c.input);
      // Setting an operand puts its use first in the use list.
      module->walk([&](Operation* op) {
        // The tagged annotation is written with %t as its operand and switched to the result of
        // `def` here, which makes its use the newest one. Inputs without the tag pass through the
        // walk unchanged.
        if (op->getDiscardableAttr("retarget"))
          op->setOperand(0, find("def")->getResult(0));
      });
      OpBuilder builder(&ctx);
      if (withPoint)
        builder.setInsertionPoint(find("def"));
      // Taken just before the call, after the walk and the setup of the builder, so that only the
      // call can make a difference.
      Point before = pointOf(builder);
      maybeInsertTargetShardingAnnotation(splitOn(c.axis),
                                          find(c.tag)->getResult(0), builder);
      // Checked while the module is still alive, as both points hold addresses of its blocks and
      // ops. Without a starting point, both must be null.
      EXPECT_EQ(pointOf(builder), before);
      EXPECT_EQ(function(), c.expected);
      // Destroys the module at the end of the round; the builder and the saved point refer to its
      // ops and are not used after this.
      module.reset();
    }
  }
}

TEST_F(ShardingAnnotationTest, BeforeTheUse) {
  // The new annotation is marked annotate_for_users and sits directly before the op that owns the
  // use. Asking for operand 1 of `return %t, %t` rewrites operand 0 too, since both belong to the
  // same owner. The i64 constant is no ranked tensor and stays bare. An equal annotation for users
  // is kept, but an equal one without that mark is followed by a marked one. With [[1]] in place
  // and [[0]] requested, two are added: a plain [[0]], then a marked [[0]], both fed by one
  // shard.sharding.
  const Case cases[] = {
      {"a block argument",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {use} : tensor<4xf32>
  return %0 : tensor<4xf32>
})",
       "use", 0, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %arg0 to %sharding annotate_for_users : tensor<4xf32>
  %0 = shard.update_halo %sharding_annotated on @g split_axes = [[0]] {use} : tensor<4xf32>
  return %0 : tensor<4xf32>
})"},
      {"both uses of an owner",
       R"(func.func @f(%t: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  return %t, %t : tensor<4xf32>, tensor<4xf32>
})",
       "return", 1, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> (tensor<4xf32>, tensor<4xf32>) {
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %arg0 to %sharding annotate_for_users : tensor<4xf32>
  return %sharding_annotated, %sharding_annotated : tensor<4xf32>, tensor<4xf32>
})"},
      {"a constant that is no ranked tensor",
       R"(func.func @f() -> i64 {
  %c = arith.constant 4 : i64
  return %c : i64
})",
       "return", 0, 0,
       R"(func.func @f() -> i64 {
  %c4_i64 = arith.constant 4 : i64
  return %c4_i64 : i64
})"},
      {"an equal annotation for users in place",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %s = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %0 = shard.shard %t to %s annotate_for_users : tensor<4xf32>
  return %0 : tensor<4xf32>
})",
       "return", 0, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %arg0 to %sharding annotate_for_users : tensor<4xf32>
  return %sharding_annotated : tensor<4xf32>
})"},
      {"an annotation of the definition",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %s = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %0 = shard.shard %t to %s : tensor<4xf32>
  return %0 : tensor<4xf32>
})",
       "return", 0, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %sharding = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated = shard.shard %arg0 to %sharding : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated_0 = shard.shard %sharding_annotated to %sharding_0 annotate_for_users : tensor<4xf32>
  return %sharding_annotated_0 : tensor<4xf32>
})"},
      {"an annotation for users with another sharding",
       R"(func.func @f(%t: tensor<4xf32>) -> tensor<4xf32> {
  %s = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %0 = shard.shard %t to %s annotate_for_users : tensor<4xf32>
  return %0 : tensor<4xf32>
})",
       "return", 0, 0,
       R"(func.func @f(%arg0: tensor<4xf32>) -> tensor<4xf32> {
  %sharding = shard.sharding @g split_axes = [[1]] : !shard.sharding
  %sharding_annotated = shard.shard %arg0 to %sharding annotate_for_users : tensor<4xf32>
  %sharding_0 = shard.sharding @g split_axes = [[0]] : !shard.sharding
  %sharding_annotated_0 = shard.shard %sharding_annotated to %sharding_0 : tensor<4xf32>
  %sharding_annotated_1 = shard.shard %sharding_annotated_0 to %sharding_0 annotate_for_users : tensor<4xf32>
  return %sharding_annotated_1 : tensor<4xf32>
})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool withPoint : {true, false}) {
      parse(c.input);
      OpBuilder builder(&ctx);
      Operation* owner = find(c.tag);
      // The block's start can be the owner itself, as in the case with both uses, where the return
      // is the only op. The new ops then land in front of it, and the builder must still point at
      // the return afterwards.
      if (withPoint)
        builder.setInsertionPointToStart(owner->getBlock());
      Point before = pointOf(builder);
      // Passes the use, not just the value, so that the function knows which op to insert in front
      // of and whose operands to rewrite.
      maybeInsertSourceShardingAnnotation(
          splitOn(c.axis), owner->getOpOperand(c.operand), builder);
      EXPECT_EQ(pointOf(builder), before);
      EXPECT_EQ(function(), c.expected);
      module.reset();
    }
  }
}

TEST_F(ShardingAnnotationTest, DetachedOpsAreLeftAlone) {
  parse(R"(func.func @f(%t: tensor<4xf32>) {
  %0 = shard.update_halo %t on @g split_axes = [[0]] {def} : tensor<4xf32>
  %1 = shard.update_halo %0 on @g split_axes = [[0]] {use} : tensor<4xf32>
  return
})");
  Operation* def = find("def");
  Operation* use = find("use");
  // Takes the op out of its block without destroying it, so its operand still refers to the result
  // of `def` while there is no block to insert into.
  use->remove();
  OpBuilder builder(&ctx);
  maybeInsertSourceShardingAnnotation(splitOn(0), use->getOpOperand(0),
                                      builder);
  // The use must read the same value as before, with no annotation in between.
  EXPECT_EQ(use->getOperand(0), def->getResult(0));
  // Goes first because it still uses the result of `def`, and an op must have no uses left when it
  // is destroyed.
  use->erase();
  def->remove();
  // By now the definition is in no block either and its result has no uses; the call only has to
  // return.
  maybeInsertTargetShardingAnnotation(splitOn(0), def->getResult(0), builder);
  // A removed op no longer belongs to the module, so this test has to destroy both of them itself.
  def->erase();
}

} // namespace
} // namespace zelkor::shard::test
