#pragma once

#include <QPainter>
#include <QRectF>
#include <functional>

namespace orva {

// Paints a control's parts together and then dims them as one, the way the panel dims a whole
// control: painted one by one at that opacity, a part would let the part under it show through.
void paintDimmed(QPainter& painter, const QRectF& area, double opacity,
                 const std::function<void(QPainter& layer)>& paint);

}  // namespace orva
