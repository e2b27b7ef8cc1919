#pragma once

#include <QIconEngine>
#include <functional>

#include "panel/icons/menu_bar_icon_layers.h"
#include "platform/appearance/color_scheme.h"

namespace orva {

// Paints a tray image whenever a pixmap of it is asked for, at the size and device pixel ratio
// asked, in the ink of the scheme the desktop has at that moment. Tray hosts ask for their own
// sizes (22 × 22 for an XEmbed tray), so nothing is drawn ahead.
class MenuBarIconEngine final : public QIconEngine {
 public:
  using CurrentScheme = std::function<ColorScheme()>;

  MenuBarIconEngine(MenuBarIcon::Layers layers, CurrentScheme scheme);

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override;
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
  QString key() const override;
  QIconEngine* clone() const override;

  // The same drawing as a plain image, for callers without a pixmap-capable application.
  QImage image(const QSize& size, double devicePixelRatio) const;

 private:
  MenuBarIcon::Layers layers_;
  CurrentScheme scheme_;
};

}  // namespace orva
