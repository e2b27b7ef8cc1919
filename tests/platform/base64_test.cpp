#include "platform/base64.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648 section 10: every padding length.
TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64::encode(viewOf(c.bytes)), c.text);
    EXPECT_EQ(Base64::decode(c.text), bytesOf(c.bytes));
  }
}

TEST(Base64Test, UsesTheStandardAlphabetAndRoundTripsEveryByte) {
  EXPECT_EQ(Base64::encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
  Bytes every;
  for (int value = 0; value < 256; ++value) every.push_back(static_cast<std::uint8_t>(value));
  for (std::size_t length = 0; length <= every.size(); length += 37) {
    const Bytes part(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Base64::decode(Base64::encode(part)), part) << length;
  }
}

// Only what encode() writes is accepted, so a damaged stored key is never read as other bytes.
TEST(Base64Test, RejectsEveryOtherText) {
  const std::string_view rejected[] = {
      "Zg",        // padding left out
      "Zg=",       // padding short
      "Zg===",     // padding too long
      "Zm9v====",  // a whole group of padding
      "====",
      "Z===",  // one symbol cannot make a byte
      "Zh==",  // bits after the last byte set
      "Zm9=",  // likewise with one "="
      "Zm=v",  // "=" inside
      "=Zm9",
      "Zm9v\n",  // white space
      " Zm9v",       "Zm9v Zm9v",
      "Zm-_",  // URL-safe symbols
      "Zm9*",        std::string_view("Zm\0v", 4),
      "\xC3\xA9Zm9",  // not ASCII
  };
  for (const auto text : rejected) {
    EXPECT_EQ(Base64::decode(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace orva
