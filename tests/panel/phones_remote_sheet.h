#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "panel/model/detail_blocks.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/detail_block_view.h"
#include "panel/sections/devices_list.h"
#include "panel/sections/devices_menu.h"
#include "panel/sections/iphones_row.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/remote_access_details_view.h"
#include "panel/sections/remote_access_row_view.h"
#include "panel_fixture.h"

namespace orva::test {

// The registered phones and access from outside, alone with a panel's room round them (360
// wide, the panel's padding and spacing): the iPhones card, the remote-access card, and a card
// holding the two details blocks as the details section lays them out, the remote-access one
// only while that access is on. Papers are painted under the cards as the panel paints them.
class PhonesRemoteSheet final : public QWidget {
 public:
  explicit PhonesRemoteSheet(PanelParts& parts)
      : iPhones_(parts.context(), this),
        remote_(
            parts.context(), [this] { ++showDetailsCalls_; }, this),
        details_(new PanelBox({.padding = QMargins(12, 0, 12, 4), .cut = PaperCut::three},
                              parts.context().look, this)),
        devices_(new DevicesList(parts.context())),
        devicesMenu_(new DevicesMenu(parts.context())),
        remoteDetails_(new RemoteAccessDetailsView(parts.context())) {
    const Texts& texts = parts.context().texts.table();
    const PanelLook& look = parts.context().look;
    details_->content().addWidget(detailBlockView(
        QString::fromStdString(title(DetailBlock::iPhones, texts)), devicesMenu_, devices_, look));
    remoteBlock_ = detailBlockView(QString::fromStdString(title(DetailBlock::remoteAccess, texts)),
                                   nullptr, remoteDetails_, look);
    details_->content().addWidget(remoteBlock_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 13, 12, 12);
    column->setSpacing(11);
    // The test sizes the sheet itself; a window's size hints have nowhere to go offscreen.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(&iPhones_.widget());
    column->addWidget(&remote_.widget());
    column->addWidget(details_);
  }

  IPhonesRow& iPhones() { return iPhones_; }
  RemoteAccessRowView& remote() { return remote_; }
  PanelBox& details() { return *details_; }
  DevicesList& devices() { return *devices_; }
  DevicesMenu& devicesMenu() { return *devicesMenu_; }
  RemoteAccessDetailsView& remoteDetails() { return *remoteDetails_; }
  int showDetailsCalls() const { return showDetailsCalls_; }

  void apply(const MacMenuState& state) {
    iPhones_.apply(state);
    remote_.apply(state);
    devices_->apply(state);
    devicesMenu_->apply(state);
    const auto blocks = detailBlocks(state);
    const bool remoteShown =
        std::find(blocks.begin(), blocks.end(), DetailBlock::remoteAccess) != blocks.end();
    if (remoteShown) remoteDetails_->apply(state);
    remoteBlock_->setVisible(remoteShown);
    // Nested layouts learn of their children's changes through posted requests: let them all
    // settle, then take the height the content needs, as the panel does.
    for (int round = 0; round < 8; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    const int height = hasHeightForWidth() ? heightForWidth(360) : sizeHint().height();
    if (size() != QSize(360, height)) resize(360, height);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    for (PanelBox* card : {&iPhones_.widget(), &remote_.widget(), details_}) {
      card->paintPaper(painter, QRectF(card->geometry()));
    }
  }

 private:
  int showDetailsCalls_ = 0;
  IPhonesRow iPhones_;
  RemoteAccessRowView remote_;
  PanelBox* details_;
  DevicesList* devices_;
  DevicesMenu* devicesMenu_;
  RemoteAccessDetailsView* remoteDetails_;
  PanelBox* remoteBlock_ = nullptr;
};

}  // namespace orva::test
