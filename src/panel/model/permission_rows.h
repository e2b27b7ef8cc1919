#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "panel/model/mac_menu_actions.h"
#include "panel/model/mac_menu_state.h"

namespace orva {

// One permission the host still lacks, as the panel asks for it. Titles are the texts' keys.
struct PermissionRow {
  enum class Kind { screenRecording, accessibility, localNetwork };

  Kind kind;
  std::string_view title;
  std::string_view detail;
  std::function<void()> MacMenuActions::*action;
  bool cutLineAbove;  // a row above it on the same card
  friend bool operator==(const PermissionRow&, const PermissionRow&) = default;

  // The missing ones, in the order the card lists them.
  static std::vector<PermissionRow> missing(const MacMenuState& state);
  // What to do after allowing: only the local network takes effect at once.
  static std::string_view note(const MacMenuState& state);
};

}  // namespace orva
