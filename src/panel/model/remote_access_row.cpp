/*
 * Sums up remote access as the contents of one card. `of` sets the switch from two flags, then
 * visits the status variant twice: needsAttention chooses the paper and summaryLines writes the
 * lines, so a change to one status has to be weighed in both. A button holds only a target, either
 * the details marker or a pointer to a member of the action table. That keeps rows comparable, and
 * press looks up the real callback when it is called.
 */
#include "panel/model/remote_access_row.h"

#include "platform/overloaded.h"
#include "remote/path_finder_texts.h"

namespace orva {
namespace {

using Status = RemoteAccessStatus;
using Row = RemoteAccessRow;

// A phone without mobile data could not test at all: that is no verdict on the way in.
bool phoneCheckFailed(const std::optional<RemoteAccessPhoneCheck>& check) {
  // A check that has not happened is no failure either, so an active status counts as good until a
  // phone reports otherwise.
  return check &&
         (check->probe == OutsideProbe::noAnswer || check->probe == OutsideProbe::wrongAnswer);
}

// An unknown router is the user's choice to make, not trouble: its line warns, its card does
// not.
bool needsAttention(const MacMenuState& state) {
  // The generic lambda answers false for each status not named above it; a named one wins because
  // overload resolution prefers a non-template. A new status therefore gets the plain card without
  // a compile error, unlike in summaryLines.
  return std::visit(
      Overloaded{
          [](const Status::Problem&) { return true; },
          [](const Status::NeedsLocalNetwork&) { return true; },
          [&](const Status::PathFinder&) {
            // Rooms that are merely not ready yet leave the card plain; only unavailable ones turn
            // it to warning paper.
            return state.remoteHelper.rooms == HelperRooms::unavailable;
          },
          [&](const Status::Active&) { return phoneCheckFailed(state.remotePhoneCheck); },
          [](const auto&) { return false; },
      },
      state.remoteStatus.value);
}

// The icon follows from the tone alone, so lines built through `line` cannot show a check beside a
// warning.
Row::Icon iconFor(Row::Tone tone) {
  switch (tone) {
    case Row::Tone::neutral: return Row::Icon::none;
    case Row::Tone::good: return Row::Icon::check;
    case Row::Tone::warning: return Row::Icon::warningBadge;
  }
  return Row::Icon::none;
}

Row::Line line(std::string text, Row::Tone tone, std::optional<Row::Button> button = {}) {
  return Row::Line{std::move(text), tone, iconFor(tone), std::move(button)};
}

Row::Button whyButton(const Texts& texts) {
  return Row::Button{texts.lookup("이유 보기"), Row::ShowDetails{}};
}

Row::Line batteryLine(const Texts& texts) {
  return line(texts.lookup("배터리 사용 중에는 Mac이 잠들면 연결되지 않아요"), Row::Tone::neutral);
}

std::vector<Row::Line> activeLines(const Status::Active& active, const MacMenuState& state,
                                   const Texts& texts) {
  // A failed check replaces the good line instead of joining it, and the battery hint is dropped
  // too. needsAttention uses the same test, so the warning line and the warning paper appear
  // together.
  if (phoneCheckFailed(state.remotePhoneCheck)) {
    return {line(texts.lookup("켜져 있지만 아이폰이 밖에서 닿지 못했어요"), Row::Tone::warning,
                 whyButton(texts))};
  }
  // With no place known the shorter sentence is used, which leaves no separator dangling at the
  // end.
  std::vector<Row::Line> lines{
      line(active.place.empty()
               ? texts.lookup("밖에서도 연결할 수 있어요")
               : texts.format("밖에서도 연결할 수 있어요 · %@", {std::string_view(active.place)}),
           Row::Tone::good)};
  if (state.remoteOnBattery) lines.push_back(batteryLine(texts));
  return lines;
}

std::vector<Row::Line> pathFinderLines(const Status::PathFinder& pathFinder,
                                       const MacMenuState& state, const Texts& texts) {
  const HelperRooms rooms = state.remoteHelper.rooms;
  const auto summary = PathFinderTexts::summary(pathFinder.place, rooms, texts);
  // No summary is treated as the path finder being unavailable: a single warning line, with the
  // button that leads to the reason.
  if (!summary) {
    return {line(PathFinderTexts::unavailable(texts), Row::Tone::warning, whyButton(texts))};
  }
  // Until the rooms are ready the summary stays neutral and the battery hint is held back, since
  // sleep matters only once a phone could connect.
  const bool ready = rooms == HelperRooms::ready;
  std::vector<Row::Line> lines{line(*summary, ready ? Row::Tone::good : Row::Tone::neutral)};
  if (ready && state.remoteOnBattery) lines.push_back(batteryLine(texts));
  return lines;
}

std::vector<Row::Line> summaryLines(const MacMenuState& state, const Texts& texts) {
  return std::visit(
      Overloaded{
          [&](const Status::Active& active) { return activeLines(active, state, texts); },
          [&](const Status::PathFinder& pathFinder) {
            return pathFinderLines(pathFinder, state, texts);
          },
          [&](const Status::Problem& problem) {
            return std::vector{line(Row::shortProblem(problem.state, texts), Row::Tone::warning,
                                    whyButton(texts))};
          },
          [&](const Status::Off&) {
            // The flag that lets an off switch be turned on also picks the text: if it can be
            // enabled, the line says what turning it on does, otherwise it asks for a phone to be
            // registered first.
            return std::vector{
                line(texts.lookup(state.remoteCanEnable
                                      ? "켜면 공유기를 자동으로 설정해 LTE·5G에서도 연결돼요"
                                      : "먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요"),
                     Row::Tone::neutral)};
          },
          [&](const Status::Working&) {
            return std::vector{line(texts.lookup("공유기에 연결하는 중…"), Row::Tone::neutral)};
          },
          [&](const Status::NeedsDevice&) {
            return std::vector{line(texts.lookup("먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요"),
                                    Row::Tone::neutral)};
          },
          [&](const Status::OtherRouter&) {
            return std::vector{line(texts.lookup("이 Wi-Fi의 공유기는 아직 허용하지 않았어요"),
                                    Row::Tone::warning,
                                    Row::Button{texts.lookup("이 공유기에서도 허용"),
                                                &MacMenuActions::allowThisRouter})};
          },
          [&](const Status::NeedsLocalNetwork&) {
            // The button only where a firewall settings program can open.
            if (!state.canOpenFirewallSettings) {
              return std::vector{
                  line(texts.lookup("로컬 네트워크 허용이 필요해요"), Row::Tone::warning)};
            }
            return std::vector{line(texts.lookup("로컬 네트워크 허용이 필요해요"),
                                    Row::Tone::warning,
                                    Row::Button{texts.lookup("시스템 설정 열기"),
                                                &MacMenuActions::openLocalNetworkSettings})};
          },
      },
      state.remoteStatus.value);
}

}  // namespace

void RemoteAccessRow::Button::press(const MacMenuActions& actions,
                                    const std::function<void()>& showDetails) const {
  // Either callback may be empty, and pressing then does nothing. The parentheses around
  // `actions.*action` are needed because a call binds tighter than `.*`.
  std::visit(Overloaded{
                 [&](ShowDetails) {
                   if (showDetails) showDetails();
                 },
                 [&](std::function<void()> MacMenuActions::*action) {
                   if (actions.*action) (actions.*action)();
                 },
             },
             target);
}

RemoteAccessRow RemoteAccessRow::of(const MacMenuState& state, const Texts& texts) {
  RemoteAccessRow row;
  row.switchTitle = texts.lookup("밖에서도 연결");
  row.isOn = state.remoteEnabled;
  row.switchEnabled = state.remoteEnabled || state.remoteCanEnable;
  // The paper is judged from the status, not from the lines' tones, so a warning line can stand on
  // a plain card, as it does for a router not yet allowed.
  row.paper = needsAttention(state) ? Paper::warning : Paper::card;
  row.lines = summaryLines(state, texts);
  return row;
}

std::string RemoteAccessRow::shortProblem(OutsideState state, const Texts& texts) {
  // Two states read as a reconnection under way. A state without a case of its own gets the
  // general sentence, so one added later needs no change here to show something.
  switch (state) {
    case OutsideState::settingUp:
    case OutsideState::routerBusy: return texts.lookup("공유기에 다시 연결하는 중…");
    case OutsideState::carrierNAT: return texts.lookup("이 인터넷에서는 밖에서 연결할 수 없어요");
    case OutsideState::noNetwork: return texts.lookup("인터넷에 연결되어 있지 않아요");
    default: return texts.lookup("지금은 밖에서 연결할 수 없어요");
  }
}

}  // namespace orva
