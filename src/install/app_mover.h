#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "install/app_move_failure.h"
#include "install/app_move_plan.h"
#include "install/app_move_seal.h"
#include "platform/file_failure.h"
#include "platform/process/path_swap.h"

namespace orva {

class BundleTrust;
class Settings;

// Moves a copy of the program that runs from a download into an applications folder: it surveys
// the folders, decides what to do with the place (AppMovePlan), puts a verified copy there, and
// keeps a record of the move that the copy at the new place clears when it starts. It also tells
// how a copy on disk is signed compared with this one, which the second-instance guard needs.
class AppMover {
 public:
  // The place the program would go, and what lies there.
  struct Survey {
    std::filesystem::path target;
    AppMoveTarget there;
  };
  // The folder to install into and the other applications folders.
  struct Folders {
    std::filesystem::path install;
    std::vector<std::filesystem::path> others;
  };
  // Where a move left the program, and what it did.
  struct Relocated {
    std::filesystem::path app;
    AppMovePlan plan;
  };
  // What a move uses of the machine.
  struct RelocateParts {
    const BundleTrust* trust = nullptr;
    PathSwap swap;
    // Copies a folder whole, links as links with their modes and times; none when the copy is
    // whole, else where it stopped.
    std::function<std::optional<FileFailure>(const std::filesystem::path&,
                                             const std::filesystem::path&)>
        copy;
    // Disposes of a replaced copy and of the copy the program ran from.
    std::function<std::error_code(const std::filesystem::path&)> discard;
  };

  // The seal of the copy at `copy`, judged with this build's keys; `developerID` says whether the
  // running copy is a signed release (OwnSigningLevel).
  static AppMoveSeal seal(const std::filesystem::path& copy, bool developerID);
  // The same, judged with `trust`.
  static AppMoveSeal seal(const std::filesystem::path& copy, bool developerID,
                          const BundleTrust& trust);

  // What lies at `path`. `original` is the running copy's real location; with `identity` the
  // same file system item under another path counts as this copy too.
  static AppMoveTarget look(const std::filesystem::path& path,
                            const std::optional<std::filesystem::path>& original, bool developerID,
                            bool identity, const BundleTrust& trust);
  // Surveys `install`, then `others`, for copies of the program, and picks the place for the
  // running copy at `bundle`, whose folder name is `name`.
  static Survey survey(const std::string& name, const std::filesystem::path& bundle,
                       const std::optional<std::filesystem::path>& original,
                       const std::filesystem::path& install,
                       const std::vector<std::filesystem::path>& others, std::int64_t build,
                       bool developerID, bool identity, const BundleTrust& trust);

  // "/opt" when this user may write it, with "~/.local/opt" as the other; else the other way
  // round.
  static Folders applicationsFolders();
  static Folders applicationsFolders(const std::filesystem::path& system,
                                     const std::filesystem::path& user);

  // Whether the item itself (a link not followed) is a folder.
  static bool isRealFolder(const std::filesystem::path& path);
  // Whether the two paths name one item: the same path, or the same device and inode.
  static bool sameItem(const std::filesystem::path& a, const std::filesystem::path& b);

  // Copies the running copy at `bundle` into its place in `install`, checked at this process's
  // level, swaps it in, disposes of the replaced copy and of the copy at `original` (when it is
  // a copy of this program and not the place itself). Blocks while the copy runs.
  static std::variant<Relocated, AppMoveFailure> relocate(
      const std::filesystem::path& bundle, const std::optional<std::filesystem::path>& original,
      const std::filesystem::path& install, const std::vector<std::filesystem::path>& others,
      std::int64_t build, bool developerID, RelocateParts parts);

  // Moves `item` to the user's Trash.
  static std::error_code trash(const std::filesystem::path& item);

  // The move record: the copy that was left, the copy that is to finish the move, and whether
  // the program started at login when the move began. Written and removed together.
  static void rememberMove(Settings& settings, const std::string& from, const std::string& to,
                           bool loginItem);
  static void forgetMove(Settings& settings);
  // Whether a move is recorded that a copy has yet to finish.
  static bool movePending(const Settings& settings);
  // At start: when the record names the running copy at `bundle` as the one to finish the move,
  // clears it and, when the program started at login, calls `reregisterLoginItem` so that the
  // login item names this copy. A record for another copy is left for that one.
  static void finishPreviousMove(Settings& settings,
                                 const std::optional<std::filesystem::path>& bundle,
                                 const std::function<void()>& reregisterLoginItem);
  // The same for this process, re-registering through LaunchAtLogin.
  static void finishPreviousMove(Settings& settings);
};

}  // namespace orva
