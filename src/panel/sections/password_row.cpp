#include "panel/sections/password_row.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <cstdint>

#include "core/host_controller.h"
#include "panel/controls/control_fonts.h"
#include "panel/controls/mac_button.h"
#include "panel/controls/pop_up_menu.h"
#include "panel/kit/ticket.h"
#include "panel/sections/password_display.h"

namespace orva {
namespace {

constexpr int kPasswordRowSpacing = 4;
constexpr int kTicketLeading = 10;
constexpr int kTicketTrailing = 6;
// Room above the ticket, which the editor in its place does without.
constexpr int kAboveTicket = 4;
constexpr double kEditorFontSize = 13;

struct DisplaySize {
  PasswordDisplay::Style text;
  int ticketPadding;  // above and below the row, inside the ticket
};

DisplaySize displaySize(bool compact) {
  if (compact) return {{15, 0.5, 24}, 3};
  return {{22, 1.0, 30}, 5};
}

// Its content on a ticket stub. The content keeps inside the padding, clear of the dashed edge,
// so the edge drawn with the stub is over it as well.
class TicketBox final : public QWidget {
 public:
  TicketBox(const PanelLook& look, QWidget* parent) : QWidget(parent), look_(&look) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QRectF frame(rect());
    Ticket::paintBehind(painter, frame, look_->palette());
    Ticket::paintOver(painter, frame, look_->palette());
  }

 private:
  const PanelLook* look_;
};

}  // namespace

PasswordRow::PasswordRow(const PanelContext& context, PasswordEditing& editing, bool compact,
                         QWidget* parent)
    : QWidget(parent), context_(&context), editing_(&editing) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  display_ = buildDisplay(compact);
  editor_ = buildEditor();
  layout->addWidget(display_);
  layout->addWidget(editor_);
  // The editing state is the panel's and may outlive the row: a row already gone is left out.
  editing.listen([row = QPointer<PasswordRow>(this)] {
    if (row) row->follow();
  });
  follow();
}

QWidget* PasswordRow::buildDisplay(bool compact) {
  const DisplaySize size = displaySize(compact);
  auto* page = new QWidget(this);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, kAboveTicket, 0, 0);
  pageLayout->setSpacing(0);

  auto* ticket = new TicketBox(context_->look, page);
  pageLayout->addWidget(ticket);
  auto* row = new QHBoxLayout(ticket);
  row->setContentsMargins(kTicketLeading, size.ticketPadding, kTicketTrailing, size.ticketPadding);
  row->setSpacing(kPasswordRowSpacing);

  password_ = new PasswordDisplay(size.text, context_->look, ticket);
  row->addWidget(password_, 1, Qt::AlignVCenter);

  auto* copy = new MacButton(context_->text("복사"), MacButtonKind::chip, context_->look, ticket);
  QObject::connect(copy, &QAbstractButton::clicked, this,
                   [this] { context_->actions.copyPassword(); });
  row->addWidget(copy, 0, Qt::AlignVCenter);

  const QString change = context_->text("비밀번호 바꾸기");
  auto* more = new MacButton(MacButton::Symbol::ellipsis, change, MacButtonKind::chip,
                             context_->look, ticket);
  more->setToolTip(change);
  QObject::connect(more, &QAbstractButton::clicked, this, [this] { showMenu(); });
  row->addWidget(more, 0, Qt::AlignVCenter);
  return page;
}

QWidget* PasswordRow::buildEditor() {
  auto* page = new QWidget(this);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kPasswordRowSpacing);

  field_ = new QLineEdit(page);
  field_->setFont(fixedPitchFont(kEditorFontSize));
  field_->installEventFilter(this);
  field_->setPlaceholderText(context_->format(
      "%lld자 이상", {static_cast<std::int64_t>(HostController::kMinimumPasswordLength)}));
  // Typing only changes the draft; nothing is saved until "저장".
  QObject::connect(field_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { editing_->setDraft(text); });
  row->addWidget(field_, 1, Qt::AlignVCenter);

  save_ = new MacButton(context_->text("저장"), MacButtonKind::chip, context_->look, page);
  QObject::connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  row->addWidget(save_, 0, Qt::AlignVCenter);

  auto* cancel = new MacButton(context_->text("취소"), MacButtonKind::chip, context_->look, page);
  QObject::connect(cancel, &QAbstractButton::clicked, this, [this] { editing_->end(); });
  row->addWidget(cancel, 0, Qt::AlignVCenter);
  return page;
}

void PasswordRow::apply(const MacMenuState& state) {
  password_->setPassword(QString::fromStdString(state.password));
}

void PasswordRow::showMenu() {
  // The menu's entries run after it closes, on the main queue: by then a snapshot may have
  // brought another password, but the user chose to edit the one in front of them.
  const QString shown = password_->password();
  QPointer<PasswordRow> row(this);
  std::vector<PopUpMenu::Item> items{
      {context_->text("새 비밀번호 만들기").toStdString(), false,
       [row] {
         if (row) row->context_->actions.regeneratePassword();
       }},
      {context_->text("직접 설정…").toStdString(), false,
       [row, shown] {
         if (!row) return;
         row->editing_->begin(shown);
         // The user asked to type: the field is where the keys go.
         if (row->isVisible()) row->field_->setFocus(Qt::OtherFocusReason);
       }},
  };
  PopUpMenu::show(items, context_->mainQueue);
}

void PasswordRow::save() {
  const std::string draft = editing_->draft().toStdString();
  if (!HostController::acceptsPassword(draft)) return;
  // As typed: the controller trims and checks it by the same rule.
  context_->actions.setPassword(draft);
  editing_->end();
}

void PasswordRow::follow() {
  const bool editing = editing_->isEditing();
  // Qt does nothing when a widget already has the state asked for.
  display_->setVisible(!editing);
  editor_->setVisible(editing);
  // Only a draft from elsewhere is set: setting the text the user is typing would move the caret.
  if (field_->text() != editing_->draft()) field_->setText(editing_->draft());
  save_->setEnabled(HostController::acceptsPassword(editing_->draft().toStdString()));
}

bool PasswordRow::eventFilter(QObject* watched, QEvent* event) {
  // The style paints the field from its widget palette: the panel's colours go into it just
  // before, so the field follows a change of scheme with the rest of the panel.
  if (watched == field_ && event->type() == QEvent::Paint) {
    const MacMenuPalette& colors = context_->palette();
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, colors.card.color());
    palette.setColor(QPalette::Text, colors.text.color());
    palette.setColor(QPalette::PlaceholderText, colors.sub.color());
    if (palette != field_->palette()) field_->setPalette(palette);
  }
  return QWidget::eventFilter(watched, event);
}

void PasswordRow::keyPressEvent(QKeyEvent* event) {
  // Return in the field saves nothing and goes no further: nothing of the panel answers it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace orva
