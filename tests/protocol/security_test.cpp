#include <gmock/gmock.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "protocol/qba_security.h"
#include "protocol/unicode_text.h"
#include "support/hex.h"

namespace orva {
namespace {

using test::hex;
using testing::ElementsAre;

constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

TEST(QBASecurityPassword, HasTwoGroupsOfFourAlphabetSymbolsAndEverySymbolComesUpEvenly) {
  constexpr int kPasswords = 2000;
  std::map<char, int> seen;
  std::set<std::string> distinct;
  for (int i = 0; i < kPasswords; ++i) {
    const auto password = QBASecurity::generatePassword();
    ASSERT_EQ(password.size(), 9u) << password;
    ASSERT_EQ(password[4], '-') << password;
    for (std::size_t at = 0; at < password.size(); ++at) {
      if (at == 4) continue;
      ASSERT_NE(kAlphabet.find(password[at]), std::string_view::npos) << password;
      ++seen[password[at]];
    }
    distinct.insert(password);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kPasswords));

  // 16,000 symbols: 500 expected each, standard deviation about 22. A bias that favours or
  // starves a symbol by a third lands far outside these bounds; chance alone never does.
  ASSERT_EQ(seen.size(), kAlphabet.size());
  for (const auto& [symbol, count] : seen) {
    EXPECT_GT(count, 380) << symbol;
    EXPECT_LT(count, 620) << symbol;
  }
}

struct NormalizeCase {
  const char* name;
  std::string typed;
  std::string canonical;
};

class QBASecurityNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(QBASecurityNormalize, GivesTheCanonicalForm) {
  EXPECT_EQ(QBASecurity::normalize(GetParam().typed), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QBASecurityNormalize,
    testing::Values(
        NormalizeCase{"Canonical", "ABCDEFGH", "ABCDEFGH"},
        NormalizeCase{"AsShown", "ABCD-EFGH", "ABCDEFGH"},
        NormalizeCase{"LowerCaseWithDashAndBlanksAround", " abcd-efgh ", "ABCDEFGH"},
        NormalizeCase{"BlankForTheDash", "abcd efgh", "ABCDEFGH"},
        NormalizeCase{"TabsAndLineBreaks", "\tAB\r\nCD\nEF\tGH\r", "ABCDEFGH"},
        NormalizeCase{"NoBreakSpace", "ABCD\u00A0EFGH", "ABCDEFGH"},
        NormalizeCase{"IdeographicSpace", "ABCD\u3000EFGH", "ABCDEFGH"},
        NormalizeCase{"EmSpaceAndDashes", "--AB\u2003CD--EF GH-", "ABCDEFGH"},
        NormalizeCase{"OnlyADash", "-", ""},
        NormalizeCase{"OnlyBlanksAndDashes", " - \u3000-\t", ""}, NormalizeCase{"Empty", "", ""},
        // Only "-" separates: other dashes are characters of the text, so a wrong password.
        NormalizeCase{"UnicodeHyphenIsKept", "ABCD\u2010EFGH", "ABCD\u2010EFGH"},
        // Full upper-casing, not per-byte: "ß" is two letters, "é" keeps its accent.
        NormalizeCase{"FullUpperCasing", "stra\u00DFe caf\u00E9", "STRASSECAF\u00C9"},
        // A mark on a dash makes it a different character, which stays.
        NormalizeCase{"DashWithAMarkIsKept", "AB-\u0301CD", "AB-\u0301CD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeTextCharacters, SplitsIntoUserPerceivedCharacters) {
  EXPECT_TRUE(UnicodeText::characters("").empty());
  EXPECT_THAT(UnicodeText::characters("a-b"), ElementsAre("a", "-", "b"));
  // A flag, a letter with a combining accent and a CR LF pair are one character each.
  EXPECT_THAT(UnicodeText::characters("\U0001F1EB\U0001F1F7e\u0301\r\nx"),
              ElementsAre("\U0001F1EB\U0001F1F7", "e\u0301", "\r\n", "x"));
}

TEST(UnicodeTextCharacters, WhiteSpaceFollowsTheUnicodeProperty) {
  for (std::string_view blank : {" ", "\t", "\r\n", "\u00A0", "\u2003", "\u3000", "\u2028"}) {
    EXPECT_TRUE(UnicodeText::isWhiteSpace(blank)) << blank;
  }
  // U+200B (zero width space) is a format character, not white space.
  for (std::string_view other : {"", "-", "A", "\u200B", "\u2010"}) {
    EXPECT_FALSE(UnicodeText::isWhiteSpace(other)) << other;
  }
}

// Computed once, independently, from PBKDF2-HMAC-SHA256("ABCDEFGH", "qba-password-key-v1",
// 600,000 rounds, 32 bytes): the phone app derives the same key, so a changed salt or round count
// must fail here.
constexpr const char* kPasswordKeyOfABCDEFGH =
    "affcb33cc93ff6244a90426dff534ce82fd7abb34a59a33c92d61fd8991cc77b";

TEST(QBASecurityDerivePSK, IsThePinnedKeyForEveryWayOfTypingThePassword) {
  const auto shown = QBASecurity::derivePSK("ABCD-EFGH");
  EXPECT_EQ(shown, hex(kPasswordKeyOfABCDEFGH));
  EXPECT_EQ(QBASecurity::derivePSK(" abcd efgh\u3000"), shown);
}

TEST(QBASecurityParameters, OfferTheKeysInOrderWithTheListenerSettings) {
  const std::vector<QBASecurity::PSK> keys = {
      {"qba-v1", Bytes(32, 1)}, {"qba-p:ticket", Bytes(32, 2)}, {"qba-d:device", Bytes(32, 3)}};
  const auto parameters = QBASecurity::parameters(keys);
  EXPECT_EQ(parameters.keys, keys);
  EXPECT_TRUE(parameters.noDelay);
  EXPECT_EQ(parameters.keepAliveIdle, std::chrono::seconds(5));
  EXPECT_EQ(parameters.keepAliveInterval, std::chrono::seconds(2));
  EXPECT_EQ(parameters.keepAliveCount, 3);
  EXPECT_EQ(parameters.connectionTimeout, std::chrono::seconds(8));
  EXPECT_FALSE(parameters.reuseLocalAddress);
  EXPECT_TRUE(QBASecurity::parameters({}).keys.empty());
}

// Shared with the phone app, which opens the door with the same protocol and windows.
TEST(QBASecurityPunchListener, OffersTheDoorProtocolWithTheDoorIdentityAndWindows) {
  const auto identity = std::make_shared<net::CertifiedKey>(Bytes{1, 2}, Bytes{3, 4});
  const auto parameters = QBASecurity::punchListener(identity);
  EXPECT_EQ(parameters.applicationProtocols, std::vector<std::string>{"orva/11"});
  EXPECT_EQ(parameters.identity, identity);
  EXPECT_EQ(parameters.idleTimeout, std::chrono::milliseconds(10'000));
  EXPECT_EQ(parameters.initialMaxData, 16'777'216u);
  EXPECT_EQ(parameters.initialMaxStreamDataBidiLocal, 16'777'216u);
  EXPECT_EQ(parameters.initialMaxStreamDataBidiRemote, 16'777'216u);
  EXPECT_EQ(parameters.initialMaxStreamDataUni, 1'048'576u);
  EXPECT_TRUE(parameters.interactiveVideo);
}

TEST(QBASecurityRandom, KeysAreThirtyTwoFreshBytes) {
  const auto first = QBASecurity::randomKey();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(QBASecurity::randomKey(), first);
}

TEST(QBASecurityRandom, IDsAreThirtyTwoLowercaseHexDigitsUsingEveryDigit) {
  std::set<std::string> ids;
  std::set<char> digits;
  for (int i = 0; i < 100; ++i) {
    const auto id = QBASecurity::randomID();
    ASSERT_EQ(id.size(), 32u) << id;
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    digits.insert(id.begin(), id.end());
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(digits.size(), 16u);
}

TEST(QBASecurityConstantTimeEqual, ComparesWholeByteStrings) {
  const Bytes proof(32, 0x5C);
  Bytes lastBitOff = proof;
  lastBitOff.back() ^= 0x80;
  Bytes firstBitOff = proof;
  firstBitOff.front() ^= 0x01;

  EXPECT_TRUE(QBASecurity::constantTimeEqual({}, {}));
  EXPECT_TRUE(QBASecurity::constantTimeEqual(proof, Bytes(32, 0x5C)));
  EXPECT_FALSE(QBASecurity::constantTimeEqual(Bytes(31, 0x5C), proof));
  EXPECT_FALSE(QBASecurity::constantTimeEqual(firstBitOff, proof));
  EXPECT_FALSE(QBASecurity::constantTimeEqual(proof, lastBitOff));
}

TEST(QBASecurityPairingProof, IsHmacSha256KeyedWithTheChannelKey) {
  // RFC 4231 test case 2: key "Jefe"; swapping key and message would give another value.
  const auto proof =
      QBASecurity::pairingProof(viewOf("Jefe"), viewOf("what do ya want for nothing?"));
  EXPECT_EQ(proof, hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

// Answers keying-material exports with a fixed result and remembers what it was asked.
class ExportingConnection final : public net::Connection {
 public:
  explicit ExportingConnection(std::optional<Bytes> answer) : answer_(std::move(answer)) {}

  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override {
    askedLabel = std::string(label);
    askedLength = length;
    return answer_;
  }

  void setStateHandler(StateHandler) override {}
  void start(SerialQueueRef) override {}
  net::ConnectionState state() const override { return net::ConnectionState::ready; }
  void receive(std::size_t, ReceiveCompletion) override {}
  void send(SendBuffer, SendCompletion) override {}
  void cancel() override {}
  std::optional<std::string> pskIdentity() const override { return std::nullopt; }
  std::optional<net::Endpoint> remoteEndpoint() const override { return std::nullopt; }

  mutable std::string askedLabel;
  mutable std::size_t askedLength = 0;

 private:
  std::optional<Bytes> answer_;
};

TEST(QBASecurityExporterSecret, ExportsThirtyTwoBytesUnderTheProofLabel) {
  const Bytes secret(32, 0x42);
  ExportingConnection connection(secret);
  EXPECT_EQ(QBASecurity::exporterSecret(connection), secret);
  // Shared with the phone app: the label is part of the protocol.
  EXPECT_EQ(connection.askedLabel, "EXPORTER-qba-proof-v1");
  EXPECT_EQ(connection.askedLabel.size(), 21u);
  EXPECT_EQ(connection.askedLength, 32u);
}

TEST(QBASecurityExporterSecret, IsNoneWhenTheConnectionExportsNothingOrTooLittle) {
  EXPECT_EQ(QBASecurity::exporterSecret(ExportingConnection(std::nullopt)), std::nullopt);
  EXPECT_EQ(QBASecurity::exporterSecret(ExportingConnection(Bytes(16, 0x42))), std::nullopt);
  EXPECT_EQ(QBASecurity::exporterSecret(ExportingConnection(Bytes{})), std::nullopt);
}

}  // namespace
}  // namespace orva
