#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"
#include "platform/text/short_time_formatter.h"

class QVBoxLayout;

namespace orva {

class ParagraphText;

// The notes on access from outside, in the details section's remote-access block: why it stands
// where it does, the path finder's rooms, and the last checks with their times of day.
class RemoteAccessDetailsView final : public QWidget {
 public:
  explicit RemoteAccessDetailsView(const PanelContext& context, QWidget* parent = nullptr);

  // Times are written in the short style of the language the panel's texts are shown in, with
  // the user's region.
  void apply(const MacMenuState& state);

 private:
  std::string shortTime(Date date);
  ParagraphText* note(std::size_t index);

  const PanelContext* context_;
  QVBoxLayout* column_;
  // Made as more notes are needed than ever before, then only shown, hidden and retexted.
  std::vector<ParagraphText*> notes_;
  // Made again only when the locale changes: a snapshot a second must not build ICU's format.
  std::string localeID_;
  std::optional<ShortTimeFormatter> formatter_;
};

}  // namespace orva
