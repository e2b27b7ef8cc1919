/*
 * Produces a tinted, blurred copy of a piece's alpha and draws it at the right distance from the
 * piece's bounds. paint() asks image() for the bitmap at the device's pixel ratio; image() looks
 * in a cache shared by the whole process and calls render() only on a miss. render() draws the
 * piece offscreen, blurs its coverage in two passes and colours the result. On a hit the drawing
 * callback is not run, so a piece whose look changes needs a new name or size.
 */
#include "panel/kit/cast_shadow.h"

#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace orva {
namespace {

// Enough for every shadow of a panel at two pixel ratios; a full cache starts over, which costs
// one repaint's worth of blurring.
constexpr std::size_t kCacheLimit = 64;

// The size of the bounds is part of the key but their position is not, because the finished image
// is placed relative to their top-left corner. The same piece drawn elsewhere therefore shares one
// entry.
struct ShadowKey {
  QString piece;
  double width;
  double height;
  double devicePixelRatio;
  QRgb color;
  double radius;
  double offsetX;
  double offsetY;

  auto tied() const {
    return std::tie(piece, width, height, devicePixelRatio, color, radius, offsetX, offsetY);
  }
  bool operator<(const ShadowKey& other) const { return tied() < other.tied(); }
};

// The lock covers a lookup or a store, not the rendering between them. Two threads that miss on
// the same key both render it, and the later result stays. find() hands out a copy, which remains
// valid after the map is emptied.
class ShadowCache {
 public:
  static ShadowCache& shared() {
    static ShadowCache cache;
    return cache;
  }

  std::optional<CastShadow::Image> find(const ShadowKey& key) {
    std::lock_guard lock(mutex_);
    auto found = images_.find(key);
    if (found == images_.end()) return std::nullopt;
    return found->second;
  }

  void keep(const ShadowKey& key, const CastShadow::Image& image) {
    std::lock_guard lock(mutex_);
    if (images_.size() >= kCacheLimit) images_.clear();
    images_.insert_or_assign(key, image);
  }

 private:
  std::mutex mutex_;
  std::map<ShadowKey, CastShadow::Image> images_;
};

// Weights out to three standard deviations on each side: a sigma of 2 gives a reach of 6 and 13
// weights. They are divided by their sum so that a fully covered area stays fully covered. Sigma
// must be above zero, which render() checks before calling.
std::vector<float> gaussianKernel(double sigma) {
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> kernel(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) {
    const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
    kernel[i + reach] = static_cast<float>(weight);
    sum += weight;
  }
  for (auto& weight : kernel) weight = static_cast<float>(weight / sum);
  return kernel;
}

// One pass of the separable blur. Beyond the image's edge there is nothing to blur in: the
// margin around the piece is wide enough that nothing is lost there.
std::vector<float> blurPass(const std::vector<float>& in, int width, int height, bool alongRows,
                            const std::vector<float>& kernel) {
  // The kernel's length is odd, 2 * reach + 1, so the integer division gives the reach back: 13 /
  // 2 is 6.
  const int reach = static_cast<int>(kernel.size() / 2);
  std::vector<float> out(in.size(), 0.0f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float sum = 0;
      for (int k = -reach; k <= reach; ++k) {
        const int sx = alongRows ? x + k : x;
        const int sy = alongRows ? y : y + k;
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
        sum += kernel[k + reach] * in[static_cast<std::size_t>(sy) * width + sx];
      }
      out[static_cast<std::size_t>(y) * width + x] = sum;
    }
  }
  return out;
}

}  // namespace

void CastShadow::paint(QPainter& painter, const QRectF& bounds, const QColor& color,
                       const QString& piece, const DrawPiece& drawPiece) const {
  const double devicePixelRatio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
  const Image shadow = image(bounds, devicePixelRatio, color, piece, drawPiece);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image carries its device pixel ratio, so drawing it at a point gives it its size in
  // points, not in pixels.
  painter.drawImage(bounds.topLeft() + shadow.origin, shadow.image);
  painter.restore();
}

CastShadow::Image CastShadow::image(const QRectF& bounds, double devicePixelRatio,
                                    const QColor& color, const QString& piece,
                                    const DrawPiece& drawPiece) const {
  const ShadowKey key{piece,        bounds.width(), bounds.height(), devicePixelRatio,
                      color.rgba(), radius_,        offset_.x(),     offset_.y()};
  if (auto kept = ShadowCache::shared().find(key)) return *kept;
  Image made = render(bounds, devicePixelRatio, color, drawPiece);
  ShadowCache::shared().keep(key, made);
  return made;
}

CastShadow::Image CastShadow::render(const QRectF& bounds, double devicePixelRatio,
                                     const QColor& color, const DrawPiece& drawPiece) const {
  // A whole number of points of margin, so a piece on whole points gets its shadow on whole
  // device pixels and the crisp shadows stay crisp.
  const double margin =
      std::ceil(3 * radius_ + std::max(std::abs(offset_.x()), std::abs(offset_.y()))) + 1;
  // With a radius of 2 and an offset of (0, 1) the margin is ceil(6 + 1) + 1 = 8 points, so bounds
  // 100 points wide at a ratio of 2 need (100 + 16) * 2 = 232 pixels.
  const int width = static_cast<int>(std::ceil((bounds.width() + 2 * margin) * devicePixelRatio));
  const int height = static_cast<int>(std::ceil((bounds.height() + 2 * margin) * devicePixelRatio));

  QImage alpha(width, height, QImage::Format_ARGB32_Premultiplied);
  alpha.setDevicePixelRatio(devicePixelRatio);
  alpha.fill(Qt::transparent);
  {
    QPainter painter(&alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    // The offset is applied here, inside the image, which is why the origin returned at the end is
    // the bare margin. Applying it there as well would move the shadow twice.
    painter.translate(QPointF(margin, margin) + offset_ - bounds.topLeft());
    drawPiece(painter);
  }

  std::vector<float> coverage(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      coverage[static_cast<std::size_t>(y) * width + x] = qAlpha(line[x]) / 255.0f;
    }
  }
  if (radius_ > 0) {
    // The radius is in points and the blur works on pixels, so sigma is scaled by the ratio to
    // look equally soft on every screen.
    const auto kernel = gaussianKernel(radius_ * devicePixelRatio);
    coverage =
        blurPass(blurPass(coverage, width, height, true, kernel), width, height, false, kernel);
  }

  QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
  shadow.setDevicePixelRatio(devicePixelRatio);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Rounding in the kernel can push a sum slightly over 1, so it is clamped before it becomes
      // a byte.
      const double a = std::clamp<double>(coverage[static_cast<std::size_t>(y) * width + x], 0, 1) *
                       color.alphaF();
      // The format is premultiplied, so each channel is scaled by the alpha: rgb(70, 50, 25) at
      // 0.24 under full coverage is stored as 17, 12, 6 with alpha 61.
      line[x] = qRgba(qRound(color.redF() * a * 255), qRound(color.greenF() * a * 255),
                      qRound(color.blueF() * a * 255), qRound(a * 255));
    }
  }
  return {shadow, QPointF(-margin, -margin)};
}

}  // namespace orva
