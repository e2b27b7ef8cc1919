#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orva::bench {

// One run of the ffmpeg command line grabbing an X screen and encoding it to nowhere, with the
// figures ffmpeg gives about itself: its progress (frames over wall time, read as it comes) and
// -benchmark_all's time of each encode call.
struct FfmpegGrabRun {
  struct Result {
    std::string failure;      // empty when ffmpeg ran and reported progress
    std::string pixelFormat;  // what the encoder was given, from ffmpeg's stream line
    // Frames a second over the measured window, from the progress reports.
    double sustainedFps = 0;
    // The encoder's wall time per frame within the window (ffmpeg's two encode_video figures of
    // one frame added up), in milliseconds. The grab and the colour conversion are not in it:
    // ffmpeg does not time them.
    std::vector<double> encodeMs;
    // (user + system) / real over the whole run, from -benchmark.
    double cpuPercent = 0;
  };

  // The absolute path of ffmpeg on PATH; none when it is not installed.
  static std::optional<std::string> find();

  // Runs `ffmpeg -f x11grab -video_size WxH -framerate fps -i display` with `outputArguments`
  // for warm-up + measured, and measures the last `measured`.
  static Result run(const std::string& ffmpeg, const std::string& display, int width, int height,
                    int fps, const std::vector<std::string>& outputArguments,
                    std::chrono::seconds warmUp, std::chrono::seconds measured);
};

}  // namespace orva::bench
