#include "platform/archive/zip_entry_check.h"

#include <archive.h>
#include <archive_entry.h>

#include <string_view>
#include <vector>

namespace orva {
namespace {

using Refusal = ZipExtractor::Refusal;
using PathParts = std::vector<std::string_view>;

// The names along a path inside the archive; empty ones and "." name nothing.
PathParts zipPathParts(std::string_view path) {
  PathParts parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string joinedZipPath(const PathParts& parts) {
  std::string path;
  for (const auto part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

}  // namespace

std::optional<Refusal> ZipEntryCheck::refusalOf(archive_entry* entry) {
  const char* rawPath = archive_entry_pathname(entry);
  const std::string path = rawPath ? rawPath : "";
  const auto parts = zipPathParts(path);
  if (parts.empty()) return Refusal::ofEntry(path, "no name");
  if (path.front() == '/') return Refusal::ofEntry(path, "absolute path");
  for (const auto part : parts) {
    if (part == "..") return Refusal::ofEntry(path, "leaves the folder");
  }
  if (archive_entry_hardlink(entry) != nullptr) return Refusal::ofEntry(path, "hard link");
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: return std::nullopt;
    case AE_IFLNK: return linkRefusal(path, archive_entry_symlink(entry));
    default: return Refusal::ofEntry(path, "device, FIFO or socket");
  }
}

// Walks the link's text from the folder that holds it. The folders that hold the link are real
// folders (nothing is written through a link) and none the text passes through may be a link, so
// every ".." climbs exactly one folder and the text alone tells where the link leads.
std::optional<Refusal> ZipEntryCheck::linkRefusal(const std::string& path, const char* target) {
  if (!target || *target == '\0' || *target == '/') {
    return Refusal::ofEntry(path, "link leads out of the folder");
  }
  auto position = zipPathParts(path);
  const auto own = joinedZipPath(position);
  if (passedThrough_.contains(own)) {
    return Refusal::ofEntry(path, "an earlier link passes through it");
  }
  position.pop_back();
  const auto steps = zipPathParts(target);
  std::vector<std::string> passed;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    if (steps[step] != "..") {
      position.push_back(steps[step]);
    } else if (position.empty()) {
      return Refusal::ofEntry(path, "link leads out of the folder");
    } else {
      position.pop_back();
    }
    // Where the text ends is the link's destination, which a link may be (it is judged itself).
    if (step + 1 == steps.size()) break;
    auto folder = joinedZipPath(position);
    if (folder == own || links_.contains(folder)) {
      return Refusal::ofEntry(path, "link passes through a link");
    }
    passed.push_back(std::move(folder));
  }
  links_.insert(own);
  passedThrough_.insert(passed.begin(), passed.end());
  return std::nullopt;
}

}  // namespace orva
