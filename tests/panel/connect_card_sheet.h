#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/connect_card.h"
#include "panel/sections/password_editing.h"
#include "panel_fixture.h"

namespace orva::test {

// The pairing card alone with a panel's room round it (360 wide, the panel's padding), its
// paper painted under it as the panel paints its cards' papers.
class ConnectCardSheet final : public QWidget {
 public:
  explicit ConnectCardSheet(PanelParts& parts) : card_(parts.context(), editing_, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 13, 12, 12);
    // The test sizes the sheet itself; a window's size hints have nowhere to go offscreen.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(&card_.widget());
  }

  ConnectCard& card() { return card_; }
  PanelBox& box() { return card_.widget(); }
  PasswordEditing& editing() { return editing_; }

  void apply(const MacMenuState& state) {
    card_.apply(state);
    // Nested layouts learn of their children's changes through posted requests: let them all
    // settle, then take the height the content needs, as the panel does.
    for (int round = 0; round < 8; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    resize(360, hasHeightForWidth() ? heightForWidth(360) : sizeHint().height());
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    card_.widget().paintPaper(painter, QRectF(card_.widget().geometry()));
  }

 private:
  PasswordEditing editing_;
  ConnectCard card_;
};

}  // namespace orva::test
