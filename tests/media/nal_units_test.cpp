#include "platform/video/nal_units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/encoded_sample.h"

namespace orva::video {
namespace {

using testing::ElementsAre;

std::vector<Bytes> copies(const std::vector<ByteView>& units) {
  std::vector<Bytes> out;
  for (const ByteView unit : units) out.emplace_back(unit.begin(), unit.end());
  return out;
}

struct SplitCase {
  std::string name;
  Bytes stream;
  std::vector<Bytes> units;
};

TEST(SplitAnnexB, CutsAtEveryStartCodeAndDropsPadding) {
  const std::vector<SplitCase> cases = {
      {"three- and four-byte start codes",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE},
       {{0x67, 0x42}, {0x68, 0xCE}}},
      {"the zero before a four-byte start code is not the unit's",
       {0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41, 0x9A},
       {{0x65, 0x88}, {0x41, 0x9A}}},
      {"trailing zeros at the end", {0, 0, 1, 0x06, 0x05, 0x80, 0, 0}, {{0x06, 0x05, 0x80}}},
      {"bytes before the first start code", {0xFF, 0x12, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
      {"emulation prevention bytes stay",
       {0, 0, 1, 0x65, 0, 0, 3, 1, 0x80},
       {{0x65, 0, 0, 3, 1, 0x80}}},
      {"an empty unit between start codes", {0, 0, 1, 0, 0, 1, 0x41, 0x01}, {{0x41, 0x01}}},
      {"no start code at all", {0x65, 0x88, 0x84}, {}},
      {"nothing", {}, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copies(splitAnnexB(c.stream)), c.units);
  }
}

struct KindCase {
  Codec codec;
  std::uint8_t header;
  NalKind kind;
};

TEST(NalKind, KnowsParameterSetsAndDelimitersOfBothCodecs) {
  const std::vector<KindCase> cases = {
      {Codec::h264, 0x67, NalKind::parameterSet},  // SPS
      {Codec::h264, 0x68, NalKind::parameterSet},  // PPS
      {Codec::h264, 0x09, NalKind::delimiter},
      {Codec::h264, 0x65, NalKind::other},         // IDR slice
      {Codec::h264, 0x06, NalKind::other},         // SEI
      {Codec::hevc, 0x40, NalKind::parameterSet},  // VPS
      {Codec::hevc, 0x42, NalKind::parameterSet},  // SPS
      {Codec::hevc, 0x44, NalKind::parameterSet},  // PPS
      {Codec::hevc, 0x46, NalKind::delimiter},
      {Codec::hevc, 0x4E, NalKind::other},  // prefix SEI
      {Codec::hevc, 0x26, NalKind::other},  // IDR_W_RADL
      {Codec::hevc, 0x67, NalKind::other},  // an H.264 SPS header means nothing here
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.header));
    const Bytes unit = {c.header, 0x01};
    EXPECT_EQ(nalKind(c.codec, unit), c.kind);
  }
  EXPECT_EQ(nalKind(Codec::h264, ByteView{}), NalKind::other);
}

TEST(LengthPrefixed, WritesBigEndianLengthsOnlyIntoTheExactSize) {
  const Bytes first = {0x65, 0x88};
  const Bytes second(300, 0x41);
  const std::vector<ByteView> units = {first, second};
  ASSERT_EQ(lengthPrefixedSize(units), 4 + 2 + 4 + 300u);

  Bytes out(lengthPrefixedSize(units));
  ASSERT_TRUE(writeLengthPrefixed(units, out));
  EXPECT_THAT(std::vector<std::uint8_t>(out.begin(), out.begin() + 10),
              ElementsAre(0, 0, 0, 2, 0x65, 0x88, 0, 0, 1, 0x2C));
  EXPECT_EQ(out.back(), 0x41);

  Bytes tooSmall(out.size() - 1, 0xEE);
  EXPECT_FALSE(writeLengthPrefixed(units, tooSmall));
  EXPECT_EQ(tooSmall, Bytes(out.size() - 1, 0xEE)) << "nothing written";
  Bytes tooLarge(out.size() + 1);
  EXPECT_FALSE(writeLengthPrefixed(units, tooLarge));
}

TEST(EncodedSample, CopiesItsUnitsLengthPrefixedFromStorageItKeepsAlive) {
  auto storage = std::make_shared<Bytes>(Bytes{0, 0, 1, 0x65, 0xAA, 0xBB});
  const std::vector<ByteView> units = {ByteView(*storage).subspan(3)};
  const EncodedSample sample(storage, units, true, nullptr, 42);
  storage.reset();  // the sample holds the only reference now

  ASSERT_EQ(sample.dataLength(), 7u);
  Bytes out(sample.dataLength());
  ASSERT_TRUE(sample.copyData(out));
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 3, 0x65, 0xAA, 0xBB));
  EXPECT_TRUE(sample.keyframe());
  EXPECT_EQ(sample.presentationMicros(), 42);
  Bytes wrong(3);
  EXPECT_FALSE(sample.copyData(wrong));
}

}  // namespace
}  // namespace orva::video
