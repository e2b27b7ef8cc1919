// The screen-fit policy's texts and the status its outcomes give the phone.

#include <algorithm>
#include <array>
#include <utility>

#include "displays/screen_fit_policy.h"

namespace orva {

namespace {

using Policy = ScreenFitPolicy;
using State = FitStatus::State;

// Read in both directions, by textOf() and valueOf(), so a text may appear once: with a duplicate,
// valueOf() would return the earlier row for both. A new case needs a row here, or its text comes
// out empty.
constexpr std::array<std::pair<Policy::Stop, std::string_view>, 5> kStopTexts{{
    {Policy::Stop::ownerLeft, "ownerLeft"},
    {Policy::Stop::released, "released"},
    {Policy::Stop::revoked, "revoked"},
    {Policy::Stop::sleep, "sleep"},
    {Policy::Stop::displayEnded, "displayEnded"},
}};

// The texts serve the log and also reasonFromText(), so rewording one changes which strings that
// method accepts.
constexpr std::array<std::pair<Policy::Reason, std::string_view>, 9> kReasonTexts{{
    {Policy::Reason::turnedOff, "phone turned it off"},
    {Policy::Reason::refit, "refit"},
    {Policy::Reason::shapesMatch, "shapes match"},
    {Policy::Reason::phoneGone, "phone did not come back"},
    {Policy::Reason::revoked, "revoked at the Mac"},
    {Policy::Reason::sleep, "Mac going to sleep"},
    {Policy::Reason::displayEnded, "macOS ended it"},
    {Policy::Reason::displaysChanged, "the monitors changed"},
    {Policy::Reason::notAsMade, "not as it was made"},
}};

// Looked up by the numeric value of State, so the order has to follow the enum's; a case inserted
// in the middle of only one of them would shift the names after it.
constexpr std::array<std::string_view, 7> kStateNames{"unsupported", "off",    "working", "on",
                                                      "notNeeded",   "failed", "offByMac"};

// A value without a row gives an empty view. The view points at a string literal and stays valid
// after the call.
template <class Value, std::size_t count>
std::string_view textOf(const std::array<std::pair<Value, std::string_view>, count>& table,
                        Value value) {
  for (const auto& [known, text] : table) {
    if (known == value) return text;
  }
  return {};
}

// The match is exact and case-sensitive: "sleep" finds its case, while "Sleep" gives none.
template <class Value, std::size_t count>
std::optional<Value> valueOf(const std::array<std::pair<Value, std::string_view>, count>& table,
                             std::string_view text) {
  for (const auto& [value, known] : table) {
    if (known == text) return value;
  }
  return std::nullopt;
}

std::string_view stateName(State state) {
  const auto index = static_cast<std::size_t>(state);
  // The cast to an unsigned type turns a negative value into a huge one, so this one comparison
  // guards both ends of the array.
  return index < kStateNames.size() ? kStateNames[index] : std::string_view("unknown");
}

// Clamped before narrowing, since the cast alone would wrap: 70000 becomes 65535 and not 4464, and
// -1 becomes 0 and not 65535.
std::uint16_t wireSide(std::int64_t side) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(side, 0, 65535));
}

}  // namespace

std::string_view ScreenFitPolicy::text(Stop stop) { return textOf(kStopTexts, stop); }

std::optional<ScreenFitPolicy::Stop> ScreenFitPolicy::stopFromText(std::string_view text) {
  return valueOf(kStopTexts, text);
}

std::string_view ScreenFitPolicy::text(Reason reason) { return textOf(kReasonTexts, reason); }

std::optional<ScreenFitPolicy::Reason> ScreenFitPolicy::reasonFromText(std::string_view text) {
  return valueOf(kReasonTexts, text);
}

FitStatus ScreenFitPolicy::Outcome::status() const {
  if (const auto* fitted = std::get_if<Fitted>(&value)) {
    return {.state = State::on,
            .width = wireSide(fitted->size.width),
            .height = wireSide(fitted->size.height)};
  }
  if (const auto* ended = std::get_if<Ended>(&value)) {
    // An end without a state reaches the phone as failed, whereas description() keeps it apart in
    // the log as a plain "ended".
    return {.state = ended->state.value_or(State::failed), .width = 0, .height = 0};
  }
  if (std::holds_alternative<NotNeeded>(value)) {
    return {.state = State::notNeeded, .width = 0, .height = 0};
  }
  if (std::holds_alternative<Unsupported>(value)) {
    return {.state = State::unsupported, .width = 0, .height = 0};
  }
  // Failed has no branch of its own and falls through to here.
  return {.state = State::failed, .width = 0, .height = 0};
}

std::string ScreenFitPolicy::Outcome::description() const {
  if (const auto* fitted = std::get_if<Fitted>(&value)) {
    return "fitted " + fitted->size.description();
  }
  if (const auto* ended = std::get_if<Ended>(&value)) {
    if (!ended->state) return "ended";
    return "ended (" + std::string(stateName(*ended->state)) + ")";
  }
  if (std::holds_alternative<NotNeeded>(value)) return "notNeeded";
  if (std::holds_alternative<Unsupported>(value)) return "unsupported";
  return "failed";
}

}  // namespace orva
