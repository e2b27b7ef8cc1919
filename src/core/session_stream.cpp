#include "core/session_stream.h"

#include <algorithm>
#include <any>
#include <array>

#include "displays/screen_fit_layout.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::session);

constexpr const char* kPermissionNotice =
    "Mac에서 화면 기록 권한이 필요합니다. 메뉴 막대의 ORVA 아이콘에서 '화면 기록' 권한을 "
    "허용한 뒤 다시 연결해 주세요.";
constexpr const char* kStartFailedNotice = "화면 스트림을 시작하지 못했습니다: ";
constexpr const char* kRestartingNotice = "화면 스트림이 중단되어 다시 시작합니다…";
constexpr const char* kStillTryingNotice =
    "Mac 화면을 아직 다시 가져오지 못했어요. 계속 시도하고 있어요. 오래 걸리면 다시 연결해 "
    "주세요.";
constexpr const char* kRestartFailedNotice =
    "화면 스트림을 다시 시작하지 못했습니다. 다시 연결해 주세요. (";

// Seconds before the n-th capture restart; the last one repeats.
constexpr std::array<int, 7> kRestartDelays = {1, 1, 1, 2, 3, 5, 10};

// For this long after screen fit changed the displays, they may still be settling: a captured
// display that changed is looked at again afterwards (a little later still), and the first
// capture restarts say nothing to the phone.
constexpr Duration kFitSettling = std::chrono::seconds(4);
constexpr Duration kRecheckSlack = std::chrono::milliseconds(200);
// A fitted screen's virtual display may come online a moment after the fit: looked for this
// many times, this far apart.
constexpr int kFittedDisplayLooks = 3;
constexpr Duration kFittedDisplayLookGap = std::chrono::milliseconds(300);

// The pipeline runs only at these rates; anything else asked for becomes 60.
int normalisedFps(int fps) { return fps == 30 || fps == 60 || fps == 120 ? fps : 60; }

std::string frameText(const CaptureDisplay::Area& area) {
  return ScreenFitLayout::Rect{area.x, area.y, area.width, area.height}.description();
}

FitStatus fitStatus(FitStatus::State state) { return {.state = state, .width = 0, .height = 0}; }

std::string stateNumber(FitStatus::State state) {
  return std::to_string(static_cast<unsigned>(state));
}

// The state an "ended" notice gives: anything but a byte naming a state is taken back at the Mac.
FitStatus::State endedState(const Notification& notification) {
  const auto entry = notification.userInfo.find("state");
  if (entry == notification.userInfo.end()) return FitStatus::State::offByMac;
  const auto* raw = std::any_cast<std::uint8_t>(&entry->second);
  if (!raw) return FitStatus::State::offByMac;
  return FitStatus::stateFromRaw(*raw).value_or(FitStatus::State::offByMac);
}

// The display the run streams belongs to a fit whose virtual display the catalog does not yet
// capture under the physical monitor's id.
bool fittedDisplayMissing(const StreamRequest& request, const DisplayCatalog& catalog,
                          const std::vector<DisplayAliases::Alias>& aliases) {
  const std::uint32_t target = request.displayID.value_or(catalog.mainID());
  const auto alias = std::find_if(aliases.begin(), aliases.end(), [target](const auto& alias) {
    return alias.physicalID == target || alias.virtualID == target;
  });
  if (alias == aliases.end()) return false;
  const auto held = catalog.displays().find(alias->physicalID);
  return held == catalog.displays().end() || held->second.id != alias->virtualID;
}

// The stream of an environment without a screen: every start fails, and says why.
std::shared_ptr<StreamPipeline> screenlessPipeline(std::shared_ptr<Clock> clock) {
  StreamPipeline::Components components;
  components.clock = std::move(clock);
  components.openScreen = [](const ScreenSource::Request&) -> ScreenSource::OpenResult {
    return ScreenSource::Failure{.lasting = true, .description = "no screen in this environment"};
  };
  components.openEncoder = [](const video::SessionSpec&) -> video::OpenResult {
    return std::int32_t{-1};
  };
  return StreamPipeline::make(std::move(components));
}

// The desktop's own stream, else one without a screen.
std::shared_ptr<StreamPipeline> desktopPipeline(const SessionEnvironment& environment) {
  auto pipeline = environment.desktop ? environment.desktop->stream() : nullptr;
  return pipeline ? pipeline : screenlessPipeline(environment.clock);
}

}  // namespace

std::shared_ptr<SessionStream> SessionStream::make(SerialQueueRef queue, Identity identity,
                                                   const SessionEnvironment& environment,
                                                   FramedConnectionRef connection, Outlet outlet) {
  std::shared_ptr<SessionStream> stream(
      new SessionStream(std::move(queue), std::move(identity), environment, std::move(outlet)));
  stream->installPipelineCallbacks(connection);
  return stream;
}

SessionStream::SessionStream(SerialQueueRef queue, Identity identity,
                             const SessionEnvironment& environment, Outlet outlet)
    : queue_(std::move(queue)),
      identity_(std::move(identity)),
      clock_(environment.clock),
      displays_(environment.desktop ? environment.desktop->displays() : DisplayWake::Probes{}),
      bus_(environment.bus),
      displayWatch_(environment.displayWatch),
      fitter_(environment.screenFitter),
      mainQueue_(environment.mainQueue),
      outlet_(std::move(outlet)),
      pipeline_(desktopPipeline(environment)),
      chain_(queue_) {}

void SessionStream::installPipelineCallbacks(const FramedConnectionRef& connection) {
  const std::weak_ptr<FramedConnection> weakConnection = connection;
  const std::weak_ptr<SessionStream> weak = weak_from_this();
  pipeline_->sendMessage = [weakConnection](Frame frame) {
    if (auto held = weakConnection.lock()) held->send(std::move(frame));
  };
  pipeline_->queuedBytes = [weakConnection, weak]() -> std::int64_t {
    auto held = weakConnection.lock();
    const std::int64_t queued = held ? held->queuedBytes() : 0;
    if (auto self = weak.lock()) {
      std::lock_guard guard(self->peakLock_);
      self->queuedPeak_ = std::max(self->queuedPeak_, queued);
    }
    return queued;
  };
  pipeline_->onStats = [weak](const StatsMessage& stats, const std::string& resolution) {
    auto self = weak.lock();
    if (!self) return;
    self->outlet_.stats(stats, resolution);
    // Frames flow again: capture is back.
    if (stats.fps > 0) self->queue_->async([self] { self->restartAttempts_ = 0; });
  };
  pipeline_->onError = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->pipelineFailed(text);
  };
}

std::int64_t SessionStream::queuedPeak() const {
  std::lock_guard guard(peakLock_);
  return queuedPeak_;
}

StreamQuality SessionStream::quality() const {
  return running_ ? running_->quality : desired_.quality;
}

// --- what the phone asks ---

void SessionStream::begin(StreamRequest wanted) {
  watchScreenFit();
  desired_ = std::move(wanted);
  reconcile(false);
}

void SessionStream::configure(const ConfigureMessage& message) {
  desired_.quality = message.quality;
  desired_.fps = message.fps;
  // 0 keeps the display the phone asked for before.
  if (message.displayID != 0) desired_.displayID = message.displayID;
  reconcile(false);
}

void SessionStream::acknowledged(std::uint32_t frameID) {
  pipeline_->handleAck(frameID);
  if (restartAttempts_ > 0 && running_) restartAttempts_ = 0;
}

void SessionStream::fitRequested(const FitRequest& request) {
  // Turning off a fit this session wants or holds is never refused, whatever the desktop can do
  // now: the screen must come back.
  const bool fitInPlay = desired_.fit.has_value() || fitApplied_.device.has_value();
  if (!fitPossible() && (request.on || !fitInPlay || !fitter_)) {
    outlet_.send(fitStatus(FitStatus::State::unsupported));
    return;
  }
  desired_.fit = request.on ? std::optional<ScreenFit::Size>(
                                  ScreenFit::Size{.width = request.width, .height = request.height})
                            : std::nullopt;
  fitOffState_.reset();
  if (request.on) {
    // Every request to fit makes the fit anew, even one of the size in force: the phone asks
    // again when what it sees is not right.
    fitApplied_ = FitKey{};
    running_.reset();
  } else {
    fitter_->stopMaking(identity_.session);
  }
  reconcile(false);
}

// --- the desktop's displays and the fit's notices ---

// Capture and input stay on the streamed display when it moves, and capture starts again when it
// changed size or went away. Where there is a screen fitter its notices are followed too, also
// while no output is free for a fit now, since one may be later: a fit made or put back, and, for
// this session's own fit, one taken back at the computer, ended by the fitter or in need of making
// again.
void SessionStream::watchScreenFit() {
  if (!fitObservers_.empty() || !bus_) return;
  observe(DisplayWatch::kChanged, false,
          [](SessionStream& self, const Notification&) { self.displaysChanged(); });
  if (displayWatch_ && mainQueue_) {
    mainQueue_->async([watch = displayWatch_] { watch->start(); });
  }
  if (!fitter_) return;
  observe(ScreenFitter::kChanged, false, [](SessionStream& self, const Notification&) {
    if (!self.ended_) self.reconcile(true);
  });
  observe(ScreenFitter::kRevokedAtMac, true, [](SessionStream& self, const Notification&) {
    self.fitTurnedOff(FitStatus::State::offByMac);
  });
  observe(ScreenFitter::kEnded, true, [](SessionStream& self, const Notification& notification) {
    self.fitTurnedOff(endedState(notification));
  });
  observe(ScreenFitter::kRefitNeeded, true,
          [](SessionStream& self, const Notification&) { self.refitNeeded(); });
}

// The bus delivers on the main queue; the notice is only looked at there and handled on the
// session queue. `ownOnly`: notices about another session's fit are not this session's business.
void SessionStream::observe(const char* name, bool ownOnly,
                            std::function<void(SessionStream&, const Notification&)> handle) {
  fitObservers_.push_back(
      bus_->observe(name, [weak = weak_from_this(), ownOnly, session = identity_.session,
                           handle = std::move(handle)](const Notification& notification) {
        if (ownOnly) {
          const auto* owner = std::any_cast<Uuid>(&notification.object);
          if (!owner || *owner != session) return;
        }
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async([weak, handle, notification] {
          if (auto stream = weak.lock()) handle(*stream, notification);
        });
      }));
}

void SessionStream::displaysChanged() {
  if (ended_ || !running_ || captureDisplayID_ == 0 || !parts_.input->active()) return;
  if (!displays_.load) return;
  const auto loaded = displays_.load();
  // Unreadable for now: the next change or a capture failure will tell.
  const auto* catalog = std::get_if<DisplayCatalog>(&loaded);
  if (!catalog) return;

  const CaptureDisplay* captured = nullptr;
  for (const auto& [id, display] : catalog->displays()) {
    if (display.id == captureDisplayID_) captured = &display;
  }
  const x11::ScreenRect& old = *parts_.input->displayBounds();
  if (captured && captured->area.width == static_cast<std::uint32_t>(old.width) &&
      captured->area.height == static_cast<std::uint32_t>(old.height)) {
    if (captured->area.x == old.x && captured->area.y == old.y) return;
    kLog.notice("captured display moved to {}: input follows", frameText(captured->area));
    parts_.input->followDisplay(*captured, false);
    parts_.monitors->forgetPointer();
    return;
  }
  // Right after a fit change the displays are still settling: one look once they should have.
  if (const auto since = sinceFitChange(); since && *since < kFitSettling) {
    if (displayRecheckPending_) return;
    displayRecheckPending_ = true;
    queue_->asyncAfter(kFitSettling - *since + kRecheckSlack, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->displayRecheckPending_ = false;
      self->displaysChanged();
    });
    return;
  }
  kLog.notice("captured display changed ({}): starting capture again",
              captured ? frameText(captured->area) : std::string("gone"));
  running_.reset();
  reconcile(false);
}

std::optional<Duration> SessionStream::sinceFitChange() const {
  const auto last = fitter_ ? fitter_->lastChange() : std::nullopt;
  if (!last) return std::nullopt;
  return std::max(Duration::zero(), clock_->uptime() - *last);
}

bool SessionStream::fitPossible() const { return fitter_ && fitter_->fitPossible(); }

// --- reconciliation ---

void SessionStream::reconcile(bool checkCapture) {
  if (!displays_.load) return;
  task_ = chain_.enqueue([weak = weak_from_this(), checkCapture](const TaskChain::TokenRef& token,
                                                                 std::function<void()> done) {
    auto self = weak.lock();
    if (!self || token->isCancelled()) return done();
    self->reconcileNow(checkCapture, token, std::move(done));
  });
}

void SessionStream::reconcileNow(bool checkCapture, const TaskChain::TokenRef& token,
                                 std::function<void()> done) {
  if (!checkCapture || !fitter_) return reconcileWith({}, checkCapture, token, std::move(done));
  fitter_->aliases(
      queue_, [weak = weak_from_this(), token, done = std::move(done)](Aliases aliases) mutable {
        auto self = weak.lock();
        if (!self) return done();
        self->reconcileWith(aliases, true, token, std::move(done));
      });
}

void SessionStream::reconcileWith(const Aliases& aliases, bool checkCapture,
                                  const TaskChain::TokenRef& token, std::function<void()> done) {
  if (ended_) {
    pipeline_->stop([weak = weak_from_this(), done = std::move(done)] {
      if (auto self = weak.lock()) {
        self->queue_->async([self, done] {
          self->running_.reset();
          done();
        });
      } else {
        done();
      }
    });
    return;
  }
  // The shown display is captured through the virtual display a fit gave it, if any: the
  // capture went stale when a fit was made or put back under it.
  std::uint32_t target = currentDisplayID_;
  for (const auto& alias : aliases) {
    if (alias.physicalID != currentDisplayID_) continue;
    target = alias.virtualID;
    break;
  }
  const bool stale = checkCapture && target != captureDisplayID_;
  if (!running_ || stale || *running_ != desired_) {
    run(desired_, token, std::move(done));
    return;
  }
  done();
}

// --- screen fit before a start ---

// Brings the fit in line with the run's request; `proceed` hears whether the start goes on.
void SessionStream::applyFit(const std::shared_ptr<Run>& run, Proceed proceed) {
  if (refitEpoch_ != run->epoch) return proceed(false);
  if (run->request.fit == fitApplied_.device) return proceed(true);
  // Without virtual displays nothing can be fitted: the stream starts as it is. A fit that
  // stands is released all the same.
  if (!fitter_ || (run->request.fit && !fitPossible())) return proceed(true);
  // The displays are about to change under the capture.
  pipeline_->stop([weak = weak_from_this(), run, proceed = std::move(proceed)] {
    auto self = weak.lock();
    if (!self) return proceed(false);
    self->queue_->async([self, run, proceed] {
      self->running_.reset();
      if (run->request.fit) {
        self->fitOn(run, proceed);
      } else {
        self->fitOff(run, proceed);
      }
    });
  });
}

void SessionStream::fitOff(const std::shared_ptr<Run>& run, Proceed proceed) {
  fitter_->release(identity_.session, queue_,
                   [weak = weak_from_this(), run, proceed = std::move(proceed)](bool) {
                     auto self = weak.lock();
                     if (!self) return proceed(false);
                     const auto state = self->fitOffState_.value_or(FitStatus::State::off);
                     self->fitOffState_.reset();
                     self->outlet_.send(fitStatus(state));
                     if (self->refitEpoch_ != run->epoch) return proceed(false);
                     self->fitApplied_ = FitKey{};
                     proceed(true);
                   });
}

void SessionStream::fitOn(const std::shared_ptr<Run>& run, Proceed proceed) {
  if (run->token->isCancelled() || ended_) return proceed(false);
  outlet_.send(fitStatus(FitStatus::State::working));
  fitter_->fit(identity_.session, run->request.displayID, *run->request.fit, queue_,
               [weak = weak_from_this(), run,
                proceed = std::move(proceed)](const ScreenFitPolicy::Outcome& outcome) {
                 auto self = weak.lock();
                 if (!self) return proceed(false);
                 self->fitAnswered(run, outcome, proceed);
               });
}

void SessionStream::fitAnswered(const std::shared_ptr<Run>& run,
                                const ScreenFitPolicy::Outcome& outcome, const Proceed& proceed) {
  using Outcome = ScreenFitPolicy::Outcome;
  kLog.info("screen fit {}: {}", run->request.fit->description(), outcome.description());
  if (std::holds_alternative<Outcome::Fitted>(outcome.value) ||
      std::holds_alternative<Outcome::NotNeeded>(outcome.value)) {
    outlet_.send(outcome.status());
    // A refit meanwhile asks for another fit; this one is not the stream's.
    if (refitEpoch_ != run->epoch) return proceed(false);
    fitApplied_ = FitKey{run->request.fit};
    return proceed(true);
  }
  const auto* ended = std::get_if<Outcome::Ended>(&outcome.value);
  if (ended && !ended->state) {
    // Released or left meanwhile: what the phone hears is the fit's end, if it still cares.
    fitApplied_ = FitKey{};
    if (!ended_ && !desired_.fit) {
      outlet_.send(fitStatus(fitOffState_.value_or(FitStatus::State::off)));
      fitOffState_.reset();
    }
    return proceed(false);
  }
  fitGaveUp(outcome.status().state);
  proceed(false);
}

// The fit did not come about or did not last: the phone hears why and streams unfitted.
void SessionStream::fitGaveUp(FitStatus::State state) {
  kLog.notice("screen fit did not hold: phone hears {}", stateNumber(state));
  outlet_.send(fitStatus(state));
  fitApplied_ = FitKey{};
  fitOffState_.reset();
  if (ended_) return;
  desired_.fit.reset();
  reconcile(false);
}

// The next start hands the fit back and tells the phone `state` instead of off.
void SessionStream::fitTurnedOff(FitStatus::State state) {
  if (ended_ || !desired_.fit) return;
  kLog.notice("screen fit turned off outside this session: phone hears {}", stateNumber(state));
  desired_.fit.reset();
  fitOffState_ = state;
  reconcile(false);
}

// A start under way belongs to the old epoch and does not count as the fitted stream.
void SessionStream::refitNeeded() {
  if (ended_ || !desired_.fit) return;
  kLog.notice("monitors changed under the fit: fitting again");
  ++refitEpoch_;
  fitApplied_ = FitKey{};
  running_.reset();
  reconcile(false);
}

// --- one run ---

void SessionStream::run(const StreamRequest& request, const TaskChain::TokenRef& token,
                        std::function<void()> done) {
  auto run = std::make_shared<Run>();
  run->request = request;
  run->token = token;
  run->done = std::move(done);
  run->started = clock_->uptime();
  run->epoch = refitEpoch_;
  applyFit(run, [weak = weak_from_this(), run](bool goOn) {
    auto self = weak.lock();
    if (!goOn || !self) return run->done();
    DisplayWake::readyCatalog(self->queue_, self->displays_, run->token,
                              [weak, run](DisplayWake::Outcome outcome) {
                                auto stream = weak.lock();
                                if (!stream) return run->done();
                                stream->displayReady(run, std::move(outcome));
                              });
  });
}

void SessionStream::displayReady(const std::shared_ptr<Run>& run, DisplayWake::Outcome outcome) {
  if (auto* failed = std::get_if<DisplayWake::Failed>(&outcome)) {
    if (failed->kind == DisplayWake::Failed::Kind::cancelled) return run->done();
    const bool noDisplay = failed->kind == DisplayWake::Failed::Kind::noDisplay;
    failedStart(run, failed->description, noDisplay);
    return;
  }
  auto& ready = std::get<DisplayWake::Ready>(outcome);
  run->woke = ready.woke;
  if (!fitter_) return lookForFittedDisplay(run, ready.catalog, {}, 0);
  fitter_->aliases(
      queue_, [weak = weak_from_this(), run, catalog = std::move(ready.catalog)](Aliases aliases) {
        auto self = weak.lock();
        if (!self) return run->done();
        self->lookForFittedDisplay(run, catalog.aliased(aliases), aliases, 0);
      });
}

void SessionStream::lookForFittedDisplay(const std::shared_ptr<Run>& run,
                                         const DisplayCatalog& catalog, const Aliases& aliases,
                                         int looks) {
  if (looks == kFittedDisplayLooks || !fittedDisplayMissing(run->request, catalog, aliases)) {
    startOn(run, catalog);
    return;
  }
  const int look = looks + 1;
  kLog.notice("a fitted screen is not listed yet: looking again ({})", look);
  // Taken even when the session is closing: the run notices that itself later.
  queue_->asyncAfter(
      kFittedDisplayLookGap,
      [weak = weak_from_this(), run, aliases, look] {
        auto self = weak.lock();
        if (!self) return run->done();
        const auto loaded = self->displays_.load();
        if (const auto* error = std::get_if<DisplayCatalog::LoadError>(&loaded)) {
          self->failedStart(run, error->description, false);
          return;
        }
        self->lookForFittedDisplay(run, std::get<DisplayCatalog>(loaded).aliased(aliases), aliases,
                                   look);
      },
      ClockKind::continuous);
}

void SessionStream::startOn(const std::shared_ptr<Run>& run, const DisplayCatalog& catalog) {
  const auto& displays = catalog.displays();
  const std::uint32_t target = run->request.displayID && displays.contains(*run->request.displayID)
                                   ? *run->request.displayID
                                   : catalog.mainID();
  const auto chosen = displays.find(target);
  if (chosen == displays.end()) {
    failedStart(run, DisplayWake::kNoDisplayText, true);
    return;
  }
  if (!announce(*run, target, chosen->second, catalog)) return run->done();
  if (run->token->isCancelled()) return run->done();

  const StreamPipeline::Config config{
      .displayID = target,
      .quality = run->request.quality,
      .fps = normalisedFps(run->request.fps),
      .codec = run->request.codec,
  };
  pipeline_->start(config, chosen->second,
                   [weak = weak_from_this(), run](std::optional<StreamPipeline::StartError> error) {
                     auto self = weak.lock();
                     if (!self) return run->done();
                     self->queue_->async([self, run, error] {
                       if (error) {
                         self->failedStart(run, error->description, false);
                       } else {
                         self->started(*run);
                         run->done();
                       }
                     });
                   });
}

// Tells the phone what it is about to see; false when the run is no longer wanted.
bool SessionStream::announce(Run& run, std::uint32_t displayID, const CaptureDisplay& display,
                             const DisplayCatalog& catalog) {
  if (ended_ || desired_ != run.request) return false;
  if (currentDisplayID_ != 0 && currentDisplayID_ != displayID) {
    run.switchedFrom = currentDisplayID_;
  }
  currentDisplayID_ = displayID;
  captureDisplayID_ = display.id;
  displayInfos_ = catalog.infos();
  parts_.input->followDisplay(display, run.switchedFrom.has_value());
  outlet_.send(host::Welcome{
      .version = host::Welcome::kVersion,
      .hostName = identity_.hostName,
      .hostID = identity_.hostID,
      .displays = displayInfos_,
      .streamedDisplayID = currentDisplayID_,
  });
  if (!fitAnnounced_) {
    fitAnnounced_ = true;
    outlet_.send(fitStatus(fitPossible() ? FitStatus::State::off : FitStatus::State::unsupported));
  }
  return true;
}

void SessionStream::started(const Run& run) {
  if (run.switchedFrom) {
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->uptime() - run.started);
    kLog.notice("display switch {} → {} in {} ms ({})", *run.switchedFrom, currentDisplayID_,
                took.count(), run.request.fit ? "fitted, no display change" : "not fitted");
  }
  if (refitEpoch_ == run.epoch) running_ = run.request;
  wakeRetried_ = false;
  // The phone shows a new picture: tell it again where the pointer is.
  parts_.monitors->forgetPointer();
  videoStarted_ = true;
  parts_.sound->reconcile();
  // The display may have changed while the stream started.
  displaysChanged();
}

void SessionStream::failedStart(const std::shared_ptr<Run>& run, const std::string& error,
                                bool noDisplay) {
  running_.reset();
  if (run->token->isCancelled()) return run->done();
  kLog.error("stream start failed: {}", error);
  if (run->woke && !wakeRetried_ && !ended_) {
    // The display had only just woken: one quiet try more.
    wakeRetried_ = true;
    queue_->asyncAfter(std::chrono::seconds(1), [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && !self->ended_) self->reconcile(false);
    });
    return run->done();
  }
  if (!run->request.fit || !fitter_) {
    reportFailedStart(run, error, noDisplay);
    return;
  }
  // A fitted screen that cannot be streamed is no use: the fit is handed back.
  fitter_->release(identity_.session, queue_,
                   [weak = weak_from_this(), run, error, noDisplay](bool held) {
                     auto self = weak.lock();
                     if (!self) return run->done();
                     if (!held) return self->reportFailedStart(run, error, noDisplay);
                     self->fitGaveUp(FitStatus::State::failed);
                     run->done();
                   });
}

void SessionStream::reportFailedStart(const std::shared_ptr<Run>& run, const std::string& error,
                                      bool noDisplay) {
  const bool captureAllowed = displays_.captureAllowed();
  if (videoStarted_ && !ended_ && captureAllowed) {
    pipelineFailed(error);
    return run->done();
  }
  if (!captureAllowed) {
    outlet_.send(host::Notice{kPermissionNotice});
    parts_.sound->giveUp();
  } else if (noDisplay) {
    outlet_.send(host::Notice{DisplayWake::kNoDisplayText});
  } else {
    outlet_.send(host::Notice{kStartFailedNotice + error});
  }
  run->done();
}

// --- capture restarts ---

void SessionStream::pipelineFailed(const std::string& text) {
  queue_->async([weak = weak_from_this(), text] {
    if (auto self = weak.lock()) self->restartCapture(text);
  });
}

void SessionStream::restartCapture(const std::string& text) {
  if (ended_) return;
  running_.reset();
  if (restartPending_) return;
  restartPending_ = true;
  const int attempt = ++restartAttempts_;
  if (attempt < 4) {
    // Screen fit changed the displays moments ago: the restart is expected, not news.
    const auto since = sinceFitChange();
    const bool fitSettling = since && *since < kFitSettling;
    if (!fitSettling && outlet_.pictureSeen()) outlet_.send(host::Notice{kRestartingNotice});
  } else if (attempt == 4) {
    kLog.error("capture still not back after {} tries: {}", attempt, text);
    if (outlet_.pictureSeen()) {
      outlet_.advise(kStillTryingNotice);
    } else {
      outlet_.send(host::Notice{kRestartFailedNotice + text + ")"});
    }
  }
  const int index = std::clamp(restartAttempts_, 1, static_cast<int>(kRestartDelays.size())) - 1;
  queue_->asyncAfter(std::chrono::seconds(kRestartDelays[static_cast<std::size_t>(index)]),
                     [weak = weak_from_this()] {
                       auto self = weak.lock();
                       if (!self) return;
                       self->restartPending_ = false;
                       if (!self->ended_) self->reconcile(false);
                     });
}

// --- the end ---

void SessionStream::end() {
  ended_ = true;
  for (auto& observer : fitObservers_) observer.cancel();
  fitObservers_.clear();
  if (task_) task_->cancel();
  chain_.enqueue([pipeline = pipeline_](const TaskChain::TokenRef&, std::function<void()> done) {
    pipeline->stop(std::move(done));
  });
  // A fit this session made stays for a while, for a phone that comes back, then goes.
  if (fitter_) fitter_->left(identity_.session);
}

}  // namespace orva
