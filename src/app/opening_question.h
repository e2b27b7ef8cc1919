#pragma once

#include <functional>

#include "platform/text/texts.h"

class QMessageBox;

namespace orva {

// The question asked before access from outside opens this computer to the internet. The box
// is raised and shown with open(), so the event loop (the main queue) runs on while it waits;
// the answer comes on that loop once the user chose.
class OpeningQuestion {
 public:
  static constexpr const char* kMessage = "밖에서도 이 Mac에 연결할까요?";
  static constexpr const char* kInformative =
      "공유기의 포트를 열어 이 Mac을 인터넷에 연결합니다. 포트를 열 수 없는 공유기에서는 연결 "
      "도우미 서버가 아이폰과 Mac이 서로를 찾도록 도와요. 영상·소리·조작은 서버를 거치지 "
      "않습니다. 등록된 아이폰만 들어올 수 있고, 비밀번호로는 밖에서 연결할 수 없습니다. 단, "
      "등록된 아이폰을 잃어버리면 그 아이폰으로 이 Mac을 조작할 수 있으니 바로 등록을 지워 "
      "주세요.";
  static constexpr const char* kTurnOn = "켜기";
  static constexpr const char* kCancel = "취소";

  // Shows the box; `answer` gets true only for "켜기". Closing it otherwise counts as "취소".
  // The box deletes itself once answered.
  static QMessageBox* ask(const Texts& texts, std::function<void(bool)> answer);

  // The question as the remote-access controller asks it.
  static std::function<void(std::function<void(bool)>)> asker(const Texts& texts);
};

}  // namespace orva
