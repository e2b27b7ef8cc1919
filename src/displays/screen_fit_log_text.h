#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "displays/screen_fit_check.h"

namespace orva {

// How the screen fit's log lines write faults and display ids.
struct ScreenFitLogText {
  // The faults joined, or "none".
  static std::string faults(const std::vector<ScreenFitCheck::Fault>& faults);
  // "3,5" or "3, 5", ascending as given.
  static std::string joinIds(const std::vector<std::uint32_t>& ids, const char* separator);
  // "[3, 5]"
  static std::string bracketed(const std::vector<std::uint32_t>& ids);
  // "+[4] −[2,9]"
  static std::string change(const std::vector<std::uint32_t>& added,
                            const std::vector<std::uint32_t>& removed);
};

}  // namespace orva
