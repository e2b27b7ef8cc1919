#include "panel/model/menu_bar_icon_style.h"

namespace orva {

std::string_view storedValue(MenuBarIconStyle style) {
  return style == MenuBarIconStyle::filled ? "filled" : "outline";
}

MenuBarIconStyle menuBarIconStyleFrom(std::optional<std::string_view> stored) {
  return stored == storedValue(MenuBarIconStyle::filled) ? MenuBarIconStyle::filled
                                                         : MenuBarIconStyle::outline;
}

std::string title(MenuBarIconStyle style, const Texts& texts) {
  return texts.lookup(style == MenuBarIconStyle::filled ? "꽉 찬 글자" : "테두리 글자");
}

MenuBarIconStyle storedMenuBarIconStyle(const Settings& settings) {
  const auto stored = settings.string(kMenuBarIconStyleKey);
  if (!stored) return MenuBarIconStyle::outline;
  return menuBarIconStyleFrom(*stored);
}

bool storeMenuBarIconStyle(Settings& settings, MenuBarIconStyle style) {
  return settings.set(kMenuBarIconStyleKey, std::string(storedValue(style)));
}

}  // namespace orva
