// The registered phones' words: the count on the card, when each phone was last seen, and which
// row is the phone logged in now, in Korean and English, with and without a region.
#include "panel/model/device_texts.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "menu_texts_fixture.h"
#include "panel/model/app_language.h"

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using test::Language;

// A fixed instant, 2024-04-17 15:30 UTC, so no expected text depends on the day the tests run. The
// formatters below count in UTC too, which keeps the dates exact: pairing three days earlier falls
// on 2024-04-14.
const Date kNow = sys_days{2024y / April / 17} + 15h + 30min;
const Date kPairedAt = kNow - days(3);

// `seenAgo` counts back from `kNow`: 1h gives a last sighting at 14:30, and a negative value gives
// one later than `kNow`. With none, `lastSeen` stays empty and `pairedAt` is the only time the
// device carries.
PairedDevice phone(std::string id, std::string name, std::optional<Duration> seenAgo) {
  return PairedDevice{.id = std::move(id),
                      .name = std::move(name),
                      .installID = "",
                      .key = Bytes(32, 1),
                      .pairedAt = kPairedAt,
                      .lastSeen = seenAgo ? std::optional(kNow - *seenAgo) : std::nullopt};
}

// The panel's formatter for the language of `table` and a user of `lang`, counting in UTC.
RelativeDateFormatter formatterFor(const Texts& table, std::string lang) {
  // The locale is chosen from two things, the localizations the table offers and the user's LANG,
  // so a test can set them at odds with each other.
  return RelativeDateFormatter(
      AppLanguage::locale(AppLanguage::localizationsOf(table), {.lang = std::move(lang)}), "UTC");
}

// Zero has a sentence of its own with no number in it; other counts are put into the counting
// sentence.
TEST(RegisteredPhonesText, SaysNoneOrCountsThePhones) {
  const Texts& korean = test::textsIn(Language::korean);
  const Texts& english = test::textsIn(Language::english);
  EXPECT_EQ(registeredPhonesText(0, korean), "등록된 아이폰 없음");
  EXPECT_EQ(registeredPhonesText(1, korean), "등록된 아이폰 1대");
  EXPECT_EQ(registeredPhonesText(12, korean), "등록된 아이폰 12대");
  EXPECT_EQ(registeredPhonesText(0, english), "No iPhones registered");
  EXPECT_EQ(registeredPhonesText(2, english), "Registered iPhones: 2");
}

struct LastSeenCase {
  const char* name;
  std::optional<Duration> seenAgo;  // none: never seen since pairing (3 days ago)
  const char* korean;
  const char* english;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `LastSeenCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const LastSeenCase& tc, std::ostream* out) { *out << tc.name; }

class LastSeen : public testing::TestWithParam<LastSeenCase> {};

TEST_P(LastSeen, SaysJustNowOrHowLongAgoInTheTablesLanguageWithOrWithoutARegion) {
  const PairedDevice device = phone("aa", "iPhone", GetParam().seenAgo);
  const Texts& korean = test::textsIn(Language::korean);
  const Texts& english = test::textsIn(Language::english);
  // Each table also meets the LANG of the other language, and the expected words stay those of the
  // table: a Korean table under en_US still reads Korean throughout.
  for (const char* lang : {"", "ko_KR.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(std::string("LANG=") + lang);
    EXPECT_EQ(lastSeenText(device, kNow, formatterFor(korean, lang), korean), GetParam().korean);
    EXPECT_EQ(lastSeenText(device, kNow, formatterFor(english, lang), english), GetParam().english);
  }
}

// 59s and 60s stand on either side of the limit where "just connected" gives way to a counted
// time. Minus five minutes puts the sighting at 15:35, after `kNow`, and still reads as just
// connected. Ten days come out as one whole week. The phone never seen is counted from its
// pairing, with a different verb.
INSTANTIATE_TEST_SUITE_P(
    Sightings, LastSeen,
    testing::Values(
        LastSeenCase{"ThirtySecondsAgo", 30s, "방금 연결", "Just connected"},
        LastSeenCase{"FiftyNineSecondsAgo", 59s, "방금 연결", "Just connected"},
        LastSeenCase{"InTheFuture", -5min, "방금 연결", "Just connected"},
        LastSeenCase{"AMinuteAgo", 60s, "마지막 연결 1분 전", "Last connected 1 min. ago"},
        LastSeenCase{"AnHourAgo", 1h, "마지막 연결 1시간 전", "Last connected 1 hr. ago"},
        LastSeenCase{"TenDaysAgo", days(10), "마지막 연결 1주 전", "Last connected 1 wk. ago"},
        LastSeenCase{"NeverSeen", std::nullopt, "등록 3일 전", "Registered 3 days ago"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LastSeenText, TheRegionChoosesTheWordsWithinALanguage) {
  const Texts& english = test::textsIn(Language::english);
  const PairedDevice device = phone("aa", "iPhone", 1h);
  // British English writes "hr" without the full stop that the en_US case above has, though both
  // use the same English table.
  EXPECT_EQ(lastSeenText(device, kNow, formatterFor(english, "en_GB.UTF-8"), english),
            "Last connected 1 hr ago");
}

TEST(LastSeenText, APhoneNeverSeenButJustPairedIsNotJustConnected) {
  PairedDevice device = phone("aa", "iPhone", std::nullopt);
  // Ten seconds is well under the minute that reads "just connected" for a sighting, so this shows
  // that a pairing time is not taken for one.
  device.pairedAt = kNow - 10s;
  const Texts& korean = test::textsIn(Language::korean);
  EXPECT_EQ(lastSeenText(device, kNow, formatterFor(korean, ""), korean), "등록 10초 전");
}

TEST(LastSeenText, WithoutICUsWordsTheDayIsGiven) {
  const Texts& korean = test::textsIn(Language::korean);
  const RelativeDateFormatter broken("", "UTC");
  // An assertion that stops the test, since the dates below are expected only from a formatter
  // that has failed. They are plain subtraction: April 17 less ten days is the 7th, less three
  // days the 14th.
  ASSERT_TRUE(broken.failure().has_value());
  EXPECT_EQ(lastSeenText(phone("aa", "iPhone", days(10)), kNow, broken, korean),
            "마지막 연결 2024-04-07");
  EXPECT_EQ(lastSeenText(phone("aa", "iPhone", std::nullopt), kNow, broken, korean),
            "등록 2024-04-14");
  // Under a minute the sentence holds no counted time, so it reads the same with a failed
  // formatter.
  EXPECT_EQ(lastSeenText(phone("aa", "iPhone", 30s), kNow, broken, korean), "방금 연결");
}

// Two phones of one name, one of them logged in: only that one's row says so.
class DeviceDetail : public testing::Test {
 protected:
  // The client's name fits both phones, so only the device ID "bb" can tell the rows apart.
  DeviceDetail() {
    state.connectedClient = "iPhone";
    state.connectedDeviceID = "bb";
  }

  // Reads `state` at the moment of the call, so a test may change it between two calls.
  std::string detail(const PairedDevice& device, const Texts& texts) const {
    return deviceDetail(device, state, kNow, formatterFor(texts, "ko_KR.UTF-8"), texts);
  }

  // The two sightings differ, 1h and 2h, so a row showing the other phone's time would fail.
  const PairedDevice away = phone("aa", "iPhone", 1h);
  const PairedDevice here = phone("bb", "iPhone", 2h);
  MacMenuState state;
};

TEST_F(DeviceDetail, OnlyTheLoggedInPhonesRowReadsConnectedNow) {
  const Texts& korean = test::textsIn(Language::korean);
  EXPECT_EQ(detail(away, korean), "마지막 연결 1시간 전");
  EXPECT_EQ(detail(here, korean), "지금 연결됨");

  state.connectedFromOutside = true;
  EXPECT_EQ(detail(away, korean), "마지막 연결 1시간 전");
  EXPECT_EQ(detail(here, korean), "지금 연결됨 · 밖에서");
}

TEST_F(DeviceDetail, ReadsConnectedNowInEnglish) {
  const Texts& english = test::textsIn(Language::english);
  EXPECT_EQ(detail(away, english), "Last connected 1 hr. ago");
  EXPECT_EQ(detail(here, english), "Connected now");
  state.connectedFromOutside = true;
  EXPECT_EQ(detail(here, english), "Connected now · from outside");
}

TEST_F(DeviceDetail, APhoneKnownByThePasswordAloneIsNoRegisteredPhone) {
  // `connectedClient` still says "iPhone", the name of both phones. A matching name without an ID
  // must not mark a row, so `here` goes back to its own sighting, two hours ago.
  state.connectedDeviceID.reset();
  const Texts& korean = test::textsIn(Language::korean);
  EXPECT_EQ(detail(away, korean), "마지막 연결 1시간 전");
  EXPECT_EQ(detail(here, korean), "마지막 연결 2시간 전");
}

}  // namespace
}  // namespace orva
