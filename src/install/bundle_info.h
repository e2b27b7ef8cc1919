#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// What a bundle's Info.json says of the copy of the program in it, each value absent when it is
// missing or not a text. A bundle is an install folder that holds the executable, its resources,
// Info.json and the Signature folder.
struct BundleInfo {
  static constexpr std::string_view kFileName = "Info.json";

  std::optional<std::string> bundleID{};         // "CFBundleIdentifier"
  std::optional<std::string> version{};          // "CFBundleShortVersionString", "1.4"
  std::optional<std::string> build{};            // "CFBundleVersion", "57"
  std::optional<std::string> protocolVersion{};  // "ORVAProtocolVersion", "10"
  std::optional<std::string> updateFeedURL{};    // "ORVAUpdateFeedURL"

  friend bool operator==(const BundleInfo&, const BundleInfo&) = default;

  // The build as a number, when the whole of it reads as one (BuildNumber::read).
  std::optional<std::int64_t> buildNumber() const;

  // The values of an Info.json text; all absent when it is not a JSON object.
  static BundleInfo parse(std::string_view json);
  // The Info.json of the bundle at `bundle`; all absent when it cannot be read, or when it or the
  // bundle is a link.
  static BundleInfo of(const std::filesystem::path& bundle);
  // Whether `folder` is a bundle of this program: a real folder whose Info.json names this
  // program's identifier.
  static bool isBundle(const std::filesystem::path& folder);
};

}  // namespace orva
