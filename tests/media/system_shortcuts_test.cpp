#include "media/system_shortcuts.h"

#include <gmock/gmock.h>

#include "fake_input_events.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string kShowDesktopOff =
    "Mac에서 '데스크탑 보기' 단축키가 꺼져 있습니다. 시스템 설정 › 키보드 › 키보드 단축키 › "
    "Mission Control에서 켜 주세요.";
const std::string kSpacesOff =
    "Mac에서 '왼쪽/오른쪽 스페이스로 이동' 단축키가 꺼져 있습니다. 시스템 설정 › 키보드 › "
    "키보드 단축키 › Mission Control에서 켜 주세요.";

class SystemShortcutsTest : public testing::Test {
 protected:
  SystemShortcutsTest() {
    shortcuts.onNotice = [this](std::string text) { notices.push_back(std::move(text)); };
  }

  std::shared_ptr<test::FakeDesktopActions> desktop = std::make_shared<test::FakeDesktopActions>();
  SystemShortcuts shortcuts{desktop};
  std::vector<std::string> notices;
};

TEST_F(SystemShortcutsTest, AsksTheWindowManagerToShowTheDesktopAndMoveBetweenWorkspaces) {
  shortcuts.perform(HostAction::showDesktop);
  shortcuts.perform(HostAction::spaceLeft);
  shortcuts.perform(HostAction::spaceRight);
  EXPECT_THAT(desktop->calls, ElementsAre("show desktop", "workspace -1", "workspace +1"));
  EXPECT_THAT(notices, IsEmpty());
}

TEST_F(SystemShortcutsTest, TellsThePhoneWhenTheWindowManagerCannot) {
  desktop->windowManagerSupports = false;
  shortcuts.perform(HostAction::showDesktop);
  shortcuts.perform(HostAction::spaceLeft);
  shortcuts.perform(HostAction::spaceRight);
  EXPECT_THAT(notices, ElementsAre(kShowDesktopOff, kSpacesOff, kSpacesOff));
}

TEST_F(SystemShortcutsTest, NamesTheInputSourceSwitchedTo) {
  desktop->nextSource = "한국어";
  shortcuts.perform(HostAction::nextInputSource);
  desktop->nextSource.reset();
  shortcuts.perform(HostAction::nextInputSource);
  EXPECT_THAT(notices, ElementsAre("Mac 입력 소스: 한국어"));
}

TEST_F(SystemShortcutsTest, OverviewsAndTheLauncherHaveNoDesktopCall) {
  shortcuts.perform(HostAction::missionControl);
  shortcuts.perform(HostAction::appExpose);
  shortcuts.perform(HostAction::launchApps);
  EXPECT_THAT(desktop->calls, IsEmpty());
  EXPECT_THAT(notices, IsEmpty());
}

TEST_F(SystemShortcutsTest, WorksWithoutANoticeCallback) {
  shortcuts.onNotice = nullptr;
  desktop->windowManagerSupports = false;
  shortcuts.perform(HostAction::showDesktop);
  EXPECT_THAT(desktop->calls, ElementsAre("show desktop"));
}

}  // namespace
}  // namespace orva
