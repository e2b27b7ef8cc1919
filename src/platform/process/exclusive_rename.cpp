#include "platform/process/exclusive_rename.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace orva {

std::error_code renameExclusive(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return {errno, std::generic_category()};
  }
  return {};
}

}  // namespace orva
