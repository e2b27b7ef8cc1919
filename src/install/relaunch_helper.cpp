#include "install/relaunch_helper.h"

#include "platform/process/detached_launch.h"

namespace orva {
namespace {

// Waits while the process exists, at most 600 rounds of 0.1 s. kill -0 also succeeds on a process
// that has ended but is not yet reaped (its parent may be a program that never reaps), so the
// state letter after the last ") " of /proc/$1/stat ends the wait too when it is Z.
constexpr const char* kWaitForTheProcess =
    "i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 600 ]; do "
    "s=; read -r s 2>/dev/null <\"/proc/$1/stat\"; s=${s##*') '}; "
    "[ \"${s%% *}\" = Z ] && break; "
    "/bin/sleep 0.1; i=$((i+1)); done; ";

// Starts the bundle's program in a new session with nothing of the shell's open. setsid -f cannot
// tell a failed start, so the program is looked for first.
constexpr const char* kStartTheCopy =
    "{ [ -x \"$2/orva-host\" ] && /usr/bin/setsid -f \"$2/orva-host\" </dev/null >/dev/null "
    "2>&1; }";

}  // namespace

const std::string& RelaunchHelper::script(Retry retry) {
  static const std::string once = std::string(kWaitForTheProcess) + kStartTheCopy;
  static const std::string withRetry = std::string(kWaitForTheProcess) + kStartTheCopy +
                                       " || { /bin/sleep 2; " + kStartTheCopy + "; }";
  return retry == Retry::none ? once : withRetry;
}

std::variant<ProcessId, std::error_code> RelaunchHelper::start(
    Retry retry, ProcessId waitFor, const std::filesystem::path& bundle) {
  return DetachedLaunch::start(
      {"/bin/sh", "-c", script(retry), "sh", std::to_string(waitFor), bundle.string()});
}

}  // namespace orva
