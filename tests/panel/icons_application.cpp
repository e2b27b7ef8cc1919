#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <memory>

namespace orva::test {
namespace {

// The picker and the QR tile are widgets, so the program needs one QApplication, on the
// offscreen platform: no X server, and the same pixels on every machine.
class IconsApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }

  void TearDown() override { application_.reset(); }

 private:
  // QApplication keeps references to these for its whole life.
  int argc_ = 1;
  char name_[16] = "menu_icon_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new IconsApplicationEnvironment);

}  // namespace
}  // namespace orva::test
