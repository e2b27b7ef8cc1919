#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/net/url.h"
#include "remote/rendezvous_keys.h"

namespace orva {

class Settings;

// The fixed parts of talking to the rendezvous server: where it is, the room's URL and headers,
// what a box may look like, and how long to wait before connecting again.
namespace RendezvousPolicy {

inline constexpr std::string_view kBaseURLKey = "rendezvousURL";
inline constexpr std::string_view kDefaultBaseURL = "https://rendezvous.orva.example/";

// The waits after 1, 2, ... 8 or more failures in a row.
inline constexpr std::array<std::chrono::seconds, 8> kDelays{
    std::chrono::seconds(1),   std::chrono::seconds(2),  std::chrono::seconds(5),
    std::chrono::seconds(10),  std::chrono::seconds(30), std::chrono::seconds(60),
    std::chrono::seconds(120), std::chrono::seconds(300)};
inline constexpr std::chrono::seconds kTooManyRequestsWait{60};  // after HTTP 429
inline constexpr std::chrono::seconds kForbiddenWait{3600};      // after HTTP 403

inline constexpr int kForbidden = 403;
inline constexpr int kTooManyRequests = 429;
inline constexpr int kSwitchingProtocols = 101;

// The server's base URL from the setting (a launch argument overrides it), else the default.
// A value that is no http or https URL with a host is logged and the default used.
net::Url baseURL(const Settings& settings);

// The base with the path components "v1/r/" + room id + "/host" after its own path. Plain "ws"
// only for an "http" base on a loopback address (127.0.0.0/8, ::1), so no token crosses a
// network in the clear; "wss" for anything else.
std::string hostURL(std::string_view roomID, const net::Url& base);

// "Authorization" ("ORVA-Host " and the host token), "X-ORVA-Guest" (the guest hash) and
// "X-ORVA-Version" ("1").
std::vector<std::pair<std::string, std::string>> hostHeaders(const RendezvousKeys& keys);

// 1 to 1024 bytes that decode as base64url.
bool validBox(std::string_view box);

// 60 s after a 429, an hour after a 403, otherwise the entry of kDelays for the failure count
// (at least the first, at most the last).
Duration reconnectDelay(int failures, std::optional<int> status);

}  // namespace RendezvousPolicy
}  // namespace orva
