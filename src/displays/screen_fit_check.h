#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "displays/screen_fit_layout.h"
#include "displays/screen_fit_plan.h"

namespace orva {

// A fit is made one monitor per step, and the display server applies each step on its own
// schedule, may refuse parts of it, and the user may plug or mirror monitors at any moment. These
// checks judge, from nothing but the displays as observed, whether the next step may be taken,
// whether the steps so far hold and whether the virtual displays landed where they were asked to.
// A pair is a physical monitor and the virtual display it is to mirror; "ours" are the fit's
// virtual displays.
namespace ScreenFitCheck {

// One finding; its description goes to the log.
struct Fault {
  struct NotMirroring {
    std::uint32_t id = 0;
    friend bool operator==(const NotMirroring&, const NotMirroring&) = default;
  };
  struct MirrorsAnother {
    std::uint32_t id = 0;
    std::uint32_t mirrors = 0;
    std::uint32_t own = 0;
    friend bool operator==(const MirrorsAnother&, const MirrorsAnother&) = default;
  };
  // A display outside the fit mirrors one of ours.
  struct Stray {
    std::uint32_t id = 0;
    std::uint32_t mirrors = 0;
    friend bool operator==(const Stray&, const Stray&) = default;
  };
  // One of ours mirrors something, when it must be the master.
  struct VirtualMirrors {
    std::uint32_t id = 0;
    std::uint32_t mirrors = 0;
    friend bool operator==(const VirtualMirrors&, const VirtualMirrors&) = default;
  };
  struct Gone {
    std::uint32_t id = 0;
    friend bool operator==(const Gone&, const Gone&) = default;
  };
  // `id` is the main display now; the checks leave `to` at 0.
  struct MainMoved {
    std::uint32_t id = 0;
    std::uint32_t to = 0;
    friend bool operator==(const MainMoved&, const MainMoved&) = default;
  };
  struct Misplaced {
    std::uint32_t id = 0;
    std::int64_t askedX = 0;
    std::int64_t askedY = 0;
    std::int64_t gotX = 0;
    std::int64_t gotY = 0;
    friend bool operator==(const Misplaced&, const Misplaced&) = default;
  };

  static Fault notMirroring(std::uint32_t id) { return {NotMirroring{id}}; }
  static Fault mirrorsAnother(std::uint32_t id, std::uint32_t mirrors, std::uint32_t own) {
    return {MirrorsAnother{id, mirrors, own}};
  }
  static Fault stray(std::uint32_t id, std::uint32_t mirrors) { return {Stray{id, mirrors}}; }
  static Fault virtualMirrors(std::uint32_t id, std::uint32_t mirrors) {
    return {VirtualMirrors{id, mirrors}};
  }
  static Fault gone(std::uint32_t id) { return {Gone{id}}; }
  static Fault mainMoved(std::uint32_t id, std::uint32_t to) { return {MainMoved{id, to}}; }
  static Fault misplaced(std::uint32_t id, std::int64_t askedX, std::int64_t askedY,
                         std::int64_t gotX, std::int64_t gotY) {
    return {Misplaced{id, askedX, askedY, gotX, gotY}};
  }

  // "1 mirrors 7 (own 5)", "main is 3", "virtual 5 at 2,0 (asked 0,0)"
  std::string description() const;

  std::variant<NotMirroring, MirrorsAnother, Stray, VirtualMirrors, Gone, MainMoved, Misplaced>
      value;
  friend bool operator==(const Fault&, const Fault&) = default;
};

// Whether the steps taken so far hold.
struct Verdict {
  // Nothing is wrong, but these monitors do not mirror yet.
  struct Waiting {
    std::vector<std::uint32_t> ids;
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  // Monitors still waiting come last, as notMirroring.
  struct Wrong {
    std::vector<Fault> faults;
    friend bool operator==(const Wrong&, const Wrong&) = default;
  };
  struct Ok {
    friend bool operator==(const Ok&, const Ok&) = default;
  };

  static Verdict waiting(std::vector<std::uint32_t> ids) { return {Waiting{std::move(ids)}}; }
  static Verdict wrong(std::vector<Fault> faults) { return {Wrong{std::move(faults)}}; }
  static Verdict ok() { return {Ok{}}; }

  // A waiting monitor counts as one notMirroring.
  std::vector<Fault> faults() const;
  bool isOk() const { return std::holds_alternative<Ok>(value); }

  std::variant<Waiting, Wrong, Ok> value;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// Whether the next step may be taken. A kind rather than a variant of its own types, because its
// ready case may not bear the name of the type that holds it.
struct Ready {
  enum class Kind {
    stale,      // the displays are no longer those the step was planned for
    unsettled,  // the steps already taken do not hold (yet)
    ready,
  };

  static Ready stale(std::string why) { return {Kind::stale, std::move(why), {}}; }
  static Ready unsettled(std::vector<Fault> faults) {
    return {Kind::unsettled, {}, std::move(faults)};
  }
  static Ready readyToStep() { return {Kind::ready, {}, {}}; }

  Kind kind = Kind::ready;
  std::string why;            // stale only
  std::vector<Fault> faults;  // unsettled only
  friend bool operator==(const Ready&, const Ready&) = default;
};

// A step's monitor and the virtual display it is to mirror.
struct Pair {
  std::uint32_t physicalID = 0;
  std::uint32_t virtualID = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};

using Pairs = std::map<std::uint32_t, std::uint32_t>;  // physical id → virtual id
using Ids = std::set<std::uint32_t>;

// `main` is the main display now; `oursMonitor` the monitor that must stay main, or stand behind
// the main display as the one mirroring it.
Verdict step(const std::vector<ScreenFitPlan::Observed>& observed, const Pairs& pairs,
             const Ids& ours, std::uint32_t main, std::uint32_t oursMonitor);

// `done` are the pairs of the steps taken so far, `real` the monitors the plan was made for.
Ready ready(const std::vector<ScreenFitPlan::Observed>& observed, const Pairs& done,
            const Pair& next, const Ids& ours, const Ids& real, std::uint32_t main,
            std::uint32_t oursMonitor);

// Compares the origins asked for in a mirror transaction with the frames observed afterwards, for
// each of `masters` found in both; sizes are not compared.
std::vector<Fault> placed(const std::map<std::uint32_t, ScreenFitLayout::Rect>& asked,
                          const std::map<std::uint32_t, ScreenFitLayout::Rect>& got,
                          const Ids& masters);

}  // namespace ScreenFitCheck
}  // namespace orva
