#pragma once

#include <QFont>

namespace orva {

// The desktop's interface font at a size in logical pixels: the panel sizes its texts in points
// of its own, which are logical pixels here, whatever the desktop's font size.
QFont systemFont(double pixelSize, int weight = 400);

}  // namespace orva
