/*
 * Counts down by chaining one-shot work items: a tick rereads the queue's clock, then queues the
 * next one while the text is visible and has a deadline. The time is computed from the deadline,
 * not decremented, so late ticks do not add up to drift. Measuring and painting walk the same
 * three runs, which keeps the requested width in step with what is drawn.
 */
#include "panel/sections/countdown_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "panel/model/remaining_time.h"
#include "panel/sections/tabular_digits.h"

namespace orva {
namespace {

constexpr Duration kPeriod = std::chrono::seconds(1);

}  // namespace

CountdownText::CountdownText(QString before, QString after, Style style, QueueRef mainQueue,
                             const PanelLook& look, QWidget* parent)
    : QWidget(parent),
      before_(std::move(before)),
      after_(std::move(after)),
      style_(std::move(style)),
      mainQueue_(std::move(mainQueue)),
      look_(&look) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text());
}

CountdownText::~CountdownText() { stopTicking(); }

std::array<CountdownText::Run, 3> CountdownText::runs() const {
  return {
      {{&before_, &style_.wordsFont}, {&time_, &style_.timeFont}, {&after_, &style_.wordsFont}}};
}

void CountdownText::setUntil(std::optional<Date> until) {
  if (until == until_) return;
  until_ = until;
  // Shows the new time at once; the next tick may be a full second away. With no deadline this
  // leaves the old time standing.
  refresh();
  followVisibility();
}

double CountdownText::baseline() const {
  return std::max(QFontMetricsF(style_.wordsFont).ascent(),
                  QFontMetricsF(style_.timeFont).ascent());
}

QSize CountdownText::sizeHint() const {
  double width = 0;
  for (const Run& run : runs()) width += TabularDigits::width(*run.text, *run.font);
  const double descent =
      std::max(QFontMetricsF(style_.wordsFont).descent(), QFontMetricsF(style_.timeFont).descent());
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(baseline() + descent))};
}

void CountdownText::refresh() {
  if (!until_) return;
  const QString time = QString::fromStdString(remainingTime(*until_, mainQueue_->clock().now()));
  if (time == time_) return;
  const QSize before = sizeHint();
  time_ = time;
  setAccessibleName(text());
  // With digits of equal width, 4:05 to 4:04 keeps the size and only repaints, while 10:00 to 9:59
  // loses a digit and needs a new layout.
  if (sizeHint() != before) updateGeometry();
  update();
}

void CountdownText::tick() {
  // This item has run, so it is dropped first: startTicking() does nothing while one is held, and
  // the countdown would end after a single tick.
  tick_.reset();
  refresh();
  followVisibility();
}

void CountdownText::followVisibility() {
  if (isVisible() && until_) {
    startTicking();
  } else {
    stopTicking();
  }
}

void CountdownText::startTicking() {
  if (tick_) return;
  // The item is cancelled when this text is hidden or destroyed, so `this` never dangles.
  tick_ = mainQueue_->asyncAfter(kPeriod, [this] { tick(); });
}

void CountdownText::stopTicking() {
  if (tick_) tick_->cancel();
  tick_.reset();
}

void CountdownText::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
  followVisibility();
}

void CountdownText::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stops directly, without asking followVisibility(): minimising a window also sends a hide
  // event, yet isVisible() stays true then.
  stopTicking();
}

void CountdownText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen((look_->palette().*style_.colorRole).color());
  QPointF origin(0, baseline());
  for (const Run& run : runs())
    origin.setX(TabularDigits::draw(painter, origin, *run.text, *run.font));
}

}  // namespace orva
