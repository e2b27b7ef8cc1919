#pragma once

#include <QString>
#include <string_view>
#include <vector>

#include "panel/icons/pair_qr_image.h"
#include "panel/kit/panel_look.h"
#include "panel/model/mac_menu_actions.h"
#include "panel/model/menu_texts.h"
#include "platform/dispatch/queue.h"

namespace orva {

// What every section of the panel works with: the look it paints in, the texts it looks up, the
// actions its controls call, the main queue its timers run on and the pairing QR's bitmaps. The
// panel owns them all; sections keep a reference to this.
struct PanelContext {
  const PanelLook& look;
  const MenuTexts& texts;
  const MacMenuActions& actions;
  QueueRef mainQueue;
  PairQRImage& qrImages;

  // A text of the panel, in the user's language.
  QString text(std::string_view korean) const {
    return QString::fromStdString(texts.lookup(korean));
  }
  QString format(std::string_view korean, const std::vector<Texts::Argument>& arguments) const {
    return QString::fromStdString(texts.format(korean, arguments));
  }
  const MacMenuPalette& palette() const { return look.palette(); }
};

}  // namespace orva
