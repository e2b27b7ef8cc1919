#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Unpacks a zip archive into a folder, and nowhere else. Entries are refused when they are hard
// links, devices, FIFOs or sockets, when their path is absolute or climbs out with "..", when a
// link is absolute, leads out of the folder by its text or has a text that passes through a link
// (ZipEntryCheck), or when one would be written through a link. Files get mode 0755 when the
// archive marks them executable and 0644 otherwise, folders 0755; owners, set-id bits and
// extended attributes are never taken from the archive. Blocks the calling thread.
namespace ZipExtractor {

struct Limits {
  std::uint64_t entries = 20'000;
  std::uint64_t bytes = std::uint64_t{512} << 20;  // in all, counted as they are written
};

struct Refusal {
  std::string description;  // "entry ../x: leaves the folder", "more than 20000 entries", ...

  // "entry <path>: <why>"
  static Refusal ofEntry(std::string_view path, std::string_view why) {
    return {"entry " + std::string(path) + ": " + std::string(why)};
  }
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// None when every entry was written. `folder` must exist; on a refusal it holds whatever was
// written before, for the caller to remove.
std::optional<Refusal> extract(const std::filesystem::path& zip,
                               const std::filesystem::path& folder, const Limits& limits = {});

}  // namespace ZipExtractor
}  // namespace orva
