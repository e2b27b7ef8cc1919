/*
 * Builds the paragraphs of the remote-access details from a snapshot. `of` starts with the notes
 * for the current status, chosen by visiting the status variant, then appends the last door and
 * the last punch check when the snapshot holds them. The phone check is different: it goes in
 * among the notes of an active status and is left out for the others. Texts and the time formatter
 * are passed down as arguments, so nothing here keeps state between calls.
 */
#include "panel/model/remote_access_details.h"

#include "platform/overloaded.h"
namespace orva {
namespace {

using Status = RemoteAccessStatus;

// Kept awake on mains power while waiting for a phone; on battery the machine sleeps as usual.
std::string powerNote(bool onBattery, const Texts& texts) {
  // Adjoining literals join into one lookup key, so rewrapping them must keep the spaces between
  // the sentences.
  return texts.lookup(onBattery ? "배터리로 쓰는 중에는 Mac이 잠들면 밖에서 연결되지 않습니다. "
                                  "전원에 연결해 두세요."
                                : "전원에 연결된 동안 Mac이 스스로 잠들지 않게 합니다. 뚜껑을 "
                                  "닫으면 잠들어 연결되지 않습니다.");
}

std::string probeText(OutsideProbe probe, const Texts& texts) {
  switch (probe) {
    case OutsideProbe::reached: return texts.lookup("밖에서 연결됨");
    case OutsideProbe::noAnswer: return texts.lookup("밖에서 닿지 않음 (통신사·모뎀·방화벽 확인)");
    case OutsideProbe::wrongAnswer: return texts.lookup("다른 기기가 응답함");
    case OutsideProbe::noCellular: return texts.lookup("확인 못 함 (모바일 데이터 꺼짐)");
  }
  // A value without a case above is reported as not checked, the same as a phone without mobile
  // data.
  return texts.lookup("확인 못 함 (모바일 데이터 꺼짐)");
}

std::vector<std::string> activeNotes(const Status::Active& active, const MacMenuState& state,
                                     const Texts& texts,
                                     const PathFinderTexts::ShortTime& shortTime) {
  std::vector<std::string> notes;
  // A single router gets no note. From two on the count is told, widened to 64 bits to suit the
  // %lld in the text.
  if (active.routers >= 2) {
    notes.push_back(texts.format("공유기 %lld대가 이어져 있어 모두 자동으로 열었습니다.",
                                 {std::int64_t{active.routers}}));
  }
  if (state.remoteHelper.rooms == HelperRooms::ready) {
    notes.push_back(PathFinderTexts::backup(texts));
  }
  if (state.remotePhoneCheck) {
    notes.push_back(RemoteAccessDetails::describe(*state.remotePhoneCheck, texts, shortTime));
  }
  // The power note closes the list whatever came before it, so an active status has at least this
  // one paragraph.
  notes.push_back(powerNote(state.remoteOnBattery, texts));
  return notes;
}

std::vector<std::string> pathFinderNotes(const Status::PathFinder& pathFinder,
                                         const MacMenuState& state, const Texts& texts) {
  const HelperRooms rooms = state.remoteHelper.rooms;
  auto notes = PathFinderTexts::details(pathFinder.why, pathFinder.code, rooms, texts);
  // Sleep matters only once a phone could come in this way, so the power note waits until the
  // rooms are ready.
  if (rooms == HelperRooms::ready) notes.push_back(powerNote(state.remoteOnBattery, texts));
  return notes;
}

std::vector<std::string> statusNotes(const MacMenuState& state, const Texts& texts,
                                     const PathFinderTexts::ShortTime& shortTime) {
  using Notes = std::vector<std::string>;
  // There is no catch-all here, so a new status does not compile until it gets its own text. A
  // problem brings finished text, which is passed on without a lookup.
  return std::visit(
      Overloaded{
          [&](const Status::Active& active) {
            return activeNotes(active, state, texts, shortTime);
          },
          [&](const Status::PathFinder& pathFinder) {
            return pathFinderNotes(pathFinder, state, texts);
          },
          [&](const Status::Problem& problem) { return Notes{problem.text}; },
          [&](const Status::Off&) { return Notes{texts.lookup("꺼져 있습니다.")}; },
          [&](const Status::NeedsDevice&) { return Notes{texts.lookup("꺼져 있습니다.")}; },
          [&](const Status::Working&) { return Notes{texts.lookup("공유기에 연결하는 중…")}; },
          [&](const Status::OtherRouter&) {
            return Notes{texts.lookup(
                "허용하지 않은 공유기라서 포트를 열지 않았습니다. 이 Wi-Fi에서 아이폰으로 "
                "연결하면 안전 환경으로 등록할 수 있어요.")};
          },
          [&](const Status::NeedsLocalNetwork&) {
            return Notes{texts.lookup(
                "공유기에 말을 걸려면 로컬 네트워크 허용이 필요합니다. 시스템 설정에서 ORVA "
                "for Mac을 켠 뒤 이 메뉴를 다시 여세요.")};
          },
      },
      state.remoteStatus.value);
}

}  // namespace

RemoteAccessDetails RemoteAccessDetails::of(const MacMenuState& state, const Texts& texts,
                                            const PathFinderTexts::ShortTime& shortTime) {
  // The status notes come first and the two checks follow whatever the status is. Switched off,
  // with both a last door and a punch check present, the result is three notes: off, door, punch.
  RemoteAccessDetails details{statusNotes(state, texts, shortTime)};
  if (state.remoteHelper.lastDoor) {
    details.notes.push_back(
        PathFinderTexts::lastDoor(*state.remoteHelper.lastDoor, texts, shortTime));
  }
  if (state.remotePunchCheck) {
    details.notes.push_back(describe(*state.remotePunchCheck, texts, shortTime));
  }
  return details;
}

std::string RemoteAccessDetails::describe(const RemoteAccessPhoneCheck& check, const Texts& texts,
                                          const PathFinderTexts::ShortTime& shortTime) {
  // Both parts are finished strings before they fill the template, and their order must match its
  // two placeholders.
  const std::string probe = probeText(check.probe, texts);
  const std::string at = shortTime(check.at);
  return texts.format("아이폰 확인: %@ · %@", {probe, at});
}

std::string RemoteAccessDetails::describe(const PunchCheck& check, const Texts& texts,
                                          const PathFinderTexts::ShortTime& shortTime) {
  // The milliseconds are read only for a check that got through; a failed one shows fixed words
  // instead.
  const std::string outcome = check.reached ? PathFinderTexts::reachedIn(check.milliseconds, texts)
                                            : texts.lookup("연결 안 됨");
  const std::string at = shortTime(check.at);
  return texts.format("자동 길 찾기 시험: %@ · %@", {outcome, at});
}

}  // namespace orva
