#pragma once

namespace orva {

// Whether the desktop asks programs for light or dark surfaces; the panel follows it.
enum class ColorScheme { light, dark };

}  // namespace orva
