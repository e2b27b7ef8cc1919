#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "displays/display_aliases.h"
#include "protocol/host_message.h"
#include "values/capture_display.h"

namespace orva {

// The displays capture can stream at one moment: the list the phone is shown (main first, then
// by id), what to capture for each id the phone may ask for, and which display counts as main.
// A plain value, built fresh for every stream start.
class DisplayCatalog {
 public:
  using Area = CaptureDisplay::Area;
  using Display = CaptureDisplay;

  static constexpr const char* kUnnamed = "디스플레이";

  // Why the desktop's displays could not be listed.
  struct LoadError {
    std::string description;
    friend bool operator==(const LoadError&, const LoadError&) = default;
  };
  using LoadResult = std::variant<DisplayCatalog, LoadError>;

  // `content` in the desktop's order; `names` the displays' names by id; `mainDisplayID` the
  // desktop's main (primary) display, capturable or not.
  static DisplayCatalog build(const std::vector<Display>& content,
                              const std::map<std::uint32_t, std::string>& names,
                              std::uint32_t mainDisplayID);

  // The catalog the phone is to see while screen fit stands: each listed virtual display under
  // its physical monitor's id and name, capturing the virtual display for that id.
  DisplayCatalog aliased(const std::vector<DisplayAliases::Alias>& aliases) const;

  const std::vector<DisplayInfo>& infos() const { return infos_; }
  const std::map<std::uint32_t, Display>& displays() const { return displays_; }
  std::uint32_t mainID() const { return mainID_; }

  friend bool operator==(const DisplayCatalog&, const DisplayCatalog&) = default;

 private:
  std::vector<DisplayInfo> infos_;
  std::map<std::uint32_t, Display> displays_;
  std::uint32_t mainID_ = 0;
};

}  // namespace orva
