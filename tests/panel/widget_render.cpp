#include "widget_render.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orva::test {

QImage renderWidget(QWidget& widget, const Sheet& sheet) {
  const int ratio = sheet.devicePixelRatio;
  QImage image(widget.width() * ratio, widget.height() * ratio,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(sheet.palette().bg.color());
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QColor pixelAt(const QImage& image, const QPointF& point) {
  const double ratio = image.devicePixelRatio();
  const int x = static_cast<int>(std::floor(point.x() * ratio));
  const int y = static_cast<int>(std::floor(point.y() * ratio));
  return image.pixelColor(std::clamp(x, 0, image.width() - 1),
                          std::clamp(y, 0, image.height() - 1));
}

std::string saveRender(const QImage& image, const std::string& name, const Sheet& sheet) {
  const std::filesystem::path folder(ORVA_KIT_RENDERS_DIR);
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + "-" + sheet.name() + ".png");
  image.save(QString::fromStdString(path.string()));
  return path.string();
}

QColor faded(const QColor& below, const QColor& above, double amount) {
  const auto mix = [amount](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * amount));
  };
  return QColor(mix(below.red(), above.red()), mix(below.green(), above.green()),
                mix(below.blue(), above.blue()));
}

}  // namespace orva::test
