// The default answers of the inliner interface, and its lookup.

#include "zelkor/Rewrite/InliningUtils.h"

#include "zelkor/IR/Operation.h"

namespace zelkor {

// Supplies the conservative defaults of the inliner interface: all three legality queries answer
// no, so nothing is inlined through a dialect unless its own override allows it. The free function
// finds the interface through an op's dialect.
DialectInlinerInterface::~DialectInlinerInterface() = default;

TypeID DialectInlinerInterface::getInterfaceID() {
  static const TypeID id =
      TypeID::getFromName("zelkor::DialectInlinerInterface");
  return id;
}

bool DialectInlinerInterface::isLegalToInline(Operation*, Operation*,
                                              bool) const {
  return false;
}

bool DialectInlinerInterface::isLegalToInline(Region*, Region*, bool,
                                              IRMapping&) const {
  return false;
}

bool DialectInlinerInterface::isLegalToInline(Operation*, Region*, bool,
                                              IRMapping&) const {
  return false;
}

const DialectInlinerInterface* getDialectInlinerInterface(Operation* op) {
  // An op can lack a dialect, so callers must be ready for a null result.
  Dialect* dialect = op->getDialect();
  return dialect ? dialect->getRegisteredInterface<DialectInlinerInterface>()
                 : nullptr;
}

} // namespace zelkor
