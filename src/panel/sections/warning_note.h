#pragma once

#include <QString>
#include <QWidget>

#include "panel/kit/panel_look.h"

namespace orva {

class ParagraphText;

// A warning triangle beside a short paragraph: something the user should know that stops
// nothing.
class WarningNote final : public QWidget {
 public:
  // `look` must outlive the note.
  WarningNote(const QString& text, const PanelLook& look, QWidget* parent = nullptr);

  void setText(const QString& text);

 private:
  ParagraphText* text_;
};

}  // namespace orva
