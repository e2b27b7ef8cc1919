#include "install/update_off.h"

namespace orva {

std::string_view updateOffName(UpdateOff reason) {
  switch (reason) {
    case UpdateOff::notDeveloperID: return "notDeveloperID";
    case UpdateOff::translocated: return "translocated";
    case UpdateOff::guardedFolder: return "guardedFolder";
    case UpdateOff::notWritable: return "notWritable";
    case UpdateOff::turnedOff: return "turnedOff";
  }
  return "unknown";
}

std::string updateOffLine(UpdateOff reason, const Texts& texts) {
  switch (reason) {
    case UpdateOff::notDeveloperID:
      return texts.lookup("이 Mac에서 직접 만든 앱이라 자동 업데이트를 하지 않아요");
    case UpdateOff::translocated:
    case UpdateOff::guardedFolder:
      return texts.lookup("응용 프로그램 폴더로 옮기면 자동으로 업데이트돼요");
    case UpdateOff::notWritable:
      return texts.lookup("이 사용자 계정으로는 자동 업데이트가 안 돼요");
    case UpdateOff::turnedOff: return texts.lookup("자동 업데이트 꺼짐");
  }
  return texts.lookup("자동 업데이트 꺼짐");
}

}  // namespace orva
