#pragma once

#include <QFont>

namespace orva {

// The desktop's interface font at a size in logical pixels: the panel sizes its texts in points
// of its own, which are logical pixels here, whatever the desktop's font size.
QFont systemFont(double pixelSize, int weight = 400);

// The same with letters `tracking` logical pixels further apart (closer when negative).
QFont trackedSystemFont(double pixelSize, int weight, double tracking);

// Monaco where it is installed, else the desktop's fixed-pitch font: passwords and countdowns.
QFont fixedPitchFont(double pixelSize);

// Rockwell Bold Italic where it is installed, else the desktop's serif in bold italic: the
// panel's title.
QFont titleFont(double pixelSize);

}  // namespace orva
