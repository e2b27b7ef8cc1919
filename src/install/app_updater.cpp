#include "install/app_updater.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "install/app_placement.h"
#include "install/bundle_info.h"
#include "install/update_installer.h"
#include "platform/check.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/path_facts.h"
#include "platform/settings/settings.h"
#include "platform/xdg_paths.h"
#include "protocol/host_message.h"

namespace orva {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long after start the room of an earlier update is removed.
constexpr std::chrono::seconds kOldCopyGrace{30};
// How long after the host refused to stop taking phones the install is asked again.
constexpr std::chrono::seconds kQuiesceRetry{10};
constexpr std::chrono::seconds kUpdaterBeat{60};

double updaterSecondsOf(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date updaterDateOf(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<std::uint16_t> updaterProtocolOf(const std::string& key) {
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (key.empty() || failure != std::errc() || end != key.data() + key.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Every step but quit is the application's to give: none is picked here.
AppUpdater::Steps checkedSteps(AppUpdater::Steps steps) {
  check(steps.fetchFeed != nullptr, "the updater needs a way to fetch the feed");
  check(steps.downloadAndPrepare != nullptr, "the updater needs a way to download a release");
  check(steps.install != nullptr, "the updater needs a way to install");
  check(steps.openAfterExit != nullptr, "the updater needs a way to open the new copy");
  check(steps.startWatcher != nullptr, "the updater needs a way to start the update watcher");
  check(steps.runningBuild != nullptr, "the updater needs the running build");
  return steps;
}

}  // namespace

AppUpdater::AppUpdater(std::shared_ptr<Settings> settings, std::optional<fs::path> bundle,
                       bool developerID, std::shared_ptr<Queue> mainQueue, Feeds feeds, Steps steps,
                       std::shared_ptr<Queue> updateQueue)
    : settings_(std::move(settings)),
      bundle_(std::move(bundle)),
      mainQueue_(std::move(mainQueue)),
      updateQueue_(updateQueue ? std::move(updateQueue)
                               : SerialQueue::make("qba.update", SerialQueue::QoS::utility,
                                                   mainQueue_->sharedClock())),
      steps_(checkedSteps(std::move(steps))),
      offReason_(off(*settings_, bundle_, developerID)),
      feed_(feedOf(feeds)),
      schedule_(mainQueue_->clock().continuous(), offReason_, feed_.has_value(),
                feeds.argument.has_value()) {
  loadPhonesSeen();
  lastPublished_ = published();
}

AppUpdater::~AppUpdater() {
  if (timer_) timer_->cancel();
  if (work_) work_->cancel();
}

std::optional<UpdateOff> AppUpdater::off(const Settings& settings,
                                         const std::optional<fs::path>& bundle, bool developerID) {
  if (settings.boolean("update.disabled").value_or(false)) return UpdateOff::turnedOff;
  if (!bundle || !developerID) return UpdateOff::notDeveloperID;
  const auto home = XdgPaths::homeVariable();
  if (home && !home->empty()) {
    const auto kind = AppPlacement::of(*bundle, *home).kind();
    if (kind == AppPlacement::Kind::translocated) return UpdateOff::translocated;
    if (kind == AppPlacement::Kind::guarded) return UpdateOff::guardedFolder;
  }
  if (!PathFacts::writableByUs(*bundle) || !PathFacts::writableByUs(bundle->parent_path())) {
    return UpdateOff::notWritable;
  }
  return std::nullopt;
}

bool AppUpdater::skipsABuild(const Settings& settings) {
  const auto skip = settings.integer("update.skipBuild");
  return skip && *skip > UpdateInstaller::currentBuild();
}

std::optional<net::ResourceUrl> AppUpdater::feedOf(const Feeds& feeds) {
  const auto candidate = feeds.argument  ? net::ResourceUrl::parse(*feeds.argument)
                         : feeds.builtIn ? net::ResourceUrl::parse(*feeds.builtIn)
                                         : std::nullopt;
  if (!candidate || !UpdateRelease::allowedScheme(*candidate)) return std::nullopt;
  return candidate;
}

bool AppUpdater::updatesItself() const { return !offReason_ && !skipsABuild(*settings_); }

ContinuousTime AppUpdater::now() const { return mainQueue_->clock().continuous(); }

AppUpdater::Published AppUpdater::published() const {
  Published published;
  published.phase = schedule_.phase();
  published.updatedFrom = updatedFrom_;
  published.phoneIsNewer = schedule_.phoneIsNewer();
  published.rolledBack = rolledBack_;
  published.sessionActive = schedule_.sessionActive();
  published.staged = staged_.has_value();
  published.installFromMenuAllowed = schedule_.allows(UpdateGate::Step::installFromMenu, now());
  return published;
}

void AppUpdater::publish() {
  const auto current = published();
  if (current == lastPublished_) return;
  lastPublished_ = current;
  if (onChange) onChange();
}

void AppUpdater::start() {
  settlePreviousUpdate();
  readSkipBuild();
  if (!schedule_.on()) {
    log_.notice("auto-update off: {}", updateOffName(reason()));
    publish();
    return;
  }
  const auto weak = weak_from_this();
  const auto beat = [weak] {
    if (auto self = weak.lock()) self->tick();
  };
  timer_ = RepeatingTimer::start(mainQueue_, kUpdaterBeat, kUpdaterBeat, beat);
  const auto first = std::max<Duration>(schedule_.nextCheck() - now(), Duration{1s});
  mainQueue_->asyncAfter(first, beat, ClockKind::continuous);
  publish();
}

void AppUpdater::settlePreviousUpdate() {
  removeWorkFolder();
  const auto previous = UpdateInstaller::finishPreviousUpdate(*settings_, mainQueue_->clock().now(),
                                                              UpdateClient::startedMarker());
  if (previous) {
    updatedFrom_ = previous->from;
    log_.notice("updated from {} to {}", previous->from, UpdateInstaller::currentTitle());
  }
  const auto room = settings_->string("update.oldCopy");
  if (!room) return;
  // Late enough that the replaced copy's watcher has seen the marker and let the room go.
  mainQueue_->asyncAfter(kOldCopyGrace, [settings = settings_, bundle = bundle_, room = *room] {
    if (settings->string("update.oldCopy") == room) settings->remove("update.oldCopy");
    UpdateInstaller::removeOldCopy(room, bundle);
  });
}

void AppUpdater::readSkipBuild() {
  const auto skip = settings_->integer("update.skipBuild");
  if (!skip) return;
  if (*skip > steps_.runningBuild()) {
    skipBuild_ = *skip;
    rolledBack_ = true;
    log_.notice("build {} was put back on this Mac: not installed again", *skip);
    return;
  }
  // The running build has caught up.
  settings_->remove("update.skipBuild");
  settings_->remove("update.rolledBackAt");
}

void AppUpdater::loadPhonesSeen() {
  const auto stored = settings_->value("update.phonesSeen");
  if (!stored || !stored->is_object()) return;
  UpdateDecision::Sightings seen;
  for (const auto& [key, value] : stored->items()) {
    const auto version = updaterProtocolOf(key);
    if (!version || !value.is_number()) continue;
    seen[*version] = updaterDateOf(value.get<double>());
  }
  phonesSeen_ = UpdateDecision::pruned(seen, mainQueue_->clock().now());
}

void AppUpdater::savePhonesSeen() {
  auto map = nlohmann::json::object();
  for (const auto& [version, at] : phonesSeen_) map[std::to_string(version)] = updaterSecondsOf(at);
  settings_->set("update.phonesSeen", std::move(map));
}

void AppUpdater::tick() {
  schedule_.setPairingOpen(pairingOpen);
  schedule_.setCanQuiesce(static_cast<bool>(quiesce));
  act(schedule_.tick(now()));
  publish();
}

void AppUpdater::act(UpdateSchedule::Action action) {
  switch (action) {
    case UpdateSchedule::Action::check: check(); break;
    case UpdateSchedule::Action::install: install(); break;
    case UpdateSchedule::Action::nothing: break;
  }
}

void AppUpdater::expirePhoneNotice() {
  schedule_.expirePhoneNotice(now());
  publish();
}

void AppUpdater::sessionChanged(bool active) {
  const auto after = schedule_.sessionChanged(active, now());
  if (after == UpdateSchedule::AfterSession::nothing) return;
  if (after == UpdateSchedule::AfterSession::cancelCheckAndTick && work_) {
    work_->cancel();
    work_.reset();
  }
  tick();
}

void AppUpdater::menuVisibleChanged(bool visible) {
  if (schedule_.menuVisibleChanged(visible, now())) tick();
  expirePhoneNotice();
}

void AppUpdater::phoneKnocked(std::uint16_t version) {
  if (version == host::Welcome::kVersion) return;
  phonesSeen_[version] = mainQueue_->clock().now();
  savePhonesSeen();
  if (schedule_.phoneKnocked(version, now())) {
    log_.notice("phone on protocol {} knocked: checking now", version);
    tick();
  }
  publish();
}

void AppUpdater::check() {
  auto token = std::make_shared<TaskChain::Token>();
  work_ = token;
  const auto weak = weak_from_this();
  updateQueue_->async([weak, token, feed = *feed_, fetch = steps_.fetchFeed, main = mainQueue_] {
    UpdateTransfer transfer;
    transfer.cancelled = [token] { return token->isCancelled(); };
    auto result = fetch(feed, transfer);
    main->async([weak, token, result = std::move(result)] {
      if (auto self = weak.lock()) self->fetched(token, result);
    });
  });
}

void AppUpdater::fetched(const TaskChain::TokenRef& token,
                         const UpdateClient::Result<UpdateRelease>& result) {
  // Whoever cancelled the check has already set the state.
  if (token->isCancelled() || work_ != token) return;
  if (const auto* failure = std::get_if<UpdateClient::Failure>(&result)) {
    checkFailed(failure->description());
    return;
  }
  const auto& release = std::get<UpdateRelease>(result);
  const auto decision =
      UpdateDecision::judge(release, steps_.runningBuild(), skipBuild_,
                            UpdateClient::runningSystem(), phonesSeen_, mainQueue_->clock().now());
  switch (schedule_.fetched(decision, now())) {
    case UpdateSchedule::AfterFetch::waitForPhones:
      log_.notice("release {} is for protocol {}: waiting for a phone on it", release.title(),
                  release.protocolVersion);
      [[fallthrough]];
    case UpdateSchedule::AfterFetch::stay:
    case UpdateSchedule::AfterFetch::later: work_.reset(); break;
    case UpdateSchedule::AfterFetch::download: {
      log_.notice("downloading {}", release.title());
      const auto weak = weak_from_this();
      updateQueue_->async(
          [weak, token, release, prepare = steps_.downloadAndPrepare, main = mainQueue_] {
            UpdateTransfer transfer;
            transfer.cancelled = [token] { return token->isCancelled(); };
            auto app = prepare(release, transfer);
            main->async([weak, token, release, app = std::move(app)] {
              if (auto self = weak.lock()) self->prepared(token, release, app);
            });
          });
      break;
    }
  }
  publish();
}

void AppUpdater::prepared(const TaskChain::TokenRef& token, const UpdateRelease& release,
                          const UpdateClient::Result<fs::path>& result) {
  if (token->isCancelled() || work_ != token) return;
  if (const auto* failure = std::get_if<UpdateClient::Failure>(&result)) {
    checkFailed(failure->description());
    return;
  }
  staged_ = Staged{release, std::get<fs::path>(result)};
  work_.reset();
  schedule_.prepared(release.title(), now());
  log_.notice("{} verified and ready", release.title());
  tick();
}

void AppUpdater::checkFailed(const std::string& why) {
  log_.error("update check failed: {}", why);
  work_.reset();
  removeWorkFolder();
  schedule_.checkFailed(now());
  logNextCheck();
  publish();
}

void AppUpdater::installNow() {
  schedule_.setCanQuiesce(static_cast<bool>(quiesce));
  if (!schedule_.installNow(now())) return;
  log_.notice("install now: asked from the menu");
  install();
  publish();
}

void AppUpdater::install() {
  const auto weak = weak_from_this();
  quiesce([weak, main = mainQueue_](bool agreed) {
    // The host may answer from any thread.
    main->async([weak, agreed] {
      if (auto self = weak.lock()) self->quiesceAnswered(agreed);
    });
  });
}

void AppUpdater::quiesceAnswered(bool agreed) {
  if (!staged_) return;
  if (!agreed) {
    schedule_.quiesceRefused();
    const auto weak = weak_from_this();
    mainQueue_->asyncAfter(
        kQuiesceRetry,
        [weak] {
          if (auto self = weak.lock()) self->tick();
        },
        ClockKind::continuous);
    publish();
    return;
  }
  const auto weak = weak_from_this();
  updateQueue_->async([weak, app = staged_->app, run = steps_.install, main = mainQueue_] {
    auto result = run(app);
    main->async([weak, result = std::move(result)] {
      if (auto self = weak.lock()) self->installed(result);
    });
  });
}

void AppUpdater::installed(const Steps::InstallResult& result) {
  if (!staged_) return;
  if (const auto* why = std::get_if<std::string>(&result)) {
    log_.error("install failed: {}", *why);
    if (endQuiesce) endQuiesce();
    staged_.reset();
    removeWorkFolder();
    schedule_.installFailed(now());
    logNextCheck();
    publish();
    return;
  }
  const auto& room = std::get<fs::path>(result);
  log_.notice("installed {}: restarting", staged_->release.title());
  if (!steps_.openAfterExit()) {
    // The new copy already sits in the app's place and runs at the next launch.
    if (endQuiesce) endQuiesce();
    return;
  }
  steps_.startWatcher(room, staged_->release.build);
  if (steps_.quit) steps_.quit();
}

void AppUpdater::logNextCheck() const {
  const auto wait = std::chrono::ceil<std::chrono::seconds>(schedule_.nextCheck() - now());
  log_.notice("next update check in {} s", wait.count());
}

void AppUpdater::removeWorkFolder() {
  std::error_code ignored;
  fs::remove_all(UpdateClient::workFolder(), ignored);
}

}  // namespace orva
