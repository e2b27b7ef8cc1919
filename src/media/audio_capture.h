#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/audio_packet_encoder.h"
#include "media/silence_gate.h"
#include "platform/audio/capture_source.h"
#include "platform/dispatch/serial_queue.h"
#include "protocol/audio_frame.h"
#include "protocol/host_message.h"

namespace orva {

// Captures the computer's sound (what plays into the host's null sink: everything, while the
// speaker mute routes it there; or what plays on the output the user took the sound to
// meanwhile) while one phone session wants sound, withholds long silence, encodes the rest as
// AAC-ELD and hands the session the format (AudioInfo) and numbered groups of packets
// (AudioFrame). Each session owns one for its whole life and may start and stop it
// many times.
//
// The capture stream is kept open from the first start until the object goes: on an idle null
// sink the first sound takes about two seconds to arrive, which every restart would pay again.
// A stop only detaches the run, so nothing of it reaches the session any more.
class AudioCapture : public std::enable_shared_from_this<AudioCapture> {
 public:
  static constexpr double kSampleRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr std::size_t kMostPacketsPerFrame = 2;
  // The highest rate a sound server delivers; a buffer claiming more (or a rate of 0 or less)
  // cannot be placed on the sample clock and is dropped.
  static constexpr double kHighestBufferRate = 384000;

  enum class StartError { noEncoder };
  // Why a start failed: the capture's own reason, or the sound server's.
  struct StartFailure {
    std::variant<StartError, audio::SoundServerError> reason;
    // What the session receives as the failure's description.
    std::string description() const;
  };
  using StartCompletion = std::function<void(const std::optional<StartFailure>& failure)>;

  // What the capture has seen since it was made, for the log and the tests.
  struct Counters {
    std::uint64_t buffers = 0;
    std::uint64_t lastBufferFrames = 0;
    std::uint64_t quietBuffers = 0;
    std::uint64_t skippedBuffers = 0;
    std::uint64_t packets = 0;
    std::uint64_t packetBytes = 0;

    friend bool operator==(const Counters&, const Counters&) = default;
  };

  static std::shared_ptr<AudioCapture> make(audio::CaptureSourceRef source);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Set by the owner before the first start; always invoked on queue().
  std::function<void(const AudioInfo& info)> onInfo;
  // One frame and the encoder's bit rate; answers whether the frame was sent.
  std::function<bool(const AudioFrame& frame, std::int64_t bitrate)> onFrame;
  // Sound has really started to arrive (once per start).
  std::function<void()> onDelivering;
  // The capture stopped on its own; the text describes why.
  std::function<void(const std::string& description)> onError;

  // Stops any running capture, then starts one at `bitrate` bit/s. The completion runs on
  // queue() once the capture runs, or with the failure; it also runs without one when a later
  // stop or start overtook this one. Never from queue().
  void start(int bitrate, StartCompletion completion);
  // Detaches the running capture: once it returns no callback of that run fires. `done` runs
  // before it returns. Never from queue().
  void stop(std::function<void()> done = {});
  // Changes the bit rate of the running capture; returns at once.
  void setBitrate(int bitrate);
  bool isRunning();
  Counters counters();

  const SerialQueueRef& queue() const { return queue_; }

 private:
  // The open capture stream and what is known of its start, confined to queue_.
  struct Stream {
    std::shared_ptr<audio::CaptureStream> capture;
    bool ready = false;
    bool ended = false;
    std::optional<audio::SoundServerError> failure;  // why it ended
    std::vector<std::function<void(const std::optional<audio::SoundServerError>&)>> waiters;
    // Read on the sound server's thread: samples nobody wants are dropped there.
    std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(false);
  };
  using StreamRef = std::shared_ptr<Stream>;

  explicit AudioCapture(audio::CaptureSourceRef source);

  void runStart(int bitrate, const StartCompletion& completion);
  void detachRun();
  std::variant<StreamRef, audio::SoundServerError> openStream();
  void streamReady(const StreamRef& stream, const std::optional<audio::SoundServerError>& error);
  void streamEnded(const StreamRef& stream, const audio::SoundServerError& error);
  void finishStart(std::int64_t generation, const std::optional<audio::SoundServerError>& error,
                   const StartCompletion& completion);
  void changeBitrate(int bitrate);
  void handle(const StreamRef& stream, const audio::PcmBuffer& buffer);
  void emit(std::vector<Bytes> packets, const AudioInfo& info);
  static float peakDB(const audio::PcmBuffer& buffer);

  const audio::CaptureSourceRef source_;
  const SerialQueueRef queue_;
  // Runs the starts, whose talk with the sound server blocks.
  const SerialQueueRef control_;

  StreamRef stream_;  // the stream of the running capture
  StreamRef kept_;    // the open stream, running or not
  bool running_ = false;
  std::int64_t generation_ = 0;
  std::unique_ptr<AudioPacketEncoder> encoder_;
  bool infoSent_ = false;
  bool delivered_ = false;
  SilenceGate gate_;
  std::uint32_t seq_ = 0;
  std::uint64_t clock_ = 0;
  std::uint64_t inputClock_ = 0;
  bool discontinuity_ = true;
  Counters counters_;
};

using AudioCaptureRef = std::shared_ptr<AudioCapture>;

}  // namespace orva
