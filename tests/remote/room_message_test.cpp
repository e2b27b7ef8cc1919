#include "remote/room_message.h"

#include <gmock/gmock.h>

#include "platform/settings/settings.h"
#include "remote/rendezvous_policy.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

const std::string kID = "0123456789abcdef";
const std::string kBox = "AQID-_8";

struct FrameCase {
  const char* name;
  std::string text;
  std::optional<RoomMessage> expected;
};

class RoomFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(RoomFrames, DecodeAsTheRoomSaysOrNotAtAll) {
  EXPECT_EQ(RoomMessage::decode(GetParam().text), GetParam().expected) << GetParam().name;
}

std::string offerFrame(const std::string& id, const std::string& box) {
  return R"({"box":")" + box + R"(","id":")" + id + R"(","t":"offer"})";
}

// A forget frame of exactly `size` bytes.
std::string paddedForget(std::size_t size) {
  const std::string head = R"({"t":"forget","pad":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoomFrames,
    testing::Values(
        FrameCase{"offer", offerFrame(kID, kBox), RoomMessage::offer(kID, kBox)},
        FrameCase{"answer", R"({"t":"answer","id":"0123456789abcdef","box":"AQID-_8"})",
                  RoomMessage::answer(kID, kBox)},
        FrameCase{"keys in any order, with blanks",
                  R"( { "t" : "offer" , "box" : "AQID-_8" , "id" : "0123456789abcdef" } )",
                  RoomMessage::offer(kID, kBox)},
        FrameCase{"forget", R"({"t":"forget"})", RoomMessage::forget()},
        FrameCase{"forget with an id", R"({"id":"nonsense","t":"forget"})", RoomMessage::forget()},
        FrameCase{"upper-case id", offerFrame("0123456789ABCDEF", kBox), std::nullopt},
        FrameCase{"15-character id", offerFrame(kID.substr(1), kBox), std::nullopt},
        FrameCase{"17-character id", offerFrame(kID + "0", kBox), std::nullopt},
        FrameCase{"id not hex", offerFrame("0123456789abcdeg", kBox), std::nullopt},
        FrameCase{"id a number", R"({"box":"AQID","id":1234567890123456,"t":"offer"})",
                  std::nullopt},
        FrameCase{"empty box", offerFrame(kID, ""), std::nullopt},
        FrameCase{"box with =", offerFrame(kID, "AQ=="), std::nullopt},
        FrameCase{"box of 1024 characters", offerFrame(kID, std::string(1024, 'A')),
                  RoomMessage::offer(kID, std::string(1024, 'A'))},
        FrameCase{"box of 1025 characters", offerFrame(kID, std::string(1025, 'A')), std::nullopt},
        FrameCase{"no box", R"({"id":"0123456789abcdef","t":"offer"})", std::nullopt},
        FrameCase{"no t", R"({"box":"AQID","id":"0123456789abcdef"})", std::nullopt},
        FrameCase{"t not a text", R"({"box":"AQID","id":"0123456789abcdef","t":1})", std::nullopt},
        FrameCase{"other kind", R"({"box":"AQID","id":"0123456789abcdef","t":"hello"})",
                  std::nullopt},
        FrameCase{"array", R"([{"t":"forget"}])", std::nullopt},
        FrameCase{"not json", "ping", std::nullopt},
        FrameCase{"2049 bytes", paddedForget(2049), std::nullopt},
        FrameCase{"2048 bytes", paddedForget(2048), RoomMessage::forget()}));

TEST(RoomFrames, EncodeCompactlyWithSortedKeys) {
  EXPECT_EQ(RoomMessage::answer(kID, kBox).encoded(),
            R"({"box":"AQID-_8","id":"0123456789abcdef","t":"answer"})");
  EXPECT_EQ(RoomMessage::offer(kID, kBox).encoded(),
            R"({"box":"AQID-_8","id":"0123456789abcdef","t":"offer"})");
  EXPECT_EQ(RoomMessage::forget().encoded(), R"({"t":"forget"})");
  EXPECT_EQ(RoomMessage::decode(RoomMessage::answer(kID, kBox).encoded()),
            RoomMessage::answer(kID, kBox));
}

TEST(RoomFrames, ATextThatIsNoUTF8EncodesToNothing) {
  EXPECT_EQ(RoomMessage::answer(kID, "\xff").encoded(), "");
}

// --- the policy ---

struct URLCase {
  const char* base;
  const char* expected;
};

class RoomURL : public testing::TestWithParam<URLCase> {};

TEST_P(RoomURL, AppendsTheRoomPathAndChoosesPlainOnlyForLoopback) {
  const auto base = net::Url::parse(GetParam().base);
  ASSERT_TRUE(base.has_value()) << GetParam().base;
  EXPECT_EQ(RendezvousPolicy::hostURL("0123456789abcdef0123456789abcdef", *base),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoomURL,
    testing::Values(
        URLCase{"https://rendezvous.orva.example/",
                "wss://rendezvous.orva.example/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"https://rendezvous.orva.example",
                "wss://rendezvous.orva.example/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"https://example.net:8443/api",
                "wss://example.net:8443/api/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"https://example.net/api/",
                "wss://example.net/api/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"HTTPS://Example.NET/",
                "wss://Example.NET/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"http://127.0.0.1:8080/",
                "ws://127.0.0.1:8080/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"http://127.8.9.10/x",
                "ws://127.8.9.10/x/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"http://[::1]:9000/", "ws://[::1]:9000/v1/r/0123456789abcdef0123456789abcdef/host"},
        // No token crosses a network in the clear, not even to a name that means loopback.
        URLCase{"http://localhost:8080/",
                "wss://localhost:8080/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"http://192.168.1.5:8080/",
                "wss://192.168.1.5:8080/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"http://rendezvous.orva.example/",
                "wss://rendezvous.orva.example/v1/r/0123456789abcdef0123456789abcdef/host"},
        URLCase{"https://example.net/api?region=eu",
                "wss://example.net/api/v1/r/0123456789abcdef0123456789abcdef/host?region=eu"}));

TEST(RendezvousPolicy, TheHostHeadersCarryTheHostTokenAndTheGuestHash) {
  const RendezvousKeys keys(Bytes(32, 7));
  EXPECT_THAT(RendezvousPolicy::hostHeaders(keys),
              testing::ElementsAre(testing::Pair("Authorization", "ORVA-Host " + keys.hostToken),
                                   testing::Pair("X-ORVA-Guest", keys.guestHash),
                                   testing::Pair("X-ORVA-Version", "1")));
}

TEST(RendezvousPolicy, WaitsLongerWithEachFailureAndRespectsRefusals) {
  const std::vector<Duration> expected = {1s, 2s, 5s, 10s, 30s, 60s, 120s, 300s, 300s, 300s};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int failures = static_cast<int>(i) + 1;
    EXPECT_EQ(RendezvousPolicy::reconnectDelay(failures, std::nullopt), expected[i]) << failures;
    EXPECT_EQ(RendezvousPolicy::reconnectDelay(failures, 500), expected[i]) << failures;
    EXPECT_EQ(RendezvousPolicy::reconnectDelay(failures, 403), 3600s) << failures;
    EXPECT_EQ(RendezvousPolicy::reconnectDelay(failures, 429), 60s) << failures;
  }
  EXPECT_EQ(RendezvousPolicy::reconnectDelay(0, std::nullopt), 1s);
  EXPECT_EQ(RendezvousPolicy::reconnectDelay(-3, std::nullopt), 1s);
}

TEST(RendezvousPolicy, ABoxIsOneTo1024CharactersOfBase64URL) {
  EXPECT_TRUE(RendezvousPolicy::validBox("AQ"));
  EXPECT_TRUE(RendezvousPolicy::validBox(std::string(1024, '_')));
  EXPECT_FALSE(RendezvousPolicy::validBox(""));
  EXPECT_FALSE(RendezvousPolicy::validBox(std::string(1025, '_')));
  EXPECT_FALSE(RendezvousPolicy::validBox("AQ=="));
  EXPECT_FALSE(RendezvousPolicy::validBox("A"));
}

struct BaseCase {
  std::optional<std::string> stored;
  std::optional<std::string> argument;
  const char* expected;
  bool complaint;
};

class RendezvousBase : public testing::TestWithParam<BaseCase> {};

TEST_P(RendezvousBase, ComesFromTheSettingOrTheDefault) {
  const auto& c = GetParam();
  test::TempDir folder;
  std::vector<std::string> arguments;
  if (c.argument) arguments = {"-rendezvousURL", *c.argument};
  Settings settings(folder / "settings.json", ArgumentDomain::parse(arguments));
  if (c.stored) settings.set("rendezvousURL", *c.stored);
  test::LogCapture logs;
  EXPECT_EQ(RendezvousPolicy::baseURL(settings).text, c.expected);
  const auto lines = logs.messages(LogCategory::punch);
  EXPECT_EQ(lines.size(), c.complaint ? 1u : 0u);
  if (c.stored) {
    for (const auto& line : lines) {
      EXPECT_EQ(line.find(*c.stored), std::string::npos) << "the value stays out";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RendezvousBase,
    testing::Values(
        BaseCase{std::nullopt, std::nullopt, "https://rendezvous.orva.example/", false},
        BaseCase{"https://rdv.example.net/base", std::nullopt, "https://rdv.example.net/base",
                 false},
        BaseCase{"http://127.0.0.1:9000/", std::nullopt, "http://127.0.0.1:9000/", false},
        BaseCase{"https://stored.example/", "https://argument.example/",
                 "https://argument.example/", false},
        BaseCase{"ftp://files.example/", std::nullopt, "https://rendezvous.orva.example/", true},
        BaseCase{"wss://direct.example/", std::nullopt, "https://rendezvous.orva.example/", true},
        BaseCase{"not a url", std::nullopt, "https://rendezvous.orva.example/", true},
        BaseCase{"https://", std::nullopt, "https://rendezvous.orva.example/", true}));

}  // namespace
}  // namespace orva
