#pragma once

#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "platform/text/texts.h"
#include "remote/path_finder_texts.h"
#include "remote/remote_access_published.h"
#include "values/punch_values.h"

namespace orva {

// The remote-access block of the panel's details: why access from outside stands where it
// does, how the path finder's rooms stand, and the last checks with their times, one short
// paragraph each. Drawn from the snapshot alone.
struct RemoteAccessDetails {
  std::vector<std::string> notes;  // in the order shown; each shown as it is

  static RemoteAccessDetails of(const MacMenuState& state, const Texts& texts,
                                const PathFinderTexts::ShortTime& shortTime);

  static std::string describe(const RemoteAccessPhoneCheck& check, const Texts& texts,
                              const PathFinderTexts::ShortTime& shortTime);
  static std::string describe(const PunchCheck& check, const Texts& texts,
                              const PathFinderTexts::ShortTime& shortTime);

  friend bool operator==(const RemoteAccessDetails&, const RemoteAccessDetails&) = default;
};

}  // namespace orva
