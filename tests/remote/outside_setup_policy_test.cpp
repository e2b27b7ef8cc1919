// The set-up pass's choices: from what a pass has learnt, and the time, to its next step.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "remote/outside_setup_policy.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Learnt = OutsideSetupPolicy::Learnt;
using Kind = OutsideSetupPolicy::Step::Kind;
using Lease = OutsideSetupPolicy::Lease;
using Status = RemoteAccessStatus;
using Why = PathFinder::Why;
using Result = UPnPClient::Discovery::Result;
using LookupKind = PortMapper::Lookup::Kind;

const Date kNow = Date{} + 1000h;

Status problem(std::string text, OutsideState state, std::uint16_t code = 0) {
  return Status{Status::Problem{std::move(text), state, code}};
}
Status finder(Why why, std::uint16_t code = 0) {
  return Status{Status::PathFinder{"Home", why, code}};
}

PortMapper::Lookup wayIn() {
  WayIn way;
  way.steps.push_back({UPnPClient(UPnP::Gateway{*net::Url::parse("http://192.168.1.1:5000/ctl"),
                                                "urn:schemas-upnp-org:service:WANIPConnection:1",
                                                "uuid:router-home"}),
                       "192.168.1.7"});
  way.address = "203.0.113.9";
  return {LookupKind::way, std::move(way)};
}

// A lease made a minute ago on this route behind this router.
Lease freshLease() { return {true, true, true, kNow - 60s}; }

// Each stage of a pass, learnt in order.
Learnt switchedOn() {
  Learnt learnt;
  learnt.enabled = learnt.pairingKnown = learnt.hasPhone = learnt.hasRoute = true;
  learnt.status = Status{Status::Working{}};
  return learnt;
}
Learnt searched(Result result = Result::found) {
  auto learnt = switchedOn();
  learnt.search = result;
  return learnt;
}
Learnt identified() {
  auto learnt = searched();
  learnt.identified = true;
  return learnt;
}
Learnt atHome() {
  auto learnt = identified();
  learnt.located = true;
  learnt.place = "Home";
  learnt.canMap = true;
  return learnt;
}
Learnt lookedUp(PortMapper::Result<PortMapper::Lookup> lookup) {
  auto learnt = atHome();
  learnt.lookup = std::move(lookup);
  return learnt;
}
Learnt opened(PortMapper::Result<PortMapper::Port> opened) {
  auto learnt = lookedUp(wayIn());
  learnt.opened = std::move(opened);
  return learnt;
}
template <class F>
Learnt with(Learnt learnt, F change) {
  change(learnt);
  return learnt;
}

struct StepRow {
  const char* name;
  Learnt learnt;
  Kind kind;
  Status status = {};
  bool retry = false;
  bool leavesPlace = false;
  bool dropsRouter = false;
  bool keepsAllowance = false;
};

TEST(OutsideSetupPolicy, EachStageLeadsToItsNextStep) {
  const std::vector<StepRow> rows = {
      {"feature off", with(switchedOn(), [](Learnt& l) { l.enabled = false; }), Kind::close,
       Status{Status::Off{}}, false, true},
      {"pairing unknown while off",
       with(switchedOn(),
            [](Learnt& l) {
              l.pairingKnown = false;
              l.status = Status{Status::Off{}};
            }),
       Kind::waitForPairing, Status{Status::Working{}}, false, false, false, true},
      {"pairing unknown keeps another status",
       with(switchedOn(),
            [](Learnt& l) {
              l.pairingKnown = false;
              l.status = problem("x", OutsideState::routerBusy);
            }),
       Kind::waitForPairing, problem("x", OutsideState::routerBusy), false, false, false, true},
      {"no phone", with(switchedOn(), [](Learnt& l) { l.hasPhone = false; }), Kind::close,
       Status{Status::NeedsDevice{}}, false, true},
      {"no route, even while the mapping serves",
       with(switchedOn(),
            [](Learnt& l) {
              l.hasRoute = false;
              l.lease = freshLease();
            }),
       Kind::fail, problem("네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork), false,
       true},
      {"off before", with(switchedOn(), [](Learnt& l) { l.status = Status{Status::Off{}}; }),
       Kind::showWorking, Status{Status::Working{}}},
      {"needing a phone before",
       with(switchedOn(), [](Learnt& l) { l.status = Status{Status::NeedsDevice{}}; }),
       Kind::showWorking, Status{Status::Working{}}},
      {"no router yet", switchedOn(), Kind::search},
      {"a router found before on this route",
       with(switchedOn(), [](Learnt& l) { l.routerOnRoute = true; }), Kind::identify},
      {"router found", searched(), Kind::identify},
      {"router not found: the gateway may still name it", searched(Result::notFound),
       Kind::identify},
      {"local network refused once", searched(Result::blocked), Kind::fail,
       Status{Status::Working{}}, false, false, false, true},
      {"local network refused once while the mapping serves",
       with(searched(Result::blocked), [](Learnt& l) { l.lease = freshLease(); }), Kind::renew,
       Status{Status::Working{}}, false, false, false, true},
      {"local network refused again",
       with(searched(Result::blocked), [](Learnt& l) { l.blockedBefore = true; }), Kind::show,
       Status{Status::NeedsLocalNetwork{}}, false, true, false, true},
      {"no router id, first failure", with(searched(), [](Learnt& l) { l.identified = false; }),
       Kind::fail, problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::settingUp),
       false, true},
      {"no router id, second failure",
       with(searched(),
            [](Learnt& l) {
              l.identified = false;
              l.failures = 1;
            }),
       Kind::fail, problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::settingUp),
       false, true},
      {"no router id, third failure",
       with(searched(),
            [](Learnt& l) {
              l.identified = false;
              l.failures = 2;
            }),
       Kind::fail, problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::noUPnP),
       false, true},
      {"router identified", identified(), Kind::locate},
      {"no remembered place", with(identified(), [](Learnt& l) { l.located = true; }), Kind::refuse,
       Status{Status::OtherRouter{}}, false, true},
      {"remembered place without UPnP", with(atHome(), [](Learnt& l) { l.canMap = false; }),
       Kind::pathFinder, finder(Why::noUPnP), true},
      {"remembered place with UPnP", atHome(), Kind::lookUp},
      {"way in found", lookedUp(wayIn()), Kind::open},
      {"way in without a way", lookedUp(PortMapper::Lookup{LookupKind::way, {}}), Kind::fail,
       problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy)},
      {"private address, no router in front",
       lookedUp(PortMapper::Lookup{LookupKind::twoRouters, {}}), Kind::pathFinder,
       finder(Why::twoRouters), true},
      {"too many routers", lookedUp(PortMapper::Lookup{LookupKind::tooDeep, {}}), Kind::pathFinder,
       finder(Why::tooDeep)},
      {"shared address", lookedUp(PortMapper::Lookup{LookupKind::carrierNAT, {}}), Kind::pathFinder,
       finder(Why::carrierNAT)},
      {"router not yet online", lookedUp(PortMapper::Lookup{LookupKind::notOnline, {}}), Kind::fail,
       problem("공유기가 아직 인터넷에 연결되어 있지 않습니다.", OutsideState::noNetwork)},
      {"look-up refused", lookedUp(UPnPError::action(606)), Kind::pathFinder,
       finder(Why::refused, 606)},
      {"port mapped", opened(PortMapper::Port{47001}), Kind::mapped},
      {"no port", opened(PortMapper::Port{}), Kind::fail,
       problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy)},
      {"own router 501", opened(UPnPError::action(501)), Kind::fail,
       problem("공유기가 요청을 거절했습니다. (코드 501) 다시 시도합니다.",
               OutsideState::routerBusy, 501)},
      {"own router beyond 16 bits", opened(UPnPError::action(70000)), Kind::fail,
       problem("공유기가 요청을 거절했습니다. (코드 70000) 다시 시도합니다.",
               OutsideState::routerBusy, 65535)},
      {"own router answers nonsense", opened(UPnPError::badAnswer()), Kind::fail,
       problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy), false,
       false, true},
      {"router in front unreachable", opened(FrontRouterError::unreachable()), Kind::fail,
       problem("인터넷 선이 들어오는 공유기와 통신하지 못했습니다. 다시 시도합니다.",
               OutsideState::routerBusy)},
      {"router in front refuses", opened(FrontRouterError::action(728)), Kind::pathFinder,
       finder(Why::refused, 728)},
      {"router in front fails otherwise", opened(FrontRouterError::action(718)), Kind::fail,
       problem("인터넷 선이 들어오는 공유기가 요청을 거절했습니다. (코드 718) 다시 시도합니다.",
               OutsideState::routerBusy, 718)},
      // While the mapping serves, trouble and refusals keep it and renew.
      {"501 while the mapping serves",
       with(opened(UPnPError::action(501)), [](Learnt& l) { l.lease = freshLease(); }), Kind::renew,
       problem("공유기가 요청을 거절했습니다. (코드 501) 다시 시도합니다.",
               OutsideState::routerBusy, 501)},
      {"606 while the mapping serves",
       with(opened(UPnPError::action(606)), [](Learnt& l) { l.lease = freshLease(); }), Kind::renew,
       finder(Why::refused, 606)},
      {"no UPnP while the mapping serves",
       with(atHome(),
            [](Learnt& l) {
              l.canMap = false;
              l.lease = freshLease();
            }),
       Kind::renew, finder(Why::noUPnP)},
      // The router that answered nonsense is dropped, so another router no longer counts.
      {"nonsense from another router while the mapping serves",
       with(opened(UPnPError::badAnswer()),
            [](Learnt& l) {
              l.lease = freshLease();
              l.lease.sameRouter = false;
            }),
       Kind::renew,
       problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy), false,
       false, true},
      {"501 from another router while a mapping is held",
       with(opened(UPnPError::action(501)),
            [](Learnt& l) {
              l.lease = freshLease();
              l.lease.sameRouter = false;
            }),
       Kind::fail,
       problem("공유기가 요청을 거절했습니다. (코드 501) 다시 시도합니다.",
               OutsideState::routerBusy, 501)},
  };
  const Texts texts;
  const OutsideSetupPolicy policy(texts);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto step = policy.next(row.learnt, kNow);
    EXPECT_EQ(step.kind, row.kind);
    if (row.kind != Kind::search && row.kind != Kind::identify && row.kind != Kind::locate &&
        row.kind != Kind::lookUp && row.kind != Kind::open && row.kind != Kind::mapped) {
      EXPECT_EQ(step.status, row.status) << step.status.logText();
    }
    EXPECT_EQ(step.retry, row.retry);
    EXPECT_EQ(step.leavesPlace, row.leavesPlace);
    EXPECT_EQ(step.dropsRouter, row.dropsRouter);
    EXPECT_EQ(step.keepsAllowance, row.keepsAllowance);
  }
}

TEST(OutsideSetupPolicy, ACodedProblemIsLookedUpWithItsPlaceholderAndKeepsTheCodeAsSent) {
  const Texts texts = Texts::parse(
      "공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.\tThe router refused (code "
      "%lld). Trying again.\n");
  const OutsideSetupPolicy policy(texts);
  EXPECT_EQ(
      policy.next(opened(UPnPError::action(70000)), kNow).status,
      problem("The router refused (code 70000). Trying again.", OutsideState::routerBusy, 65535));
}

TEST(OutsideSetupPolicy, TheMappingServesOnlyOnItsRouteBehindItsRouterWithinItsLease) {
  struct Row {
    const char* name;
    std::function<void(Lease&)> change;
    Duration later;
    bool serves;
  };
  const std::vector<Row> rows = {
      {"just mapped", {}, 0s, true},
      {"1169 s later", {}, 1169s, true},
      {"1170 s later", {}, 1170s, false},
      {"another route", [](Lease& l) { l.sameRoute = false; }, 0s, false},
      {"another router", [](Lease& l) { l.sameRouter = false; }, 0s, false},
      {"no mapping", [](Lease& l) { l.throughRouters = false; }, 0s, false},
      {"age forgotten", [](Lease& l) { l.mappedAt.reset(); }, 0s, false},
      {"mapped in the future: the clock was set back", [](Lease& l) { l.mappedAt = kNow + 60s; },
       0s, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Lease lease{true, true, true, kNow};
    if (row.change) row.change(lease);
    EXPECT_EQ(OutsideSetupPolicy::stillServes(lease, kNow + row.later), row.serves);
  }
}

}  // namespace
}  // namespace orva
