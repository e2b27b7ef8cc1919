#pragma once

#include <ostream>

#include "displays/screen_fit_layout.h"
#include "values/screen_fit_size.h"

// Failures show sizes and frames as the logs print them rather than as bytes.
namespace orva::ScreenFit {
inline void PrintTo(const Size& size, std::ostream* out) { *out << size.description(); }
}  // namespace orva::ScreenFit

namespace orva::ScreenFitLayout {
inline void PrintTo(const Rect& rect, std::ostream* out) { *out << rect.description(); }
}  // namespace orva::ScreenFitLayout
