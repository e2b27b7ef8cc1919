#include "install/app_move_offering.h"

#include "install/app_move_alert.h"
#include "install/app_move_offer.h"
#include "install/app_move_texts.h"
#include "install/app_placement.h"
#include "install/app_renamer.h"
#include "install/copy_quitting.h"
#include "install/relaunch_helper.h"
#include "install/update_installer.h"
#include "platform/desktop_entry.h"
#include "platform/instance_record_folder.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"
#include "platform/xdg_paths.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

const Logger kOfferLog(LogCategory::install);

std::string_view placementName(AppPlacement::Kind kind) {
  switch (kind) {
    case AppPlacement::Kind::guarded: return "guarded";
    case AppPlacement::Kind::applications: return "applications";
    case AppPlacement::Kind::translocated: return "translocated";
    case AppPlacement::Kind::elsewhere: return "elsewhere";
  }
  return "elsewhere";
}

std::string pidList(const std::vector<ProcessId>& pids) {
  std::string text;
  for (const auto pid : pids) {
    if (!text.empty()) text += ", ";
    text += std::to_string(pid);
  }
  return text;
}

}  // namespace

bool AppMoveOffering::offerIfNeeded(Settings& settings, AppMoveAlert& alert, Parts parts) {
  if (!parts.bundle) return false;
  const auto bundle = *parts.bundle;
  const auto placement = AppPlacement::of(bundle, parts.home);
  if (placement.kind() != AppPlacement::Kind::guarded &&
      placement.kind() != AppPlacement::Kind::translocated) {
    return false;
  }
  // A copy on Linux runs where it lies: its real location is the bundle itself.
  const std::optional<fs::path> original = bundle;
  const auto& texts = *parts.texts;

  const auto found = AppMover::survey(bundle.filename().string(), bundle, original,
                                      parts.folders.install, parts.folders.others, parts.build,
                                      parts.developerID, false, *parts.relocate.trust);
  const auto plan = AppMovePlan::decide(parts.build, found.there);
  kOfferLog.notice("move offer ({}, build {}): {} holds {} → {}", placementName(placement.kind()),
                   parts.build, found.target.string(), found.there.description(),
                   plan.description());
  const auto verb = AppMoveOffer::verb(plan);
  if (!verb) {
    kOfferLog.notice("move to applications not offered: the place may not be touched");
    return false;
  }
  const auto place = AppMoveOffer::placeField(original);
  const auto key = AppMoveOffer::key(*verb, parts.build, place);
  if (AppMoveOffer::wasDeclined(settings, key)) {
    kOfferLog.notice("move to applications not offered: {} declined here before ({}, build {})",
                     *verb, place, parts.build);
    return false;
  }

  const auto answer = alert.ask(AppMoveTexts::title(plan, texts),
                                AppMoveTexts::detail(placement, plan, original.has_value(), texts),
                                AppMoveTexts::confirm(plan, texts), AppMoveTexts::later(texts));
  if (answer == AppMoveAlert::Answer::later) {
    AppMoveOffer::decline(settings, key);
    kOfferLog.notice("move to applications declined: not asked again for this copy here");
    return false;
  }
  if (answer != AppMoveAlert::Answer::confirm) {
    kOfferLog.notice("move offer closed without an answer");
    return false;
  }

  const bool loginItem = parts.loginItemOn();
  const auto result =
      AppMover::relocate(bundle, original, parts.folders.install, parts.folders.others, parts.build,
                         parts.developerID, std::move(parts.relocate));
  if (const auto* failure = std::get_if<AppMoveFailure>(&result)) {
    kOfferLog.error("move to applications failed: {}", failure->description());
    AppMoveOffer::decline(settings, key);
    alert.tellFailure(AppMoveTexts::failedTitle(texts), AppMoveTexts::failedDetail(texts));
    return false;
  }
  const auto& moved = std::get<AppMover::Relocated>(result);
  AppMover::rememberMove(settings, original.value_or(bundle).string(), moved.app.string(),
                         loginItem);
  if (!original) AppMoveOffer::decline(settings, key);

  if (moved.plan.kind == AppMovePlan::Kind::useInstalled) {
    if (loginItem) parts.quitCopies(moved.app);
  } else {
    parts.registerApp(moved.app);
    parts.quitCopies(moved.app);
  }
  kOfferLog.notice("{} done: restarting from {}", moved.plan.description(), moved.app.string());
  const bool started = parts.openAfterExit(moved.app);
  if (started) parts.terminate();
  return started;
}

void AppMoveOffering::quitCopies(const fs::path& bundle, const CopyQuitting::Parts& quitting) {
  auto copies =
      AppRenamer::othersRunning(bundle, InstanceRecordFolder::runtimeFolder(), ownProcessId());
  if (copies.empty()) return;
  kOfferLog.notice("quitting the copy running at {} (pid {})", bundle.string(), pidList(copies));
  CopyQuitting::quit(std::move(copies), quitting, kOfferLog);
}

fs::path AppMoveOffering::applicationEntryFile() {
  return XdgPaths::dataHome() / "applications" / "orva-host.desktop";
}

bool AppMoveOffering::registerApplication(const fs::path& bundle) {
  const auto launcher = bundle / RelaunchHelper::kProgram;
  // The desktop cannot start a launcher whose path holds a field code.
  if (launcher.string().find('%') != std::string::npos) {
    kOfferLog.error("application entry not written: {} cannot be started by the desktop",
                    launcher.string());
    return false;
  }
  DesktopEntry entry;
  entry.set("Type", "Application");
  entry.set("Name", "ORVA");
  entry.setExec({launcher.string()});
  const auto file = applicationEntryFile();
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (!error) error = entry.write(file);
  if (error) {
    kOfferLog.error("application entry not written: {}", error.message());
    return false;
  }
  return true;
}

}  // namespace orva
