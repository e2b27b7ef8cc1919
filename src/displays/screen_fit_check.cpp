/*
 * Judges a fit's mirroring from one snapshot of the displays and the pairs it is given, keeping no
 * state between calls. Both step and ready index the snapshot by id first. step gathers faults
 * from the pairs, then from the other displays, then from the main display; ready compares the
 * monitors with the planned ones and runs step over the pairs already done before it lets the next
 * one go. placed stands apart and looks only at where the virtual displays landed.
 */
#include "displays/screen_fit_check.h"

#include <algorithm>
#include <iterator>

namespace orva {
namespace ScreenFitCheck {

namespace {

using Observed = ScreenFitPlan::Observed;
using Index = std::map<std::uint32_t, const Observed*>;

// A display listed twice counts once, as first listed.
Index indexed(const std::vector<Observed>& observed) {
  // The entries point into `observed`, so the index is good only while that vector lives and stays
  // unchanged.
  Index index;
  for (const auto& display : observed) index.try_emplace(display.id, &display);
  return index;
}

const Observed* find(const Index& index, std::uint32_t id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

// "[4, 7]"
std::string bracketed(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

std::vector<std::uint32_t> without(const Ids& from, const Ids& taken) {
  std::vector<std::uint32_t> left;
  // set_difference needs both ranges sorted, which std::set guarantees; the ids left over come out
  // ascending too.
  std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(),
                      std::back_inserter(left));
  return left;
}

// Every pair in ascending monitor order: gone, mirroring its own, another, or nothing yet.
void checkPairs(const Index& index, const Pairs& pairs, std::vector<Fault>& faults,
                std::vector<std::uint32_t>& waiting) {
  // With the pair 1 to 5, monitor 1 mirroring 5 is fine, mirroring 7 is a fault, and mirroring 0
  // (nothing) only puts it on the waiting list. Each pair yields at most one finding, so when both
  // displays are gone only the monitor is reported.
  for (const auto& [physical, virtualID] : pairs) {
    const Observed* monitor = find(index, physical);
    if (!monitor) {
      faults.push_back(Fault::gone(physical));
    } else if (!find(index, virtualID)) {
      faults.push_back(Fault::gone(virtualID));
    } else if (monitor->mirrors == virtualID) {
      continue;
    } else if (monitor->mirrors != 0) {
      faults.push_back(Fault::mirrorsAnother(physical, monitor->mirrors, virtualID));
    } else {
      waiting.push_back(physical);
    }
  }
}

// Ours must be masters, and only the fitted monitors may mirror them.
void checkOthers(const Index& index, const Pairs& pairs, const Ids& ours,
                 std::vector<Fault>& faults) {
  for (const auto& [id, display] : index) {
    if (display->mirrors == 0) continue;
    // One of ours that mirrors another of ours is reported here and not as a stray. Fitted
    // monitors are left out below because checkPairs has judged them, and an outside display
    // mirroring something that is not ours is no concern of the fit.
    if (ours.contains(id)) {
      faults.push_back(Fault::virtualMirrors(id, display->mirrors));
    } else if (!pairs.contains(id) && ours.contains(display->mirrors)) {
      faults.push_back(Fault::stray(id, display->mirrors));
    }
  }
}

// Mirroring moves the main display to the mirror set's master, the monitor's virtual display.
bool mainInPlace(const Pairs& pairs, std::uint32_t main, std::uint32_t oursMonitor) {
  // With oursMonitor 1 paired to 5, a main display of 1 or 5 passes and 3 does not. While the
  // monitor has no pair yet, only the monitor itself passes.
  if (main == oursMonitor) return true;
  const auto pair = pairs.find(oursMonitor);
  return pair != pairs.end() && pair->second == main;
}

}  // namespace

std::string Fault::description() const {
  using std::to_string;
  if (const auto* f = std::get_if<NotMirroring>(&value)) {
    return to_string(f->id) + " mirrors nothing";
  }
  if (const auto* f = std::get_if<MirrorsAnother>(&value)) {
    return to_string(f->id) + " mirrors " + to_string(f->mirrors) + " (own " + to_string(f->own) +
           ")";
  }
  if (const auto* f = std::get_if<Stray>(&value)) {
    return to_string(f->id) + " mirrors " + to_string(f->mirrors) + " (not its own)";
  }
  if (const auto* f = std::get_if<VirtualMirrors>(&value)) {
    return "virtual " + to_string(f->id) + " mirrors " + to_string(f->mirrors);
  }
  if (const auto* f = std::get_if<Gone>(&value)) return to_string(f->id) + " gone";
  if (const auto* f = std::get_if<MainMoved>(&value)) return "main is " + to_string(f->id);
  // Misplaced is the one alternative left; a new one without its own branch above would make this
  // get throw.
  const auto& f = std::get<Misplaced>(value);
  return "virtual " + to_string(f.id) + " at " + to_string(f.gotX) + "," + to_string(f.gotY) +
         " (asked " + to_string(f.askedX) + "," + to_string(f.askedY) + ")";
}

std::vector<Fault> Verdict::faults() const {
  if (const auto* waiting = std::get_if<Waiting>(&value)) {
    std::vector<Fault> faults;
    for (const auto id : waiting->ids) faults.push_back(Fault::notMirroring(id));
    return faults;
  }
  if (const auto* wrong = std::get_if<Wrong>(&value)) return wrong->faults;
  return {};
}

Verdict step(const std::vector<Observed>& observed, const Pairs& pairs, const Ids& ours,
             std::uint32_t main, std::uint32_t oursMonitor) {
  const Index index = indexed(observed);
  std::vector<Fault> faults;
  std::vector<std::uint32_t> waiting;
  checkPairs(index, pairs, faults, waiting);
  checkOthers(index, pairs, ours, faults);
  if (!mainInPlace(pairs, main, oursMonitor)) faults.push_back(Fault::mainMoved(main, 0));

  // A single fault outweighs any waiting: the verdict is then wrong, and the waiting monitors are
  // added to its list so that they are not lost.
  if (!faults.empty()) {
    for (const auto id : waiting) faults.push_back(Fault::notMirroring(id));
    return Verdict::wrong(std::move(faults));
  }
  if (!waiting.empty()) return Verdict::waiting(std::move(waiting));
  return Verdict::ok();
}

Ready ready(const std::vector<Observed>& observed, const Pairs& done, const Pair& next,
            const Ids& ours, const Ids& real, std::uint32_t main, std::uint32_t oursMonitor) {
  const Index index = indexed(observed);
  Ids now;
  for (const auto& [id, display] : index) {
    // Displays of our vendor that are not in `ours` are skipped as well, so a virtual display
    // outside this fit does not count as a new monitor.
    if (!ours.contains(id) && !display->ourVendor) now.insert(id);
  }
  // The sets are compared, not their sizes, so one monitor swapped for another is noticed: planned
  // {1, 2} and present {1, 3} gives +[3] and −[2].
  if (now != real) {
    return Ready::stale("monitors changed: +" + bracketed(without(now, real)) + " \u2212" +
                        bracketed(without(real, now)));
  }
  const Observed* physical = find(index, next.physicalID);
  if (!physical) return Ready::stale("display " + std::to_string(next.physicalID) + " is gone");
  if (!find(index, next.virtualID)) {
    return Ready::stale("virtual display " + std::to_string(next.virtualID) + " is gone");
  }
  // Only the finished pairs are judged, since the next monitor is not meant to mirror yet. A
  // verdict of waiting also holds the step back, as unsettled.
  const Verdict verdict = step(observed, done, ours, main, oursMonitor);
  if (verdict != Verdict::ok()) return Ready::unsettled(verdict.faults());
  // Comes after step, so a next monitor outside `done` that mirrors one of ours has already been
  // returned as unsettled, being a stray.
  if (physical->mirrors != 0 || physical->inMirrorSet) {
    return Ready::stale("display " + std::to_string(next.physicalID) + " is mirrored now");
  }
  return Ready::readyToStep();
}

std::vector<Fault> placed(const std::map<std::uint32_t, ScreenFitLayout::Rect>& asked,
                          const std::map<std::uint32_t, ScreenFitLayout::Rect>& got,
                          const Ids& masters) {
  std::vector<Fault> faults;
  for (const auto id : masters) {
    const auto wanted = asked.find(id);
    const auto observed = got.find(id);
    // A master missing from either map is passed over without a fault, as there is nothing to
    // compare.
    if (wanted == asked.end() || observed == got.end()) continue;
    const auto& a = wanted->second;
    const auto& g = observed->second;
    if (a.x != g.x || a.y != g.y) faults.push_back(Fault::misplaced(id, a.x, a.y, g.x, g.y));
  }
  return faults;
}

}  // namespace ScreenFitCheck
}  // namespace orva
