// How a router is known (its gateway key, its short key for the phone), how a router found on the
// network is matched to a remembered place, and how a place name typed on the phone is cleaned.

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/gateway_key.h"
#include "remote/place_match.h"
#include "remote/place_name.h"
#include "remote/remembered_places.h"

namespace orva {
namespace {

using testing::Optional;

// SHA-256 of "orva-gw-v1|a4:91:b1:02:03:04", worked out once outside this program.
constexpr const char* kKeyOfA491B1020304 = "gw:751b058ed3c6e49a";

TEST(GatewayKey, FromBytesIsTheSaltedDigestOfTheColonForm) {
  const std::array<std::uint8_t, 6> mac = {0xA4, 0x91, 0xB1, 0x02, 0x03, 0x04};
  EXPECT_THAT(GatewayKey::from(mac), Optional(std::string(kKeyOfA491B1020304)));
}

struct MacTextCase {
  const char* text;
  std::optional<std::string> key;
};

TEST(GatewayKey, FromTextReadsWhatTheArpToolPrints) {
  const MacTextCase cases[] = {
      {"a4:91:b1:02:03:04", kKeyOfA491B1020304},
      {"a4:91:b1:2:3:4", kKeyOfA491B1020304},  // the tool drops leading zeros
      {"A4-91-B1-02-03-04", kKeyOfA491B1020304},
      {"A4:91:b1-2:03:4", kKeyOfA491B1020304},
      {"a4::91:b1:2:3:4", kKeyOfA491B1020304},  // empty parts are dropped
      {"00:00:00:00:00:00", std::nullopt},
      {"0:0:0:0:0:0", std::nullopt},
      {"ff:ff:ff:ff:ff:ff", std::nullopt},
      {"FF-FF-FF-FF-FF-FF", std::nullopt},
      {"a4:91:b1:02:03", std::nullopt},        // five parts
      {"a4:91:b1:02:03:04:05", std::nullopt},  // seven
      {"a4:91:b1:002:03:04", std::nullopt},    // a three-character part
      {"a4:91:zz:02:03:04", std::nullopt},     // a part that does not read
      {"a4:91:b1:02:03:+4", std::nullopt},
      {"", std::nullopt},
      {"incomplete", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GatewayKey::from(std::string_view(c.text)), c.key) << c.text;
  }
}

TEST(GatewayKey, BytesOtherThanSixOrAllOneValueGiveNone) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0, 0, 0, 0, 0, 0},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0xA4, 0x91, 0xB1, 0x02, 0x03},
      {0xA4, 0x91, 0xB1, 0x02, 0x03, 0x04, 0x05},
      {},
  };
  for (const auto& mac : cases) EXPECT_EQ(GatewayKey::from(mac), std::nullopt) << mac.size();
  // One byte apart from all-zero is a key like any other.
  EXPECT_TRUE(GatewayKey::from(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}).has_value());
}

TEST(RouterKey, IsTheDigestPrefixThePhoneEchoes) {
  // Worked out once outside this program.
  EXPECT_EQ(RememberedPlaces::routerKey("uuid:3e2f6a1c-0000-4000-8000-0000000000aa"),
            "0fcfb8db02813cd1");
  EXPECT_EQ(RememberedPlaces::routerKey(kKeyOfA491B1020304), "62a7887f96b388e4");
}

StoredPlace place(std::string id, std::string udn, std::optional<std::string> gateway = {}) {
  return {std::move(id), std::move(udn), "", "", std::move(gateway)};
}

struct MatchCase {
  const char* name;
  std::optional<std::string> udn;
  std::optional<std::string> gateway;
  std::optional<PlaceMatch::Match> expected;
};

TEST(PlaceMatch, FindsByUPnPNameFirstThenByGatewayKey) {
  const std::vector<StoredPlace> places = {
      place("A", "uuid:router-a", "gw:00000000000000aa"),
      place("B", "gw:00000000000000bb"),  // allowed while its router answered no UPnP
      place("C", "uuid:router-c"),
      place("D", "uuid:router-d", "plain-key"),
  };
  const MatchCase cases[] = {
      {"the UPnP name", "uuid:router-c", "gw:00000000000000aa", PlaceMatch::Match{2, false}},
      {"a new UPnP name with a known gateway", "uuid:renamed", "gw:00000000000000aa",
       PlaceMatch::Match{0, true}},
      {"no UPnP name, the gateway", std::nullopt, "gw:00000000000000aa",
       PlaceMatch::Match{0, false}},
      {"an empty UPnP name counts as none", "", "gw:00000000000000aa", PlaceMatch::Match{0, false}},
      {"a place allowed under the key", std::nullopt, "gw:00000000000000bb",
       PlaceMatch::Match{1, false}},
      {"the router answers UPnP now", "uuid:router-b", "gw:00000000000000bb",
       PlaceMatch::Match{1, true}},
      {"a key without gw: never matches by gateway", "uuid:other", "plain-key", std::nullopt},
      {"unknown everything", "uuid:other", "gw:00000000000000ff", std::nullopt},
      {"nothing given", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceMatch::find(places, c.udn, c.gateway), c.expected) << c.name;
  }
}

TEST(PlaceMatch, TakesTheFirstOfSeveralCandidates) {
  const std::vector<StoredPlace> places = {
      place("A", "uuid:x", "gw:00000000000000aa"),
      place("B", "uuid:y", "gw:00000000000000aa"),
      place("C", "uuid:y"),
  };
  EXPECT_EQ(PlaceMatch::find(places, std::string("uuid:y"), std::nullopt),
            (PlaceMatch::Match{1, false}));
  EXPECT_EQ(PlaceMatch::find(places, std::nullopt, std::string("gw:00000000000000aa")),
            (PlaceMatch::Match{0, false}));
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct NameCase {
  const char* name;
  std::string typed;
  std::optional<std::string> cleaned;
};

TEST(PlaceName, KeepsWhatShowsAndCutsAtTwentyCharacters) {
  const std::string family = "\U0001F46A";
  const std::string flag = "\U0001F1F0\U0001F1F7";
  const std::string joinedFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const NameCase cases[] = {
      {"spaces, a bidirectional override and a line feed", "  \u202EHome\n", "Home"},
      {"25 characters", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
      {"exactly 20", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"only spaces", "     ", std::nullopt},
      {"only controls", "\u200B\t\r\n\u2066", std::nullopt},
      {"empty", "", std::nullopt},
      {"zero-width space and isolate inside", "Ho\u200Bm\u2066e", "Home"},
      {"every listed control",
       "\u200C\u200D\u200E\u200FA\u202A\u202B\u202C\u202D\u2067\u2068\u2069", "A"},
      {"a byte-order mark (Cf)", "\uFEFFHome", "Home"},
      {"inner white space stays", "우리 집", "우리 집"},
      {"white space of other scripts is trimmed", "\u00A0\u3000Home\u2003", "Home"},
      {"Hangul syllables count one each", repeated("집", 25), repeated("집", 20)},
      {"a family emoji counts one", repeated("가", 19) + family + "끝",
       repeated("가", 19) + family},
      {"a flag counts one", repeated("가", 19) + flag + "끝", repeated("가", 19) + flag},
      // The zero-width joiner is a format character: the people of a joined family stand apart.
      {"a joined family loses its joiners", repeated("가", 17) + joinedFamily + "끝",
       repeated("가", 17) + "\U0001F468\U0001F469\U0001F467"},
      {"decomposed Hangul is one character a syllable", repeated("\u1112\u1161\u11AB", 21),
       repeated("\u1112\u1161\u11AB", 20)},
      {"broken UTF-8 shows as the replacement character", "Home\xC3", "Home\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceName::clean(c.typed), c.cleaned) << c.name;
  }
}

}  // namespace
}  // namespace orva
