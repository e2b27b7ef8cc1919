#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bytes.h"
#include "protocol/paired_device.h"

namespace orva {

// The paired-phone list in the keychain (account "paired-devices"), stored as one compact JSON
// array of records, in list order:
//   {"id":"…","name":"…","installID":"…","key":"<standard base64>","pairedAt":<seconds>,
//    "lastSeen":<seconds>}
// with dates as seconds since 2001-01-01 00:00:00 UTC, and "lastSeen" only when known.
namespace PairedDeviceStore {

inline constexpr std::string_view kAccount = "paired-devices";

struct Loaded {
  std::vector<PairedDevice> devices;
  friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Failed {
  std::int32_t status;  // a KeychainStatus value
  friend bool operator==(const Failed&, const Failed&) = default;
};
using LoadResult = std::variant<Loaded, Failed>;

// The stored list: empty when there is none, failed with the keychain's status when it cannot be
// read, and failed with KeychainStatus::kDecode when it cannot be decoded. Nothing is written.
LoadResult load();

// The stored form of a list. Invalid UTF-8 in a text is written as U+FFFD.
std::string encode(const std::vector<PairedDevice>& devices);

// The list from its stored form. The whole list fails (KeychainStatus::kDecode) when any part of
// it does: not a JSON array of objects, a required key ("id", "name", "installID", "key",
// "pairedAt") missing or of the wrong type, a key that is not base64 or not 32 bytes, a date out
// of range, or invalid UTF-8. Unknown keys are ignored; "lastSeen" may be missing or null.
LoadResult decode(ByteView data);

// Stores the list in place of the stored one; whether the keychain now holds it. A list with a key
// that is not 32 bytes is refused, since it could not be loaded again.
bool save(const std::vector<PairedDevice>& devices);

}  // namespace PairedDeviceStore
}  // namespace orva
