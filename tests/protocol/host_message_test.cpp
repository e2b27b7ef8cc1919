/*
 * Checks the byte layout of messages sent from host to phone by encoding them with encoded() and
 * comparing the frame with hand-written hex, and by reading frames back through the phone's strict
 * decoder. A frame is a four-byte little-endian body length, a type byte and the body, so the
 * tests index the body at offsets counted from the fields before them. Oversized lists and byte
 * strings are cut at fixed limits, with the count on the wire matching what was really sent. The
 * capacity tests tie each frame's buffer to the size reserved for it. The last tests feed the
 * decoder bodies, length fields and byte streams that it must refuse or reassemble.
 */
#include "protocol/host_message.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "frame_bytes.h"
#include "phone/host_message_decoder.h"
#include "protocol/video_frame.h"
#include "support/hex.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using phone::HostDecodeResult;
using test::bytesOf;
using test::hex;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The result is a view into the frame and owns nothing, so the frame must outlive it; callers keep
// the frame in a local variable.
ByteView bodyOf(const Frame& frame) { return ByteView(frame).subspan(ByteWriter::kHeaderSize); }

// The step of 7 is odd, so the bytes run through all 256 values before repeating. Different seeds
// give different contents, which shows up packets or sets that were swapped or cut at the wrong
// end.
Bytes patterned(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// The message a strict phone reads back from the frame; fails the test when it cannot.
HostMessage phoneReads(const Frame& frame) {
  const auto result = phone::decodeHostFrame(frame);
  EXPECT_TRUE(result.ok()) << result.reason();
  // On failure the default message keeps the test from touching a missing result. It holds the
  // variant's first alternative, so a caller's std::get for another one throws after the reason
  // has been reported.
  return result.ok() ? result.message() : HostMessage{};
}

// ---------------------------------------------------------------------------------------------
// Every message, byte for byte (header included, so the length field is checked too).

struct BytesCase {
  // Becomes part of the test name, so it must be unique in the table and contain only letters,
  // digits and underscores.
  const char* name;
  HostMessage message;
  // The whole frame as hex. Spaces and bars only group the fields for the reader; the length field
  // does not count them.
  const char* frame;
};

// Both tests below run for each row. The first ties the encoder to bytes written by hand, the
// second ties the decoder to the encoder, so matching mistakes on the two sides cannot hide each
// other.
class HostMessageBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(HostMessageBytes, AreExactlyTheWireLayout) {
  const Frame frame = encoded(GetParam().message);
  EXPECT_THAT(bytesOf(frame), ElementsAreArray(hex(GetParam().frame)));
  // The type byte follows the four length bytes, so it is at index 4 and must agree with what
  // typeOf() says about the message.
  EXPECT_EQ(frame[4], rawValue(typeOf(GetParam().message)));
}

TEST_P(HostMessageBytes, ReadBackAsTheSameMessage) {
  const Frame frame = encoded(GetParam().message);
  EXPECT_EQ(phoneReads(frame), GetParam().message);
}

// Leaves version, host name and host id at their defaults. The two-byte "é" makes the name's
// length 2 although it is one character, and the four sizes differ so that exchanged fields would
// show.
host::Welcome oneDisplayWelcome() {
  host::Welcome welcome;
  welcome.displays = {{7, "é", 1440, 900, 2880, 1800, true}};
  welcome.streamedDisplayID = 7;
  return welcome;
}

// Every byte of the two numbers differs from its neighbours, so a wrong byte order shows at once:
// 0x0A0B0C0D must appear as 0D 0C 0B 0A. The sets have unequal lengths to check each one's own
// two-byte length.
host::VideoFrameMessage keyframeWithParameterSets() {
  return {
      0x0A0B0C0D, 0x1122334455667788, VideoFrame::keyframe, {{0xAA, 0xBB}, {0xCC}}, {0xDD, 0xEE}};
}

// The host id sits beside the list, not in it, yet goes first on the wire. Port 8080 is 0x1F90 and
// therefore appears as 90 1F.
host::Places onePlace() {
  host::Places places{"h", {}};
  places.list.port = 8080;
  places.list.places = {{"p", "n", "a"}};
  places.list.here = "p";
  places.list.offerKnown = true;
  return places;
}

// The three flags share one byte on the wire: onBattery is 1, keptAwake is 2 and renewing is 4, so
// battery plus renewing gives 05. An absent seconds value is written as FF FF FF FF, while a
// present zero stays 00 00 00 00.
host::OutsideStatusMessage outside(std::string hostID, OutsideState state, std::uint16_t routerCode,
                                   std::string place, bool onBattery, bool keptAwake, bool renewing,
                                   std::optional<std::uint32_t> seconds) {
  return {std::move(hostID),
          {state, routerCode, std::move(place), onBattery, keptAwake, renewing, seconds}};
}

// When a row changes, recount its length field, which covers the body without the five header
// bytes. For welcomeWithoutDisplays that is 2 for the version, 4 + 3 for "Mac", 4 + 2 for "h1", 1
// for the count and 4 for the streamed id: 20, or 0x14.
INSTANTIATE_TEST_SUITE_P(
    Table, HostMessageBytes,
    testing::Values(
        BytesCase{"welcomeWithoutDisplays", host::Welcome{10, "Mac", "h1", {}, 0x01020304},
                  "14 00 00 00 81 | 0A 00 | 03 00 00 00 4D 61 63 | 02 00 00 00 68 31 | 00 |"
                  " 04 03 02 01"},
        BytesCase{"welcomeWithOneDisplay", oneDisplayWelcome(),
                  "22 00 00 00 81 | 0A 00 | 00 00 00 00 | 00 00 00 00 | 01 |"
                  " 07 00 00 00 02 00 00 00 C3 A9 A0 05 84 03 40 0B 08 07 01 | 07 00 00 00"},
        BytesCase{"streamInfo",
                  StreamInfoMessage{1, 1920, 1080, VideoCodec::hevc, StreamQuality::native, 60},
                  "0B 00 00 00 82 | 01 00 00 00 | 80 07 | 38 04 | 01 | 03 | 3C"},
        BytesCase{"emptyVideoFrameHasAFourteenByteBody", host::VideoFrameMessage{1, 2, 0, {}, {}},
                  "0E 00 00 00 83 | 01 00 00 00 | 02 00 00 00 00 00 00 00 | 00 | 00"},
        BytesCase{"keyframeWithParameterSets", keyframeWithParameterSets(),
                  "17 00 00 00 83 | 0D 0C 0B 0A | 88 77 66 55 44 33 22 11 | 01 | 02 |"
                  " 02 00 AA BB | 01 00 CC | DD EE"},
        BytesCase{"pong", host::Pong{0x0102030405060708},
                  "08 00 00 00 84 | 08 07 06 05 04 03 02 01"},
        BytesCase{"cursorKeepsTheSignOfZero", host::Cursor{1.0F, -0.0F},
                  "08 00 00 00 85 | 00 00 80 3F | 00 00 00 80"},
        BytesCase{"stats", StatsMessage{30.0F, 5000, 6000, 12.5F, 0.5F, 3},
                  "18 00 00 00 86 | 00 00 F0 41 | 88 13 00 00 | 70 17 00 00 | 00 00 48 41 |"
                  " 00 00 00 3F | 03 00 00 00"},
        BytesCase{"noticeCountsBytesNotCharacters", host::Notice{"안녕"},
                  "0A 00 00 00 87 | 06 00 00 00 EC 95 88 EB 85 95"},
        BytesCase{"clipboardEndsInNoPaste", host::Clipboard{"ab"},
                  "07 00 00 00 20 | 02 00 00 00 61 62 | 00"},
        BytesCase{"paired", host::Paired{"h", "d", {1, 2, 3}},
                  "0F 00 00 00 89 | 01 00 00 00 68 | 01 00 00 00 64 | 03 00 01 02 03"},
        BytesCase{"places", onePlace(),
                  "22 00 00 00 8A | 01 00 00 00 68 | 90 1F | 01 |"
                  " 01 00 00 00 70 01 00 00 00 6E 01 00 00 00 61 |"
                  " 01 00 00 00 70 | 00 00 00 00 | 01 | 00"},
        BytesCase{"placesForgotten", host::Places{"", PlaceList::forget()},
                  "11 00 00 00 8A | 00 00 00 00 | 00 00 | 00 | 00 00 00 00 | 00 00 00 00 |"
                  " 00 | 00"},
        BytesCase{"outsideStatusNeverMappedOnBatteryRenewing",
                  outside("h", OutsideState::pathFinder, 718, "", true, false, true, std::nullopt),
                  "11 00 00 00 8B | 01 00 00 00 68 | 0C | CE 02 | 00 00 00 00 | 05 | FF FF FF FF"},
        BytesCase{"outsideStatusMappedJustNow",
                  outside("", OutsideState::ready, 0, "집", false, true, false, 0),
                  "13 00 00 00 8B | 00 00 00 00 | 03 | 00 00 | 03 00 00 00 EC A7 91 | 02 |"
                  " 00 00 00 00"},
        BytesCase{"audioInfoStopped", AudioInfo::stopped(),
                  "0E 00 00 00 8C | 00 | 00 00 00 00 | 00 | 00 00 | 00 00 00 00 | 00 00"},
        BytesCase{"audioInfo", AudioInfo{AudioCodec::aacELD, 48000, 2, 480, 64000, {0xF8, 0xE8}},
                  "10 00 00 00 8C | 01 | 80 BB 00 00 | 02 | E0 01 | 00 FA 00 00 | 02 00 F8 E8"},
        BytesCase{"audioFrame", AudioFrame{5, 0x100000000, true, {{1, 2}, {}}},
                  "14 00 00 00 8D | 05 00 00 00 | 00 00 00 00 01 00 00 00 | 01 | 02 |"
                  " 02 00 01 02 | 00 00"},
        BytesCase{"punchAnswer", PunchAnswer{9, {{"1.2.3.4", 5000}}, MappingKind::stable},
                  "13 00 00 00 8E | 09 00 00 00 | 01 | 01 | 07 00 00 00 31 2E 32 2E 33 2E 34 |"
                  " 88 13"},
        BytesCase{"punchAnswerDeclined", PunchAnswer{7, {}, MappingKind::unknown},
                  "06 00 00 00 8E | 07 00 00 00 | 00 | 00"},
        BytesCase{"fitStatusOn", FitStatus{FitStatus::State::on, 400, 828},
                  "05 00 00 00 8F | 03 | 90 01 | 3C 03"},
        BytesCase{"fitStatusOffByMac", FitStatus{FitStatus::State::offByMac, 0, 0},
                  "05 00 00 00 8F | 06 | 00 00 | 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// A present count of seconds must not read as "never mapped".
TEST(HostMessageLimits, SecondsSinceMappedStopsShortOfTheNeverMappedValue) {
  // 0xFFFFFFFF is the wire's mark for an absent value, so the encoder lowers a present 0xFFFFFFFF
  // by one and the last field reads FE FF FF FF. All three flags are set, which gives 07.
  const auto frame = encoded(outside("", OutsideState::off, 0, "", true, true, true, 0xFFFFFFFF));
  EXPECT_THAT(bytesOf(frame),
              ElementsAreArray(hex("10 00 00 00 8B | 00 00 00 00 | 01 | 00 00 | 00 00 00 00 | 07 |"
                                   " FE FF FF FF")));
}

// ---------------------------------------------------------------------------------------------
// Lists longer than their count byte allows: the frame stays well-formed and says what it left
// out.

TEST(HostMessageLimits, TenPlacesSendTheFirstEight) {
  // The capture has to exist before encoded() runs, because the line about the left-out places is
  // logged during encoding.
  test::LogCapture log;
  host::Places message{"h", {}};
  for (int i = 0; i < 10; ++i) {
    message.list.places.push_back({std::to_string(i), "place " + std::to_string(i), "10.0.0.1"});
  }
  const auto frame = encoded(message);

  // The host id "h" takes 4 + 1 bytes and the port 2, so the count is at index 7. It must say 8,
  // the number written, and not the 10 that were given; otherwise the phone would look for two
  // more places.
  EXPECT_EQ(bodyOf(frame)[5 + 2], 0x08);  // after the host id and the port
  const auto read = std::get<host::Places>(phoneReads(frame));
  EXPECT_THAT(read.list.places, ElementsAreArray(message.list.places.data(), 8));
  EXPECT_THAT(log.messages(LogCategory::remote), ElementsAreArray({"places: sent 8 of 10"}));
}

TEST(HostMessageLimits, TwentyAudioPacketsSendTheFirstSixteen) {
  test::LogCapture log;
  AudioFrame frame{3, 0, false, {}};
  // Each packet gets its own length, 10 to 29 bytes, and its own seed, so a dropped, doubled or
  // reordered packet cannot pass for another.
  for (std::uint8_t i = 0; i < 20; ++i) frame.packets.push_back(patterned(10 + i, i));
  const auto encodedFrame = encoded(frame);

  // The count follows the 4-byte sequence, the 8-byte number and the discontinuity byte, so it is
  // at index 13.
  EXPECT_EQ(bodyOf(encodedFrame)[13], 0x10);
  const auto read = std::get<AudioFrame>(phoneReads(encodedFrame));
  EXPECT_THAT(read.packets, ElementsAreArray(frame.packets.data(), 16));
  EXPECT_THAT(log.messages(LogCategory::audio),
              ElementsAreArray({"audio frame 3: sent 16 of 20 packets"}));
}

// A packet's length field has two bytes, so 65535 is the most it can announce. The packet is
// shortened, not dropped, and both length bytes become FF.
TEST(HostMessageLimits, AnOverlongAudioPacketIsCutToItsFirst65535Bytes) {
  const Bytes packet = patterned(70000, 1);
  const auto frame = encoded(AudioFrame{1, 2, false, {packet}});
  const auto body = bodyOf(frame);

  // 14 bytes of fixed fields, 2 of length and the 65535 bytes kept. This must be an ASSERT, since
  // the checks below index into the body and would read past the end of a shorter one.
  ASSERT_EQ(body.size(), 14U + 2 + 65535);
  EXPECT_EQ(body[14], 0xFF);
  EXPECT_EQ(body[15], 0xFF);
  EXPECT_TRUE(std::equal(body.begin() + 16, body.end(), packet.begin()));
}

TEST(HostMessageLimits, SixPunchCandidatesSendTheFirstFour) {
  PunchAnswer answer{1, {}, MappingKind::changes};
  // The candidates share one address and differ only in port, so the ports 1 to 4 show that the
  // first four were kept, in order.
  for (std::uint16_t port = 1; port <= 6; ++port) answer.candidates.push_back({"10.0.0.1", port});
  const auto frame = encoded(answer);

  // Four bytes of id and one of mapping kind come before the count, which puts it at index 5.
  EXPECT_EQ(bodyOf(frame)[5], 0x04);
  const auto read = std::get<PunchAnswer>(phoneReads(frame));
  EXPECT_THAT(read.candidates, ElementsAreArray(answer.candidates.data(), 4));
}

TEST(HostMessageLimits, AWelcomeNamesAtMost255DisplaysAndLogsTheRest) {
  test::LogCapture log;
  host::Welcome welcome{10, "Mac", "h", {}, 42};
  // Ids run from 1 to 300, so the 255 sent are ids 1 to 255 and the 45 left out begin at 256, as
  // the log line must say. The streamed id 42 is among those sent.
  for (std::uint32_t id = 1; id <= 300; ++id) {
    welcome.displays.push_back({id, "d", 1, 2, 3, 4, false});
  }
  const auto frame = encoded(welcome);

  // The version takes 2 bytes, "Mac" 4 + 3 and "h" 4 + 1, so the count is at index 14.
  EXPECT_EQ(bodyOf(frame)[2 + 7 + 5], 0xFF);
  // The strict read only succeeds when exactly 255 entries and the streamed id follow.
  const auto read = std::get<host::Welcome>(phoneReads(frame));
  EXPECT_THAT(read.displays, ElementsAreArray(welcome.displays.data(), 255));
  EXPECT_EQ(read.streamedDisplayID, 42U);
  const auto lines = log.messages(LogCategory::session);
  ASSERT_EQ(lines.size(), 1U);
  // Only the start of the line is compared, up to the first ids left out; the test does not pin
  // down how the list of ids goes on.
  EXPECT_THAT(lines[0], HasSubstr("welcome: 300 displays, left out the last 45 (ids 256, 257,"));
  // The same line is looked up again with its level, since messages() returns only the text.
  EXPECT_TRUE(log.contains(LogCategory::session, LogLevel::error, lines[0]));
}

TEST(HostMessageLimits, AVideoFrameCarriesAtMost255ParameterSetsAndLogsTheRest) {
  test::LogCapture log;
  host::VideoFrameMessage message{77, 0, VideoFrame::keyframe, {}, {9, 9}};
  // The cast wraps at 256, but the 255 sets that are sent hold 0 to 254 and so are all different.
  for (int i = 0; i < 300; ++i) message.parameterSets.push_back({static_cast<std::uint8_t>(i)});
  const auto frame = encoded(message);

  EXPECT_EQ(bodyOf(frame)[13], 0xFF);
  const auto read = std::get<host::VideoFrameMessage>(phoneReads(frame));
  EXPECT_THAT(read.parameterSets, ElementsAreArray(message.parameterSets.data(), 255));
  // The payload has no length of its own and starts where the last set ends. If the count and the
  // sets written disagreed, the surplus would turn up here as picture bytes.
  EXPECT_EQ(read.payload, message.payload);
  EXPECT_TRUE(log.contains(LogCategory::pipeline, LogLevel::error,
                           "video frame 77: 300 parameter sets, left out the last 45"));
}

TEST(HostMessageLimits, AnOverlongParameterSetIsCutToItsFirst65535Bytes) {
  const Bytes set = patterned(70000, 3);
  const auto frame = encoded(host::VideoFrameMessage{1, 1, VideoFrame::keyframe, {set}, {5}});
  const auto read = std::get<host::VideoFrameMessage>(phoneReads(frame));
  ASSERT_EQ(read.parameterSets.size(), 1U);
  EXPECT_EQ(read.parameterSets[0], Bytes(set.begin(), set.begin() + 65535));
  // A set whose length was cut but whose bytes were all written would push its last 4465 bytes
  // into the payload, so the single byte 5 shows that both were cut alike.
  EXPECT_EQ(read.payload, Bytes{5});
}

// ---------------------------------------------------------------------------------------------
// Reserved capacity: each frame is built in the one buffer reserved for it.

TEST(FrameCapacity, SmallMessagesStayInTheirSixtyFourBytes) {
  // Each of these fits well inside 64 bytes. The largest is the AudioInfo: 5 of header, 14 of
  // fixed fields and 30 of configuration make 49.
  const std::vector<HostMessage> messages = {
      StreamInfoMessage{},
      host::Pong{},
      host::Cursor{},
      StatsMessage{},
      FitStatus{},
      AudioInfo{AudioCodec::aacELD, 48000, 2, 480, 1, patterned(30, 0)},
      host::Clipboard{"copied"},
      PunchAnswer{1, {{"192.168.100.200", 1}}, MappingKind::stable},
  };
  for (const auto& message : messages) {
    const auto frame = encoded(message);
    EXPECT_LE(frame.size(), 64U);
    // A capacity of exactly 64 shows that the buffer neither grew while being written nor was
    // reserved larger for a small message.
    EXPECT_EQ(frame.capacity(), 64U) << "type " << int(frame[4]);
  }
}

TEST(FrameCapacity, AnAudioFrameReservesExactlyWhatItSends) {
  AudioFrame frame{1, 1, false, {}};
  // Two packets above the limit of 16. They must add nothing to the reservation, just as they add
  // nothing to the frame.
  for (std::size_t i = 0; i < 18; ++i) frame.packets.push_back(patterned(100 + i, 0));
  frame.packets[0] = patterned(70000, 0);

  // 19 is the 5-byte header plus 14 bytes of fixed fields, then the first packet at its cut size
  // with its 2-byte length. The loop adds packets 1 to 15, which come to 1650 bytes, so the total
  // is 67206. Packets 16 and 17 are not sent and not counted.
  std::size_t expected = 19 + 65535 + 2;
  for (std::size_t i = 1; i < 16; ++i) expected += frame.packets[i].size() + 2;
  // The message's own figure, the buffer's capacity and the bytes written must all agree. If a
  // limit changes in the encoder but not in frameCapacity(), the frame would outgrow its buffer or
  // waste room.
  EXPECT_EQ(frame.frameCapacity(), expected);
  const auto encodedFrame = encoded(frame);
  EXPECT_EQ(encodedFrame.capacity(), expected);
  EXPECT_EQ(encodedFrame.size(), expected);
}

TEST(FrameCapacity, AVideoFrameReservesItsFieldsParameterSetsAndPayload) {
  const host::VideoFrameMessage message{1,
                                        2,
                                        VideoFrame::keyframe,
                                        {patterned(30, 0), patterned(8, 0), patterned(70000, 0)},
                                        patterned(5000, 0)};
  const auto frame = encoded(message);
  // The reservation counts the overlong set at its cut size: 21 + 32 + 10 + 65537 + 5000 = 70600.
  const std::size_t reserved = 21 + (30 + 2) + (8 + 2) + (65535 + 2) + 5000;
  EXPECT_EQ(frame.capacity(), reserved);
  // The fixed part written is 5 + 14 = 19 bytes while 21 are reserved, so a full frame ends two
  // bytes short of its capacity.
  EXPECT_EQ(frame.size(), reserved - 2);
}

// ---------------------------------------------------------------------------------------------
// The stream pipeline's way: header first, then the picture copied straight into the frame.

TEST(VideoFrameBuilder, FillsThePayloadInPlaceWithoutGrowing) {
  const Bytes payload = patterned(200'000, 4);
  const std::vector<Bytes> ownSets = {hex("67 42 00 1F"), hex("68 CE 3C 80")};
  // These views point into ownSets, which must stay alive and unchanged until beginFrame has
  // copied the sets.
  const std::vector<ByteView> sets(ownSets.begin(), ownSets.end());  // as an encoder hands them

  ByteWriter writer =
      VideoFrame::beginFrame(0xFFFFFFFF, 123456789, VideoFrame::keyframe, sets, payload.size());
  // Taken before the payload goes in, so that the comparison after finishFrame shows whether
  // filling made the buffer grow. Each four-byte set adds 6 with its length, which gives 200033
  // here.
  const std::size_t reserved = writer.capacity();
  EXPECT_EQ(reserved, 21U + 6 + 6 + payload.size());
  // The callback gets the frame's own memory for the payload, exactly as long as requested, and
  // has to fill all of it.
  writer.fill(payload.size(), [&](std::span<std::uint8_t> room) {
    std::memcpy(room.data(), payload.data(), room.size());
  });
  const Frame frame = writer.finishFrame();

  EXPECT_EQ(frame.capacity(), reserved);
  const auto read = std::get<host::VideoFrameMessage>(phoneReads(frame));
  // The extra parentheses are needed: without them the preprocessor would split the braced list at
  // its commas and hand EXPECT_EQ too many arguments.
  EXPECT_EQ(read, (host::VideoFrameMessage{0xFFFFFFFF, 123456789, VideoFrame::keyframe, ownSets,
                                           payload}));
}

TEST(VideoFrameBuilder, BothFlagsTogetherAreTheBitsThree) {
  // The payload length is 0, so the frame can be finished without a call to fill(). The flags byte
  // comes after the 4-byte sequence and the 8-byte number, at index 12.
  ByteWriter writer = VideoFrame::beginFrame(1, 1, VideoFrame::keyframe | VideoFrame::refinement,
                                             std::span<const Bytes>{}, 0);
  const auto frame = writer.finishFrame();
  EXPECT_EQ(bodyOf(frame)[12], 0x03);
}

// 0x04 is the first bit above keyframe (1) and refinement (2). The call must end the process, so
// EXPECT_DEATH runs it in a child process and matches the text on its standard error.
TEST(VideoFrameBuilderDeathTest, RefusesAFlagThePhoneDoesNotKnow) {
  EXPECT_DEATH(VideoFrame::beginFrame(1, 1, 0x04, std::span<const Bytes>{}, 0),
               "unknown video frame flag");
}

// ---------------------------------------------------------------------------------------------
// Every case at the edges of its values comes back unchanged through a strict phone.

constexpr float kFloatMax = std::numeric_limits<float>::max();
// lowest() is the most negative finite float; min() would be the smallest positive normal one.
constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
// The smallest denormal has a single bit set and would become zero if any step flushed denormals.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Add at least one entry here for each new HostMessage alternative, as the round-trip test fails
// for any without one. NaN cannot be used, because it is unequal to itself and the comparison
// would fail even after a perfect round trip.
std::vector<HostMessage> representativeMessages() {
  // Joined emoji, a flag and an "e" with a separate combining accent: text must travel as plain
  // bytes, since normalising the accent into one character would change it.
  const std::string family = "가족 👨‍👩‍👧‍👦 🇰🇷 e\u0301";
  using namespace std::string_literals;
  // The s suffix keeps the whole literal. Built from a plain character pointer, the string would
  // end at the embedded zero byte and the text after it would go untested.
  const std::string withNul = "줄\n바꿈\0끝\t"s;
  std::vector<RemotePlace> eightPlaces;
  for (int i = 0; i < 8; ++i) {
    eightPlaces.push_back({"id-" + std::to_string(i), family, "fe80::1%en" + std::to_string(i)});
  }
  std::vector<Bytes> sixteenPackets;
  // Lengths grow by 40 from zero, so the first packet is empty. The last is then replaced by one
  // of 65535 bytes, the longest that is sent uncut.
  for (std::uint8_t i = 0; i < 16; ++i) sixteenPackets.push_back(patterned(i * 40U, i));
  sixteenPackets[15] = patterned(65535, 0xF0);

  // Values stay at or just inside the encoder's limits, as anything beyond would be cut and not
  // come back equal. The seconds value therefore stops at kU32Max - 1: the maximum itself would be
  // lowered by one.
  return {
      host::Welcome{host::Welcome::kVersion,
                    family,
                    "4C0A3B2E-0000-4000-8000-FFFFFFFFFFFF",
                    {{kU32Max, "🇰🇷 LG UltraFine", 65535, 65535, 65535, 65535, true},
                     {0, "", 0, 0, 0, 0, false}},
                    kU32Max},
      host::Welcome{0, "", "", {}, 0},
      StreamInfoMessage{kU32Max, 0, 65535, VideoCodec::h264, StreamQuality::low, 255},
      host::VideoFrameMessage{kU32Max,
                              kU64Max,
                              VideoFrame::keyframe | VideoFrame::refinement,
                              {patterned(65535, 1), {}, patterned(3, 2)},
                              patterned(1000, 3)},
      host::VideoFrameMessage{0, 0, 0, {}, {}},
      host::Pong{kU64Max},
      host::Cursor{-0.0F, 1e-30F},
      StatsMessage{kFloatMax, kU32Max, 0, kFloatLowest, kTiny, kU32Max},
      StatsMessage{std::numeric_limits<float>::infinity(), 0, kU32Max, -1e-30F, -0.0F, 0},
      host::Notice{family},
      host::Clipboard{withNul},
      host::Clipboard{""},
      host::Paired{"host", family, patterned(32, 0)},
      host::Places{family, {65535, eightPlaces, "id-3", "router 😀", true, true}},
      host::Places{"", PlaceList::forget()},
      outside(family, OutsideState::pathFinder, 65535, family, true, true, true, kU32Max - 1),
      outside("", OutsideState::unknown, 0, "", false, false, false, std::nullopt),
      AudioInfo{AudioCodec::opus, kU32Max, 255, 65535, kU32Max, patterned(65535, 9)},
      AudioInfo::stopped(),
      AudioFrame{kU32Max, kU64Max, true, sixteenPackets},
      AudioFrame{0, 0, false, {}},
      PunchAnswer{kU32Max,
                  {{"2001:db8::1", 0}, {"fe80::2%en0", 65535}, {"1.2.3.4", 1}, {"", 2}},
                  MappingKind::changes},
      FitStatus{FitStatus::State::on, 65535, 65535},
      FitStatus{FitStatus::State::unsupported, 0, 0},
  };
}

TEST(HostMessageRoundTrip, EveryCaseComesBackUnchanged) {
  std::vector<bool> seen(std::variant_size_v<HostMessage>);
  for (const auto& message : representativeMessages()) {
    // Marks the alternative this message holds; the check after the loop then finds any
    // alternative that was never marked.
    seen[message.index()] = true;
    const auto frame = encoded(message);
    const auto read = phone::decodeHostFrame(frame);
    ASSERT_TRUE(read.ok()) << "type " << int(frame[4]) << ": " << read.reason();
    EXPECT_EQ(read.message(), message) << "type " << int(frame[4]);
    // Encoding the decoded message again compares the bytes as well, which catches differences
    // that operator== overlooks, such as a zero that lost its sign.
    EXPECT_EQ(bytesOf(encoded(read.message())), bytesOf(frame)) << "type " << int(frame[4]);
  }
  EXPECT_THAT(seen, testing::Each(true)) << "a case has no representative";
}

// Comparing floats numerically does not tell -0.0 from 0.0; their bits must survive too.
TEST(HostMessageRoundTrip, NegativeZeroKeepsItsSign) {
  const auto cursor = std::get<host::Cursor>(phoneReads(encoded(host::Cursor{-0.0F, 0.0F})));
  EXPECT_TRUE(std::signbit(cursor.x));
  // The positive zero beside it rules out a decoder that would set the sign on every zero.
  EXPECT_FALSE(std::signbit(cursor.y));
  const auto stats =
      std::get<StatsMessage>(phoneReads(encoded(StatsMessage{0, 0, 0, 0, -0.0F, 0})));
  EXPECT_TRUE(std::signbit(stats.encodeMs));
}

// ---------------------------------------------------------------------------------------------
// The strict phone: what it refuses is what a faithful host never sends.

struct RefusedCase {
  const char* name;
  // Passed to the decoder apart from the body, so these rows have no header and cannot fail over a
  // wrong length field.
  MessageType type;
  const char* body;
  HostDecodeResult::Outcome outcome;
};

// Each row breaks one rule of the format, such as an enum value past the last, a flag byte other
// than 0 or 1, a cut field, a leftover byte or text that is not UTF-8.
class PhoneRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(PhoneRefuses, ABodyTheHostWouldNotSend) {
  const auto result = phone::decodeHostMessage(GetParam().type, hex(GetParam().body));
  EXPECT_EQ(result.outcome(), GetParam().outcome);
  // A refusal must also say why, because other tests print the reason when a decode fails
  // unexpectedly.
  EXPECT_FALSE(result.reason().empty());
}

constexpr auto kMalformed = HostDecodeResult::Outcome::malformed;
constexpr auto kNotHost = HostDecodeResult::Outcome::notHostType;

// Some rows are well formed in size and wrong only in meaning: fitSizeWithoutAFit gives state 1 a
// width of 400, which is refused, while the same state with zero sizes decodes. The notHostType
// rows use types that the phone sends and the host does not.
INSTANTIATE_TEST_SUITE_P(
    Table, PhoneRefuses,
    testing::Values(
        RefusedCase{"fitStateSeven", MessageType::fitStatus, "07 00 00 00 00", kMalformed},
        RefusedCase{"fitSizeWithoutAFit", MessageType::fitStatus, "01 90 01 00 00", kMalformed},
        RefusedCase{"outsideStateThirteen", MessageType::outsideStatus,
                    "00 00 00 00 | 0D | 00 00 | 00 00 00 00 | 00 | FF FF FF FF", kMalformed},
        RefusedCase{"outsideUnknownBit", MessageType::outsideStatus,
                    "00 00 00 00 | 03 | 00 00 | 00 00 00 00 | 08 | FF FF FF FF", kMalformed},
        RefusedCase{"audioCodecFive", MessageType::audioInfo,
                    "05 | 00 00 00 00 | 00 | 00 00 | 00 00 00 00 | 00 00", kMalformed},
        RefusedCase{"isMainTwo", MessageType::welcome,
                    "0A 00 | 00 00 00 00 | 00 00 00 00 | 01 |"
                    " 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 | 07 00 00 00",
                    kMalformed},
        RefusedCase{"welcomeMissingStreamedID", MessageType::welcome,
                    "0A 00 | 00 00 00 00 | 00 00 00 00 | 00 | 07 00 00", kMalformed},
        RefusedCase{"videoFlagFour", MessageType::videoFrame,
                    "01 00 00 00 | 02 00 00 00 00 00 00 00 | 04 | 00", kMalformed},
        RefusedCase{"videoParameterSetCut", MessageType::videoFrame,
                    "01 00 00 00 | 02 00 00 00 00 00 00 00 | 01 | 01 | 05 00 AA", kMalformed},
        RefusedCase{"videoCodecTwo", MessageType::streamInfo,
                    "01 00 00 00 | 80 07 | 38 04 | 02 | 03 | 3C", kMalformed},
        RefusedCase{"qualityFour", MessageType::streamInfo,
                    "01 00 00 00 | 80 07 | 38 04 | 01 | 04 | 3C", kMalformed},
        RefusedCase{"ninePlaces", MessageType::places, "00 00 00 00 | 00 00 | 09", kMalformed},
        RefusedCase{"offerKnownTwo", MessageType::places,
                    "00 00 00 00 | 00 00 | 00 | 00 00 00 00 | 00 00 00 00 | 02 | 00", kMalformed},
        RefusedCase{"seventeenAudioPackets", MessageType::audioFrame,
                    "01 00 00 00 | 00 00 00 00 00 00 00 00 | 00 | 11", kMalformed},
        RefusedCase{"discontinuityTwo", MessageType::audioFrame,
                    "01 00 00 00 | 00 00 00 00 00 00 00 00 | 02 | 00", kMalformed},
        RefusedCase{"mappingThree", MessageType::punchAnswer, "01 00 00 00 | 03 | 00", kMalformed},
        RefusedCase{"fiveCandidates", MessageType::punchAnswer, "01 00 00 00 | 01 | 05",
                    kMalformed},
        RefusedCase{"clipboardAsksToPaste", MessageType::clipboard, "00 00 00 00 | 01", kMalformed},
        RefusedCase{"pongWithAByteLeftOver", MessageType::pong, "01 00 00 00 00 00 00 00 | 00",
                    kMalformed},
        RefusedCase{"pongCutShort", MessageType::pong, "01 00 00 00 00 00 00", kMalformed},
        RefusedCase{"noticeNotUTF8", MessageType::notice, "02 00 00 00 C3 28", kMalformed},
        RefusedCase{"noticeShorterThanItsCount", MessageType::notice, "05 00 00 00 61 62",
                    kMalformed},
        RefusedCase{"aPhoneHello", MessageType::hello, "", kNotHost},
        RefusedCase{"aPhoneFitRequest", MessageType::fitScreen, "01 90 01 3C 03", kNotHost}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte fewer or a byte more than the host wrote is never read as a message. (Video frames
// end in an open-ended picture, so only they take any length.)
TEST(PhoneDecoder, EveryMessageCutShortOrWithAByteAppended) {
  for (const auto& message : representativeMessages()) {
    if (std::holds_alternative<host::VideoFrameMessage>(message)) continue;
    const auto frame = encoded(message);
    const auto type = typeOf(message);
    // The two bodyOf() calls give separate views, but both point into the same frame, so their
    // iterators form one valid range.
    const Bytes body(bodyOf(frame).begin(), bodyOf(frame).end());

    Bytes longer = body;
    longer.push_back(0);
    EXPECT_EQ(phone::decodeHostMessage(type, longer).outcome(), kMalformed) << int(rawValue(type));
    // An empty body has no last byte to remove, and end() - 1 would be invalid for it.
    if (body.empty()) continue;
    const Bytes shorter(body.begin(), body.end() - 1);
    EXPECT_EQ(phone::decodeHostMessage(type, shorter).outcome(), kMalformed) << int(rawValue(type));
  }
}

// The first three rows carry the same five-byte body and announce 5, 6 and 4 bytes, so only the
// first decodes. The fourth row stops before the type byte, and the last two have correct lengths
// but types that are not the host's.
TEST(PhoneFrames, ALengthFieldThatDisagreesWithTheFrameIsMalformed) {
  const struct {
    const char* frame;
    HostDecodeResult::Outcome outcome;
  } cases[] = {
      {"05 00 00 00 8F | 01 00 00 00 00", HostDecodeResult::Outcome::decoded},
      {"06 00 00 00 8F | 01 00 00 00 00", kMalformed},
      {"04 00 00 00 8F | 01 00 00 00 00", kMalformed},
      {"00 00 00 00", kMalformed},
      {"00 00 00 00 88", kNotHost},  // 0x88 names no message
      {"00 00 00 00 03", kNotHost},  // requestKeyframe comes from the phone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phone::decodeHostFrame(hex(c.frame)).outcome(), c.outcome) << c.frame;
  }
}

TEST(PhoneFrames, TheAssemblerCutsAByteStreamIntoItsFrames) {
  // Three frames of different types and lengths. The middle one has no sets and no picture, so its
  // body is just the 14 bytes of fixed fields.
  const std::vector<Frame> sent = {encoded(host::Notice{"hello"}),
                                   encoded(host::VideoFrameMessage{1, 2, 0, {}, {}}),
                                   encoded(host::Pong{5})};
  phone::FrameAssembler assembler;
  std::vector<phone::OwnedFrame> received;
  for (const auto& frame : sent) {
    // One byte at a time: every partial header and body must wait for the rest.
    for (const std::uint8_t byte : frame) {
      // The assembler is drained after each byte, so a frame must come out as soon as its last
      // byte is in and must not wait for the next header.
      assembler.append(ByteView(&byte, 1));
      while (auto next = assembler.next()) received.push_back(std::move(*next));
    }
  }
  // Stops the test when the counts differ, since the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received[i].type, sent[i][4]);
    EXPECT_THAT(received[i].body, ElementsAreArray(bodyOf(sent[i]).data(), bodyOf(sent[i]).size()));
  }
  // No byte may stay behind once the last frame is out; a leftover would be taken for the start of
  // the next header.
  EXPECT_EQ(assembler.buffered(), 0U);
}

}  // namespace
}  // namespace orva
