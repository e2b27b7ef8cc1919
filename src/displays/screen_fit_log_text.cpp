/*
 * Turns faults and display ids into text for log lines; the bracketed forms build on the plain
 * join.
 */
#include "displays/screen_fit_log_text.h"

namespace orva {

std::string ScreenFitLogText::faults(const std::vector<ScreenFitCheck::Fault>& faults) {
  if (faults.empty()) return "none";
  std::string joined;
  for (const auto& fault : faults) {
    // The separator goes in front of every entry but the first, so none trails.
    if (!joined.empty()) joined += ", ";
    joined += fault.description();
  }
  return joined;
}

std::string ScreenFitLogText::joinIds(const std::vector<std::uint32_t>& ids,
                                      const char* separator) {
  std::string text;
  for (const auto id : ids) {
    if (!text.empty()) text += separator;
    text += std::to_string(id);
  }
  // No ids give an empty text, so change() with two empty lists reads "+[] −[]".
  return text;
}

std::string ScreenFitLogText::bracketed(const std::vector<std::uint32_t>& ids) {
  return "[" + joinIds(ids, ", ") + "]";
}

std::string ScreenFitLogText::change(const std::vector<std::uint32_t>& added,
                                     const std::vector<std::uint32_t>& removed) {
  return "+[" + joinIds(added, ",") + "] \u2212[" + joinIds(removed, ",") + "]";
}

}  // namespace orva
