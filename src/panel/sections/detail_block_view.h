#pragma once

#include <QString>
#include <QWidget>

#include "panel/kit/panel_look.h"
#include "panel/sections/panel_box.h"

namespace orva {

// A block of the details section: a cut line along its top (the first block's too), a small
// heavy title with an optional control at its trailing end, and the block's content below.
// Takes `trailing` (may be null) and `content` as its children.
PanelBox* detailBlockView(const QString& title, QWidget* trailing, QWidget* content,
                          const PanelLook& look);

}  // namespace orva
