#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <memory>

namespace orva::test {
namespace {

// The controls are widgets, hence one QApplication for the whole program, on the offscreen
// platform: no X server, and the same pixels on every machine. The interface font is pinned to
// one Korean-capable family so that measured text does not follow the machine's settings.
class ControlsApplicationEnvironment final : public testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setFont(QFont("NanumGothic"));
  }

  void TearDown() override { application_.reset(); }

 private:
  // QApplication keeps references to these for its whole life.
  int argc_ = 1;
  char name_[24] = "menu_controls_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ControlsApplicationEnvironment);

}  // namespace
}  // namespace orva::test
