#include "nat/arp_text.h"

#include <algorithm>
#include <vector>

namespace orva::ARPText {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of(separators, start);
    const auto length = (end == std::string_view::npos ? text.size() : end) - start;
    if (length > 0) pieces.push_back(text.substr(start, length));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

std::optional<std::string> addressOnLine(std::string_view line, std::string_view interface) {
  const auto words = split(line, " \t\v\f");
  const auto at = std::find(words.begin(), words.end(), "at");
  const auto on = std::find(words.begin(), words.end(), "on");
  if (at == words.end() || on == words.end() || at > on) return std::nullopt;
  if (on + 1 == words.end() || *(on + 1) != interface) return std::nullopt;
  // "at" comes before "on", so a word follows it.
  const auto candidate = *(at + 1);
  if (split(candidate, ":").size() != 6) return std::nullopt;
  return std::string(candidate);
}

}  // namespace

std::optional<std::string> hardwareAddress(std::string_view output, std::string_view interface) {
  for (const auto line : split(output, "\n\r")) {
    if (auto address = addressOnLine(line, interface)) return address;
  }
  return std::nullopt;
}

}  // namespace orva::ARPText
