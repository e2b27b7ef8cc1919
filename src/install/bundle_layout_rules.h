#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_tree.h"

namespace orva {

// What a signed copy of the program may hold, whatever its manifest says: files of mode 0755 or
// 0644 (no set-id bits, nothing others may write), folders of mode 0755, no device, FIFO or socket,
// and links that name a file or another link of the bundle by a relative path through its own
// folders, so that no link leads outside it or makes a folder appear twice.
namespace BundleLayoutRules {

// The path of the first entry (in the order given) that breaks a rule.
std::optional<std::string> firstBreak(const std::vector<FileTree::Entry>& entries);

}  // namespace BundleLayoutRules
}  // namespace orva
