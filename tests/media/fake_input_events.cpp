#include "fake_input_events.h"

#include <fmt/format.h>

#include <utility>

namespace orva::test {

FakeInputEvents::FakeInputEvents() {
  // Letters and digits at made-up keycodes, upper-case letters one level up.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    keyboard[static_cast<std::uint32_t>(letter)] = {keycodeOf(letter), 0};
    keyboard[static_cast<std::uint32_t>(letter - 'a' + 'A')] = {keycodeOf(letter), 1};
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    keyboard[static_cast<std::uint32_t>(digit)] = {keycodeOf(digit), 0};
  }
  keyboard[' '] = {65, 0};
  keyboard['!'] = {keycodeOf('1'), 1};
  keyboard[Keysym::shiftL] = {kShiftL, 0};
  keyboard[Keysym::shiftR] = {kShiftR, 0};
  keyboard[Keysym::controlL] = {kControlL, 0};
  keyboard[Keysym::controlR] = {kControlR, 0};
  keyboard[Keysym::altL] = {kAltL, 0};
  keyboard[Keysym::returnKey] = {kReturn, 0};
  keyboard[Keysym::tab] = {kTab, 0};
  keyboard[Keysym::up] = {kUp, 0};
  keyboard[Keysym::home] = {kHome, 0};
  // The euro sign on AltGr, which Shift alone cannot reach.
  keyboard[0x20ac] = {keycodeOf('e'), 2};
}

std::uint8_t FakeInputEvents::keycodeOf(char character) {
  if (character >= 'a' && character <= 'z') return static_cast<std::uint8_t>(140 + character - 'a');
  return static_cast<std::uint8_t>(170 + character - '0');
}

bool FakeInputEvents::record(std::string line) {
  if (!working) return false;
  events_.push_back(std::move(line));
  return true;
}

bool FakeInputEvents::moveTo(x11::ScreenPoint point) {
  return record(fmt::format("move {},{}", point.x, point.y));
}

bool FakeInputEvents::button(int button, bool down) {
  return record(fmt::format("button {} {}", button, down ? "down" : "up"));
}

bool FakeInputEvents::scroll(const x11::PixelScroll& scroll) {
  if (!working) return false;
  scrolls_.push_back(scroll);
  return record(fmt::format("scroll {},{} phase {} momentum {}", scroll.dx, scroll.dy,
                            scroll.scrollPhase, scroll.momentumPhase));
}

std::optional<x11::KeyPosition> FakeInputEvents::findKey(std::uint32_t keysym) {
  ++lookups;
  auto found = keyboard.find(keysym);
  if (!working || found == keyboard.end()) return std::nullopt;
  return found->second;
}

bool FakeInputEvents::key(std::uint8_t keycode, bool down) {
  return record(fmt::format("key {} {}", keycode, down ? "down" : "up"));
}

std::vector<std::uint8_t> FakeInputEvents::lendKeys(std::span<const std::uint32_t> keysyms) {
  std::vector<std::uint8_t> lent;
  std::string line = "lend";
  for (std::size_t i = 0; i < keysyms.size() && i < spareKeys; ++i) {
    lent.push_back(static_cast<std::uint8_t>(kFirstSpare + i));
    line += fmt::format(" {}={:#x}", lent.back(), keysyms[i]);
  }
  if (!record(line)) return {};
  return lent;
}

void FakeInputEvents::finishTyping() { record("finish typing"); }

std::vector<std::string> FakeInputEvents::take() {
  scrolls_.clear();
  return std::exchange(events_, {});
}

std::vector<x11::PixelScroll> FakeInputEvents::takeScrolls() {
  events_.clear();
  return std::exchange(scrolls_, {});
}

bool FakeDesktopActions::toggleShowDesktop() {
  calls.push_back("show desktop");
  return windowManagerSupports;
}

bool FakeDesktopActions::switchWorkspace(int step) {
  calls.push_back(fmt::format("workspace {:+}", step));
  return windowManagerSupports;
}

std::optional<std::string> FakeDesktopActions::selectNextInputSource() {
  calls.push_back("next input source");
  return nextSource;
}

}  // namespace orva::test
