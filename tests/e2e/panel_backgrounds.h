#pragma once

#include <cstdint>

namespace orva::test {

// The panel's background in its light and its dark palette, as 0xRRGGBB: the colours a
// screenshot of the opened panel shows round its sections.
struct PanelBackgrounds {
  std::uint32_t light = 0;
  std::uint32_t dark = 0;

  static PanelBackgrounds ofPalettes();
};

}  // namespace orva::test
