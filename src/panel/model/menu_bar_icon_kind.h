#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/text/texts.h"

namespace orva::MenuBarIcon {

// What the tray icon says about the host, decided by the same priority as the panel's phase.
enum class Kind { idle, connected, outside, registering, attention };

inline constexpr std::array<Kind, 5> kAllKinds = {Kind::idle, Kind::connected, Kind::outside,
                                                  Kind::registering, Kind::attention};

// The badge over the lettering; its name is the word the icon files use.
enum class Mark { plain, check, cross };

Mark mark(Kind kind);
std::string_view name(Mark mark);

// The kind in words, for the icon's accessible name and tooltip.
std::string title(Kind kind, const Texts& texts);

}  // namespace orva::MenuBarIcon
