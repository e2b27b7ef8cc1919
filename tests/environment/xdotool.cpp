/*
 * Drives the xdotool program, one process per call, and turns its printed text into window ids and
 * rectangles. The public methods build the arguments and hand them to run(), which starts the
 * program on displayName_, waits for it and reads the log it wrote. Anything that does not parse
 * is left out or turns the answer into nothing, so a caller sees no half-read values.
 */
#include "environment/xdotool.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "environment/process_control.h"

namespace orva::x11::test {
namespace {

// xdotool search exits with 1 when no window matched: an empty answer, not a failure.
constexpr int kNothingFound = 1;

template <class Number>
std::optional<Number> numberIn(const std::string& text) {
  // The whole text has to be the number: "" and "12 " give nothing. A sign depends on the type:
  // "-5" is read as std::int32_t but refused as the unsigned WindowID, since from_chars takes no
  // minus there.
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `--shell` prints NAME=value lines.
std::map<std::string, std::string> shellValues(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Split at the first '=', so "A=b=c" gives "b=c" for A. A repeated name keeps its last value,
    // and lines without '=' are skipped.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace

std::vector<Xdotool::WindowID> Xdotool::windowsOfClass(const std::string& className,
                                                       bool mappedOrNot) {
  return search("--classname", className, mappedOrNot);
}

std::vector<Xdotool::WindowID> Xdotool::windowsTitled(const std::string& titlePattern,
                                                      bool mappedOrNot) {
  return search("--name", titlePattern, mappedOrNot);
}

std::vector<Xdotool::WindowID> Xdotool::search(const std::string& how, const std::string& what,
                                               bool mappedOrNot) {
  std::vector<std::string> arguments = {"search"};
  if (!mappedOrNot) arguments.push_back("--onlyvisible");
  arguments.insert(arguments.end(), {how, what});
  const auto output = run(arguments);
  std::vector<WindowID> windows;
  if (!output) return windows;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    // A line that is not a plain decimal id is passed over rather than failing the search.
    if (const auto window = numberIn<WindowID>(line)) windows.push_back(*window);
  }
  return windows;
}

std::optional<ScreenRect> Xdotool::geometry(WindowID window) {
  const auto output = run({"getwindowgeometry", "--shell", std::to_string(window)});
  if (!output) return std::nullopt;
  // Not const because operator[] is used below: a missing name yields an empty string, which
  // numberIn refuses, so an incomplete answer becomes nothing instead of a zero.
  auto values = shellValues(*output);
  const auto x = numberIn<std::int32_t>(values["X"]);
  const auto y = numberIn<std::int32_t>(values["Y"]);
  const auto width = numberIn<std::int32_t>(values["WIDTH"]);
  const auto height = numberIn<std::int32_t>(values["HEIGHT"]);
  if (!x || !y || !width || !height) return std::nullopt;
  return ScreenRect{*x, *y, *width, *height};
}

bool Xdotool::click(ScreenPoint point) {
  // One process does both steps in order, so the click comes after the synced move.
  return run({"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y), "click",
              "1"})
      .has_value();
}

bool Xdotool::wheelDown(ScreenPoint point, int notches) {
  // X reports the wheel as buttons: 5 turns it towards the user.
  return run({"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y), "click",
              "--repeat", std::to_string(notches), "--delay", "20", "5"})
      .has_value();
}

std::optional<std::string> Xdotool::run(const std::vector<std::string>& arguments) {
  // The counter gives the runs of this object separate logs, starting with xdotool-1.out.
  const auto log = scratch_ / ("xdotool-" + std::to_string(++runs_) + ".out");
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  int status = -1;
  try {
    status = orva::test::waitForExit(
        orva::test::startProcess(command, {{"DISPLAY", displayName_}}, -1, log));
  } catch (const std::runtime_error&) {
    // A program that cannot be started looks the same to callers as one that failed.
    return std::nullopt;
  }
  std::ifstream file(log);
  std::string output{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::filesystem::remove(log);
  // Status 1 is forgiven for "search" alone; from the other commands it counts as a failure.
  if (status == 0 || (status == kNothingFound && arguments.front() == "search")) return output;
  return std::nullopt;
}

}  // namespace orva::x11::test
