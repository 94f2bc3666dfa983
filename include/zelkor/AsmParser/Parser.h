// Reading the text form: a whole file into a module, or one attribute or type.
#ifndef ZELKOR_ASMPARSER_PARSER_H
#define ZELKOR_ASMPARSER_PARSER_H

#include "zelkor/IR/OwningOpRef.h"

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

/// Parses one attribute or type from text (for tests and tools).
Attribute parseAttribute(StringRef text, ZelkorContext* ctx);
Type parseType(StringRef text, ZelkorContext* ctx);

} // namespace zelkor

#endif
