/*
 * Runs a system bus and an avahi-daemon for one test, with their sockets, settings and logs in one
 * folder. The bus has to be started first, because the daemon and the clients are pointed at its
 * socket. Each daemon gets mounts of its own, and either a new network or that of a neighbour,
 * which puts two daemons on one link. The processes are kept by pid and ended by the destructor.
 */
#include "private_mdns_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "environment/private_session_bus.h"

extern char** environ;

namespace orva::mdns::test {
namespace {

using namespace std::chrono_literals;

constexpr int kBusStartMillis = 10'000;
constexpr auto kAvahiStart = 15s;

// Loopback is the interface a new network namespace has, and avahi leaves it out unless it is
// listed here.
const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
)";

// Brings up loopback, puts the test's folders over /run (where avahi-daemon keeps its pid file)
// and over the static services folder, then becomes avahi-daemon.
const char* kAvahiWrapper = R"(ip link set lo up || exit 1
mount --bind "$1" /run || exit 1
if [ -d /etc/avahi/services ]; then mount --bind "$2" /etc/avahi/services || exit 1; fi
exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$3"
)";

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that does not exist reads as empty, so a caller polling a log simply tries again.
  return {std::istreambuf_iterator<char>(in), {}};
}

// A true result has also reaped the child. Its pid may then be reused and must not be signalled or
// waited for again.
bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

PrivateMdnsDaemon::PrivateMdnsDaemon(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

PrivateMdnsDaemon::~PrivateMdnsDaemon() {
  // The bus goes last, after the processes that are connected to it.
  for (pid_t& client : clients_) stop(client);
  stop(avahi_);
  stop(bus_);
}

// Depends on the folder alone, so a test can put the address in a child's environment before any
// bus runs there.
std::string PrivateMdnsDaemon::busAddress(const std::filesystem::path& folder) {
  return "unix:path=" + (folder / "system-bus.socket").string();
}

bool PrivateMdnsDaemon::startBus() {
  const auto config = folder_ / "system-bus.conf";
  orva::test::writeBusConfig("system", folder_ / "system-bus.socket", config);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  // The bus prints its address once it listens.
  bus_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                "--print-address"},
               ready[1], "system-bus.log");
  // With our copy closed, a bus that dies closes the last write end: poll wakes, read gives 0, and
  // the start fails at once instead of after ten seconds.
  close(ready[1]);
  pollfd waiting{.fd = ready[0], .events = POLLIN, .revents = 0};
  char byte = 0;
  const bool started =
      bus_ > 0 && poll(&waiting, 1, kBusStartMillis) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  return started;
}

// True means only that a process was started; waitUntilAvahiRuns() tells when the daemon is ready.
bool PrivateMdnsDaemon::startAvahi(const PrivateMdnsDaemon* neighbour) {
  const auto run = folder_ / "run";
  const auto services = folder_ / "no-static-services";
  const auto config = folder_ / "avahi-daemon.conf";
  std::filesystem::create_directories(run / "avahi-daemon");
  std::filesystem::create_directories(services);
  writeFile(config, kAvahiConfig);
  std::vector<std::string> command;
  if (neighbour != nullptr) {
    // The neighbour's pid leads to its network because each wrapper replaces itself by exec, so
    // the pid stays the same up to the daemon. The neighbour must therefore be running already.
    command = {"nsenter",       "--net=/proc/" + std::to_string(neighbour->avahi_) + "/ns/net",
               "unshare",       "--mount",
               "--propagation", "private"};
  } else {
    // Private propagation keeps the wrapper's bind mounts from showing up outside.
    command = {"unshare", "--net", "--mount", "--propagation", "private"};
  }
  // "avahi-wrapper" fills $0, so the paths after it arrive as $1, $2 and $3.
  command.insert(command.end(), {"sh", "-c", kAvahiWrapper, "avahi-wrapper", run.string(),
                                 services.string(), config.string()});
  // Each run has its own log, avahi-daemon-1.log and then avahi-daemon-2.log, so the startup line
  // of an earlier run is not taken for that of this one.
  avahi_ = spawn(command, -1, "avahi-daemon-" + std::to_string(++avahiRuns_) + ".log");
  return avahi_ > 0;
}

bool PrivateMdnsDaemon::waitUntilAvahiRuns() {
  const auto log = folder_ / ("avahi-daemon-" + std::to_string(avahiRuns_) + ".log");
  const auto deadline = std::chrono::steady_clock::now() + kAvahiStart;
  while (readFile(log).find("Server startup complete") == std::string::npos) {
    if (exited(avahi_)) {
      // Already reaped, so stop() must not signal this pid.
      avahi_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void PrivateMdnsDaemon::stopAvahi() { stop(avahi_); }

// Does not wait for the client or report how it ended. One such as avahi-publish has to keep
// running to hold its service, so clients stay until the destructor.
bool PrivateMdnsDaemon::runClient(const std::vector<std::string>& arguments) {
  const pid_t client =
      spawn(arguments, -1, arguments.front() + "-" + std::to_string(clients_.size()) + ".log");
  if (client > 0) clients_.push_back(client);
  return client > 0;
}

// Arguments and environment are built before the fork, since allocating memory in the child could
// deadlock on a lock another thread held. A negative `output` sends standard output to the log as
// well.
pid_t PrivateMdnsDaemon::spawn(const std::vector<std::string>& arguments, int output,
                               const std::string& log) {
  const int logFile = open((folder_ / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Everything started here talks to this bus, whatever this process's own variable says.
  std::vector<std::string> entries{"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress(folder_)};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) continue;
    entries.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on. The process goes when the test process does,
    // however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, no signal would come; the changed parent pid
    // shows that.
    if (getppid() != parent) _exit(127);
    // The copies made by dup2 lose the close-on-exec flag, so these two stay open in the new
    // program.
    dup2(output >= 0 ? output : logFile, STDOUT_FILENO);
    dup2(logFile, STDERR_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(logFile);
  return child;
}

void PrivateMdnsDaemon::stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // Blocks until the process is gone, so a daemon can be started again right after. A signal only
  // restarts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Makes a second stop() do nothing.
  pid = -1;
}

}  // namespace orva::mdns::test
