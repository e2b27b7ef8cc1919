#include "panel/model/menu_bar_icon_kind.h"

namespace orva::MenuBarIcon {

Mark mark(Kind kind) {
  switch (kind) {
    case Kind::connected:
    case Kind::outside: return Mark::check;
    case Kind::attention: return Mark::cross;
    case Kind::idle:
    case Kind::registering: return Mark::plain;
  }
  return Mark::plain;
}

std::string_view name(Mark mark) {
  switch (mark) {
    case Mark::plain: return "plain";
    case Mark::check: return "check";
    case Mark::cross: return "cross";
  }
  return "plain";
}

std::string title(Kind kind, const Texts& texts) {
  switch (kind) {
    case Kind::idle: return texts.lookup("대기");
    case Kind::connected: return texts.lookup("연결됨");
    case Kind::outside: return texts.lookup("밖에서 연결됨");
    case Kind::registering: return texts.lookup("새 아이폰 등록 중");
    case Kind::attention: return texts.lookup("확인 필요");
  }
  return texts.lookup("대기");
}

}  // namespace orva::MenuBarIcon
