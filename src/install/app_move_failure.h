#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orva {

// Why a move into an applications folder did not happen.
struct AppMoveFailure {
  enum class Kind {
    occupied,      // `detail`: the place that may not be touched
    copyFailed,    // `detail`: what went wrong
    alreadyThere,  // the running copy is the place itself
    noFolder,      // no applications folder to write to
  };
  Kind kind = Kind::copyFailed;
  std::string detail;
  // The private folder that was kept because it holds the only copy of the installed program.
  std::optional<std::filesystem::path> keptRoom;

  static AppMoveFailure occupied(std::string place) {
    return {Kind::occupied, std::move(place), {}};
  }
  static AppMoveFailure copyFailed(std::string why) {
    return {Kind::copyFailed, std::move(why), {}};
  }
  static AppMoveFailure alreadyThere() { return {Kind::alreadyThere, {}, {}}; }
  static AppMoveFailure noFolder() { return {Kind::noFolder, {}, {}}; }

  std::string description() const {
    switch (kind) {
      case Kind::occupied: return "the place " + detail + " may not be touched";
      case Kind::copyFailed: return "copy failed: " + detail;
      case Kind::alreadyThere: return "already in the applications folder";
      case Kind::noFolder: return "no applications folder to write to";
    }
    return "copy failed: " + detail;
  }
  friend bool operator==(const AppMoveFailure&, const AppMoveFailure&) = default;
};

}  // namespace orva
