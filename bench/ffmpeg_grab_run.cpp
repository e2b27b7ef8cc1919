#include "ffmpeg_grab_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cpu_use.h"

namespace orva::bench {
namespace {

using Clock = std::chrono::steady_clock;

// ffmpeg gets this long beyond its own duration to start and finish before it is killed.
constexpr auto kGrace = std::chrono::seconds(30);

// A progress report: how many frames ffmpeg had written when we read it, and the processor time
// ffmpeg and the X server had spent by then.
struct Progress {
  Clock::time_point readAt;
  long long frames = 0;
  double ffmpegSeconds = 0;
  double xServerSeconds = 0;
};

// Cuts a pipe's bytes into lines as they arrive (ffmpeg ends its lines with \n or \r).
class LineReader {
 public:
  explicit LineReader(int descriptor) : descriptor_(descriptor) {}

  // False once the pipe is closed.
  template <class OnLine>
  bool readAvailable(OnLine onLine) {
    std::array<char, 4096> chunk{};
    const ssize_t count = read(descriptor_, chunk.data(), chunk.size());
    if (count <= 0) {
      if (!pending_.empty()) onLine(pending_);
      pending_.clear();
      return false;
    }
    for (ssize_t i = 0; i < count; ++i) {
      const char character = chunk[static_cast<std::size_t>(i)];
      if (character == '\n' || character == '\r') {
        if (!pending_.empty()) onLine(pending_);
        pending_.clear();
      } else {
        pending_.push_back(character);
      }
    }
    return true;
  }

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
  std::string pending_;
};

// What the run's output tells, collected line by line.
class OutputParser {
 public:
  OutputParser(Clock::time_point windowStart, pid_t ffmpeg, pid_t xServer)
      : windowStart_(windowStart), ffmpeg_(ffmpeg), xServer_(xServer) {}

  void progressLine(const std::string& line, Clock::time_point now) {
    if (line.rfind("frame=", 0) == 0) frames_ = std::atoll(line.c_str() + 6);
    if (line == "progress=continue") {
      progress_.push_back({now, frames_, CpuUse::secondsOf(ffmpeg_).value_or(0),
                           CpuUse::secondsOf(xServer_).value_or(0)});
    }
  }

  void logLine(const std::string& line, Clock::time_point now) {
    long long user = 0, system = 0, real = 0;
    char task[64] = {};
    if (std::sscanf(line.c_str(), "bench: %lld user %lld sys %lld real %63s", &user, &system, &real,
                    task) == 4) {
      taskTimed(task, static_cast<double>(real) / 1000.0, now);
      return;
    }
    double userSeconds = 0, systemSeconds = 0, realSeconds = 0;
    if (std::sscanf(line.c_str(), "bench: utime=%lfs stime=%lfs rtime=%lfs", &userSeconds,
                    &systemSeconds, &realSeconds) == 3 &&
        realSeconds > 0) {
      cpuPercent_ = 100.0 * (userSeconds + systemSeconds) / realSeconds;
      return;
    }
    // "Stream #0:0: Video: h264, yuv444p(tv, progressive), 1920x1080, ..." on the output side.
    auto encoded = line.find("Video: h264");
    if (encoded == std::string::npos) encoded = line.find("Video: hevc");
    if (encoded != std::string::npos && pixelFormat_.empty()) {
      const auto start = line.find(", ", encoded);
      if (start != std::string::npos) {
        const auto end = line.find_first_of("(,", start + 2);
        pixelFormat_ = line.substr(start + 2, end - start - 2);
      }
    }
  }

  FfmpegGrabRun::Result result(std::string failure) {
    closeFrame();
    FfmpegGrabRun::Result result;
    result.failure = std::move(failure);
    result.pixelFormat = pixelFormat_;
    result.cpuPercent = cpuPercent_;
    result.encodeMs = std::move(encodeMs_);
    const Progress* first = nullptr;
    for (const auto& report : progress_) {
      if (report.readAt >= windowStart_) {
        first = &report;
        break;
      }
    }
    const Progress* last = progress_.empty() ? nullptr : &progress_.back();
    if (!first || !last || last->readAt <= first->readAt) {
      if (result.failure.empty()) result.failure = "ffmpeg reported no progress in the window";
      return result;
    }
    const double seconds = std::chrono::duration<double>(last->readAt - first->readAt).count();
    const auto frames = static_cast<double>(last->frames - first->frames);
    result.sustainedFps = frames / seconds;
    const double spent = last->ffmpegSeconds - first->ffmpegSeconds;
    result.cores = spent / seconds;
    if (frames > 0) {
      result.cpuMsPerFrame = 1000 * spent / frames;
      result.xServerMsPerFrame = 1000 * (last->xServerSeconds - first->xServerSeconds) / frames;
    }
    return result;
  }

 private:
  // One frame's encode shows as two encode_video figures (sending the picture and taking the
  // packets) between the demuxer's decode_video ones.
  void taskTimed(const std::string& task, double milliseconds, Clock::time_point now) {
    if (task == "encode_video") {
      frameMs_ += milliseconds;
      frameOpen_ = true;
      frameEnd_ = now;
    } else if (task == "decode_video") {
      closeFrame();
    }
  }

  void closeFrame() {
    if (frameOpen_ && frameEnd_ >= windowStart_) encodeMs_.push_back(frameMs_);
    frameOpen_ = false;
    frameMs_ = 0;
  }

  Clock::time_point windowStart_;
  pid_t ffmpeg_;
  pid_t xServer_;
  long long frames_ = 0;
  std::vector<Progress> progress_;
  std::vector<double> encodeMs_;
  bool frameOpen_ = false;
  double frameMs_ = 0;
  Clock::time_point frameEnd_;
  double cpuPercent_ = 0;
  std::string pixelFormat_;
};

std::vector<std::string> commandLine(const std::string& ffmpeg, const std::string& display,
                                     int width, int height, int fps,
                                     const std::vector<std::string>& outputArguments,
                                     std::chrono::seconds duration) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> arguments = {ffmpeg, "-hide_banner", "-nostdin", "-nostats"};
  // The time of each step and of the whole run; progress on stdout twice a second.
  const std::vector<std::string> timing = {"-benchmark", "-benchmark_all", "-progress",
                                           "pipe:1",     "-stats_period",  "0.5"};
  const std::vector<std::string> input = {
      "-f", "x11grab", "-video_size", size, "-framerate", std::to_string(fps), "-i", display};
  arguments.insert(arguments.end(), timing.begin(), timing.end());
  arguments.insert(arguments.end(), input.begin(), input.end());
  arguments.insert(arguments.end(), {"-t", std::to_string(duration.count())});
  arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
  return arguments;
}

FfmpegGrabRun::Result failed(std::string why) {
  FfmpegGrabRun::Result result;
  result.failure = std::move(why);
  return result;
}

}  // namespace

std::optional<std::string> FfmpegGrabRun::find() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

FfmpegGrabRun::Result FfmpegGrabRun::run(const std::string& ffmpeg, const std::string& display,
                                         pid_t xServer, int width, int height, int fps,
                                         const std::vector<std::string>& outputArguments,
                                         std::chrono::seconds warmUp,
                                         std::chrono::seconds measured) {
  std::vector<std::string> arguments =
      commandLine(ffmpeg, display, width, height, fps, outputArguments, warmUp + measured);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int progressPipe[2];
  int logPipe[2];
  if (pipe2(progressPipe, O_CLOEXEC) != 0) return failed("no pipe");
  if (pipe2(logPipe, O_CLOEXEC) != 0) {
    close(progressPipe[0]);
    close(progressPipe[1]);
    return failed("no pipe");
  }
  const Clock::time_point started = Clock::now();
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(progressPipe[1], STDOUT_FILENO);
    dup2(logPipe[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(progressPipe[1]);
  close(logPipe[1]);
  if (child < 0) {
    close(progressPipe[0]);
    close(logPipe[0]);
    return failed("fork failed");
  }

  OutputParser parser(started + warmUp, child, xServer);
  LineReader progress(progressPipe[0]);
  LineReader log(logPipe[0]);
  bool progressOpen = true;
  bool logOpen = true;
  std::string failure;
  const auto deadline = started + warmUp + measured + kGrace;
  while (progressOpen || logOpen) {
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      failure = "ffmpeg did not finish in time";
      break;
    }
    std::array<pollfd, 2> waiting{
        {{progress.descriptor(), POLLIN, 0}, {log.descriptor(), POLLIN, 0}}};
    if (!progressOpen) waiting[0].fd = -1;
    if (!logOpen) waiting[1].fd = -1;
    if (poll(waiting.data(), waiting.size(), 200) <= 0) continue;
    const auto now = Clock::now();
    if (waiting[0].revents != 0) {
      progressOpen =
          progress.readAvailable([&](const std::string& line) { parser.progressLine(line, now); });
    }
    if (waiting[1].revents != 0) {
      logOpen = log.readAvailable([&](const std::string& line) { parser.logLine(line, now); });
    }
  }
  close(progressPipe[0]);
  close(logPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    failure = "ffmpeg failed (status " + std::to_string(status) + ")";
  }
  return parser.result(std::move(failure));
}

}  // namespace orva::bench
