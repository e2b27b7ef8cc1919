#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dispatch/clock.h"
#include "values/mapping_kind.h"
#include "values/remote_endpoint.h"

namespace orva {

// A phone's request, over an established session, to test hole punching.
struct PunchOffer {
  std::uint32_t testID = 0;
  std::vector<RemoteEndpoint> candidates;  // where the phone expects our packets; at most 4 arrive
  MappingKind mapping = MappingKind::unknown;

  friend bool operator==(const PunchOffer&, const PunchOffer&) = default;
};

// Our reply to a PunchOffer: our public endpoint for the test, or no candidate when we decline.
struct PunchAnswer {
  std::uint32_t testID = 0;
  std::vector<RemoteEndpoint> candidates;
  MappingKind mapping = MappingKind::unknown;

  friend bool operator==(const PunchAnswer&, const PunchAnswer&) = default;
};

// Why a STUN probe over UDP gave no mapped address.
enum class ProbeFailure : std::uint8_t {
  none = 0,
  cellularDenied = 1,
  noInterface = 2,
  unsatisfied = 3,
  noAnswer = 4,
  wrongPort = 5,
};

// Any byte above 5 reads as none.
constexpr ProbeFailure probeFailureFromWire(std::uint8_t raw) {
  return raw <= static_cast<std::uint8_t>(ProbeFailure::wrongPort) ? static_cast<ProbeFailure>(raw)
                                                                   : ProbeFailure::none;
}

constexpr std::string_view text(ProbeFailure failure) {
  switch (failure) {
    case ProbeFailure::none: return "none";
    case ProbeFailure::cellularDenied: return "mobile data denied for this app";
    case ProbeFailure::noInterface: return "network did not come up (no reason given)";
    case ProbeFailure::unsatisfied: return "network not usable";
    case ProbeFailure::noAnswer: return "network there, no STUN answer";
    case ProbeFailure::wrongPort: return "wrong local port";
  }
  return "none";
}

// The phone's own result of a punch test.
struct PunchReport {
  enum class Outcome : std::uint8_t {
    unknown = 0,
    reached = 1,
    noCellular = 2,
    macDeclined = 3,
    notReached = 4,
  };

  std::uint32_t testID = 0;
  Outcome outcome = Outcome::unknown;
  std::uint16_t milliseconds = 0;
  MappingKind mapping = MappingKind::unknown;
  ProbeFailure detail = ProbeFailure::none;  // none when the report carries no detail

  // Any byte above 4 reads as unknown.
  static constexpr Outcome outcomeFromWire(std::uint8_t raw) {
    return raw <= static_cast<std::uint8_t>(Outcome::notReached) ? static_cast<Outcome>(raw)
                                                                 : Outcome::unknown;
  }

  friend bool operator==(const PunchReport&, const PunchReport&) = default;
};

constexpr std::string_view text(PunchReport::Outcome outcome) {
  switch (outcome) {
    case PunchReport::Outcome::unknown: return "unknown";
    case PunchReport::Outcome::reached: return "reached";
    case PunchReport::Outcome::noCellular: return "no mobile data";
    case PunchReport::Outcome::macDeclined: return "Mac declined";
    case PunchReport::Outcome::notReached: return "not reached";
  }
  return "unknown";
}

// How one door or punch test ended: whether the phone came through, and what both NATs did.
struct PunchCheck {
  bool reached = false;
  std::int64_t milliseconds = 0;  // from our answer to the phone's arrival; 0 when it did not come
  MappingKind phoneMapping = MappingKind::unknown;
  MappingKind macMapping = MappingKind::unknown;
  Date at;

  friend bool operator==(const PunchCheck&, const PunchCheck&) = default;
};

}  // namespace orva
