#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/app_move_plan.h"

namespace orva {

class Settings;

// The move offers the user refused, so that the same copy in the same place is not asked again.
// Each is a key of the verb, the running build and the place, joined by tabs; the settings keep
// the last eight, oldest first, under "install.moveDeclined". A new build asks once more.
class AppMoveOffer {
 public:
  static constexpr const char* kDeclinedKey = "install.moveDeclined";
  static constexpr std::size_t kRemembered = 8;

  // "move" for copyIn, "open" for useInstalled, "refresh" for refresh; none for blocked, which
  // is never offered.
  static std::optional<std::string> verb(const AppMovePlan& plan);
  // The place field: the real location of the copy, or "translocated" when it is unknown.
  static std::string placeField(const std::optional<std::filesystem::path>& original);
  // "move\t50\t/root/Downloads/orva-host".
  static std::string key(const std::string& verb, std::int64_t build, const std::string& place);

  // `list` without `key`, then `key`, and only the last eight of that.
  static std::vector<std::string> remembering(const std::string& key,
                                              const std::vector<std::string>& list);

  // The stored list; a missing or malformed setting is empty, and entries that are no text are
  // skipped.
  static std::vector<std::string> declined(const Settings& settings);
  static bool wasDeclined(const Settings& settings, const std::string& key);
  // Stores the refusal of `key`.
  static void decline(Settings& settings, const std::string& key);
};

}  // namespace orva
