#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <memory>

namespace orva::test {
namespace {

// The drawings need fonts and a paint engine, hence one QGuiApplication for the whole program,
// on the offscreen platform: no X server, and the same pixels on every machine.
class KitApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }

  void TearDown() override { application_.reset(); }

 private:
  // QGuiApplication keeps references to these for its whole life.
  int argc_ = 1;
  char name_[16] = "menu_kit_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> application_;
};

[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new KitApplicationEnvironment);

}  // namespace
}  // namespace orva::test
