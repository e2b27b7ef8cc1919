#include "core/session_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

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

// The pipeline runs only at these rates; anything else asked for becomes 60.
int normalisedFps(int fps) { return fps == 30 || fps == 60 || fps == 120 ? fps : 60; }

std::string frameText(const CaptureDisplay::Area& area) {
  return fmt::format("{},{} {}x{}", area.x, area.y, area.width, area.height);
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
      displays_(environment.displays),
      bus_(environment.bus),
      displayWatch_(environment.displayWatch),
      mainQueue_(environment.mainQueue),
      outlet_(std::move(outlet)),
      pipeline_(environment.makePipeline ? environment.makePipeline()
                                         : screenlessPipeline(environment.clock)),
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
  watchDisplays();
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

void SessionStream::fitRequested() {
  outlet_.send(FitStatus{.state = FitStatus::State::unsupported, .width = 0, .height = 0});
}

// --- the desktop's displays ---

// Capture and input stay on the streamed display when it moves, and capture starts again when it
// changed size or went away. Fitting the desktop to the phone needs virtual displays, which this
// desktop does not have, so no fit is ever made and none has to be followed.
void SessionStream::watchDisplays() {
  if (!displayObservers_.empty() || !bus_) return;
  displayObservers_.push_back(
      bus_->observe(DisplayWatch::kChanged, [weak = weak_from_this()](const Notification&) {
        if (auto self = weak.lock()) self->queue_->async([self] { self->displaysChanged(); });
      }));
  if (displayWatch_ && mainQueue_) {
    mainQueue_->async([watch = displayWatch_] { watch->start(); });
  }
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
  kLog.notice("captured display changed ({}): starting capture again",
              captured ? frameText(captured->area) : std::string("gone"));
  running_.reset();
  reconcile(false);
}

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
  // Without screen fit no alias maps the shown display elsewhere: the capture target is the
  // display the phone was told it sees.
  const bool stale = checkCapture && running_ && captureDisplayID_ != currentDisplayID_;
  const std::optional<StreamRequest> wanted =
      ended_ ? std::nullopt : std::optional<StreamRequest>(desired_);
  const std::optional<StreamRequest> running = stale ? std::nullopt : running_;
  if (!wanted) {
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
  if (!running || *wanted != *running) {
    run(*wanted, token, std::move(done));
    return;
  }
  done();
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
  if (!applyFit(*run)) return run->done();
  DisplayWake::readyCatalog(queue_, displays_, token,
                            [weak = weak_from_this(), run](DisplayWake::Outcome outcome) {
                              auto self = weak.lock();
                              if (!self) return run->done();
                              self->displayReady(run, std::move(outcome));
                            });
}

// Virtual displays are not available on this computer, so the stream always starts unfitted.
bool SessionStream::applyFit(const Run& run) const { return refitEpoch_ == run.epoch; }

void SessionStream::displayReady(const std::shared_ptr<Run>& run, DisplayWake::Outcome outcome) {
  if (auto* failed = std::get_if<DisplayWake::Failed>(&outcome)) {
    if (failed->kind == DisplayWake::Failed::Kind::cancelled) return run->done();
    const bool noDisplay = failed->kind == DisplayWake::Failed::Kind::noDisplay;
    failedStart(run, failed->description, noDisplay);
    return;
  }
  auto& ready = std::get<DisplayWake::Ready>(outcome);
  run->woke = ready.woke;
  const DisplayCatalog catalog = ready.catalog.aliased({});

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
    outlet_.send(FitStatus{.state = FitStatus::State::unsupported, .width = 0, .height = 0});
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
    if (outlet_.pictureSeen()) outlet_.send(host::Notice{kRestartingNotice});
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
  for (auto& observer : displayObservers_) observer.cancel();
  displayObservers_.clear();
  if (task_) task_->cancel();
  chain_.enqueue([pipeline = pipeline_](const TaskChain::TokenRef&, std::function<void()> done) {
    pipeline->stop(std::move(done));
  });
}

}  // namespace orva
