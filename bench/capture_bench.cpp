// What one picture of a 1920×1080 display costs before the encoder sees it: the capture on the
// X server (the BM_Capture ones need DISPLAY, an Xvfb of that size) and the conversion to I420.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/x11/i420_converter.h"
#include "platform/x11/i420_layout.h"
#include "platform/x11/screen_capturer.h"

namespace {

using orva::x11::BgraImage;
using orva::x11::I420Converter;
using orva::x11::I420Layout;
using orva::x11::I420Planes;
using orva::x11::ScreenCapturer;
using orva::x11::ScreenRect;
using orva::x11::X11Error;

constexpr ScreenRect kDisplay{0, 0, 1920, 1080};

// A stream's target picture in one buffer.
struct Target {
  Target(std::int32_t width, std::int32_t height)
      : bytes(I420Layout::of(width, height).totalBytes),
        planes(*I420Planes::packedIn(bytes, width, height)) {}
  std::vector<std::uint8_t> bytes;
  I420Planes planes;
};

// Something to capture that changes every time: a small square toggling its colour.
class Scribbler {
 public:
  Scribbler() : display_(XOpenDisplay(nullptr)) {
    if (display_) gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
  }
  ~Scribbler() {
    if (!display_) return;
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }
  void scribble() {
    XSetForeground(display_, gc_, (++count_ % 2) ? 0xFF8000 : 0x0080FF);
    XFillRectangle(display_, DefaultRootWindow(display_), gc_, 900, 500, 16, 16);
    XSync(display_, False);
  }

 private:
  Display* display_;
  GC gc_ = nullptr;
  unsigned count_ = 0;
};

std::unique_ptr<ScreenCapturer> openDisplay(benchmark::State& state, bool showCursor) {
  auto opened = ScreenCapturer::open(kDisplay, {.displayName = {}, .showCursor = showCursor});
  if (auto* error = std::get_if<X11Error>(&opened)) {
    state.SkipWithError(("no capture: " + error->description).c_str());
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<ScreenCapturer>>(opened));
}

// Argument: 1 to convert each picture to I420 as well.
void BM_CaptureChangedFrame(benchmark::State& state) {
  Scribbler scribbler;
  auto capturer = openDisplay(state, true);
  if (!capturer) return;
  if (!scribbler.ready()) return state.SkipWithError("cannot draw on the X server");
  const bool convert = state.range(0) == 1;
  Target target(1920, 1080);
  I420Converter converter;
  for (auto _ : state) {
    state.PauseTiming();
    scribbler.scribble();
    state.ResumeTiming();
    auto frame = std::get<ScreenCapturer::Frame>(capturer->capture());
    if (convert) benchmark::DoNotOptimize(converter.convert(frame.image, target.planes));
  }
}
BENCHMARK(BM_CaptureChangedFrame)
    ->ArgName("convert")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The cost of asking while nothing changes: what a still screen costs each tick.
void BM_CaptureIdleFrame(benchmark::State& state) {
  auto capturer = openDisplay(state, true);
  if (!capturer) return;
  capturer->capture();
  for (auto _ : state) benchmark::DoNotOptimize(capturer->capture());
}
BENCHMARK(BM_CaptureIdleFrame)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> greyPicture(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  return pixels;
}

void BM_ConvertToI420(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  const auto targetWidth = static_cast<std::int32_t>(state.range(2));
  const auto targetHeight = static_cast<std::int32_t>(state.range(3));
  const auto pixels = greyPicture(width, height);
  const BgraImage source{pixels.data(), width, height, width * 4};
  Target target(targetWidth, targetHeight);
  I420Converter converter;
  for (auto _ : state) benchmark::DoNotOptimize(converter.convert(source, target.planes));
}
BENCHMARK(BM_ConvertToI420)
    ->Args({1920, 1080, 1920, 1080})
    ->Args({3024, 1964, 1920, 1246})
    ->Unit(benchmark::kMillisecond);

}  // namespace
