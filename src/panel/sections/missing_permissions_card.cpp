/*
 * Builds the permission rows once, in the constructor, and from then on only shows, hides and
 * restyles them, so a snapshot creates no widget. PermissionRow::missing is asked twice over:
 * through allRows() for the rows' fixed content, and in apply() for what the snapshot still lacks.
 * The two meet by position, since a row's index in rows_ stands for its kind.
 */
#include "panel/sections/missing_permissions_card.h"

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

// Every row the card can hold: what a snapshot that lacks everything asks for.
std::vector<PermissionRow> allRows() {
  // The constructor reads entries 0 to 2 of this result unchecked, so it must hold at least three
  // rows, in the order of the Kind values that apply() derives from the index.
  MacMenuState lacking;
  lacking.hasScreenRecording = false;
  lacking.hasAccessibility = false;
  lacking.localNetworkBlocked = true;
  lacking.canOpenFirewallSettings = true;
  return PermissionRow::missing(lacking);
}

QWidget* cardTitle(const PanelContext& context) {
  auto* title =
      new LineBox(21, new PanelText(context.text("권한을 허용해 주세요"),
                                    {.font = trackedSystemFont(16, 800, -0.2)}, context.look));
  title->setContentsMargins(0, 10, 0, 2);
  return title;
}

}  // namespace

MissingPermissionsCard::MissingPermissionsCard(const PanelContext& context, QWidget* parent)
    : context_(&context),
      box_(new PanelBox({.padding = QMargins(12, 0, 12, 10),
                         .cut = PaperCut::three,
                         .paper = &MacMenuPalette::paperWarn},
                        context.look, parent)),
      rows_{PermissionRowView(context, allRows()[0], box_),
            PermissionRowView(context, allRows()[1], box_),
            PermissionRowView(context, allRows()[2], box_)},
      note_(new ParagraphText({},
                              {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub},
                              context.look)) {
  auto& column = box_->content();
  column.addWidget(cardTitle(context));
  for (auto& row : rows_) column.addWidget(&row.widget());
  // The wrapper exists for its margin, which sets the note 4 below the last visible row.
  auto* noteBox = new QWidget;
  auto* noteLayout = new QVBoxLayout(noteBox);
  noteLayout->setContentsMargins(0, 4, 0, 0);
  noteLayout->addWidget(note_);
  column.addWidget(noteBox);
}

void MissingPermissionsCard::apply(const MacMenuState& state) {
  const auto missing = PermissionRow::missing(state);
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const auto kind = static_cast<PermissionRow::Kind>(index);
    const auto row = std::find_if(missing.begin(), missing.end(),
                                  [kind](const PermissionRow& r) { return r.kind == kind; });
    rows_[index].widget().setVisible(row != missing.end());
    // A hidden row keeps its old cut line and button state; both are set again when it is next
    // missing.
    if (row == missing.end()) continue;
    rows_[index].widget().setCutLine(row->cutLineAbove);
    rows_[index].setAllowShown(row->action != nullptr);
  }
  note_->setText(context_->text(PermissionRow::note(state)));
}

}  // namespace orva
