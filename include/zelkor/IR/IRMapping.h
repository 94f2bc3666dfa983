// The map from old to new values, blocks and ops used by cloning and inlining.
#ifndef ZELKOR_IR_IRMAPPING_H
#define ZELKOR_IR_IRMAPPING_H

#include "zelkor/IR/Region.h"

#include <unordered_map>

namespace zelkor {

/// A map from values, blocks and ops of one piece of IR to another, used
/// when cloning and inlining.
class IRMapping {
public:
  void map(Value from, Value to) { values[from] = to; }
  void map(Block* from, Block* to) { blocks[from] = to; }
  void map(Operation* from, Operation* to) { ops[from] = to; }
  Value lookupOrDefault(Value from) const {
    auto it = values.find(from);
    return it == values.end() ? from : it->second;
  }
  Value lookupOrNull(Value from) const {
    auto it = values.find(from);
    return it == values.end() ? Value() : it->second;
  }
  Block* lookupOrDefault(Block* from) const {
    auto it = blocks.find(from);
    return it == blocks.end() ? from : it->second;
  }
  Operation* lookupOrNull(Operation* from) const {
    auto it = ops.find(from);
    return it == ops.end() ? nullptr : it->second;
  }
  bool contains(Value from) const { return values.count(from) != 0; }
  void clear() {
    values.clear();
    blocks.clear();
    ops.clear();
  }

private:
  std::unordered_map<Value, Value> values;
  std::unordered_map<Block*, Block*> blocks;
  std::unordered_map<Operation*, Operation*> ops;
};

} // namespace zelkor

#endif
