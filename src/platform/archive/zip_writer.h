#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orva {

// Packs a folder into a zip archive: the folder itself is the archive's one top-level entry, its
// files and folders keep their modes, and links are stored as links, never followed.
namespace ZipWriter {

// None when the archive was written; else what went wrong. An existing `zip` is replaced.
std::optional<std::string> writeFolder(const std::filesystem::path& folder,
                                       const std::filesystem::path& zip);

}  // namespace ZipWriter
}  // namespace orva
