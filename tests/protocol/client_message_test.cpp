#include "protocol/client_message.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <bit>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/byte_reader.h"

namespace orva {
namespace {

using Error = ByteReader::Error;

// Builds a body field by field in the wire's own terms, independently of the host's writer.
class Body {
 public:
  Body() = default;
  Body(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}

  Body& u8(std::uint8_t value) { return little(value, 1); }
  Body& u16(std::uint16_t value) { return little(value, 2); }
  Body& u32(std::uint32_t value) { return little(value, 4); }
  Body& u64(std::uint64_t value) { return little(value, 8); }
  Body& f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
  Body& string(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    return raw(viewOf(text));
  }
  Body& blob16(const Bytes& bytes) {
    u16(static_cast<std::uint16_t>(bytes.size()));
    return raw(bytes);
  }
  Body& raw(ByteView bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Body& raw(const Body& other) { return raw(ByteView(other.bytes_)); }

  operator Bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Body& little(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }

  Bytes bytes_;
};

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr std::string_view kGrinning = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
// Two regional indicators, one character.
constexpr std::string_view kKoreanFlag = "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7";
// Man, ZWJ, woman, ZWJ, girl: five code points, one character.
constexpr std::string_view kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// --- What a decode gave: a message, nothing, or a failure ------------------------------------

struct Dropped {
  friend bool operator==(Dropped, Dropped) { return true; }
};

template <class E>
int number(E value) {
  return static_cast<int>(value);
}

std::string describe(const HelloMessage& m) {
  std::string proof;
  for (const auto byte : m.proof) proof += fmt::format("{:02X}", byte);
  return fmt::format(
      "hello(version {}, name \"{}\", quality {}, fps {}, codec {}, display {}, device \"{}\", "
      "install \"{}\", proof [{}], audio {})",
      m.version, m.deviceName, number(m.quality), m.fps, number(m.codec), m.displayID, m.deviceID,
      m.installID, proof, m.wantsAudio);
}

std::string describe(const ConfigureMessage& m) {
  return fmt::format("configure({}, {}, {})", number(m.quality), m.fps, m.displayID);
}

std::string describe(const client::FrameAck& m) { return fmt::format("frameAck({})", m.frameID); }
std::string describe(const client::Ping& m) { return fmt::format("ping({})", m.value); }
std::string describe(const client::MouseMove& m) {
  return fmt::format("mouseMove({}, {})", m.x, m.y);
}
std::string describe(const client::MouseButtonEvent& m) {
  return fmt::format("mouseButton({}, {}, {}, {}, {:#x})", number(m.button), m.down, m.x, m.y,
                     m.modifiers.raw);
}
std::string describe(const client::SetAudio& m) { return fmt::format("setAudio({})", m.on); }
std::string describe(const client::Scroll& m) {
  return fmt::format("scroll({}, {}, {}, {})", m.dx, m.dy, number(m.phase), number(m.momentum));
}
std::string describe(const client::ScrollMomentum& m) {
  return fmt::format("scrollMomentum({}, {})", m.vx, m.vy);
}
std::string describe(const client::Key& m) {
  return fmt::format("key({}, {}, {:#x})", m.code, m.down, m.modifiers.raw);
}
std::string describe(const client::KeyRepeat& m) {
  return fmt::format("keyRepeat({}, {:#x})", m.code, m.modifiers.raw);
}
std::string describe(const client::Text& m) { return fmt::format("text(\"{}\")", m.text); }
std::string describe(const client::Action& m) {
  return fmt::format("action({})", number(m.action));
}
std::string describe(const client::Clipboard& m) {
  return fmt::format("clipboard(\"{}\", {})", m.text, m.paste);
}
std::string describe(const client::RegisterPlace& m) {
  return fmt::format("registerPlace(\"{}\", \"{}\")", m.router, m.name);
}
std::string describe(const client::IgnorePlace& m) {
  return fmt::format("ignorePlace(\"{}\")", m.router);
}
std::string describe(const client::OutsideCheck& m) {
  return fmt::format("outsideCheck({}, \"{}\", {})", number(m.probe), m.place, m.ms);
}
std::string describe(const client::ForgetPlace& m) {
  return fmt::format("forgetPlace(\"{}\")", m.placeID);
}
std::string describe(const PunchOffer& m) {
  std::string candidates;
  for (const auto& c : m.candidates) candidates += fmt::format(" {}:{}", c.address, c.port);
  return fmt::format("punchOffer({}, {}, [{} ])", m.testID, number(m.mapping), candidates);
}
std::string describe(const PunchReport& m) {
  return fmt::format("punchReport({}, {}, {}, {}, {})", m.testID, number(m.outcome), m.milliseconds,
                     number(m.mapping), number(m.detail));
}
std::string describe(const FitRequest& m) {
  return fmt::format("fitScreen({}, {}, {})", m.on, m.width, m.height);
}
std::string describe(const client::RequestKeyframe&) { return "requestKeyframe"; }
std::string describe(const ClientMessage& m) {
  return std::visit([](const auto& message) { return describe(message); }, m);
}
std::string describe(Dropped) { return "nothing"; }
std::string describe(Error error) {
  return error == Error::truncated ? "throws truncated" : "throws invalid";
}

struct Outcome {
  template <class Message>
  requires std::is_constructible_v<ClientMessage, Message> Outcome(Message message)
      : value(ClientMessage(std::move(message))) {}
  Outcome(Dropped dropped) : value(dropped) {}
  Outcome(Error error) : value(error) {}

  std::variant<ClientMessage, Dropped, Error> value;

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << std::visit([](const auto& value) { return describe(value); }, outcome.value);
  }
};

Outcome decode(MessageType type, ByteView body) {
  try {
    const auto message = decodeClientMessage(type, body);
    if (!message) return Dropped{};
    return *message;
  } catch (const ByteReader::Failure& failure) {
    return failure.error;
  }
}

Outcome decode(MessageType type, const Bytes& body) { return decode(type, ByteView(body)); }

// --- Hello fixtures ---------------------------------------------------------------------------

// A hello that stops right after the codec byte, as the oldest phones send it.
Body helloUpToCodec(std::uint8_t quality = 2, std::uint8_t codec = 0) {
  return Body().u16(10).string("Kim's iPhone").u8(quality).u8(60).u8(codec);
}

HelloMessage helloBase() {
  HelloMessage hello;
  hello.version = 10;
  hello.deviceName = "Kim's iPhone";
  hello.quality = StreamQuality::high;
  hello.fps = 60;
  hello.codec = VideoCodec::h264;
  return hello;
}

HelloMessage helloWith(auto&& change) {
  auto hello = helloBase();
  change(hello);
  return hello;
}

// Display, discarded byte and the three identity fields, ready for an optional audio byte.
Body helloWithIdentity(std::string_view deviceID, std::string_view installID = "install-1",
                       const Bytes& proof = {0xA1, 0xB2, 0xC3}) {
  return helloUpToCodec().u32(3).u8(0x5A).string(deviceID).string(installID).blob16(proof);
}

HelloMessage helloIdentity(std::string deviceID, std::string installID = "install-1") {
  return helloWith([&](HelloMessage& h) {
    h.displayID = 3;
    h.deviceID = std::move(deviceID);
    h.installID = std::move(installID);
    h.proof = {0xA1, 0xB2, 0xC3};
  });
}

HelloMessage withAudio(HelloMessage hello) {
  hello.wantsAudio = true;
  return hello;
}

// --- The table of bodies and what they decode to ----------------------------------------------

struct DecodeCase {
  std::string name;
  MessageType type;
  Bytes body;
  Outcome expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class ClientMessageDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(ClientMessageDecode, GivesTheExpectedResult) {
  EXPECT_EQ(decode(GetParam().type, GetParam().body), GetParam().expected);
}

using T = MessageType;

std::vector<DecodeCase> helloCases() {
  return {
      {"HelloEndingAfterTheCodecHasNoOptionalFields", T::hello, helloUpToCodec(), helloBase()},
      {"HelloWithOneByteAfterTheCodecIgnoresIt", T::hello, helloUpToCodec().u8(0x7F), helloBase()},
      {"HelloWithTwoBytesAfterTheCodecExpectsADeviceID", T::hello, helloUpToCodec().u8(1).u8(2),
       Error::truncated},
      {"HelloWithThreeBytesAfterTheCodecExpectsADeviceID", T::hello,
       helloUpToCodec().u8(1).u8(2).u8(3), Error::truncated},
      {"HelloWithOnlyADisplay", T::hello, helloUpToCodec().u32(0x01020304),
       helloWith([](HelloMessage& h) { h.displayID = 0x01020304; })},
      {"HelloWithADisplayAndTheDiscardedByte", T::hello, helloUpToCodec().u32(9).u8(0xEE),
       helloWith([](HelloMessage& h) { h.displayID = 9; })},
      {"HelloWithEveryField", T::hello, helloWithIdentity("device-1").u8(0x01),
       withAudio(helloIdentity("device-1"))},
      {"HelloWithoutTheAudioByteWantsNoAudio", T::hello, helloWithIdentity("device-1"),
       helloIdentity("device-1")},
      {"HelloAudioByte03ReadsBit0AsTrue", T::hello, helloWithIdentity("device-1").u8(0x03),
       withAudio(helloIdentity("device-1"))},
      {"HelloAudioByte02ReadsBit0AsFalse", T::hello, helloWithIdentity("device-1").u8(0x02),
       helloIdentity("device-1")},
      {"HelloDeviceIDWithoutInstallIDIsTruncated", T::hello,
       helloUpToCodec().u32(3).u8(0).string("device-1"), Error::truncated},
      {"HelloDeviceAndInstallIDWithoutProofIsTruncated", T::hello,
       helloUpToCodec().u32(3).u8(0).string("device-1").string("install-1"), Error::truncated},
      {"HelloEmptyIdentityFields", T::hello,
       helloUpToCodec().u32(0).u8(0).string("").string("").blob16({}), helloBase()},
      {"HelloQuality9IsHigh", T::hello, helloUpToCodec(9), helloBase()},
      {"HelloQuality4IsHigh", T::hello, helloUpToCodec(4),
       helloWith([](HelloMessage& h) { h.quality = StreamQuality::high; })},
      {"HelloQuality0IsLow", T::hello, helloUpToCodec(0),
       helloWith([](HelloMessage& h) { h.quality = StreamQuality::low; })},
      {"HelloQuality3IsNative", T::hello, helloUpToCodec(3),
       helloWith([](HelloMessage& h) { h.quality = StreamQuality::native; })},
      {"HelloCodec7IsHevc", T::hello, helloUpToCodec(2, 7),
       helloWith([](HelloMessage& h) { h.codec = VideoCodec::hevc; })},
      {"HelloCodec1IsHevc", T::hello, helloUpToCodec(2, 1),
       helloWith([](HelloMessage& h) { h.codec = VideoCodec::hevc; })},
      {"HelloDeviceNameIsNotCut", T::hello,
       Body().u16(10).string(repeat("n", 300)).u8(2).u8(60).u8(0),
       helloWith([](HelloMessage& h) { h.deviceName = repeat("n", 300); })},
      {"HelloIllFormedDeviceNameGetsReplacementCharacters", T::hello,
       Body().u16(10).string("Kim\xC3(").u8(2).u8(60).u8(0),
       helloWith([](HelloMessage& h) { h.deviceName = "Kim" + std::string(kReplacement) + "("; })},
      {"HelloDeviceIDOf100LettersIsCutTo64", T::hello, helloWithIdentity(repeat("d", 100)),
       helloIdentity(repeat("d", 64))},
      {"HelloDeviceIDOf64LettersIsKept", T::hello, helloWithIdentity(repeat("d", 64)),
       helloIdentity(repeat("d", 64))},
      {"HelloDeviceIDOf70EmojiIsCutTo64Emoji", T::hello, helloWithIdentity(repeat(kGrinning, 70)),
       helloIdentity(repeat(kGrinning, 64))},
      {"HelloInstallIDOf70FlagsIsCutTo64Flags", T::hello,
       helloWithIdentity("device-1", repeat(kKoreanFlag, 70)),
       helloIdentity("device-1", repeat(kKoreanFlag, 64))},
      {"HelloFamilyEmojiCountsAsOneCharacter", T::hello,
       helloWithIdentity(repeat("a", 63) + std::string(kFamily) + "b"),
       helloIdentity(repeat("a", 63) + std::string(kFamily))},
      {"HelloIllFormedDeviceIDIsCutAfterReplacement", T::hello,
       helloWithIdentity(std::string(70, '\xFF')), helloIdentity(repeat(kReplacement, 64))},
  };
}

std::vector<DecodeCase> streamCases() {
  ConfigureMessage configure;
  configure.quality = StreamQuality::balanced;
  configure.fps = 30;
  configure.displayID = 0x0A0B0C0D;
  ConfigureMessage configureHigh = configure;
  configureHigh.quality = StreamQuality::high;
  return {
      {"ConfigureReadsItsThreeFields", T::configure, Body().u8(1).u8(30).u32(0x0A0B0C0D),
       configure},
      {"ConfigureQuality9IsHigh", T::configure, Body().u8(9).u8(30).u32(0x0A0B0C0D), configureHigh},
      {"ConfigureWithoutItsDisplayIsTruncated", T::configure, Body().u8(1).u8(30).u16(1),
       Error::truncated},
      {"RequestKeyframeWithAnEmptyBody", T::requestKeyframe, Body(), client::RequestKeyframe{}},
      {"RequestKeyframeIgnoresA10ByteBody", T::requestKeyframe,
       Body({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), client::RequestKeyframe{}},
      {"FrameAckIsLittleEndian", T::frameAck, Body({0xEF, 0xBE, 0xAD, 0xDE}),
       client::FrameAck{0xDEADBEEF}},
      {"FrameAckIgnoresTrailingBytes", T::frameAck, Body({1, 0, 0, 0, 9, 9}), client::FrameAck{1}},
      {"PingCarriesAllSixtyFourBits", T::ping, Body().u64(0xFEDCBA9876543210),
       client::Ping{0xFEDCBA9876543210}},
      {"SetAudioZeroIsOff", T::setAudio, Body({0}), client::SetAudio{false}},
      {"SetAudioAnyOtherByteIsOn", T::setAudio, Body({0x80}), client::SetAudio{true}},
  };
}

std::vector<DecodeCase> pointerCases() {
  return {
      {"MouseMoveOutsideTheDisplayIsNotClamped", T::mouseMove, Body().f32(5.0f).f32(-3.5f),
       client::MouseMove{5.0f, -3.5f}},
      {"MouseMoveFarOutsideIsNotClamped", T::mouseMove, Body().f32(1e30f).f32(-50000.0f),
       client::MouseMove{1e30f, -50000.0f}},
      {"MouseMoveNaNXIsInvalid", T::mouseMove, Body().f32(kNaN).f32(0.5f), Error::invalid},
      {"MouseMoveInfiniteYIsInvalid", T::mouseMove, Body().f32(0.5f).f32(kInfinity),
       Error::invalid},
      {"MouseMoveNegativeInfiniteXIsInvalid", T::mouseMove, Body().f32(-kInfinity).f32(0.5f),
       Error::invalid},
      {"MouseMoveNaNXIsInvalidBeforeYIsRead", T::mouseMove, Body().f32(kNaN), Error::invalid},
      {"MouseButtonRightDown", T::mouseButton, Body().u8(1).u8(1).f32(0.25f).f32(0.75f).u32(0x09),
       client::MouseButtonEvent{MouseButton::right, true, 0.25f, 0.75f, {0x09}}},
      {"MouseButtonMiddleUp", T::mouseButton, Body().u8(2).u8(0).f32(0).f32(1).u32(0),
       client::MouseButtonEvent{MouseButton::middle, false, 0, 1, {0}}},
      {"MouseButtonUnknownIsLeftAndDownIsAnyNonZero", T::mouseButton,
       Body().u8(3).u8(2).f32(0).f32(0).u32(0),
       client::MouseButtonEvent{MouseButton::left, true, 0, 0, {0}}},
      {"MouseButtonKeepsUnknownModifierBits", T::mouseButton,
       Body().u8(0).u8(1).f32(0).f32(0).u32(0xFFFFFFFF),
       client::MouseButtonEvent{MouseButton::left, true, 0, 0, {0xFFFFFFFF}}},
      {"MouseButtonNaNXIsInvalid", T::mouseButton, Body().u8(0).u8(1).f32(kNaN).f32(0).u32(0),
       Error::invalid},
      {"MouseButtonInfiniteYIsInvalid", T::mouseButton,
       Body().u8(0).u8(1).f32(0).f32(-kInfinity).u32(0), Error::invalid},
      {"ScrollReadsItsFourFields", T::scroll, Body().f32(-12.5f).f32(3.0f).u8(2).u8(1),
       client::Scroll{-12.5f, 3.0f, ScrollPhase::changed, MomentumPhase::begin}},
      {"ScrollDx50000IsClampedTo20000", T::scroll, Body().f32(50000.0f).f32(0).u8(0).u8(0),
       client::Scroll{20000.0f, 0, ScrollPhase::none, MomentumPhase::none}},
      {"ScrollDyBelowTheRangeIsClamped", T::scroll, Body().f32(1).f32(-20000.5f).u8(0).u8(0),
       client::Scroll{1, -20000.0f, ScrollPhase::none, MomentumPhase::none}},
      {"ScrollLargestFloatIsClamped", T::scroll, Body().f32(kLargest).f32(-kLargest).u8(0).u8(0),
       client::Scroll{20000.0f, -20000.0f, ScrollPhase::none, MomentumPhase::none}},
      {"ScrollJustInsideTheRangeIsKept", T::scroll, Body().f32(19999.5f).f32(-20000.0f).u8(0).u8(0),
       client::Scroll{19999.5f, -20000.0f, ScrollPhase::none, MomentumPhase::none}},
      {"ScrollDxNaNIsInvalid", T::scroll, Body().f32(kNaN).f32(0).u8(0).u8(0), Error::invalid},
      {"ScrollDxInfinityIsInvalid", T::scroll, Body().f32(kInfinity).f32(0).u8(0).u8(0),
       Error::invalid},
      {"ScrollDyNegativeInfinityIsInvalid", T::scroll, Body().f32(0).f32(-kInfinity).u8(0).u8(0),
       Error::invalid},
      {"ScrollNaNDxIsInvalidBeforeTheRestIsRead", T::scroll, Body().f32(kNaN), Error::invalid},
      {"ScrollHighestPhasesAreRead", T::scroll, Body().f32(0).f32(0).u8(5).u8(3),
       client::Scroll{0, 0, ScrollPhase::cancelled, MomentumPhase::end}},
      {"ScrollUnknownPhasesAreNone", T::scroll, Body().f32(0).f32(0).u8(6).u8(4),
       client::Scroll{0, 0, ScrollPhase::none, MomentumPhase::none}},
      {"ScrollMomentumIsClampedBothWays", T::scrollMomentum, Body().f32(30000.0f).f32(-1e9f),
       client::ScrollMomentum{20000.0f, -20000.0f}},
      {"ScrollMomentumInRangeIsKept", T::scrollMomentum, Body().f32(-812.25f).f32(40.0f),
       client::ScrollMomentum{-812.25f, 40.0f}},
      {"ScrollMomentumNaNVxIsInvalid", T::scrollMomentum, Body().f32(kNaN).f32(0), Error::invalid},
      {"ScrollMomentumInfiniteVyIsInvalid", T::scrollMomentum, Body().f32(0).f32(kInfinity),
       Error::invalid},
  };
}

std::vector<DecodeCase> keyboardCases() {
  return {
      {"KeyDownWithCommandShift", T::key, Body().u16(0x0123).u8(1).u32(0x09),
       client::Key{0x0123, true, {0x09}}},
      {"KeyUpKeepsUnknownModifierBits", T::key, Body().u16(36).u8(0).u32(0x80000020),
       client::Key{36, false, {0x80000020}}},
      {"KeyRepeatReadsCodeAndModifiers", T::keyRepeat, Body().u16(0xFFFF).u32(0x10),
       client::KeyRepeat{0xFFFF, {0x10}}},
      {"TextIsNotCut", T::text, Body().string(repeat("\xEA\xB0\x80", 300)),
       client::Text{repeat("\xEA\xB0\x80", 300)}},
      {"TextMayBeEmpty", T::text, Body().string(""), client::Text{""}},
      {"TextIllFormedBytesBecomeReplacementCharacters", T::text,
       Body().string("a\xFF"
                     "b\xE2\x82"),
       client::Text{"a" + std::string(kReplacement) + "b" + std::string(kReplacement)}},
      {"TextLongerThanItsBodyIsTruncated", T::text, Body().u32(5).u8('a').u8('b'),
       Error::truncated},
      {"Action1IsMissionControl", T::action, Body({1}), client::Action{HostAction::missionControl}},
      {"Action7IsNextInputSource", T::action, Body({7}),
       client::Action{HostAction::nextInputSource}},
      {"Action0GivesNothing", T::action, Body({0}), Dropped{}},
      {"Action8GivesNothing", T::action, Body({8}), Dropped{}},
      {"Action255GivesNothing", T::action, Body({255}), Dropped{}},
      {"ClipboardToPaste", T::clipboard, Body().string("copied \xF0\x9F\x98\x80").u8(2),
       client::Clipboard{"copied \xF0\x9F\x98\x80", true}},
      {"ClipboardTextIsNotCut", T::clipboard, Body().string(repeat("c", 500)).u8(0),
       client::Clipboard{repeat("c", 500), false}},
      {"ClipboardWithoutPasteByteIsTruncated", T::clipboard, Body().string("x"), Error::truncated},
  };
}

std::vector<DecodeCase> placeCases() {
  const std::string korean = "\xEA\xB0\x80";  // U+AC00, 3 bytes
  return {
      {"RegisterPlaceCutsRouterTo64AndNameTo200", T::registerPlace,
       Body().string(repeat("r", 100)).string(repeat(korean, 250)),
       client::RegisterPlace{repeat("r", 64), repeat(korean, 200)}},
      {"RegisterPlaceKeepsShortTexts", T::registerPlace, Body().string("aa:bb").string("Home"),
       client::RegisterPlace{"aa:bb", "Home"}},
      {"RegisterPlaceWithoutNameIsTruncated", T::registerPlace, Body().string("aa:bb"),
       Error::truncated},
      {"IgnorePlaceCutsRouterTo64Characters", T::ignorePlace, Body().string(repeat(kGrinning, 70)),
       client::IgnorePlace{repeat(kGrinning, 64)}},
      {"ForgetPlaceCutsItsIDTo64Characters", T::forgetPlace, Body().string(repeat("p", 65)),
       client::ForgetPlace{repeat("p", 64)}},
      {"OutsideCheckReadsProbePlaceAndTime", T::outsideCheck,
       Body().u8(4).string(repeat("h", 80)).u16(1500),
       client::OutsideCheck{OutsideProbe::noCellular, repeat("h", 64), 1500}},
      {"OutsideCheckReached", T::outsideCheck, Body().u8(1).string("Home").u16(12),
       client::OutsideCheck{OutsideProbe::reached, "Home", 12}},
      {"OutsideCheckProbe0GivesNothingWithoutReadingOn", T::outsideCheck, Body({0}), Dropped{}},
      {"OutsideCheckProbe5GivesNothing", T::outsideCheck, Body().u8(5).string("Home").u16(12),
       Dropped{}},
      {"OutsideCheckWithoutTimeIsTruncated", T::outsideCheck, Body().u8(2).string("Home").u8(1),
       Error::truncated},
  };
}

Body candidate(std::string_view address, std::uint16_t port) {
  return Body().string(address).u16(port);
}

std::vector<DecodeCase> punchCases() {
  const auto four = [] {
    PunchOffer offer;
    offer.testID = 77;
    offer.mapping = MappingKind::stable;
    for (std::uint16_t port = 1; port <= 4; ++port) {
      offer.candidates.push_back({fmt::format("203.0.113.{}", port), port});
    }
    return offer;
  }();
  Body sixAnnounced = Body().u32(77).u8(1).u8(6);
  for (std::uint16_t port = 1; port <= 4; ++port) {
    sixAnnounced.raw(candidate(fmt::format("203.0.113.{}", port), port));
  }
  sixAnnounced.raw(Body().u32(1000));  // a fifth entry, cut short: never read

  PunchOffer none;
  none.testID = 5;
  none.mapping = MappingKind::unknown;

  PunchOffer longAddress;
  longAddress.testID = 6;
  longAddress.mapping = MappingKind::changes;
  longAddress.candidates = {{repeat("a", 64), 443}};

  const auto report = [](std::uint32_t id, PunchReport::Outcome outcome, std::uint16_t ms,
                         MappingKind mapping, ProbeFailure detail) {
    PunchReport r;
    r.testID = id;
    r.outcome = outcome;
    r.milliseconds = ms;
    r.mapping = mapping;
    r.detail = detail;
    return r;
  };
  using O = PunchReport::Outcome;
  return {
      {"PunchOfferAnnouncing6CandidatesReads4", T::punchOffer, sixAnnounced, four},
      {"PunchOfferWithoutCandidates", T::punchOffer, Body().u32(5).u8(9).u8(0), none},
      {"PunchOfferCutsAddressesTo64Characters", T::punchOffer,
       Body().u32(6).u8(2).u8(1).raw(candidate(repeat("a", 90), 443)), longAddress},
      {"PunchOfferWithFewerCandidatesThanAnnouncedIsTruncated", T::punchOffer,
       Body().u32(6).u8(0).u8(2).raw(candidate("198.51.100.1", 1)), Error::truncated},
      {"PunchOfferCandidateWithoutPortIsTruncated", T::punchOffer,
       Body().u32(6).u8(0).u8(1).string("198.51.100.1"), Error::truncated},
      {"PunchReportWithoutDetailHasNone", T::punchReport, Body().u32(9).u8(1).u16(250).u8(1),
       report(9, O::reached, 250, MappingKind::stable, ProbeFailure::none)},
      {"PunchReportWithDetail", T::punchReport, Body().u32(9).u8(4).u16(3000).u8(2).u8(5),
       report(9, O::notReached, 3000, MappingKind::changes, ProbeFailure::wrongPort)},
      {"PunchReportUnknownBytesReadAsUnknownAndNone", T::punchReport,
       Body().u32(1).u8(9).u16(0).u8(3).u8(6),
       report(1, O::unknown, 0, MappingKind::unknown, ProbeFailure::none)},
  };
}

std::vector<DecodeCase> fitCases() {
  return {
      {"FitScreenOnAloneIsOff", T::fitScreen, Body({0x01}), FitRequest{}},
      {"FitScreenOnWithSize", T::fitScreen, Body({0x01, 0x90, 0x01, 0x3C, 0x03}),
       FitRequest{true, 400, 828}},
      {"FitScreenOffIgnoresASize", T::fitScreen, Body({0x00, 0x90, 0x01, 0x3C, 0x03}),
       FitRequest{}},
      {"FitScreenOnWithThreeSizeBytesIsOff", T::fitScreen, Body({0x01, 0x90, 0x01, 0x3C}),
       FitRequest{}},
      {"FitScreenAnyNonZeroByteIsOn", T::fitScreen, Body({0xFF, 0x90, 0x01, 0x3C, 0x03, 0x07}),
       FitRequest{true, 400, 828}},
      {"FitScreenEmptyIsTruncated", T::fitScreen, Body(), Error::truncated},
  };
}

std::vector<DecodeCase> allCases() {
  std::vector<DecodeCase> all;
  for (auto part : {helloCases(), streamCases(), pointerCases(), keyboardCases(), placeCases(),
                    punchCases(), fitCases()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, ClientMessageDecode, testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

// --- Whole bodies: every shorter prefix, and trailing bytes -----------------------------------

struct WholeBody {
  std::string name;
  MessageType type;
  Bytes body;
  // Prefix lengths that end just before an optional tail and so decode without error.
  std::set<std::size_t> validPrefixes;
};

void PrintTo(const WholeBody& c, std::ostream* out) { *out << c.name; }

std::vector<WholeBody> wholeBodies() {
  const std::size_t codecEnd = helloUpToCodec().size();
  const Body hello = helloWithIdentity("device-1").u8(1);
  const Body report = Body().u32(1).u8(1).u16(5).u8(1).u8(2);
  return {
      {"Hello",
       T::hello,
       hello,
       {codecEnd, codecEnd + 1, codecEnd + 4, codecEnd + 5, hello.size() - 1}},
      {"Configure", T::configure, Body().u8(1).u8(30).u32(4), {}},
      {"FrameAck", T::frameAck, Body().u32(1), {}},
      {"Ping", T::ping, Body().u64(1), {}},
      {"SetAudio", T::setAudio, Body({1}), {}},
      {"MouseMove", T::mouseMove, Body().f32(1).f32(2), {}},
      {"MouseButton", T::mouseButton, Body().u8(1).u8(1).f32(1).f32(2).u32(8), {}},
      {"Scroll", T::scroll, Body().f32(1).f32(2).u8(1).u8(1), {}},
      {"Key", T::key, Body().u16(4).u8(1).u32(8), {}},
      {"Text", T::text, Body().string("hello"), {}},
      {"Action", T::action, Body({2}), {}},
      {"KeyRepeat", T::keyRepeat, Body().u16(4).u32(8), {}},
      {"ScrollMomentum", T::scrollMomentum, Body().f32(1).f32(2), {}},
      {"Clipboard", T::clipboard, Body().string("x").u8(1), {}},
      {"RegisterPlace", T::registerPlace, Body().string("r").string("n"), {}},
      {"IgnorePlace", T::ignorePlace, Body().string("r"), {}},
      {"OutsideCheck", T::outsideCheck, Body().u8(1).string("p").u16(5), {}},
      {"ForgetPlace", T::forgetPlace, Body().string("p"), {}},
      {"PunchOffer",
       T::punchOffer,
       Body().u32(1).u8(1).u8(2).raw(candidate("a", 1)).raw(candidate("b", 2)),
       {}},
      {"PunchReport", T::punchReport, report, {report.size() - 1}},
      {"FitScreen", T::fitScreen, Body({1, 0x90, 0x01, 0x3C, 0x03}), {1, 2, 3, 4}},
  };
}

class ClientMessageWholeBody : public testing::TestWithParam<WholeBody> {};

TEST_P(ClientMessageWholeBody, EveryShorterPrefixIsTruncatedUnlessItEndsBeforeAnOptionalTail) {
  const auto& whole = GetParam();
  ASSERT_TRUE(std::holds_alternative<ClientMessage>(decode(whole.type, whole.body).value));
  for (std::size_t length = 0; length < whole.body.size(); ++length) {
    const auto outcome = decode(whole.type, ByteView(whole.body).first(length));
    if (whole.validPrefixes.contains(length)) {
      EXPECT_TRUE(std::holds_alternative<ClientMessage>(outcome.value)) << "prefix of " << length;
    } else {
      EXPECT_EQ(outcome, Outcome(Error::truncated)) << "prefix of " << length;
    }
  }
}

TEST_P(ClientMessageWholeBody, TrailingBytesAreIgnored) {
  const auto& whole = GetParam();
  Bytes longer = whole.body;
  longer.insert(longer.end(), {0xFF, 0x00, 0x7F, 0x01});
  EXPECT_EQ(decode(whole.type, longer), decode(whole.type, whole.body));
}

INSTANTIATE_TEST_SUITE_P(EveryPhoneType, ClientMessageWholeBody, testing::ValuesIn(wholeBodies()),
                         [](const auto& info) { return info.param.name; });

TEST(ClientMessageWholeBodies, CoverEveryPhoneTypeButRequestKeyframe) {
  std::set<MessageType> covered;
  for (const auto& whole : wholeBodies()) covered.insert(whole.type);
  for (const auto type : kAllMessageTypes) {
    const bool fromPhone = rawValue(type) < 0x80 && type != MessageType::requestKeyframe;
    EXPECT_EQ(covered.contains(type), fromPhone) << "type " << int(rawValue(type));
  }
}

// --- Types the phone does not send, and bodies that are views ---------------------------------

TEST(ClientMessageDecodeHostTypes, GiveNothingWhateverTheBody) {
  const Bytes bodies[] = {{}, Bytes(64, 0x01), helloWithIdentity("device-1").u8(1)};
  for (const auto type : kAllMessageTypes) {
    if (rawValue(type) < 0x80) continue;
    for (const auto& body : bodies) {
      EXPECT_EQ(decode(type, body), Outcome(Dropped{}))
          << "type " << int(rawValue(type)) << ", " << body.size() << " bytes";
    }
  }
}

TEST(ClientMessageDecodeHostTypes, AByteThatNamesNoTypeGivesNothing) {
  EXPECT_EQ(decode(static_cast<MessageType>(0x06), Body().u32(1)), Outcome(Dropped{}));
  EXPECT_EQ(decode(static_cast<MessageType>(0x88), Body().u32(1)), Outcome(Dropped{}));
}

// Bodies arrive as views into the connection's receive buffer: what lies past a body's end must
// stay unread even when it would complete a field.
TEST(ClientMessageDecodeView, StopsAtTheEndOfTheView) {
  const Bytes buffer = helloWithIdentity("device-1").u8(1);
  const auto codecEnd = helloUpToCodec().size();
  EXPECT_EQ(decode(MessageType::hello, ByteView(buffer).first(codecEnd)), Outcome(helloBase()));

  const Bytes ack = Body({0xAA, 1, 0, 0, 0, 2, 0, 0, 0});
  EXPECT_EQ(decode(MessageType::frameAck, ByteView(ack).subspan(1, 4)),
            Outcome(client::FrameAck{1}));
  EXPECT_EQ(decode(MessageType::frameAck, ByteView(ack).subspan(1, 3)), Outcome(Error::truncated));

  const Bytes fit = Body({0xAA, 0x01, 0x90, 0x01, 0x3C, 0x03});
  EXPECT_EQ(decode(MessageType::fitScreen, ByteView(fit).subspan(1, 4)), Outcome(FitRequest{}));
}

}  // namespace
}  // namespace orva
