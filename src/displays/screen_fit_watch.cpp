#include "displays/screen_fit_watch.h"

#include <map>

namespace orva {
namespace ScreenFitWatch {

namespace {

using Observed = ScreenFitPlan::Observed;

// The real monitors observed, by ascending id: neither the fit's virtual displays nor leftovers of
// ours from an earlier run. A display listed twice counts once, as first listed.
std::map<std::uint32_t, const Observed*> monitorsNow(const std::vector<Observed>& observed,
                                                     const ScreenFitExpectation& expected) {
  std::map<std::uint32_t, const Observed*> now;
  for (const auto& display : observed) {
    if (expected.ours.contains(display.id) || display.ourVendor) continue;
    now.try_emplace(display.id, &display);
  }
  return now;
}

// A monitor outside the fit: did the user change its mode or its mirroring?
void compare(const Observed& display, const ScreenFitPlan::Mode& expectedMode,
             const ScreenFitExpectation& expected, Change& change) {
  // A stray mirror of ours is the fit's own trouble, which the step check reports.
  if (display.mirrors != 0 && expected.ours.contains(display.mirrors)) return;
  if (display.mode && *display.mode != expectedMode) change.modes.push_back(display.id);
  const bool mirrored = display.mirrors != 0 || display.inMirrorSet;
  if (mirrored != expected.mirroredByUser.contains(display.id)) {
    change.mirrored.push_back(display.id);
  }
}

}  // namespace

Verdict classify(const std::vector<Observed>& observed, std::uint32_t main,
                 const ScreenFitExpectation& expected) {
  const auto now = monitorsNow(observed, expected);
  Change change;
  for (const auto& [id, display] : now) {
    if (!expected.monitors.contains(id)) change.added.push_back(id);
  }
  for (const auto& [id, mode] : expected.monitors) {
    if (now.contains(id)) continue;
    change.removed.push_back(id);
    if (expected.pairs.contains(id)) change.fittedGone = true;
  }
  // A fitted monitor shows its virtual display's mode, so only the others are compared.
  for (const auto& [id, display] : now) {
    const auto mode = expected.monitors.find(id);
    if (expected.pairs.contains(id) || mode == expected.monitors.end()) continue;
    compare(*display, mode->second, expected, change);
  }

  if (!change.added.empty() || !change.removed.empty() || !change.modes.empty() ||
      !change.mirrored.empty()) {
    return Verdict::changed(std::move(change));
  }
  const auto verdict =
      ScreenFitCheck::step(observed, expected.pairs, expected.ours, main, expected.main);
  if (verdict == ScreenFitCheck::Verdict::ok()) return Verdict::asMade();
  return Verdict::notAsMade(verdict.faults());
}

}  // namespace ScreenFitWatch
}  // namespace orva
