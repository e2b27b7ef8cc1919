/*
 * Picks a Korean notice by which side's protocol version is lower and by whether the Mac updates
 * itself.
 */
#include "values/version_gap.h"

namespace orva::VersionGap {

std::string notice(std::uint16_t phone, std::uint16_t mac, bool macUpdatesItself,
                   std::string_view downloadPage) {
  if (phone < mac) {
    return "아이폰 ORVA가 예전 버전이에요. 아이폰에서 ORVA를 새 버전으로 업데이트해 주세요.";
  }
  // Equal versions get here too, not only a newer phone.
  if (macUpdatesItself) {
    return "Mac 앱이 예전 버전이라 스스로 업데이트하는 중이에요. 1~2분 뒤 다시 연결해 주세요.";
  }
  return "Mac 앱이 예전 버전이에요. Mac에서 " + std::string(downloadPage) +
         "를 열어 새 ORVA for Mac을 받아 주세요.";
}

}  // namespace orva::VersionGap
