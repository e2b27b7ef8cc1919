#include "panel/sections/address_line.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "panel/controls/control_fonts.h"

namespace orva {
namespace {

constexpr int kAddressSpacing = 8;

QFont addressFont() { return fixedPitchFont(11.5); }
QFont kindFont() { return systemFont(11); }

}  // namespace

// A label the user can select text in, coloured from the panel's palette when it is painted
// (the look changes with the desktop, not with a snapshot).
class AddressLine::Address final : public QLabel {
 public:
  explicit Address(const PanelLook& look) : look_(&look) {
    setFont(addressFont());
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(addressFont()).height())));
    // The kind keeps its width; the address takes what is left and is cut to fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  void setFullText(const QString& text) {
    full_ = text;
    setAccessibleName(full_);
    fit();
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

  void paintEvent(QPaintEvent* event) override {
    const QColor color = look_->palette().text.color();
    if (palette().color(QPalette::WindowText) != color) {
      QPalette colors = palette();
      colors.setColor(QPalette::WindowText, color);
      colors.setColor(QPalette::Text, color);
      setPalette(colors);
    }
    QLabel::paintEvent(event);
  }

 private:
  void fit() {
    const QString shown =
        width() > 0 ? QFontMetricsF(font()).elidedText(full_, Qt::ElideMiddle, width()) : full_;
    if (shown != text()) setText(shown);
  }

  const PanelLook* look_;
  QString full_;
};

AddressLine::AddressLine(const PanelLook& look, QWidget* parent)
    : QWidget(parent),
      address_(new Address(look)),
      kind_(new PanelText({}, {.font = kindFont(), .colorRole = &MacMenuPalette::sub}, look)) {
  kind_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  kind_->hide();
  // The two texts stand on one baseline: the one with the shorter ascent starts lower.
  const double addressAscent = QFontMetricsF(addressFont()).ascent();
  const double kindAscent = QFontMetricsF(kindFont()).ascent();
  const auto dropped = [](QWidget* text, double by) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, static_cast<int>(std::lround(std::max(0.0, by))), 0, 0);
    column->setSpacing(0);
    column->addWidget(text);
    return column;
  };
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kAddressSpacing);
  row->addLayout(dropped(address_, kindAscent - addressAscent), 1);
  row->addLayout(dropped(kind_, addressAscent - kindAscent), 0);
  // At least the minimum height, the row centred in it.
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addStretch();
  box->addLayout(row);
  box->addStretch();
  setMinimumHeight(static_cast<int>(kMinimumHeight));
}

void AddressLine::set(const std::string& text, const std::optional<std::string>& kind) {
  const QString address = QString::fromStdString(text);
  if (address != address_->fullText()) address_->setFullText(address);
  kind_->setText(kind ? QString::fromStdString(*kind) : QString());
  kind_->setVisible(kind.has_value());
}

QString AddressLine::shownText() const { return address_->text(); }

std::optional<QString> AddressLine::kind() const {
  if (kind_->isHidden()) return std::nullopt;
  return kind_->text();
}

const QString& AddressLine::text() const { return address_->fullText(); }

}  // namespace orva
