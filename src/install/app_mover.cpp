#include "install/app_mover.h"

#include <algorithm>

#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/launch_at_login.h"
#include "install/running_bundle.h"
#include "install/update_client.h"
#include "install/update_trust.h"
#include "platform/app_identity.h"
#include "platform/file_io.h"
#include "platform/log/logger.h"
#include "platform/path_facts.h"
#include "platform/process/exclusive_rename.h"
#include "platform/settings/settings.h"
#include "platform/trash.h"
#include "platform/xdg_paths.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

const Logger kMoveLog(LogCategory::install);

constexpr const char* kMovedFromKey = "install.movedFrom";
constexpr const char* kMovedToKey = "install.movedTo";
constexpr const char* kLoginItemOnKey = "install.loginItemOn";
// The private folder beside the place, before the part that makes it unique. Hidden, so no survey
// counts it.
constexpr const char* kMoveRoomPrefix = ".orva-host-";
// The code a failed copy is reported with ("unpack failed (1)").
constexpr int kCopyFailedCode = 1;
// Where the replaced copy goes when the place cannot be exchanged in one step.
constexpr const char* kMoveOldCopyAside = "old.app";

std::string standardised(const fs::path& path) { return path.lexically_normal().string(); }

bool isThisProgram(const fs::path& folder) {
  return BundleInfo::of(folder).bundleID == std::string(kBundleIdentifier);
}

bool isSelf(const fs::path& item, const std::vector<fs::path>& selves, bool identity) {
  return std::any_of(selves.begin(), selves.end(), [&](const fs::path& self) {
    return standardised(self) == standardised(item) || (identity && AppMover::sameItem(self, item));
  });
}

// The folder's entries by path, hidden ones left out; an unreadable folder has none.
std::vector<fs::path> visibleEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    if (!entry->path().filename().string().starts_with('.')) entries.push_back(entry->path());
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return entries;
}

std::string installsText(const std::vector<AppMoveInstall>& installs) {
  if (installs.empty()) return "nothing";
  std::string text;
  for (const auto& install : installs) {
    if (!text.empty()) text += "; ";
    text += install.description();
  }
  return text;
}

// Whether nothing lies at `path`, a link not followed; an item that cannot be looked at counts as
// none.
bool lacksItem(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return error || !fs::exists(status);
}

std::string errorWords(std::error_code error) { return error.message(); }

// Moves the copy into a place that is empty: only while it stays empty.
std::optional<AppMoveFailure> moveIn(PathSwap& swap, const fs::path& copy, const fs::path& target) {
  const auto failed = renameExclusive(copy, target);
  if (!failed) return std::nullopt;
  if (PathSwap::wantsTwoMoves(failed)) {
    // A file system that cannot rename exclusively: a plain rename when the place is still empty.
    if (!lacksItem(target)) {
      return AppMoveFailure::copyFailed("move into an empty place: " +
                                        errorWords(std::make_error_code(std::errc::file_exists)));
    }
    if (const auto moved = swap.move(copy, target)) {
      return AppMoveFailure::copyFailed("move into an empty place: " + errorWords(moved));
    }
    return std::nullopt;
  }
  return AppMoveFailure::copyFailed("rename into an empty place: " + errorWords(failed));
}

// Puts the checked copy at the target: where the replaced copy now lies, none when the place was
// empty, or why not.
std::variant<std::optional<fs::path>, AppMoveFailure> putInPlace(PathSwap& swap,
                                                                 const fs::path& copy,
                                                                 const fs::path& target,
                                                                 const fs::path& room) {
  if (lacksItem(target)) {
    if (auto failure = moveIn(swap, copy, target)) return std::move(*failure);
    return std::optional<fs::path>();
  }
  const auto exchanged = swap.exchange(copy, target);
  if (!exchanged) return std::optional<fs::path>(copy);
  if (PathSwap::wantsTwoMoves(exchanged)) {
    const auto aside = room / kMoveOldCopyAside;
    if (const auto failed = swap.move(target, aside)) {
      return AppMoveFailure::copyFailed("move the old copy aside: " + errorWords(failed));
    }
    if (const auto failed = swap.move(copy, target)) {
      auto failure = AppMoveFailure::copyFailed("move the new copy in: " + errorWords(failed));
      if (swap.move(aside, target)) {
        // The room now holds the only copy of the installed program: it must outlive the move.
        kMoveLog.fault("move: the old copy could not be put back; it is kept at {}",
                       aside.string());
        failure.keptRoom = room;
      }
      return failure;
    }
    return std::optional<fs::path>(aside);
  }
  if (exchanged == std::errc::no_such_file_or_directory) {
    if (auto failure = moveIn(swap, copy, target)) return std::move(*failure);
    return std::optional<fs::path>();
  }
  return AppMoveFailure::copyFailed("swap with the copy there: " + errorWords(exchanged));
}

std::variant<fs::path, AppMoveFailure> makeMoveRoom(const fs::path& folder) {
  auto made = makeUniqueFolder(folder, kMoveRoomPrefix);
  if (const auto* failed = std::get_if<std::error_code>(&made)) {
    return AppMoveFailure::copyFailed("no temporary folder: " + failed->message());
  }
  return std::get<fs::path>(std::move(made));
}

// Removes the room when the move ends, unless it holds the only copy of the installed program.
class MoveRoomRemoval {
 public:
  explicit MoveRoomRemoval(fs::path room) : room_(std::move(room)) {}
  MoveRoomRemoval(const MoveRoomRemoval&) = delete;
  MoveRoomRemoval& operator=(const MoveRoomRemoval&) = delete;
  ~MoveRoomRemoval() {
    if (keep_) return;
    std::error_code ignored;
    fs::remove_all(room_, ignored);
  }
  void keep() { keep_ = true; }

 private:
  fs::path room_;
  bool keep_ = false;
};

void disposeOfOriginal(const std::optional<fs::path>& original, const fs::path& target,
                       const AppMover::RelocateParts& parts) {
  if (!original) return;
  // A refresh: the place is the copy that ran, now fresh.
  if (AppMover::sameItem(*original, target)) return;
  if (!isThisProgram(*original)) {
    kMoveLog.notice("old place left alone: {} is not a copy of this app", original->string());
    return;
  }
  if (const auto failed = parts.discard(*original)) {
    kMoveLog.error("old copy left at its place: {}", failed.message());
  }
}

}  // namespace

std::string_view appMoveSealName(AppMoveSeal seal) {
  switch (seal) {
    case AppMoveSeal::sameKind: return "sameKind";
    case AppMoveSeal::otherKind: return "otherKind";
    case AppMoveSeal::broken: return "broken";
  }
  return "broken";
}

AppMoveSeal AppMover::seal(const fs::path& copy, bool developerID) {
  return seal(copy, developerID, UpdateClient::trust());
}

AppMoveSeal AppMover::seal(const fs::path& copy, bool developerID, const BundleTrust& trust) {
  // A release is asked about first; only a copy that is none is asked whether it is whole.
  if (!trust.trustProblem(copy, UpdateTrust::developerID())) {
    return developerID ? AppMoveSeal::sameKind : AppMoveSeal::otherKind;
  }
  if (!trust.trustProblem(copy, UpdateTrust::identifierOnly())) {
    return developerID ? AppMoveSeal::otherKind : AppMoveSeal::sameKind;
  }
  return AppMoveSeal::broken;
}

AppMoveTarget AppMover::look(const fs::path& path, const std::optional<fs::path>& original,
                             bool developerID, bool identity, const BundleTrust& trust) {
  if (lacksItem(path)) return AppMoveTarget::empty();
  if (!isRealFolder(path)) return AppMoveTarget::other();
  if (original) {
    const bool self =
        identity ? sameItem(*original, path) : standardised(*original) == standardised(path);
    if (self) return AppMoveTarget::thisCopy();
  }
  if (!isThisProgram(path)) return AppMoveTarget::other();
  return AppMoveTarget::orva(BundleInfo::of(path).buildNumber(), seal(path, developerID, trust));
}

AppMover::Survey AppMover::survey(const std::string& name, const fs::path& bundle,
                                  const std::optional<fs::path>& original, const fs::path& install,
                                  const std::vector<fs::path>& others, std::int64_t build,
                                  bool developerID, bool identity, const BundleTrust& trust) {
  std::vector<fs::path> selves{bundle};
  if (original) selves.push_back(*original);
  std::vector<fs::path> folders{install};
  folders.insert(folders.end(), others.begin(), others.end());

  std::vector<AppMoveInstall> installs;
  for (const auto& folder : folders) {
    for (const auto& item : visibleEntries(folder)) {
      if (!isRealFolder(item) || isSelf(item, selves, identity) || !isThisProgram(item)) continue;
      installs.push_back({standardised(item), BundleInfo::of(item).buildNumber(),
                          seal(item, developerID, trust), &folder == &folders.front()});
    }
  }
  const auto preferred = standardised(install / name);
  const fs::path place = AppMovePlan::place(preferred, installs, build);
  kMoveLog.notice("move: installed {}; place {}", installsText(installs), place.string());
  return {place, look(place, original, developerID, identity, trust)};
}

AppMover::Folders AppMover::applicationsFolders() {
  return applicationsFolders("/opt", XdgPaths::homeVariable().value_or("/") / ".local/opt");
}

AppMover::Folders AppMover::applicationsFolders(const fs::path& system, const fs::path& user) {
  if (PathFacts::writableByUs(system)) return {system, {user}};
  return {user, {system}};
}

bool AppMover::isRealFolder(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory && !error;
}

bool AppMover::sameItem(const fs::path& a, const fs::path& b) {
  return standardised(a) == standardised(b) || PathFacts::sameItem(a, b);
}

std::variant<AppMover::Relocated, AppMoveFailure> AppMover::relocate(
    const fs::path& bundle, const std::optional<fs::path>& original, const fs::path& install,
    const std::vector<fs::path>& others, std::int64_t build, bool developerID,
    RelocateParts parts) {
  const auto requirement = developerID ? UpdateTrust::developerID() : UpdateTrust::identifierOnly();
  std::error_code error;
  fs::create_directories(install, error);
  if (error || !fs::is_directory(install, error)) return AppMoveFailure::noFolder();

  const auto name = bundle.filename().string();
  const auto surveyNow = [&] {
    return survey(name, bundle, original, install, others, build, developerID, true, *parts.trust);
  };
  auto found = surveyNow();
  if (sameItem(bundle, found.target)) return AppMoveFailure::alreadyThere();
  auto plan = AppMovePlan::decide(build, found.there);
  kMoveLog.notice("move: {} holds {} → {}", found.target.string(), found.there.description(),
                  plan.description());

  if (plan.kind == AppMovePlan::Kind::blocked) {
    return AppMoveFailure::occupied(found.target.string());
  }
  if (plan.kind != AppMovePlan::Kind::useInstalled) {
    auto made = makeMoveRoom(found.target.parent_path());
    if (auto* failure = std::get_if<AppMoveFailure>(&made)) return std::move(*failure);
    const auto room = std::get<fs::path>(made);
    MoveRoomRemoval removal(room);
    const auto copy = room / found.target.filename();

    // The copy keeps modes and links as they are, which the signature covers.
    if (parts.copy(bundle, copy)) {
      return AppMoveFailure::copyFailed("unpack failed (" + std::to_string(kCopyFailedCode) + ")");
    }
    // The very files that are put in place are the ones checked.
    if (auto problem = parts.trust->trustProblem(copy, requirement)) {
      return AppMoveFailure::copyFailed("copy not whole or not this app: " + *problem);
    }
    if (!isThisProgram(copy)) return AppMoveFailure::copyFailed("copy is not this app");

    // The place may have changed while the copy ran.
    found = surveyNow();
    plan = AppMovePlan::decide(build, found.there);
    kMoveLog.notice("move: copy checked; {} now holds {} → {}", found.target.string(),
                    found.there.description(), plan.description());
    if (plan.kind == AppMovePlan::Kind::blocked) {
      return AppMoveFailure::occupied(found.target.string());
    }
    if (plan.kind != AppMovePlan::Kind::useInstalled) {
      auto put = putInPlace(parts.swap, copy, found.target, room);
      if (auto* failure = std::get_if<AppMoveFailure>(&put)) {
        if (failure->keptRoom) removal.keep();
        return std::move(*failure);
      }
      if (const auto& replaced = std::get<std::optional<fs::path>>(put)) {
        if (const auto failed = parts.discard(*replaced)) {
          // The room goes with it when the move ends.
          kMoveLog.error("replaced copy not put in the Trash: {}", failed.message());
        }
      }
    }
  }

  disposeOfOriginal(original, found.target, parts);
  return Relocated{found.target, plan};
}

std::error_code AppMover::trash(const fs::path& item) {
  const auto put = Trash::put(item);
  if (const auto* failed = std::get_if<std::error_code>(&put)) return *failed;
  return {};
}

void AppMover::rememberMove(Settings& settings, const std::string& from, const std::string& to,
                            bool loginItem) {
  settings.set(kMovedFromKey, from);
  settings.set(kLoginItemOnKey, loginItem);
  settings.set(kMovedToKey, to);
}

void AppMover::forgetMove(Settings& settings) {
  settings.remove(kMovedFromKey);
  settings.remove(kLoginItemOnKey);
  settings.remove(kMovedToKey);
}

bool AppMover::movePending(const Settings& settings) {
  return settings.string(kMovedFromKey).has_value();
}

void AppMover::finishPreviousMove(Settings& settings, const std::optional<fs::path>& bundle,
                                  const std::function<void()>& reregisterLoginItem) {
  const auto from = settings.string(kMovedFromKey);
  if (!from) return;
  const auto to = settings.string(kMovedToKey);
  if (to && (!bundle || standardised(*to) != standardised(*bundle))) {
    kMoveLog.notice("move to {} left for that copy to finish", *to);
    return;
  }
  const bool loginItemOn = settings.boolean(kLoginItemOnKey).value_or(false);
  forgetMove(settings);
  kMoveLog.notice("now running from {} (moved from {})", bundle ? bundle->string() : "?", *from);
  if (loginItemOn) reregisterLoginItem();
}

void AppMover::finishPreviousMove(Settings& settings) {
  finishPreviousMove(settings, RunningBundle::folder(), [] {
    // Writing the entry afresh points its Exec at the launcher of the copy that now runs.
    LaunchAtLogin::set(false);
    LaunchAtLogin::set(true);
  });
}

}  // namespace orva
