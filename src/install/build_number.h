#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orva {

// How the program reads a build number wherever one is written as text: a copy's Info.json
// ("CFBundleVersion"), the running copy's own, and the update watcher's launch values. The whole
// text must be a decimal integer that fits 64 bits, with at most one leading sign: "57", "+57"
// and "057" are 57, "-3" is -3; blanks, a second sign or anything after the digits make it no
// number at all. The readers decide themselves what a text that is no number means.
namespace BuildNumber {

std::optional<std::int64_t> read(std::string_view text);

}  // namespace BuildNumber
}  // namespace orva
