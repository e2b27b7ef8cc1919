#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "frame_bytes.h"
#include "protocol/byte_reader.h"
#include "protocol/byte_writer.h"
#include "protocol/message_type.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

using test::bytesOf;
using testing::ElementsAreArray;

// The body a writer appended, without the five header bytes.
template <class Write>
Bytes bodyWrittenBy(Write write) {
  ByteWriter writer(MessageType::notice);
  write(writer);
  const auto frame = writer.finishFrame();
  return Bytes(frame.begin() + ByteWriter::kHeaderSize, frame.end());
}

struct WriteCase {
  const char* name;
  std::function<void(ByteWriter&)> write;
  Bytes expected;
};

class ByteWriterAppends : public testing::TestWithParam<WriteCase> {};

TEST_P(ByteWriterAppends, TheFieldLittleEndian) {
  EXPECT_EQ(bodyWrittenBy(GetParam().write), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteWriterAppends,
    testing::Values(
        WriteCase{"U8", [](ByteWriter& w) { w.u8(0xAB); }, {0xAB}},
        WriteCase{"BoolTrue", [](ByteWriter& w) { w.boolean(true); }, {0x01}},
        WriteCase{"BoolFalse", [](ByteWriter& w) { w.boolean(false); }, {0x00}},
        WriteCase{"U16", [](ByteWriter& w) { w.u16(513); }, {0x01, 0x02}},
        WriteCase{"U32", [](ByteWriter& w) { w.u32(0x04030201); }, {0x01, 0x02, 0x03, 0x04}},
        WriteCase{"U64",
                  [](ByteWriter& w) { w.u64(0x0807060504030201); },
                  {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        WriteCase{"F32", [](ByteWriter& w) { w.f32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        WriteCase{"F32NegativeZero", [](ByteWriter& w) { w.f32(-0.0f); }, {0x00, 0x00, 0x00, 0x80}},
        WriteCase{"EmptyString", [](ByteWriter& w) { w.string(""); }, {0x00, 0x00, 0x00, 0x00}},
        WriteCase{"AsciiString",
                  [](ByteWriter& w) { w.string("ab"); },
                  {0x02, 0x00, 0x00, 0x00, 0x61, 0x62}},
        WriteCase{"StringCountsBytesNotCharacters",
                  [](ByteWriter& w) { w.string("\u00E9"); },
                  {0x02, 0x00, 0x00, 0x00, 0xC3, 0xA9}},
        WriteCase{"Blob16",
                  [](ByteWriter& w) {
                    w.blob16(Bytes{9, 8, 7});
                  },
                  {0x03, 0x00, 9, 8, 7}},
        WriteCase{"FillWritesInPlace",
                  [](ByteWriter& w) {
                    w.u8(0xEE);
                    w.fill(3, [](std::span<std::uint8_t> room) {
                      room[0] = 1;
                      room[1] = 2;
                      room[2] = 3;
                    });
                  },
                  {0xEE, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteWriter, AFrameWithAnEmptyBodyIsFourZeroesAndTheType) {
  ByteWriter writer(MessageType::requestKeyframe);
  EXPECT_THAT(bytesOf(writer.finishFrame()), ElementsAreArray({0x00, 0x00, 0x00, 0x00, 0x03}));
}

TEST(ByteWriter, FinishPatchesTheBodyLengthAndKeepsTypeAndBody) {
  ByteWriter writer(MessageType::pong, 64);
  writer.u64(7);
  writer.string(std::string(300, 'x'));
  const auto frame = writer.finishFrame();
  ASSERT_EQ(frame.size(), 5u + 8 + 4 + 300);
  EXPECT_THAT(Bytes(frame.begin(), frame.begin() + 5),
              ElementsAreArray({0x38, 0x01, 0x00, 0x00, 0x84}));
}

TEST(ByteWriter, Blob16CutsAtTheLargestCount) {
  Bytes big(70'000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  const auto body = bodyWrittenBy([&](ByteWriter& w) { w.blob16(big); });
  ASSERT_EQ(body.size(), 2u + 65'535);
  EXPECT_EQ(body[0], 0xFF);
  EXPECT_EQ(body[1], 0xFF);
  EXPECT_TRUE(std::equal(body.begin() + 2, body.end(), big.begin()));
}

TEST(ByteWriter, AFrameOfKnownSizeIsBuiltWithoutReallocating) {
  constexpr std::size_t kPayload = 200'000;
  ByteWriter writer(MessageType::videoFrame, ByteWriter::kHeaderSize + kPayload);
  const auto reserved = writer.capacity();
  writer.fill(kPayload,
              [](std::span<std::uint8_t> room) { std::fill(room.begin(), room.end(), 1); });
  EXPECT_EQ(writer.capacity(), reserved);
}

struct ReadCase {
  const char* name;
  Bytes input;
  std::function<void(ByteReader&)> read;  // EXPECTs on the values read
  std::size_t consumed;
};

class ByteReaderReads : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteReaderReads, TheFieldAndMovesPastIt) {
  ByteReader reader(GetParam().input);
  GetParam().read(reader);
  EXPECT_EQ(reader.offset(), GetParam().consumed);
  EXPECT_EQ(reader.remaining(), GetParam().input.size() - GetParam().consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteReaderReads,
    testing::Values(
        ReadCase{"U16", {0x01, 0x02}, [](ByteReader& r) { EXPECT_EQ(r.u16(), 513); }, 2},
        ReadCase{"U32",
                 {0x01, 0x02, 0x03, 0x04, 0xFF},
                 [](ByteReader& r) { EXPECT_EQ(r.u32(), 0x04030201u); },
                 4},
        ReadCase{"U64High",
                 {0, 0, 0, 0, 0, 0, 0, 0x80},
                 [](ByteReader& r) { EXPECT_EQ(r.u64(), 0x8000000000000000u); },
                 8},
        ReadCase{"BoolTwoIsTrue", {0x02}, [](ByteReader& r) { EXPECT_TRUE(r.boolean()); }, 1},
        ReadCase{"BoolZeroIsFalse", {0x00}, [](ByteReader& r) { EXPECT_FALSE(r.boolean()); }, 1},
        ReadCase{"F32",
                 {0x00, 0x00, 0xC0, 0x7F},
                 [](ByteReader& r) { EXPECT_TRUE(std::isnan(r.f32())); },
                 4},
        ReadCase{"String",
                 {0x02, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63},
                 [](ByteReader& r) { EXPECT_EQ(r.string(), "ab"); },
                 6},
        ReadCase{"IllFormedStringGetsAReplacement",
                 {0x02, 0x00, 0x00, 0x00, 0xC3, 0x28},
                 [](ByteReader& r) { EXPECT_EQ(r.string(), "\uFFFD("); },
                 6},
        ReadCase{"Blob16",
                 {0x02, 0x00, 0xAA, 0xBB},
                 [](ByteReader& r) {
                   EXPECT_EQ(r.blob16(), (Bytes{0xAA, 0xBB}));
                 },
                 4},
        ReadCase{"EmptyBlob16",
                 {0x00, 0x00},
                 [](ByteReader& r) { EXPECT_TRUE(r.blob16().empty()); },
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct TruncatedCase {
  const char* name;
  Bytes input;
  std::function<void(ByteReader&)> read;
};

class ByteReaderTruncated : public testing::TestWithParam<TruncatedCase> {};

TEST_P(ByteReaderTruncated, ThrowsWithoutMovingPastAWholeField) {
  ByteReader reader(GetParam().input);
  try {
    GetParam().read(reader);
    FAIL() << "read did not fail";
  } catch (const ByteReader::Failure& failure) {
    EXPECT_EQ(failure.error, ByteReader::Error::truncated);
  }
  EXPECT_LE(reader.offset(), GetParam().input.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteReaderTruncated,
    testing::Values(TruncatedCase{"U32WithThreeBytes", {1, 2, 3}, [](ByteReader& r) { r.u32(); }},
                    TruncatedCase{"U8OfNothing", {}, [](ByteReader& r) { r.u8(); }},
                    TruncatedCase{"StringShorterThanItsCount",
                                  {0x05, 0x00, 0x00, 0x00, 0x61, 0x62},
                                  [](ByteReader& r) { r.string(); }},
                    TruncatedCase{"StringWithAHugeCount",
                                  {0xFF, 0xFF, 0xFF, 0xFF, 0x61},
                                  [](ByteReader& r) { r.string(); }},
                    TruncatedCase{"Blob16ShorterThanItsCount",
                                  {0x03, 0x00, 0x01},
                                  [](ByteReader& r) { r.blob16(); }},
                    TruncatedCase{"CountCutShort", {0x03}, [](ByteReader& r) { r.blob16(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteReader, AFailedReadLeavesTheFieldForNoOne) {
  const Bytes input = {0x01, 0x02, 0x03};
  ByteReader reader(input);
  EXPECT_EQ(reader.u8(), 1);
  EXPECT_THROW(reader.u32(), ByteReader::Failure);
  EXPECT_EQ(reader.offset(), 1u);  // the integer was not taken in part
}

TEST(ByteCodec, WriterAndReaderAgreeOnEveryWidth) {
  ByteWriter writer(MessageType::stats);
  writer.u8(255);
  writer.u16(std::numeric_limits<std::uint16_t>::max());
  writer.u32(0xDEADBEEF);
  writer.u64(std::numeric_limits<std::uint64_t>::max());
  writer.f32(-1.5e-30f);
  writer.string("손 흔들기 👋🏽");
  writer.blob16(Bytes{0, 1, 2});
  const auto frame = writer.finishFrame();
  ByteReader reader(ByteView(frame).subspan(ByteWriter::kHeaderSize));
  EXPECT_EQ(reader.u8(), 255);
  EXPECT_EQ(reader.u16(), 65535);
  EXPECT_EQ(reader.u32(), 0xDEADBEEFu);
  EXPECT_EQ(reader.u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(reader.f32(), -1.5e-30f);
  EXPECT_EQ(reader.string(), "손 흔들기 👋🏽");
  EXPECT_EQ(reader.blob16(), (Bytes{0, 1, 2}));
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(MessageTypes, EveryCodeMapsBackAndNoOtherByteIsAType) {
  EXPECT_EQ(kAllMessageTypes.size(), 36u);
  int known = 0;
  for (int raw = 0; raw < 256; ++raw) {
    const auto type = messageType(static_cast<std::uint8_t>(raw));
    if (!type) continue;
    ++known;
    EXPECT_EQ(rawValue(*type), raw);
  }
  EXPECT_EQ(known, 36);
  EXPECT_FALSE(messageType(0x06));
  EXPECT_FALSE(messageType(0x88));
  EXPECT_EQ(messageType(0x20), MessageType::clipboard);
}

struct LenientCase {
  const char* name;
  std::string input;
  std::string expected;
};

class LenientUtf8 : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientUtf8, ReplacesEachMaximalIllFormedSubpart) {
  EXPECT_EQ(UnicodeText::decodeLenient(viewOf(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LenientUtf8,
    testing::Values(LenientCase{"WellFormedPassesThrough", "Mac 화면 👍", "Mac 화면 👍"},
                    LenientCase{"LeadWithoutTrail", "\xC3(", "\uFFFD("},
                    LenientCase{"TruncatedThreeByteSequenceIsOne", "\xE2\x82", "\uFFFD"},
                    LenientCase{"LoneContinuationBytesEachCount", "\x80\x80", "\uFFFD\uFFFD"},
                    LenientCase{"OverlongEncodingByteByByte", "\xC0\xAF", "\uFFFD\uFFFD"},
                    LenientCase{"Surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                    LenientCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                    LenientCase{"TruncatedFourByteThenAscii", "\xF0\x9F\x98z", "\uFFFDz"},
                    LenientCase{"NulIsAnOrdinaryCharacter", std::string("a\0b", 3),
                                std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t characters;
  std::string expected;
};

class CharacterPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(CharacterPrefix, CountsUserPerceivedCharacters) {
  EXPECT_EQ(UnicodeText::prefixCharacters(GetParam().text, GetParam().characters),
            GetParam().expected);
}

std::string repeated(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharacterPrefix,
    testing::Values(PrefixCase{"ShortTextUnchanged", "router", 64, "router"},
                    PrefixCase{"AsciiCutTo64", std::string(100, 'a'), 64, std::string(64, 'a')},
                    PrefixCase{"EmojiCountAsOneEach", repeated("😀", 70), 64, repeated("😀", 64)},
                    PrefixCase{"FlagsAreOneCharacter", repeated("🇰🇷", 3), 2, repeated("🇰🇷", 2)},
                    PrefixCase{"FamilyJoinedByZwjIsOne", "👨‍👩‍👧‍👦x", 1,
                               "👨‍👩‍👧‍👦"},
                    PrefixCase{"HangulJamoSyllableIsOne", "\u1100\u1161\u11A8\u1100\u1161", 1,
                               "\u1100\u1161\u11A8"},
                    PrefixCase{"CombiningMarksStayWithTheirBase", "e\u0301e\u0301e\u0301", 2,
                               "e\u0301e\u0301"},
                    PrefixCase{"CarriageReturnLineFeedIsOne", "\r\nab", 1, "\r\n"},
                    PrefixCase{"ZeroCharacters", "abc", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UpperCase {
  const char* name;
  std::string input;
  std::string expected;
};

class Uppercasing : public testing::TestWithParam<UpperCase> {};

TEST_P(Uppercasing, UsesFullUnicodeMappingWhateverTheLocale) {
  EXPECT_EQ(UnicodeText::uppercased(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Uppercasing,
                         testing::Values(UpperCase{"Ascii", "abcd-23xy", "ABCD-23XY"},
                                         UpperCase{"SharpS", "straße", "STRASSE"},
                                         UpperCase{"DotlessINotTurkish", "i", "I"},
                                         UpperCase{"FullWidth", "ａｂ", "ＡＢ"},
                                         UpperCase{"HangulUnchanged", "비밀번호", "비밀번호"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
