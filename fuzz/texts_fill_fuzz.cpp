// Translation tables and the values put into their texts: any table line and any format must
// fill without reading past its text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const auto format = input.substr(0, split);
  const auto table = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const auto texts = orva::Texts::parse(table);
  texts.format(format, {std::string_view("value"), std::int64_t{-42}, std::string_view(table)});
  orva::Texts::fill(format, {});
  return 0;
}
