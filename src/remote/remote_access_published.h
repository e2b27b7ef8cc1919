#pragma once

#include <optional>
#include <string>

#include "platform/dispatch/clock.h"
#include "remote/path_finder_state.h"
#include "remote/remote_access_status.h"
#include "values/outside_probe.h"
#include "values/punch_values.h"

namespace orva {

// The phone's own test of reaching this computer from outside.
struct RemoteAccessPhoneCheck {
  OutsideProbe probe = OutsideProbe::reached;
  std::string place;  // the tested place's name, empty when it is not remembered
  Date at;
  friend bool operator==(const RemoteAccessPhoneCheck&, const RemoteAccessPhoneCheck&) = default;
};

// Everything access from outside shows the panel, taken whole: plain values, so that whoever
// shows them needs none of the routers, rooms and doors behind them.
struct RemoteAccessPublished {
  RemoteAccessStatus status;
  bool enabled = false;
  bool canEnable = false;
  bool onBattery = false;
  std::optional<RemoteAccessPhoneCheck> phoneCheck;
  // The last punch test a phone asked for.
  std::optional<PunchCheck> punchCheck;
  PathFinderState helper;
  friend bool operator==(const RemoteAccessPublished&, const RemoteAccessPublished&) = default;
};

}  // namespace orva
