/*
 * Lists the permissions the snapshot lacks as rows of one card, and picks the sentence that tells
 * the user what to do after allowing them.
 */
#include "panel/model/permission_rows.h"

namespace orva {

std::vector<PermissionRow> PermissionRow::missing(const MacMenuState& state) {
  std::vector<PermissionRow> rows;
  if (!state.hasScreenRecording) {
    rows.push_back({Kind::screenRecording, "화면 기록", "아이폰에 Mac 화면 보여 주기",
                    &MacMenuActions::requestScreenRecording, false});
  }
  if (!state.hasAccessibility) {
    // The line is cut only when a row already stands above: with screen recording granted, this
    // row comes first and gets none.
    rows.push_back({Kind::accessibility, "손쉬운 사용", "아이폰으로 마우스·키보드 조작",
                    &MacMenuActions::requestAccessibility, !rows.empty()});
  }
  if (state.localNetworkBlocked) {
    // Without a firewall settings program there is nothing for its button to open.
    rows.push_back(
        {Kind::localNetwork, "로컬 네트워크", "아이폰이 이 Mac을 찾을 수 있게 하기",
         state.canOpenFirewallSettings ? &MacMenuActions::openLocalNetworkSettings : nullptr,
         !rows.empty()});
  }
  return rows;
}

std::string_view PermissionRow::note(const MacMenuState& state) {
  // If either of these two is missing, the advice to reopen wins, even when the local network is
  // blocked as well.
  if (state.hasScreenRecording && state.hasAccessibility) {
    return "시스템 설정의 '로컬 네트워크'에서 ORVA for Mac을 켜 주세요. 켜면 바로 적용돼요.";
  }
  return "허용한 뒤 ORVA for Mac을 종료하고 다시 열어 주세요.";
}

}  // namespace orva
