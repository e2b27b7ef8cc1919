// What one 1920x1080 picture costs the software H.264 encoder, from encode() to its output on
// the encoder's thread, as the stream pipeline waits for it. At 60 fps the budget is 16.7 ms.
// And how many key frames HEVC sends while the flow control cuts its rate on a slow link.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/flow_controller.h"
#include "media/video_encoder.h"
#include "platform/dispatch/clock.h"

namespace {

using orva::FlowController;
using orva::VideoCodec;
using orva::VideoEncoder;
using orva::VideoPicture;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 16;

// A desktop: gradients, with a window-sized box that moves a little each picture.
std::shared_ptr<VideoPicture> desktop(int frame) {
  auto picture = std::make_shared<VideoPicture>(kWidth, kHeight);
  const int left = 200 + frame * 12;
  const int top = 150 + frame * 6;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture->plane(0) + y * picture->stride(0);
    for (int x = 0; x < kWidth; ++x) {
      const bool inBox = x >= left && x < left + 640 && y >= top && y < top + 400;
      row[x] = inBox ? static_cast<std::uint8_t>(200 + (x ^ y) % 32)
                     : static_cast<std::uint8_t>(16 + x * 160 / kWidth + y * 40 / kHeight);
    }
  }
  for (int index = 1; index < VideoPicture::kPlanes; ++index) {
    for (int y = 0; y < picture->planeHeight(index); ++y) {
      std::uint8_t* row = picture->plane(index) + y * picture->stride(index);
      for (int x = 0; x < picture->planeWidth(index); ++x) {
        row[x] = static_cast<std::uint8_t>(128 + (x + y) % 16);
      }
    }
  }
  return picture;
}

// Every pixel changes every picture, as when a film plays full screen.
std::shared_ptr<VideoPicture> fullMotion(int frame) {
  auto picture = std::make_shared<VideoPicture>(kWidth, kHeight);
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(frame + 1);
  for (int index = 0; index < VideoPicture::kPlanes; ++index) {
    for (int y = 0; y < picture->planeHeight(index); ++y) {
      std::uint8_t* row = picture->plane(index) + y * picture->stride(index);
      for (int x = 0; x < picture->planeWidth(index); ++x) {
        state = state * 1664525u + 1013904223u;
        row[x] = static_cast<std::uint8_t>(64 + (x + y + frame * 3) % 128 + (state >> 28));
      }
    }
  }
  return picture;
}

void encodeLoop(benchmark::State& state, std::shared_ptr<VideoPicture> (*make)(int)) {
  const std::vector<VideoEncoder::Attempt> software = {
      {VideoCodec::h264, false, VideoEncoder::Attempt::Hardware::never}};
  auto made = VideoEncoder::make(VideoCodec::h264, kWidth, kHeight, 60, 12'000'000, software,
                                 orva::video::openCodecSession);
  if (!std::holds_alternative<std::unique_ptr<VideoEncoder>>(made)) {
    state.SkipWithError("no H.264 software encoder");
    return;
  }
  auto& encoder = *std::get<std::unique_ptr<VideoEncoder>>(made);
  std::vector<std::shared_ptr<VideoPicture>> pictures;
  for (int frame = 0; frame < kPictures; ++frame) pictures.push_back(make(frame));

  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::size_t bytes = 0;
  std::int64_t index = 0;
  for (auto _ : state) {
    finished = false;
    encoder.encode(pictures[static_cast<std::size_t>(index % kPictures)], index == 0,
                   [&](std::int32_t, VideoEncoder::Sample sample) {
                     std::lock_guard guard(lock);
                     if (sample) bytes += sample->dataLength();
                     finished = true;
                     done.notify_all();
                   });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return finished; });
    ++index;
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_EncodeH264ZeroLatency1080pDesktop(benchmark::State& state) { encodeLoop(state, desktop); }
void BM_EncodeH264ZeroLatency1080pFullMotion(benchmark::State& state) {
  encodeLoop(state, fullMotion);
}

// The link's time: the encoder reads it to space its reopenings. No timers run on it.
class LinkClock final : public orva::Clock {
 public:
  orva::Uptime uptime() const override { return orva::Uptime(elapsed_.load()); }
  orva::ContinuousTime continuous() const override { return orva::ContinuousTime(elapsed_.load()); }
  orva::Date now() const override { return orva::Date{}; }
  void arm(std::weak_ptr<orva::Queue>, orva::ClockKind, orva::Duration,
           orva::WorkItemRef) override {}

  void advance(orva::Duration by) { elapsed_.store(elapsed_.load() + by); }

 private:
  std::atomic<orva::Duration> elapsed_{std::chrono::seconds(1000)};
};

// Encodes one picture and waits for it; the encoded size in bytes, and whether it is a key frame.
std::pair<std::size_t, bool> encodeAndWait(VideoEncoder& encoder,
                                           const std::shared_ptr<VideoPicture>& picture,
                                           bool forceKeyframe) {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::pair<std::size_t, bool> result{0, false};
  encoder.encode(picture, forceKeyframe, [&](std::int32_t, VideoEncoder::Sample sample) {
    std::lock_guard guard(lock);
    if (sample) result = {sample->dataLength(), VideoEncoder::isKeyframe(*sample)};
    finished = true;
    done.notify_all();
  });
  std::unique_lock guard(lock);
  done.wait(guard, [&] { return finished; });
  return result;
}

// Four seconds of full-motion 720p HEVC at 60 fps over a link of 5 Mbit/s (10 ms each way when
// idle), in virtual time: each frame is acknowledged once the link has carried it, and the flow
// control, allowed up to 12 Mbit/s, adjusts every 500 ms and cuts the rate while the link's queue
// grows. Key frames: the one asked for at the start, and one for each time libx265 must be
// reopened for a new rate, at most once every two seconds.
void BM_HevcKeyFramesWhileTheRateIsCutOnA5MbitLink(benchmark::State& state) {
  constexpr int kLinkWidth = 1280;
  constexpr int kLinkHeight = 720;
  constexpr double kLinkBitsPerSecond = 5'000'000;
  constexpr std::uint64_t kFrameMicros = 16'667;
  constexpr std::uint64_t kOneWayMicros = 10'000;
  constexpr int kFrames = 240;
  const std::vector<VideoEncoder::Attempt> software = {
      {VideoCodec::hevc, false, VideoEncoder::Attempt::Hardware::never}};
  std::vector<std::shared_ptr<VideoPicture>> pictures;
  for (int frame = 0; frame < 8; ++frame) {
    auto picture = std::make_shared<VideoPicture>(kLinkWidth, kLinkHeight);
    const auto full = fullMotion(frame);
    for (int index = 0; index < VideoPicture::kPlanes; ++index) {
      for (int y = 0; y < picture->planeHeight(index); ++y) {
        std::copy_n(full->plane(index) + y * full->stride(index), picture->planeWidth(index),
                    picture->plane(index) + y * picture->stride(index));
      }
    }
    pictures.push_back(picture);
  }
  int keyframes = 0;
  int requested = 0;
  int cuts = 0;
  std::int64_t lowest = 0;
  for (auto _ : state) {
    FlowController flow;
    flow.reset(12'000'000, 60, 0);
    const auto clock = std::make_shared<LinkClock>();
    auto made =
        VideoEncoder::make(VideoCodec::hevc, kLinkWidth, kLinkHeight, 60, flow.targetBitrate(),
                           software, orva::video::openCodecSession, clock);
    if (!std::holds_alternative<std::unique_ptr<VideoEncoder>>(made)) {
      state.SkipWithError("no HEVC software encoder");
      return;
    }
    auto& encoder = *std::get<std::unique_ptr<VideoEncoder>>(made);
    lowest = flow.targetBitrate();
    std::uint64_t linkFreeAt = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> acks;  // (when, frame)
    for (int frame = 0; frame < kFrames; ++frame) {
      const std::uint64_t now = static_cast<std::uint64_t>(frame) * kFrameMicros;
      if (frame > 0) clock->advance(std::chrono::microseconds(kFrameMicros));
      for (const auto& [when, id] : acks) {
        if (when <= now) flow.ack(id, when);
      }
      std::erase_if(acks, [&](const auto& ack) { return ack.first <= now; });
      if (frame > 0 && now % 500'000 < kFrameMicros) {
        if (const auto target = flow.adjust(now)) {
          if (*target < lowest) ++cuts;
          lowest = std::min(lowest, *target);
          encoder.setBitrate(*target);
        }
      }
      const bool force = frame == 0;
      requested += force ? 1 : 0;
      const auto id = static_cast<std::uint32_t>(frame);
      flow.addInFlight(id, now);
      const auto [bytes, keyframe] = encodeAndWait(
          encoder, pictures[static_cast<std::size_t>(frame) % pictures.size()], force);
      keyframes += keyframe ? 1 : 0;
      const auto onTheWire =
          static_cast<std::uint64_t>(static_cast<double>(bytes) * 8.0 / kLinkBitsPerSecond * 1e6);
      linkFreeAt = std::max(linkFreeAt, now + kOneWayMicros) + onTheWire;
      acks.emplace_back(linkFreeAt + kOneWayMicros, id);
    }
  }
  state.counters["keyframes"] = keyframes;
  state.counters["requested"] = requested;
  state.counters["cuts"] = cuts;
  state.counters["lowest_bps"] = static_cast<double>(lowest);
}

BENCHMARK(BM_EncodeH264ZeroLatency1080pDesktop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeH264ZeroLatency1080pFullMotion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HevcKeyFramesWhileTheRateIsCutOnA5MbitLink)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
