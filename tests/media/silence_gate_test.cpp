#include "media/silence_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orva {
namespace {

using Verdict = SilenceGate::Verdict;

constexpr float kQuiet = -120.0f;
constexpr float kLoud = -20.0f;
constexpr double kRate = 48000;

struct Buffer {
  float peakDB;
  std::int64_t frames;
  double sampleRate = kRate;
};

struct GateCase {
  std::string name;
  std::vector<Buffer> buffers;
  std::vector<Verdict> verdicts;
};

std::vector<Verdict> feedAll(SilenceGate& gate, const std::vector<Buffer>& buffers) {
  std::vector<Verdict> verdicts;
  for (const auto& buffer : buffers) {
    verdicts.push_back(gate.feed(buffer.peakDB, buffer.frames, buffer.sampleRate));
  }
  return verdicts;
}

TEST(SilenceGate, WithholdsFromTheBufferThatCompletesThreeTenthsOfASecondOfQuiet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<GateCase> cases = {
      {"0.29 s of quiet, then sound: everything passes",
       {{kQuiet, 4800}, {kQuiet, 4800}, {kQuiet, 4320}, {kLoud, 480}},
       {Verdict::pass, Verdict::pass, Verdict::pass, Verdict::pass}},
      {"the buffer completing 0.3 s and every later quiet one are withheld",
       {{kQuiet, 4800}, {kQuiet, 4800}, {kQuiet, 4800}, {kQuiet, 480}, {kQuiet, 48000}},
       {Verdict::pass, Verdict::pass, Verdict::withhold, Verdict::withhold, Verdict::withhold}},
      {"one buffer of exactly 0.3 s is withheld at once", {{kQuiet, 14400}}, {Verdict::withhold}},
      {"the first sound after withheld quiet resumes, then sound passes",
       {{kQuiet, 14400}, {kLoud, 480}, {kLoud, 480}},
       {Verdict::withhold, Verdict::resume, Verdict::pass}},
      {"exactly -100 dB is sound",
       {{kQuiet, 14400}, {-100.0f, 480}},
       {Verdict::withhold, Verdict::resume}},
      {"a peak that is not a number is sound",
       {{kQuiet, 14400}, {nan, 480}},
       {Verdict::withhold, Verdict::resume}},
      {"sound restarts the count of quiet",
       {{kQuiet, 14000}, {kLoud, 480}, {kQuiet, 14000}},
       {Verdict::pass, Verdict::pass, Verdict::pass}},
      {"with a sample rate of 0 quiet time does not grow",
       {{kQuiet, 48000, 0}, {kQuiet, 48000, -48000}, {kQuiet, 14399}},
       {Verdict::pass, Verdict::pass, Verdict::pass}},
      {"negative frame counts add nothing",
       {{kQuiet, -96000}, {kQuiet, 14399}},
       {Verdict::pass, Verdict::pass}},
      {"quiet at another rate counts in its own seconds",
       {{kQuiet, 2400, 8000}},
       {Verdict::withhold}},
  };
  for (const auto& testCase : cases) {
    SilenceGate gate;
    EXPECT_EQ(feedAll(gate, testCase.buffers), testCase.verdicts) << testCase.name;
  }
}

TEST(SilenceGate, KeepsTrackOfSilenceAndQuietTime) {
  SilenceGate gate;
  EXPECT_FALSE(gate.isSilent());
  EXPECT_EQ(gate.quiet(), 0);
  gate.feed(kQuiet, 4800, kRate);
  EXPECT_DOUBLE_EQ(gate.quiet(), 0.1);
  EXPECT_FALSE(gate.isSilent());
  gate.feed(kQuiet, 9600, kRate);
  EXPECT_TRUE(gate.isSilent());
  gate.feed(kLoud, 480, kRate);
  EXPECT_FALSE(gate.isSilent());
  EXPECT_EQ(gate.quiet(), 0);
}

}  // namespace
}  // namespace orva
