// The entry points of the text parser.

#include "OperationParser.h"

#include "zelkor/AsmParser/Parser.h"

namespace zelkor {

using namespace asmparser;

OwningOpRef<> parseSourceString(StringRef text, ZelkorContext* ctx,
                                StringRef sourceName, unsigned firstLine) {
  return parseSourceString(text, ctx, sourceName, firstLine, nullptr);
}

OwningOpRef<> parseSourceString(StringRef text, ZelkorContext* ctx,
                                StringRef sourceName, unsigned firstLine,
                                function_ref<void(size_t)> progress) {
  ParserState state(ctx, sourceName, text, firstLine);
  if (progress) {
    // Without a callback `nextProgress` keeps its default of `UINTPTR_MAX`, which no read position
    // passes; with one, the first report falls due `kParseProgressStep` bytes into the text.
    state.progress = progress;
    state.textBegin = text.data();
    state.nextProgress =
        reinterpret_cast<uintptr_t>(text.data()) + kParseProgressStep;
  }
  Location loc = FileLineColLoc::get(ctx, sourceName, firstLine, 1);
  // Top-level ops are gathered in this wrapper module, placed at column 1 of `firstLine`.
  ModuleOp module = ModuleOp::create(loc);
  ParseResult result = success();
  {
    // The inner scope ends the parser's life before the module it fills is destroyed or unwrapped.
    OperationParser parser(state, text.data(), text.data() + text.size());
    result = parser.parseTopLevel(module.getBody());
  }
  // The error count is checked too, so a reported error rejects the text even when `result` is
  // success.
  if (failed(result) || state.errorCount != 0) {
    module->destroy();
    return nullptr;
  }
  // A file whose only op is a module is that module.
  Block* body = module.getBody();
  // Empty text, two modules, or a module beside another op all keep the wrapper.
  if (body->getNumOperations() == 1 && isa<ModuleOp>(&body->front())) {
    Operation* inner = &body->front();
    // Unlinking must come first, or destroying the wrapper would take `inner` with it.
    inner->remove();
    module->destroy();
    return OwningOpRef<>(inner);
  }
  return OwningOpRef<>(module.getOperation());
}

namespace {
/// Reads one attribute or type from a whole string.
template <typename T, typename ParseFn>
T parseWhole(StringRef text, ZelkorContext* ctx, ParseFn parse) {
  ParserState state(ctx, "<string>", text, 1);
  Parser parser(state, text.data(), text.data() + text.size());
  T result = parse(parser);
  if (!result)
    return T();
  // For `i32 i32`, `parse` stops at the second `i32`, and the whole string is rejected.
  if (!parser.atEnd()) {
    (void)parser.emitTokenError("unexpected text after the end");
    return T();
  }
  return state.errorCount == 0 ? result : T();
}
} // namespace

Attribute parseAttribute(StringRef text, ZelkorContext* ctx) {
  return parseWhole<Attribute>(text, ctx,
                               [](Parser& p) { return p.parseAttribute(); });
}

Type parseType(StringRef text, ZelkorContext* ctx) {
  return parseWhole<Type>(text, ctx, [](Parser& p) { return p.parseType(); });
}

} // namespace zelkor
