#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/text/texts.h"
#include "remote/helper_rooms.h"
#include "remote/path_finder_state.h"
#include "values/punch_values.h"

namespace orva {

// What the panel says about the path finder. Each text is looked up whole in `texts`, with its
// values filled in after the lookup.
class PathFinderTexts {
 public:
  // A time of day in the user's short style, without the date.
  using ShortTime = std::function<std::string(Date)>;

  static std::string unavailable(const Texts& texts);
  // Said while a router port serves and a room stands ready behind it.
  static std::string backup(const Texts& texts);
  // One line for the remote-access row; none when the rooms are out of reach, which the row
  // words as a problem of its own.
  static std::optional<std::string> summary(std::string_view place, HelperRooms rooms,
                                            const Texts& texts);
  // Why this place runs on path finding, then how the rooms stand.
  static std::vector<std::string> details(PathFinderWhy why, std::uint16_t code, HelperRooms rooms,
                                          const Texts& texts);
  static std::string lastDoor(const PunchCheck& door, const Texts& texts,
                              const ShortTime& shortTime);

  // How long a phone took to come through, in seconds with one decimal and a point whatever the
  // locale ("연결됨 · 1.2초"); the punch test's line says it the same way.
  static std::string reachedIn(std::int64_t milliseconds, const Texts& texts);
};

}  // namespace orva
