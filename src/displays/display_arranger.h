#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "displays/screen_fit_layout.h"
#include "platform/dispatch/queue.h"
#include "platform/display_services.h"
#include "values/screen_fit_size.h"

namespace orva {

// Screen fit's one layer over the display configuration: everything it reads about the displays
// and every change it makes to them goes through here. Keeps no state: each call asks the system
// afresh.
class DisplayArranger {
 public:
  using Mode = DisplayServices::Mode;
  using Bounds = DisplayServices::Bounds;
  using Failure = DisplayServices::Failure;

  // A display's current mode, as screen fit remembers and compares it.
  struct Original {
    ScreenFit::Size points;
    std::int64_t scale = 1;   // pixels per point, rounded, at least 1
    double refreshRate = 60;  // 60 when the mode does not say

    static Original of(const Mode& mode);
    friend bool operator==(const Original&, const Original&) = default;
  };

  struct ScreenState {
    std::uint32_t id = 0;
    Bounds bounds;
    bool isMain = false;
    std::optional<Original> original;  // none without a mode of at least 1×1 points
    std::uint32_t mirrors = 0;
    bool inMirrorSet = false;
    std::uint32_t vendor = 0;
    std::uint32_t serial = 0;
    friend bool operator==(const ScreenState&, const ScreenState&) = default;
  };

  // A real monitor that is to show a virtual display's picture.
  struct Pair {
    std::uint32_t physicalID = 0;  // becomes the mirror
    std::uint32_t virtualID = 0;   // the mirror master
    friend bool operator==(const Pair&, const Pair&) = default;
  };

  struct Mirrored {
    std::vector<std::uint32_t> leftWhereTheyWere;  // displays of the origins not moved
    friend bool operator==(const Mirrored&, const Mirrored&) = default;
  };
  struct NotTried {
    std::string why;
    friend bool operator==(const NotTried&, const NotTried&) = default;
  };
  struct Refused {
    Failure failure;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  using MirrorResult = std::variant<Mirrored, NotTried, Refused>;

  explicit DisplayArranger(std::shared_ptr<DisplayServices> services);

  // Empty when the system reports an error.
  std::vector<std::uint32_t> onlineDisplays() const;
  std::vector<ScreenState> screens() const;
  std::optional<Original> original(std::uint32_t display) const;
  // Fractions dropped toward zero.
  static ScreenFitLayout::Rect rect(const Bounds& bounds);
  // "5@0,0 7@1920,0", for logs.
  std::string frames(const std::vector<std::uint32_t>& displays) const;
  // The displays screen-fit layout may move: online, not excluded, mirroring nothing, not empty.
  // Only reads.
  std::vector<ScreenFitLayout::Screen> layoutScreens(
      const std::set<std::uint32_t>& excluding) const;

  // One transaction: the monitor mirrors the virtual display, which takes its origin (and
  // `mode`, when given); every other display of `origins` that can move goes to its origin.
  MirrorResult mirror(Pair pair, const std::map<std::uint32_t, ScreenFitLayout::Rect>& origins,
                      const std::optional<Mode>& mode) const;
  // The mode to give a display of that point size, twice the pixels preferred.
  std::optional<Mode> hiDPIMode(std::uint32_t display, ScreenFit::Size size) const;
  DisplayServices::Outcome setMode(std::uint32_t display, const Mode& mode) const;

  // Looks up to `polls` times, 50 ms apart on `queue`'s clock, whether the display is online with
  // a frame, and tells `done` on `queue`: true at the first look that finds it, false after the
  // last pause (at once, without a look, for 0 polls). Nothing cuts the pauses short.
  void waitUntilOnline(std::uint32_t display, int polls, QueueRef queue,
                       std::function<void(bool)> done) const;
  static constexpr Duration kOnlinePause = std::chrono::milliseconds(50);

  // On-screen windows per display, counted where their centre lies; for logs.
  std::map<std::uint32_t, std::int64_t> windowCensus() const;

  // "none", or "1512×982 (3024 px, id 7)".
  static std::string describe(const std::optional<Mode>& mode);
  // One line per online display joined by " · ", for logs.
  std::string describeAll() const;

 private:
  std::optional<DisplayServices::Layout> layout() const;

  std::shared_ptr<DisplayServices> services_;
};

}  // namespace orva
