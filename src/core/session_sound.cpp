#include "core/session_sound.h"

#include "media/audio_send_backlog.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

const Logger kSoundLog(LogCategory::session);

constexpr int kLowQualityBitrate = 64'000;
constexpr int kBitrate = 96'000;
// Failed starts retried before sound is given up.
constexpr int kMostAudioRetries = 3;
constexpr Duration kAudioRetryDelay = std::chrono::seconds(1);

}  // namespace

std::shared_ptr<SessionSound> SessionSound::make(Uuid sessionID, SerialQueueRef queue,
                                                 const SessionEnvironment& environment,
                                                 FramedConnectionRef connection, Outlet outlet) {
  return std::shared_ptr<SessionSound>(new SessionSound(sessionID, std::move(queue), environment,
                                                        std::move(connection), std::move(outlet)));
}

SessionSound::SessionSound(Uuid sessionID, SerialQueueRef queue,
                           const SessionEnvironment& environment, FramedConnectionRef connection,
                           Outlet outlet)
    : sessionID_(sessionID),
      queue_(std::move(queue)),
      desktop_(environment.desktop),
      speakers_(environment.speakers),
      captureAllowed_(environment.desktop ? environment.desktop->displays().captureAllowed
                                          : std::function<bool()>{}),
      connection_(connection),
      outlet_(std::move(outlet)),
      chain_(queue_) {}

void SessionSound::setWanted(bool wanted) {
  wanted_ = wanted;
  if (wanted) {
    attempts_ = 0;
    gaveUp_ = false;
  }
}

AudioCapture* SessionSound::audio() {
  if (!audio_ && desktop_) {
    audio_ = desktop_->sound();
    // A desktop without sound gives none, and is asked again at the next reconcile.
    if (audio_) installAudioCallbacks();
  }
  return audio_.get();
}

void SessionSound::installAudioCallbacks() {
  const std::weak_ptr<FramedConnection> connection = connection_;
  const std::weak_ptr<SessionSound> weak = weak_from_this();
  audio_->onInfo = [connection](const AudioInfo& info) {
    if (auto held = connection.lock()) held->send(encoded(info));
  };
  // Under back-pressure sound gives way: a frame that would wait longer than the backlog allows
  // is dropped, and the capture marks the next one as following a gap.
  audio_->onFrame = [connection, videoBitrate = outlet_.videoBitrate](const AudioFrame& frame,
                                                                      std::int64_t bitrate) {
    auto held = connection.lock();
    if (!held) return false;
    const std::int64_t queued = held->queuedBytes();
    if (AudioSendBacklog::dropsFrame(static_cast<std::size_t>(std::max<std::int64_t>(queued, 0)),
                                     bitrate, videoBitrate ? videoBitrate() : 0)) {
      return false;
    }
    held->send(encoded(frame));
    return true;
  };
  audio_->onDelivering = [weak] {
    if (auto self = weak.lock()) self->queue_->async([self] { self->delivered(); });
  };
  audio_->onError = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->queue_->async([self, text] { self->failed(text); });
  };
}

int SessionSound::bitrate() const {
  return outlet_.quality() == StreamQuality::low ? kLowQualityBitrate : kBitrate;
}

void SessionSound::reconcile() {
  if (!audio()) return;
  task_ = chain_.enqueue(
      [weak = weak_from_this()](const TaskChain::TokenRef&, std::function<void()> done) {
        auto self = weak.lock();
        if (!self) return done();
        self->reconcileNow(std::move(done));
      });
}

void SessionSound::reconcileNow(std::function<void()> done) {
  const bool wanted = wanted_ && outlet_.videoStarted() && !gaveUp_ && !ended_;
  if (!wanted) {
    audio_->stop();
    running_ = false;
    handSpeakersBack();
    if (!wanted_ && !ended_) outlet_.changed(PhoneSound::off);
    return done();
  }
  if (running_) {
    audio_->setBitrate(bitrate());
    return done();
  }
  audio_->start(bitrate(), [weak = weak_from_this(),
                            done](const std::optional<AudioCapture::StartFailure>& failure) {
    auto self = weak.lock();
    if (!self) return done();
    const std::optional<std::string> error =
        failure ? std::optional<std::string>(failure->description()) : std::nullopt;
    self->queue_->async([self, error, done] {
      if (error) {
        self->failed(*error);
      } else {
        self->running_ = self->audio_->isRunning();
        if (self->running_) self->outlet_.changed(PhoneSound::toPhone);
      }
      done();
    });
  });
}

void SessionSound::failed(const std::string& text) {
  running_ = false;
  handSpeakersBack();
  if (ended_ || !wanted_ || gaveUp_) return;
  kSoundLog.error("audio failed: {}", text);
  const bool captureAllowed = captureAllowed_ && captureAllowed_();
  if (attempts_ < kMostAudioRetries && captureAllowed) {
    ++attempts_;
    queue_->asyncAfter(kAudioRetryDelay, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && !self->ended_) self->reconcile();
    });
    return;
  }
  gaveUp_ = true;
  outlet_.send(AudioInfo::stopped());
  outlet_.changed(PhoneSound::unavailable);
}

void SessionSound::giveUp() {
  if (!wanted_ || gaveUp_ || ended_) return;
  gaveUp_ = true;
  outlet_.send(AudioInfo::stopped());
  outlet_.changed(PhoneSound::unavailable);
}

// The speakers fall silent only once the phone really gets the sound.
void SessionSound::delivered() {
  attempts_ = 0;
  if (ended_ || !wanted_ || gaveUp_ || speakerHeld_) return;
  speakerHeld_ = true;
  if (speakers_) speakers_->streamingStarted(sessionID_);
}

void SessionSound::handSpeakersBack() {
  if (!speakerHeld_) return;
  speakerHeld_ = false;
  if (speakers_) speakers_->streamingStopped(sessionID_);
}

void SessionSound::end() {
  ended_ = true;
  running_ = false;
  handSpeakersBack();
  if (!audio_) return;
  chain_.enqueue([audio = audio_](const TaskChain::TokenRef&, std::function<void()> done) {
    audio->stop();
    done();
  });
}

}  // namespace orva
