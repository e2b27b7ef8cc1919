#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orva {

// Puts a verified copy of the program in the running one's place and hands over to it. So far it
// only tells what the running copy is, from the Info.json of the bundle it runs from.
class UpdateInstaller {
 public:
  // The two version keys a packaged copy carries, either of which may be missing: its version
  // for people ("1.4") and its build number ("57").
  struct VersionKeys {
    std::optional<std::string> version;
    std::optional<std::string> build;
  };

  // The running copy's keys: none for an unbundled run.
  static VersionKeys runningKeys();
  // The keys of the bundle at `bundle`: none without a bundle.
  static VersionKeys keysOf(const std::optional<std::filesystem::path>& bundle);
  // The running build's number (0 for an unbundled run).
  static std::int64_t currentBuild();
  // The running copy's title ("? (?)" for an unbundled run).
  static std::string currentTitle();

  // The build key when the whole of it reads as a decimal integer, a leading sign allowed;
  // otherwise 0.
  static std::int64_t buildOf(const VersionKeys& keys);
  // The version, " (", the build, ")" ("1.4 (57)"), a missing key written "?".
  static std::string titleOf(const VersionKeys& keys);
};

}  // namespace orva
