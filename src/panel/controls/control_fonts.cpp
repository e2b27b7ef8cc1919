#include "panel/controls/control_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace orva {

QFont systemFont(double pixelSize, int weight) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(static_cast<int>(pixelSize + 0.5));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setUnderline(false);
  return font;
}

QFont trackedSystemFont(double pixelSize, int weight, double tracking) {
  QFont font = systemFont(pixelSize, weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

QFont fixedPitchFont(double pixelSize) {
  static const QFont family = [] {
    if (QFontDatabase::hasFamily(QStringLiteral("Monaco"))) return QFont(QStringLiteral("Monaco"));
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }();
  QFont font = family;
  font.setPixelSize(static_cast<int>(pixelSize + 0.5));
  return font;
}

QFont titleFont(double pixelSize) {
  static const QFont family = [] {
    for (const QString& name :
         {QStringLiteral("Rockwell-BoldItalic"), QStringLiteral("Rockwell")}) {
      if (QFontDatabase::hasFamily(name)) return QFont(name);
    }
    QFont serif(QStringLiteral("serif"));
    serif.setStyleHint(QFont::Serif);
    return serif;
  }();
  QFont font = family;
  font.setBold(true);
  font.setItalic(true);
  font.setPixelSize(static_cast<int>(pixelSize + 0.5));
  return font;
}

}  // namespace orva
