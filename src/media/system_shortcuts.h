#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/x11/desktop_actions.h"
#include "protocol/message_enums.h"

namespace orva {

// Performs the system actions the phone has buttons for, through the calls every X desktop
// offers: the window manager shows the desktop and switches workspaces (EWMH), the keyboard
// extension switches layouts. Where the window manager offers no such call the phone hears why
// in a notice. The overviews and the application launcher have no call common to X desktops:
// for those the phone always hears that the button does nothing here, rather than nothing.
//
// Confined to the session's queue; the notices are sent from there too.
class SystemShortcuts {
 public:
  static constexpr std::string_view kShowDesktopOff =
      "Mac에서 '데스크탑 보기' 단축키가 꺼져 있습니다. 시스템 설정 › 키보드 › 키보드 단축키 › "
      "Mission Control에서 켜 주세요.";
  static constexpr std::string_view kSpacesOff =
      "Mac에서 '왼쪽/오른쪽 스페이스로 이동' 단축키가 꺼져 있습니다. 시스템 설정 › 키보드 › "
      "키보드 단축키 › Mission Control에서 켜 주세요.";
  static constexpr std::string_view kInputSource = "Mac 입력 소스: %@";
  static constexpr std::string_view kNotOnThisDesktop = "이 컴퓨터에서는 이 버튼을 쓸 수 없습니다.";

  explicit SystemShortcuts(std::shared_ptr<x11::DesktopActions> desktop)
      : desktop_(std::move(desktop)) {}

  // Takes a text for the phone; set by the session.
  std::function<void(std::string)> onNotice;

  void perform(HostAction action);

 private:
  void notify(std::string text) const;

  const std::shared_ptr<x11::DesktopActions> desktop_;
};

}  // namespace orva
