/*
 * Turns the desktop's displays into the list a phone is shown and the map from each id to what is
 * captured for it. build fills both from the same content and settles the main id; aliased derives
 * a copy in which virtual displays stand under their monitors' ids. Neither changes an existing
 * catalog, so one already handed out stays as it was.
 */
#include "core/display_catalog.h"

#include <algorithm>

namespace orva {

namespace {

// Sizes travel as u16: below 1 is 0, above 65535 is 65535.
std::uint16_t clampedSize(double value) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!(value >= 1)) return 0;
  if (value > 65535) return 65535;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

DisplayCatalog DisplayCatalog::build(const std::vector<Display>& content,
                                     const std::map<std::uint32_t, std::string>& names,
                                     std::uint32_t mainDisplayID) {
  DisplayCatalog catalog;
  for (const auto& display : content) {
    const auto name = names.find(display.id);
    const auto pixels =
        display.modePixels.value_or(std::make_pair(display.widthPt, display.heightPt));
    catalog.infos_.push_back(DisplayInfo{
        .id = display.id,
        .name = name != names.end() ? name->second : kUnnamed,
        .widthPt = clampedSize(display.widthPt),
        .heightPt = clampedSize(display.heightPt),
        .widthPx = clampedSize(pixels.first),
        .heightPx = clampedSize(pixels.second),
        .isMain = display.id == mainDisplayID,
    });
    catalog.displays_[display.id] = display;
  }
  // A main display that cannot be captured hands its role to the first capturable one, without
  // anyone being marked main; with nothing capturable, the main id is kept though not listed.
  const bool mainListed = catalog.displays_.contains(mainDisplayID);
  // With content 7, 9 and main 5 this gives 7, while isMain above stays false for both.
  catalog.mainID_ = !mainListed && !content.empty() ? content.front().id : mainDisplayID;
  DisplayAliases::sortForPhone(catalog.infos_);
  return catalog;
}

DisplayCatalog DisplayCatalog::aliased(const std::vector<DisplayAliases::Alias>& aliases) const {
  std::vector<DisplayAliases::Alias> kept;
  for (const auto& alias : aliases) {
    if (displays_.contains(alias.virtualID)) kept.push_back(alias);
  }
  if (kept.empty()) return *this;

  DisplayCatalog result = *this;
  for (const auto& alias : kept) {
    const auto virtualDisplay = result.displays_.find(alias.virtualID);
    // An earlier alias took the same virtual display: with 9 to 1 and then 9 to 2, id 1 captures 9
    // and id 2 is dropped.
    if (virtualDisplay == result.displays_.end()) {
      result.displays_.erase(alias.physicalID);
      continue;
    }
    // Copied first, since erase ends the iterator. The copy keeps its own id, so key 1 can hold
    // display 9.
    Display captured = virtualDisplay->second;
    result.displays_.erase(virtualDisplay);
    result.displays_[alias.physicalID] = captured;
  }
  auto applied = DisplayAliases::apply(kept, result.infos_, result.mainID_);
  result.infos_ = std::move(applied.infos);
  result.mainID_ = applied.mainID;
  return result;
}

}  // namespace orva
