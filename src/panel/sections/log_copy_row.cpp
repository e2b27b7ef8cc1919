#include "panel/sections/log_copy_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/paragraph_text.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

std::string_view label(LogCopyRow::State state) {
  switch (state) {
    case LogCopyRow::State::idle: return "복사";
    case LogCopyRow::State::copying: return "복사 중…";
    case LogCopyRow::State::copied: return "복사됨";
  }
  return "복사";
}

}  // namespace

LogCopyRow::LogCopyRow(const PanelContext& context, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      button_(new MacButton(context.text(label(State::idle)), MacButtonKind::chip, context.look)) {
  // The label tells the progress; what the button does stays the same.
  button_->setAccessibleName(context.text("자세한 기록 복사"));
  QObject::connect(button_, &QAbstractButton::clicked, [this] { press(); });

  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  words->addWidget(new LineBox(
      18, new PanelText(context.text("자세한 기록 복사"), {.font = systemFont(12)}, context.look)));
  words->addWidget(new ParagraphText(
      context.text("최근 3일 기록 · 주소·비밀번호는 가려져요"),
      {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub}, context.look));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addLayout(words, 1);
  row->addWidget(button_, 0, Qt::AlignVCenter);
}

void LogCopyRow::press() {
  // The button is disabled meanwhile; a press that still arrives changes nothing.
  if (state_ == State::copying) return;
  setState(State::copying);
  if (!context_->actions.copyLog) return copied();
  context_->actions.copyLog([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) copied();
  });
}

void LogCopyRow::copied() {
  setState(State::copied);
  // Not cancelled by a later copy: this wait may end that copy's "복사됨" early, which is
  // harmless and keeps the row free of bookkeeping.
  context_->mainQueue->asyncAfter(kCopiedFor, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock() && state_ == State::copied) setState(State::idle);
  });
}

void LogCopyRow::setState(State state) {
  if (state == state_) return;
  state_ = state;
  button_->setText(context_->text(label(state)));
  button_->setEnabled(state != State::copying);
}

}  // namespace orva
