#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// The access password in the keychain (account "access-password"): its UTF-8 bytes, no terminator.
namespace HostPasswordStore {

inline constexpr std::string_view kAccount = "access-password";

struct LoadResult {
  std::string password;
  // Set when the password lasts for this run only: the stored one could not be read (the
  // keychain's status), or there was none and the new one could not be stored.
  std::optional<std::int32_t> unreadable;
};

// The stored password, as stored (invalid UTF-8 shows as U+FFFD). Without one, or with an empty
// one, a newly generated password that is stored for the next launch. When the keychain cannot be
// read, a generated password for this run and the status; nothing is written then, so the stored
// item stays for the next launch.
LoadResult load();

// Stores the password's UTF-8 bytes; whether the keychain now holds them.
bool save(std::string_view password);

}  // namespace HostPasswordStore
}  // namespace orva
