/*
 * Builds the pairing card once and then refreshes it from snapshots. The constructor stacks the
 * parts in a box and buildSteps adds three numbered steps; from then on apply only changes texts
 * and visibility. It switches between the QR code with its password and the written steps, so the
 * two ways of pairing do not stand side by side. The card is not the widget itself: widget() hands
 * out the box.
 */
#include "panel/sections/connect_card.h"

#include "panel/controls/paragraph_text.h"
#include "panel/sections/connect_title.h"
#include "panel/sections/password_row.h"
#include "panel/sections/password_temporary_note.h"
#include "panel/sections/qr_password_section.h"
#include "panel/sections/qr_section.h"
#include "panel/sections/step_row.h"
#include "panel/sections/warning_note.h"

namespace orva {

ConnectCard::ConnectCard(const PanelContext& context, PasswordEditing& editing, QWidget* parent)
    : context_(&context),
      box_(new PanelBox({.spacing = 10,
                         .padding = QMargins(12, 12, 12, 12),
                         .cut = PaperCut::one,
                         .paper = &MacMenuPalette::card},
                        context.look, parent)) {
  // Parts stand in the order they are added, so both warnings come above the title. They stay in
  // the layout for good and are hidden when not needed.
  auto& column = box_->content();
  storeProblem_ = new WarningNote({}, context.look);
  column.addWidget(storeProblem_);
  temporaryNote_ = passwordTemporaryNote(context);
  column.addWidget(temporaryNote_);
  title_ = new ConnectTitle(context);
  column.addWidget(title_);
  qrSection_ = new QRSection(context);
  column.addWidget(qrSection_);
  // This section is not a widget, so the card owns it and the layout receives only the widget it
  // exposes.
  qrPassword_ = std::make_unique<QRPasswordSection>(context, editing, box_);
  column.addWidget(&qrPassword_->widget());
  buildSteps(editing);
  footnote_ = new ParagraphText(
      {}, {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub}, context.look);
  column.addWidget(footnote_);
  // This has to come last: apply touches each part, including the steps, and gives them their
  // first texts and visibility.
  apply(MacMenuState{});
}

// Defined here, where QRPasswordSection is a complete type that the unique_ptr can delete.
ConnectCard::~ConnectCard() = default;

void ConnectCard::buildSteps(PasswordEditing& editing) {
  const PanelContext& context = *context_;
  auto& column = box_->content();
  sameWiFi_ = new StepRow(1, context.text("아이폰과 이 Mac을 같은 Wi-Fi에 연결하세요"),
                          std::nullopt, nullptr, context);
  column.addWidget(sameWiFi_);
  // The second step starts blank because its title depends on the pairing phase and its detail on
  // the Mac's name; apply fills both.
  chooseThisComputer_ = new StepRow(2, {}, QString(), nullptr, context);
  column.addWidget(chooseThisComputer_);
  stepPassword_ = new PasswordRow(context, editing, false);
  typePassword_ = new StepRow(3, context.text("이 비밀번호를 입력하세요"), std::nullopt,
                              stepPassword_, context);
  column.addWidget(typePassword_);
}

PanelBox& ConnectCard::widget() { return *box_; }

void ConnectCard::apply(const MacMenuState& state) {
  const PanelContext& context = *context_;
  const bool registering = MenuPhase::registering(state.pairing);
  const auto& problem = state.pairing.storeProblem;

  // Without a problem the old text stays in the hidden note. The same optional hides the footnote
  // further down.
  if (problem) storeProblem_->setText(QString::fromStdString(*problem));
  storeProblem_->setVisible(problem.has_value());
  temporaryNote_->setVisible(state.passwordTemporary);
  title_->apply(state);

  // One answer drives both halves: the QR parts take it as it is and the steps take its opposite.
  // Hidden parts are updated too, so they are current when they reappear.
  const bool showsQR = state.showsQR();
  qrSection_->apply(state);
  qrPassword_->apply(state);
  qrSection_->setVisible(showsQR);
  qrPassword_->widget().setVisible(showsQR);

  chooseThisComputer_->setTitle(registering ? context.text("새 아이폰 ORVA에서 이 Mac을 고르세요")
                                            : context.text("아이폰 ORVA에서 이 Mac을 고르세요"));
  chooseThisComputer_->setDetail(
      context.format("목록에 보이는 이름: %@", {std::string_view(state.macName)}));
  stepPassword_->apply(state);
  for (StepRow* step : {sameWiFi_, chooseThisComputer_, typePassword_}) step->setVisible(!showsQR);

  footnote_->setText(registering
                         ? context.text("한 대가 등록되면 자동으로 닫혀요.")
                         : context.text("처음 한 번만 등록하면 다음부터는 QR 없이 바로 연결돼요."));
  footnote_->setVisible(!problem.has_value());
}

}  // namespace orva
