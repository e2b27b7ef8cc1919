#include "platform/x11/display_id.h"

#include <unordered_set>

namespace orva::x11::DisplayId {

std::uint32_t ofName(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char character : name) {
    hash ^= static_cast<std::uint8_t>(character);
    hash *= 16777619u;
  }
  return hash;
}

std::vector<std::uint32_t> resolve(std::span<const std::uint32_t> wanted) {
  std::vector<std::uint32_t> ids;
  ids.reserve(wanted.size());
  std::unordered_set<std::uint32_t> taken;
  for (std::uint32_t id : wanted) {
    while (id == 0 || taken.contains(id)) ++id;
    taken.insert(id);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace orva::x11::DisplayId
