#include "media/video_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <utility>

#include "media/bitrate_reopen_policy.h"
#include "platform/check.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/video/nal_units.h"

namespace orva {
namespace {

constexpr Logger kLog(LogCategory::encoder);

using Attempt = VideoEncoder::Attempt;
using Hardware = VideoEncoder::Attempt::Hardware;

video::Codec platformCodec(VideoCodec codec) {
  return codec == VideoCodec::hevc ? video::Codec::hevc : video::Codec::h264;
}

VideoCodec otherCodec(VideoCodec codec) {
  return codec == VideoCodec::hevc ? VideoCodec::h264 : VideoCodec::hevc;
}

// The engines an attempt may open, in the order they are tried.
std::vector<video::Engine> enginesOf(Hardware hardware) {
  switch (hardware) {
    case Hardware::required: return {video::Engine::hardware};
    case Hardware::allowed: return {video::Engine::hardware, video::Engine::software};
    case Hardware::never: return {video::Engine::software};
  }
  return {};
}

void logMade(const Attempt& attempt, int width, int height, bool usesHardware) {
  const auto codec = video::codecName(platformCodec(attempt.codec));
  if (attempt.hardware == Hardware::required) {
    kLog.info("encoder {} {}x{} lowLatency={}", codec, width, height, attempt.lowLatency);
  } else {
    kLog.notice("encoder {} {}x{}: {} (no hardware encoder could be made)", codec, width, height,
                usesHardware ? "hardware" : "software");
  }
}

}  // namespace

// The encoder's state on its own thread: the session, the pictures inside it and the bit rate it
// should run at. Outside that thread only `invalidated` is touched.
class VideoEncoder::Worker {
 public:
  Worker(std::unique_ptr<video::CodecSession> session, const video::SessionSpec& spec,
         video::SessionOpener open, std::shared_ptr<Clock> clock)
      : session_(std::move(session)),
        spec_(spec),
        open_(std::move(open)),
        clock_(std::move(clock)),
        reopening_(clock_->uptime()),
        wanted_(spec.bitrate) {}

  std::atomic<bool> invalidated{false};

  void encode(const Picture& picture, bool forceKeyframe, Handler handler) {
    if (!session_) return;
    // A reopened encoder starts with a key frame: when one is asked for anyway, a waiting rate
    // change costs nothing; otherwise it goes in as soon as its turn has come.
    if (wanted_ != spec_.bitrate &&
        (forceKeyframe || reopening_.shouldReopen(spec_.bitrate, wanted_, clock_->uptime()))) {
      reopen();
    }
    const std::int64_t presentation = nextPresentationMicros();
    waiting_.emplace_back(presentation, std::move(handler));
    std::vector<EncodedSample> out;
    const std::int32_t status = session_->encode(picture, forceKeyframe, presentation, out);
    deliver(out);
    if (status != 0) finish(presentation, status);
  }

  void changeBitrate(std::int64_t bitsPerSecond) {
    wanted_ = bitsPerSecond;
    if (!session_ || wanted_ == spec_.bitrate) return;
    if (session_->setBitrate(wanted_)) {
      spec_.bitrate = wanted_;
    } else if (reopening_.shouldReopen(spec_.bitrate, wanted_, clock_->uptime())) {
      reopen();
    }
  }

  // The session goes, and with it every picture still inside: their handlers never run.
  void drop() {
    session_.reset();
    waiting_.clear();
  }

 private:
  void reopen() {
    video::SessionSpec spec = spec_;
    spec.bitrate = wanted_;
    auto opened = open_(spec);
    // A failed opening waits its turn too, so that it is not tried again with every picture.
    reopening_.opened(clock_->uptime());
    if (auto* status = std::get_if<std::int32_t>(&opened)) {
      kLog.error("encoder could not be reopened at {} bit/s: {}", wanted_, *status);
      // Keep the running rate; the change is tried again when its turn comes.
      return;
    }
    std::vector<EncodedSample> held;
    session_->drain(held);
    deliver(held);
    session_ = std::move(std::get<std::unique_ptr<video::CodecSession>>(opened));
    spec_ = spec;
  }

  // Strictly increasing uptime microseconds, as the rate control wants them.
  std::int64_t nextPresentationMicros() {
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(clock_->uptime().time_since_epoch())
            .count();
    lastPresentation_ = std::max<std::int64_t>(now, lastPresentation_ + 1);
    return lastPresentation_;
  }

  // Output comes in submission order (nothing is reordered); a picture the encoder skipped ends
  // without a result when a later one comes out. An encoder let go while a picture was inside
  // hands nothing out any more: its successor may already be streaming.
  void deliver(std::vector<EncodedSample>& samples) {
    if (invalidated.load()) return;
    for (auto& sample : samples) {
      const std::int64_t presentation = sample.presentationMicros();
      while (!waiting_.empty() && waiting_.front().first < presentation) {
        finish(waiting_.front().first, 0);
      }
      if (waiting_.empty() || waiting_.front().first != presentation) {
        kLog.error("encoder output for no waiting picture dropped");
        continue;
      }
      Handler handler = std::move(waiting_.front().second);
      waiting_.pop_front();
      handler(0, std::make_shared<const EncodedSample>(std::move(sample)));
    }
  }

  void finish(std::int64_t presentation, std::int32_t status) {
    if (invalidated.load()) return;
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const auto& entry) { return entry.first == presentation; });
    if (found == waiting_.end()) return;
    Handler handler = std::move(found->second);
    waiting_.erase(found);
    handler(status, nullptr);
  }

  std::unique_ptr<video::CodecSession> session_;
  video::SessionSpec spec_;  // of the running session: its bit rate is the one in force
  video::SessionOpener open_;
  std::shared_ptr<Clock> clock_;
  BitrateReopenPolicy reopening_;
  std::int64_t wanted_;
  std::int64_t lastPresentation_ = 0;
  std::deque<std::pair<std::int64_t, Handler>> waiting_;
};

std::vector<Attempt> VideoEncoder::hardwareAttempts(VideoCodec preferred) {
  std::vector<Attempt> attempts;
  for (const VideoCodec codec : {preferred, otherCodec(preferred)}) {
    attempts.push_back({codec, false, Hardware::required});
    attempts.push_back({codec, true, Hardware::required});
  }
  return attempts;
}

std::vector<Attempt> VideoEncoder::defaultAttempts(VideoCodec preferred) {
  auto attempts = hardwareAttempts(preferred);
  attempts.push_back({VideoCodec::h264, false, Hardware::allowed});
  attempts.push_back({VideoCodec::hevc, false, Hardware::allowed});
  return attempts;
}

VideoEncoder::MakeResult VideoEncoder::make(VideoCodec preferred, int width, int height, int fps,
                                            std::int64_t bitrate,
                                            std::optional<std::vector<Attempt>> attempts,
                                            video::SessionOpener open,
                                            std::shared_ptr<Clock> clock) {
  check(open != nullptr, "the video encoder needs an opener of codec sessions");
  const auto list = attempts ? std::move(*attempts) : defaultAttempts(preferred);
  std::int32_t lastStatus = 0;
  for (const Attempt& attempt : list) {
    for (const video::Engine engine : enginesOf(attempt.hardware)) {
      const video::SessionSpec spec{
          platformCodec(attempt.codec), engine, attempt.lowLatency, width, height, fps, bitrate};
      auto opened = open(spec);
      if (auto* status = std::get_if<std::int32_t>(&opened)) {
        lastStatus = *status;
        continue;
      }
      auto session = std::move(std::get<std::unique_ptr<video::CodecSession>>(opened));
      logMade(attempt, width, height, session->usesHardware());
      return std::unique_ptr<VideoEncoder>(new VideoEncoder(attempt, width, height,
                                                            attempt.hardware != Hardware::required,
                                                            std::move(session), spec, open, clock));
    }
  }
  return EncoderError{EncoderError::Kind::creationFailed, lastStatus};
}

VideoEncoder::VideoEncoder(const Attempt& attempt, int width, int height, bool flushesEachFrame,
                           std::unique_ptr<video::CodecSession> session,
                           const video::SessionSpec& spec, video::SessionOpener open,
                           std::shared_ptr<Clock> clock)
    : codec_(attempt.codec),
      width_(width),
      height_(height),
      lowLatency_(attempt.lowLatency),
      flushesEachFrame_(flushesEachFrame),
      usesHardware_(session->usesHardware()),
      worker_(std::make_shared<Worker>(std::move(session), spec, std::move(open), clock)),
      queue_(SerialQueue::make("qba.encoder", SerialQueue::QoS::userInteractive, clock)) {}

VideoEncoder::~VideoEncoder() {
  invalidate();
  // Waits for the picture being encoded, if any; the queue's thread ends with it.
  queue_.reset();
}

void VideoEncoder::letGo(std::unique_ptr<VideoEncoder> encoder) {
  if (!encoder) return;
  encoder->invalidate();
  // The last hold on the queue goes on its own thread, once the picture inside is done, which
  // ends the thread there without anyone waiting for it.
  auto queue = std::move(encoder->queue_);
  queue->async([queue]() mutable { queue.reset(); });
}

std::int32_t VideoEncoder::encode(Picture picture, bool forceKeyframe, Handler handler) {
  if (worker_->invalidated.load()) return kInvalidSession;
  if (!picture || picture->width() != width_ || picture->height() != height_) {
    return kInvalidPicture;
  }
  queue_->async([worker = worker_, picture = std::move(picture), forceKeyframe,
                 handler = std::move(handler)]() mutable {
    if (worker->invalidated.load()) return;
    worker->encode(picture, forceKeyframe, std::move(handler));
  });
  return 0;
}

void VideoEncoder::setBitrate(std::int64_t bitsPerSecond) {
  if (worker_->invalidated.load()) return;
  queue_->async([worker = worker_, bitsPerSecond] {
    if (worker->invalidated.load()) return;
    worker->changeBitrate(bitsPerSecond);
  });
}

void VideoEncoder::invalidate() {
  if (worker_->invalidated.exchange(true)) return;
  queue_->async([worker = worker_] { worker->drop(); });
}

bool VideoEncoder::usesHardware() const { return usesHardware_ && !worker_->invalidated.load(); }

std::vector<Bytes> VideoEncoder::parameterSets(const EncodedSample& sample, VideoCodec codec) {
  std::vector<Bytes> sets;
  if (!sample.format()) return sets;
  for (const Bytes& set : *sample.format()) {
    if (video::nalKind(platformCodec(codec), set) == video::NalKind::parameterSet) {
      sets.push_back(set);
    }
  }
  return sets;
}

}  // namespace orva
