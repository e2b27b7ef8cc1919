#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orva {

// Replaces `file` with `contents` so that a crash or power loss leaves either the old file or
// the new one, never a mix: the bytes go to a temporary file beside it, reach the disk, and the
// temporary file is renamed over the old one. Creates the folder (mode 0700) when missing.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// The whole contents of a file, or the reason it could not be read (a missing file is
// std::errc::no_such_file_or_directory).
std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::error_code& error);

}  // namespace orva
