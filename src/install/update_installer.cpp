#include "install/update_installer.h"

#include "install/build_number.h"
#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/relaunch_helper.h"
#include "install/running_bundle.h"
#include "install/update_trust.h"
#include "install/update_watch.h"
#include "platform/app_identity.h"
#include "platform/file_io.h"
#include "platform/log/logger.h"
#include "platform/process/detached_launch.h"
#include "platform/process/own_executable.h"
#include "platform/settings/settings.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

const Logger kInstallLog(LogCategory::update);

// The name the room takes beside the place, before the part that makes it unique.
constexpr const char* kRoomPrefix = ".orva-host-";
// Where the replaced copy goes when the place cannot be exchanged in one step.
constexpr const char* kOldCopyAside = "old.app";
// How long an update counts as just made.
constexpr std::chrono::seconds kUpdateNewsLasts{86'400};

using InstallFailure = UpdateInstaller::InstallFailure;

InstallFailure swapFailure(std::error_code error) {
  return {InstallFailure::Kind::swap, error.value(), error.message(), std::nullopt};
}

std::variant<fs::path, InstallFailure> makeRoomBeside(const fs::path& target) {
  auto made = makeUniqueFolder(target.parent_path(), kRoomPrefix);
  if (const auto* failed = std::get_if<std::error_code>(&made)) {
    return InstallFailure{InstallFailure::Kind::room, failed->value(),
                          target.parent_path().string() + ": " + failed->message(), std::nullopt};
  }
  return std::get<fs::path>(std::move(made));
}

void removeRoom(const fs::path& room) {
  std::error_code ignored;
  fs::remove_all(room, ignored);
}

// The two-move form, for file systems that cannot exchange: the place's copy goes aside into the
// room, then the staged copy into the place. When the second move fails the old copy goes back;
// when even that fails the room, which then holds the only copy of the program, is kept.
std::optional<InstallFailure> moveInTwoSteps(PathSwap& swap, const fs::path& staged,
                                             const fs::path& target, const fs::path& room) {
  const auto aside = room / kOldCopyAside;
  if (const auto failed = swap.move(target, aside)) return swapFailure(failed);
  const auto failed = swap.move(staged, target);
  if (!failed) return std::nullopt;
  auto failure = swapFailure(failed);
  if (const auto stuck = swap.move(aside, target)) {
    kInstallLog.fault("install: the old copy could not be put back; it is kept at {}",
                      aside.string());
    failure.keptRoom = room;
  }
  return failure;
}

std::optional<InstallFailure> swapIntoPlace(PathSwap& swap, const fs::path& staged,
                                            const fs::path& target, const fs::path& room) {
  const auto exchanged = swap.exchange(staged, target);
  if (!exchanged) return std::nullopt;
  if (!PathSwap::wantsTwoMoves(exchanged)) return swapFailure(exchanged);
  return moveInTwoSteps(swap, staged, target, room);
}

void remember(Settings& settings, const fs::path& room, Date now) {
  settings.set("update.oldCopy", room.string());
  settings.set("update.from", UpdateInstaller::currentTitle());
  settings.set("update.installedAt", std::chrono::duration<double>(now.time_since_epoch()).count());
}

bool holdsProgram(const fs::path& copy, const std::string& executableName) {
  std::error_code error;
  return fs::is_regular_file(copy / executableName, error);
}

// The room holds only what an update put there: copies of this program, each a real folder.
bool holdsOnlyCopiesOfThisProgram(const fs::path& room) {
  std::error_code error;
  fs::directory_iterator entry(room, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    if (!BundleInfo::isBundle(entry->path())) return false;
  }
  return !error;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
  const auto inside = path.lexically_normal().string();
  auto outer = folder.lexically_normal().string();
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  return inside == outer || inside.starts_with(outer + "/");
}

}  // namespace

std::string UpdateInstaller::InstallFailure::description() const {
  switch (kind) {
    case Kind::copy: return "unpack failed (" + std::to_string(code) + ")";
    case Kind::notTrusted: return "not trusted: " + detail;
    case Kind::room:
    case Kind::swap: return detail;
  }
  return detail;
}

std::variant<fs::path, UpdateInstaller::InstallFailure> UpdateInstaller::install(
    const fs::path& app, const fs::path& target, InstallParts parts) {
  auto made = makeRoomBeside(target);
  if (auto* failure = std::get_if<InstallFailure>(&made)) return std::move(*failure);
  const auto room = std::get<fs::path>(made);
  const auto staged = room / target.filename();
  const auto fail = [&room](InstallFailure failure) {
    if (!failure.keptRoom) removeRoom(room);
    return failure;
  };

  // The copy keeps modes and links as they are, which the signature covers.
  if (auto failed = parts.copy(app, staged)) {
    return fail({InstallFailure::Kind::copy, InstallFailure::kCopyFailedCode, failed->description(),
                 std::nullopt});
  }
  // The very files that will be swapped in are the ones checked.
  if (auto problem = parts.trust->trustProblem(staged, UpdateTrust::downloaded())) {
    return fail({InstallFailure::Kind::notTrusted, 0, std::move(*problem), std::nullopt});
  }
  // Only a copy started after this install may confirm it.
  if (parts.remember) {
    std::error_code ignored;
    fs::remove(parts.startedMarker, ignored);
  }
  if (auto failure = swapIntoPlace(parts.swap, staged, target, room)) {
    return fail(std::move(*failure));
  }
  if (parts.remember) remember(*parts.remember, room, parts.now);
  return room;
}

bool UpdateInstaller::openAfterExit(const fs::path& bundle) {
  const auto started =
      RelaunchHelper::start(RelaunchHelper::Retry::onceAfter2s, ownProcessId(), bundle);
  if (const auto* failure = std::get_if<std::error_code>(&started)) {
    kInstallLog.error("relaunch helper failed: {}", failure->message());
    return false;
  }
  return true;
}

std::optional<ProcessId> UpdateInstaller::startWatcher(
    const fs::path& bundle, const fs::path& room, std::int64_t newBuild,
    const std::optional<std::string>& executableName) {
  constexpr const char* kNotWhereLeft =
      "update watcher not started: the replaced copy is not where the install left it";
  if (!executableName) {
    kInstallLog.error(kNotWhereLeft);
    return std::nullopt;
  }
  fs::path replaced = room / bundle.filename();
  if (!holdsProgram(replaced, *executableName)) replaced = room / kOldCopyAside;
  if (!holdsProgram(replaced, *executableName)) {
    kInstallLog.error(kNotWhereLeft);
    return std::nullopt;
  }
  // The watcher runs from the replaced copy, never from the new one it judges.
  const auto started =
      DetachedLaunch::start({(replaced / *executableName).string(), UpdateWatch::kModeArgument,
                             std::to_string(ownProcessId()), bundle.string(), replaced.string(),
                             std::to_string(newBuild)});
  if (const auto* failure = std::get_if<std::error_code>(&started)) {
    kInstallLog.error("update watcher not started: {}", failure->message());
    return std::nullopt;
  }
  const ProcessId watcher = std::get<ProcessId>(started);
  kInstallLog.notice("update watcher started (pid {}) for build {}", watcher, newBuild);
  return watcher;
}

void UpdateInstaller::confirmStarted(const fs::path& marker, std::int64_t build) {
  // Best effort: a marker that cannot be written leaves the watcher to judge by the processes.
  [[maybe_unused]] const auto ignored = writeFileAtomically(marker, std::to_string(build));
}

std::optional<UpdateInstaller::PreviousUpdate> UpdateInstaller::finishPreviousUpdate(
    Settings& settings, Date now, const fs::path& marker) {
  confirmStarted(marker, currentBuild());
  const auto from = settings.string("update.from");
  if (!from) return std::nullopt;
  const auto seconds = settings.number("update.installedAt").value_or(0);
  const auto nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  // The same title running again means the watcher put the replaced copy back.
  if (*from != currentTitle() && nowSeconds - seconds <= kUpdateNewsLasts.count()) {
    const Date at(
        std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
    return PreviousUpdate{*from, at};
  }
  settings.remove("update.from");
  settings.remove("update.installedAt");
  return std::nullopt;
}

void UpdateInstaller::removeOldCopy(const fs::path& room,
                                    const std::optional<fs::path>& runningBundle) {
  constexpr const char* kLeftInPlace = "old copy left in place: not what the update made";
  if ((runningBundle && isWithin(*runningBundle, room)) || !holdsOnlyCopiesOfThisProgram(room)) {
    kInstallLog.notice(kLeftInPlace);
    return;
  }
  std::error_code error;
  fs::remove_all(room, error);
  if (error) kInstallLog.error("old copy not removed: {}", error.message());
}

std::optional<std::string> UpdateInstaller::ownProgramName() {
  const auto executable = ownExecutable();
  if (!executable || executable->filename().empty()) return std::nullopt;
  return executable->filename().string();
}

UpdateInstaller::VersionKeys UpdateInstaller::runningKeys() {
  static const VersionKeys keys = keysOf(RunningBundle::folder());
  return keys;
}

UpdateInstaller::VersionKeys UpdateInstaller::keysOf(
    const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) return {};
  auto info = BundleInfo::of(*bundle);
  return {std::move(info.version), std::move(info.build)};
}

std::int64_t UpdateInstaller::currentBuild() { return buildOf(runningKeys()); }

std::string UpdateInstaller::currentTitle() { return titleOf(runningKeys()); }

std::int64_t UpdateInstaller::buildOf(const VersionKeys& keys) {
  if (!keys.build) return 0;
  return BuildNumber::read(*keys.build).value_or(0);
}

std::string UpdateInstaller::titleOf(const VersionKeys& keys) {
  return keys.version.value_or("?") + " (" + keys.build.value_or("?") + ")";
}

}  // namespace orva
