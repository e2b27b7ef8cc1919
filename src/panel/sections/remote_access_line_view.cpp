#include "panel/sections/remote_access_line_view.h"

#include <QHBoxLayout>

#include "panel/controls/mac_button.h"
#include "panel/controls/paragraph_text.h"
#include "panel/kit/pen_check.h"
#include "panel/kit/warning_badge.h"
#include "panel/sections/painted_piece.h"

namespace orva {
namespace {

using Row = RemoteAccessRow;

constexpr int kLineSpacing = 6;
constexpr double kIconSize = 14;

const ParagraphText::Style kStrong{.fontSize = 12, .lineHeight = 17, .fontWeight = 600};
const ParagraphText::Style kQuiet{
    .fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub};

PaintedPiece::Paint paintOf(Row::Icon icon) {
  if (icon == Row::Icon::warningBadge) {
    return [](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
      WarningBadge(kIconSize).paint(painter, frame, palette);
    };
  }
  return [](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
    PenCheck(kIconSize).paint(painter, frame, palette);
  };
}

}  // namespace

RemoteAccessLineView::RemoteAccessLineView(const PanelContext& context,
                                           std::function<void()> showDetails, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      showDetails_(std::move(showDetails)),
      icon_(
          new PaintedPiece(QSizeF(kIconSize, kIconSize), paintOf(Row::Icon::check), context.look)),
      strong_(new ParagraphText({}, kStrong, context.look)),
      quiet_(new ParagraphText({}, kQuiet, context.look)),
      button_(new MacButton({}, MacButtonKind::chip, context.look)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kLineSpacing);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(strong_, 1, Qt::AlignVCenter);
  row->addWidget(quiet_, 1, Qt::AlignVCenter);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  QObject::connect(button_, &QAbstractButton::clicked, [this] { press(); });
  icon_->hide();
  strong_->hide();
  button_->hide();
}

void RemoteAccessLineView::setLine(const Row::Line& line) {
  if (line_ == line) return;
  const bool newIcon = !line_ || line_->icon != line.icon;
  line_ = line;

  if (newIcon && line.icon != Row::Icon::none) icon_->setPaint(paintOf(line.icon));
  icon_->setVisible(line.icon != Row::Icon::none);

  const bool strong = line.tone != Row::Tone::neutral;
  ParagraphText* shown = strong ? strong_ : quiet_;
  shown->setText(QString::fromStdString(line.text));
  strong_->setVisible(strong);
  quiet_->setVisible(!strong);

  if (line.button) {
    const QString title = QString::fromStdString(line.button->title);
    if (button_->text() != title) {
      button_->setText(title);
      button_->setAccessibleName(title);
    }
  }
  button_->setVisible(line.button.has_value());
}

void RemoteAccessLineView::press() const {
  if (line_ && line_->button) line_->button->press(context_->actions, showDetails_);
}

}  // namespace orva
