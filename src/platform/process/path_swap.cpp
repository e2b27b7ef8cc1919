#include "platform/process/path_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <utility>

namespace orva {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code PathSwap::exchange(const std::filesystem::path& first,
                                   const std::filesystem::path& second) {
  if (const auto injected = std::exchange(faults_.exchange, std::nullopt)) {
    return {*injected, std::generic_category()};
  }
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return lastError();
  }
  return {};
}

std::error_code PathSwap::move(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!faults_.moves.empty()) {
    const auto injected = faults_.moves.front();
    faults_.moves.pop_front();
    if (injected) return {*injected, std::generic_category()};
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
  return {};
}

bool PathSwap::wantsTwoMoves(std::error_code failure) {
  if (failure.category() != std::generic_category()) return false;
  // EXDEV: the two lie on different file systems (a bind mount, overlayfs); EINVAL and ENOTSUP:
  // the file system knows no exchange (NFS, FUSE, vfat); ENOSYS: a kernel without renameat2.
  switch (failure.value()) {
    case EXDEV:
    case EINVAL:
    case ENOTSUP:
    case ENOSYS: return true;
    default: return false;
  }
}

}  // namespace orva
