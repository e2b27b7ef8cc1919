// The session's sound: the phone hears the computer's sound once a picture streams and it asks
// for sound; the speakers fall silent only while sound is actually delivered. Reconciliations of
// the capture form a chain on the session queue, so a start and a stop never overlap.
#include "core/host_session.h"
#include "media/audio_send_backlog.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::session);

constexpr int kLowQualityBitrate = 64'000;
constexpr int kBitrate = 96'000;
// Failed starts retried before sound is given up.
constexpr int kMostAudioRetries = 3;
constexpr Duration kAudioRetryDelay = std::chrono::seconds(1);

}  // namespace

AudioCapture* HostSession::audio() {
  if (!audio_ && environment_.makeAudio) {
    audio_ = environment_.makeAudio();
    installAudioCallbacks();
  }
  return audio_.get();
}

void HostSession::installAudioCallbacks() {
  const std::weak_ptr<FramedConnection> connection = connection_;
  const std::weak_ptr<HostSession> weak = weak_from_this();
  const std::weak_ptr<StreamPipeline> pipeline = pipeline_;
  audio_->onInfo = [connection](const AudioInfo& info) {
    if (auto held = connection.lock()) held->send(encoded(info));
  };
  // Under back-pressure sound gives way: a frame that would wait longer than the backlog allows
  // is dropped, and the capture marks the next one as following a gap.
  audio_->onFrame = [connection, pipeline](const AudioFrame& frame, std::int64_t bitrate) {
    auto held = connection.lock();
    if (!held) return false;
    const std::int64_t queued = held->queuedBytes();
    const auto video = pipeline.lock();
    if (AudioSendBacklog::dropsFrame(static_cast<std::size_t>(std::max<std::int64_t>(queued, 0)),
                                     bitrate, video ? video->targetBitrate() : 0)) {
      return false;
    }
    held->send(encoded(frame));
    return true;
  };
  audio_->onDelivering = [weak] {
    if (auto self = weak.lock()) self->queue_->async([self] { self->soundDelivered(); });
  };
  audio_->onError = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->queue_->async([self, text] { self->audioFailed(text); });
  };
}

int HostSession::audioBitrate() const {
  const StreamQuality quality = runningRequest_ ? runningRequest_->quality : desired_.quality;
  return quality == StreamQuality::low ? kLowQualityBitrate : kBitrate;
}

void HostSession::reconcileAudio() {
  if (!audio()) return;
  audioTask_ = audioChain_.enqueue(
      [weak = weak_from_this()](const TaskChain::TokenRef&, std::function<void()> done) {
        auto self = weak.lock();
        if (!self) return done();
        self->reconcileAudioNow(std::move(done));
      });
}

void HostSession::reconcileAudioNow(std::function<void()> done) {
  const bool wanted = audioWanted_ && videoStarted_ && !audioGaveUp_ && !closed_;
  if (!wanted) {
    audio_->stop();
    audioRunning_ = false;
    handSpeakersBack();
    if (!audioWanted_ && !closed_ && delegate_) {
      delegate_->soundChanged(shared_from_this(), PhoneSound::off);
    }
    return done();
  }
  if (audioRunning_) {
    audio_->setBitrate(audioBitrate());
    return done();
  }
  audio_->start(audioBitrate(), [weak = weak_from_this(),
                                 done](const std::optional<AudioCapture::StartFailure>& failure) {
    auto self = weak.lock();
    if (!self) return done();
    const std::optional<std::string> error =
        failure ? std::optional<std::string>(failure->description()) : std::nullopt;
    self->queue_->async([self, error, done] {
      if (error) {
        self->audioFailed(*error);
      } else {
        self->audioRunning_ = self->audio_->isRunning();
        if (self->audioRunning_ && self->delegate_) {
          self->delegate_->soundChanged(self->shared_from_this(), PhoneSound::toPhone);
        }
      }
      done();
    });
  });
}

void HostSession::audioFailed(const std::string& text) {
  audioRunning_ = false;
  handSpeakersBack();
  if (closed_ || !audioWanted_ || audioGaveUp_) return;
  kLog.error("audio failed: {}", text);
  const bool captureAllowed =
      environment_.displays.captureAllowed && environment_.displays.captureAllowed();
  if (audioAttempts_ < kMostAudioRetries && captureAllowed) {
    ++audioAttempts_;
    queue_->asyncAfter(kAudioRetryDelay, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && !self->closed_) self->reconcileAudio();
    });
    return;
  }
  audioGaveUp_ = true;
  sendNow(AudioInfo::stopped());
  if (delegate_) delegate_->soundChanged(shared_from_this(), PhoneSound::unavailable);
}

// The speakers fall silent only once the phone really gets the sound.
void HostSession::soundDelivered() {
  audioAttempts_ = 0;
  if (closed_ || !audioWanted_ || audioGaveUp_ || speakerHeld_) return;
  speakerHeld_ = true;
  if (environment_.speakers) environment_.speakers->streamingStarted(id_);
}

void HostSession::handSpeakersBack() {
  if (!speakerHeld_) return;
  speakerHeld_ = false;
  if (environment_.speakers) environment_.speakers->streamingStopped(id_);
}

// The capture stops once the last reconciliation has ended.
void HostSession::stopSoundForTeardown() {
  audioRunning_ = false;
  handSpeakersBack();
  if (!audio_) return;
  audioChain_.enqueue([audio = audio_](const TaskChain::TokenRef&, std::function<void()> done) {
    audio->stop();
    done();
  });
}

}  // namespace orva
