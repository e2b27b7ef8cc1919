#include "install/app_move_texts.h"

namespace orva {

std::string AppMoveTexts::title(const AppMovePlan& plan, const Texts& texts) {
  switch (plan.kind) {
    case AppMovePlan::Kind::refresh: return texts.lookup("ORVA를 한 번 다시 열게요");
    case AppMovePlan::Kind::useInstalled: return texts.lookup("응용 프로그램 폴더의 ORVA를 열게요");
    case AppMovePlan::Kind::copyIn:
    case AppMovePlan::Kind::blocked: break;
  }
  return texts.lookup("ORVA를 응용 프로그램 폴더로 옮길게요");
}

std::string AppMoveTexts::confirm(const AppMovePlan& plan, const Texts& texts) {
  switch (plan.kind) {
    case AppMovePlan::Kind::refresh: return texts.lookup("다시 열기");
    case AppMovePlan::Kind::useInstalled: return texts.lookup("열기");
    case AppMovePlan::Kind::copyIn:
    case AppMovePlan::Kind::blocked: break;
  }
  return texts.lookup("옮기기");
}

std::string AppMoveTexts::detail(const AppPlacement& placement, const AppMovePlan& plan,
                                 bool discardsOriginal, const Texts& texts) {
  const auto where = placement.whereNow(texts);
  switch (plan.kind) {
    case AppMovePlan::Kind::refresh:
      return texts.lookup(
          "macOS가 아직 이 ORVA를 방금 받은 앱으로 보고 있어요. 한 번 다시 열면 저절로 "
          "업데이트되고, 자리를 비운 사이 Mac에 확인 창이 떠서 아이폰 연결이 막히는 일이 없어요.");
    case AppMovePlan::Kind::useInstalled:
      if (discardsOriginal) {
        return texts.format(
            "응용 프로그램 폴더에 ORVA가 이미 있어요. 그 ORVA를 열고, %@에 있는 이 ORVA는 "
            "휴지통에 넣을게요.",
            {where});
      }
      return texts.lookup("응용 프로그램 폴더에 ORVA가 이미 있어요. 그 ORVA를 열게요.");
    case AppMovePlan::Kind::copyIn:
    case AppMovePlan::Kind::blocked: break;
  }
  auto text = texts.format(
      "지금 ORVA가 %@에 있어요. 응용 프로그램 폴더에 두면 저절로 업데이트되고, 자리를 비운 사이 "
      "Mac에 확인 창이 떠서 아이폰 연결이 막히는 일이 없어요.",
      {where});
  if (plan.replacingOlder) {
    text += texts.lookup(" 응용 프로그램 폴더에 있던 예전 ORVA는 휴지통에 넣을게요.");
  }
  if (placement.kind() == AppPlacement::Kind::guarded) {
    text += texts.lookup(" 옮기는 중에 Mac이 폴더 접근을 물으면 '허용'을 눌러 주세요.");
  }
  return text;
}

std::string AppMoveTexts::later(const Texts& texts) { return texts.lookup("나중에"); }

std::string AppMoveTexts::failedTitle(const Texts& texts) {
  return texts.lookup("ORVA를 옮기지 못했어요");
}

std::string AppMoveTexts::failedDetail(const Texts& texts) {
  return texts.lookup("Finder에서 ORVA를 응용 프로그램 폴더로 끌어다 놓은 뒤 다시 열어 주세요.");
}

}  // namespace orva
