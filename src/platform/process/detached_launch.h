#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace orva {

// Starts a program that must outlive this process and must not hold on to anything of it: a
// session of its own, standard input, output and error on /dev/null, no other descriptor (an
// inherited listening socket would keep the port from the next copy of the host), and the signal
// mask and dispositions a fresh program expects. When this process runs as a systemd user
// service, whose leftovers systemd ends together with it, the program starts in a transient scope
// unit of its own instead. The caller does not wait for it.
namespace DetachedLaunch {

// The program's id, or why it could not start. `arguments` begins with the program's absolute
// path.
std::variant<pid_t, std::error_code> start(const std::vector<std::string>& arguments);

// Whether a /proc/<pid>/cgroup text places the process in a service of a systemd user manager
// (user@<uid>.service/.../<name>.service), rather than in a scope or outside systemd.
bool inUserService(std::string_view cgroupText);

// The command line that starts `arguments` detached: as it is, or inside
// `systemd-run --user --scope` when this process is in a user service and systemd-run is there.
std::vector<std::string> commandLine(std::vector<std::string> arguments,
                                     std::string_view ownCgroupText,
                                     const std::optional<std::filesystem::path>& systemdRun);

}  // namespace DetachedLaunch
}  // namespace orva
