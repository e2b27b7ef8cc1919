#pragma once
// The whole host on a test X server of its own: the host server with the desktop session
// environment, a real TLS listener on loopback and a way to get a logged-in test phone.
// Tests that use it are skipped without DISPLAY.
#include <gmock/gmock.h>

#include <cstdlib>

#include "app/desktop_session.h"
#include "core/host_server.h"
#include "environment/private_x_server.h"
#include "phone/host_on_loopback.h"
#include "phone/test_phone.h"
#include "platform/net/loopback.h"
#include "platform/settings/settings.h"
#include "server_release.h"
#include "server_report_doubles.h"
#include "support/temp_dir.h"

namespace orva::test {

constexpr const char* kPassword = "STRM-2345";

class DesktopHostTest : public testing::Test {
 protected:
  // An X server of these tests' own: they move the pointer, which every client of a shared
  // server would see.
  static void SetUpTestSuite() {
    display = new x11::test::PrivateXServer(1280, 720);
    if (!display->displayName().empty()) setenv("DISPLAY", display->displayName().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(display->displayName().empty()) << "Xvfb did not start";
    settings->set("listenPort", test::unusedLoopbackPort());
    auto services = phone::hostOnLoopback(mainQueue, settings, "스트림 컴퓨터");
    services.session = sessionEnvironment();
    server = HostServer::make(std::move(services));
    server->setObserver(reports);
    reports->onStatus = [this](const std::string&, std::optional<std::uint16_t> port) {
      if (port) ports.push(*port);
    };
    server->start(kPassword, PairedDeviceStore::Loaded{});
    const auto bound = ports.take();
    ASSERT_TRUE(bound.has_value());
    port = *bound;
  }

  void TearDown() override { releaseServer(server); }

  // Pairs by password and logs in with the granted key; the phone acknowledges every frame.
  std::unique_ptr<phone::TestPhone> loggedInPhone(phone::HelloOptions hello) {
    phone::Credentials granted;
    {
      phone::TestPhone pairing;
      EXPECT_TRUE(
          pairing
              .connect(port, phone::Credentials::passwordKey(phone::cachedPasswordKey(kPassword)))
              .ok());
      EXPECT_TRUE(pairing.sendHello({.deviceName = "폰"}));
      EXPECT_TRUE(pairing.waitFor<host::Paired>().has_value());
      granted = pairing.grantedKey().value_or(phone::Credentials{});
    }
    auto phone = std::make_unique<phone::TestPhone>();
    EXPECT_TRUE(phone->connect(port, granted).ok());
    phone->acknowledgeFrames(true);
    EXPECT_TRUE(phone->sendHello(hello));
    return phone;
  }

  // What every session meets; a test that needs more of the desktop (sound) adds it here.
  virtual HostSession::Environment sessionEnvironment() {
    return DesktopSession::environment(systemClock());
  }

  static inline x11::test::PrivateXServer* display = nullptr;
  SerialQueueRef mainQueue = SerialQueue::make("qba.main");
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  test::Inbox<std::uint16_t> ports;
  const std::shared_ptr<test::ObserverDouble> reports = std::make_shared<test::ObserverDouble>();
  HostServerRef server;
  std::uint16_t port = 0;
};

}  // namespace orva::test
