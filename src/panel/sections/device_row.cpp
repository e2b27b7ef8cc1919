/*
 * Builds one row for a registered phone: the phone mark, its name over a detail line, and a minus
 * that removes it. The id is fixed at construction and goes out with the remove action; name,
 * detail and cut line are refilled in place by later updates. A click on the minus does not take
 * the row away, it only calls the action.
 */
#include "panel/sections/device_row.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button_kind.h"
#include "panel/controls/opacity_layer.h"
#include "panel/kit/cut_glyph.h"
#include "panel/kit/cut_glyph_view.h"
#include "panel/sections/cut_glyph_paint.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

constexpr int kDeviceRowSpacing = 10;
constexpr double kPhoneSize = 18;
constexpr double kMinusSize = 14;

// The minus alone, without chrome, in a frame whose whole square takes clicks.
class RemoveButton final : public QAbstractButton {
 public:
  // Keeps a pointer to the look and reads the palette at each paint, so the look must outlive the
  // button.
  explicit RemoveButton(const PanelLook& look) : look_(&look) {
    setFixedSize(DeviceRow::kRemoveSide, DeviceRow::kRemoveSide);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    // Dims the glyph by the enabled and pressed state, the only feedback this button paints. The
    // glyph is drawn at 14, while the frame given is the whole click square.
    paintDimmed(painter, frame, MacButtonLook::opacity(isEnabled(), isDown()),
                [&](QPainter& layer) {
                  CutGlyphView(CutGlyph::minus(), kMinusSize, &MacMenuPalette::text)
                      .paint(layer, frame, look_->palette());
                });
  }

 private:
  const PanelLook* look_;
};

}  // namespace

DeviceRow::DeviceRow(const PanelContext& context, std::string deviceID, QWidget* parent)
    : context_(&context),
      deviceID_(std::move(deviceID)),
      box_(new PanelBox({.direction = QBoxLayout::LeftToRight, .spacing = kDeviceRowSpacing},
                        context.look, parent)),
      name_(new PanelText({}, {.font = systemFont(13)}, context.look)),
      detail_(new PanelText({}, {.font = systemFont(11), .colorRole = &MacMenuPalette::sub},
                            context.look)),
      remove_(new RemoveButton(context.look)) {
  // The two text lines below need 18 + 14 = 32; this minimum holds whatever they ask for.
  box_->setMinimumHeight(kMinimumHeight);
  remove_->setToolTip(
      context.text("등록 지우기 · 이 아이폰은 다음 연결 때 비밀번호를 다시 입력해야 합니다"));
  // The row's id, not the row: a click must name the phone the row was made for.
  QObject::connect(remove_, &QAbstractButton::clicked,
                   [actions = &context.actions, id = deviceID_] {
                     if (actions->removeDevice) actions->removeDevice(id);
                   });

  auto* words = new QWidget;
  auto* column = new QVBoxLayout(words);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new LineBox(18, name_));
  column->addWidget(new LineBox(14, detail_));

  auto& row = box_->content();
  row.addWidget(
      new PaintedPiece(QSizeF(kPhoneSize, kPhoneSize),
                       paintCutGlyph(CutGlyph::phone(), kPhoneSize, &MacMenuPalette::text),
                       context.look),
      0, Qt::AlignVCenter);
  // The words take the spare width, so the minus stays at the row's end however short the name is.
  row.addWidget(words, 1, Qt::AlignVCenter);
  row.addWidget(remove_, 0, Qt::AlignVCenter);
}

// `device` must be the phone whose id the row was built with: the id is not updated here, so
// another phone's name would stand beside a minus that removes the first one.
void DeviceRow::apply(const PairedDevice& device, const QString& detail, bool cutLine) {
  name_->setText(QString::fromStdString(device.name));
  const QString removeName = context_->format("%@ 지우기", {std::string_view(device.name)});
  // Qt announces a name change to assistive tools on every call, so an unchanged name is not set
  // again with each snapshot.
  if (remove_->accessibleName() != removeName) remove_->setAccessibleName(removeName);
  detail_->setText(detail);
  box_->setCutLine(cutLine);
}

}  // namespace orva
