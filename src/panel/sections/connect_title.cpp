/*
 * Switches the pairing card's heading between two rows that are built once in the constructor and
 * stacked in one column. A snapshot shows exactly one of them: the registering row with its
 * countdown and cancel button, or the plain row with the title. Each row has its own countdown,
 * and the snapshot that hides a row also takes the deadline away from that row's countdown.
 */
#include "panel/sections/connect_title.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

constexpr int kTitleSpacing = 8;
constexpr double kTitleLineBox = 21;

QHBoxLayout* bareRow(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kTitleSpacing);
  return layout;
}

// Where a text of `font` centred in a line box has its baseline, as the box lays it out.
double baselineInLineBox(const QFont& font, double lineBox) {
  // The text gets a whole-pixel height inside the box: with a metrics height of 19.2 and a box of
  // 21, `height` is 20, `top` is floor(0.5) = 0, and the baseline lies 0.4 plus the ascent below
  // the box's top. A font taller than the box starts at its top, not above it.
  const QFontMetricsF metrics(font);
  const double height = std::ceil(metrics.height());
  const double top = std::max(0.0, std::floor((lineBox - height) / 2));
  return top + (height - metrics.height()) / 2 + metrics.ascent();
}

}  // namespace

ConnectTitle::ConnectTitle(const PanelContext& context, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  windowRow_ = windowRow(context);
  plainRow_ = plainRow(context);
  stack->addWidget(windowRow_);
  stack->addWidget(plainRow_);
  // Until the first snapshot arrives, the plain row stands alone.
  windowRow_->setVisible(false);
}

QWidget* ConnectTitle::windowRow(const PanelContext& context) {
  auto* row = new QWidget(this);
  auto* layout = bareRow(row);
  const QFont words = trackedSystemFont(15, 800, -0.2);
  windowCountdown_ = new CountdownText(context.text("새 아이폰 등록 중 · "), context.text(" 남음"),
                                       {words, fixedPitchFont(15), &MacMenuPalette::text},
                                       context.mainQueue, context.look, row);
  auto* cancel = new MacButton(context.text("취소"), MacButtonKind::chipLoose, context.look, row);
  // The action is read through the context at the click, so one assigned after construction still
  // runs, and an empty one makes the click do nothing.
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [&actions = context.actions] {
    if (actions.closePairing) actions.closePairing();
  });
  layout->addWidget(windowCountdown_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  layout->addWidget(cancel, 0, Qt::AlignVCenter);
  return row;
}

QWidget* ConnectTitle::plainRow(const PanelContext& context) {
  auto* row = new QWidget(this);
  auto* layout = bareRow(row);
  const QFont titleFont = trackedSystemFont(16, 800, -0.2);
  auto* title = new PanelText(context.text("아이폰 연결하기"), {.font = titleFont}, context.look);
  qrCountdown_ = new CountdownText({}, context.text(" 남음"),
                                   {systemFont(11), fixedPitchFont(11), &MacMenuPalette::sub},
                                   context.mainQueue, context.look, row);
  // Both texts on the title's first baseline.
  const double drop = baselineInLineBox(titleFont, kTitleLineBox) - qrCountdown_->baseline();
  auto* countdownBox = new QWidget(row);
  auto* countdownLayout = new QVBoxLayout(countdownBox);
  // The drop becomes a top margin in whole pixels: a title baseline at 16.6 and a countdown
  // baseline at 11 give 5.6, so 6. A margin can only push the countdown down, hence the floor of
  // zero.
  countdownLayout->setContentsMargins(0, static_cast<int>(std::lround(std::max(0.0, drop))), 0, 0);
  countdownLayout->addWidget(qrCountdown_);
  layout->addWidget(new LineBox(kTitleLineBox, title, row), 0, Qt::AlignTop);
  layout->addStretch(1);
  layout->addWidget(countdownBox, 0, Qt::AlignTop);
  return row;
}

void ConnectTitle::apply(const MacMenuState& state) {
  const bool registering = MenuPhase::registering(state.pairing);
  windowRow_->setVisible(registering);
  plainRow_->setVisible(!registering);
  windowCountdown_->setUntil(registering ? state.pairing.openUntil : std::nullopt);
  // Registering wins over the QR time. The last test also guards the read of `qr->until` below.
  const bool qrCountdown = !registering && state.showsQR() && state.qr.has_value();
  qrCountdown_->setVisible(qrCountdown);
  qrCountdown_->setUntil(qrCountdown ? std::optional<Date>(state.qr->until) : std::nullopt);
}

}  // namespace orva
