#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace orva {

// The video stream's delay-based rate control. It keeps the frames sent but not yet acknowledged
// by the phone, measures each one's round trip, follows a smoothed latency against a slowly
// rising baseline, and on every call of adjust() (every 500 ms while streaming) lowers the target
// bit rate by a quarter, raises it by a tenth, or leaves it. It only decides: times are handed in
// (uptime in microseconds) and the pipeline that owns it applies the result. Confined to the
// pipeline's queue.
class FlowController {
 public:
  // A frame handed to the encoder and not yet acknowledged.
  struct Entry {
    std::uint64_t startMicros = 0;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // No baseline yet: every measured round trip is lower than this.
  static constexpr double kUnknownBaseline = std::numeric_limits<double>::max();

  // Starts a new stream: nothing in flight, nothing measured, the target at 70 % of the maximum.
  void reset(std::int64_t maxBitrate, int fps, std::uint64_t nowMicros);

  // The round trip of an acknowledged frame in milliseconds; nothing (and no change) when the id
  // is not in flight. Older frames still in flight are taken as acknowledged too.
  std::optional<double> ack(std::uint32_t frameID, std::uint64_t nowMicros);

  // The new target bit rate when it changed. Clears the drop count, whatever the outcome.
  std::optional<std::int64_t> adjust(std::uint64_t nowMicros);

  // Forgets a frame that was never sent.
  void cancel(std::uint32_t frameID) { inFlight_.erase(frameID); }

  // The pipeline's gate: frames in flight, and what it may add.
  const std::map<std::uint32_t, Entry>& inFlight() const { return inFlight_; }
  void addInFlight(std::uint32_t frameID, std::uint64_t startMicros) {
    inFlight_.insert_or_assign(frameID, Entry{startMicros});
  }
  // A picture the gate parked over a waiting one since the last adjust().
  void noteDrop() { ++dropsSinceAdjust_; }

  std::int64_t targetBitrate() const { return targetBitrate_; }
  std::int64_t maxBitrate() const { return maxBitrate_; }
  std::int64_t minBitrate() const { return minBitrate_; }
  int fps() const { return fps_; }
  // 0 until the first acknowledgement.
  double smoothedLatencyMs() const { return smoothedLatencyMs_; }
  // kUnknownBaseline until the first acknowledgement.
  double baselineMs() const { return baselineMs_; }
  int dropsSinceAdjust() const { return dropsSinceAdjust_; }

 private:
  void followBaseline(double sampleMs, std::uint64_t nowMicros);
  std::optional<std::int64_t> decrease(std::uint64_t nowMicros);
  std::optional<std::int64_t> increase(std::uint64_t nowMicros);

  std::map<std::uint32_t, Entry> inFlight_;
  std::int64_t targetBitrate_ = 10'000'000;
  std::int64_t maxBitrate_ = 25'000'000;
  std::int64_t minBitrate_ = 1'500'000;
  int fps_ = 60;
  double smoothedLatencyMs_ = 0;
  double baselineMs_ = kUnknownBaseline;
  std::uint64_t baselineResetMicros_ = 0;
  int dropsSinceAdjust_ = 0;
  std::uint64_t lastDecreaseMicros_ = 0;
};

}  // namespace orva
