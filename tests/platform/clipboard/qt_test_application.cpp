#include "qt_test_application.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <memory>

#include "environment/private_x_server.h"

namespace orva::test {
namespace {

class QtApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<x11::test::PrivateXServer>();
    ASSERT_FALSE(server_->displayName().empty()) << "Xvfb did not start";
    display() = server_->displayName();
    ::setenv("DISPLAY", display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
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
  // QGuiApplication keeps references to these for its whole life.
  int argc_ = 1;
  char name_[20] = "platform_qt_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<x11::test::PrivateXServer> server_;
  std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

const std::string& qtTestDisplay() { return QtApplicationEnvironment::display(); }

bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  if (done()) return true;
  QEventLoop loop;
  // What `done` looks at may change on another thread or in another program, without an event
  // of ours to say so: look again every few milliseconds.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(within, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

}  // namespace orva::test
