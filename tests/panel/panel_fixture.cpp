/*
 * Supplies the panel tests with their surroundings: an action table that logs calls as strings, a
 * clock and main queue moved by hand, fixed snapshots, and lookups over the widget tree. The panel
 * calls the table's slots, the slots append to one list, and tests compare that list or count its
 * entries. The lookups all build on shownWidgets, so they agree on what counts as shown.
 */
#include "panel_fixture.h"

#include <QAbstractButton>
#include <algorithm>

#include "panel/controls/paragraph_text.h"
#include "panel/sections/panel_text.h"
#include "platform/dispatch/reference_date.h"
#include "platform/qr/qr_encoder.h"

namespace orva::test {

RecordingActions::RecordingActions() {
  // The slots capture this, so they go on writing to this object's list wherever the table is
  // copied. The object must stay in place and outlive whoever calls them.
  const auto record = [this](std::string name) {
    return [this, name = std::move(name)] { calls_.push_back(name); };
  };
  table_.requestScreenRecording = record("requestScreenRecording");
  table_.requestAccessibility = record("requestAccessibility");
  table_.openPairing = record("openPairing");
  table_.closePairing = record("closePairing");
  table_.removeDevice = [this](const std::string& id) { calls_.push_back("removeDevice:" + id); };
  table_.removeAllDevices = record("removeAllDevices");
  table_.copyPassword = record("copyPassword");
  table_.regeneratePassword = record("regeneratePassword");
  table_.setPassword = [this](const std::string& text) { calls_.push_back("setPassword:" + text); };
  table_.disconnectClient = record("disconnectClient");
  table_.restoreScreen = record("restoreScreen");
  table_.setLaunchAtLogin = [this](bool on) {
    calls_.push_back(on ? "setLaunchAtLogin:on" : "setLaunchAtLogin:off");
  };
  table_.openLoginItems = record("openLoginItems");
  table_.quit = record("quit");
  table_.setRemoteEnabled = [this](bool on) {
    calls_.push_back(on ? "setRemoteEnabled:on" : "setRemoteEnabled:off");
  };
  table_.allowThisRouter = record("allowThisRouter");
  table_.openLocalNetworkSettings = record("openLocalNetworkSettings");
  table_.openDownloadPage = record("openDownloadPage");
  // Calls done before returning, so whatever the panel does on completion has already happened
  // when the click returns.
  table_.copyLog = [this](std::function<void()> done) {
    calls_.push_back("copyLog");
    done();
  };
  table_.setMenuBarIconStyle = [this](MenuBarIconStyle) {
    calls_.push_back("setMenuBarIconStyle");
  };
  table_.updateNow = record("updateNow");
  table_.renewQR = record("renewQR");
}

// Matches whole entries. After setPassword("X") the count of "setPassword" is 0 and that of
// "setPassword:X" is 1.
int RecordingActions::count(const std::string& call) const {
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

PanelParts::PanelParts(Language language, ColorScheme scheme)
    : look_(scheme),
      texts_(textsIn(language)),
      qrImages_([](std::string_view text) { return QREncoder::encode(text); }),
      context_{look_, texts_, actions_.table(), queue_, qrImages_} {}

// Moves the clock first, then runs turns until one reports no work, so work queued by a turn is
// also run if it is due.
void PanelParts::pass(Duration elapsed) {
  clock_->advance(elapsed);
  while (queue_->runTurn() > 0) {
  }
}

ArtworkLoader shippedIconArtwork() {
  return iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons");
}

MacMenuState readyState(const MenuTexts& texts) {
  MacMenuState state;
  state.password = "ABCD-EFGH-K";
  state.hasScreenRecording = true;
  state.hasAccessibility = true;
  state.status = texts.readyStatus();
  state.port = 7420;
  state.macName = "민지의 MacBook";
  // Paired three days before the manual clock's first date and seen two hours before it.
  const Date clockStart = dateFromSecondsSinceReferenceDate(800'000'000);
  PairedDevice phone;
  phone.id = "5f0c6e1a2b3d4c5e6f708192a3b4c5d6";
  phone.name = "민지의 iPhone";
  // 72 hours are 259,200 seconds, which puts the pairing at 799,740,800; the last sighting, 7,200
  // seconds back, is at 799,992,800.
  phone.pairedAt = clockStart - std::chrono::hours(72);
  phone.lastSeen = clockStart - std::chrono::hours(2);
  state.pairing.devices.push_back(phone);
  return state;
}

HostLiveStats streamingStats(std::string resolution) {
  return {.fps = 59.6f,
          .mbps = 12.34,
          .targetMbps = 40,
          .latencyMs = 18.2f,
          .encodeMs = 4.25f,
          .dropped = 3,
          .resolution = std::move(resolution)};
}

std::vector<QWidget*> shownWidgets(QWidget& root) {
  std::vector<QWidget*> shown;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    // Asks for visibility relative to root, so the lookups also work on a panel that has not
    // itself been shown.
    if (widget->isVisibleTo(&root)) shown.push_back(widget);
  }
  return shown;
}

QWidget* shownWithName(QWidget& root, const QString& name) {
  for (QWidget* widget : shownWidgets(root)) {
    if (widget->accessibleName() == name) return widget;
  }
  return nullptr;
}

QStringList shownTexts(QWidget& root) {
  std::vector<std::pair<int, QString>> found;
  for (QWidget* widget : shownWidgets(root)) {
    const int top = widget->mapTo(&root, QPoint(0, 0)).y();
    if (auto* text = dynamic_cast<PanelText*>(widget)) found.emplace_back(top, text->text());
    if (auto* paragraph = dynamic_cast<ParagraphText*>(widget)) {
      found.emplace_back(top, paragraph->text());
    }
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
      found.emplace_back(top, button->text());
    }
  }
  // Stable, so texts with the same top edge keep the order in which their widgets were found. That
  // order is not necessarily left to right.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList texts;
  for (const auto& [top, text] : found) texts << text;
  return texts;
}

}  // namespace orva::test
