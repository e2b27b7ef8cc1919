#include "panel/sections/password_display.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <cmath>

#include "panel/controls/control_fonts.h"

namespace orva {

PasswordDisplay::PasswordDisplay(Style style, const PanelLook& look, QWidget* parent)
    : QLabel(parent),
      style_(style),
      look_(&look),
      fittedFont_(fontAt(static_cast<int>(std::lround(style.fontSize)))) {
  // A password is never markup, whatever characters the user chose.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setWordWrap(false);
  setFont(fittedFont_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PasswordDisplay::setPassword(const QString& password) {
  if (password == password_) return;
  password_ = password;
  setAccessibleName(spelled(password));
  fit();
  updateGeometry();
}

QString PasswordDisplay::spelled(const QString& password) {
  // By what a reader sees as one character, so a syllable typed as separate jamo stays one.
  QStringList characters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, password);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    characters << password.mid(start, finder.position() - start);
    start = finder.position();
  }
  return characters.join(QLatin1Char(' '));
}

QFont PasswordDisplay::fontAt(int pixelSize) const {
  QFont font = fixedPitchFont(pixelSize);
  // Letters keep their spacing in proportion as the password shrinks.
  font.setLetterSpacing(QFont::AbsoluteSpacing, style_.tracking * pixelSize / style_.fontSize);
  return font;
}

void PasswordDisplay::fit() {
  const double width = contentsRect().width();
  const int fullSize = static_cast<int>(std::lround(style_.fontSize));
  const int smallestSize = static_cast<int>(std::ceil(style_.fontSize / 2));
  QFont font = fontAt(fullSize);
  for (int size = fullSize; size >= smallestSize; --size) {
    font = fontAt(size);
    if (QFontMetricsF(font).horizontalAdvance(password_) <= width) break;
  }
  const QString shown =
      QFontMetricsF(font).elidedText(password_, Qt::ElideRight, width, Qt::TextSingleLine);
  if (font != fittedFont_) {
    fittedFont_ = font;
    setFont(font);
  }
  if (shown != text()) setText(shown);
}

QSize PasswordDisplay::sizeHint() const {
  const QFont full = fontAt(static_cast<int>(std::lround(style_.fontSize)));
  const double width = QFontMetricsF(full).horizontalAdvance(password_);
  return {static_cast<int>(std::ceil(width)) + contentsMargins().left() + contentsMargins().right(),
          minimumSizeHint().height()};
}

QSize PasswordDisplay::minimumSizeHint() const {
  const QFont full = fontAt(static_cast<int>(std::lround(style_.fontSize)));
  const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(full).height()));
  return {0, std::max(style_.minimumHeight, lineHeight)};
}

void PasswordDisplay::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void PasswordDisplay::paintEvent(QPaintEvent* event) {
  // The label paints from its widget palette: bring the panel's colour into it first, so a
  // change of scheme reaches the password as it reaches every painted view.
  const QColor color = look_->palette().text.color();
  if (palette().color(QPalette::WindowText) != color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
  }
  QLabel::paintEvent(event);
}

}  // namespace orva
