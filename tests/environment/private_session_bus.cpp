/*
 * Runs a dbus-daemon and, on request, a gnome-keyring-daemon on it, with socket, homes and logs in
 * one directory. Startup polls until each daemon answers, and an exception on the way stops
 * whatever had started before it goes on to the caller. The keyring needs the bus address, so it
 * starts second and is stopped first. PrivateKeyringEnvironment puts that address into the
 * environment of the test program.
 */
#include "environment/private_session_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "environment/process_control.h"

namespace orva::test {
namespace {

constexpr auto kReadyWithin = std::chrono::seconds(20);
constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Started through setpriv, so the kernel ends the daemons if the test dies without cleaning up.
std::vector<std::string> tiedToThisProcess(std::vector<std::string> command) {
  // setpriv replaces itself with the command that follows, so the process id stays the same and
  // becomes the daemon's.
  command.insert(command.begin(), {"setpriv", "--pdeathsig", "TERM"});
  return command;
}

// A file that can't be opened reads as empty text, so waitUntil() can still report what was not
// ready.
std::string logOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The condition is tried before the clock is read, so it is checked at least once. The limit is
// only looked at between tries, and a slow one can carry the wait past it.
void waitUntil(const std::function<bool()>& ready, const std::string& what,
               const std::filesystem::path& log) {
  const auto giveUp = std::chrono::steady_clock::now() + kReadyWithin;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      throw std::runtime_error(what + " not ready; its log:\n" + logOf(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A connection of its own: GLib's shared session bus must not be opened before the test process
// points DBUS_SESSION_BUS_ADDRESS at this bus.
GDBusConnection* connectTo(const std::string& address) {
  // No error is asked for, so a failure shows only as null. With the message bus flag, GLib also
  // says hello to the bus before it returns, so a connection means that the daemon really answers.
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Any failure gives null, so a service that isn't on the bus yet looks the same as one that
// refuses; the caller simply tries again. The bus must not start the service itself, as that would
// be another daemon than the one under test.
GVariant* callQuietly(GDBusConnection* bus, const char* destination, const char* path,
                      const char* interface, const char* method, GVariant* parameters) {
  return g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
}

// The keyring is ready once it has made the "login" collection the default one.
bool keyringHasDefaultCollection(const std::string& address) {
  GDBusConnection* bus = connectTo(address);
  if (bus == nullptr) return false;
  bool ready = false;
  if (GVariant* reply = callQuietly(bus, kSecretsName, "/org/freedesktop/secrets",
                                    "org.freedesktop.Secret.Service", "ReadAlias",
                                    g_variant_new("(s)", "default"))) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // "/" means that no collection has the alias yet. The path points into the reply, so it is
    // compared before the reply is released.
    ready = std::string_view(path) != "/";
    g_variant_unref(reply);
  }
  // This runs again every 20 ms or so while waiting, so each try closes and releases its
  // connection instead of leaving them to pile up.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return ready;
}

// Connecting is the whole check, since connectTo() succeeds only after the bus has replied.
bool busAnswers(const std::string& address) {
  GDBusConnection* bus = connectTo(address);
  if (bus == nullptr) return false;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return true;
}

}  // namespace

void writeBusConfig(const std::string& type, const std::filesystem::path& socket,
                    const std::filesystem::path& file) {
  std::ofstream out(file);
  // The policy has to allow owning names as well as sending, because the keyring claims
  // org.freedesktop.secrets on this bus.
  out << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>)"
      << type << R"(</type>
  <listen>unix:path=)"
      << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

PrivateSessionBus::PrivateSessionBus(Keyring keyring) {
  try {
    startBus();
    if (keyring == Keyring::unlocked) startKeyring();
  } catch (...) {
    // The destructor doesn't run for an object whose constructor throws, so the daemons started so
    // far are stopped here.
    stopAll();
    throw;
  }
}

PrivateSessionBus::~PrivateSessionBus() { stopAll(); }

void PrivateSessionBus::stopAll() {
  // Newest first: the keyring before the bus it is on.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) stopProcess(*it);
  // stopDaemon() throws while a process is still listed. Clearing the list first keeps that from
  // happening in the destructor, where an exception would end the program.
  processes_.clear();
  stopDaemon();
}

void PrivateSessionBus::stopDaemon() {
  // Makes a second call do nothing, for example when the destructor runs after a test has stopped
  // the bus itself.
  if (daemon_ < 0) return;
  if (!processes_.empty()) throw std::logic_error("the keyring would go with its bus");
  stopProcess(daemon_);
  daemon_ = -1;
  std::error_code ignored;
  // The overload with an error code is used, so a socket file that is already gone doesn't throw.
  std::filesystem::remove(dir_ / "bus", ignored);
}

// Starts the bus again after stopDaemon(), at the same socket path and so at the same address. It
// brings back the bus alone, without a keyring, and does nothing while a daemon runs.
void PrivateSessionBus::startDaemon() {
  if (daemon_ < 0) startBus();
}

void PrivateSessionBus::startBus() {
  const auto socket = dir_ / "bus";
  const auto config = dir_ / "bus.conf";
  const auto log = dir_ / "bus.log";
  writeBusConfig("session", socket, config);
  // --nofork keeps the daemon in the process started here. If it went to the background, daemon_
  // would name a process that has already ended, and stopDaemon() would miss the real one.
  daemon_ = startProcess(tiedToThisProcess({"dbus-daemon", "--config-file=" + config.string(),
                                            "--nofork", "--nopidfile"}),
                         {}, -1, log);
  address_ = "unix:path=" + socket.string();
  waitUntil([&] { return busAnswers(address_); }, "private session bus", log);
}

void PrivateSessionBus::startKeyring() {
  const auto home = dir_ / "home";
  const auto runtime = dir_ / "runtime";
  std::filesystem::create_directories(home / ".local/share");
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime directory open to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const auto log = dir_ / "keyring.log";

  int pipeEnds[2];
  // Close-on-exec, so the daemon holds no write end and sees the end of the password.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The home and XDG paths lead into dir_, so the daemon works on the store there and not on the
  // user's own keyrings.
  const EnvironmentChanges environment = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"DBUS_SESSION_BUS_ADDRESS", address_},
      {"GNOME_KEYRING_CONTROL", std::nullopt},
      {"DISPLAY", std::nullopt},
  };
  // --unlock reads the password from standard input and, in an empty home, creates the "login"
  // collection with it and makes it the default: storing then never needs a prompt.
  try {
    processes_.push_back(startProcess(tiedToThisProcess({"gnome-keyring-daemon", "--foreground",
                                                         "--unlock", "--components=secrets"}),
                                      environment, pipeEnds[0], log));
  } catch (...) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Both pipe ends are closed before this, as nothing else would close them once the exception
    // leaves.
    throw;
  }
  ::close(pipeEnds[0]);
  const std::string_view password = kKeyringPassword;
  // A partial write counts as a failure too: a shortened password would create the collection
  // under another one than kKeyringPassword, and unlocking with that would fail later.
  const bool written = ::write(pipeEnds[1], password.data(), password.size()) ==
                       static_cast<ssize_t>(password.size());
  ::close(pipeEnds[1]);
  // The daemon is already in processes_, so the constructor's handler stops it when this or the
  // wait below throws.
  if (!written) throw std::runtime_error("cannot hand the keyring its password");
  waitUntil([&] { return keyringHasDefaultCollection(address_); }, "gnome-keyring-daemon", log);
}

void PrivateKeyringEnvironment::SetUp() {
  // A test child starts no bus and keeps the environment it was given. bus_ stays empty then, and
  // the reset in TearDown() does nothing.
  if (isTestChild()) return;
  bus_ = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Keyring::unlocked);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
}

void PrivateKeyringEnvironment::TearDown() { bus_.reset(); }

}  // namespace orva::test
