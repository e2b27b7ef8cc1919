#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orva {

// The SHA-256 digest of a file's contents as 64 lower-case hexadecimal digits, read in chunks of
// 1 MiB so that a large file is never held whole; none, with the reason in `error`, when it
// cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file, std::error_code& error);

}  // namespace orva
