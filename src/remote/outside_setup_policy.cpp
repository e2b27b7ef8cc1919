#include "remote/outside_setup_policy.h"

#include "remote/router_policy.h"

namespace orva {

namespace {

using Step = OutsideSetupPolicy::Step;
using Kind = Step::Kind;

constexpr const char* kPortNotOpened = "공유기 포트를 열지 못했습니다. 다시 시도합니다.";

Step step(Kind kind, RemoteAccessStatus status = {}) {
  Step next;
  next.kind = kind;
  next.status = std::move(status);
  return next;
}

Step leaving(Kind kind, RemoteAccessStatus status) {
  auto next = step(kind, std::move(status));
  next.leavesPlace = true;
  return next;
}

Step closing(RemoteAccessStatus status) { return leaving(Kind::close, std::move(status)); }

// The router's failure in a look-up's or a mapping's answer, when the answer is one.
template <class T>
std::optional<std::variant<UPnPError, FrontRouterError>> routerFailure(
    const PortMapper::Result<T>& answer) {
  if (const auto* error = std::get_if<UPnPError>(&answer)) return *error;
  if (const auto* error = std::get_if<FrontRouterError>(&answer)) return *error;
  return std::nullopt;
}

}  // namespace

bool OutsideSetupPolicy::stillServes(const Lease& lease, Date now) {
  if (!lease.throughRouters || !lease.sameRoute || !lease.sameRouter) return false;
  return lease.mappedAt && now < *lease.mappedAt + kMappingServes;
}

Step OutsideSetupPolicy::next(const Learnt& learnt, Date now) const {
  if (!learnt.enabled || !learnt.pairingKnown || !learnt.hasPhone || !learnt.hasRoute) {
    return start(learnt);
  }
  if (learnt.status.is<Status::Off>() || learnt.status.is<Status::NeedsDevice>()) {
    return step(Kind::showWorking, Status{Status::Working{}});
  }
  if (!learnt.routerOnRoute && !learnt.search) return step(Kind::search);
  if (!learnt.identified) return afterSearch(learnt, now);
  if (!learnt.located) return afterIdentify(learnt, now);
  if (!learnt.place) return leaving(Kind::refuse, Status{Status::OtherRouter{}});
  if (!learnt.canMap) return fallBack(Why::noUPnP, 0, learnt, now);
  if (!learnt.opened) return afterLookUp(learnt, now);
  return afterOpen(learnt, now);
}

// Before any router is asked: the switch, the pairing and the network.
Step OutsideSetupPolicy::start(const Learnt& learnt) const {
  if (!learnt.enabled) return closing(Status{Status::Off{}});
  if (!learnt.pairingKnown) {
    // Only an off status turns into working; the allowance waits for the pairing.
    auto waiting =
        step(Kind::waitForPairing,
             learnt.status.is<Status::Off>() ? Status{Status::Working{}} : learnt.status);
    waiting.keepsAllowance = true;
    return waiting;
  }
  if (!learnt.hasPhone) return closing(Status{Status::NeedsDevice{}});
  auto offline =
      step(Kind::fail, problem("네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork));
  offline.leavesPlace = true;
  return offline;
}

Step OutsideSetupPolicy::afterSearch(const Learnt& learnt, Date now) const {
  if (learnt.search != UPnPClient::Discovery::Result::blocked) return step(Kind::identify);
  // The allowance waits for a pass that may ask the router. The first refusal may be the
  // system's question still on screen: only a second one is shown.
  Step refused;
  if (learnt.blockedBefore) {
    refused = step(Kind::show, Status{Status::NeedsLocalNetwork{}});
    refused.leavesPlace = true;
  } else {
    refused = trouble(Status{Status::Working{}}, learnt, now);
  }
  refused.keepsAllowance = true;
  return refused;
}

Step OutsideSetupPolicy::afterIdentify(const Learnt& learnt, Date now) const {
  if (*learnt.identified) return step(Kind::locate);
  // Two failures in a row may still be the router starting up; from the third it answers no UPnP.
  auto unknown =
      trouble(problem("공유기를 찾지 못했습니다. 다시 시도합니다.",
                      learnt.failures < 2 ? OutsideState::settingUp : OutsideState::noUPnP),
              learnt, now);
  unknown.leavesPlace = true;
  return unknown;
}

Step OutsideSetupPolicy::afterLookUp(const Learnt& learnt, Date now) const {
  if (!learnt.lookup) return step(Kind::lookUp);
  if (auto failure = routerFailure(*learnt.lookup)) return routerFailed(*failure, learnt, now);
  const auto& lookup = std::get<PortMapper::Lookup>(*learnt.lookup);
  switch (lookup.kind) {
    case PortMapper::Lookup::Kind::twoRouters: return fallBack(Why::twoRouters, 0, learnt, now);
    case PortMapper::Lookup::Kind::tooDeep: return fallBack(Why::tooDeep, 0, learnt, now);
    case PortMapper::Lookup::Kind::carrierNAT: return fallBack(Why::carrierNAT, 0, learnt, now);
    case PortMapper::Lookup::Kind::notOnline:
      return trouble(
          problem("공유기가 아직 인터넷에 연결되어 있지 않습니다.", OutsideState::noNetwork),
          learnt, now);
    case PortMapper::Lookup::Kind::way: break;
  }
  if (!lookup.way) return trouble(problem(kPortNotOpened, OutsideState::routerBusy), learnt, now);
  return step(Kind::open);
}

Step OutsideSetupPolicy::afterOpen(const Learnt& learnt, Date now) const {
  if (auto failure = routerFailure(*learnt.opened)) return routerFailed(*failure, learnt, now);
  if (!std::get<PortMapper::Port>(*learnt.opened)) {
    return trouble(problem(kPortNotOpened, OutsideState::routerBusy), learnt, now);
  }
  return step(Kind::mapped);
}

Step OutsideSetupPolicy::routerFailed(const RouterFailure& failure, const Learnt& learnt,
                                      Date now) const {
  if (const auto* front = std::get_if<FrontRouterError>(&failure)) {
    if (front->kind == FrontRouterError::Kind::unreachable) {
      return trouble(problem("인터넷 선이 들어오는 공유기와 통신하지 못했습니다. 다시 시도합니다.",
                             OutsideState::routerBusy),
                     learnt, now);
    }
    if (RouterPolicy::verdict(front->code) == RouterPolicy::Verdict::refusal) {
      return fallBack(Why::refused, front->code, learnt, now);
    }
    return trouble(
        codedProblem(
            "인터넷 선이 들어오는 공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.",
            front->code),
        learnt, now);
  }
  const auto& own = std::get<UPnPError>(failure);
  if (own.kind() == UPnPError::Kind::action) {
    if (RouterPolicy::verdict(own.code()) == RouterPolicy::Verdict::refusal) {
      return fallBack(Why::refused, own.code(), learnt, now);
    }
    return trouble(
        codedProblem("공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.", own.code()),
        learnt, now);
  }
  // A router that answers nonsense or not at all is looked for again; without it, the mapping
  // is judged by its route and its age alone.
  Learnt dropped = learnt;
  dropped.lease.sameRouter = true;
  auto lost =
      trouble(problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy),
              dropped, now);
  lost.dropsRouter = true;
  return lost;
}

// While the last mapping still serves, a failure keeps the status: the phone hears the mapping
// is being renewed.
Step OutsideSetupPolicy::trouble(Status status, const Learnt& learnt, Date now) const {
  return step(stillServes(learnt.lease, now) ? Kind::renew : Kind::fail, std::move(status));
}

Step OutsideSetupPolicy::fallBack(Why why, std::int64_t code, const Learnt& learnt,
                                  Date now) const {
  Status finder{
      Status::PathFinder{learnt.place.value_or(std::string()), why, Status::clampCode(code)}};
  if (stillServes(learnt.lease, now)) return step(Kind::renew, std::move(finder));
  auto served = step(Kind::pathFinder, std::move(finder));
  // A refusal, too many routers or a shared address stay so until the network changes.
  served.retry = why == Why::noUPnP || why == Why::twoRouters;
  return served;
}

OutsideSetupPolicy::Status OutsideSetupPolicy::problem(std::string_view text,
                                                       OutsideState state) const {
  return Status{Status::Problem{texts_.lookup(text), state, 0}};
}

// The text carries the code as the router sent it; the status carries it held to 16 bits.
OutsideSetupPolicy::Status OutsideSetupPolicy::codedProblem(std::string_view format,
                                                            std::int64_t code) const {
  return Status{Status::Problem{texts_.format(format, {code}), OutsideState::routerBusy,
                                Status::clampCode(code)}};
}

}  // namespace orva
