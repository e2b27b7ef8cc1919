#pragma once

#include <filesystem>
#include <system_error>

namespace orva {

// Renames `from` to `to` only when nothing lies at `to`, in one step (EEXIST otherwise), so that
// a copy moved into an empty place never replaces one that arrived meanwhile.
std::error_code renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orva
