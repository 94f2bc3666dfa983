// How the printer names values: hints made unique, numbers, argument
// names, packs, and scopes that restart in regions isolated from above.

#include "AsmTestDialect.h"

using namespace zelkor;

namespace {
// The parser and printer are driven together: text is parsed, printed, and the names in the output
// are compared. `ctx`, `diagnostics`, `print` and `errors` come from the base fixture; the
// location tests at the end use the helper below instead of printed text.
class ValueNamingTest : public tasm::AsmTest {
protected:
  /// The locations of the ops `text` parses to, in print order, as
  /// `file:line:column` separated by spaces; the diagnostics when it fails.
  std::string opLocations(const char* text) {
    // The module has to stay owned until the walk is done, because the walk reads the ops inside
    // it.
    OwningOpRef<> module = parseSourceString(text, &ctx, "t.zir");
    // Returning the diagnostics lets a text that does not parse fail the caller's comparison with
    // the parser's own message instead of an empty string.
    if (!module)
      return diagnostics;
    std::string locs;
    // Pre-order puts an op before the ops in its regions, as the printer does. For `"t.r"() ({\n
    // "t.a"() ...` the result is `t.zir:1:1 t.zir:2:3`, the outer op first.
    module->walkPreOrder([&](Operation* op) {
      // The walk starts at the module itself, which the test texts do not spell out, so its
      // location is left out.
      if (op == module.get())
        return;
      // The cast holds because a parsed op gets the position of its first token or the
      // `loc("file":line:column)` written after it.
      auto loc = cast<FileLineColLoc>(op->getLoc());
      if (!locs.empty())
        locs += ' ';
      locs += std::string(loc.getFilename()) + ":" +
              std::to_string(loc.getLine()) + ":" +
              std::to_string(loc.getColumn());
    });
    return locs;
  }
};

// One text and the names it must print with. The value names in `input` are arbitrary, since the
// parser drops them; what counts is the `names` attribute that `tasm.hint` takes its hints from,
// and the order of the ops.
struct NamingCase {
  // Shown by SCOPED_TRACE when the case fails, so it states the rule under test.
  const char* what;
  const char* input;
  // The expected text between the module's braces, not the whole print. It has to be given even
  // where it equals the input.
  const char* body;
};

// Covers the naming rules with default flags. A hint is used as it stands if free, else with the
// first free suffix; a value without a hint takes the next number, and a block argument the next
// `argN`.
TEST_F(ValueNamingTest, PrintedNames) {
  // In the first case the second `x` becomes `%x_0`, so the later hint `x_0` finds its own
  // spelling taken and becomes `%x_0_0`. In the third, the hints `a`, none, `b` split three
  // results into `%a:2` and `%b`: result 1 is then used as `%a#1`, while result 2 stands alone and
  // is used as `%b` without an index. In the nested case the isolated region starts again at `%0`
  // and `%x`, and the op after it goes on with `%1` because the outer count was kept.
  const NamingCase cases[] = {
      {"clashing hints take _0, _1, ... in order of appearance",
       "%a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%b = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%c = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%d = \"tasm.hint\"() {names = [\"x_0\"]} : () -> i32\n",
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%x_1 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%x_0_0 = \"tasm.hint\"() {names = [\"x_0\"]} : () -> i32\n"},
      {"unnamed results are numbered; hints take no number",
       "%a = \"t.a\"() : () -> i32\n"
       "%b = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%c = \"t.a\"(%a, %b) : (i32, i32) -> i32\n",
       "%0 = \"t.a\"() : () -> i32\n"
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%1 = \"t.a\"(%0, %x) : (i32, i32) -> i32\n"},
      {"results form one pack; a hint on a later result starts another",
       "%p:3 = \"t.a\"() : () -> (i32, i32, i32)\n"
       "%q:3 = \"tasm.hint\"() {names = [\"a\", \"\", \"b\"]} : () -> (i32, "
       "i32, i32)\n"
       "\"t.use\"(%p#2, %q#1, %q#2) : (i32, i32, i32) -> ()\n",
       "%0:3 = \"t.a\"() : () -> (i32, i32, i32)\n"
       "%a:2, %b = \"tasm.hint\"() {names = [\"a\", \"\", \"b\"]} : () -> "
       "(i32, i32, i32)\n"
       "\"t.use\"(%0#2, %a#1, %b) : (i32, i32, i32) -> ()\n"},
      {"a pack whose hint clashes shares the suffixed name",
       "%p:2 = \"tasm.hint\"() {names = [\"a\"]} : () -> (i32, i32)\n"
       "%q:2 = \"tasm.hint\"() {names = [\"a\"]} : () -> (i32, i32)\n"
       "%r = \"tasm.hint\"() {names = [\"a\"]} : () -> i32\n"
       "\"t.use\"(%q#1, %p#1, %r) : (i32, i32, i32) -> ()\n",
       "%a:2 = \"tasm.hint\"() {names = [\"a\"]} : () -> (i32, i32)\n"
       "%a_0:2 = \"tasm.hint\"() {names = [\"a\"]} : () -> (i32, i32)\n"
       "%a_1 = \"tasm.hint\"() {names = [\"a\"]} : () -> i32\n"
       "\"t.use\"(%a_0#1, %a#1, %a_1) : (i32, i32, i32) -> ()\n"},
      {"a pack whose first result has no hint is numbered",
       "%p:2 = \"tasm.hint\"() {names = [\"\", \"down\"]} : () -> (i32, "
       "i32)\n",
       "%0, %down = \"tasm.hint\"() {names = [\"\", \"down\"]} : () -> (i32, "
       "i32)\n"},
      {"hints are made valid names",
       "%a:2 = \"tasm.hint\"() {names = [\"1st\", \"a b\"]} : () -> (i32, "
       "i32)\n",
       "%_1st, %a_b = \"tasm.hint\"() {names = [\"1st\", \"a b\"]} : () -> "
       "(i32, i32)\n"},
      {"numbering and hints restart in an isolated region; arguments go on "
       "counting in regions that are not isolated",
       "%a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%b = \"t.a\"() : () -> i32\n"
       "\"tasm.isolated\"() ({\n"
       "^bb0(%z: i32):\n"
       "  %c = \"t.a\"() : () -> i32\n"
       "  %d = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  \"t.r\"() ({\n"
       "  ^bb0(%y: i32):\n"
       "    %e = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "    \"t.use\"(%z, %y, %c, %e) : (i32, i32, i32, i32) -> ()\n"
       "  }) : () -> ()\n"
       "}) : () -> ()\n"
       "%f = \"t.a\"(%b) : (i32) -> i32\n",
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "%0 = \"t.a\"() : () -> i32\n"
       "\"tasm.isolated\"() ({\n"
       "^bb0(%arg0: i32):\n"
       "  %0 = \"t.a\"() : () -> i32\n"
       "  %x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  \"t.r\"() ({\n"
       "  ^bb0(%arg1: i32):\n"
       "    %x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "    \"t.use\"(%arg0, %arg1, %0, %x_0) : (i32, i32, i32, i32) -> ()\n"
       "  }) : () -> ()\n"
       "}) : () -> ()\n"
       "%1 = \"t.a\"(%0) : (i32) -> i32\n"},
      {"the regions of an isolated op name their arguments before any of "
       "them is printed, each in its own scope",
       "\"tasm.isolated_regions\"() ({\n"
       "^bb0(%a: i32):\n"
       "  %b = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
       "}, {\n"
       "^bb0(%c: i32, %d: i32):\n"
       "  %e = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
       "  %f = \"tasm.hint\"() {names = [\"arg1\"]} : () -> i32\n"
       "}) : () -> ()\n",
       "\"tasm.isolated_regions\"() ({\n"
       "^bb0(%arg0: i32):\n"
       "  %arg0_0 = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
       "}, {\n"
       "^bb0(%arg0: i32, %arg1: i32):\n"
       "  %arg0_0 = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
       "  %arg1_0 = \"tasm.hint\"() {names = [\"arg1\"]} : () -> i32\n"
       "}) : () -> ()\n"},
      {"the entry blocks of all regions are named before the first prints",
       "\"t.r\"() ({\n^bb0(%a: i32):\n  \"t.a\"(%a) : (i32) -> ()\n}, {\n"
       "^bb0(%b: i32, %c: i32):\n  \"t.a\"(%c) : (i32) -> ()\n}) : () -> ()\n"
       "\"t.r\"() ({\n^bb0(%d: i32):\n  \"t.a\"(%d) : (i32) -> ()\n}) : () -> "
       "()\n",
       "\"t.r\"() ({\n^bb0(%arg0: i32):\n  \"t.a\"(%arg0) : (i32) -> ()\n}, "
       "{\n^bb0(%arg1: i32, %arg2: i32):\n  \"t.a\"(%arg2) : (i32) -> ()\n}) : "
       "() -> ()\n"
       "\"t.r\"() ({\n^bb0(%arg3: i32):\n  \"t.a\"(%arg3) : (i32) -> ()\n}) : "
       "() -> ()\n"},
      {"an op that fails verification gives no hint",
       "%a = \"t.a\"() : () -> i32\n"
       "%b = tasm.custom %a : i32\n"
       "%c = tasm.custom %a {bad} : i32\n",
       "%0 = \"t.a\"() : () -> i32\n"
       "%custom = tasm.custom %0 : i32\n"
       "%1 = \"tasm.custom\"(%0) {bad} : (i32) -> i32\n"},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The output is a complete module, so it can be fed back to the parser below.
    std::string printed = print(c.input);
    // The whole print is attached to a failure, since the compared part lacks the module around
    // it.
    EXPECT_EQ(tasm::moduleBody(printed), c.body) << printed;
    // Parsing the output and printing it again must change nothing. That also shows that the
    // printed names resolve: a use printed with a name that is not in scope would make the second
    // parse fail.
    EXPECT_EQ(print(printed), printed) << "printing is not stable";
  }
}

// A printer that may assume the IR verified drops the names of each
// isolated region it leaves; the names it prints must not change for that.
TEST_F(ValueNamingTest, NamesStayWhenThePrinterAssumesVerifiedIR) {
  // In the first case the second region meets the hint `x_0` before `x`. Both print as they stand,
  // which works only if the `%x` and `%x_0` of the first region no longer count as taken. The
  // second case checks the opposite: leaving the nested region must not free the outer names, so
  // the next `x` outside becomes `%x_0` and the next number is 1, not 0.
  const NamingCase cases[] = {
      {"sibling isolated regions each start afresh",
       "\"tasm.isolated\"() ({\n"
       "  %a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %b = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %c = \"t.a\"(%a, %b) : (i32, i32) -> i32\n"
       "}) : () -> ()\n"
       "\"tasm.isolated\"() ({\n"
       "^bb0(%z: i32):\n"
       "  %a = \"tasm.hint\"() {names = [\"x_0\"]} : () -> i32\n"
       "  %b = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %c = \"t.a\"(%z, %a, %b) : (i32, i32, i32) -> i32\n"
       "}) : () -> ()\n",
       "\"tasm.isolated\"() ({\n"
       "  %x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %0 = \"t.a\"(%x, %x_0) : (i32, i32) -> i32\n"
       "}) : () -> ()\n"
       "\"tasm.isolated\"() ({\n"
       "^bb0(%arg0: i32):\n"
       "  %x_0 = \"tasm.hint\"() {names = [\"x_0\"]} : () -> i32\n"
       "  %x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %0 = \"t.a\"(%arg0, %x_0, %x) : (i32, i32, i32) -> i32\n"
       "}) : () -> ()\n"},
      {"the enclosing region goes on with its own names after a nested one",
       "\"tasm.isolated\"() ({\n"
       "^bb0(%z: i32):\n"
       "  %a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %n = \"t.a\"() : () -> i32\n"
       "  \"tasm.isolated\"() ({\n"
       "  ^bb0(%y: i32):\n"
       "    %b = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "    %m = \"t.a\"(%y, %b) : (i32, i32) -> i32\n"
       "  }) : () -> ()\n"
       "  %c = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %d = \"t.a\"(%z, %a, %n, %c) : (i32, i32, i32, i32) -> i32\n"
       "}) : () -> ()\n",
       "\"tasm.isolated\"() ({\n"
       "^bb0(%arg0: i32):\n"
       "  %x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %0 = \"t.a\"() : () -> i32\n"
       "  \"tasm.isolated\"() ({\n"
       "  ^bb0(%arg0: i32):\n"
       "    %x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "    %0 = \"t.a\"(%arg0, %x) : (i32, i32) -> i32\n"
       "  }) : () -> ()\n"
       "  %x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "  %1 = \"t.a\"(%arg0, %x, %0, %x_0) : (i32, i32, i32, i32) -> i32\n"
       "}) : () -> ()\n"},
  };
  // With this flag the printer takes ops as verified instead of checking them. The inputs here are
  // valid, so the flag should make no difference to the text.
  OpPrintingFlags verified;
  verified.assumeVerified(true);
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed = print(c.input, verified);
    EXPECT_EQ(tasm::moduleBody(printed), c.body) << printed;
    // Compares against the default print of the same input, module line included, so a difference
    // outside the body is caught too.
    EXPECT_EQ(printed, print(c.input));
  }
}

// Names outlive the isolated region that gave them, for the next one to
// find, until there are very many; the region after that starts afresh.
TEST_F(ValueNamingTest, RegionsAfterVeryManyDifferentNamesStartAfresh) {
  // The first region has an argument so that `arg0` is among the names it leaves behind.
  std::string input = "\"tasm.isolated\"() ({\n^bb0(%y: i32):\n";
  // The index goes into both the value name and the hint: equal value names would be a
  // redefinition error, and equal hints would not add up to many different names.
  for (int i = 0; i < 70000; ++i)
    input += "  %a" + std::to_string(i) + " = \"tasm.hint\"() {names = [\"v" +
             std::to_string(i) + "\"]} : () -> i32\n";
  // These hints repeat names the first region gave out. Starting afresh, the first `v1` prints as
  // `%v1` and the second as `%v1_0`; `arg0` clashes with this region's own argument and becomes
  // `%arg0_0`. A name left over from the first region would shift these suffixes.
  const char* last = "\"tasm.isolated\"() ({\n"
                     "^bb0(%z: i32):\n"
                     "  %b = \"tasm.hint\"() {names = [\"v1\"]} : () -> i32\n"
                     "  %c = \"tasm.hint\"() {names = [\"v1\"]} : () -> i32\n"
                     "  %d = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
                     "}) : () -> ()\n";
  // One operand must be a std::string, as two character pointers cannot be added.
  input += std::string("}) : () -> ()\n") + last;
  std::string printed = tasm::moduleBody(print(input));
  // The search from the end finds the second isolated op, so the 70000 lines of the first stay out
  // of the comparison and out of a failure message.
  EXPECT_EQ(printed.substr(printed.rfind("\"tasm.isolated\"")),
            "\"tasm.isolated\"() ({\n"
            "^bb0(%arg0: i32):\n"
            "  %v1 = \"tasm.hint\"() {names = [\"v1\"]} : () -> i32\n"
            "  %v1_0 = \"tasm.hint\"() {names = [\"v1\"]} : () -> i32\n"
            "  %arg0_0 = \"tasm.hint\"() {names = [\"arg0\"]} : () -> i32\n"
            "}) : () -> ()\n");
}

/// The body of the second op of `top`, an isolated one.
Block& isolatedBody(Block& top) {
  // Needs a block whose second op has a region with at least one block; the reference is good as
  // long as the module lives.
  return top.front().getNextNode()->getRegion(0).front();
}

// Uses that only the builder can make (the text reader refuses them) are
// named where they are first used, whatever the printer assumes.
TEST_F(ValueNamingTest, UsesTheReaderRefusesKeepTheirNames) {
  // Four ops at the top level: the hint `x`, the isolated op, a `t.a` and a second hint `x`. The
  // lambdas below find ops by this order, so adding or moving an op here means changing them as
  // well.
  const char* input =
      "%a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
      "\"tasm.isolated\"() ({\n"
      "  %b = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
      "  %c = \"t.a\"(%b) : (i32) -> i32\n"
      "}) : () -> ()\n"
      "%d = \"t.a\"(%a) : (i32) -> i32\n"
      "%e = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n";
  // Plain function pointers suffice because the lambdas capture nothing: they look up the op and
  // the value in the module handed to them, which is a new one for each case.
  struct UseCase {
    const char* what;
    /// The op of the module's body whose operand 0 is replaced, and the
    /// value put there.
    Operation* (*user)(Block&);
    // The lambdas for this field spell out `-> Value`, since a lambda converts to a function
    // pointer only if the return types match exactly.
    Value (*value)(Block&);
    // One text serves both settings of the flag, as the names must not depend on it.
    const char* body;
  };
  // In the second case the user's result takes `%0` and its operand, not yet defined at that
  // point, takes `%1`. The definition further down then keeps `%1` although it has the hint `x`.
  // In the third case the isolated region prints the outer value as `%x`, the name it already has
  // outside.
  const UseCase cases[] = {
      {"a value used outside the isolated region that defines it",
       [](Block& top) { return top.front().getNextNode()->getNextNode(); },
       [](Block& top) -> Value {
         // The `tasm.hint` with the hint `inner`, the first op in the isolated region.
         return isolatedBody(top).front().getResult(0);
       },
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "\"tasm.isolated\"() ({\n"
       "  %inner = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
       "  %0 = \"t.a\"(%inner) : (i32) -> i32\n"
       "}) : () -> ()\n"
       "%0 = \"t.a\"(%inner) : (i32) -> i32\n"
       "%x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"},
      {"a value used before its definition",
       [](Block& top) { return top.front().getNextNode()->getNextNode(); },
       [](Block& top) -> Value { return top.back().getResult(0); },
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "\"tasm.isolated\"() ({\n"
       "  %inner = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
       "  %0 = \"t.a\"(%inner) : (i32) -> i32\n"
       "}) : () -> ()\n"
       "%0 = \"t.a\"(%1) : (i32) -> i32\n"
       "%1 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"},
      {"a value of the enclosing region used in an isolated one",
       [](Block& top) { return &isolatedBody(top).back(); },
       [](Block& top) -> Value { return top.front().getResult(0); },
       "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
       "\"tasm.isolated\"() ({\n"
       "  %inner = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
       "  %0 = \"t.a\"(%x) : (i32) -> i32\n"
       "}) : () -> ()\n"
       "%0 = \"t.a\"(%x) : (i32) -> i32\n"
       "%x_0 = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"},
  };
  for (const UseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed again for each case, because the operand replaced below would otherwise carry over
    // into the next one.
    OwningOpRef<> module = parseSourceString(input, &ctx, "t.zir");
    ASSERT_TRUE(module) << diagnostics;
    Block& top = *cast<ModuleOp>(module.get()).getBody();
    // Changes the module in place. The result is no longer text the parser accepts, so there is no
    // second print through the parser here as in the tests above.
    c.user(top)->setOperand(0, c.value(top));
    for (bool verified : {false, true}) {
      SCOPED_TRACE(verified ? "assumed verified" : "checked");
      std::string text;
      // The stream appends to `text`, so both are made anew for each setting of the flag.
      raw_string_ostream os(text);
      module->print(os, OpPrintingFlags().assumeVerified(verified));
      EXPECT_EQ(tasm::moduleBody(text), c.body) << text;
    }
  }
}

// Naming everything again after such a use still leaves the hints of an op
// that fails verification unused.
TEST_F(ValueNamingTest, InvalidOpsStayNumberedAfterAUseTheReaderRefuses) {
  OwningOpRef<> module = parseSourceString(
      "%a = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
      "\"tasm.isolated\"() ({\n"
      "  %b = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
      "}) : () -> ()\n"
      "%d = \"t.a\"(%a) : (i32) -> i32\n"
      "%e = tasm.custom %a {bad} : i32\n",
      &ctx, "t.zir");
  ASSERT_TRUE(module) << diagnostics;
  Block& top = *cast<ModuleOp>(module.get()).getBody();
  // The third op, `%d`, now uses the value defined inside the isolated region, which forces the
  // naming described above.
  top.front().getNextNode()->getNextNode()->setOperand(
      0, isolatedBody(top).front().getResult(0));
  std::string text;
  raw_string_ostream os(text);
  // Default flags, so `tasm.custom` with `{bad}` is found invalid. It must print as `%1` in the
  // generic form; `%custom` would mean that its hint was used after all.
  module->print(os);
  EXPECT_EQ(tasm::moduleBody(text),
            "%x = \"tasm.hint\"() {names = [\"x\"]} : () -> i32\n"
            "\"tasm.isolated\"() ({\n"
            "  %inner = \"tasm.hint\"() {names = [\"inner\"]} : () -> i32\n"
            "}) : () -> ()\n"
            "%0 = \"t.a\"(%inner) : (i32) -> i32\n"
            "%1 = \"tasm.custom\"(%x) {bad} : (i32) -> i32\n")
      << text;
}

// Streams values on their own, without printing the op or block they belong to. The names must be
// those a print of the module would give.
TEST_F(ValueNamingTest, ValuesPrintTheirNames) {
  OwningOpRef<> module = parseSourceString(
      "\"tasm.isolated\"() ({\n"
      "^bb0(%z: i32):\n"
      "  %p:2 = \"tasm.hint\"() {names = [\"x\"]} : () -> (i32, i32)\n"
      "}) : () -> ()\n",
      &ctx, "t.zir");
  ASSERT_TRUE(module) << diagnostics;
  // The text holds a single op, so the first op of the implicit module is the isolated one.
  Operation& isolated = cast<ModuleOp>(module.get()).getBody()->front();
  Block& entry = isolated.getRegion(0).front();
  std::string text;
  raw_string_ostream os(text);
  // Result 1 is the second of a pack of two hinted `x`, hence `%x#1`: the name of the pack and the
  // index within it.
  os << entry.getArgument(0) << " " << entry.front().getResult(1);
  EXPECT_EQ(text, "%arg0 %x#1");
}

// Prints one op out of a module. Numbering that started at the printed op would call its result
// `%0`; the expected `%1` and the operand `%0` show that the ops before it are counted.
TEST_F(ValueNamingTest, NestedOpsPrintWithTheNamesOfTheirScope) {
  OwningOpRef<> module = parseSourceString("%a = \"t.a\"() : () -> i32\n"
                                           "%b = \"t.b\"(%a) : (i32) -> i32\n",
                                           &ctx, "t.zir");
  ASSERT_TRUE(module);
  std::string text;
  raw_string_ostream os(text);
  // The op is printed without a line end after it, unlike in a module body.
  cast<ModuleOp>(module.get()).getBody()->back().print(os);
  EXPECT_EQ(text, "%1 = \"t.b\"(%0) : (i32) -> i32");
}

TEST_F(ValueNamingTest, GenericFormAndLocations) {
  OpPrintingFlags flags;
  // The setters return the flags, so they can be chained.
  flags.printGenericOpForm().enableDebugInfo();
  EXPECT_EQ(print("%a = \"t.a\"() : () -> i32\n"
                  "%b = tasm.custom %a : i32 loc(\"x.zir\":4:2)\n",
                  flags),
            "\"builtin.module\"() ({\n"
            "  %0 = \"t.a\"() : () -> i32 loc(\"t.zir\":1:1)\n"
            "  %custom = \"tasm.custom\"(%0) : (i32) -> i32 "
            "loc(\"x.zir\":4:2)\n"
            "}) : () -> () loc(\"t.zir\":1:1)");
}

// An op's own location counts every line end before it: in blanks and
// after comments, inside a dialect body (read by its dialect or
// remembered), and past the token a look ahead reads and gives back.
TEST_F(ValueNamingTest, OwnLocationsCountEveryLineEnd) {
  struct Case {
    const char* text;
    const char* expected; // the locations of the ops, in print order
  };
  const Case cases[] = {
      {"// a comment\n\n\t\"t.a\"() : () -> () // more\r\n  \"t.b\"() : () -> "
       "()",
       "t.zir:3:2 t.zir:4:3"},
      {"\"t.a\"() {x = #tasm<some\n  words>, y = #tasm<#tasm<\nx>>} : () -> "
       "()\n \"t.b\"() : () -> ()",
       "t.zir:1:1 t.zir:4:2"},
      {"\"t.a\"() : () -> !tasm<\nbox>\n\"t.b\"() : () -> !tasm<\nbox>\n  "
       "\"t.c\"() : () -> ()",
       "t.zir:1:1 t.zir:3:1 t.zir:5:3"},
      {"\"t.a\"() {x = array\n<i64: 1>, y = -\n2} : () -> ()\n\"t.b\"() : () "
       "-> "
       "()",
       "t.zir:1:1 t.zir:4:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A text that fails to parse yields its diagnostics here, which then show up as the actual
    // value.
    EXPECT_EQ(opLocations(c.text), c.expected);
  }
  // A body read by its own parser goes on counting the lines of the text,
  // from the line where it starts.
  EXPECT_EQ(errors("\"t.z\"() : () -> ()\n\"t.a\"() {x = #tasm<a %>} : () -> "
                   "()"),
            "t.zir:2:22: error: unexpected text after the dialect symbol "
            "body\n");
  EXPECT_EQ(errors("\"t.a\"() {x = #tasm<\n  a\n  %>} : () -> ()"),
            "t.zir:3:3: error: unexpected text after the dialect symbol "
            "body\n");
}

// An op with regions has its location made before those of the ops inside
// it; each op still takes its own, or the one written after it.
TEST_F(ValueNamingTest, OpsWithRegionsKeepTheirOwnLocations) {
  struct Case {
    const char* text;
    const char* expected; // the locations of the ops, in print order
  };
  // In the second case the `loc` comes after the region was read, yet must change the outer op
  // alone: `x:9:9` is listed first and `t.a` stays at 2:3. In the third the `loc` belongs to the
  // nested `t.s`, so `t.r` keeps 1:1 and the ops around it, `t.a` at 3:5 and `t.b` at 5:3, keep
  // theirs.
  const Case cases[] = {
      {"\"t.r\"() ({\n  \"t.a\"() : () -> ()\n}) : () -> ()",
       "t.zir:1:1 t.zir:2:3"},
      {"\"t.r\"() ({\n  \"t.a\"() : () -> ()\n}) : () -> () loc(\"x\":9:9)",
       "x:9:9 t.zir:2:3"},
      {"\"t.r\"() ({\n  \"t.s\"() ({\n    \"t.a\"() : () -> ()\n  }) : () -> "
       "() loc(\"x\":5:5)\n  \"t.b\"() : () -> ()\n}, {\n}) : () -> ()",
       "t.zir:1:1 x:5:5 t.zir:3:5 t.zir:5:3"},
      {"\"t.r\"() ({\n^bb0(%x: i32):\n  \"t.a\"(%x) : (i32) -> ()\n}) : () "
       "-> ()\n\"t.b\"() : () -> ()",
       "t.zir:1:1 t.zir:3:3 t.zir:5:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The expected lists rely on the pre-order of `opLocations`: an op with regions stands before
    // its contents, even where its own location was written after them.
    EXPECT_EQ(opLocations(c.text), c.expected);
  }
}

} // namespace
