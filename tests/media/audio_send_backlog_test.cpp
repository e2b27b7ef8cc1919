#include "media/audio_send_backlog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orva {
namespace {

struct BacklogCase {
  std::string name;
  std::size_t queued;
  std::int64_t audio;
  std::int64_t video;
  bool drops;
};

TEST(AudioSendBacklog, DropsWhenTheBacklogTakesMoreThanFourTenthsOfASecondToDrain) {
  const std::vector<BacklogCase> cases = {
      // 96,000 + 4,000,000 bit/s: 0.4 s is exactly 204,800 bytes.
      {"at 4.096 Mbit/s, exactly 204,800 bytes still go", 204'800, 96'000, 4'000'000, false},
      {"at 4.096 Mbit/s, one byte more is dropped", 204'801, 96'000, 4'000'000, true},
      {"at 4.096 Mbit/s, a small backlog goes", 1'000, 96'000, 4'000'000, false},
      {"an empty backlog always goes", 0, 96'000, 0, false},
      {"an empty backlog goes whatever the rates", 0, 0, 0, false},
      // The combined rate counts as at least 1,000,000 bit/s: 50,000 bytes.
      {"slow streams drain at 1 Mbit/s: 50,000 bytes go", 50'000, 64'000, 500'000, false},
      {"slow streams drain at 1 Mbit/s: 50,001 bytes are dropped", 50'001, 64'000, 500'000, true},
      {"no video: 50,001 bytes are dropped", 50'001, 96'000, 0, true},
      {"exactly 1 Mbit/s combined", 50'001, 96'000, 904'000, true},
      {"negative rates count as none", 50'001, -5, -1'000'000, true},
      {"a huge backlog is dropped", std::numeric_limits<std::size_t>::max(), 96'000, 4'000'000,
       true},
      {"a huge rate drains anything", 1'000'000'000, std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(AudioSendBacklog::dropsFrame(testCase.queued, testCase.audio, testCase.video),
              testCase.drops)
        << testCase.name;
  }
}

}  // namespace
}  // namespace orva
