/*
 * Parses SVG data into a renderer and draws it into a rectangle or a new bitmap. A file that does
 * not open and data that does not parse both end as artwork without a renderer, which the drawing
 * methods pass over.
 */
#include "panel/icons/icon_artwork.h"

#include <QFile>
#include <QString>
#include <QSvgRenderer>

namespace orva {

IconArtwork IconArtwork::fromSvg(const QByteArray& svg) {
  auto renderer = std::make_shared<QSvgRenderer>(svg);
  IconArtwork artwork;
  // Only a valid renderer is kept, so isEmpty() needs no more than a null test. Copies of the
  // artwork share it.
  if (renderer->isValid()) artwork.renderer_ = std::move(renderer);
  return artwork;
}

IconArtwork IconArtwork::fromFile(const std::filesystem::path& file) {
  QFile input(QString::fromStdString(file.string()));
  if (!input.open(QIODevice::ReadOnly)) return {};
  return fromSvg(input.readAll());
}

void IconArtwork::paint(QPainter& painter, const QRectF& rect) const {
  if (renderer_) renderer_->render(&painter, rect);
}

QImage IconArtwork::bitmap(const QSize& pixels) const {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (renderer_) {
    QPainter painter(&image);
    renderer_->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  return image;
}

ArtworkLoader iconFolderLoader(std::filesystem::path folder) {
  // The loader keeps its own copy of the folder and reads the file again on every call.
  return [folder = std::move(folder)](const std::string& assetName) {
    return IconArtwork::fromFile(folder / (assetName + ".svg"));
  };
}

}  // namespace orva
