/*
 * Checks what is read from a monitor's EDID bytes: its display name, and its vendor, product and
 * serial numbers. The helpers build a 128-byte base block from 18-byte descriptors and give it a
 * matching checksum; others then alter a copy, either repairing the checksum so that the block
 * stays valid or leaving it wrong on purpose. Damaged, short or empty input must give no value at
 * all.
 */
#include "platform/x11/edid.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orva::x11 {
namespace {

using Descriptor = std::array<std::uint8_t, 18>;

// A display descriptor (zero pixel clock) with a tag and up to 13 bytes of text, ended by a line
// feed and padded with blanks, as monitors write them.
Descriptor textDescriptor(std::uint8_t tag, const std::string& text, bool lineFeed = true) {
  Descriptor descriptor{};
  descriptor[3] = tag;
  std::size_t at = 5;
  // Text fills indexes 5 to 17, so it may hold at most 13 bytes. With all 13 used, no room is left
  // for the line feed or for blanks.
  for (const char character : text) descriptor[at++] = static_cast<std::uint8_t>(character);
  if (lineFeed && at < 18) descriptor[at++] = 0x0A;
  while (at < 18) descriptor[at++] = 0x20;
  return descriptor;
}

Descriptor name(const std::string& text) { return textDescriptor(0xFC, text); }
Descriptor serialNumber(const std::string& text) { return textDescriptor(0xFF, text); }

// A detailed timing: its non-zero pixel clock says it is no display descriptor, whatever the
// bytes after it hold.
Descriptor timingThatLooksLikeAName() {
  Descriptor descriptor = name("NOT A NAME");
  // These two bytes are the pixel clock. They alone turn the name descriptor into a timing; the
  // tag and the text stay in place to tempt a reader that looks only at the tag.
  descriptor[0] = 0x02;
  descriptor[1] = 0x3A;
  return descriptor;
}

// A base block with a valid header and checksum around the given descriptors.
std::vector<std::uint8_t> baseBlock(const std::vector<Descriptor>& descriptors) {
  std::vector<std::uint8_t> block(128, 0);
  const std::array<std::uint8_t, 8> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header.begin(), header.end(), block.begin());
  block[8] = 0x10;  // manufacturer "DEL"
  block[9] = 0xAC;
  block[18] = 1;  // EDID 1.4
  block[19] = 4;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    // Descriptors start at byte 54, so the third begins at 90. Four fit: the fourth ends at 125,
    // just before the extension count and the checksum.
    std::copy(descriptors[i].begin(), descriptors[i].end(), block.begin() + 54 + 18 * i);
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += block[i];
  // All 128 bytes must add up to a multiple of 256. A sum of 1000 leaves 232, so the checksum is
  // 24; the outer remainder turns 256 into 0 when the sum already fits.
  block[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
  return block;
}

struct NameCase {
  const char* what;
  std::vector<std::uint8_t> edid;
  std::optional<std::string> expected;
};

class EdidMonitorName : public testing::TestWithParam<NameCase> {};

TEST_P(EdidMonitorName, ReadsTheNameDescriptorOfAValidBaseBlock) {
  EXPECT_EQ(Edid::monitorName(GetParam().edid), GetParam().expected) << GetParam().what;
}

std::vector<std::uint8_t> withExtensionBlock(std::vector<std::uint8_t> edid) {
  edid[126] = 1;
  // The extension count rose from 0 to 1, so the checksum drops by one to keep the base block
  // valid. The cast lets 0 wrap to 255.
  edid[127] = static_cast<std::uint8_t>(edid[127] - 1);
  edid.resize(256, 0x02);
  return edid;
}

// Works on a copy and leaves the checksum as it was, so a changed byte makes the block invalid.
std::vector<std::uint8_t> changedAt(std::vector<std::uint8_t> edid, std::size_t at,
                                    std::uint8_t value) {
  edid[at] = value;
  return edid;
}

const auto kDell =
    baseBlock({timingThatLooksLikeAName(), serialNumber("ABC123"), name("DELL U2720Q")});

// In the case with control and high bytes, the hex escapes end at the blank and at the V, since
// neither is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdidMonitorName,
    testing::Values(
        NameCase{"name after a timing and a serial number", kDell, "DELL U2720Q"},
        NameCase{"name first", baseBlock({name("LG HDR 4K")}), "LG HDR 4K"},
        NameCase{"thirteen characters and no line feed",
                 baseBlock({textDescriptor(0xFC, "ABCDEFGHIJKLM", false)}), "ABCDEFGHIJKLM"},
        NameCase{"surrounding blanks dropped", baseBlock({name("  HP E24 ")}), "HP E24"},
        NameCase{"control and high bytes dropped", baseBlock({name("LG\x01 T\xC3V")}), "LG TV"},
        NameCase{"the first name that says something", baseBlock({name("   "), name("Second")}),
                 "Second"},
        NameCase{"extension blocks after the base block", withExtensionBlock(kDell), "DELL U2720Q"},
        NameCase{"no name descriptor", baseBlock({serialNumber("ABC123")}), std::nullopt},
        NameCase{"a timing whose bytes look like a name", baseBlock({timingThatLooksLikeAName()}),
                 std::nullopt},
        NameCase{"damaged: checksum off", changedAt(kDell, 100, 0x01), std::nullopt},
        NameCase{"not an EDID: header off", changedAt(kDell, 0, 0x01), std::nullopt},
        NameCase{"cut short", std::vector<std::uint8_t>(kDell.begin(), kDell.end() - 1),
                 std::nullopt},
        NameCase{"nothing", {}, std::nullopt}));

// Product 0xA0C2 and serial 0x4C303031 written the way monitors store them.
std::vector<std::uint8_t> withProductAndSerial(std::vector<std::uint8_t> edid) {
  const std::array<std::uint8_t, 6> numbers = {0xC2, 0xA0, 0x31, 0x30, 0x30, 0x4C};
  unsigned sum = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // A difference may be negative and wrap in the unsigned sum, which does no harm as only its
    // lowest byte counts. Over the zeros of baseBlock the six numbers add 575, so the checksum
    // falls by 575 mod 256 = 63.
    sum += numbers[i] - edid[10 + i];
    edid[10 + i] = numbers[i];
  }
  edid[127] = static_cast<std::uint8_t>(edid[127] - sum);
  return edid;
}

TEST(EdidIdentity, ReadsVendorBigEndianAndProductAndSerialLittleEndian) {
  const auto dell = withProductAndSerial(baseBlock({name("DELL U2720Q")}));
  // Bytes 8 and 9 are 10 AC and read as 0x10AC, while C2 A0 reads as 0xA0C2 with the low byte
  // first.
  EXPECT_EQ(Edid::identity(dell), (Edid::Identity{0x10AC, 0xA0C2, 0x4C303031}));
  EXPECT_EQ(Edid::identity(changedAt(dell, 100, 0x01)), std::nullopt) << "damaged";
  EXPECT_EQ(Edid::identity({}), std::nullopt);
}

}  // namespace
}  // namespace orva::x11
