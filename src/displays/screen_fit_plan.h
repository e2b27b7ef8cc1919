#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "displays/screen_fit_policy.h"
#include "values/screen_fit_size.h"

namespace orva {

namespace ScreenFit {

// The virtual display size that gives a monitor of `display` points (at backing `scale`) the shape
// of a phone of `device` points, in either orientation; none when the monitor is not to be fitted:
// an unusable phone or monitor, or shapes that already match within 3 %. The answer keeps the
// monitor's own size along one side and is always landscape, at most 7680 pixels long and even.
std::optional<Size> plan(Size device, Size display, std::int64_t scale);

}  // namespace ScreenFit

// Which physical monitors get a virtual display of the phone's shape, and how large each is.
struct ScreenFitPlan {
  // The mode a monitor shows.
  struct Mode {
    ScreenFit::Size points;
    std::int64_t scale = 1;
    friend bool operator==(const Mode&, const Mode&) = default;
  };

  // One online display as the fitter reads it from the system.
  struct Observed {
    std::uint32_t id = 0;
    std::optional<Mode> mode;   // none when the system reports no mode
    std::uint32_t mirrors = 0;  // the display it mirrors, 0 for none
    bool inMirrorSet = false;   // as master or as mirror
    bool ourVendor = false;     // carries the vendor number of our virtual displays
    friend bool operator==(const Observed&, const Observed&) = default;
  };

  // One display as the planner sees it.
  struct Screen {
    std::uint32_t id = 0;
    bool isMain = false;
    ScreenFit::Size points;  // 0×0 for our virtual displays
    std::int64_t scale = 1;
    bool mirrored = false;  // in a mirror set of the user's, not of the fit
    bool ours = false;      // a virtual display of the current fit
    bool leftover = false;  // one of our virtual displays that belongs to no current fit
    friend bool operator==(const Screen&, const Screen&) = default;
  };

  // Why a monitor, or the whole plan, has nothing to fit.
  enum class Nothing { shapesMatch, mirrored, overLimit, noScreen, notMain };

  // The text the fitter logs.
  static std::string_view text(Nothing nothing);
  static std::optional<Nothing> nothingFromText(std::string_view text);

  // `ours` maps each virtual display of the current fit to its physical monitor, `fitted` each
  // fitted monitor to the mode it had before the fit (both empty when no fit stands); `main` is the
  // system's main display. Displays of which no mode is known are dropped.
  static std::vector<Screen> screens(const std::vector<Observed>& observed,
                                     const std::map<std::uint32_t, std::uint32_t>& ours,
                                     const std::map<std::uint32_t, Mode>& fitted,
                                     std::uint32_t main);

  // Fits at most `limit` monitors, the main one first; `only`, when given, asks for that one
  // monitor alone (moved to the main monitor, or the lowest id, when the user mirrors it).
  static ScreenFitPlan make(ScreenFit::Size device, const std::vector<Screen>& screens,
                            std::int64_t limit, std::optional<std::uint32_t> only);

  // True when a display of `key` is no longer among the monitors this plan considered.
  bool misses(const ScreenFitPolicy::Key& key) const;

  std::optional<ScreenFitPolicy::Key> key;  // targets in ascending display id
  std::optional<Nothing> nothing;           // set exactly when there is no key
  std::vector<std::uint32_t> basis;         // every physical monitor considered, ascending
  std::map<std::uint32_t, Nothing> skipped;
  std::vector<std::uint32_t> leftovers;  // ascending
  std::vector<std::uint32_t> order;      // targets in fitting order: main first, then ascending

  friend bool operator==(const ScreenFitPlan&, const ScreenFitPlan&) = default;
};

}  // namespace orva
