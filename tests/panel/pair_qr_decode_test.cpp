// The pairing QR tile read back by a real QR reader: the host controller's own link for a
// computer with the longest name, drawn at one and two device pixels per point, comes back
// from zbarimg exactly; the code keeps four white modules round it in the render; the link is
// encoded once however often the tile is drawn.
#include <gmock/gmock.h>
#include <stdio.h>
#include <sys/wait.h>

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "core/stand_in_remote_access.h"
#include "fake_listener.h"
#include "fake_service_browser.h"
#include "icon_renders.h"
#include "menu_texts_fixture.h"
#include "panel/icons/pair_qr_code.h"
#include "panel/icons/pair_qr_layout.h"
#include "platform/settings/settings.h"
#include "support/base64_url.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "zbar_read.h"

namespace orva {
namespace {

using test::zbarRead;

constexpr std::uint16_t kLocalPort = 47800;
constexpr double kSide = 196;

// 32 characters of three bytes each: the longest name the link carries.
std::string longestName() {
  std::string name;
  for (int i = 0; i < 32; ++i) name += i % 2 ? "실" : "작";
  return name;
}

// The box of the dark pixels inside `area` of a render, in device pixels.
QRect darkBox(const QImage& image, const QRect& area) {
  int top = image.height(), bottom = -1, left = image.width(), right = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) >= 128) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class PairQRDecode : public testing::Test {
 protected:
  void SetUp() override { settings->set("hostID", std::string(64, 'h')); }

  void TearDown() override {
    if (controller) mainQueue->sync([&] { controller.reset(); });
    clock->settle();
  }

  // The link the controller shows for a first pairing, its QR window opened by the panel.
  std::string controllerLink() {
    HostController::Services services;
    services.mainQueue = mainQueue;
    services.settings = settings;
    services.clock = clock;
    services.browsers = std::make_shared<test::FakeServiceBrowserFactory>();
    services.texts = test::textsIn(test::Language::korean);
    services.server.listeners = listeners;
    services.server.computerName = [] { return longestName(); };
    services.server.localSubnets = [] { return std::vector<LocalSubnet>{}; };
    services.server.interfaceSubnets = [](const std::string&) {
      return std::vector<LocalSubnet>{};
    };
    services.server.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
    services.server.random16 = [] { return std::uint16_t{0x8000}; };
    services.server.derivePasswordKey = [](std::string_view) { return Bytes(32, 0x5A); };
    services.loadPassword = [] { return HostPasswordStore::LoadResult{"ABCD-EFGH", std::nullopt}; };
    services.savePassword = [](std::string_view) { return true; };
    services.loadDevices = [] {
      return PairedDeviceStore::LoadResult{PairedDeviceStore::Loaded{}};
    };
    services.environment.ipv4Addresses = [] {
      return std::vector<std::string>{"192.168.100.200", "10.200.200.200"};
    };
    services.environment.ipv4Interfaces = [] {
      return std::vector<PairHostWays::Address>{{"192.168.100.200", "eth0"},
                                                {"10.200.200.200", "wlan0"}};
    };
    services.environment.primaryInterface = [] { return std::optional<std::string>("eth0"); };
    services.environment.localHostName = [] { return std::optional<std::string>("studio.local"); };
    test::StandInRemoteAccess remote;
    remote.mainQueue = mainQueue;
    remote.clock = clock;
    services.remoteAccess = remote.parts();
    mainQueue->sync([&] { controller = HostController::make(std::move(services)); });
    clock->settle();
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == kLocalPort && attempt.listener) attempt.listener->becomeReady(kLocalPort);
    }
    clock->settle();
    mainQueue->sync([&] { controller->setMenuVisible(true); });
    clock->settle();
    const auto qr = mainQueue->sync([&] { return controller->qr(); });
    EXPECT_TRUE(qr.has_value()) << "no QR window opened";
    return qr ? qr->link : std::string();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<test::FakeListenerFactory> listeners =
      std::make_shared<test::FakeListenerFactory>(nullptr, clock);
  HostControllerRef controller;
};

// The tile drawn alone at `ratio`, as the panel paints it.
QImage tileAt(const std::optional<QImage>& code, int ratio) {
  QImage image(QSize(kSide, kSide) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(31, 29, 27));  // a dark panel round the tile
  QPainter painter(&image);
  PairQRCode::paint(painter, QRectF(0, 0, kSide, kSide), code, ratio);
  return image;
}

void expectReadBackWithItsQuietZone(const std::string& link, const std::optional<QImage>& code,
                                    const std::string& name) {
  ASSERT_TRUE(code.has_value());
  const int pixels = code->width();
  for (const int ratio : {1, 2}) {
    SCOPED_TRACE(name + " x" + std::to_string(ratio));
    const QImage render = tileAt(code, ratio);
    const std::string png = test::saveIconRender(render, name + "_x" + std::to_string(ratio));
    EXPECT_EQ(zbarRead(png), link + "\n");

    const PairQRLayout layout = PairQRLayout::of(kSide, pixels, ratio);
    ASSERT_GE(layout.pixelsPerModule, 2) << "the reader needs two pixels per module";
    // Where the code starts: centred in the tile, on a whole device pixel.
    const int origin = static_cast<int>(kSide * ratio - pixels * layout.pixelsPerModule) / 2;
    // Inside the tile's rounded corners, where the dark panel shows.
    const int corner = static_cast<int>(std::ceil(PairQRCode::kCornerRadius * ratio));
    const QRect box = darkBox(render, render.rect().adjusted(corner, corner, -corner, -corner));
    const int quiet = PairQRImage::kQuietModules * layout.pixelsPerModule;
    EXPECT_EQ(box.left() - origin, quiet);
    EXPECT_EQ(box.top() - origin, quiet);
    EXPECT_EQ(origin + pixels * layout.pixelsPerModule - 1 - box.right(), quiet);
    EXPECT_EQ(origin + pixels * layout.pixelsPerModule - 1 - box.bottom(), quiet);
    // Every module the same width: the dark box is whole modules wide.
    EXPECT_EQ(box.width(), (pixels - 2 * PairQRImage::kQuietModules) * layout.pixelsPerModule);
  }
}

TEST_F(PairQRDecode, TheControllersLinkForTheLongestNameReadsBackExactly) {
  const std::string link = controllerLink();
  ASSERT_FALSE(link.empty());
  ASSERT_NE(link.find('#'), std::string::npos);
  const PairQRImage images(QREncoder::encode);
  expectReadBackWithItsQuietZone(link, images.make(link), "qr-tile-controller-link");
}

// The controller offers at most three ways (the router's and two local ones); the record
// itself takes four, which with the longest name and host id is the largest link there is.
TEST_F(PairQRDecode, TheLargestRecordWithFourWaysReadsBackExactly) {
  const std::string controllers = controllerLink();
  ASSERT_FALSE(controllers.empty());
  PairLink record;
  record.ticket = Bytes(PairLink::kTicketSize, 0xA7);
  record.hostID = std::string(PairLink::kMostHostIDBytes, 'h');
  record.expires = 0xFFFFFFFF;
  record.flags.insert(PairLink::Flag::helper);
  const std::vector<std::uint8_t> v6(16, 0xFD);
  record.ways = {{PairLink::WayKind::routerPublic, v6, 65535},
                 {PairLink::WayKind::routerPublic, {203, 0, 113, 250}, 65534},
                 {PairLink::WayKind::sameNetwork, v6, 47800},
                 {PairLink::WayKind::sameNetwork, {192, 168, 100, 200}, 47800}};
  record.name = longestName();
  ASSERT_GT(record.bytes().size(), 200u);
  // The controller's page, with the larger record after the "#".
  const std::string link =
      controllers.substr(0, controllers.find('#') + 1) + test::base64URL(record.bytes());
  const PairQRImage images(QREncoder::encode);
  expectReadBackWithItsQuietZone(link, images.make(link), "qr-tile-four-ways");
}

TEST_F(PairQRDecode, TheTileEncodesItsLinkOnceAndIsOneImageElement) {
  const std::string link = controllerLink();
  int encodes = 0;
  PairQRImage images([&](std::string_view text) {
    ++encodes;
    return QREncoder::encode(text);
  });
  PairQRCode tile(images, test::textsIn(test::Language::korean), kSide);
  tile.setLink(link);
  const QImage first = tile.grab().toImage();
  const QImage second = tile.grab().toImage();
  EXPECT_EQ(encodes, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(zbarRead(test::saveIconRender(first, "qr-tile-widget_x1")), link + "\n");

  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&tile);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->role(), QAccessible::Graphic);
  EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "등록용 QR 코드");
  EXPECT_EQ(element->childCount(), 0);

  PairQRCode english(images, test::textsIn(test::Language::english), kSide);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&english)->text(QAccessible::Name).toStdString(),
            "QR code for pairing");
}

TEST_F(PairQRDecode, WithoutACodeTheTileIsPlainWhitePaper) {
  const QImage render = tileAt(std::nullopt, 2);
  test::saveIconRender(render, "qr-tile-empty_x2");
  EXPECT_EQ(render.pixelColor(196, 196), QColor(255, 255, 255));
  EXPECT_EQ(render.pixelColor(1, 392 / 2), QColor(255, 255, 255));
  EXPECT_NE(render.pixelColor(0, 0), QColor(255, 255, 255)) << "the rounded corner is clipped";
}

}  // namespace
}  // namespace orva
