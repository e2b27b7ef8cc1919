#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "panel/controls/mac_scroll_box.h"
#include "panel/icons/icon_artwork.h"
#include "panel/icons/menu_bar_icon_picker.h"
#include "panel/model/detail_blocks.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/sections/address_list.h"
#include "panel/sections/devices_list.h"
#include "panel/sections/devices_menu.h"
#include "panel/sections/disclosure_row.h"
#include "panel/sections/log_copy_row.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/remote_access_details_view.h"
#include "panel/sections/stats_grid.h"
#include "panel/sections/version_row.h"
#include "platform/settings/settings.h"

namespace orva {

// The card that folds out the details: the stream's numbers, the registered phones, access from
// outside, the addresses to type by hand, the granted permissions, the tray icon's lettering,
// the version and the log copy, in a box that scrolls past 280 points. Whether it is open is a
// setting that outlives the app; a snapshot may override it for a run.
class DetailsSection {
 public:
  static constexpr double kMaxHeight = 280;
  static constexpr const char* kOpenSetting = "menu.detailsOpen";
  // The remote-access block's name, by which the box brings it to the top.
  static constexpr const char* kRemoteBlock = "details.remote";

  // `context` must outlive the section; `iconArtwork` is read while constructing, for the icon
  // picker's previews.
  DetailsSection(const PanelContext& context, std::shared_ptr<Settings> settings,
                 const ArtworkLoader& iconArtwork, QWidget* parent);

  PanelBox& widget() { return *box_; }
  // While the section is folded, the blocks wait for it to open to take the snapshot.
  void apply(const MacMenuState& state);

  // Opens the section for good, then asks the box to bring the remote-access block to its top.
  void showRemoteDetails();
  bool isOpen() const;

  // The section grew or shrank between snapshots (opened or folded by the user).
  void onResized(std::function<void()> resized) { resized_ = std::move(resized); }

  DisclosureRow& disclosure() { return *disclosure_; }
  MacScrollBox& scrollBox() { return *scroll_; }
  LogCopyRow& logCopy() { return *logCopy_; }
  LogCopyRow::State logCopyState() const { return logCopy_->state(); }
  PanelBox& block(DetailBlock block) { return *blocks_[static_cast<std::size_t>(block)]; }

 private:
  void toggle();
  void storeOpen(bool open);
  // Shows what the open state asks for; an opening section first takes the latest snapshot.
  void showOpenState();
  void applyBlocks(const MacMenuState& state);
  void showPicker(MenuBarIcon::Kind kind, MenuBarIconStyle selected);
  QWidget* permissionsRow();

  const PanelContext* context_;
  std::shared_ptr<Settings> settings_;
  bool stored_;
  std::optional<bool> override_;
  // The snapshot that came while folded.
  std::optional<MacMenuState> pending_;
  std::function<void()> resized_;

  PanelBox* box_;
  DisclosureRow* disclosure_;
  MacScrollBox* scroll_;
  StatsGrid* stats_;
  DevicesList* devicesList_;
  DevicesMenu* devicesMenu_;
  RemoteAccessDetailsView* remote_;
  AddressList* addresses_;
  // One picker per icon kind, the phase's shown.
  QWidget* pickerHolder_;
  std::array<MenuBarIconPicker*, MenuBarIcon::kAllKinds.size()> pickers_{};
  VersionRow* version_;
  LogCopyRow* logCopy_;
  std::array<PanelBox*, 8> blocks_{};
};

}  // namespace orva
