// The dialect class: loading, registration, the textual bodies of the
// dialect's attributes and type, constants and inlining.

#include "shard/ShardDialect.h"

#include "shard/ShardAttributes.h"
#include "shard/ShardOps.h"
#include "shard/ShardTypes.h"

#include "zelkor/Bytecode/BytecodeImplementation.h"
#include "zelkor/Dialect/Arith/ArithOps.h"
#include "zelkor/IR/OpImplementation.h"
#include "zelkor/Rewrite/InliningUtils.h"

namespace zelkor::shard {

namespace {
/// Shard ops carry no state that inlining could break, so every inlining
/// question is answered yes.
class ShardInlinerinterface : public DialectInlinerInterface {
public:
  using DialectInlinerInterface::DialectInlinerInterface;
  ~ShardInlinerinterface() override = default;

  bool isLegalToInline(Operation*, Operation*, bool) const override {
    return true;
  }
  bool isLegalToInline(Region*, Region*, bool, IRMapping&) const override {
    return true;
  }
  // Like the two overloads above, this ignores its arguments, so an op added to the dialect is
  // covered too. One that depends on its enclosing region would need a real test here.
  bool isLegalToInline(Operation*, Region*, bool, IRMapping&) const override {
    return true;
  }
};

/// Bytecode stores the dialect's attributes by their parameters and the
/// sharding type by its kind alone.
void registerBytecodeEncodings(ZelkorContext* ctx) {
  // Writer and reader form a pair: what the first lambda emits, the second must consume in the
  // same order.
  registerAttrBytecodeEncoding<ReductionKindAttr>(
      ctx,
      [](ReductionKindAttr attr, DialectBytecodeWriter& writer) {
        // The enum's number itself is stored, so renumbering the kinds would change what existing
        // bytecode means.
        writer.writeVarInt(static_cast<uint32_t>(attr.getValue()));
      },
      [](DialectBytecodeReader& reader) -> ReductionKindAttr {
        uint64_t value;
        // `value` has no initial value, so it may be used only after this read has succeeded.
        if (failed(reader.readVarInt(value)))
          return {};
        // A varint can carry 64 bits, while the writer emits at most 32. A value such as
        // 4294967296 is therefore rejected here, before the cast below could narrow it to another
        // kind.
        if (value > UINT32_MAX) {
          (void)(reader.emitError() << "malformed bytecode: reduction kind "
                                    << value << " does not fit in 32 bits");
          return {};
        }
        return ReductionKindAttr::get(reader.getContext(),
                                      static_cast<ReductionKind>(value));
      });
  registerAttrBytecodeEncoding<GridAxesArrayAttr>(
      ctx,
      [](GridAxesArrayAttr attr, DialectBytecodeWriter& writer) {
        writer.writeList(attr.getAxes(), [&](GridAxesAttr entry) {
          writer.writeAttribute(entry);
        });
      },
      [](DialectBytecodeReader& reader) -> GridAxesArrayAttr {
        SmallVector<GridAxesAttr, 4> axes;
        auto readEntry = [&](GridAxesAttr& entry) -> LogicalResult {
          if (failed(reader.readAttribute(entry)))
            return failure();
          // A null entry is tested apart from a failed read, so it gets its own message and never
          // enters the array.
          if (!entry)
            return reader.emitError()
                   << "malformed bytecode: missing entry of an axis array";
          return success();
        };
        if (failed(reader.readList(axes, readEntry)))
          return {};
        return GridAxesArrayAttr::get(reader.getContext(), axes);
      });
  registerParameterlessTypeBytecodeEncoding<ShardingType>(ctx);
}
} // namespace

// `arith` is requested before `initialize` because `materializeConstant` builds its constants with
// an op of that dialect.
ShardDialect::ShardDialect(ZelkorContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<ShardDialect>()) {
  // `arith` may itself be loading (and be the one that asked for us); then
  // it is on its way and must not be requested again.
  if (!ctx->isDialectLoading(arith::ArithDialect::getDialectNamespace()))
    ctx->getOrLoadDialect<arith::ArithDialect>();
  initialize();
}

ShardDialect::~ShardDialect() = default;

void ShardDialect::initialize() {
  // The included text becomes the template argument list, so it must expand to op classes
  // separated by commas.
  addOperations<
#include "shard/ShardOpsRegistration.inc"
      >();
  // An attribute added here also needs a branch in `parseAttribute` and in `printAttribute`, and
  // an encoding in `registerBytecodeEncodings`.
  addAttributes<ReductionKindAttr, GridAxesArrayAttr>();
  addTypes<ShardingType>();
  addInterface(std::make_unique<ShardInlinerinterface>(this));
  registerBytecodeEncodings(getContext());
}

Operation* ShardDialect::materializeConstant(OpBuilder& builder,
                                             Attribute value, Type type,
                                             Location loc) {
  return arith::ConstantOp::materialize(builder, value, type, loc);
}

Attribute ShardDialect::parseAttribute(DialectAsmParser& parser,
                                       Type type) const {
  // Taken before the mnemonic is read, so that the error for an unknown one points at the word and
  // not behind it.
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (parser.parseOptionalKeyword(&mnemonic))
    return {};
  // Only the mnemonic is consumed so far; the attribute's own `parse` reads the rest and reports
  // its own errors.
  if (mnemonic == ReductionKindAttr::mnemonic)
    return ReductionKindAttr::parse(parser, type);
  if (mnemonic == GridAxesArrayAttr::mnemonic)
    return GridAxesArrayAttr::parse(parser, type);
  (void)(parser.emitError(loc) << "unknown attribute `" << mnemonic
                               << "` in dialect `" << getNamespace() << "`");
  return {};
}

void ShardDialect::printAttribute(Attribute attr,
                                  DialectAsmPrinter& printer) const {
  if (auto kind = dyn_cast<ReductionKindAttr>(attr)) {
    // The space is needed because the kind prints as a bare word, which would otherwise run into
    // the mnemonic and read back as one keyword.
    printer << ReductionKindAttr::mnemonic << " ";
    kind.print(printer);
    return;
  }
  if (auto axes = dyn_cast<GridAxesArrayAttr>(attr)) {
    // No space is needed, since the body opens with a bracket that ends the keyword. An array
    // without entries prints as the mnemonic followed by `[]`.
    printer << GridAxesArrayAttr::mnemonic;
    axes.print(printer);
  }
}

Type ShardDialect::parseType(DialectAsmParser& parser) const {
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (parser.parseOptionalKeyword(&mnemonic))
    return {};
  // The mnemonic is the whole text of the type, so nothing more is read.
  if (mnemonic == ShardingType::mnemonic)
    return ShardingType::get(getContext());
  (void)(parser.emitError(loc) << "unknown  type `" << mnemonic
                               << "` in dialect `" << getNamespace() << "`");
  return {};
}

void ShardDialect::printType(Type type, DialectAsmPrinter& printer) const {
  if (auto sharding = dyn_cast<ShardingType>(type)) {
    printer << ShardingType::mnemonic;
    // Writes nothing today; text added there would need matching reading in `parseType`, which
    // does not call `ShardingType::parse`.
    sharding.print(printer);
  }
}

} // namespace zelkor::shard
