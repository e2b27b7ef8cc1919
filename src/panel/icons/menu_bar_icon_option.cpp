/*
 * Draws one style choice as a button and describes it to assistive technology. selected_ drives
 * the title's weight, the check mark, the frame and the accessible state alike. A click does not
 * change it: setSelected() does, then announces the change and repaints. The accessible side is
 * made by a factory that the first option constructed registers with Qt.
 */
#include "panel/icons/menu_bar_icon_option.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "panel/kit/paper_dash.h"
#include "panel/kit/pen_check.h"

namespace orva {
namespace {

// What assistive technology hears of an option: a button with the option's label that is
// selectable and says whether it is the chosen one.
class OptionAccessible final : public QAccessibleWidget {
 public:
  explicit OptionAccessible(MenuBarIconOption* option)
      : QAccessibleWidget(option, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return QString::fromStdString(option()->accessibleLabel());
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    // Selection is added to what the base class reports, so focus, disabled and similar states are
    // kept.
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = option()->isSelected();
    return state;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // click() emits the same clicked signal as the pointer does, so both ways of pressing reach
    // the same handlers.
    if (action == pressAction()) option()->click();
  }

 private:
  MenuBarIconOption* option() const { return static_cast<MenuBarIconOption*>(widget()); }
};

// Returning null for other classes leaves them to Qt's other factories. The name is taken from the
// meta-object, so it follows a renaming of the class or its namespace.
QAccessibleInterface* optionAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(MenuBarIconOption::staticMetaObject.className())) return nullptr;
  auto* option = qobject_cast<MenuBarIconOption*>(object);
  return option ? new OptionAccessible(option) : nullptr;
}

void installAccessibleFactoryOnce() {
  // The initialiser of a local static runs at the first call only, so later options skip the
  // registration.
  static const bool installed = [] {
    QAccessible::installFactory(optionAccessible);
    return true;
  }();
  (void)installed;
}

// The frame's outline, its stroke lying inside the option's edge.
QPainterPath frameOutline(const QRectF& bounds, double lineWidth) {
  QPainterPath path;
  // A stroke is centred on its path, so half its width is taken off each side. With a width of 1.2
  // the path lies 0.6 inside the edge with radius 2.4, and the stroke's outer edge has the full
  // radius of 3.
  const double inset = lineWidth / 2;
  path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                      MenuBarIconOption::kCornerRadius - inset,
                      MenuBarIconOption::kCornerRadius - inset);
  return path;
}

}  // namespace

MenuBarIconOption::MenuBarIconOption(MenuBarIconStyle style, const MenuBarIcon::Layers& layers,
                                     const Texts& texts, const PanelLook& look, QWidget* parent)
    : QAbstractButton(parent),
      style_(style),
      preview_(layers, kPreviewHeight),
      title_(QString::fromStdString(title(style, texts))),
      accessibleLabel_(texts.lookup("메뉴 막대 아이콘 ") + title(style, texts)),
      look_(&look) {
  installAccessibleFactoryOnce();
  setAccessibleName(QString::fromStdString(accessibleLabel_));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(static_cast<int>(kMinimumHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuBarIconOption::setSelected(bool selected) {
  // Setting the same value again must not announce a change that did not happen.
  if (selected_ == selected) return;
  selected_ = selected;
  QAccessible::State changed;
  // The event's state marks which flag changed, not its new value. Listeners read the value from
  // state(), so selected_ has to be updated before the event is sent.
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

QFont MenuBarIconOption::titleFont() const {
  QFont font = this->font();
  font.setPixelSize(kTitlePixelSize);
  font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
  return font;
}

QSize MenuBarIconOption::sizeHint() const {
  QFont bold = titleFont();
  bold.setWeight(QFont::DemiBold);  // the width of either state, so choosing never reflows
  // The fixed parts come to 10 + 8 + 8 + 14 + 10 = 50, to which the preview and the title add
  // their widths. The check mark's place counts even while it is not shown.
  const double width = kPadding + preview_.frameSize().width() + kSpacing +
                       QFontMetricsF(bold).horizontalAdvance(title_) + kSpacing + kCheckSize +
                       kPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(kMinimumHeight)};
}

// The title may be cut: a longer translation must not push the other option out of its row.
QSize MenuBarIconOption::minimumSizeHint() const {
  // The sum from sizeHint() without the title, so 50 plus the preview's width.
  const double width =
      kPadding + preview_.frameSize().width() + kSpacing + kSpacing + kCheckSize + kPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(kMinimumHeight)};
}

void MenuBarIconOption::paintEvent(QPaintEvent*) {
  const MacMenuPalette& palette = look_->palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  const QRectF row = bounds.adjusted(kPadding, 0, -kPadding, 0);

  const QSizeF previewSize = preview_.frameSize();
  const QRectF previewRect(row.left(), row.top(), previewSize.width(), row.height());
  preview_.paint(painter, previewRect, palette);

  const QRectF checkRect(row.right() - kCheckSize, row.top(), kCheckSize, row.height());
  const double titleLeft = previewRect.right() + kSpacing;
  // The title gets what is left between preview and check mark. In an option 200 wide the row ends
  // at 190, the check mark starts at 176 and the title ends at 168, chosen or not.
  const QRectF titleRect(titleLeft, row.top(), checkRect.left() - kSpacing - titleLeft,
                         row.height());
  painter.setFont(titleFont());
  painter.setPen(palette.text.color());
  // Measured in the painter's font, which has to be set first: the heavier title of a chosen
  // option can need cutting where the normal one fits.
  const QString shown =
      QFontMetricsF(painter.font()).elidedText(title_, Qt::ElideRight, titleRect.width());
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (selected_) PenCheck(kCheckSize).paint(painter, checkRect, palette);

  // drawPath() fills as well as strokes, so with a brush set the frame would cover the preview and
  // the title.
  painter.setBrush(Qt::NoBrush);
  if (selected_) {
    painter.setPen(QPen(palette.text.color(), kSelectedLineWidth));
    painter.drawPath(frameOutline(bounds, kSelectedLineWidth));
  } else {
    painter.setPen(PaperDash::line.pen(palette.sep.color()));
    painter.drawPath(frameOutline(bounds, PaperDash::line.width));
  }
}

}  // namespace orva
