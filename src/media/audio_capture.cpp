#include "media/audio_capture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/log/logger.h"
#include "platform/text/texts.h"

namespace orva {
namespace {

const Logger& captureLog() {
  static const Logger logger(LogCategory::audio);
  return logger;
}

// No sound card or server runs slower; a rate below it is a broken buffer, not sound.
constexpr double kLowestBufferRate = 1000;

}  // namespace

std::string AudioCapture::StartFailure::description() const {
  if (const auto* error = std::get_if<audio::SoundServerError>(&reason)) return error->description;
  return Texts::shared().lookup("소리 인코더를 만들지 못했습니다.");
}

std::shared_ptr<AudioCapture> AudioCapture::make(audio::CaptureSourceRef source) {
  return std::shared_ptr<AudioCapture>(new AudioCapture(std::move(source)));
}

AudioCapture::AudioCapture(audio::CaptureSourceRef source)
    : source_(std::move(source)),
      queue_(SerialQueue::make("qba.audio", SerialQueue::QoS::userInteractive)),
      control_(SerialQueue::make("qba.audio.control", SerialQueue::QoS::userInteractive)) {}

AudioCapture::~AudioCapture() {
  // Nothing else can reach this object any more; closing the stream ends its handlers.
  if (kept_ && kept_->capture) kept_->capture->close();
  if (stream_ && stream_->capture) stream_->capture->close();
}

void AudioCapture::start(int bitrate, StartCompletion completion) {
  control_->async([weak = weak_from_this(), bitrate, completion = std::move(completion)] {
    if (auto self = weak.lock()) self->runStart(bitrate, completion);
  });
}

void AudioCapture::stop(std::function<void()> done) {
  detachRun();
  if (done) done();
}

void AudioCapture::detachRun() {
  queue_->sync([&] {
    if (stream_) stream_->wanted->store(false);
    stream_.reset();
    running_ = false;
    ++generation_;
    encoder_.reset();
  });
}

void AudioCapture::runStart(int bitrate, const StartCompletion& completion) {
  detachRun();
  auto encoder = AudioPacketEncoder::make(kSampleRate, kChannels, bitrate, AudioCodec::aacELD);
  if (!encoder) {
    queue_->async([completion] { completion(StartFailure{StartError::noEncoder}); });
    return;
  }
  auto opened = openStream();
  if (auto* error = std::get_if<audio::SoundServerError>(&opened)) {
    queue_->async([completion, failure = StartFailure{*error}] { completion(failure); });
    return;
  }
  auto stream = std::get<StreamRef>(std::move(opened));
  queue_->sync([&] {
    const auto generation = ++generation_;
    running_ = true;
    stream_ = stream;
    encoder_ = std::move(encoder);
    infoSent_ = false;
    delivered_ = false;
    gate_ = SilenceGate();
    discontinuity_ = true;
    clock_ = inputClock_;
    stream->wanted->store(true);
    auto finish = [weak = weak_from_this(), generation,
                   completion](const std::optional<audio::SoundServerError>& error) {
      if (auto self = weak.lock()) self->finishStart(generation, error, completion);
    };
    if (!stream->ready && !stream->ended) {
      stream->waiters.push_back(std::move(finish));
      return;
    }
    // Settled already: told as a waiter would have been, a stream that was ready counting as
    // opened.
    std::optional<audio::SoundServerError> failure;
    if (!stream->ready) {
      failure = stream->failure.value_or(audio::SoundServerError{
          audio::SoundServerError::Kind::unreachable, 0, "the capture stream ended"});
    }
    queue_->async([finish, failure = std::move(failure)] { finish(failure); });
  });
}

// The kept stream when it is still open, else a new one. Its handlers hold this object and the
// stream weakly and touch them only on queue_; on the server's thread they read just the flag.
std::variant<AudioCapture::StreamRef, audio::SoundServerError> AudioCapture::openStream() {
  if (auto existing = queue_->sync([&] { return kept_ && !kept_->ended ? kept_ : nullptr; })) {
    return existing;
  }
  auto stream = std::make_shared<Stream>();
  std::weak_ptr<AudioCapture> weak = weak_from_this();
  std::weak_ptr<Stream> weakStream = stream;
  auto wanted = stream->wanted;
  audio::CaptureSource::Handlers handlers;
  handlers.onReady = [queue = queue_, weak, weakStream](const auto& error) {
    queue->async([weak, weakStream, error] {
      auto self = weak.lock();
      auto stream = weakStream.lock();
      if (self && stream) self->streamReady(stream, error);
    });
  };
  handlers.onData = [queue = queue_, weak, weakStream, wanted](audio::PcmBuffer buffer) {
    if (!wanted->load()) return;
    queue->async([weak, weakStream, buffer = std::move(buffer)] {
      auto self = weak.lock();
      auto stream = weakStream.lock();
      if (self && stream) self->handle(stream, buffer);
    });
  };
  handlers.onEnded = [queue = queue_, weak, weakStream](const audio::SoundServerError& error) {
    queue->async([weak, weakStream, error] {
      auto self = weak.lock();
      auto stream = weakStream.lock();
      if (self && stream) self->streamEnded(stream, error);
    });
  };
  auto opened = source_->open(std::move(handlers));
  if (auto* error = std::get_if<audio::SoundServerError>(&opened)) return *error;
  stream->capture = std::get<std::shared_ptr<audio::CaptureStream>>(std::move(opened));
  StreamRef replaced;
  queue_->sync([&] {
    replaced = std::move(kept_);
    kept_ = stream;
  });
  if (replaced && replaced->capture) replaced->capture->close();
  return stream;
}

void AudioCapture::streamReady(const StreamRef& stream,
                               const std::optional<audio::SoundServerError>& error) {
  if (error) {
    stream->ended = true;
    stream->failure = error;
    if (kept_ == stream) kept_.reset();
  } else {
    stream->ready = true;
  }
  auto waiters = std::move(stream->waiters);
  stream->waiters.clear();
  for (const auto& waiter : waiters) waiter(error);
}

void AudioCapture::streamEnded(const StreamRef& stream, const audio::SoundServerError& error) {
  stream->ended = true;
  stream->failure = error;
  if (kept_ == stream) kept_.reset();
  captureLog().error("audio capture stopped: {}", error.description);
  if (stream_ != stream) return;
  stream_.reset();
  running_ = false;
  encoder_.reset();
  if (onError) onError(error.description);
}

void AudioCapture::finishStart(std::int64_t generation,
                               const std::optional<audio::SoundServerError>& error,
                               const StartCompletion& completion) {
  if (error) {
    if (generation_ == generation) {
      if (stream_) stream_->wanted->store(false);
      running_ = false;
      stream_.reset();
      encoder_.reset();
    }
    completion(StartFailure{*error});
    return;
  }
  // A stop or start that came meanwhile overtook this one: it returns without a word.
  if (running_ && generation_ == generation && encoder_) {
    const auto& info = encoder_->info();
    if (!infoSent_) {
      infoSent_ = true;
      if (onInfo) onInfo(info);
    }
    captureLog().notice("audio capture started ({} frames/packet, {} bit/s)", info.framesPerPacket,
                        info.bitrate);
  }
  completion(std::nullopt);
}

void AudioCapture::setBitrate(int bitrate) {
  queue_->async([weak = weak_from_this(), bitrate] {
    if (auto self = weak.lock()) self->changeBitrate(bitrate);
  });
}

void AudioCapture::changeBitrate(int bitrate) {
  if (!running_ || !encoder_) return;
  auto replacement = AudioPacketEncoder::make(kSampleRate, kChannels, bitrate, AudioCodec::aacELD);
  // A rate that snaps to the one in use changes nothing: no new format, no gap.
  if (!replacement || replacement->info() == encoder_->info()) return;
  encoder_ = std::move(replacement);  // packets still inside the old encoder are dropped
  discontinuity_ = true;
  clock_ = inputClock_;
  infoSent_ = true;
  if (onInfo) onInfo(encoder_->info());
}

bool AudioCapture::isRunning() {
  if (queue_->isCurrent()) return running_;
  return queue_->sync([&] { return running_; });
}

AudioCapture::Counters AudioCapture::counters() {
  if (queue_->isCurrent()) return counters_;
  return queue_->sync([&] { return counters_; });
}

void AudioCapture::handle(const StreamRef& stream, const audio::PcmBuffer& buffer) {
  if (!running_ || stream != stream_ || !encoder_) return;
  const auto& format = buffer.format;
  if (!(format.sampleRate >= kLowestBufferRate && format.sampleRate <= kHighestBufferRate) ||
      format.channels <= 0 || buffer.sampleCount() == 0) {
    return;
  }
  if (!delivered_) {
    delivered_ = true;
    if (onDelivering) onDelivering();
  }

  const std::size_t frames = buffer.frames();
  const float peak = peakDB(buffer);
  ++counters_.buffers;
  counters_.lastBufferFrames = frames;
  if (peak < SilenceGate::kQuietBelowDB) ++counters_.quietBuffers;

  const std::uint64_t start = inputClock_;
  inputClock_ += static_cast<std::uint64_t>(
      std::llround(static_cast<double>(frames) * kSampleRate / format.sampleRate));

  switch (gate_.feed(peak, static_cast<std::int64_t>(frames), format.sampleRate)) {
    case SilenceGate::Verdict::withhold: ++counters_.skippedBuffers; return;
    case SilenceGate::Verdict::resume:
      // The withheld time is skipped on the clock: the phone learns of the gap from the flag
      // and from where the next frame starts.
      encoder_->reset();
      discontinuity_ = true;
      clock_ = start;
      break;
    case SilenceGate::Verdict::pass: break;
  }
  const auto& info = encoder_->info();
  if (!infoSent_) {
    infoSent_ = true;
    if (onInfo) onInfo(info);
  }
  std::vector<Bytes> packets;
  if (frames > 0) {
    if (const auto* adapted = encoder_->adapted(buffer)) packets = encoder_->encode(*adapted);
  }
  emit(std::move(packets), info);
}

void AudioCapture::emit(std::vector<Bytes> packets, const AudioInfo& info) {
  for (std::size_t first = 0; first < packets.size(); first += kMostPacketsPerFrame) {
    const std::size_t count = std::min(kMostPacketsPerFrame, packets.size() - first);
    AudioFrame frame;
    frame.seq = seq_;
    frame.firstSample = clock_;
    frame.discontinuity = discontinuity_;
    for (std::size_t index = first; index < first + count; ++index) {
      counters_.packetBytes += packets[index].size();
      frame.packets.push_back(std::move(packets[index]));
    }
    // Numbering and the clock go on whether or not the frame is sent, so the phone sees a gap.
    seq_ += static_cast<std::uint32_t>(count);
    clock_ += static_cast<std::uint64_t>(info.framesPerPacket) * count;
    counters_.packets += count;
    // A frame the session dropped leaves a gap, so the next one that goes out says so.
    if (onFrame) discontinuity_ = !onFrame(frame, info.bitrate);
  }
}

float AudioCapture::peakDB(const audio::PcmBuffer& buffer) {
  // Only float samples are measured; anything else counts as loud, so it is never withheld.
  if (buffer.format.sample != audio::PcmFormat::Sample::float32) return 0;
  float peak = 0;
  for (const float sample : buffer.floats) peak = std::max(peak, std::fabs(sample));
  if (peak > 0) return 20.0f * std::log10(peak);
  return -std::numeric_limits<float>::infinity();
}

}  // namespace orva
