#pragma once

#include <QWidget>

#include "panel/sections/panel_context.h"

namespace orva {

class WarningNote;

// The note that the password shown is a temporary one, because the saved one could not be read,
// and that reopening the app should bring it back.
WarningNote* passwordTemporaryNote(const PanelContext& context, QWidget* parent = nullptr);

}  // namespace orva
