#include "remote/remote_access_status.h"

#include <algorithm>
#include <limits>

namespace orva {

namespace {

std::string withCode(std::string text, std::uint16_t code) {
  if (code != 0) text += " [" + std::to_string(code) + "]";
  return text;
}

}  // namespace

const char* RemoteAccessStatus::whyText(PathFinderWhy why) {
  using Why = PathFinderWhy;
  switch (why) {
    case Why::noUPnP: return "no UPnP";
    case Why::refused: return "router refused";
    case Why::twoRouters: return "router in front silent";
    case Why::tooDeep: return "too many routers";
    case Why::carrierNAT: return "provider's shared address";
  }
  return "unknown";
}

std::string RemoteAccessStatus::logText() const {
  struct Texts {
    std::string operator()(const Active& active) const {
      if (active.routers < 2) return "active";
      return "active (" + std::to_string(active.routers) + " routers in a row)";
    }
    std::string operator()(const PathFinder& finder) const {
      return withCode(std::string("pathFinder (") + whyText(finder.why) + ")", finder.code);
    }
    std::string operator()(const Problem& problem) const {
      return withCode("problem: " + problem.text, problem.code);
    }
    std::string operator()(const Off&) const { return "off"; }
    std::string operator()(const Working&) const { return "working"; }
    std::string operator()(const NeedsDevice&) const { return "needsDevice"; }
    std::string operator()(const OtherRouter&) const { return "otherRouter"; }
    std::string operator()(const NeedsLocalNetwork&) const { return "needsLocalNetwork"; }
  };
  return std::visit(Texts{}, value);
}

OutsideStatus RemoteAccessStatus::told() const {
  // The state, the router's code and the place's name for each status.
  struct Condensed {
    OutsideStatus operator()(const Active& active) const {
      return make(OutsideState::ready, 0, active.place);
    }
    OutsideStatus operator()(const PathFinder& finder) const {
      return make(OutsideState::pathFinder, finder.code, finder.place);
    }
    OutsideStatus operator()(const Problem& problem) const {
      return make(problem.state, problem.code);
    }
    OutsideStatus operator()(const Off&) const { return make(OutsideState::off); }
    OutsideStatus operator()(const Working&) const { return make(OutsideState::settingUp); }
    OutsideStatus operator()(const NeedsDevice&) const { return make(OutsideState::off); }
    OutsideStatus operator()(const OtherRouter&) const { return make(OutsideState::otherNetwork); }
    OutsideStatus operator()(const NeedsLocalNetwork&) const {
      return make(OutsideState::needsLocalNetwork);
    }
    static OutsideStatus make(OutsideState state, std::uint16_t code = 0, std::string place = {}) {
      OutsideStatus status;
      status.state = state;
      status.routerCode = code;
      status.place = std::move(place);
      return status;
    }
  };
  return std::visit(Condensed{}, value);
}

std::uint16_t RemoteAccessStatus::clampCode(std::int64_t code) {
  return static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(code, 0, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace orva
