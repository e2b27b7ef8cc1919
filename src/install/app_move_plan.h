#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/app_move_seal.h"

namespace orva {

// What lies at a path where the program could go.
struct AppMoveTarget {
  enum class Kind {
    orva,      // a copy of this program; `build` when its build reads as an integer
    empty,     // nothing there, or nothing that can be examined
    thisCopy,  // the running copy itself
    other,     // a plain file, or a folder that is no copy of this program
  };
  Kind kind = Kind::empty;
  std::optional<std::int64_t> build;
  AppMoveSeal seal = AppMoveSeal::sameKind;

  static AppMoveTarget orva(std::optional<std::int64_t> build, AppMoveSeal seal) {
    return {Kind::orva, build, seal};
  }
  static AppMoveTarget empty() { return {Kind::empty, std::nullopt, AppMoveSeal::sameKind}; }
  static AppMoveTarget thisCopy() { return {Kind::thisCopy, std::nullopt, AppMoveSeal::sameKind}; }
  static AppMoveTarget other() { return {Kind::other, std::nullopt, AppMoveSeal::sameKind}; }

  // "orva(build: 48, seal: sameKind)", "empty", ... as the log writes it.
  std::string description() const;
  friend bool operator==(const AppMoveTarget&, const AppMoveTarget&) = default;
};

// One copy of the program found in an applications folder.
struct AppMoveInstall {
  std::string path;
  std::optional<std::int64_t> build;
  AppMoveSeal seal = AppMoveSeal::sameKind;
  // It lies in the folder the program would be installed into, not in another one.
  bool replaceable = false;

  // "/opt/orva-host build 48 other kind (other folder)", as the survey logs it.
  std::string description() const;
  friend bool operator==(const AppMoveInstall&, const AppMoveInstall&) = default;
};

// What the move into an applications folder does with the place it surveyed.
struct AppMovePlan {
  enum class Kind {
    copyIn,        // copy this program into the place
    refresh,       // the place is this very copy: copy it afresh over itself
    useInstalled,  // a copy as good or newer lies there already: open that one
    blocked,       // the place holds something that may not be touched
  };
  Kind kind = Kind::blocked;
  // For copyIn: an older copy of the same kind, or a broken one, is replaced.
  bool replacingOlder = false;

  static AppMovePlan copyIn(bool replacingOlder) { return {Kind::copyIn, replacingOlder}; }
  static AppMovePlan refresh() { return {Kind::refresh, false}; }
  static AppMovePlan useInstalled() { return {Kind::useInstalled, false}; }
  static AppMovePlan blocked() { return {Kind::blocked, false}; }

  // The plan for a place that holds `target`, for the running build.
  static AppMovePlan decide(std::int64_t runningBuild, const AppMoveTarget& target);
  // The path to install into: the best copy to keep, else one that may not be touched (which
  // then blocks), else one to replace, else `preferred`.
  static std::string place(const std::string& preferred,
                           const std::vector<AppMoveInstall>& installs, std::int64_t runningBuild);

  // "copyIn(replacingOlder: true)", "refresh", ... as the log writes it.
  std::string description() const;
  friend bool operator==(const AppMovePlan&, const AppMovePlan&) = default;
};

}  // namespace orva
