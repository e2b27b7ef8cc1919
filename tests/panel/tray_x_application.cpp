#include "tray_x_application.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <memory>

#include "environment/private_x_server.h"

namespace orva::test {
namespace {

// A tray icon needs a real X server and a real tray, hence one Xvfb of the program's own and one
// QApplication on Qt's xcb platform, for the whole program. The tray itself is each test's own.
class TrayApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<x11::test::PrivateXServer>(1280, 720);
    ASSERT_FALSE(server_->displayName().empty()) << "Xvfb did not start";
    display() = server_->displayName();
    ::setenv("DISPLAY", display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A desktop session's StatusNotifier host would take the icon over D-Bus instead of the
    // XEmbed tray under test, and without any address libdbus would start a bus of its own for
    // the display: a bus that is not there. A platform theme could bring a tray of its own too.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orva-no-session-bus", 1);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setFont(QFont("NanumGothic"));
  }

  void TearDown() override {
    application_.reset();
    server_.reset();
  }

  static std::string& display() {
    static std::string name;
    return name;
  }

 private:
  // QApplication keeps references to these for its whole life.
  int argc_ = 1;
  char name_[20] = "menu_tray_x_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<x11::test::PrivateXServer> server_;
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new TrayApplicationEnvironment);

}  // namespace

const std::string& trayTestDisplay() { return TrayApplicationEnvironment::display(); }

}  // namespace orva::test
