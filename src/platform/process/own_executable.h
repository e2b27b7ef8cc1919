#pragma once

#include <filesystem>
#include <optional>

namespace orva {

// The file this process was started from, as the kernel records it (/proc/self/exe): no
// launcher's argument or link can stand in for it. None when the record cannot be read.
std::optional<std::filesystem::path> ownExecutable();

}  // namespace orva
