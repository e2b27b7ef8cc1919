#pragma once

#include <QAbstractButton>
#include <QString>

#include "menu/controls/mac_button_kind.h"
#include "menu/kit/panel_look.h"

namespace orva {

// A push button of the panel, painted in one of the kinds from the panel's palette. It stays an
// ordinary button underneath (keyboard, focus, accessibility), and its whole rectangle takes
// clicks, not only the glyphs of its text.
class MacButton final : public QAbstractButton {
 public:
  // `look` must outlive the button.
  MacButton(const QString& label, MacButtonKind kind, const PanelLook& look,
            QWidget* parent = nullptr);

  MacButtonKind kind() const { return kind_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  void paintDecoration(QPainter& painter, const MacButtonLook& look) const;

  MacButtonKind kind_;
  const PanelLook* look_;
};

}  // namespace orva
