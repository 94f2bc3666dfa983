// What dialects tell an inliner about their ops and regions.
#ifndef ZELKOR_REWRITE_INLININGUTILS_H
#define ZELKOR_REWRITE_INLININGUTILS_H

#include "zelkor/IR/Dialect.h"

namespace zelkor {

class IRMapping;
class Region;

/// What a dialect tells an inliner about its ops and regions. A dialect
/// that allows inlining registers a subclass through `addInterface`; every
/// question is answered "no" unless the subclass says otherwise.
class DialectInlinerInterface : public DialectInterface {
public:
  explicit DialectInlinerInterface(Dialect* dialect)
      : DialectInterface(dialect, getInterfaceID()) {}
  ~DialectInlinerInterface() override;

  /// The identity under which the interface is registered and looked up;
  /// registered by name, so that it is the same in every library.
  static TypeID getInterfaceID();

  /// May the callable `callable` be inlined into the call `call`?
  virtual bool isLegalToInline(Operation* call, Operation* callable,
                               bool wouldBeCloned) const;
  /// May the region `src` be inlined into the region `dest`?
  virtual bool isLegalToInline(Region* dest, Region* src, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
  /// May the op `op` be inlined into the region `dest`?
  virtual bool isLegalToInline(Operation* op, Region* dest, bool wouldBeCloned,
                               IRMapping& valueMapping) const;
};

/// The inliner interface that the dialect of `op` registered, or null
/// (also for an op of no loaded dialect).
const DialectInlinerInterface* getDialectInlinerInterface(Operation* op);

} // namespace zelkor

#endif
