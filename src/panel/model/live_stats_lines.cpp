#include "panel/model/live_stats_lines.h"

#include <array>
#include <charconv>
#include <system_error>

namespace orva {
namespace {

// printf's "%.<precision>f" in the C locale, never the user's decimal comma.
std::string fixed(double value, int precision) {
  // The longest double in fixed notation, with its sign, point and decimals.
  std::array<char, 330> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  if (result.ec != std::errc{}) return "?";
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string framesPerSecondText(double fps) { return fixed(fps, 0) + " fps"; }

std::string bitRateText(double mbps, double targetMbps) {
  return fixed(mbps, 1) + "/" + fixed(targetMbps, 0) + " Mbps";
}

std::string roundTripText(double latencyMs, double encodeMs) {
  return fixed(latencyMs, 0) + " · " + fixed(encodeMs, 1) + " ms";
}

std::vector<LiveStatsCell> liveStatsCells(const HostLiveStats& stats, MacMenuState::Sound sound,
                                          const Texts& texts) {
  return {
      {texts.lookup("해상도"), stats.resolution, true},
      {texts.lookup("프레임"), framesPerSecondText(stats.fps), true},
      {texts.lookup("전송"), bitRateText(stats.mbps, stats.targetMbps), true},
      {texts.lookup("왕복 · 인코딩"), roundTripText(stats.latencyMs, stats.encodeMs), true},
      {texts.lookup("건너뛴 프레임"), std::to_string(stats.dropped), true},
      {texts.lookup("소리"), title(sound, texts), false},
  };
}

}  // namespace orva
