/*
 * Drives SystemShortcuts against a fake desktop that records each request as a string, and
 * compares both that record and the texts arriving through onNotice. A table of actions is run
 * once with the window manager supporting the calls and once without, so each action has to end in
 * a request, a notice or both. Two further tests cover the name of a new input source and a
 * callback that is null.
 */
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

  // Declared before `shortcuts`, which is built from it: members are initialised in the order they
  // are declared.
  std::shared_ptr<test::FakeDesktopActions> desktop = std::make_shared<test::FakeDesktopActions>();
  SystemShortcuts shortcuts{desktop};
  std::vector<std::string> notices;
};

const std::string kNotOnThisDesktop = "이 컴퓨터에서는 이 버튼을 쓸 수 없습니다.";

// Every action the phone has a button for: what the desktop is asked, and what the phone hears
// when the window manager offers the call and when it does not.
struct ActionCase {
  HostAction action;
  // One list serves both runs: an unsupported call still reaches the desktop and is recorded
  // there.
  std::vector<std::string> calls;
  std::vector<std::string> noticesWhenSupported;
  std::vector<std::string> noticesWhenUnsupported;
};

// The last three actions never reach the desktop, so their notice is the same whether or not the
// window manager helps.
const std::vector<ActionCase> kEveryAction = {
    {HostAction::showDesktop, {"show desktop"}, {}, {kShowDesktopOff}},
    {HostAction::spaceLeft, {"workspace -1"}, {}, {kSpacesOff}},
    {HostAction::spaceRight, {"workspace +1"}, {}, {kSpacesOff}},
    {HostAction::missionControl, {}, {kNotOnThisDesktop}, {kNotOnThisDesktop}},
    {HostAction::appExpose, {}, {kNotOnThisDesktop}, {kNotOnThisDesktop}},
    {HostAction::launchApps, {}, {kNotOnThisDesktop}, {kNotOnThisDesktop}},
};

TEST_F(SystemShortcutsTest, EveryActionIsPerformedOrExplainedToThePhone) {
  for (const bool supported : {true, false}) {
    for (const auto& row : kEveryAction) {
      // A new fake and an emptied `notices` for each row, so that nothing recorded for one action
      // counts for the next.
      desktop = std::make_shared<test::FakeDesktopActions>();
      desktop->windowManagerSupports = supported;
      SystemShortcuts fresh{desktop};
      notices.clear();
      fresh.onNotice = [this](std::string text) { notices.push_back(std::move(text)); };
      fresh.perform(row.action);
      const auto label = "action " + std::to_string(static_cast<int>(row.action)) +
                         (supported ? " supported" : " unsupported");
      EXPECT_EQ(desktop->calls, row.calls) << label;
      EXPECT_EQ(notices, supported ? row.noticesWhenSupported : row.noticesWhenUnsupported)
          << label;
    }
  }
}

TEST_F(SystemShortcutsTest, NamesTheInputSourceSwitchedTo) {
  desktop->nextSource = "한국어";
  shortcuts.perform(HostAction::nextInputSource);
  // With no name to report, the second switch must stay silent: the list below still holds one
  // notice.
  desktop->nextSource.reset();
  shortcuts.perform(HostAction::nextInputSource);
  EXPECT_THAT(notices, ElementsAre("Mac 입력 소스: 한국어"));
}

TEST_F(SystemShortcutsTest, WorksWithoutANoticeCallback) {
  shortcuts.onNotice = nullptr;
  // An unsupported showDesktop is a case that produces a notice, so the null callback really comes
  // into play.
  desktop->windowManagerSupports = false;
  shortcuts.perform(HostAction::showDesktop);
  EXPECT_THAT(desktop->calls, ElementsAre("show desktop"));
}

}  // namespace
}  // namespace orva
