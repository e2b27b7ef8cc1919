#pragma once

#include "platform/text/texts.h"

namespace orva {

// Qt's own texts (a text field's context menu) in the language the panel speaks: Korean from the
// translations Qt ships, when the panel is Korean. Call once the application object exists.
void installQtTranslations(const Texts& panelTexts);

}  // namespace orva
