#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "platform/file_failure.h"

namespace orva {

// Replaces `file` with `contents` so that a crash or power loss leaves either the old file or
// the new one, never a mix: the bytes go to a temporary file beside it, reach the disk, and the
// temporary file is renamed over the old one. Creates the folder (mode 0700) when missing.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// The whole contents of a file, or the reason it could not be read (a missing file is
// std::errc::no_such_file_or_directory).
std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::error_code& error);

// The first `limit` bytes of a file, or the reason it could not be read. `overflowed` tells
// whether the file went on past them, so that a caller can refuse an oversized file without ever
// holding more than `limit` bytes of it.
std::optional<std::string> readFileUpTo(const std::filesystem::path& file, std::uint64_t limit,
                                        bool& overflowed, std::error_code& error);

// Copies at most `limit` bytes of `source` into a new file `destination` (mode 0600), which must
// not exist yet, not even as a link. A longer source is cut at the limit without complaint: the
// caller judges the copy by its length and digest. None when copied; else the side that failed.
std::optional<FileFailure> copyFileUpTo(const std::filesystem::path& source,
                                        const std::filesystem::path& destination,
                                        std::uint64_t limit);

// Makes `folder` and its missing parents (mode 0700) and narrows `folder` itself to 0700 when it
// was there already. None when it is there; else the part that failed (ENOTDIR when `folder` is
// something other than a folder).
std::optional<FileFailure> makePrivateFolder(const std::filesystem::path& folder);

// A new folder of mode 0700 in `folder`, named `prefix` and six characters that make it unique, or
// the system's reason why none could be made.
std::variant<std::filesystem::path, std::error_code> makeUniqueFolder(
    const std::filesystem::path& folder, std::string_view prefix);

}  // namespace orva
