/*
 * Stacks the panel's sections in one column of fixed width and keeps the widget exactly as tall as
 * what is shown. apply() is the entry for a snapshot: it settles text editing, switches the
 * sections on or off, fills them and then refits the height. Between snapshots the height also
 * follows layout requests and the details section's own resizing. The sections share one context_,
 * built from members of this object, and the background and the cards' paper are painted here,
 * beneath them.
 */
#include "panel/sections/mac_menu_content.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "panel/model/panel_sections.h"
#include "platform/qr/qr_encoder.h"

namespace orva {
namespace {

constexpr int kSectionSpacing = 11;
const QMargins kColumnPadding(12, 13, 12, 12);

bool has(const std::vector<PanelSection>& sections, PanelSection section) {
  return std::find(sections.begin(), sections.end(), section) != sections.end();
}

}  // namespace

// Members are initialised in declaration order, so actions_ and qrImages_ must be declared ahead
// of context_, and context_ and editing_ ahead of the sections. context_ is given the member
// actions_ because the parameter has already been moved from.
MacMenuContent::MacMenuContent(const PanelLook& look, const MenuTexts& texts,
                               MacMenuActions actions, QueueRef mainQueue,
                               std::shared_ptr<Settings> settings, const ArtworkLoader& iconArtwork,
                               QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      qrImages_([](std::string_view text) { return QREncoder::encode(text); }),
      context_{look, texts, actions_, std::move(mainQueue), qrImages_},
      column_(new QVBoxLayout(this)),
      header_(context_, this),
      permissions_(context_, this),
      connection_(context_, this),
      connect_(context_, editing_, this),
      passwordTemporary_(context_, this),
      iPhones_(context_, this),
      newerPhone_(context_, this),
      remoteAccess_(
          context_, [this] { showRemoteDetails(); }, this),
      details_(context_, std::move(settings), iconArtwork, this),
      footer_(context_, this) {
  column_->setContentsMargins(kColumnPadding);
  column_->setSpacing(kSectionSpacing);
  // This order alone decides the places from top to bottom; showSections() only hides and shows.
  for (PanelBox* section :
       {&header_.widget(), &permissions_.widget(), &connection_.widget(), &connect_.widget(),
        &iPhones_.widget(), &passwordTemporary_.widget(), &newerPhone_.widget(),
        &remoteAccess_.widget(), &details_.widget(), &footer_.widget()}) {
    column_->addWidget(section);
  }
  // Surplus height goes to the stretch, so the sections stay packed at the top.
  column_->addStretch();
  details_.onResized([this] { refit(); });
  setFixedWidth(kWidth);
}

MacMenuContent::~MacMenuContent() = default;

void MacMenuContent::apply(const MacMenuState& state) {
  // Comes first, so an edit ends before the sections take their new contents.
  endEditingWhenPairingCardComesOrGoes(state);
  showSections(state);
  header_.apply(state);
  // A section skipped here keeps the contents of the last snapshot that filled it.
  // passwordTemporary_ and newerPhone_ take nothing from the snapshot but their visibility.
  if (missesPermissions(state)) permissions_.apply(state);
  if (state.connectedClient) connection_.apply(state);
  const auto sections = panelSections(state);
  if (has(sections, PanelSection::connectCard)) connect_.apply(state);
  if (has(sections, PanelSection::iPhonesRow)) iPhones_.apply(state);
  if (has(sections, PanelSection::remoteAccessRow)) remoteAccess_.apply(state);
  details_.apply(state);
  footer_.apply(state);
  refit();
}

void MacMenuContent::showRemoteDetails() { details_.showRemoteDetails(); }

MacMenuContent::LogCopy MacMenuContent::logCopy() const { return details_.logCopyState(); }

void MacMenuContent::refit() {
  // Nested sections hear of their grown or shrunk texts through posted layout requests: take
  // them now, so the height is the new content's.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Needed even after the requests were delivered: hiding or showing sections may leave this
  // widget's own height out of date, and a height that already fits costs nothing.
  fitHeight();
}

void MacMenuContent::showSections(const MacMenuState& state) {
  const auto sections = panelSections(state);
  permissions_.widget().setVisible(has(sections, PanelSection::missingPermissions));
  connection_.widget().setVisible(has(sections, PanelSection::connectionCard));
  connect_.widget().setVisible(has(sections, PanelSection::connectCard));
  iPhones_.widget().setVisible(has(sections, PanelSection::iPhonesRow));
  passwordTemporary_.widget().setVisible(has(sections, PanelSection::passwordTemporaryCard));
  newerPhone_.widget().setVisible(has(sections, PanelSection::newerPhoneCard));
  remoteAccess_.widget().setVisible(has(sections, PanelSection::remoteAccessRow));
  details_.widget().setVisible(has(sections, PanelSection::details));
  footer_.widget().setVisible(has(sections, PanelSection::footer));
}

void MacMenuContent::endEditingWhenPairingCardComesOrGoes(const MacMenuState& state) {
  const bool shows = showsConnectCard(state);
  // The first snapshot has nothing to compare with and ends no edit. After that a change from
  // shown to hidden, or back, ends it, while shown to shown lets the user go on typing.
  if (showedConnectCard_ && *showedConnectCard_ != shows) editing_.end();
  showedConnectCard_ = shows;
}

void MacMenuContent::fitHeight() {
  // Wrapping texts make the height depend on the width, so it is asked for at kWidth; the total
  // includes the column's margins.
  const int height = column_->totalHeightForWidth(kWidth);
  // The minimum is compared too, because a widget can happen to have the right height without
  // being fixed to it. Skipping an unchanged height matters since each layout request ends up
  // here.
  if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

bool MacMenuContent::event(QEvent* event) {
  // A section that grew or shrank (a text wrapping onto a new line) asks for a new layout.
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest) fitHeight();
  return handled;
}

void MacMenuContent::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const auto& palette = context_.palette();
  // A parent paints before its children, so the background and the papers below end up under the
  // sections' contents.
  painter.fillRect(rect(), palette.bg.color());
  // Cards' shadows fall outside their boxes, onto the panel.
  for (PanelBox* section : {&permissions_.widget(), &connection_.widget(), &connect_.widget(),
                            &iPhones_.widget(), &passwordTemporary_.widget(), &newerPhone_.widget(),
                            &remoteAccess_.widget(), &details_.widget()}) {
    // Asks whether the section would show along with the panel, so the papers are drawn even when
    // the panel is rendered before it is on screen.
    if (section->isVisibleTo(this)) section->paintPaper(painter, QRectF(section->geometry()));
  }
}

}  // namespace orva
