#include "remote/rendezvous_keys.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "platform/file_io.h"
#include "remote/base64_url.h"
#include "remote/rendezvous_box.h"
#include "remote/rendezvous_message.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;

// Room values and boxes computed apart from this code (python3-cryptography, see
// make_rendezvous_golden.py), which the phone app checks against too.
nlohmann::json golden() {
  std::error_code error;
  const auto text = readWholeFile(ORVA_RENDEZVOUS_GOLDEN, error);
  EXPECT_TRUE(text.has_value()) << error.message();
  return nlohmann::json::parse(text.value_or("{}"));
}

RendezvousMessage messageOf(const nlohmann::json& fields) {
  RendezvousMessage message;
  message.kind = fields.at("kind") == "offer" ? RendezvousKind::offer : RendezvousKind::answer;
  message.timestamp = fields.at("timestamp").get<std::uint64_t>();
  message.nonce = hex(fields.at("nonce").get<std::string>());
  message.mapping = mappingKindFromWire(fields.at("mapping").get<std::uint8_t>());
  message.flags = fields.at("flags").get<std::uint8_t>();
  for (const auto& candidate : fields.at("candidates")) {
    message.candidates.push_back(
        {candidate.at("address").get<std::string>(), candidate.at("port").get<std::uint16_t>()});
  }
  return message;
}

TEST(RendezvousKeysGolden, DeriveTheValuesAnIndependentToolComputed) {
  const auto file = golden();
  ASSERT_EQ(file.at("keys").size(), 2u);
  for (const auto& expected : file.at("keys")) {
    const RendezvousKeys keys(hex(expected.at("secret").get<std::string>()));
    EXPECT_EQ(keys.roomID, expected.at("roomID"));
    EXPECT_EQ(keys.hostToken, expected.at("hostToken"));
    EXPECT_EQ(keys.guestToken, expected.at("guestToken"));
    EXPECT_EQ(keys.guestHash, expected.at("guestHash"));
    EXPECT_EQ(keys.hostHash, expected.at("hostHash"));
    EXPECT_EQ(keys.offerKey, hex(expected.at("offerKey").get<std::string>()));
    EXPECT_EQ(keys.answerKey, hex(expected.at("answerKey").get<std::string>()));
  }
}

TEST(RendezvousKeysGolden, SealsAndOpensTheBoxesAnIndependentToolSealed) {
  const auto file = golden();
  ASSERT_EQ(file.at("boxes").size(), 2u);
  for (const auto& box : file.at("boxes")) {
    const auto& secretOwner = *std::ranges::find_if(
        file.at("keys"), [&](const auto& keys) { return keys.at("roomID") == box.at("room"); });
    const RendezvousKeys keys(hex(secretOwner.at("secret").get<std::string>()));
    const auto message = messageOf(box.at("message"));

    EXPECT_EQ(message.encoded(), hex(box.at("encoded").get<std::string>()));
    EXPECT_EQ(RendezvousBox::aad(keys.roomID, message.kind),
              Bytes(viewOf(box.at("aad").get_ref<const std::string&>()).begin(),
                    viewOf(box.at("aad").get_ref<const std::string&>()).end()));
    EXPECT_EQ(RendezvousBox::seal(message, keys, hex(box.at("boxNonce").get<std::string>())),
              box.at("box"));
    EXPECT_EQ(RendezvousBox::open(box.at("box").get<std::string>(), message.kind, keys), message);
  }
}

TEST(RendezvousKeys, TheSameSecretAlwaysGivesTheSameRoomAndAnotherSecretAnotherRoom) {
  const Bytes secret(32, 0x42);
  Bytes other = secret;
  other[31] ^= 1;
  EXPECT_EQ(RendezvousKeys(secret), RendezvousKeys(secret));
  EXPECT_NE(RendezvousKeys(secret).roomID, RendezvousKeys(other).roomID);
  EXPECT_NE(RendezvousKeys(secret).offerKey, RendezvousKeys(secret).answerKey);
}

TEST(RendezvousKeys, TokensAre43URLSafeCharactersAndTheRoomAndHashesLowercaseHex) {
  // Several secrets, so that "+", "/" and "=" would show up in plain base64 somewhere.
  for (std::uint8_t fill = 0; fill < 16; ++fill) {
    const RendezvousKeys keys(Bytes(32, fill));
    for (const auto& token : {keys.hostToken, keys.guestToken}) {
      EXPECT_EQ(token.size(), 43u);
      EXPECT_EQ(token.find_first_of("=+/"), std::string::npos) << token;
      EXPECT_EQ(Base64URL::decode(token).value_or(Bytes{}).size(), 32u);
    }
    EXPECT_THAT(keys.roomID, testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_THAT(keys.guestHash, testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_THAT(keys.hostHash, testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(keys.offerKey.size(), 32u);
    EXPECT_EQ(keys.answerKey.size(), 32u);
  }
}

TEST(RendezvousKeys, HexAndHashAreLowercaseWithoutSeparators) {
  EXPECT_EQ(RendezvousKeys::hex(hex("00 0a ff 7f")), "000aff7f");
  EXPECT_EQ(RendezvousKeys::hex({}), "");
  EXPECT_EQ(RendezvousKeys::hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct DecodeCase {
  const char* text;
  std::optional<const char*> bytes;  // hex, or nothing when refused
};

class Base64URLDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64URLDecoding, TakesOnlyTheURLAlphabetWithoutFill) {
  const auto& c = GetParam();
  const auto decoded = Base64URL::decode(c.text);
  if (!c.bytes) {
    EXPECT_FALSE(decoded.has_value()) << '"' << c.text << '"';
    return;
  }
  ASSERT_TRUE(decoded.has_value()) << '"' << c.text << '"';
  EXPECT_EQ(*decoded, hex(*c.bytes));
  EXPECT_EQ(Base64URL::encode(*decoded), c.text) << "one text per byte string";
}

INSTANTIATE_TEST_SUITE_P(Table, Base64URLDecoding,
                         testing::Values(DecodeCase{"", ""},                 // empty is empty bytes
                                         DecodeCase{"AQID", "010203"},       // whole groups
                                         DecodeCase{"AQ", "01"},             // remainder 2
                                         DecodeCase{"AQI", "0102"},          // remainder 3
                                         DecodeCase{"-_-_", "fbffbf"},       // the URL symbols
                                         DecodeCase{"AQIDB", std::nullopt},  // 5 characters
                                         DecodeCase{"A", std::nullopt},      // remainder 1
                                         DecodeCase{"AQ==", std::nullopt},   // "=" fill
                                         DecodeCase{"AQI=", std::nullopt},   // "=" fill
                                         DecodeCase{"+/+/", std::nullopt},   // standard symbols
                                         DecodeCase{"AQ+D", std::nullopt},   // "+"
                                         DecodeCase{"AQ/D", std::nullopt},   // "/"
                                         DecodeCase{"AQ ID", std::nullopt},  // a blank
                                         DecodeCase{"AQID\n", std::nullopt},  // a line break
                                         DecodeCase{"AR", std::nullopt},      // spare bits not zero
                                         DecodeCase{"AQJ", std::nullopt}));   // spare bits not zero

TEST(Base64URL, EncodesWithoutFillInTheURLAlphabet) {
  EXPECT_EQ(Base64URL::encode(hex("fb ff")), "-_8");
  EXPECT_EQ(Base64URL::encode(hex("01")), "AQ");
  EXPECT_EQ(Base64URL::encode({}), "");
}

}  // namespace
}  // namespace orva
