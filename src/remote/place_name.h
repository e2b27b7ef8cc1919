#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orva::PlaceName {

// The most user-perceived characters a place name keeps.
inline constexpr std::size_t kLongest = 20;

// A place name as the phone typed it, made fit to keep and show: control and format characters
// (Unicode categories Cc and Cf, zero-width and bidirectional controls among them) dropped, white
// space trimmed at both ends, cut to its first 20 characters. Nothing when nothing is left.
std::optional<std::string> clean(std::string_view name);

}  // namespace orva::PlaceName
