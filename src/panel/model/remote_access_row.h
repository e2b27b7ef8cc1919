#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "panel/model/mac_menu_actions.h"
#include "panel/model/mac_menu_state.h"
#include "platform/text/texts.h"
#include "values/outside_status.h"

namespace orva {

// The panel's card for connecting from outside: the switch, and one or two lines that sum up
// where access from outside stands, with at most one button for the likeliest fix. Drawn from
// the snapshot alone; the view turns tones, icons and the paper into fonts, drawings and
// palette roles.
struct RemoteAccessRow {
  enum class Tone { neutral, good, warning };
  // Drawn before a line's text: the pen check for good news, the warning badge for trouble.
  enum class Icon { none, check, warningBadge };
  // The card's paper: the palette's card, or its warning paper when the user should look.
  enum class Paper { card, warning };

  // The row's own callback that opens the details at the remote-access block; it is not in
  // the action table.
  struct ShowDetails {
    friend bool operator==(const ShowDetails&, const ShowDetails&) = default;
  };

  struct Button {
    std::string title;
    std::variant<ShowDetails, std::function<void()> MacMenuActions::*> target;

    void press(const MacMenuActions& actions, const std::function<void()>& showDetails) const;
    friend bool operator==(const Button&, const Button&) = default;
  };

  struct Line {
    std::string text;  // shown as it is, never looked up again
    Tone tone = Tone::neutral;
    Icon icon = Icon::none;
    std::optional<Button> button;
    friend bool operator==(const Line&, const Line&) = default;
  };

  std::string switchTitle;
  bool isOn = false;  // the switch's state; the globe is lit with it
  // Off with no phone that could come in stays off; on can always be switched off. Turning it
  // calls `setRemoteEnabled` with the new value.
  bool switchEnabled = false;
  Paper paper = Paper::card;
  std::vector<Line> lines;

  static RemoteAccessRow of(const MacMenuState& state, const Texts& texts);
  // The row's few words for a problem, by what the phone is told of it; the details carry the
  // problem's full text.
  static std::string shortProblem(OutsideState state, const Texts& texts);

  friend bool operator==(const RemoteAccessRow&, const RemoteAccessRow&) = default;
};

}  // namespace orva
