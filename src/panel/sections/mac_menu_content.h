#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "panel/icons/pair_qr_image.h"
#include "panel/kit/panel_look.h"
#include "panel/model/mac_menu_actions.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_texts.h"
#include "panel/sections/connect_card.h"
#include "panel/sections/connection_card.h"
#include "panel/sections/details_section.h"
#include "panel/sections/iphones_row.h"
#include "panel/sections/log_copy_row.h"
#include "panel/sections/missing_permissions_card.h"
#include "panel/sections/newer_phone_card.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/panel_footer.h"
#include "panel/sections/panel_header.h"
#include "panel/sections/password_editing.h"
#include "panel/sections/password_temporary_card.h"
#include "panel/sections/remote_access_row_view.h"
#include "platform/dispatch/queue.h"
#include "platform/settings/settings.h"

class QVBoxLayout;

namespace orva {

// The panel that opens from the tray icon: one column of sections, 360 wide and as tall as they
// are, drawn from the latest snapshot and acting only through the action table.
//
// Snapshots come often (each second while a phone streams), so a new one updates the sections in
// place: nothing is built again, and the password editor keeps its text, caret and focus.
class MacMenuContent final : public QWidget {
 public:
  static constexpr int kWidth = 360;

  // The log-copy button's progress.
  using LogCopy = LogCopyRow::State;

  // `look` and `texts` must outlive the panel; its timers run on `mainQueue`. `settings` keeps
  // whether the details are open; `iconArtwork` is read while constructing, for the icon
  // picker's previews.
  MacMenuContent(const PanelLook& look, const MenuTexts& texts, MacMenuActions actions,
                 QueueRef mainQueue, std::shared_ptr<Settings> settings,
                 const ArtworkLoader& iconArtwork, QWidget* parent = nullptr);
  ~MacMenuContent() override;

  void apply(const MacMenuState& state);

  // Opens the details for good and brings their remote-access block into view; with access from
  // outside off there is no such block, and the details only open.
  void showRemoteDetails();
  LogCopy logCopy() const;

  // The password editor's state, which outlives snapshots.
  PasswordEditing& passwordEditing() { return editing_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showSections(const MacMenuState& state);
  void endEditingWhenPairingCardComesOrGoes(const MacMenuState& state);
  void fitHeight();
  // Takes the layout requests nested sections posted and fits the height to them now.
  void refit();

  MacMenuActions actions_;
  PairQRImage qrImages_;
  PanelContext context_;
  PasswordEditing editing_;
  QVBoxLayout* column_;
  PanelHeader header_;
  MissingPermissionsCard permissions_;
  ConnectionCard connection_;
  ConnectCard connect_;
  PasswordTemporaryCard passwordTemporary_;
  IPhonesRow iPhones_;
  NewerPhoneCard newerPhone_;
  RemoteAccessRowView remoteAccess_;
  DetailsSection details_;
  PanelFooter footer_;
  // Whether the last snapshot showed the pairing card; none before the first.
  std::optional<bool> showedConnectCard_;
};

}  // namespace orva
