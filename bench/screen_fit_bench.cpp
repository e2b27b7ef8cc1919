// How soon a phone sees the desktop in its shape, and back: the whole host on an Xorg with the
// dummy driver of the bench's own (DUMMY0 at 1920×1080), a test phone watching in H.264. Each round
// asks for a 393×852 phone's fit and times it to the first key frame of the fitted stream, then
// turns fit off and times it to the first 1920×1080 key frame; rounds wait out the 2 s after a
// put-back in which no virtual display is made. Medians and 90th percentiles beside the 1.6 s
// that making a fit pauses by design.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "private_xorg_server.h"
#include "support/temp_dir.h"
#include "whole_host_run.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 10;
constexpr std::pair<std::uint16_t, std::uint16_t> kPhone{393, 852};
// What fills DUMMY0 in the phone's shape; the bench's phone asks for high quality, which streams
// it whole.
constexpr std::uint16_t kFittedWidth = 2342;
constexpr std::uint16_t kFittedHeight = 1080;
constexpr double kPausesByDesignMs = 1600;
constexpr double kFitTargetMs = 2500;
constexpr double kBackTargetMs = 1500;

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(share * values.size())) - 1;
  return values[std::min(index, values.size() - 1)];
}

void report(const char* what, const std::vector<double>& times, double target) {
  const double median = percentile(times, 0.5);
  std::printf("%-36s median %7.1f ms  p90 %7.1f ms  (%zu rounds; target median < %.0f ms: %s)\n",
              what, median, percentile(times, 0.9), times.size(), target,
              median < target ? "met" : "NOT met");
}

}  // namespace

int main() {
  orva::x11::test::PrivateXorgServer server;
  if (server.displayName().empty()) {
    std::fprintf(stderr, "Xorg with the dummy driver did not start\n");
    return 1;
  }
  // The whole host's desktop is the process's display; the layout it keeps goes to a folder of
  // the bench's own.
  orva::test::TempDir state;
  setenv("DISPLAY", server.displayName().c_str(), 1);
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  orva::bench::WholeHostRun run(server.displayName(), server.pid(), true);
  if (!run.failure().empty()) {
    std::fprintf(stderr, "%s\n", run.failure().c_str());
    return 1;
  }
  const auto login = run.login(orva::VideoCodec::h264);
  if (!login.failure.empty()) {
    std::fprintf(stderr, "%s\n", login.failure.c_str());
    return 1;
  }
  std::printf("Xorg + dummy %s, DUMMY0 1920x1080; phone 393x852, H.264; %d rounds\n",
              server.displayName().c_str(), kRounds);
  std::vector<double> fits;
  std::vector<double> backs;
  for (int round = 0; round < kRounds; ++round) {
    std::this_thread::sleep_for(2100ms);  // past the rest after the last put-back
    const double fit = run.fitRound(kPhone, kFittedWidth, kFittedHeight);
    std::this_thread::sleep_for(500ms);
    const double back = run.fitRound(std::nullopt, 1920, 1080);
    std::printf("round %2d: fit %7.1f ms, back %7.1f ms\n", round + 1, fit, back);
    if (std::isnan(fit) || std::isnan(back)) {
      std::fprintf(stderr, "a round did not end in the stream it asked for\n");
      return 1;
    }
    fits.push_back(fit);
    backs.push_back(back);
  }
  report("fit request -> first fitted frame", fits, kFitTargetMs);
  report("fit off -> first 1920x1080 frame", backs, kBackTargetMs);
  std::printf("pauses making a fit takes by design: %.0f ms\n", kPausesByDesignMs);
  run.leave();
  return 0;
}
