#pragma once

#include <QIcon>
#include <map>
#include <string>
#include <utility>

#include "panel/icons/icon_artwork.h"
#include "panel/icons/menu_bar_icon_engine.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_bar_icon_style.h"
#include "platform/text/texts.h"

namespace orva {

// The ten tray images, one for each kind in each lettering style, made once when the tray icon
// is set up and kept for the life of the program. A change of style picks another image, and a
// change of the desktop's scheme needs no new one: each image takes the ink whenever it is
// drawn (a tray host keeps the pixmaps it got, so whoever holds the tray icon sets it again).
class MenuBarIconImages {
 public:
  struct Image {
    QIcon icon;
    std::string description;  // "ORVA · " and the kind's title, for the tray icon's tooltip
  };

  // Loads every layer through `load` now; `scheme` is asked at each draw.
  MenuBarIconImages(const ArtworkLoader& load, const Texts& texts,
                    MenuBarIconEngine::CurrentScheme scheme);

  const Image& image(MenuBarIcon::Kind kind, MenuBarIconStyle style) const;
  std::size_t count() const { return images_.size(); }

  static std::string description(MenuBarIcon::Kind kind, const Texts& texts);

 private:
  std::map<std::pair<MenuBarIcon::Kind, MenuBarIconStyle>, Image> images_;
};

}  // namespace orva
