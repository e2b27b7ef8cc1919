#include "remote/path_finder_texts.h"

#include <array>
#include <charconv>

namespace orva {
namespace {

// The router's own error code helps whoever looks after it; 0 means it gave none.
std::string refusal(std::uint16_t code, const Texts& texts) {
  if (code == 0) return texts.lookup("이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함).");
  return texts.format("이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함 · 코드 %u).",
                      {std::int64_t{code}});
}

std::string reason(PathFinderWhy why, std::uint16_t code, const Texts& texts) {
  using Why = PathFinderWhy;
  switch (why) {
    case Why::noUPnP: return texts.lookup("이 공유기는 포트를 자동으로 열지 않아요.");
    case Why::refused: return refusal(code, texts);
    case Why::twoRouters:
      return texts.lookup("이 공유기는 포트를 자동으로 열지 않아요(공유기가 두 대 이어져 있음).");
    case Why::tooDeep:
      return texts.lookup(
          "이 공유기는 포트를 자동으로 열지 않아요(공유기가 세 대 넘게 이어져 있음).");
    case Why::carrierNAT:
      return texts.lookup("이 인터넷은 포트를 열어도 밖에서 들어올 수 없어요(통신사 공유 주소).");
  }
  return texts.lookup("이 공유기는 포트를 자동으로 열지 않아요.");
}

// printf's "%.1f" as the C locale writes it: the user's locale may want a decimal comma, and
// the texts' tables carry the number as it stands.
std::string oneDecimal(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, 1);
  if (error != std::errc()) return "?";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string PathFinderTexts::unavailable(const Texts& texts) {
  return texts.lookup("지금은 밖에서 연결할 수 없어요");
}

std::string PathFinderTexts::backup(const Texts& texts) {
  return texts.lookup("공유기 길이 막히면 자동 길 찾기로 이어요.");
}

std::optional<std::string> PathFinderTexts::summary(std::string_view place, HelperRooms rooms,
                                                    const Texts& texts) {
  switch (rooms) {
    case HelperRooms::off:
    case HelperRooms::connecting: return texts.lookup("밖에서 연결을 준비하는 중…");
    case HelperRooms::ready:
      if (place.empty()) return texts.lookup("밖에서도 연결할 수 있어요");
      return texts.format("밖에서도 연결할 수 있어요 · %@", {place});
    case HelperRooms::unavailable: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> PathFinderTexts::details(PathFinderWhy why, std::uint16_t code,
                                                  HelperRooms rooms, const Texts& texts) {
  std::vector<std::string> lines{reason(why, code, texts) +
                                 texts.lookup(" 대신 아이폰과 Mac이 서로 길을 찾아 바로 이어요.")};
  switch (rooms) {
    case HelperRooms::off:
    case HelperRooms::connecting:
      lines.push_back(texts.lookup("연결 도우미에 연결하는 중…"));
      break;
    case HelperRooms::ready:
      lines.push_back(texts.lookup("연결 도우미: 연결됨"));
      lines.push_back(texts.lookup("영상·소리·조작은 서버를 거치지 않아요."));
      break;
    case HelperRooms::unavailable:
      lines.push_back(texts.lookup(
          "연결 도우미에 닿지 못했어요. 잠시 뒤 다시 시도해요. 같은 Wi-Fi에서는 그대로 쓸 수 "
          "있어요."));
      break;
  }
  return lines;
}

std::string PathFinderTexts::lastDoor(const PunchCheck& door, const Texts& texts,
                                      const ShortTime& shortTime) {
  const std::string outcome =
      door.reached ? reachedIn(door.milliseconds, texts) : texts.lookup("아이폰이 들어오지 못함");
  const std::string at = shortTime(door.at);
  return texts.format("자동 길 찾기: %@ · %@", {outcome, at});
}

std::string PathFinderTexts::reachedIn(std::int64_t milliseconds, const Texts& texts) {
  const std::string seconds = oneDecimal(static_cast<double>(milliseconds) / 1000.0);
  return texts.format("연결됨 · %@초", {seconds});
}

}  // namespace orva
