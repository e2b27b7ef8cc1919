#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orva {

// Holds advisory notices back until the phone shows the computer's screen (its first frame
// acknowledgement), so the user sees them over the picture; then lets each through at once.
// While closed, a text already waiting is not queued twice.
struct NoticeGate {
  bool open = false;
  std::vector<std::string> held;

  // What to send now.
  std::vector<std::string> advise(std::string text) {
    if (open) return {std::move(text)};
    for (const auto& waiting : held) {
      if (waiting == text) return {};
    }
    held.push_back(std::move(text));
    return {};
  }

  // Opens the gate; what was held, in order. Nothing once open.
  std::vector<std::string> pictureSeen() {
    if (open) return {};
    open = true;
    return std::exchange(held, {});
  }

  friend bool operator==(const NoticeGate&, const NoticeGate&) = default;
};

}  // namespace orva
