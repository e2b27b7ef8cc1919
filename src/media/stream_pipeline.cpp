#include "media/stream_pipeline.h"

#include <cerrno>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/text/texts.h"
#include "protocol/video_frame.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

const Logger& pipelineLog() {
  static const Logger logger(LogCategory::pipeline);
  return logger;
}

// The connection's unsent bytes from which pictures wait instead of piling up behind them.
constexpr std::int64_t kMostQueuedBytes = 3'000'000;
// Frames sent and not yet acknowledged: enough to cover the measured round trip, within these.
constexpr double kFewestInFlight = 2;
constexpr double kMostInFlight = 6;
constexpr auto kTickInterval = 500ms;
// A screen that stops changing gets its last picture encoded this many more times, this far
// apart: the encoder spends the bits it saved on sharpening it.
constexpr int kRefinements = 2;
constexpr auto kRefineDelay = 220ms;
// Capture that has found nothing new for this long naps: it looks only this often, and at once
// when the screen's server tells of news (a drawing, the pointer), so a still screen costs next
// to nothing. The slow looks catch what the server does not tell: a pointer warped by a program.
constexpr auto kStillBeforeNap = 500ms;
constexpr auto kNapLookInterval = 100ms;
// When capture has shown nothing this long after a start, one still stands in.
constexpr auto kStillDelay = 400ms;
constexpr int kFailuresBeforeRebuild = 3;
// An encoder that has not answered for a picture in more than this has stopped working.
constexpr auto kLongestEncode = 1s;
constexpr std::int32_t kPictureKept = -ETIMEDOUT;
constexpr const char* kRebuildFailed = "영상 인코더를 다시 만들지 못했습니다.";

struct QualityRow {
  std::int64_t maxBitrate;
  double longSideCap;  // pixels
};

QualityRow qualityRow(StreamQuality quality) {
  switch (quality) {
    case StreamQuality::low: return {5'000'000, 1280};
    case StreamQuality::balanced: return {12'000'000, 1920};
    case StreamQuality::high: return {25'000'000, 2880};
    case StreamQuality::native: return {45'000'000, 5120};
  }
  return {25'000'000, 2880};
}

const char* codecName(VideoCodec codec) { return codec == VideoCodec::hevc ? "HEVC" : "H.264"; }

}  // namespace

std::shared_ptr<StreamPipeline> StreamPipeline::make(Components components) {
  check(components.openScreen && components.openEncoder,
        "a stream pipeline needs a screen and an encoder opener");
  return std::shared_ptr<StreamPipeline>(new StreamPipeline(std::move(components)));
}

StreamPipeline::StreamPipeline(Components components)
    : queue_(
          SerialQueue::make("qba.pipeline", SerialQueue::QoS::userInteractive, components.clock)),
      openScreen_(std::move(components.openScreen)),
      openEncoder_(std::move(components.openEncoder)),
      nextFrameID_(components.firstFrameID) {}

StreamPipeline::~StreamPipeline() {
  for (auto* timer : {&captureTimer_, &tickTimer_}) {
    if (*timer) (*timer)->cancel();
  }
  for (auto* timer : {&refineTimer_, &stillTimer_}) {
    if (*timer) (*timer)->cancel();
  }
}

std::uint64_t StreamPipeline::nowMicros() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        queue_->clock().uptime().time_since_epoch())
                                        .count());
}

void StreamPipeline::publishTarget(std::int64_t bitsPerSecond) {
  std::lock_guard guard(bitrateLock_);
  targetBitrate_ = bitsPerSecond;
}

std::int64_t StreamPipeline::targetBitrate() const {
  std::lock_guard guard(bitrateLock_);
  return targetBitrate_;
}

// The display's size (its mode's pixels when it has a mode), brought within the quality's cap
// on the long side and never scaled up; encoders want even sides.
StreamPipeline::Size StreamPipeline::streamSize(const CaptureDisplay& display,
                                                StreamQuality quality) {
  double width = display.widthPt;
  double height = display.heightPt;
  if (display.modePixels) std::tie(width, height) = *display.modePixels;
  const double longest = std::max(width, height);
  const double scale = longest > 0 ? std::min(1.0, qualityRow(quality).longSideCap / longest) : 1;
  const auto side = [scale](double length) {
    const double rounded = std::round(length * scale);
    if (!(rounded >= 3)) return 2;
    return static_cast<int>(rounded) / 2 * 2;
  };
  return {side(width), side(height)};
}

// Starting and stopping

void StreamPipeline::start(Config config, CaptureDisplay display,
                           std::function<void(std::optional<StartError>)> done) {
  queue_->async(
      [self = shared_from_this(), config, display = std::move(display), done = std::move(done)] {
        auto failure = self->runStart(config, display);
        if (done) done(std::move(failure));
      });
}

void StreamPipeline::stop(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    self->stopRunning();
    if (done) done();
  });
}

std::optional<StreamPipeline::StartError> StreamPipeline::runStart(const Config& config,
                                                                   const CaptureDisplay& display) {
  stopRunning();
  const Size size = streamSize(display, config.quality);
  flow_.reset(qualityRow(config.quality).maxBitrate, config.fps, nowMicros());
  publishTarget(flow_.targetBitrate());

  auto made = VideoEncoder::make(config.codec, size.width, size.height, config.fps,
                                 flow_.targetBitrate(), std::nullopt, openEncoder_);
  if (auto* error = std::get_if<VideoEncoder::EncoderError>(&made)) {
    publishTarget(0);
    return StartError{fmt::format("the video encoder could not be made ({})", error->status)};
  }
  // Capture opens before the phone hears of the stream: a start that fails tells it nothing.
  auto opened = openScreen_({display.area, size.width, size.height});
  if (auto* failure = std::get_if<ScreenSource::Failure>(&opened)) {
    publishTarget(0);
    return StartError{failure->description};
  }

  beginRun(config, size, std::get<std::unique_ptr<VideoEncoder>>(std::move(made)),
           std::get<std::unique_ptr<ScreenSource>>(std::move(opened)));
  return std::nullopt;
}

void StreamPipeline::beginRun(const Config& config, Size size,
                              std::unique_ptr<VideoEncoder> encoder,
                              std::unique_ptr<ScreenSource> source) {
  encoder_ = std::move(encoder);
  source_ = std::move(source);
  config_ = config;
  needsKeyframe_ = true;
  pending_.reset();
  last_.reset();
  encodingCount_ = 0;
  consecutiveFailures_ = 0;
  captureFailing_ = false;
  napping_ = false;
  lastChange_ = queue_->clock().uptime();
  running_ = true;
  const std::int64_t generation = ++generation_;
  statFrames_ = statBytes_ = statDropped_ = statEncodeCount_ = tickCount_ = 0;
  statEncodeMs_ = 0;
  statStart_ = nowMicros();

  tickTimer_ =
      RepeatingTimer::start(queue_, kTickInterval, kTickInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
      });
  const auto fps = static_cast<std::uint8_t>(std::clamp(config.fps, 0, 255));
  if (sendMessage) {
    sendMessage(encoded(StreamInfoMessage{config.displayID, static_cast<std::uint16_t>(size.width),
                                          static_cast<std::uint16_t>(size.height),
                                          encoder_->codec(), config.quality, fps}));
  }
  pipelineLog().info("capture started {}x{}@{} {}", size.width, size.height, fps,
                     codecName(encoder_->codec()));

  lookEvery(Duration::zero(), frameInterval());
  stillTimer_ = queue_->asyncAfter(kStillDelay, [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (self && self->running_ && self->generation_ == generation && !self->last_) {
      self->captureStill();
    }
  });
}

void StreamPipeline::stopRunning() {
  source_.reset();
  running_ = false;
  napping_ = false;
  ++generation_;
  for (auto* timer : {&captureTimer_, &tickTimer_}) {
    if (*timer) (*timer)->cancel();
    timer->reset();
  }
  for (auto* timer : {&refineTimer_, &stillTimer_}) {
    if (*timer) (*timer)->cancel();
    timer->reset();
  }
  stopWatchingEncode();
  // Pictures still inside the encoder are thrown away with it.
  encoder_.reset();
  pending_.reset();
  last_.reset();
  publishTarget(0);
}

// Capture

Duration StreamPipeline::frameInterval() const { return Duration(1s) / std::max(config_->fps, 1); }

void StreamPipeline::lookEvery(Duration first, Duration interval) {
  if (captureTimer_) captureTimer_->cancel();
  captureTimer_ = RepeatingTimer::start(queue_, first, interval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->captureTick();
  });
}

void StreamPipeline::captureTick() {
  if (!running_ || !source_) return;
  auto look = source_->capture();
  if (auto* failure = std::get_if<ScreenSource::Failure>(&look)) {
    captureFailed(*failure);
    return;
  }
  captureFailing_ = false;
  auto* picture = std::get_if<Picture>(&look);
  if (!picture || !*picture) {
    napIfStill();
    return;
  }
  // Woken by a change the server did not tell of: the next look comes a frame later.
  if (napping_) wake(frameInterval());
  lastChange_ = queue_->clock().uptime();
  intake(*picture);
}

void StreamPipeline::napIfStill() {
  if (napping_) return;
  const Uptime now = queue_->clock().uptime();
  if (now - lastChange_ < kStillBeforeNap) return;
  const bool told = source_->whenNews(queue_, [weak = weak_from_this(), generation = generation_] {
    auto self = weak.lock();
    if (self && self->running_ && self->generation_ == generation && self->napping_) {
      self->wake(Duration::zero());
    }
  });
  if (!told) {
    // A source that cannot tell is asked again after as long a while, not at every look.
    lastChange_ = now;
    return;
  }
  napping_ = true;
  lookEvery(kNapLookInterval, kNapLookInterval);
}

void StreamPipeline::wake(Duration firstLook) {
  napping_ = false;
  source_->stopWaiting();
  lastChange_ = queue_->clock().uptime();
  lookEvery(firstLook, frameInterval());
}

void StreamPipeline::intake(Picture picture) {
  last_ = picture;
  refinementsLeft_ = kRefinements;
  armRefine();
  submit(std::move(picture), false);
}

void StreamPipeline::captureFailed(const ScreenSource::Failure& failure) {
  if (!failure.lasting) {
    // Said once per run of failures: at 60 looks a second the log would fill up.
    if (!captureFailing_) pipelineLog().error("capture failed: {}", failure.description);
    captureFailing_ = true;
    return;
  }
  pipelineLog().error("capture stopped: {}", failure.description);
  running_ = false;
  source_.reset();
  if (onError) onError(failure.description);
}

void StreamPipeline::captureStill() {
  if (!running_ || !source_) return;
  auto look = source_->captureStill();
  // A failed still is not worth a word: the next look tells whether capture still works.
  auto* picture = std::get_if<Picture>(&look);
  if (!picture || !*picture) return;
  if (!last_) last_ = *picture;
  submit(*picture, false);
}

// The flow gate and the encoder

bool StreamPipeline::backlogAllows() const {
  return !queuedBytes || queuedBytes() < kMostQueuedBytes;
}

bool StreamPipeline::inFlightAllows() const {
  const double frameMs = 1000.0 / flow_.fps();
  const double limit = std::clamp(std::ceil(flow_.smoothedLatencyMs() / frameMs) + 1,
                                  kFewestInFlight, kMostInFlight);
  return static_cast<double>(flow_.inFlight().size()) < limit;
}

void StreamPipeline::submit(Picture picture, bool refinement) {
  if (!running_ || !encoder_ || !picture) return;
  if (picture->width() != encoder_->width() || picture->height() != encoder_->height()) return;
  const bool backlogOK = backlogAllows();
  const bool inFlightOK = inFlightAllows();
  if (encodingCount_ != 0 || !backlogOK || !inFlightOK) {
    // Only a newer picture pushing out a waiting one is a drop; a refinement is never missed.
    if (pending_ && !refinement) {
      ++statDropped_;
      if (!backlogOK || !inFlightOK) flow_.noteDrop();
    }
    pending_ = std::move(picture);
    return;
  }
  encode(std::move(picture), refinement);
}

void StreamPipeline::encode(Picture picture, bool refinement) {
  pending_.reset();
  ++encodingCount_;
  const std::uint32_t frameID = nextFrameID_++;
  const bool forceKeyframe = std::exchange(needsKeyframe_, false);
  const std::uint64_t captureMicros = nowMicros();
  flow_.addInFlight(frameID, captureMicros);
  const std::int32_t status =
      encoder_->encode(std::move(picture), forceKeyframe,
                       outputHandler(frameID, captureMicros, forceKeyframe, refinement));
  if (status == 0) {
    watchEncode(frameID);
    return;
  }

  encodingCount_ = std::max(0, encodingCount_ - 1);
  flow_.cancel(frameID);
  pipelineLog().error("encode failed {}", status);
  recordEncoderFailure(status);
  needsKeyframe_ = true;
  parkLastIfNothingParked();
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->submitPendingIfPossible();
  });
}

// The handler runs on the encoder's thread: it builds the message there, from values only, and
// takes it to the queue, where the generation decides whether it still counts.
VideoEncoder::Handler StreamPipeline::outputHandler(std::uint32_t frameID,
                                                    std::uint64_t captureMicros, bool forceKeyframe,
                                                    bool refinement) {
  const std::uint8_t refinementFlag = refinement ? VideoFrame::refinement : 0;
  const Output base{generation_, frameID, captureMicros, forceKeyframe, 0, false, std::nullopt};
  return [weak = weak_from_this(), queue = std::weak_ptr<SerialQueue>(queue_),
          codec = encoder_->codec(), refinementFlag,
          base](std::int32_t status, const VideoEncoder::Sample& sample) {
    if (weak.expired()) return;
    Output output = base;
    output.status = status;
    assemble(output, sample, codec, refinementFlag);
    auto target = queue.lock();
    if (!target) return;
    target->async([weak, output = std::move(output)]() mutable {
      if (auto self = weak.lock()) self->receive(std::move(output));
    });
  };
}

// The encoded bytes go straight from the encoder's buffer into the message, behind its header.
void StreamPipeline::assemble(Output& output, const VideoEncoder::Sample& sample, VideoCodec codec,
                              std::uint8_t refinementFlag) {
  if (output.status != 0 || !sample || sample->dataLength() == 0) return;
  const bool keyframe = VideoEncoder::isKeyframe(*sample);
  const std::vector<Bytes> parameterSets =
      keyframe ? VideoEncoder::parameterSets(*sample, codec) : std::vector<Bytes>{};
  const auto flags =
      static_cast<std::uint8_t>((keyframe ? VideoFrame::keyframe : 0) | refinementFlag);
  auto writer = VideoFrame::beginFrame(output.frameID, output.captureMicros, flags,
                                       std::span<const Bytes>(parameterSets), sample->dataLength());
  bool copied = false;
  writer.fill(sample->dataLength(),
              [&](std::span<std::uint8_t> into) { copied = sample->copyData(into); });
  if (!copied) return;
  output.keyframe = keyframe;
  output.frame = writer.finishFrame();
}

void StreamPipeline::receive(Output output) {
  if (output.generation != generation_ || !running_) return;
  if (inEncoder_ && inEncoder_->frameID == output.frameID) stopWatchingEncode();
  encodingCount_ = std::max(0, encodingCount_ - 1);
  const bool cameOutKey = output.frame && output.keyframe;
  if (!output.frame) {
    flow_.cancel(output.frameID);
    if (output.status != 0) recordEncoderFailure(output.status);
  } else {
    consecutiveFailures_ = 0;
    const std::uint64_t now = nowMicros();
    ++statFrames_;
    statBytes_ += static_cast<std::int64_t>(output.frame->size());
    statEncodeMs_ += static_cast<double>(now - std::min(now, output.captureMicros)) / 1000.0;
    ++statEncodeCount_;
    if (sendMessage) sendMessage(std::move(*output.frame));
  }
  if (output.forcedKeyframe && !cameOutKey) {
    needsKeyframe_ = true;
    parkLastIfNothingParked();
  }
  submitPendingIfPossible();
}

void StreamPipeline::submitPendingIfPossible() {
  if (!pending_ || encodingCount_ != 0 || !backlogAllows() || !inFlightAllows()) return;
  submit(std::exchange(pending_, nullptr), false);
}

void StreamPipeline::parkLastIfNothingParked() {
  if (!pending_) pending_ = last_;
}

// The gate lets one picture into the encoder at a time, so an encoder that keeps a picture
// without ever answering would hold the stream still for good; the tick looks after it.
void StreamPipeline::watchEncode(std::uint32_t frameID) {
  inEncoder_ = InEncoder{frameID, queue_->clock().uptime()};
}

void StreamPipeline::stopWatchingEncode() { inEncoder_.reset(); }

bool StreamPipeline::encoderKeepsPicture() const {
  return inEncoder_ && queue_->clock().uptime() - inEncoder_->since > kLongestEncode;
}

// Handing a stuck encoder more pictures would only wait on each in turn: it is rebuilt at once,
// and let go without waiting for the picture it holds.
void StreamPipeline::pictureKept() {
  const std::uint32_t frameID = inEncoder_->frameID;
  stopWatchingEncode();
  pipelineLog().error(
      "encoder kept a picture for more than {} ms",
      std::chrono::duration_cast<std::chrono::milliseconds>(kLongestEncode).count());
  flow_.cancel(frameID);
  consecutiveFailures_ = kFailuresBeforeRebuild - 1;
  recordEncoderFailure(kPictureKept, true);
  if (!running_) return;
  encodingCount_ = 0;
  needsKeyframe_ = true;
  parkLastIfNothingParked();
  submitPendingIfPossible();
}

void StreamPipeline::recordEncoderFailure(std::int32_t status, bool stuck) {
  ++consecutiveFailures_;
  if (consecutiveFailures_ < kFailuresBeforeRebuild || !config_ || !encoder_) return;
  consecutiveFailures_ = 0;
  pipelineLog().error("rebuilding encoder after repeated failures ({})", status);
  const int width = encoder_->width();
  const int height = encoder_->height();
  const VideoCodec codec = encoder_->codec();
  encoder_->invalidate();
  encodingCount_ = 0;
  // Only hardware: the software encoders were the last resort at the start already.
  auto made = VideoEncoder::make(config_->codec, width, height, config_->fps, flow_.targetBitrate(),
                                 VideoEncoder::hardwareAttempts(config_->codec), openEncoder_);
  if (auto* rebuilt = std::get_if<std::unique_ptr<VideoEncoder>>(&made)) {
    // The phone was told the codec at the start; another one it could not decode.
    if ((*rebuilt)->codec() == codec) {
      if (stuck) VideoEncoder::letGo(std::move(encoder_));
      encoder_ = std::move(*rebuilt);
      return;
    }
  }
  if (stuck) VideoEncoder::letGo(std::move(encoder_));
  encoder_.reset();
  running_ = false;
  if (onError) onError(Texts::shared().lookup(kRebuildFailed));
}

// Refinements and key frames

void StreamPipeline::armRefine() {
  if (refineTimer_) refineTimer_->cancel();
  refineTimer_ = queue_->asyncAfter(kRefineDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refineTick();
  });
}

void StreamPipeline::refineTick() {
  if (!running_ || refinementsLeft_ < 1 || !last_) return;
  --refinementsLeft_;
  submit(last_, true);
  if (refinementsLeft_ > 0) armRefine();
}

void StreamPipeline::requestKeyframe() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->keyframeRequested();
  });
}

void StreamPipeline::keyframeRequested() {
  if (!running_) return;
  needsKeyframe_ = true;
  forgetFramesInFlight();
  // Taken out first: parked again behind a busy encoder, it pushes nothing out.
  if (auto parked = std::exchange(pending_, nullptr)) {
    submit(std::move(parked), false);
  } else if (last_) {
    submit(last_, false);
  } else {
    captureStill();
  }
}

// A phone that asks for a key frame has given up on the frames before it: it cannot show them,
// so it may never acknowledge them. Were they still counted, a phone that acknowledges only what
// it shows would wait for a key frame that waits for its acknowledgements, for good.
void StreamPipeline::forgetFramesInFlight() {
  std::vector<std::uint32_t> ids;
  ids.reserve(flow_.inFlight().size());
  for (const auto& entry : flow_.inFlight()) ids.push_back(entry.first);
  for (const std::uint32_t id : ids) flow_.cancel(id);
}

void StreamPipeline::handleAck(std::uint32_t frameID) {
  queue_->async([weak = weak_from_this(), frameID] {
    auto self = weak.lock();
    if (!self) return;
    self->flow_.ack(frameID, self->nowMicros());
    self->submitPendingIfPossible();
  });
}

// The tick: bit rate and statistics

void StreamPipeline::tick() {
  if (!running_) return;
  if (encoderKeepsPicture()) {
    pictureKept();
    if (!running_) return;
  }
  if (auto target = flow_.adjust(nowMicros())) {
    if (encoder_) encoder_->setBitrate(*target);
    publishTarget(*target);
  }
  const bool report = tickCount_ % 2 == 1;
  ++tickCount_;
  if (report) reportStats();
}

void StreamPipeline::reportStats() {
  const std::uint64_t now = nowMicros();
  const double elapsed =
      std::max(0.001, static_cast<double>(now - std::min(now, statStart_)) / 1'000'000.0);
  StatsMessage stats;
  stats.fps = static_cast<float>(static_cast<double>(statFrames_) / elapsed);
  stats.bitrateKbps = static_cast<std::uint32_t>(
      static_cast<std::int64_t>(static_cast<double>(statBytes_) * 8 / elapsed / 1000));
  stats.targetKbps = static_cast<std::uint32_t>(flow_.targetBitrate() / 1000);
  stats.latencyMs = static_cast<float>(flow_.smoothedLatencyMs());
  stats.encodeMs = statEncodeCount_ >= 1
                       ? static_cast<float>(statEncodeMs_ / static_cast<double>(statEncodeCount_))
                       : 0.0f;
  stats.dropped = static_cast<std::uint32_t>(statDropped_);
  statFrames_ = statBytes_ = statDropped_ = statEncodeCount_ = 0;
  statEncodeMs_ = 0;
  statStart_ = now;
  if (sendMessage) sendMessage(encoded(stats));
  if (onStats) onStats(stats, resolutionText());
}

std::string StreamPipeline::resolutionText() const {
  if (!encoder_) return {};
  return fmt::format("{}×{} {}", encoder_->width(), encoder_->height(),
                     codecName(encoder_->codec()));
}

}  // namespace orva
