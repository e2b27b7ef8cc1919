#pragma once

#include <cstdint>

namespace orva {

// The statuses a keychain operation ends with: signed 32-bit values, the same numbers the phone
// app's platform uses for the same outcomes, so a status in a log or on screen means one thing
// wherever it appears. Every mapping from a Secret Service error to a status lives in
// platform/secrets/secret_store.cpp.
namespace KeychainStatus {

// The operation did what was asked.
inline constexpr std::int32_t kSuccess = 0;
// No item with that service and account.
inline constexpr std::int32_t kItemNotFound = -25300;
// The item is there but its data cannot be decoded.
inline constexpr std::int32_t kDecode = -26275;
// The item or the collection it would go in is locked, or the Secret Service wants to show the
// user a prompt: this program never asks for one.
inline constexpr std::int32_t kInteractionNotAllowed = -25308;
// No Secret Service could be reached: no session bus, nobody owns org.freedesktop.secrets, or it
// did not answer within the time limit.
inline constexpr std::int32_t kNotAvailable = -25291;
// The Secret Service has no default collection to create a new item in.
inline constexpr std::int32_t kNoDefaultKeychain = -25307;
// The Secret Service refused the caller.
inline constexpr std::int32_t kAuthFailed = -25293;
// Any other error the Secret Service or the bus reported.
inline constexpr std::int32_t kServiceFailed = -36;

}  // namespace KeychainStatus
}  // namespace orva
