#include "panel/controls/mac_scroll_box.h"

#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "panel/controls/mac_scroll_bar.h"
#include "panel/controls/mac_scroll_fades.h"

namespace orva {

MacScrollBox::MacScrollBox(double maxHeight, const PanelLook& look, QueueRef mainQueue,
                           QWidget* panel, Ground ground)
    : QScrollArea(panel),
      maxHeight_(maxHeight),
      ground_(ground),
      mainQueue_(std::move(mainQueue)),
      bar_(new MacScrollBar(look, panel)),
      fades_(new MacScrollFades(look, ground, this)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  // The card under the box shows through: the box paints nothing of its own.
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  bar_->hide();
  bar_->onScroll([this](double fraction) { scrollToFraction(fraction); });
  // The bar is no child of the box, so the wheel over it would pass the box by.
  bar_->installEventFilter(this);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refresh(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { refresh(); });
  revealAnimation_ = std::make_unique<ClockAnimation>(
      mainQueue_, kRevealAnimation, ClockAnimation::easeOut(), [this](double eased) {
        verticalScrollBar()->setValue(
            static_cast<int>(std::lround(revealFrom_ + (revealTo_ - revealFrom_) * eased)));
      });
  relayout();
}

MacScrollBox::~MacScrollBox() {
  *alive_ = false;
  delete bar_;  // the panel owns it by parenthood; it must not outlive the box it scrolls
}

void MacScrollBox::setContent(QWidget* content) {
  // The scroll area fills its content's background; the content keeps its own choice, so that
  // the card under the box shows through the details.
  const bool fills = content->autoFillBackground();
  setWidget(content);
  content->setAutoFillBackground(fills);
  content->installEventFilter(this);
  relayout();
}

void MacScrollBox::setMaxHeight(double maxHeight) {
  if (maxHeight == maxHeight_) return;
  maxHeight_ = maxHeight;
  relayout();
}

double MacScrollBox::measuredContentHeight() const {
  const QWidget* content = widget();
  if (content == nullptr) return 0;
  const int width = viewport()->width();
  const int wanted = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                               : content->sizeHint().height();
  // Content that fixes its own height (the whole panel does) is as tall as it says. Its least
  // height is the one to read: it grows by that first, and shrinks by its greatest first.
  return std::max(wanted, content->minimumHeight());
}

MacScrollGeometry MacScrollBox::scrollGeometry() const {
  const double visible = MacScrollGeometry::visibleHeight(maxHeight_, contentHeight_);
  return MacScrollGeometry::of(visible, contentHeight_, verticalScrollBar()->value());
}

QSize MacScrollBox::sizeHint() const {
  const QSize content =
      widget() != nullptr ? widget()->sizeHint().expandedTo(widget()->minimumSize()) : QSize(0, 0);
  return {
      content.width(),
      static_cast<int>(std::ceil(MacScrollGeometry::visibleHeight(maxHeight_, contentHeight_)))};
}

bool MacScrollBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_ && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  if (watched == widget() &&
      (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
    relayout();
  }
  return QScrollArea::eventFilter(watched, event);
}

void MacScrollBox::relayout() {
  contentHeight_ = measuredContentHeight();
  const int visible =
      static_cast<int>(std::ceil(MacScrollGeometry::visibleHeight(maxHeight_, contentHeight_)));
  if (height() != visible) setFixedHeight(visible);
  refresh();
}

void MacScrollBox::refresh() {
  const auto g = scrollGeometry();
  fades_->setGeometry(rect());
  fades_->raise();
  fades_->present(g);
  placeBar();
  bar_->present(g);
  if (!isVisible()) bar_->hide();
}

void MacScrollBox::placeBar() {
  const QRect box = QScrollArea::geometry();
  const double left = MacScrollGeometry::barLeft(box.right() + 1, ground_);
  bar_->setGeometry(static_cast<int>(left), box.top(),
                    static_cast<int>(MacScrollGeometry::kColumnWidth), box.height());
  bar_->raise();
}

void MacScrollBox::scrollToFraction(double fraction) {
  revealAnimation_->stop();
  auto* scroll = verticalScrollBar();
  scroll->setValue(static_cast<int>(std::lround(fraction * scroll->maximum())));
}

void MacScrollBox::setRevealFocus(std::optional<std::string> childName) {
  focus_ = std::move(childName);
  if (isVisible()) scheduleReveal();
}

void MacScrollBox::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  relayout();
  scheduleReveal();
}

void MacScrollBox::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  bar_->hide();
}

void MacScrollBox::moveEvent(QMoveEvent* event) {
  QScrollArea::moveEvent(event);
  placeBar();
}

void MacScrollBox::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void MacScrollBox::scheduleReveal() {
  if (!focus_) return;
  // After the layout that brought the child in, so that its place is known.
  mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto box = alive.lock(); box && *box) reveal();
  });
}

void MacScrollBox::reveal() {
  if (!focus_) return;
  QWidget* content = widget();
  QWidget* target =
      content == nullptr ? nullptr : content->findChild<QWidget*>(QString::fromStdString(*focus_));
  if (target != nullptr) {
    auto* scroll = verticalScrollBar();
    revealFrom_ = scroll->value();
    revealTo_ = std::clamp(target->mapTo(content, QPoint(0, 0)).y(), 0, scroll->maximum());
    revealAnimation_->start();
  }
  forgetRevealFocus();
}

void MacScrollBox::forgetRevealFocus() {
  focus_.reset();
  if (focusCleared_) focusCleared_();
}

}  // namespace orva
