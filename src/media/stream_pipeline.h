#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/flow_controller.h"
#include "media/screen_source.h"
#include "media/video_encoder.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/video/codec_session.h"
#include "protocol/frame.h"
#include "protocol/host_message.h"
#include "protocol/message_enums.h"
#include "values/capture_display.h"

namespace orva {

// One session's video back end: captures one display, hands complete pictures one at a time to
// the video encoder under a flow gate, and turns every encoded picture into one videoFrame
// message. Restarted with a new configuration whenever the wanted stream changes; the object
// lives as long as its session.
//
// The owner sets the callbacks before start(); each is called on the pipeline's queue.
class StreamPipeline : public std::enable_shared_from_this<StreamPipeline> {
 public:
  struct Config {
    std::uint32_t displayID = 0;
    StreamQuality quality = StreamQuality::high;
    int fps = 60;
    VideoCodec codec = VideoCodec::h264;
    friend bool operator==(const Config&, const Config&) = default;
  };

  // Why a start failed: the encoder could not be made, or capture could not begin.
  struct StartError {
    std::string description;
    friend bool operator==(const StartError&, const StartError&) = default;
  };

  // What a pipeline is built on. Tests stand in for the screen and the encoder library here.
  struct Components {
    std::shared_ptr<Clock> clock = systemClock();
    ScreenSource::Opener openScreen;   // required
    video::SessionOpener openEncoder;  // required
    std::uint32_t firstFrameID = 1;
  };

  // Ends the process when a component is missing: a pipeline never picks a screen by itself.
  static std::shared_ptr<StreamPipeline> make(Components components);
  ~StreamPipeline();
  StreamPipeline(const StreamPipeline&) = delete;
  StreamPipeline& operator=(const StreamPipeline&) = delete;

  std::function<void(Frame)> sendMessage;
  std::function<std::int64_t()> queuedBytes;
  std::function<void(const StatsMessage&, const std::string& resolution)> onStats;
  std::function<void(const std::string&)> onError;

  // Stops whatever runs, then starts capturing `display` as `config` asks. `done` runs once, on
  // the pipeline's queue: none when capture runs (the phone has been sent the stream's
  // information), else why nothing runs. Any thread.
  void start(Config config, CaptureDisplay display,
             std::function<void(std::optional<StartError>)> done);
  // Ends capture, timers and the encoder; late results of the ended run are ignored. `done`
  // runs once on the pipeline's queue. Any thread; safe when nothing runs.
  void stop(std::function<void()> done = nullptr);
  void requestKeyframe();
  void handleAck(std::uint32_t frameID);
  // The encoder's current target in bits per second; 0 while stopped. Any thread.
  std::int64_t targetBitrate() const;

  const SerialQueueRef& queue() const { return queue_; }

 private:
  using Picture = ScreenSource::Picture;
  struct Size {
    int width = 0;
    int height = 0;
  };
  // What the encoder's thread hands back for one picture.
  struct Output {
    std::int64_t generation = 0;
    std::uint32_t frameID = 0;
    std::uint64_t captureMicros = 0;
    bool forcedKeyframe = false;
    std::int32_t status = 0;
    bool keyframe = false;
    std::optional<Frame> frame;  // none when the picture came back without data
  };

  explicit StreamPipeline(Components components);

  static Size streamSize(const CaptureDisplay& display, StreamQuality quality);
  std::uint64_t nowMicros() const;
  void publishTarget(std::int64_t bitsPerSecond);

  std::optional<StartError> runStart(const Config& config, const CaptureDisplay& display);
  void beginRun(const Config& config, Size size, std::unique_ptr<VideoEncoder> encoder,
                std::unique_ptr<ScreenSource> source);
  void stopRunning();

  Duration frameInterval() const;
  void lookEvery(Duration first, Duration interval);
  void captureTick();
  void napIfStill();
  void wake(Duration firstLook);
  void intake(Picture picture);
  void captureFailed(const ScreenSource::Failure& failure);
  void captureStill();

  bool backlogAllows() const;
  bool inFlightAllows() const;
  void submit(Picture picture, bool refinement);
  void encode(Picture picture, bool refinement);
  VideoEncoder::Handler outputHandler(std::uint32_t frameID, std::uint64_t captureMicros,
                                      bool forceKeyframe, bool refinement);
  static void assemble(Output& output, const VideoEncoder::Sample& sample, VideoCodec codec,
                       std::uint8_t refinementFlag);
  void receive(Output output);
  void submitPendingIfPossible();
  void parkLastIfNothingParked();
  // `stuck`: the encoder holds a picture it may never give back.
  void recordEncoderFailure(std::int32_t status, bool stuck = false);
  void watchEncode(std::uint32_t frameID);
  void stopWatchingEncode();
  bool encoderKeepsPicture() const;
  void pictureKept();

  void armRefine();
  void refineTick();
  void keyframeRequested();
  void forgetFramesInFlight();

  void tick();
  void reportStats();
  std::string resolutionText() const;

  const SerialQueueRef queue_;
  const ScreenSource::Opener openScreen_;
  const video::SessionOpener openEncoder_;

  mutable std::mutex bitrateLock_;
  std::int64_t targetBitrate_ = 0;  // under bitrateLock_

  // Everything below belongs to queue_.
  std::unique_ptr<ScreenSource> source_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::optional<Config> config_;
  FlowController flow_;
  std::uint32_t nextFrameID_;
  bool needsKeyframe_ = true;
  Picture pending_;  // the one parked picture
  Picture last_;     // the newest complete picture: refinements, retries and key-frame repeats
  int refinementsLeft_ = 0;
  RepeatingTimerRef captureTimer_;
  // Capture looks seldom while the screen stays still, and at once when its server tells of news.
  bool napping_ = false;
  Uptime lastChange_{};  // the start, or the last look that found a picture
  WorkItemRef refineTimer_;
  RepeatingTimerRef tickTimer_;
  WorkItemRef stillTimer_;
  // The picture inside the encoder, and since when.
  struct InEncoder {
    std::uint32_t frameID = 0;
    Uptime since{};
  };
  std::optional<InEncoder> inEncoder_;
  bool captureFailing_ = false;  // the last look failed, and the log has said so
  int encodingCount_ = 0;
  int consecutiveFailures_ = 0;
  bool running_ = false;
  std::int64_t generation_ = 0;

  std::int64_t statFrames_ = 0;
  std::int64_t statBytes_ = 0;
  std::int64_t statDropped_ = 0;
  double statEncodeMs_ = 0;
  std::int64_t statEncodeCount_ = 0;
  std::uint64_t statStart_ = 0;
  std::int64_t tickCount_ = 0;
};

}  // namespace orva
