// The session's screen stream: reconciling the wanted stream with the running one, starting a
// run, and restarting capture after failures. Reconciliations form a chain on the session queue,
// so starts and stops of one session never overlap; each waits by callback, never by blocking.
#include <algorithm>
#include <array>

#include "core/host_session.h"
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

}  // namespace

// --- reconciliation ---

void HostSession::reconcileStream(bool checkCapture) {
  if (!environment_.displays.load) return;
  streamTask_ =
      streamChain_.enqueue([weak = weak_from_this(), checkCapture](const TaskChain::TokenRef& token,
                                                                   std::function<void()> done) {
        auto self = weak.lock();
        if (!self || token->isCancelled()) return done();
        self->reconcileNow(checkCapture, token, std::move(done));
      });
}

void HostSession::reconcileNow(bool checkCapture, const TaskChain::TokenRef& token,
                               std::function<void()> done) {
  // Without screen fit no alias maps the shown display elsewhere: the capture target is the
  // display the phone was told it sees.
  const bool stale = checkCapture && runningRequest_ && captureDisplayID_ != currentDisplayID_;
  const std::optional<StreamRequest> wanted =
      closed_ ? std::nullopt : std::optional<StreamRequest>(desired_);
  const std::optional<StreamRequest> running = stale ? std::nullopt : runningRequest_;
  if (!wanted) {
    pipeline_->stop([weak = weak_from_this(), done = std::move(done)] {
      if (auto self = weak.lock()) {
        self->queue_->async([self, done] {
          self->runningRequest_.reset();
          done();
        });
      } else {
        done();
      }
    });
    return;
  }
  if (!running || *wanted != *running) {
    runStream(*wanted, token, std::move(done));
    return;
  }
  done();
}

// --- one run ---

void HostSession::runStream(const StreamRequest& request, const TaskChain::TokenRef& token,
                            std::function<void()> done) {
  auto run = std::make_shared<StreamRun>();
  run->request = request;
  run->token = token;
  run->done = std::move(done);
  run->started = environment_.clock->uptime();
  run->epoch = refitEpoch_;
  if (!applyFit(*run)) return run->done();
  DisplayWake::readyCatalog(queue_, environment_.displays, token,
                            [weak = weak_from_this(), run](DisplayWake::Outcome outcome) {
                              auto self = weak.lock();
                              if (!self) return run->done();
                              self->displayReady(run, std::move(outcome));
                            });
}

// Virtual displays are not available on this computer, so the stream always starts unfitted.
bool HostSession::applyFit(const StreamRun& run) const { return refitEpoch_ == run.epoch; }

void HostSession::displayReady(const std::shared_ptr<StreamRun>& run,
                               DisplayWake::Outcome outcome) {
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
                         self->streamStarted(*run);
                         run->done();
                       }
                     });
                   });
}

// Tells the phone what it is about to see; false when the run is no longer wanted.
bool HostSession::announce(StreamRun& run, std::uint32_t displayID, const CaptureDisplay& display,
                           const DisplayCatalog& catalog) {
  if (closed_ || desired_ != run.request) return false;
  if (currentDisplayID_ != 0 && currentDisplayID_ != displayID) {
    run.switchedFrom = currentDisplayID_;
  }
  currentDisplayID_ = displayID;
  captureDisplayID_ = display.id;
  displayInfos_ = catalog.infos();
  followWithInput(display, run.switchedFrom.has_value());
  sendNow(host::Welcome{
      .version = host::Welcome::kVersion,
      .hostName = hostName_,
      .hostID = hostID_,
      .displays = displayInfos_,
      .streamedDisplayID = currentDisplayID_,
  });
  if (!fitAnnounced_) {
    fitAnnounced_ = true;
    sendNow(FitStatus{.state = FitStatus::State::unsupported, .width = 0, .height = 0});
  }
  return true;
}

// The phone's pointer lives on the streamed display; after a switch the desktop pointer is brought
// there when it is elsewhere, so the phone sees it.
void HostSession::followWithInput(const CaptureDisplay& display, bool switched) {
  if (!injector_) return;
  const x11::ScreenRect bounds{display.area.x, display.area.y,
                               static_cast<std::int32_t>(display.area.width),
                               static_cast<std::int32_t>(display.area.height)};
  injector_->setDisplayBounds(bounds);
  if (!switched) return;
  const auto location = injector_->currentLocation();
  const bool inside = location.x >= bounds.x && location.y >= bounds.y &&
                      location.x < static_cast<double>(bounds.right()) &&
                      location.y < static_cast<double>(bounds.bottom());
  if (!inside) {
    injector_->move({bounds.x + bounds.width / 2.0, bounds.y + bounds.height / 2.0});
  }
}

void HostSession::streamStarted(const StreamRun& run) {
  if (run.switchedFrom) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        environment_.clock->uptime() - run.started);
    kLog.notice("display switch {} → {} in {} ms ({})", *run.switchedFrom, currentDisplayID_,
                took.count(), run.request.fit ? "fitted, no display change" : "not fitted");
  }
  if (refitEpoch_ == run.epoch) runningRequest_ = run.request;
  wakeRetried_ = false;
  // The phone shows a new picture: tell it again where the pointer is.
  lastCursor_ = {-1, -1};
  videoStarted_ = true;
  reconcileAudio();
  // The display may have changed while the stream started.
  displaysChanged();
}

void HostSession::failedStart(const std::shared_ptr<StreamRun>& run, const std::string& error,
                              bool noDisplay) {
  runningRequest_.reset();
  if (run->token->isCancelled()) return run->done();
  kLog.error("stream start failed: {}", error);
  if (run->woke && !wakeRetried_ && !closed_) {
    // The display had only just woken: one quiet try more.
    wakeRetried_ = true;
    queue_->asyncAfter(std::chrono::seconds(1), [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && !self->closed_) self->reconcileStream(false);
    });
    return run->done();
  }
  const bool captureAllowed = environment_.displays.captureAllowed();
  if (videoStarted_ && !closed_ && captureAllowed) {
    handlePipelineError(error);
    return run->done();
  }
  if (!captureAllowed) {
    sendNow(host::Notice{kPermissionNotice});
    giveUpSound();
  } else if (noDisplay) {
    sendNow(host::Notice{DisplayWake::kNoDisplayText});
  } else {
    sendNow(host::Notice{kStartFailedNotice + error});
  }
  run->done();
}

// Sound cannot follow a screen this program may not capture.
void HostSession::giveUpSound() {
  if (!audioWanted_ || audioGaveUp_ || closed_) return;
  audioGaveUp_ = true;
  sendNow(AudioInfo::stopped());
  if (delegate_) delegate_->soundChanged(shared_from_this(), PhoneSound::unavailable);
}

// --- capture restarts ---

void HostSession::handlePipelineError(const std::string& text) {
  queue_->async([weak = weak_from_this(), text] {
    if (auto self = weak.lock()) self->restartCapture(text);
  });
}

void HostSession::restartCapture(const std::string& text) {
  if (closed_) return;
  runningRequest_.reset();
  if (restartPending_) return;
  restartPending_ = true;
  const int attempt = ++restartAttempts_;
  if (attempt < 4) {
    if (notices_.open) sendNow(host::Notice{kRestartingNotice});
  } else if (attempt == 4) {
    kLog.error("capture still not back after {} tries: {}", attempt, text);
    if (notices_.open) {
      advise(kStillTryingNotice);
    } else {
      sendNow(host::Notice{kRestartFailedNotice + text + ")"});
    }
  }
  const int index = std::clamp(restartAttempts_, 1, static_cast<int>(kRestartDelays.size())) - 1;
  queue_->asyncAfter(std::chrono::seconds(kRestartDelays[static_cast<std::size_t>(index)]),
                     [weak = weak_from_this()] {
                       auto self = weak.lock();
                       if (!self) return;
                       self->restartPending_ = false;
                       if (!self->closed_) self->reconcileStream(false);
                     });
}

// --- the end ---

// The last reconciliation may still be starting a stream: it is called off, and the pipeline
// stops once it has ended.
void HostSession::stopStreamForTeardown() {
  if (streamTask_) streamTask_->cancel();
  streamChain_.enqueue(
      [pipeline = pipeline_](const TaskChain::TokenRef&, std::function<void()> done) {
        pipeline->stop(std::move(done));
      });
}

}  // namespace orva
