/*
 * Rewrites a display list so that fitted virtual displays stand under their monitors' identities:
 * it picks the aliases whose virtual display is listed, drops the monitors these hide, then
 * renames and sorts.
 */
#include "displays/display_aliases.h"

#include <algorithm>
#include <set>

namespace orva::DisplayAliases {

void sortForPhone(std::vector<DisplayInfo>& infos) {
  std::stable_sort(infos.begin(), infos.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
    if (a.isMain != b.isMain) return a.isMain;
    return a.id < b.id;
  });
}

Applied apply(const std::vector<Alias>& aliases, std::vector<DisplayInfo> infos,
              std::uint32_t mainID) {
  std::set<std::uint32_t> listed;
  for (const auto& info : infos) listed.insert(info.id);
  std::vector<Alias> active;
  std::set<std::uint32_t> hidden;
  for (const auto& alias : aliases) {
    if (!listed.contains(alias.virtualID)) continue;
    active.push_back(alias);
    hidden.insert(alias.physicalID);
  }
  // Must come before the renaming, after which the virtual displays carry these same ids and would
  // be erased too.
  std::erase_if(infos, [&](const DisplayInfo& info) { return hidden.contains(info.id); });

  std::uint32_t answeredMain = mainID;
  for (auto& info : infos) {
    const auto alias = std::find_if(active.begin(), active.end(),
                                    [&](const Alias& a) { return a.virtualID == info.id; });
    if (alias == active.end()) continue;
    // Compared before the id is overwritten: with virtual 9 standing for monitor 5, a mainID of 9
    // is answered as 5.
    if (info.id == mainID) answeredMain = alias->physicalID;
    info.id = alias->physicalID;
    info.name = alias->physicalName;
  }
  sortForPhone(infos);
  return {std::move(infos), answeredMain};
}

}  // namespace orva::DisplayAliases
