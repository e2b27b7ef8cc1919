#include "panel/icons/pair_qr_code.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainterPath>
#include <cmath>

#include "panel/icons/pair_qr_layout.h"

namespace orva {
namespace {

// The paper the code is printed on: opaque white, whatever the panel's scheme.
const QColor& paper() {
  static const QColor white(255, 255, 255);
  return white;
}

// One image element with the tile's label and no children.
class CodeAccessible final : public QAccessibleWidget {
 public:
  explicit CodeAccessible(PairQRCode* code) : QAccessibleWidget(code, QAccessible::Graphic) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      return QString::fromStdString(static_cast<PairQRCode*>(widget())->accessibleLabel());
    }
    return QAccessibleWidget::text(kind);
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* codeAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(PairQRCode::staticMetaObject.className())) return nullptr;
  auto* code = qobject_cast<PairQRCode*>(object);
  return code ? new CodeAccessible(code) : nullptr;
}

void installAccessibleFactoryOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(codeAccessible);
    return true;
  }();
  (void)installed;
}

// A length in points that ends on a whole device pixel.
double onDevicePixels(double points, double ratio) { return std::floor(points * ratio) / ratio; }

}  // namespace

PairQRCode::PairQRCode(PairQRImage& images, const Texts& texts, double side, QWidget* parent)
    : QWidget(parent),
      images_(&images),
      side_(side),
      accessibleLabel_(texts.lookup("등록용 QR 코드")) {
  installAccessibleFactoryOnce();
  setAccessibleName(QString::fromStdString(accessibleLabel_));
  const int edge = static_cast<int>(std::ceil(side));
  setFixedSize(edge, edge);
}

void PairQRCode::setLink(std::string link) {
  if (link == link_) return;
  link_ = std::move(link);
  update();
}

QSize PairQRCode::sizeHint() const {
  const int edge = static_cast<int>(std::ceil(side_));
  return {edge, edge};
}

void PairQRCode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const std::optional<QImage> code = link_.empty() ? std::nullopt : images_->image(link_);
  // The scale of what is painted on, not the screen's: a render into an image of another ratio
  // gets whole pixels too.
  paint(painter, QRectF(0, 0, side_, side_), code, painter.deviceTransform().m11());
}

void PairQRCode::paint(QPainter& painter, const QRectF& tile, const std::optional<QImage>& code,
                       double devicePixelRatio) {
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  QPainterPath paperShape;
  paperShape.addRoundedRect(tile, kCornerRadius, kCornerRadius);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(paperShape, paper());
  painter.setClipPath(paperShape);
  if (code && !code->isNull()) {
    const PairQRLayout layout = PairQRLayout::of(tile.width(), code->width(), ratio);
    // Centred, but starting on a whole device pixel, or every module would straddle two.
    const double left = tile.left() + onDevicePixels((tile.width() - layout.edge) / 2, ratio);
    const double top = tile.top() + onDevicePixels((tile.height() - layout.edge) / 2, ratio);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QImage shown = *code;
    shown.setDevicePixelRatio(1);
    painter.drawImage(QRectF(left, top, layout.edge, layout.edge), shown);
  }
  painter.restore();
}

}  // namespace orva
