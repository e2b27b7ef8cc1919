#pragma once

#include <QAbstractButton>
#include <QString>
#include <optional>

#include "panel/controls/mac_button_kind.h"
#include "panel/kit/panel_look.h"

namespace orva {

// A push button of the panel, painted in one of the kinds from the panel's palette. It stays an
// ordinary button underneath (keyboard, focus, accessibility), and its whole rectangle takes
// clicks, not only the glyphs of its text.
class MacButton final : public QAbstractButton {
 public:
  // A drawn sign in place of a label, in the kind's text colour and sized by its font.
  enum class Symbol { ellipsis };

  // `look` must outlive the button.
  MacButton(const QString& label, MacButtonKind kind, const PanelLook& look,
            QWidget* parent = nullptr);
  // A button showing `symbol`; with no words to read, it needs its `accessibleName`.
  MacButton(Symbol symbol, const QString& accessibleName, MacButtonKind kind, const PanelLook& look,
            QWidget* parent = nullptr);

  MacButtonKind kind() const { return kind_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  void paintDecoration(QPainter& painter, const MacButtonLook& look) const;
  double contentWidth() const;
  void paintSymbol(QPainter& painter, const QColor& color) const;

  MacButtonKind kind_;
  const PanelLook* look_;
  std::optional<Symbol> symbol_;
};

}  // namespace orva
