#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_failure.h"

namespace orva {

// Copies a folder with everything below it the way a signed copy of the program must be copied:
// every link is made again as a link with the same target (never followed, so nothing outside the
// folder is read), and every item keeps its permission bits (set-id and sticky ones included) and
// its access and modification times. Devices, FIFOs and sockets are made again as such. Items
// that were one file under two names become two files.
namespace TreeCopy {

// Copies `from` (a folder, or a single item) to `to`, which must not exist yet. None when the copy
// is whole; else the item where it stopped, with whatever was copied before left in place for the
// caller to remove.
std::optional<FileFailure> copy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace TreeCopy
}  // namespace orva
