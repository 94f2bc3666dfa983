// Reading the text form: a whole file into a module, or one attribute or type.
#ifndef ZELKOR_ASMPARSER_PARSER_H
#define ZELKOR_ASMPARSER_PARSER_H

#include "zelkor/IR/OwningOpRef.h"
#include "zelkor/Support/FunctionRef.h"

#include <cstddef>

namespace zelkor {

/// Parses a whole file's text into its top-level module: the body of an
/// implicit `builtin.module`, or the file's only top-level module itself.
/// Returns null after reporting diagnostics (`sourceName:line:col`); the
/// returned handle frees the module.
/// `firstLine` is the line number of the text's first line (a chunk of a
/// larger file keeps the file's line numbers).
OwningOpRef<> parseSourceString(StringRef text, ZelkorContext* ctx,
                                StringRef sourceName = "<string>",
                                unsigned firstLine = 1);

/// As above, and tells `progress` now and then, between ops, how many bytes
/// from the start of `text` the parser has read (about every
/// `kParseProgressStep` bytes). The parser seldom reads text behind that
/// point again (a later use compares its name with where the name was
/// defined; a diagnostic may quote its own position), so a caller holding
/// the text in memory that it can fetch again, such as a mapped file, may
/// let those pages go as the parser moves on.
inline constexpr size_t kParseProgressStep = size_t(4) << 20;
OwningOpRef<> parseSourceString(StringRef text, ZelkorContext* ctx,
                                StringRef sourceName, unsigned firstLine,
                                function_ref<void(size_t)> progress);

/// Parses one attribute or type from text (for tests and tools).
Attribute parseAttribute(StringRef text, ZelkorContext* ctx);
Type parseType(StringRef text, ZelkorContext* ctx);

} // namespace zelkor

#endif
