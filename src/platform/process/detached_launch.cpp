#include "platform/process/detached_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace orva::DetachedLaunch {
namespace {

constexpr std::string_view kServiceSuffix = ".service";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The unified hierarchy's path ("0::/path"), or the systemd hierarchy's under cgroup v1.
std::optional<std::string_view> systemdCgroupPath(std::string_view text) {
  std::optional<std::string_view> found;
  while (!text.empty()) {
    const auto lineEnd = text.find('\n');
    const auto line = text.substr(0, lineEnd);
    text = lineEnd == std::string_view::npos ? std::string_view{} : text.substr(lineEnd + 1);
    const auto firstColon = line.find(':');
    const auto secondColon =
        line.find(':', firstColon == std::string_view::npos ? 0 : firstColon + 1);
    if (firstColon == std::string_view::npos || secondColon == std::string_view::npos) continue;
    const auto controllers = line.substr(firstColon + 1, secondColon - firstColon - 1);
    const auto path = line.substr(secondColon + 1);
    if (controllers == "name=systemd") return path;
    if (line.substr(0, firstColon) == "0" && controllers.empty()) found = path;
  }
  return found;
}

std::optional<std::filesystem::path> installedSystemdRun() {
  for (const char* candidate : {"/usr/bin/systemd-run", "/bin/systemd-run"}) {
    if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

std::string ownCgroupText() {
  std::ifstream file("/proc/self/cgroup");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    // The host blocks its termination signals and ignores SIGPIPE; a started program must not
    // inherit either, or it could not be ended by a signal.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

bool inUserService(std::string_view cgroupText) {
  const auto path = systemdCgroupPath(cgroupText);
  if (!path) return false;
  auto trimmed = *path;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '/')) {
    trimmed.remove_suffix(1);
  }
  const auto manager = trimmed.find("/user@");
  if (manager == std::string_view::npos) return false;
  const auto managerEnd = trimmed.find('/', manager + 1);
  // The manager's own unit (user@1000.service) is no service of the user's.
  if (managerEnd == std::string_view::npos) return false;
  const auto last = trimmed.substr(trimmed.rfind('/') + 1);
  return endsWith(last, kServiceSuffix);
}

std::vector<std::string> commandLine(std::vector<std::string> arguments,
                                     std::string_view ownCgroupText,
                                     const std::optional<std::filesystem::path>& systemdRun) {
  if (!systemdRun || !inUserService(ownCgroupText)) return arguments;
  std::vector<std::string> wrapped = {systemdRun->string(), "--user", "--scope", "--quiet",
                                      "--collect",          "--"};
  wrapped.insert(wrapped.end(), std::make_move_iterator(arguments.begin()),
                 std::make_move_iterator(arguments.end()));
  return wrapped;
}

std::variant<pid_t, std::error_code> start(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::make_error_code(std::errc::invalid_argument);
  const auto line = commandLine(arguments, ownCgroupText(), installedSystemdRun());
  std::vector<char*> argv;
  for (const auto& argument : line) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const SpawnSetup setup;
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, argv.front(), setup.actions(), setup.attributes(), argv.data(), environ);
  if (failed != 0) return std::error_code(failed, std::generic_category());
  return pid;
}

}  // namespace orva::DetachedLaunch
