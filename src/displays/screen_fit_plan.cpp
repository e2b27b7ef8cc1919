#include "displays/screen_fit_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace orva {

namespace ScreenFit {

namespace {

constexpr double kSmallestSide = 200;
constexpr double kWidestPhone = 3;
// Shapes this close are the same shape to the eye; a fit would only cost a reconfiguration.
constexpr double kSameShape = 0.03;
constexpr double kLongestPixels = 7680;

// Halves go away from zero, which std::round does.
double even(double side) { return 2 * std::round(side / 2); }

}  // namespace

std::optional<Size> plan(Size device, Size display, std::int64_t scale) {
  const double shortSide = static_cast<double>(std::min(device.width, device.height));
  if (shortSide < kSmallestSide) return std::nullopt;
  const double phone = static_cast<double>(std::max(device.width, device.height)) / shortSide;
  if (phone > kWidestPhone || display.width <= 0 || display.height <= 0 || scale <= 0) {
    return std::nullopt;
  }
  const double monitor = static_cast<double>(display.width) / static_cast<double>(display.height);
  if (std::abs(phone / monitor - 1) <= kSameShape) return std::nullopt;

  // One side stays the monitor's, the other grows, so the virtual display covers the monitor.
  double width = static_cast<double>(display.width);
  double height = static_cast<double>(display.height);
  if (phone > monitor) {
    width = phone * height;
  } else {
    height = width / phone;
  }

  const double cap = kLongestPixels / static_cast<double>(scale);
  const double longer = std::max(width, height);
  if (longer > cap) {
    width /= longer / cap;
    height /= longer / cap;
  }

  width = even(width);
  height = even(height);
  if (std::min(width, height) < kSmallestSide) return std::nullopt;
  return Size{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

}  // namespace ScreenFit

namespace {

using Nothing = ScreenFitPlan::Nothing;

constexpr std::array<std::pair<Nothing, std::string_view>, 5> kNothingTexts{{
    {Nothing::shapesMatch, "shape matches"},
    {Nothing::mirrored, "mirrored by the user"},
    {Nothing::overLimit, "over the limit"},
    {Nothing::noScreen, "no screen"},
    {Nothing::notMain, "not the main monitor"},
}};

ScreenFitPlan::Screen virtualScreen(std::uint32_t id, bool ours) {
  return {.id = id,
          .isMain = false,
          .points = {},
          .scale = 1,
          .mirrored = false,
          .ours = ours,
          .leftover = !ours};
}

// Main first, then ascending id.
bool fitsEarlier(const ScreenFitPlan::Screen& a, const ScreenFitPlan::Screen& b) {
  if (a.isMain != b.isMain) return a.isMain;
  return a.id < b.id;
}

// The user mirroring the monitor the caller asked for: take the main monitor among the others, or
// else the lowest id, which is the first free one since `real` is in fitting order.
std::optional<std::uint32_t> resolveOnly(std::optional<std::uint32_t> only,
                                         const std::vector<ScreenFitPlan::Screen>& real) {
  if (!only) return std::nullopt;
  std::vector<ScreenFitPlan::Screen> free;
  std::copy_if(real.begin(), real.end(), std::back_inserter(free),
               [](const ScreenFitPlan::Screen& screen) { return !screen.mirrored; });
  if (free.empty()) return only;
  const auto asked = [&](const ScreenFitPlan::Screen& screen) { return screen.id == *only; };
  if (std::any_of(free.begin(), free.end(), asked)) return only;
  return free.front().id;
}

// Goes through `real` in fitting order, noting in `plan` why each monitor left out is left out and
// the order of the ones taken.
std::vector<ScreenFitPolicy::Key::Target> chooseTargets(
    ScreenFit::Size device, const std::vector<ScreenFitPlan::Screen>& real, std::int64_t limit,
    std::optional<std::uint32_t> only, ScreenFitPlan& plan) {
  std::vector<ScreenFitPolicy::Key::Target> targets;
  for (const auto& screen : real) {
    if (screen.mirrored) {
      plan.skipped[screen.id] = Nothing::mirrored;
      continue;
    }
    if (only && screen.id != *only) {
      plan.skipped[screen.id] = Nothing::notMain;
      continue;
    }
    const auto size = ScreenFit::plan(device, screen.points, screen.scale);
    if (!size) {
      plan.skipped[screen.id] = Nothing::shapesMatch;
    } else if (static_cast<std::int64_t>(targets.size()) < limit) {
      targets.push_back({screen.id, *size});
      plan.order.push_back(screen.id);
    } else {
      plan.skipped[screen.id] = Nothing::overLimit;
    }
  }
  return targets;
}

}  // namespace

std::string_view ScreenFitPlan::text(Nothing nothing) {
  for (const auto& [value, text] : kNothingTexts) {
    if (value == nothing) return text;
  }
  return {};
}

std::optional<ScreenFitPlan::Nothing> ScreenFitPlan::nothingFromText(std::string_view text) {
  for (const auto& [value, known] : kNothingTexts) {
    if (known == text) return value;
  }
  return std::nullopt;
}

std::vector<ScreenFitPlan::Screen> ScreenFitPlan::screens(
    const std::vector<Observed>& observed, const std::map<std::uint32_t, std::uint32_t>& ours,
    const std::map<std::uint32_t, Mode>& fitted, std::uint32_t main) {
  // While the fit stands its virtual display is the system's main display; the monitor behind it
  // is the one that counts as main.
  const auto mainVirtual = ours.find(main);
  const std::uint32_t mainMonitor = mainVirtual != ours.end() ? mainVirtual->second : main;

  std::vector<Screen> answer;
  for (const auto& display : observed) {
    if (ours.contains(display.id)) {
      answer.push_back(virtualScreen(display.id, true));
      continue;
    }
    if (display.ourVendor) {
      answer.push_back(virtualScreen(display.id, false));
      continue;
    }
    // A fitted monitor shows its virtual display's mode now; the plan wants the monitor's own.
    const auto before = fitted.find(display.id);
    const std::optional<Mode> mode = before != fitted.end() ? before->second : display.mode;
    if (!mode) continue;
    // Mirroring one of the fit's virtual displays is the fit itself, not the user's choice.
    const bool mirrorsTheFit = ours.contains(display.mirrors);
    const bool mirrored =
        before == fitted.end() && !mirrorsTheFit && (display.inMirrorSet || display.mirrors != 0);
    answer.push_back({.id = display.id,
                      .isMain = display.id == mainMonitor,
                      .points = mode->points,
                      .scale = mode->scale,
                      .mirrored = mirrored,
                      .ours = false,
                      .leftover = false});
  }
  return answer;
}

ScreenFitPlan ScreenFitPlan::make(ScreenFit::Size device, const std::vector<Screen>& screens,
                                  std::int64_t limit, std::optional<std::uint32_t> only) {
  ScreenFitPlan plan;
  std::vector<Screen> real;
  for (const auto& screen : screens) {
    if (screen.leftover && !screen.ours) plan.leftovers.push_back(screen.id);
    if (!screen.ours && !screen.leftover) real.push_back(screen);
  }
  std::sort(plan.leftovers.begin(), plan.leftovers.end());
  for (const auto& screen : real) plan.basis.push_back(screen.id);
  std::sort(plan.basis.begin(), plan.basis.end());

  if (real.empty()) {
    plan.nothing = Nothing::noScreen;
    return plan;
  }

  std::stable_sort(real.begin(), real.end(), fitsEarlier);
  const auto resolved = resolveOnly(only, real);

  auto targets = chooseTargets(device, real, limit, resolved, plan);
  if (!targets.empty()) {
    plan.key = ScreenFitPolicy::Key(std::move(targets));
    return plan;
  }
  // An empty plan is explained by a monitor the user mirrors, else by shapes that already match;
  // monitors left out for the limit or for `only` never explain it.
  const bool anyMirrored =
      std::any_of(plan.skipped.begin(), plan.skipped.end(),
                  [](const auto& skip) { return skip.second == Nothing::mirrored; });
  plan.nothing = anyMirrored ? Nothing::mirrored : Nothing::shapesMatch;
  return plan;
}

bool ScreenFitPlan::misses(const ScreenFitPolicy::Key& key) const {
  return std::any_of(key.targets.begin(), key.targets.end(), [&](const auto& target) {
    return std::find(basis.begin(), basis.end(), target.display) == basis.end();
  });
}

}  // namespace orva
