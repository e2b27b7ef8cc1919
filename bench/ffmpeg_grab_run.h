#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orva::bench {

// One run of the ffmpeg command line grabbing an X screen and encoding it to nowhere, with the
// figures ffmpeg gives about itself: its progress (frames over wall time, read as it comes) and
// -benchmark_all's time of each encode call. Its processor time, and the X server's, are read
// from /proc with each progress report, so they cover the same frames.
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
    // ffmpeg's user and system time over the measured window, per frame it wrote and per
    // second; and the X server's per frame, for the same window.
    double cpuMsPerFrame = 0;
    double cores = 0;
    double xServerMsPerFrame = 0;
  };

  // The absolute path of ffmpeg on PATH; none when it is not installed.
  static std::optional<std::string> find();

  // Runs `ffmpeg -f x11grab -video_size WxH -framerate fps -i display` with `outputArguments`
  // for warm-up + measured, and measures the last `measured`. `xServer` is the process of the
  // display's server.
  static Result run(const std::string& ffmpeg, const std::string& display, pid_t xServer, int width,
                    int height, int fps, const std::vector<std::string>& outputArguments,
                    std::chrono::seconds warmUp, std::chrono::seconds measured);
};

}  // namespace orva::bench
