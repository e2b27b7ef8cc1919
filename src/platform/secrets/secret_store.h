#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/bytes.h"

namespace orva {

// Byte records in the user's Secret Service (gnome-keyring, KWallet, KeePassXC), one item per
// service and account. Items carry the attributes "service" and "account" under a schema named
// after this program's bundle identifier, and live in the default collection when this program
// creates them.
//
// Never a plaintext fallback: without a reachable Secret Service every call fails with
// KeychainStatus::kNotAvailable. Never a prompt either: a locked item or collection, or a service
// that asks for one, fails with KeychainStatus::kInteractionNotAllowed. Each call is synchronous
// and gives up after `timeLimit`, so a silent bus cannot hang its caller. Callable on any thread.
namespace SecretStore {

// Long enough for the session bus to start the keyring daemon on first use.
inline constexpr std::chrono::milliseconds kTimeLimit{10'000};

struct Found {
  Bytes data;
  friend bool operator==(const Found&, const Found&) = default;
};
struct Missing {
  friend bool operator==(const Missing&, const Missing&) = default;
};
struct Failed {
  std::int32_t status;  // a KeychainStatus value
  friend bool operator==(const Failed&, const Failed&) = default;
};
using ReadResult = std::variant<Found, Missing, Failed>;

// The data of the item, preferring an unlocked one when there are several.
ReadResult read(std::string_view service, std::string_view account,
                std::chrono::milliseconds timeLimit = kTimeLimit);

// Makes the item hold `data`: the existing item is updated in place (further unlocked copies are
// deleted, so exactly one remains), or a new one is created in the default collection. Returns
// KeychainStatus::kSuccess when the item now holds the data, else the reason.
std::int32_t set(ByteView data, std::string_view service, std::string_view account,
                 std::chrono::milliseconds timeLimit = kTimeLimit);

}  // namespace SecretStore
}  // namespace orva
