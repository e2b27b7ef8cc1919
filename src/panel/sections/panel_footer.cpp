/*
 * Puts the launch checkbox and the quit button on one line, with the login item note below it.
 * Clicks go out through the action table, and apply() sets the checkbox and the note from the
 * snapshot.
 */
#include "panel/sections/panel_footer.h"

#include <QHBoxLayout>

#include "panel/controls/mac_button.h"
#include "panel/controls/paragraph_text.h"
#include "panel/kit/warning_badge.h"
#include "panel/sections/painted_piece.h"

namespace orva {
namespace {

constexpr double kBadgeSize = 14;
constexpr int kSystemSpacing = 8;

// Taking the action as a pointer to member lets one function serve buttons for different entries
// of the table. The entry is looked up at the click, not when the button is made, and an unset one
// is skipped.
MacButton* button(const PanelContext& context, std::string_view title, MacButtonKind kind,
                  std::function<void()> MacMenuActions::*action) {
  auto* made = new MacButton(context.text(title), kind, context.look);
  QObject::connect(made, &QAbstractButton::clicked, [actions = &context.actions, action] {
    if (actions->*action) (actions->*action)();
  });
  return made;
}

QWidget* problemRow(const PanelContext& context) {
  // The paint function below outlives this local badge, so it captures a copy.
  const WarningBadge badge(kBadgeSize);
  auto* problem = new QWidget;
  auto* row = new QHBoxLayout(problem);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(
      new PaintedPiece(
          badge.frameSize(),
          [badge](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
            badge.paint(painter, frame, palette);
          },
          context.look),
      0, Qt::AlignVCenter);
  // The paragraph takes the width left over by the badge and the button, and wraps within it.
  row->addWidget(
      new ParagraphText(context.text("Mac을 켤 때 ORVA가 저절로 열리려면 시스템 설정의 '로그인 "
                                     "항목'에서 ORVA for Mac을 켜 주세요."),
                        {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub},
                        context.look),
      1, Qt::AlignVCenter);
  row->addWidget(button(context, "설정 열기", MacButtonKind::chip, &MacMenuActions::openLoginItems),
                 0, Qt::AlignVCenter);
  return problem;
}

}  // namespace

PanelFooter::PanelFooter(const PanelContext& context, QWidget* parent)
    : box_(new PanelBox({.spacing = 6, .padding = QMargins(4, 2, 4, 0)}, context.look, parent)),
      launchAtLogin_(new MacCheckbox(context.text("로그인 시 자동 실행"), context.look)),
      problem_(problemRow(context)) {
  // Only passes the wish on; the checkbox is set again from state.launchAtLogin by the next
  // apply().
  launchAtLogin_->onChange([actions = &context.actions](bool on) {
    if (actions->setLaunchAtLogin) actions->setLaunchAtLogin(on);
  });
  auto* first = new QHBoxLayout;
  first->setSpacing(kSystemSpacing);
  first->addWidget(launchAtLogin_, 0, Qt::AlignVCenter);
  // The stretch pushes the quit button to the right edge.
  first->addStretch(1);
  first->addWidget(button(context, "종료", MacButtonKind::card, &MacMenuActions::quit), 0,
                   Qt::AlignVCenter);
  box_->content().addLayout(first);
  box_->content().addWidget(problem_);
  // Hidden until a snapshot reports a problem, so the note does not show before the first apply().
  problem_->hide();
}

void PanelFooter::apply(const MacMenuState& state) {
  launchAtLogin_->setOn(state.launchAtLogin);
  problem_->setVisible(state.loginItemProblem);
}

}  // namespace orva
