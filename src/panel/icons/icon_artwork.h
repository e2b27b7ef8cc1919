#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSvgRenderer;

namespace orva {

// One layer of the tray icon's artwork: an SVG drawing of 17 × 18 points, drawn afresh at
// whatever size a tray asks for. Artwork that is missing or unreadable is empty and draws
// nothing, so a broken installation still has an icon to point at, just a blank one.
class IconArtwork {
 public:
  static constexpr int kWidth = 17;
  static constexpr int kHeight = 18;
  static QSizeF size() { return {kWidth, kHeight}; }

  IconArtwork() = default;
  static IconArtwork fromSvg(const QByteArray& svg);
  static IconArtwork fromFile(const std::filesystem::path& file);

  bool isEmpty() const { return !renderer_; }
  // Stretched over `rect`, in the artwork's own colours.
  void paint(QPainter& painter, const QRectF& rect) const;
  // The artwork stretched over a transparent bitmap of `pixels`.
  QImage bitmap(const QSize& pixels) const;

 private:
  std::shared_ptr<QSvgRenderer> renderer_;
};

// Finds a layer by its asset name; empty artwork when there is none.
using ArtworkLoader = std::function<IconArtwork(const std::string& assetName)>;

// Reads "<folder>/<asset name>.svg".
ArtworkLoader iconFolderLoader(std::filesystem::path folder);

}  // namespace orva
