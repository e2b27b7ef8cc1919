#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "panel/sections/panel_context.h"

namespace orva {

class PanelText;
class ParagraphText;

// One numbered step: its number on a tile, the step in words, optionally a detail under it, then
// whatever the step holds. Assistive technology reads it as one element, "1단계".
class StepRow final : public QWidget {
 public:
  // `title` and `detail` are shown as they are: the caller looks them up. `content` may be
  // none; the row takes it as its child. `context` must outlive the row.
  StepRow(int number, const QString& title, std::optional<QString> detail, QWidget* content,
          const PanelContext& context, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setDetail(std::optional<QString> detail);

 private:
  ParagraphText* title_;
  PanelText* detail_;
};

}  // namespace orva
