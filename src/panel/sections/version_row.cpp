#include "panel/sections/version_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"

namespace orva {

VersionRow::VersionRow(const PanelContext& context, QWidget* parent)
    : QWidget(parent),
      title_(new FittedLine({}, {.font = systemFont(12), .lineHeight = 18}, context.look)),
      line_(new ParagraphText(
          {}, {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub}, context.look)),
      updateNow_(
          new MacButton(context.text("지금 업데이트"), MacButtonKind::primary, context.look)) {
  updateNow_->setToolTip(context.text("새 버전으로 바꾸고 ORVA를 다시 켜요"));
  QObject::connect(updateNow_, &QAbstractButton::clicked, [actions = &context.actions] {
    if (actions->updateNow) actions->updateNow();
  });
  updateNow_->hide();

  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  words->addWidget(title_);
  words->addWidget(line_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addLayout(words, 1);
  row->addWidget(updateNow_, 0, Qt::AlignVCenter);
}

void VersionRow::apply(const MacMenuState::AppVersion& version) {
  title_->setText(QString::fromStdString(version.title));
  line_->setText(QString::fromStdString(version.line));
  updateNow_->setVisible(version.canUpdateNow);
}

}  // namespace orva
