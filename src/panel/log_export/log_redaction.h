#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Hides, in log text a person is about to share, what the panel promises to hide: the addresses
// of machines and phones (IPv4 and IPv6, with a port, in brackets or with a zone, and hardware
// addresses) and passwords (the one in use, and anything shaped like a generated one). Times,
// dates, versions and durations stay as they are.
class LogRedaction {
 public:
  static constexpr std::string_view kAddress = "[address]";
  static constexpr std::string_view kPassword = "[password]";

  // `passwords`: the access passwords to hide, as they were typed; their normalised forms are
  // hidden too.
  explicit LogRedaction(const std::vector<std::string>& passwords = {});

  // `text` is UTF-8; what is hidden is ASCII, so other characters pass through untouched.
  std::string apply(std::string_view text) const;

 private:
  // The length of the secret, address or generated password at `at`, or 0; `hidden` tells
  // what it is replaced by.
  std::size_t hiddenAt(std::string_view text, std::size_t at, std::string_view& hidden) const;

  std::vector<std::string> secrets_;  // longest first
};

}  // namespace orva
