/*
 * Draws a clickable title with a chevron at its right edge and describes the same state to
 * assistive technology. setOpen() is the one place that changes the state: it repaints and
 * announces the change, while the accessible object reads title, state and wording from the row
 * whenever it is asked. Clicks leave the state alone and reach the owner through the button's own
 * signal.
 */
#include "panel/sections/disclosure_row.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "panel/controls/control_fonts.h"

namespace orva {
namespace {

constexpr double kDisclosureSpacing = 6;
// The chevron as the 11-point bold symbol draws it: its arms' span and stroke.
constexpr double kChevronSpan = 9;
constexpr double kChevronDepth = 4.6;
constexpr double kChevronStroke = 1.7;

// What assistive technology hears of the row: a button named by its title whose value is the
// state in words, and which says whether it is expanded.
class DisclosureAccessible final : public QAccessibleWidget {
 public:
  explicit DisclosureAccessible(DisclosureRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return row()->text();
    if (kind == QAccessible::Value) return row()->stateText();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    // Starts from the base state so that focus, visibility and the like are kept, then adds the
    // folding flags.
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = row()->isOpen();
    state.collapsed = !row()->isOpen();
    return state;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // Goes through click(), so a press from assistive technology emits the same signals as the
    // mouse and does nothing on a disabled row.
    if (action == pressAction()) row()->click();
  }

 private:
  // The cast holds because disclosureAccessible() builds this object only around a DisclosureRow.
  DisclosureRow* row() const { return static_cast<DisclosureRow*>(widget()); }
};

// The row has no meta-object of its own, so it is asked for under its base class's name.
QAccessibleInterface* disclosureAccessible(const QString& /*className*/, QObject* object) {
  // The factory is asked about objects of other classes too; null leaves those to the other
  // factories.
  auto* row = dynamic_cast<DisclosureRow*>(object);
  return row != nullptr ? new DisclosureAccessible(row) : nullptr;
}

void installAccessibleFactoryOnce() {
  // The static's initialiser runs for the first row only; later rows find it done.
  static const bool installed = [] {
    QAccessible::installFactory(disclosureAccessible);
    return true;
  }();
  (void)installed;
}

// A chevron pointing down, or right, centred in `frame`.
QPainterPath chevron(const QRectF& frame, bool down) {
  // In a 14 by 14 frame at the origin the centre is (7, 7), so the open chevron runs (2.5, 4.7),
  // (7, 9.3), (11.5, 4.7); the folded one swaps the two axes.
  const QPointF c = frame.center();
  const double half = kChevronSpan / 2;
  const double depth = kChevronDepth / 2;
  QPainterPath path;
  if (down) {
    path.moveTo(c.x() - half, c.y() - depth);
    path.lineTo(c.x(), c.y() + depth);
    path.lineTo(c.x() + half, c.y() - depth);
  } else {
    path.moveTo(c.x() - depth, c.y() - half);
    path.lineTo(c.x() + depth, c.y());
    path.lineTo(c.x() - depth, c.y() + half);
  }
  return path;
}

}  // namespace

DisclosureRow::DisclosureRow(const QString& title, const PanelLook& look, QWidget* parent)
    : QAbstractButton(parent), look_(&look) {
  installAccessibleFactoryOnce();
  setText(title);
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

// Sends no notification; until this is called the accessible value is empty.
void DisclosureRow::setStateTexts(QString open, QString folded) {
  openText_ = std::move(open);
  foldedText_ = std::move(folded);
}

void DisclosureRow::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  update();
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    // The flags here name which states changed, not their new values. Listeners read those from
    // the row, so open_ must be set before the event goes out.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

QFont DisclosureRow::titleFont() const { return systemFont(13, 800); }

QSize DisclosureRow::sizeHint() const {
  // Rounded up so that a fraction of a pixel never cuts the title: a title 80.3 wide needs 80.3 +
  // 6 + 14 = 100.3 and asks for 101.
  const double width =
      QFontMetricsF(titleFont()).horizontalAdvance(text()) + kDisclosureSpacing + kChevronFrame;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(kHeight)};
}

QSize DisclosureRow::minimumSizeHint() const { return sizeHint(); }

void DisclosureRow::paintEvent(QPaintEvent* /*event*/) {
  const auto& palette = look_->palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(palette.text.color());
  painter.setFont(titleFont());
  // In a row 200 wide the chevron's frame starts at 186 and the title may use 180; at height 34
  // the frame's top is at 10.
  const double chevronLeft = width() - kChevronFrame;
  painter.drawText(QRectF(0, 0, chevronLeft - kDisclosureSpacing, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  const QRectF frame(chevronLeft, (height() - kChevronFrame) / 2, kChevronFrame, kChevronFrame);
  painter.setPen(
      QPen(palette.text.color(), kChevronStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron(frame, open_));
}

}  // namespace orva
