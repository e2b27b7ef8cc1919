#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "install/manifest_signature.h"
#include "platform/net/resource_url.h"

namespace orva {

// The newest release of the program as the release feed names it: a small JSON document at a
// fixed URL with the release's version, build, phone protocol, oldest system, the archive's place,
// length and SHA-256 digest, and the maker's signature over those. Pure values: no I/O.
struct UpdateRelease {
  // A system's version: major, minor, patch.
  using SystemVersion = std::array<std::int64_t, 3>;

  static constexpr std::size_t kFeedLimit = 65'536;
  static constexpr std::int64_t kSmallestArchive = 1'024;
  static constexpr std::int64_t kLargestArchive = 104'857'600;
  static constexpr std::size_t kLongestVersion = 32;  // user-perceived characters

  std::string version;  // "1.4"
  std::int64_t build = 0;
  std::uint16_t protocolVersion = 0;
  SystemVersion minimumSystem{};  // the oldest C library version the release runs with
  net::ResourceUrl download;      // the archive, absolute, on the feed's own scheme and host
  std::int64_t size = 0;          // the archive's length in bytes
  std::string sha256;             // 64 lower-case hexadecimal digits
  // The maker's signature over every value above but the archive's URL, which the digest stands
  // for ("signature"); checked when the feed is read and again after the download.
  std::optional<ManifestSignature> signature;

  friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;

  // The release a feed document names, read against the feed's URL; none when any rule is broken.
  static std::optional<UpdateRelease> parse(std::string_view document,
                                            const net::ResourceUrl& feed);
  // Whether a feed may be read from this URL: "https", or "file" for a feed on this machine.
  static bool allowedScheme(const net::ResourceUrl& url);
  // One to three dot-separated non-negative decimal integers ("14", "2.36", "13.5.1"), padded with
  // zeros; none for anything else.
  static std::optional<SystemVersion> systemVersion(std::string_view text);
  // The three numbers joined by dots ("2.36.0"): how a feed and its signature write a version.
  static std::string systemText(const SystemVersion& version);

  // Whether an unpacked copy's Info.json names this program, this build and this protocol, each
  // text compared exactly as it is written.
  bool matches(const std::optional<std::string>& bundleID, const std::optional<std::string>& build,
               const std::optional<std::string>& protocolVersion) const;
  // "1.4 (57)"
  std::string title() const;
  // The feed document that names this release, its archive URL written absolute.
  std::string document() const;
};

}  // namespace orva
