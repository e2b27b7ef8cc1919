#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <string>

#include "panel/icons/pair_qr_image.h"
#include "platform/text/texts.h"

namespace orva {

// The pairing link's QR code on a white rounded tile `side` points square, each module a whole
// number of device pixels, drawn without smoothing. One image element to assistive
// technology: "등록용 QR 코드".
class PairQRCode final : public QWidget {
  // For its class name, which the accessibility factory recognises it by.
  Q_OBJECT

 public:
  static constexpr double kCornerRadius = 3;

  // `images` must outlive this.
  PairQRCode(PairQRImage& images, const Texts& texts, double side, QWidget* parent = nullptr);

  void setLink(std::string link);
  const std::string& link() const { return link_; }
  double side() const { return side_; }
  const std::string& accessibleLabel() const { return accessibleLabel_; }

  // The tile into `tile` (a square) on a device of `devicePixelRatio`; `code` may be none.
  static void paint(QPainter& painter, const QRectF& tile, const std::optional<QImage>& code,
                    double devicePixelRatio);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PairQRImage* images_;
  std::string link_;
  double side_;
  std::string accessibleLabel_;
};

}  // namespace orva
