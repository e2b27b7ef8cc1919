#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/icons/icon_artwork.h"
#include "panel/icons/pair_qr_image.h"
#include "panel/kit/panel_look.h"
#include "panel/model/mac_menu_actions.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_texts.h"
#include "panel/sections/panel_context.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "turn_queue.h"

namespace orva::test {

// Every slot of the action table, recording its calls by name: "copyPassword", and
// "setPassword:<text>" for the one that takes a text.
class RecordingActions {
 public:
  RecordingActions();
  const MacMenuActions& table() const { return table_; }
  const std::vector<std::string>& calls() const { return calls_; }
  int count(const std::string& call) const;
  void clear() { calls_.clear(); }

 private:
  MacMenuActions table_;
  std::vector<std::string> calls_;
};

// What a section of the panel needs around it, in one language and scheme: the look, the texts,
// recording actions, a main queue whose turns the test takes on a manual clock, and the QR
// bitmaps.
class PanelParts {
 public:
  explicit PanelParts(Language language = Language::korean,
                      ColorScheme scheme = ColorScheme::light);

  const PanelContext& context() const { return context_; }
  PanelLook& look() { return look_; }
  RecordingActions& actions() { return actions_; }
  ManualClock& clock() { return *clock_; }
  TurnQueue& queue() { return *queue_; }

  // Lets `elapsed` pass on the clock and runs what came due on the main queue.
  void pass(Duration elapsed);

  // Settings of this test's own, in a folder removed with the parts.
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  std::filesystem::path settingsFile() const { return folder_ / "settings.json"; }

 private:
  TempDir folder_;
  std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(settingsFile());
  PanelLook look_;
  MenuTexts texts_;
  RecordingActions actions_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<TurnQueue> queue_ = TurnQueue::make(clock_);
  PairQRImage qrImages_;
  PanelContext context_;
};

// The tray icon's artwork as the app ships it.
ArtworkLoader shippedIconArtwork();

// Snapshots the panel tests start from: every permission given, the server listening, a phone
// paired (so no pairing card), nothing connected.
MacMenuState readyState(const MenuTexts& texts);

// A stream's statistics as a phone sends them once a second, at `resolution`.
HostLiveStats streamingStats(std::string resolution);

// Every descendant widget of `root` that is visible to it, with its accessible name, for finding
// a button or text by what it says.
std::vector<QWidget*> shownWidgets(QWidget& root);
QWidget* shownWithName(QWidget& root, const QString& name);
// The texts of every shown PanelText, ParagraphText and button, top to bottom.
QStringList shownTexts(QWidget& root);

}  // namespace orva::test
