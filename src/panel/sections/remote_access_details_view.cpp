#include "panel/sections/remote_access_details_view.h"

#include <fmt/format.h>

#include <QVBoxLayout>
#include <chrono>
#include <variant>

#include "panel/controls/paragraph_text.h"
#include "panel/model/app_language.h"
#include "panel/model/remote_access_details.h"

namespace orva {
namespace {

constexpr int kDetailsSpacing = 3;
const ParagraphText::Style kNote{
    .fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub};

// "15:07" in UTC, where ICU could not write the locale's time: the note still says when.
std::string universalTime(Date date) {
  const auto sinceMidnight = date - std::chrono::floor<std::chrono::days>(date);
  const std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::minutes>(sinceMidnight)};
  return fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
}

}  // namespace

RemoteAccessDetailsView::RemoteAccessDetailsView(const PanelContext& context, QWidget* parent)
    : QWidget(parent), context_(&context), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(kDetailsSpacing);
}

void RemoteAccessDetailsView::apply(const MacMenuState& state) {
  const auto details = RemoteAccessDetails::of(state, context_->texts.table(),
                                               [this](Date date) { return shortTime(date); });
  for (std::size_t index = 0; index < details.notes.size(); ++index) {
    ParagraphText* shown = note(index);
    shown->setText(QString::fromStdString(details.notes[index]));
    shown->setVisible(true);
  }
  for (std::size_t index = details.notes.size(); index < notes_.size(); ++index) {
    notes_[index]->setVisible(false);
  }
}

ParagraphText* RemoteAccessDetailsView::note(std::size_t index) {
  while (notes_.size() <= index) {
    auto* made = new ParagraphText({}, kNote, context_->look, this);
    column_->addWidget(made);
    notes_.push_back(made);
  }
  return notes_[index];
}

std::string RemoteAccessDetailsView::shortTime(Date date) {
  std::string localeID = AppLanguage::locale(context_->texts.table());
  if (!formatter_ || localeID != localeID_) {
    formatter_.emplace(localeID);
    localeID_ = std::move(localeID);
  }
  auto time = formatter_->time(date);
  if (auto* written = std::get_if<std::string>(&time)) return std::move(*written);
  return universalTime(date);
}

}  // namespace orva
