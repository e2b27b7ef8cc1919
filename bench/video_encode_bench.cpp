// What one 1920x1080 picture costs the software H.264 encoder, from encode() to its output on
// the encoder's thread, as the stream pipeline waits for it. At 60 fps the budget is 16.7 ms.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/video_encoder.h"

namespace {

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
  auto made = VideoEncoder::make(VideoCodec::h264, kWidth, kHeight, 60, 12'000'000, software);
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

BENCHMARK(BM_EncodeH264ZeroLatency1080pDesktop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeH264ZeroLatency1080pFullMotion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
