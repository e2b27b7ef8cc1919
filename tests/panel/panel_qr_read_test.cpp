// The pairing card as the panel shows it on a first run, rendered whole at one and two device
// pixels per point in both palettes: zbarimg reads the pairing link back from the PNG exactly.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>

#include <QApplication>
#include <chrono>
#include <optional>
#include <string>

#include "connect_card_sheet.h"
#include "kit_canvas.h"
#include "panel/sections/qr_tile.h"
#include "panel_fixture.h"
#include "widget_render.h"
#include "zbar_read.h"

namespace orva {
namespace {

using test::zbarRead;

using namespace std::chrono_literals;

// A link as long as the controller's for a computer with a long name.
const std::string kLink =
    "https://orva.example/pair#AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8w"
    "MTIzNDU2Nzg5Ojs8PT4_QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWJjZGVmZ2hpamtsbW5vcHFy"
    "c3R1dnd4eXp7fH1-f4CBgoOEhYaHiImKi4yNjo-QkZKTlJWWl5iZmpucnZ6foKGio6SlpqeoqaqrrK2ur7CxsrO0";

class PanelQRRead : public testing::TestWithParam<test::Sheet> {};

TEST_P(PanelQRRead, TheFirstRunCardReadsBackAsItsLink) {
  const test::Sheet& sheet = GetParam();
  test::PanelParts parts(test::Language::korean, sheet.scheme);
  test::ConnectCardSheet cardSheet(parts);
  MacMenuState state = test::readyState(parts.context().texts);
  state.pairing.devices.clear();
  state.pairing.alwaysOpen = true;
  state.qr = MacMenuState::QR{kLink, parts.clock().now() + 5min, false};
  cardSheet.apply(state);
  cardSheet.show();
  QApplication::processEvents();

  QRTile* tile = nullptr;
  for (QWidget* widget : cardSheet.box().findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<QRTile*>(widget)) tile = found;
  }
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(tile->isVisibleTo(&cardSheet));

  const std::string png =
      test::saveRender(test::renderWidget(cardSheet, sheet), "connect-card-qr-read", sheet);
  EXPECT_EQ(zbarRead(png), kLink + "\n") << png;
}

INSTANTIATE_TEST_SUITE_P(Sheets, PanelQRRead, testing::ValuesIn(test::sheetsAt({1, 2})),
                         [](const testing::TestParamInfo<test::Sheet>& info) {
                           return test::sheetName(info.param);
                         });

}  // namespace
}  // namespace orva
