#include "install/bundle_layout_rules.h"

#include <string_view>
#include <unordered_map>

namespace orva::BundleLayoutRules {
namespace {

using Kind = FileTree::Kind;
using EntriesByPath = std::unordered_map<std::string_view, const FileTree::Entry*>;

std::vector<std::string_view> partsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string path;
  for (const auto part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

const FileTree::Entry* entryAt(const EntriesByPath& entries,
                               const std::vector<std::string_view>& parts) {
  if (parts.empty()) return nullptr;  // the bundle's own folder
  const auto path = joined(parts);
  const auto found = entries.find(path);
  return found == entries.end() ? nullptr : found->second;
}

// Follows the link's target by its text alone, the way the kernel would: every part before the
// last must be a folder of the bundle (never the folder above it, never another link), and the
// last must be a file or a link of the bundle.
bool linkLeadsToAFileInside(const FileTree::Entry& link, const EntriesByPath& entries) {
  if (link.target.empty() || link.target.front() == '/') return false;
  auto at = partsOf(link.path);
  at.pop_back();  // the folder that holds the link
  const auto steps = partsOf(link.target);
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const auto part = steps[step];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    const bool more = step + 1 < steps.size();
    const auto* reached = entryAt(entries, at);
    if (more && (!reached || reached->kind != Kind::folder)) return false;
  }
  const auto* end = entryAt(entries, at);
  return end && (end->kind == Kind::file || end->kind == Kind::symlink);
}

bool keepsTheRules(const FileTree::Entry& entry, const EntriesByPath& entries) {
  switch (entry.kind) {
    case Kind::file: return entry.mode == 0755 || entry.mode == 0644;
    case Kind::folder: return entry.mode == 0755;
    case Kind::symlink: return linkLeadsToAFileInside(entry, entries);
    case Kind::special: return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> firstBreak(const std::vector<FileTree::Entry>& entries) {
  EntriesByPath byPath;
  for (const auto& entry : entries) byPath.emplace(entry.path, &entry);
  for (const auto& entry : entries) {
    if (!keepsTheRules(entry, byPath)) return entry.path;
  }
  return std::nullopt;
}

}  // namespace orva::BundleLayoutRules
