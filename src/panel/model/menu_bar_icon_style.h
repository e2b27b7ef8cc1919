#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"
#include "platform/text/texts.h"

namespace orva {

// The lettering of the tray icon the user chose.
enum class MenuBarIconStyle { outline, filled };

inline constexpr std::array<MenuBarIconStyle, 2> kAllMenuBarIconStyles = {MenuBarIconStyle::outline,
                                                                          MenuBarIconStyle::filled};

// The setting that keeps the choice, as its stored value.
inline constexpr const char* kMenuBarIconStyleKey = "menuBarIconStyle";

// "outline" or "filled": the stored value, and the word the icon files use.
std::string_view storedValue(MenuBarIconStyle style);

// Exactly "filled" reads as filled; any other value, or none, as outline.
MenuBarIconStyle menuBarIconStyleFrom(std::optional<std::string_view> stored);

std::string title(MenuBarIconStyle style, const Texts& texts);

MenuBarIconStyle storedMenuBarIconStyle(const Settings& settings);
// Whether the settings file took it; the choice holds for this run either way.
bool storeMenuBarIconStyle(Settings& settings, MenuBarIconStyle style);

}  // namespace orva
