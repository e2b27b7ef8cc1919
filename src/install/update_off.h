#pragma once

#include <string>
#include <string_view>

#include "platform/text/texts.h"

namespace orva {

// Why the app does not update itself.
enum class UpdateOff { notDeveloperID, translocated, guardedFolder, notWritable, turnedOff };

// The reason as the log writes it.
std::string_view updateOffName(UpdateOff reason);

// What the panel's version row says for the reason, looked up in `texts`.
std::string updateOffLine(UpdateOff reason, const Texts& texts);

}  // namespace orva
