#include "platform/process/process_look.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

namespace orva::ProcessLook {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

std::optional<pid_t> pidNamed(std::string_view name) {
  pid_t pid = 0;
  const char* end = name.data() + name.size();
  const auto [stop, problem] = std::from_chars(name.data(), end, pid);
  if (problem != std::errc{} || stop != end || pid <= 0) return std::nullopt;
  return pid;
}

std::filesystem::path procEntry(pid_t pid, const char* name) {
  return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

std::optional<std::string> statTextOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat(procEntry(pid, "stat"));
  std::string text;
  if (!stat || !std::getline(stat, text)) return std::nullopt;
  return text;
}

// The fields after the command name, which sits in parentheses and may itself hold blanks and
// parentheses: the state (field 3) is the first of them.
std::optional<std::string_view> fieldsAfterName(std::string_view statText) {
  const auto close = statText.rfind(')');
  if (close == std::string_view::npos || close + 2 >= statText.size()) return std::nullopt;
  if (statText[close + 1] != ' ') return std::nullopt;
  return statText.substr(close + 2);
}

// Field 22, the start time, is the 20th after the state.
constexpr int kStartFieldAfterState = 19;

}  // namespace

std::vector<pid_t> allPIDs() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    if (const auto pid = pidNamed(entry->path().filename().native())) pids.push_back(*pid);
  }
  return pids;
}

std::optional<char> stateIn(std::string_view statText) {
  const auto fields = fieldsAfterName(statText);
  if (!fields) return std::nullopt;
  return fields->front();
}

std::optional<char> stateOf(pid_t pid) {
  const auto text = statTextOf(pid);
  if (!text) return std::nullopt;
  return stateIn(*text);
}

std::optional<std::uint64_t> startTicksIn(std::string_view statText) {
  auto rest = fieldsAfterName(statText);
  if (!rest) return std::nullopt;
  for (int skipped = 0; skipped < kStartFieldAfterState; ++skipped) {
    const auto blank = rest->find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest->remove_prefix(blank + 1);
  }
  const auto field = rest->substr(0, rest->find_first_of(" \n"));
  std::uint64_t ticks = 0;
  const char* end = field.data() + field.size();
  const auto [stop, problem] = std::from_chars(field.data(), end, ticks);
  if (field.empty() || problem != std::errc{} || stop != end) return std::nullopt;
  return ticks;
}

std::optional<std::uint64_t> startTicksOf(pid_t pid) {
  const auto text = statTextOf(pid);
  if (!text) return std::nullopt;
  return startTicksIn(*text);
}

bool isAlive(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM: the process exists but belongs to someone else.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // 'Z' ended and waits for its parent; 'X' is being taken away.
  const auto state = stateOf(pid);
  return !state || (*state != 'Z' && *state != 'X');
}

std::optional<std::filesystem::path> startedFrom(pid_t pid) {
  const auto state = stateOf(pid);
  if (!state || *state == 'Z' || *state == 'X') return std::nullopt;
  std::error_code error;
  auto path = std::filesystem::read_symlink(procEntry(pid, "exe"), error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> executableOf(pid_t pid) {
  auto path = startedFrom(pid);
  if (!path) return std::nullopt;
  const std::string_view text = path->native();
  if (text.size() >= kDeletedMark.size() &&
      text.substr(text.size() - kDeletedMark.size()) == kDeletedMark) {
    return std::nullopt;
  }
  return path;
}

}  // namespace orva::ProcessLook
