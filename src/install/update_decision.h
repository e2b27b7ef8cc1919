#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "install/update_release.h"
#include "platform/dispatch/clock.h"

namespace orva {

// What the updater does with the release the feed names. Pure: the time is a parameter.
struct UpdateDecision {
  // Nothing to do for this release, and why.
  struct Stay {
    std::string reason;
    friend bool operator==(const Stay&, const Stay&) = default;
  };
  // The release speaks a phone protocol no phone spoke lately.
  struct WaitForPhones {
    std::uint16_t protocolVersion = 0;
    friend bool operator==(const WaitForPhones&, const WaitForPhones&) = default;
  };
  // Download and install when the quiet-time rules allow.
  struct Install {
    friend bool operator==(const Install&, const Install&) = default;
  };
  // Download and install without waiting for quiet time: a phone of the release's protocol was
  // seen lately.
  struct InstallUrgently {
    friend bool operator==(const InstallUrgently&, const InstallUrgently&) = default;
  };

  // The last knock of a phone, by the protocol version it spoke.
  using Sightings = std::map<std::uint16_t, Date>;
  // How long a sighting counts.
  static constexpr auto kSightingLife = std::chrono::seconds(1'209'600);

  std::variant<Stay, WaitForPhones, Install, InstallUrgently> value;
  friend bool operator==(const UpdateDecision&, const UpdateDecision&) = default;

  // The first rule that applies decides: not newer than the running build; the build that was
  // put back; a system older than the release's minimum ("needs glibc 2.38.0"); this host's own
  // protocol; a phone of the release's protocol seen within 14 days; otherwise wait for one.
  static UpdateDecision judge(const UpdateRelease& release, std::int64_t runningBuild,
                              std::optional<std::int64_t> skipBuild,
                              const UpdateRelease::SystemVersion& system,
                              const Sightings& phonesSeen, Date now);
  // The sightings younger than 14 days.
  static Sightings pruned(const Sightings& seen, Date now);
};

}  // namespace orva
