#include "menu/controls/control_fonts.h"

#include <QGuiApplication>

namespace orva {

QFont systemFont(double pixelSize, int weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(static_cast<int>(pixelSize + 0.5));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setUnderline(false);
  return font;
}

}  // namespace orva
