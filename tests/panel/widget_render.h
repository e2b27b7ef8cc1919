#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "kit_canvas.h"

namespace orva::test {

// A widget and its children painted onto the sheet's background at the sheet's pixel ratio.
QImage renderWidget(QWidget& widget, const Sheet& sheet);

// The device pixel holding a logical point of a render.
QColor pixelAt(const QImage& image, const QPointF& point);

// Writes a render into the build's renders folder; its path.
std::string saveRender(const QImage& image, const std::string& name, const Sheet& sheet);

// A colour `amount` of the way from `below` to `above`, as an opacity paints it.
QColor faded(const QColor& below, const QColor& above, double amount);

}  // namespace orva::test
