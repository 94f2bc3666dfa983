// Run-time class identities made from names.

#include "zelkor/Support/TypeID.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zelkor {

// Turns a name into an identity, the address of a heap byte that equal names share and that stays
// put when the locked map rehashes.
TypeID TypeID::getFromName(std::string_view name) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<char>> anchors;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = anchors[std::string(name)];
  if (!slot)
    slot = std::make_unique<char>(0);
  return TypeID(slot.get());
}

} // namespace zelkor
