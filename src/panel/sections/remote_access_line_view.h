#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "panel/model/remote_access_row.h"
#include "panel/sections/panel_context.h"

namespace orva {

class MacButton;
class PaintedPiece;
class ParagraphText;

// One summary line of the remote-access card: a check for good news or a warning badge for
// trouble, the words (strong for those two, quiet otherwise, wrapped as far as they need) and at
// most one chip button.
class RemoteAccessLineView final : public QWidget {
 public:
  // `context` must outlive the line; `showDetails` is what a "이유 보기" button calls.
  RemoteAccessLineView(const PanelContext& context, std::function<void()> showDetails,
                       QWidget* parent = nullptr);

  // Touches nothing when the line is the one shown already.
  void setLine(const RemoteAccessRow::Line& line);
  const std::optional<RemoteAccessRow::Line>& line() const { return line_; }

 private:
  void press() const;

  const PanelContext* context_;
  std::function<void()> showDetails_;
  std::optional<RemoteAccessRow::Line> line_;
  PaintedPiece* icon_;
  // Each tone's font and pitch is a paragraph of its own; the line shows one of them.
  ParagraphText* strong_;
  ParagraphText* quiet_;
  MacButton* button_;
};

}  // namespace orva
