#include "media/flow_controller.h"

#include <algorithm>

namespace orva {
namespace {

// The baseline may rise (towards the smoothed latency) once per this long, by at most a fifth.
constexpr std::uint64_t kBaselineRiseMicros = 10'000'000;
constexpr double kBaselineRise = 1.2;
// After a lowering the rate holds this long before it may climb again.
constexpr std::uint64_t kIncreaseHoldMicros = 3'000'000;
// The gate parked this many pictures over waiting ones: the stream is behind, whatever the
// latency says.
constexpr int kDropsForDecrease = 3;
constexpr double kSmoothing = 0.15;

// Time between two readings of the uptime clock; a reading from before `since` counts as none.
std::uint64_t elapsedMicros(std::uint64_t since, std::uint64_t now) {
  return now > since ? now - since : 0;
}

}  // namespace

void FlowController::reset(std::int64_t maxBitrate, int fps, std::uint64_t nowMicros) {
  inFlight_.clear();
  maxBitrate_ = maxBitrate;
  minBitrate_ = maxBitrate < 8'000'000 ? 1'000'000 : maxBitrate / 8;
  fps_ = fps < 2 ? 1 : fps;
  targetBitrate_ = static_cast<std::int64_t>(static_cast<double>(maxBitrate) * 0.7);
  smoothedLatencyMs_ = 0;
  baselineMs_ = kUnknownBaseline;
  baselineResetMicros_ = nowMicros;
  dropsSinceAdjust_ = 0;
  lastDecreaseMicros_ = 0;
}

std::optional<double> FlowController::ack(std::uint32_t frameID, std::uint64_t nowMicros) {
  const auto found = inFlight_.find(frameID);
  if (found == inFlight_.end()) return std::nullopt;
  const std::uint64_t startMicros = found->second.startMicros;
  // The phone acknowledges in order: anything older that is still here was shown, or skipped.
  inFlight_.erase(inFlight_.begin(), std::next(found));

  const double sampleMs = static_cast<double>(elapsedMicros(startMicros, nowMicros)) / 1000;
  smoothedLatencyMs_ = smoothedLatencyMs_ == 0
                           ? sampleMs
                           : (1 - kSmoothing) * smoothedLatencyMs_ + kSmoothing * sampleMs;
  followBaseline(sampleMs, nowMicros);
  return sampleMs;
}

// Follows every new low at once but rises only slowly, so a queue that builds up over a few
// seconds still shows as excess latency instead of becoming the new normal.
void FlowController::followBaseline(double sampleMs, std::uint64_t nowMicros) {
  double candidate = baselineMs_;
  if (elapsedMicros(baselineResetMicros_, nowMicros) > kBaselineRiseMicros) {
    baselineResetMicros_ = nowMicros;
    candidate = std::min(smoothedLatencyMs_, baselineMs_ * kBaselineRise);
  }
  baselineMs_ = std::min(sampleMs, candidate);
}

std::optional<std::int64_t> FlowController::adjust(std::uint64_t nowMicros) {
  const int drops = dropsSinceAdjust_;
  dropsSinceAdjust_ = 0;
  if (drops >= kDropsForDecrease) return decrease(nowMicros);

  const double excessMs = baselineMs_ == kUnknownBaseline ? 0 : smoothedLatencyMs_ - baselineMs_;
  if (excessMs > std::max(1.5 * baselineMs_, 30.0)) return decrease(nowMicros);
  return increase(nowMicros);
}

std::optional<std::int64_t> FlowController::decrease(std::uint64_t nowMicros) {
  // Noted even when the target is already at the floor: the climb waits either way.
  lastDecreaseMicros_ = nowMicros;
  const auto lowered =
      std::max(static_cast<std::int64_t>(static_cast<double>(targetBitrate_) * 0.75), minBitrate_);
  if (lowered == targetBitrate_) return std::nullopt;
  targetBitrate_ = lowered;
  return targetBitrate_;
}

std::optional<std::int64_t> FlowController::increase(std::uint64_t nowMicros) {
  if (elapsedMicros(lastDecreaseMicros_, nowMicros) <= kIncreaseHoldMicros) return std::nullopt;
  if (targetBitrate_ >= maxBitrate_) return std::nullopt;
  targetBitrate_ =
      std::min(maxBitrate_, static_cast<std::int64_t>(static_cast<double>(targetBitrate_) * 1.1));
  return targetBitrate_;
}

}  // namespace orva
