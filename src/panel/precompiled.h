// The Qt and standard headers nearly every file of the panel includes, compiled once for the
// painting kit and once for the libraries built on widgets.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#ifdef QT_WIDGETS_LIB
#include <QWidget>
#endif
