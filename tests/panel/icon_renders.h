#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orva::test {

// Keeps a render as a PNG in the build's renders folder for a look by eye; its path.
inline std::string saveIconRender(const QImage& image, const std::string& name) {
  const std::filesystem::path folder(ORVA_ICON_RENDERS_DIR);
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + ".png");
  image.save(QString::fromStdString(path.string()));
  return path.string();
}

// The pixel `color` leaves when painted over a transparent pixel, as the paint engine stores it.
inline QColor storedOverTransparent(const QColor& color) {
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(Qt::transparent);
  {
    QPainter painter(&pixel);
    painter.fillRect(QRect(0, 0, 1, 1), color);
  }
  return pixel.pixelColor(0, 0);
}

// The largest difference of red, green or blue.
inline int channelDistanceOf(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

}  // namespace orva::test
