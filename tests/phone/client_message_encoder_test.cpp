#include "phone/client_message_encoder.h"

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <string_view>

#include "phone/host_message_decoder.h"
#include "support/hex.h"

namespace orva::phone {
namespace {

using test::hex;
using testing::ElementsAreArray;

Bytes bytesOf(const Frame& frame) { return Bytes(frame.begin(), frame.end()); }

Bytes filled(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// What the host makes of a frame: the header must be whole and the body must decode.
std::optional<ClientMessage> hostReads(const Frame& frame) {
  const auto raw = splitFrame(frame);
  EXPECT_TRUE(raw) << "the length field does not match the frame";
  const auto type = raw ? messageType(raw->type) : std::nullopt;
  if (!type) return std::nullopt;
  return decodeClientMessage(*type, raw->body);
}

HelloMessage fullHello() {
  HelloMessage hello;
  hello.version = 10;
  hello.deviceName = "민지의 iPhone";
  hello.quality = StreamQuality::native;
  hello.fps = 60;
  hello.codec = VideoCodec::hevc;
  hello.displayID = 69'733'382;
  hello.deviceID = "7c1e0b9a8d2f4e6a5b3c1d0e9f8a7b6c";
  hello.installID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  hello.proof = filled(32, 0x51);
  hello.wantsAudio = true;
  return hello;
}

// --- every message comes back as itself ---

struct RoundTripCase {
  const char* name;
  ClientMessage message;
};

void PrintTo(const RoundTripCase& table, std::ostream* out) { *out << table.name; }

class ClientMessageRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ClientMessageRoundTrip, DecodesOnTheHostAsTheMessageSent) {
  const Frame frame = encodeClientMessage(GetParam().message);
  EXPECT_EQ(frame[4], rawValue(messageTypeOf(GetParam().message)));
  EXPECT_EQ(hostReads(frame), GetParam().message);
}

const std::vector<RoundTripCase> kRoundTrips = {
    {"Hello", fullHello()},
    {"Configure", ConfigureMessage{StreamQuality::low, 24, 0x0A0B0C0D}},
    {"RequestKeyframe", client::RequestKeyframe{}},
    {"FrameAck", client::FrameAck{0xFEDCBA98}},
    {"Ping", client::Ping{0x0102030405060708}},
    {"SetAudio", client::SetAudio{true}},
    {"MouseMove", client::MouseMove{0.25f, -1.5f}},
    {"MouseButton",
     client::MouseButtonEvent{
         MouseButton::middle, true, 0.5f, 0.75f, {ModifierFlags::shift | ModifierFlags::command}}},
    {"Scroll", client::Scroll{-120.5f, 19'999.0f, ScrollPhase::mayBegin, MomentumPhase::continues}},
    {"Key", client::Key{0x31, true, {ModifierFlags::control | 0x400}}},
    {"Text", client::Text{"안녕 👋"}},
    {"Action", client::Action{HostAction::nextInputSource}},
    {"KeyRepeat", client::KeyRepeat{0x7B, {ModifierFlags::function}}},
    {"ScrollMomentum", client::ScrollMomentum{-20'000.0f, 3.125f}},
    {"Clipboard", client::Clipboard{"복사한 글", true}},
    {"RegisterPlace", client::RegisterPlace{"a4:2b:b0:11:22:33", "집"}},
    {"IgnorePlace", client::IgnorePlace{"a4:2b:b0:11:22:33"}},
    {"OutsideCheck", client::OutsideCheck{OutsideProbe::wrongAnswer, "office", 875}},
    {"ForgetPlace", client::ForgetPlace{"place-2"}},
    {"PunchOffer",
     PunchOffer{77, {{"203.0.113.9", 40001}, {"2001:db8::5", 9}}, MappingKind::changes}},
    {"PunchReport", PunchReport{78, PunchReport::Outcome::notReached, 1500, MappingKind::stable,
                                ProbeFailure::wrongPort}},
    {"FitScreenOn", FitRequest{true, 402, 874}},
    {"FitScreenOff", FitRequest{}},
};

INSTANTIATE_TEST_SUITE_P(Table, ClientMessageRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientMessageRoundTrip, TheTableHoldsEveryTypeThePhoneSends) {
  std::set<MessageType> sent;
  for (const auto& table : kRoundTrips) sent.insert(messageTypeOf(table.message));
  std::set<MessageType> phoneTypes;
  for (const auto type : kAllMessageTypes) {
    if (rawValue(type) < 0x80) phoneTypes.insert(type);
  }
  EXPECT_EQ(sent, phoneTypes);
}

// --- the hello, byte for byte ---

TEST(HelloBytes, AWholeHelloIsExactlyItsWireLayout) {
  HelloMessage hello;
  hello.version = 10;
  hello.deviceName = "iPhone";
  hello.quality = StreamQuality::balanced;
  hello.fps = 60;
  hello.codec = VideoCodec::hevc;
  hello.displayID = 5;
  hello.deviceID = "ab";
  hello.proof = {0xAA, 0xBB};
  hello.wantsAudio = true;

  EXPECT_THAT(bytesOf(encodeHello(hello)),
              ElementsAreArray(hex("23 00 00 00 | 01 | 0A 00 | 06 00 00 00 69 50 68 6F 6E 65 |"
                                   " 01 | 3C | 01 | 05 00 00 00 | 00 |"
                                   " 02 00 00 00 61 62 | 00 00 00 00 | 02 00 AA BB | 01")));
}

TEST(HelloBytes, AHelloEndingAfterTheCodecReadsWithNoDisplayIdentityOrAudio) {
  HelloMessage hello = fullHello();
  hello.deviceName = "iPhone";
  const Frame frame = encodeHello(hello, HelloTail::none);

  EXPECT_THAT(bytesOf(frame),
              ElementsAreArray(hex("0F 00 00 00 | 01 | 0A 00 | 06 00 00 00 69 50 68 6F 6E 65 |"
                                   " 03 | 3C | 01")));
  HelloMessage expected;
  expected.version = 10;
  expected.deviceName = "iPhone";
  expected.quality = StreamQuality::native;
  expected.fps = 60;
  expected.codec = VideoCodec::hevc;
  EXPECT_EQ(hostReads(frame), ClientMessage(expected));
}

// --- each part of the hello's optional end ---

struct TailCase {
  const char* name;
  HelloTail tail;
  std::size_t bytesAfterCodec;
  bool display;
  bool identity;
  bool audio;
};

void PrintTo(const TailCase& table, std::ostream* out) { *out << table.name; }

class HelloTails : public testing::TestWithParam<TailCase> {};

TEST_P(HelloTails, CarryTheirPartsAndTheHostReadsTheRestAsAbsent) {
  const HelloMessage full = fullHello();
  const Frame frame = encodeHello(full, GetParam().tail);

  const std::size_t upToCodec = 5 + 2 + 4 + full.deviceName.size() + 3;
  EXPECT_EQ(frame.size() - upToCodec, GetParam().bytesAfterCodec);

  HelloMessage expected = full;
  if (!GetParam().display) expected.displayID = 0;
  if (!GetParam().identity) {
    expected.deviceID.clear();
    expected.installID.clear();
    expected.proof.clear();
  }
  if (!GetParam().audio) expected.wantsAudio = false;
  EXPECT_EQ(hostReads(frame), ClientMessage(expected));
}

// The identity part: two texts with their counts and the proof with its count.
constexpr std::size_t kIdentityBytes = (4 + 32) + (4 + 36) + (2 + 32);

INSTANTIATE_TEST_SUITE_P(
    Table, HelloTails,
    testing::Values(TailCase{"None", HelloTail::none, 0, false, false, false},
                    TailCase{"DisplayID", HelloTail::displayID, 4, true, false, false},
                    TailCase{"SpareByte", HelloTail::spareByte, 5, true, false, false},
                    TailCase{"Identity", HelloTail::identity, 5 + kIdentityBytes, true, true,
                             false},
                    TailCase{"Audio", HelloTail::audio, 6 + kIdentityBytes, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::phone
