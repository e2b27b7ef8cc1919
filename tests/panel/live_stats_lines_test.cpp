// The stream's numbers in the details section: written as C writes them, with a point under any
// locale.
#include <gmock/gmock.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/model/live_stats_lines.h"
#include "support/german_locale.h"

namespace orva {
namespace {

using testing::ElementsAre;

HostLiveStats streaming() {
  HostLiveStats stats;
  stats.resolution = "2560×1600";
  stats.fps = 29.6f;
  stats.mbps = 12.34;
  stats.targetMbps = 40;
  stats.latencyMs = 18.2f;
  stats.encodeMs = 4.24f;
  stats.dropped = 3;
  return stats;
}

TEST(LiveStatsLines, WriteTheStreamsNumbers) {
  EXPECT_EQ(framesPerSecondText(29.6), "30 fps");
  EXPECT_EQ(bitRateText(12.34, 40), "12.3/40 Mbps");
  EXPECT_EQ(roundTripText(18.2, 4.24), "18 · 4.2 ms");
  EXPECT_EQ(framesPerSecondText(0), "0 fps");
  EXPECT_EQ(bitRateText(0, 0), "0.0/0 Mbps");
}

// The writing must be printf's in the C locale to the digit, rounding included: exact halves go
// to the even neighbour, and a float is widened before it is rounded (0.15f is a little above
// 0.15).
TEST(LiveStatsLines, RoundAsCDoes) {
  // Halves a double holds exactly go to even: 0.5 gives "0", while 1.5 and 2.5 both give "2", and
  // 0.25 gives "0.2". 0.15 is stored slightly low and gives "0.1", but its float form widens to
  // slightly more and gives "0.2". Negative values that round to zero keep their sign, as in "-0".
  const double values[] = {0.5,
                           1.5,
                           2.5,
                           0.05,
                           0.15,
                           0.25,
                           static_cast<float>(0.15),
                           -0.4,
                           -0.04,
                           99.95,
                           1e15,
                           1e300,
                           -0.0,
                           1234567.891,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // A null second argument only queries the locale. snprintf follows LC_NUMERIC, so under another
  // locale the expected strings themselves could carry a comma.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  for (const double value : values) {
    // 1e300 takes 301 digits before the point, so 400 bytes hold the whole text with its decimal
    // and terminator. A shorter buffer would cut the expected string.
    std::array<char, 400> zero{};
    std::array<char, 400> one{};
    std::snprintf(zero.data(), zero.size(), "%.0f", value);
    std::snprintf(one.data(), one.size(), "%.1f", value);
    // Comparing text rather than numbers lets NaN and negative zero be checked too, since NaN
    // never equals itself and -0.0 equals 0.0.
    EXPECT_EQ(framesPerSecondText(value), std::string(zero.data()) + " fps") << value;
    // The two precisions swap places between the writers: a bit rate has one decimal first and a
    // whole target after, a round trip is whole with one decimal after it.
    EXPECT_EQ(bitRateText(value, value),
              std::string(one.data()) + "/" + std::string(zero.data()) + " Mbps")
        << value;
    EXPECT_EQ(roundTripText(value, value),
              std::string(zero.data()) + " · " + std::string(one.data()) + " ms")
        << value;
  }
}

// A German desktop writes "12,3" with printf; the panel still writes "12.3".
TEST(LiveStatsLines, KeepThePointUnderAGermanLocale) {
  const auto& german = test::GermanLocale::shared();
  ASSERT_TRUE(german.ready()) << german.problem();
  // The scope is a named local so that it lasts to the end of the test; a temporary would be gone
  // before the first number is written.
  const test::GermanLocale::Scope scope(german);
  ASSERT_TRUE(scope.active());
  std::array<char, 16> printed{};
  std::snprintf(printed.data(), printed.size(), "%.1f", 12.3);
  ASSERT_STREQ(printed.data(), "12,3") << "the locale is not German: this test proves nothing";

  EXPECT_EQ(bitRateText(12.3, 40), "12.3/40 Mbps");
  EXPECT_EQ(roundTripText(18, 4.2), "18 · 4.2 ms");
  EXPECT_EQ(framesPerSecondText(59.94), "60 fps");
  const Texts korean;
  // Goes through the cells as well as the single writers, so a number formatted on the way by a
  // locale-bound call would show up here.
  const auto cells = liveStatsCells(streaming(), MacMenuState::Sound::toPhone, korean);
  EXPECT_EQ(cells[2].value, "12.3/40 Mbps");
  EXPECT_EQ(cells[3].value, "18 · 4.2 ms");
  EXPECT_EQ(cells[4].value, "3");
}

// ElementsAre fixes the count and the order as well as the contents. Other tests pick cells by
// index (2 bit rate, 3 round trip, 4 dropped frames), so a reordering has to change them too. The
// last field is false just for the sound, whose value is a word and not a figure.
TEST(LiveStatsCells, SixInTheirOrderTheSoundInTheSystemFont) {
  const Texts korean;
  EXPECT_THAT(liveStatsCells(streaming(), MacMenuState::Sound::toPhone, korean),
              ElementsAre(LiveStatsCell{"해상도", "2560×1600", true},
                          LiveStatsCell{"프레임", "30 fps", true},
                          LiveStatsCell{"전송", "12.3/40 Mbps", true},
                          LiveStatsCell{"왕복 · 인코딩", "18 · 4.2 ms", true},
                          LiveStatsCell{"건너뛴 프레임", "3", true},
                          LiveStatsCell{"소리", "아이폰으로", false}));

  HostLiveStats many = streaming();
  // The largest 32-bit unsigned value: passing through a signed 32-bit integer would turn it into
  // -1.
  many.dropped = 4294967295u;
  EXPECT_EQ(liveStatsCells(many, MacMenuState::Sound::off, korean)[4].value, "4294967295");
}

TEST(LiveStatsCells, EnglishTitlesKeepTheValues) {
  const Texts& english = test::textsIn(test::Language::english);
  const Texts korean;
  const auto inEnglish = liveStatsCells(streaming(), MacMenuState::Sound::unavailable, english);
  const auto inKorean = liveStatsCells(streaming(), MacMenuState::Sound::unavailable, korean);
  // Must stop the test on a mismatch, because the loop indexes both lists with the size of one.
  ASSERT_EQ(inEnglish.size(), inKorean.size());
  for (std::size_t index = 0; index < inEnglish.size(); ++index) {
    EXPECT_NE(inEnglish[index].title, inKorean[index].title)
        << "untranslated: " << inKorean[index].title;
    // The last cell is left out because its value, the sound's state, is translated as well; it is
    // checked by its English word after the loop.
    if (index + 1 < inEnglish.size()) {
      EXPECT_EQ(inEnglish[index].value, inKorean[index].value);
    }
  }
  EXPECT_EQ(inEnglish.back().value, "Unavailable");
}

}  // namespace
}  // namespace orva
