#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/text/texts.h"
#include "platform/xdg_user_dirs.h"

namespace orva {

// Where a copy of the program lies, by plain path rules: in an applications folder, somewhere the
// app should neither stay nor update itself from (a user folder such as Downloads, or a removable
// disk), or anywhere else. The move into place, the second-instance guard, name tidying and the
// updater decide by it; each placement has a Korean name for their texts.
class AppPlacement {
 public:
  enum class Kind {
    guarded,       // in one of the guarded folders
    applications,  // inside "/opt" or "~/.local/opt"
    translocated,  // a randomised read-only launch location: a zip release on Linux has none
    elsewhere,
  };
  enum class GuardedFolder { desktop, documents, downloads, otherDisk };

  static AppPlacement guarded(GuardedFolder folder) { return {Kind::guarded, folder}; }
  static AppPlacement applications() { return {Kind::applications, std::nullopt}; }
  static AppPlacement translocated() { return {Kind::translocated, std::nullopt}; }
  static AppPlacement elsewhere() { return {Kind::elsewhere, std::nullopt}; }

  // The placement of the bundle at `path`, for the user whose home folder is `home` and whose
  // own folders are `userDirs`. A path equal to a folder is not inside it.
  static AppPlacement of(const std::filesystem::path& path, const std::filesystem::path& home,
                         const XdgUserDirs& userDirs);
  // The same with the user's folders as the desktop names them.
  static AppPlacement of(const std::filesystem::path& path, const std::filesystem::path& home);

  Kind kind() const { return kind_; }
  // The folder of a guarded placement.
  std::optional<GuardedFolder> guardedFolder() const { return folder_; }

  // The place's Korean name, looked up in `texts`, for the texts that say where the app is now.
  std::string whereNow(const Texts& texts) const;
  static std::string name(GuardedFolder folder, const Texts& texts);

  friend bool operator==(const AppPlacement&, const AppPlacement&) = default;

 private:
  AppPlacement(Kind kind, std::optional<GuardedFolder> folder) : kind_(kind), folder_(folder) {}

  Kind kind_;
  std::optional<GuardedFolder> folder_;
};

}  // namespace orva
