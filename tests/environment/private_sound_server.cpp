/*
 * Runs a PulseAudio with its own runtime, configuration and state folders under a temporary
 * directory, and publishes its address once the socket accepts a connection. The constructor
 * starts the process and polls the socket; the destructor stops whatever was started. A start that
 * fails or takes too long throws nothing: address_ just stays empty, so callers check it and can
 * read log() for the reason.
 */
#include "environment/private_sound_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "environment/process_control.h"

namespace orva::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);

// Whether something accepts connections on the socket yet.
bool accepts(const std::filesystem::path& socketPath) {
  // A real connection is tried because a socket file can exist before or after anything listens on
  // it.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the copy leaves out the last byte, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(probe);
  return connected;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer() {
  const auto runtime = dir_ / "runtime";
  std::filesystem::create_directories(runtime);
  // Mode 0700 replaces whatever the umask gave; it keeps other users from the socket below, which
  // asks for no cookie.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const auto socketPath = runtime / "pulse" / "native";
  // setpriv ties the server to this process: the kernel ends it if the test dies unannounced.
  const std::vector<std::string> arguments = {
      "setpriv",
      "--pdeathsig",
      "TERM",
      "pulseaudio",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "-n",
      "--log-target=stderr",
      "--realtime=no",
      "--high-priority=no",
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath.string(),
      "--load=module-null-sink sink_name=speakers rate=48000"};
  const EnvironmentChanges changes = {
      {"HOME", dir_.path().string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"XDG_CONFIG_HOME", (dir_ / "config").string()},
      {"XDG_STATE_HOME", (dir_ / "state").string()},
      // A bus address that leads nowhere: without one the server would launch a session bus.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()},
      {"DISPLAY", std::nullopt},
      {"PULSE_SERVER", std::nullopt},
      {"PULSE_RUNTIME_PATH", std::nullopt},
  };
  try {
    pid_ = startProcess(arguments, changes, -1, dir_ / "pulseaudio.log");
  } catch (const std::runtime_error&) {
    // pid_ is still -1 here, so the destructor has nothing to stop.
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(socketPath)) {
      // Set only after a successful connection, so a non-empty address means the server has
      // answered once. On a timeout pid_ remains set and the destructor still ends the process.
      address_ = "unix:" + socketPath.string();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PrivateSoundServer::~PrivateSoundServer() {
  if (pid_ > 0) stopProcess(pid_);
}

std::string PrivateSoundServer::log() const {
  std::ostringstream text;
  // A log file that cannot be opened gives an empty string.
  text << std::ifstream(dir_ / "pulseaudio.log").rdbuf();
  return text.str();
}

}  // namespace orva::test
