#include "install/app_renamer.h"

#include <cstdlib>
#include <string>

#include "install/app_mover.h"
#include "install/app_rename.h"
#include "install/bundle_info.h"
#include "platform/instance_record_folder.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Logger kRenameLog(LogCategory::install);

// How long a look at the records may wait while another copy holds their folder.
constexpr auto kRenameRecordsPatience = 2s;

}  // namespace

void AppRenamer::tidyIfNeeded(Settings& settings, const Parts& parts) {
  if (tidy(settings, parts) != Outcome::runsOn) std::exit(0);
}

AppRenamer::Outcome AppRenamer::tidy(Settings& settings, const Parts& parts) {
  if (!parts.bundle) return Outcome::runsOn;
  const auto bundle = AppRename::standardised(*parts.bundle);
  const auto sibling = AppRename::sibling(bundle, parts.home);
  if (!sibling) return Outcome::runsOn;
  if (AppMover::movePending(settings)) {
    kRenameLog.notice("names not tidied: a move is left for another copy to finish");
    return Outcome::runsOn;
  }
  const bool oldName = AppRename::hasOldName(bundle);
  // The one login item starts a single copy: when that is the copy that goes, it must name the
  // one that stays.
  const bool loginItem = parts.loginItemStarts(bundle) || parts.loginItemStarts(*sibling);
  // This copy's own level takes hashing the whole bundle: it is asked only when something lies
  // at the other name.
  std::error_code ignored;
  const bool occupied = fs::symlink_status(*sibling, ignored).type() != fs::file_type::not_found;
  const auto there =
      AppMover::look(*sibling, bundle, occupied && parts.developerID(), true, *parts.trust);
  if (there.kind == AppMoveTarget::Kind::empty) {
    return oldName ? rename(settings, bundle, *sibling, loginItem, parts) : Outcome::runsOn;
  }
  const auto pair = AppRename::decide(there, BundleInfo::of(bundle).buildNumber(), oldName);
  kRenameLog.notice("{} holds {} next to this copy → {}", sibling->string(), there.description(),
                    AppRename::pairName(pair));
  switch (pair) {
    case AppRename::Pair::keepOther: return handOver(settings, bundle, *sibling, loginItem, parts);
    case AppRename::Pair::leaveBoth: return Outcome::runsOn;
    case AppRename::Pair::keepThis: break;
  }
  if (!retire(*sibling, parts)) return Outcome::runsOn;
  if (oldName) return rename(settings, bundle, *sibling, loginItem, parts);
  if (loginItem) parts.pointLoginItemAt(bundle);
  return Outcome::runsOn;
}

std::vector<ProcessId> AppRenamer::othersRunning(const fs::path& bundle,
                                                 const std::optional<fs::path>& runtime,
                                                 ProcessId self) {
  std::vector<ProcessId> others;
  auto opened = InstanceRecordFolder::open(runtime, kRenameRecordsPatience);
  auto* folder = std::get_if<InstanceRecordFolder>(&opened);
  if (!folder) return others;
  const auto wanted = AppRename::standardised(bundle);
  for (const auto& record : folder->running(self)) {
    if (AppRename::standardised(record.bundle) == wanted) others.push_back(record.pid);
  }
  return others;
}

AppRenamer::Outcome AppRenamer::handOver(Settings& settings, const fs::path& from,
                                         const fs::path& to, bool loginItem, const Parts& parts) {
  parts.confirmStarted();
  AppMover::rememberMove(settings, from.string(), to.string(), loginItem);
  if (!parts.openAfterExit(to)) {
    AppMover::forgetMove(settings);
    kRenameLog.error("not handed over to {}: running from here", to.string());
    return Outcome::runsOn;
  }
  // This very copy goes; the process runs on from the Trash until it ends.
  if (const auto failed = parts.trash(from)) {
    kRenameLog.error("this copy left at its place: {}", failed.message());
  }
  kRenameLog.notice("handed over to {}", to.string());
  return Outcome::handedOver;
}

bool AppRenamer::retire(const fs::path& copy, const Parts& parts) {
  auto running = parts.othersRunning(copy);
  if (!running.empty()) {
    kRenameLog.notice("quitting the copy running at {}", copy.string());
    if (!CopyQuitting::quit(std::move(running), parts.quitting, kRenameLog).empty()) {
      kRenameLog.error("the copy at {} did not quit: both stay", copy.string());
      return false;
    }
  }
  if (const auto failed = parts.trash(copy)) {
    kRenameLog.error("the copy at {} not put in the Trash: {}", copy.string(), failed.message());
    return false;
  }
  kRenameLog.notice("put {} in the Trash", copy.string());
  return true;
}

AppRenamer::Outcome AppRenamer::rename(Settings& settings, const fs::path& from, const fs::path& to,
                                       bool loginItem, const Parts& parts) {
  if (!parts.othersRunning(from).empty()) {
    kRenameLog.notice("not renamed: another process runs from {}", from.string());
    return Outcome::runsOn;
  }
  parts.confirmStarted();
  if (const auto failed = parts.renameExclusive(from, to)) {
    kRenameLog.notice("not renamed to {}: {}", to.string(), failed.message());
    return Outcome::runsOn;
  }
  AppMover::rememberMove(settings, from.string(), to.string(), loginItem);
  if (!parts.openAfterExit(to)) {
    AppMover::forgetMove(settings);
    if (const auto failed = parts.renameExclusive(to, from)) {
      kRenameLog.error("renamed copy could not be put back: {}; restarting needs a launch",
                       failed.message());
    }
    return Outcome::runsOn;
  }
  parts.registerApp(to);
  if (loginItem) parts.pointLoginItemAt(to);
  kRenameLog.notice("renamed {} to {}: restarting from there", from.string(), to.string());
  return Outcome::renamed;
}

}  // namespace orva
