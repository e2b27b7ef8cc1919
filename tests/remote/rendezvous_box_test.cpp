#include "remote/rendezvous_box.h"

#include <gmock/gmock.h>

#include "platform/crypto/chacha20_poly1305.h"
#include "remote/base64_url.h"
#include "remote/replay_guard.h"
#include "support/hex.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::hex;

const RendezvousKeys kRoom(Bytes(32, 0x11));
const RendezvousKeys kOtherRoom(Bytes(32, 0x22));
const Bytes kBoxNonce = hex("000102030405060708090a0b");

RendezvousMessage offerWith(std::size_t candidates) {
  RendezvousMessage message;
  message.kind = RendezvousKind::offer;
  message.timestamp = 1'700'000'000'000;
  message.nonce = Bytes(16, 0x5A);
  message.mapping = MappingKind::stable;
  message.flags = RendezvousMessage::kMobileData;
  for (std::size_t i = 0; i < candidates; ++i) {
    message.candidates.push_back({"198.51.100." + std::to_string(i + 1), 40000});
  }
  return message;
}

RendezvousMessage answer() {
  auto message = offerWith(1);
  message.kind = RendezvousKind::answer;
  message.flags = 0;
  return message;
}

// A box as a phone could seal it: any plaintext, under the room's offer key.
std::string sealedOffer(const Bytes& plaintext) {
  Bytes combined = kBoxNonce;
  const auto sealed =
      ChaCha20Poly1305::seal(kRoom.offerKey, kBoxNonce, plaintext,
                             RendezvousBox::aad(kRoom.roomID, RendezvousKind::offer));
  combined.insert(combined.end(), sealed.begin(), sealed.end());
  return Base64URL::encode(combined);
}

TEST(RendezvousBox, TheAssociatedDataNamesTheRoomAndTheDirection) {
  const auto offer = RendezvousBox::aad("0123456789abcdef0123456789abcdef", RendezvousKind::offer);
  const auto answer =
      RendezvousBox::aad("0123456789abcdef0123456789abcdef", RendezvousKind::answer);
  EXPECT_EQ(std::string(offer.begin(), offer.end()),
            "qba-rdv-v1/0123456789abcdef0123456789abcdef/offer");
  EXPECT_EQ(std::string(answer.begin(), answer.end()),
            "qba-rdv-v1/0123456789abcdef0123456789abcdef/answer");
}

TEST(RendezvousBox, ASealedMessageOpensAsItselfAndHasItsDesignedSize) {
  for (std::size_t n = 0; n <= RendezvousMessage::kMostCandidates; ++n) {
    const auto message = offerWith(n);
    const auto box = RendezvousBox::seal(message, kRoom, kBoxNonce);
    EXPECT_EQ(Base64URL::decode(box).value_or(Bytes{}).size(), 57 + 6 * n);
    EXPECT_LE(box.size(), 108u);
    EXPECT_EQ(RendezvousBox::open(box, RendezvousKind::offer, kRoom), message);
  }
  const auto box = RendezvousBox::seal(answer(), kRoom, kBoxNonce);
  EXPECT_EQ(RendezvousBox::open(box, RendezvousKind::answer, kRoom), answer());
}

TEST(RendezvousBox, ABoxOpensOnlyInItsOwnRoomAndDirection) {
  const auto answerBox = RendezvousBox::seal(answer(), kRoom, kBoxNonce);
  const auto offerBox = RendezvousBox::seal(offerWith(2), kRoom, kBoxNonce);
  EXPECT_FALSE(RendezvousBox::open(answerBox, RendezvousKind::offer, kRoom));
  EXPECT_FALSE(RendezvousBox::open(offerBox, RendezvousKind::answer, kRoom));
  EXPECT_FALSE(RendezvousBox::open(answerBox, RendezvousKind::answer, kOtherRoom));
  EXPECT_FALSE(RendezvousBox::open(offerBox, RendezvousKind::offer, kOtherRoom));
}

// Sealed with the offer key for the offer direction, so only the kind byte inside is wrong.
TEST(RendezvousBox, AMessageOfTheOtherKindInsideIsRefused) {
  EXPECT_FALSE(RendezvousBox::open(sealedOffer(answer().encoded()), RendezvousKind::offer, kRoom));
}

TEST(RendezvousBox, AnyChangedCharacterOfABoxKeepsItShut) {
  const auto box = RendezvousBox::seal(offerWith(4), kRoom, kBoxNonce);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::size_t i = 0; i < box.size(); ++i) {
    std::string changed = box;
    // The next symbol of the alphabet: changes the fewest bits, the last symbol's spare ones too.
    changed[i] = kAlphabet[(kAlphabet.find(box[i]) + 1) % kAlphabet.size()];
    EXPECT_FALSE(RendezvousBox::open(changed, RendezvousKind::offer, kRoom)) << "character " << i;
  }
}

TEST(RendezvousBox, OnlyBoxesOfAtMost1024CharactersAreDecoded) {
  auto plaintext = offerWith(1).encoded();
  // Bytes after the last candidate are ignored by the message, so a phone could make a box of
  // any length: 768 bytes is exactly 1024 characters.
  plaintext.resize(768 - ChaCha20Poly1305::kNonceSize - ChaCha20Poly1305::kTagSize, 0);
  const auto longest = sealedOffer(plaintext);
  ASSERT_EQ(longest.size(), 1024u);
  EXPECT_TRUE(RendezvousBox::open(longest, RendezvousKind::offer, kRoom));

  plaintext.push_back(0);
  const auto tooLong = sealedOffer(plaintext);
  ASSERT_EQ(tooLong.size(), 1026u);
  EXPECT_FALSE(RendezvousBox::open(tooLong, RendezvousKind::offer, kRoom));
  EXPECT_FALSE(RendezvousBox::open(std::string(1025, 'A'), RendezvousKind::offer, kRoom));
}

TEST(RendezvousBox, BoxesTooShortForNonceAndTagOrNotBase64URLAreRefused) {
  EXPECT_FALSE(RendezvousBox::open(Base64URL::encode(Bytes(27, 0)), RendezvousKind::offer, kRoom));
  // Nonce and tag of an empty message: authentic, but no message.
  EXPECT_FALSE(RendezvousBox::open(sealedOffer({}), RendezvousKind::offer, kRoom));
  EXPECT_FALSE(RendezvousBox::open("", RendezvousKind::offer, kRoom));
  const auto box = RendezvousBox::seal(offerWith(1), kRoom, kBoxNonce);
  EXPECT_FALSE(RendezvousBox::open(box + "=", RendezvousKind::offer, kRoom));
  EXPECT_FALSE(RendezvousBox::open(" " + box, RendezvousKind::offer, kRoom));
}

// --- the replay guard ---

constexpr std::uint64_t kNowMs = 1'700'000'000'000;
const Date kNow = Date(std::chrono::milliseconds(kNowMs));

RendezvousMessage offerAt(std::uint64_t timestamp, std::uint8_t nonce = 1) {
  auto message = offerWith(1);
  message.timestamp = timestamp;
  message.nonce = Bytes(16, nonce);
  return message;
}

struct SkewCase {
  std::int64_t apartMs;  // the phone's clock minus ours
  ReplayGuard::Verdict verdict;
};

class ReplayGuardSkew : public testing::TestWithParam<SkewCase> {};

TEST_P(ReplayGuardSkew, AllowsSixtySecondsEitherWayCountedInMilliseconds) {
  ReplayGuard guard;
  const auto timestamp =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(kNowMs) + GetParam().apartMs);
  EXPECT_EQ(guard.admit(offerAt(timestamp), kNow), GetParam().verdict) << GetParam().apartMs;
  EXPECT_EQ(guard.seen.size(), GetParam().verdict == ReplayGuard::Verdict::fresh ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayGuardSkew,
                         testing::Values(SkewCase{0, ReplayGuard::Verdict::fresh},
                                         SkewCase{60'000, ReplayGuard::Verdict::fresh},
                                         SkewCase{-60'000, ReplayGuard::Verdict::fresh},
                                         SkewCase{60'001, ReplayGuard::Verdict::stale},
                                         SkewCase{-60'001, ReplayGuard::Verdict::stale},
                                         // Whole seconds would have let these by.
                                         SkewCase{60'999, ReplayGuard::Verdict::stale},
                                         SkewCase{-60'999, ReplayGuard::Verdict::stale}));

TEST(ReplayGuard, FarFromOurClockWithoutWrappingAround) {
  ReplayGuard guard;
  EXPECT_EQ(guard.admit(offerAt(0), kNow), ReplayGuard::Verdict::stale);
  EXPECT_EQ(guard.admit(offerAt(UINT64_MAX), kNow), ReplayGuard::Verdict::stale);
  // A clock before 1970 counts as 0.
  const Date before1970 = Date(-std::chrono::hours(1));
  EXPECT_EQ(guard.admit(offerAt(60'000, 1), before1970), ReplayGuard::Verdict::fresh);
  EXPECT_EQ(guard.admit(offerAt(60'001, 2), before1970), ReplayGuard::Verdict::stale);
}

TEST(ReplayGuard, ANonceIsAReplayFor299SecondsAndPrunedAt300) {
  ReplayGuard guard;
  ASSERT_EQ(guard.admit(offerAt(kNowMs, 7), kNow), ReplayGuard::Verdict::fresh);
  const Date later = kNow + 299s;
  const std::uint64_t laterMs = kNowMs + 299'000;
  EXPECT_EQ(guard.admit(offerAt(laterMs, 7), later), ReplayGuard::Verdict::replay);
  EXPECT_EQ(guard.seen.size(), 1u) << "a replay is not recorded";
  EXPECT_EQ(guard.admit(offerAt(laterMs + 1000, 7), later + 1s), ReplayGuard::Verdict::fresh);
  ASSERT_EQ(guard.seen.size(), 1u) << "the old entry was pruned";
  EXPECT_EQ(guard.seen.front().at, later + 1s);
}

TEST(ReplayGuard, AStaleOfferLeavesItsNonceFree) {
  ReplayGuard guard;
  ASSERT_EQ(guard.admit(offerAt(kNowMs + 70'000, 3), kNow), ReplayGuard::Verdict::stale);
  EXPECT_EQ(guard.admit(offerAt(kNowMs, 3), kNow), ReplayGuard::Verdict::fresh);
}

TEST(ReplayGuard, The65thNoncePushesOutTheOldest) {
  ReplayGuard guard;
  for (int i = 0; i < 65; ++i) {
    ASSERT_EQ(guard.admit(offerAt(kNowMs, static_cast<std::uint8_t>(i)), kNow),
              ReplayGuard::Verdict::fresh);
  }
  ASSERT_EQ(guard.seen.size(), ReplayGuard::kMostSeen);
  EXPECT_EQ(guard.seen.front().nonce, Bytes(16, 1));
  EXPECT_EQ(guard.admit(offerAt(kNowMs, 1), kNow), ReplayGuard::Verdict::replay);
  EXPECT_EQ(guard.admit(offerAt(kNowMs, 0), kNow), ReplayGuard::Verdict::fresh);
}

}  // namespace
}  // namespace orva
