#include "install/instance_guard.h"

#include <cstdlib>

#include "install/app_mover.h"
#include "install/app_placement.h"
#include "install/bundle_info.h"
#include "install/own_signing_level.h"
#include "install/running_bundle.h"
#include "install/update_client.h"
#include "platform/log/logger.h"
#include "platform/process/process_look.h"
#include "platform/xdg_paths.h"

namespace orva {
namespace {

const Logger kGuardLog(LogCategory::app);

// A copy that starts while another holds the records folder waits this long for its turn; the
// other only reads a few records and checks the signatures of installed copies.
constexpr auto kGuardPatience = std::chrono::seconds(10);

bool isInstalled(const std::filesystem::path& bundle, const std::filesystem::path& home) {
  return AppPlacement::of(bundle, home).kind() == AppPlacement::Kind::applications;
}

// This process as the guard sees it; none without its own start time.
std::optional<InstanceGuard::Own> thisCopy() {
  const ProcessId self = ownProcessId();
  const auto start = ProcessLook::startTicksOf(self);
  const auto executable = ProcessLook::startedFrom(self);
  if (!start || !executable) return std::nullopt;
  InstanceGuard::Own own;
  own.pid = self;
  own.startTicks = *start;
  if (const auto& bundle = RunningBundle::folder()) {
    own.bundle = bundle->lexically_normal();
    own.build = BundleInfo::of(*bundle).buildNumber();
  } else {
    own.bundle = executable->parent_path().lexically_normal();
  }
  own.home = XdgPaths::homeVariable().value_or("");
  return own;
}

}  // namespace

void InstanceGuard::exitIfSecondInstance() {
  const auto own = thisCopy();
  if (!own) return;  // without its own start time the guard does nothing
  auto outcome = check(InstanceRecordFolder::runtimeFolder(), *own, UpdateClient::trust(),
                       OwnSigningLevel::developerID);
  if (outcome.leave) std::exit(0);
  // The record lives as long as the process: its lock tells every later copy this one runs.
  static std::optional<InstanceRecordFolder::Entry> kept;
  kept = std::move(outcome.entry);
}

InstanceGuard::Outcome InstanceGuard::check(const std::optional<std::filesystem::path>& runtime,
                                            const Own& own, const BundleTrust& trust,
                                            const std::function<bool()>& developerID) {
  auto opened = InstanceRecordFolder::open(runtime, kGuardPatience);
  if (const auto* failure = std::get_if<InstanceRecordFolder::Failure>(&opened)) {
    kGuardLog.notice("single instance not checked: {}", InstanceRecordFolder::describe(*failure));
    return {};
  }
  auto& folder = std::get<InstanceRecordFolder>(opened);
  auto entry = folder.enter({own.pid, own.startTicks, own.bundle});
  if (!entry) {
    kGuardLog.notice("single instance not checked: this copy's record cannot be written in {}",
                     folder.path().string());
    return {};
  }
  const auto running = folder.running(own.pid);
  auto found = placedRivals(running, own);
  if (found.empty()) return {std::nullopt, std::move(entry)};
  // The same bundle started twice leaves at once, before any copy's files are hashed; the next
  // copy to start waits for the folder meanwhile.
  auto leave = InstancePolicy::alreadyRuns(found)
                   ? std::optional(InstancePolicy::Reason::alreadyRuns)
                   : std::nullopt;
  if (!leave) {
    addSeals(found, running, trust, developerID);
    leave = InstancePolicy::leaveBecause(found, isInstalled(own.bundle, own.home), own.build);
  }
  if (leave) {
    kGuardLog.notice("second instance ({}): leaving", InstancePolicy::text(*leave));
    entry->remove();
    return {leave, std::nullopt};
  }
  kGuardLog.notice("another copy runs ({}); starting anyway", found.size());
  return {std::nullopt, std::move(entry)};
}

std::vector<InstancePolicy::Rival> InstanceGuard::rivals(const std::vector<InstanceRecord>& running,
                                                         const Own& own, const BundleTrust& trust,
                                                         const std::function<bool()>& developerID) {
  auto found = placedRivals(running, own);
  addSeals(found, running, trust, developerID);
  return found;
}

std::vector<InstancePolicy::Rival> InstanceGuard::placedRivals(
    const std::vector<InstanceRecord>& running, const Own& own) {
  std::vector<InstancePolicy::Rival> found;
  for (const auto& record : running) {
    InstancePolicy::Rival rival;
    rival.sameCopy = record.bundle == own.bundle;
    // The folder lets one copy in at a time, so a copy found there entered before this one:
    // it runs since before, whatever the start times say (a copy started a moment earlier may
    // reach its guard later, and then finds the later one already running).
    rival.older = true;
    rival.installed = isInstalled(record.bundle, own.home);
    found.push_back(rival);
  }
  return found;
}

void InstanceGuard::addSeals(std::vector<InstancePolicy::Rival>& rivals,
                             const std::vector<InstanceRecord>& running, const BundleTrust& trust,
                             const std::function<bool()>& developerID) {
  std::optional<bool> ownLevel;
  for (std::size_t index = 0; index < rivals.size() && index < running.size(); ++index) {
    auto& rival = rivals[index];
    if (!rival.installed) continue;
    const auto& bundle = running[index].bundle;
    if (!ownLevel) ownLevel = developerID();
    rival.build = BundleInfo::of(bundle).buildNumber();
    rival.sameKind = AppMover::seal(bundle, *ownLevel, trust) == AppMoveSeal::sameKind;
  }
}

}  // namespace orva
