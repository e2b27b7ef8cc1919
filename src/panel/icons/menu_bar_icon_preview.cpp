/*
 * Renders the layers of a tray image to bitmaps once, at construction, and on each paint scales
 * them into one centred frame: the letters recoloured from the palette passed in, then the badge,
 * if there is one, on top.
 */
#include "panel/icons/menu_bar_icon_preview.h"

#include "panel/kit/piece_frame.h"

namespace orva {
namespace {

QSize bitmapSize() {
  return {IconArtwork::kWidth * MenuBarIconPreview::kBitmapScale,
          IconArtwork::kHeight * MenuBarIconPreview::kBitmapScale};
}

// The lettering's shape in one colour.
QImage templated(QImage shape, const QColor& color) {
  QPainter painter(&shape);
  // SourceIn keeps the alpha already in the image and replaces its colour, so the fill lands on
  // the lettering alone and its soft edges survive.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(shape.rect(), color);
  return shape;
}

}  // namespace

MenuBarIconPreview::MenuBarIconPreview(const MenuBarIcon::Layers& layers, double height)
    : letters_(layers.letters.bitmap(bitmapSize())), height_(height) {
  if (layers.badge) badge_ = layers.badge->bitmap(bitmapSize());
}

QSizeF MenuBarIconPreview::frameSize() const {
  return {IconArtwork::kWidth * height_ / IconArtwork::kHeight, height_};
}

void MenuBarIconPreview::paint(QPainter& painter, const QRectF& rect,
                               const MacMenuPalette& palette) const {
  const QRectF frame = piece_frame::centred(rect, frameSize());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(frame, templated(letters_, palette.text.color()));
  if (badge_) painter.drawImage(frame, *badge_);
  painter.restore();
}

}  // namespace orva
