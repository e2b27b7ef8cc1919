#pragma once

#include <filesystem>

namespace orva {

// Questions about what lies at a path that the standard library does not ask the kernel.
namespace PathFacts {

// Whether the two paths, links followed, lead to one item: the same device and inode. False when
// either cannot be looked at.
bool sameItem(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether this process may write at `path` (its own user, groups and the item's mode, as the
// kernel judges them right now).
bool writableByUs(const std::filesystem::path& path);

}  // namespace PathFacts
}  // namespace orva
