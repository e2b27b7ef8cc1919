#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

namespace orva {

// Swaps two folders in one step, so that a crash leaves either both where they were or both
// exchanged, and moves a folder to a new name. A test may make the next exchange or moves fail
// with an error number of its choosing, to walk the paths a real disk takes only rarely.
class PathSwap {
 public:
  // The error numbers the next calls fail with instead of asking the kernel; a move whose entry
  // is none asks the kernel as usual.
  struct Faults {
    std::optional<int> exchange;
    std::deque<std::optional<int>> moves;
  };

  PathSwap() = default;
  explicit PathSwap(Faults faults) : faults_(std::move(faults)) {}

  // Exchanges `first` and `second` atomically (both must exist).
  std::error_code exchange(const std::filesystem::path& first, const std::filesystem::path& second);
  // Renames `from` to `to` on the same file system.
  std::error_code move(const std::filesystem::path& from, const std::filesystem::path& to);

  // Whether a failed exchange means the file system cannot exchange at all (another file system
  // on one side, or none that supports it), so two moves must do instead.
  static bool wantsTwoMoves(std::error_code failure);

 private:
  Faults faults_;
};

}  // namespace orva
