#include "support/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::test {

Bytes fromHex(std::string_view text) {
  Bytes bytes;
  std::string digits;
  for (const char c : text) {
    if (c == ' ' || c == '|') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  EXPECT_TRUE(digits.empty()) << "odd hex digit in " << text;
  return bytes;
}

}  // namespace orva::test
