#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/qr/qr_encoder.h"

namespace orva {

// The pairing link as a QR bitmap: 8-bit grey, one pixel per module, black on white, with a
// quiet zone of exactly four modules. The panel redraws on every change it hears, so the last
// link's bitmap is kept and a link is encoded once however often it is drawn.
class PairQRImage {
 public:
  using Encode = std::function<QREncoder::Result(std::string_view)>;

  static constexpr int kQuietModules = 4;

  explicit PairQRImage(Encode encode);

  // The kept bitmap when `text` is the last link; otherwise a new one, kept in its place. A
  // text that cannot be encoded gives none and keeps the last link's bitmap.
  std::optional<QImage> image(const std::string& text);

  // Encodes `text`, with no keeping.
  std::optional<QImage> make(std::string_view text) const;

  // The code cut to its dark modules' box and given exactly `quiet` white pixels on each side,
  // whatever margin it came with; a pixel below 128 in grey (over white) is dark. None for an
  // empty image or one without a dark pixel.
  static std::optional<QImage> withQuietZone(const QImage& image, int quiet);

 private:
  Encode encode_;
  std::optional<std::pair<std::string, QImage>> last_;
};

}  // namespace orva
