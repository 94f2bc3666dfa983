// The shard dialect class.
#ifndef SHARD_SHARDDIALECT_H
#define SHARD_SHARDDIALECT_H

#include "zelkor/IR/Dialect.h"

namespace zelkor::shard {

/// The `shard` dialect: how tensors are split over a grid of devices and
/// how the devices exchange data. Loading it loads `arith` too, which its
/// constants come from.
class ShardDialect : public Dialect {
public:
  explicit ShardDialect(ZelkorContext* ctx);
  ~ShardDialect() override;

  static StringRef getDialectNamespace() { return "shard"; }

  /// An `arith` constant holding `value` of `type`, or null when `arith`
  /// cannot hold it.
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
  /// The bodies `partial <kind>` and `axisarray[...]`.
  Attribute parseAttribute(DialectAsmParser& parser, Type type) const override;
  void printAttribute(Attribute attr,
                      DialectAsmPrinter& printer) const override;
  /// The body `sharding`.
  Type parseType(DialectAsmParser& parser) const override;
  bool typesReadOnlyTheirSpelling() const override { return true; }
  void printType(Type type, DialectAsmPrinter& printer) const override;

private:
  void initialize();
};

} // namespace zelkor::shard

#endif
