#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "panel/kit/panel_look.h"

namespace orva {

// The access password in the fixed-pitch font on one line, selectable with the mouse. A password
// wider than the row is set smaller, down to half the size, and only then cut at its end.
class PasswordDisplay final : public QLabel {
 public:
  struct Style {
    double fontSize;
    double tracking;
    int minimumHeight;
  };

  // `look` must outlive the display.
  PasswordDisplay(Style style, const PanelLook& look, QWidget* parent = nullptr);

  // Sets the text and its spelled-out name again only when the password changed.
  void setPassword(const QString& password);
  const QString& password() const { return password_; }
  // The font the password is set in at the present width.
  const QFont& fittedFont() const { return fittedFont_; }

  // "A B C D - 1 2": one character after the other, so a screen reader reads a password as the
  // characters it is typed with, not as words.
  static QString spelled(const QString& password);

  QSize sizeHint() const override;
  // Any width: the password shrinks and is cut, and the row's buttons keep their room.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont fontAt(int pixelSize) const;
  void fit();

  Style style_;
  const PanelLook* look_;
  QString password_;
  QFont fittedFont_;
};

}  // namespace orva
