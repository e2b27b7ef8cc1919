/*
 * Turns a text into a grey bitmap of its QR code in two steps: modules become pixels, then a trim
 * replaces whatever margin there is with a fixed quiet zone. image() puts a store of one entry in
 * front of make(). That store has no lock, so calls to image() on one object must not overlap.
 */
#include "panel/icons/pair_qr_image.h"

#include <QPainter>
#include <algorithm>

namespace orva {
namespace {

constexpr int kDarkBelow = 128;

QImage modulesImage(const QRModules& modules) {
  QImage image(modules.width, modules.width, QImage::Format_Grayscale8);
  for (int row = 0; row < modules.width; ++row) {
    // Each row is fetched through scanLine because QImage pads rows to four bytes: a row 29 pixels
    // wide takes up 32.
    uchar* line = image.scanLine(row);
    for (int column = 0; column < modules.width; ++column) {
      line[column] = modules.isDark(row, column) ? 0 : 255;
    }
  }
  return image;
}

// The image as grey levels over white paper, so a transparent margin reads as white.
QImage greyOverWhite(const QImage& image) {
  QImage grey(image.size(), QImage::Format_Grayscale8);
  grey.fill(255);
  QPainter painter(&grey);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(0, 0), image);
  return grey;
}

}  // namespace

PairQRImage::PairQRImage(Encode encode) : encode_(std::move(encode)) {}

std::optional<QImage> PairQRImage::image(const std::string& text) {
  if (last_ && last_->first == text) return last_->second;
  auto made = make(text);
  // A failure is not remembered, so the same text goes through the encoder again on the next call.
  if (made) last_.emplace(text, *made);
  return made;
}

std::optional<QImage> PairQRImage::make(std::string_view text) const {
  const QREncoder::Result encoded = encode_(text);
  if (!encoded.modules || encoded.modules->width <= 0) return std::nullopt;
  return withQuietZone(modulesImage(*encoded.modules), kQuietModules);
}

std::optional<QImage> PairQRImage::withQuietZone(const QImage& image, int quiet) {
  if (image.width() <= 0 || image.height() <= 0 || quiet < 0) return std::nullopt;
  const QImage grey = image.format() == QImage::Format_Grayscale8 ? image : greyOverWhite(image);

  // The box starts inside out, so the first dark pixel sets all four bounds, and a bottom still at
  // -1 after the scan means there was none.
  int top = grey.height(), bottom = -1, left = grey.width(), right = -1;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* line = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) {
      if (line[x] >= kDarkBelow) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (bottom < 0) return std::nullopt;

  // Both bounds are inclusive: dark columns 4 to 32 make a box of 29, and a quiet zone of 4 makes
  // the result 37 wide.
  const int boxWidth = right - left + 1;
  const int boxHeight = bottom - top + 1;
  QImage result(boxWidth + 2 * quiet, boxHeight + 2 * quiet, QImage::Format_Grayscale8);
  if (result.isNull()) return std::nullopt;
  result.fill(255);
  for (int y = 0; y < boxHeight; ++y) {
    const uchar* from = grey.constScanLine(top + y) + left;
    uchar* to = result.scanLine(quiet + y) + quiet;
    for (int x = 0; x < boxWidth; ++x) to[x] = from[x] < kDarkBelow ? 0 : 255;
  }
  return result;
}

}  // namespace orva
