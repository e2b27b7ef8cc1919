#pragma once

#include <set>
#include <string>
#include <vector>

namespace orva::ClipboardPolicy {

// Clipboard type names whose presence keeps the contents on this computer: the markers password
// managers, clipboard tools, text expanders and generators put next to contents that are secret,
// short-lived or made up by a program rather than copied by the user.
const std::set<std::string>& markers();

// Whether contents offered under `types` may be shared with the phone: only when none of them
// is a marker. An empty list carries no marker.
bool mayLeaveTheMac(const std::vector<std::string>& types);

}  // namespace orva::ClipboardPolicy
