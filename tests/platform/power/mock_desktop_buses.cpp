/*
 * Runs private system and session buses with python-dbusmock processes on them, and points the
 * process's two bus address variables there so that code under test connects to the mocks. The
 * constructor opens one client connection per bus, lists the wanted mocks, then starts each and
 * waits until it owns its name. After that, tests steer the mocks and read their records through
 * those same connections, mostly over the mock's control interface. Failed calls become exceptions
 * carrying the bus error or the mock's log. The destructor ends the processes and restores the
 * variables.
 */
#include "mock_desktop_buses.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <variant>

#include "environment/process_control.h"

namespace orva::test {
namespace {

// Applies to each mock separately, counted from the start of its process.
constexpr auto kReadyWithin = std::chrono::seconds(20);
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Lets unique_ptr drop the one reference that a reply carries, also when parsing throws halfway.
struct FreeMessage {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, FreeMessage>;

// Keeps "unset" apart from "set but empty", so that restore can bring back either state. The text
// is copied because a later setenv may invalidate the pointer.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::string logOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens a connection to an explicit address, independent of the environment and of connections the
// code under test makes. The caller owns the result. Being a bus client makes sd-bus say Hello to
// the daemon, without which the daemon would not route its calls.
sd_bus* connectTo(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new failed");
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    throw std::runtime_error("cannot connect to the test bus at " + address);
  }
  return bus;
}

// Asks the bus daemon itself, so it works before the named service is there. A failed call counts
// as "no owner", which lets startMock simply ask again.
bool hasOwner(sd_bus* bus, const char* name) {
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name) < 0) {
    return false;
  }
  Message owned(reply);
  // sd-bus stores a D-Bus boolean as an int; a C++ bool would be too small for what it writes.
  int has = 0;
  return sd_bus_message_read(reply, "b", &has) >= 0 && has != 0;
}

// Returns a copy, since the text sd-bus hands out lives inside the message and ends with it. Each
// call moves the read position on by one, so callers must read fields in signature order.
std::string readString(sd_bus_message* message) {
  const char* text = nullptr;
  if (sd_bus_message_read_basic(message, 's', &text) < 0) throw std::runtime_error("not a string");
  return text;
}

// Wraps the value in a D-Bus variant whose inner type follows the C++ alternative: true goes out
// as "b", a uint32 7 as "u" and text as "s". Returns the sd-bus result, negative on failure, for
// the caller's chain of checks.
int appendVariant(sd_bus_message* message, const MockDesktopBuses::Value& value) {
  if (const auto* flag = std::get_if<bool>(&value)) {
    return sd_bus_message_append(message, "v", "b", static_cast<int>(*flag));
  }
  if (const auto* number = std::get_if<std::uint32_t>(&value)) {
    return sd_bus_message_append(message, "v", "u", *number);
  }
  return sd_bus_message_append(message, "v", "s", std::get<std::string>(value).c_str());
}

// A JSON value as the portal mock reads its parameters.
nlohmann::json jsonOf(const MockDesktopBuses::Value& value) {
  return std::visit([](const auto& inside) { return nlohmann::json(inside); }, value);
}

// Builds the JSON text for dbusmock's --parameters option. A colour scheme that is not set is left
// out altogether, not sent as null, so the template can tell it was not given.
std::string portalParameters(const MockDesktopBuses::Portal& portal) {
  nlohmann::json parameters = {{"read-one", portal.readOne},
                               {"nested-read", portal.nestedRead},
                               {"answers", portal.answers},
                               {"inhibit", portal.inhibit}};
  if (portal.colorScheme) parameters["color-scheme"] = jsonOf(*portal.colorScheme);
  return parameters.dump();
}

// Sends a prepared call and waits for its answer, failing the test's setup when there is none.
void callMock(sd_bus* bus, sd_bus_message* request, const char* what) {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, which is a C compound literal
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(bus, request, 0, &error, &reply);
  // The request is given up here whether or not the call worked, so callers must not touch or
  // release it afterwards.
  sd_bus_message_unref(request);
  Message owned(reply);
  if (result < 0) {
    // The text belongs to the error, so it is copied before the error is freed.
    const std::string why = error.message ? error.message : "no answer";
    sd_bus_error_free(&error);
    throw std::runtime_error(std::string(what) + " failed: " + why);
  }
}

}  // namespace

// The pointer is null after stopSessionBus, which has already closed that connection. Otherwise
// what is still queued is sent before closing.
MockDesktopBuses::Client::~Client() {
  if (bus) sd_bus_flush_close_unref(bus);
}

MockDesktopBuses::MockDesktopBuses(Services services, std::optional<Portal> portal,
                                   std::optional<UPower> upower)
    : savedSystemAddress_(environmentValue("DBUS_SYSTEM_BUS_ADDRESS")),
      savedSessionAddress_(environmentValue("DBUS_SESSION_BUS_ADDRESS")) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_.address().c_str(), 1);
  // The connections come before the mocks, because startMock uses them to see whether a name has
  // been taken.
  systemClient_.bus = connectTo(systemBus_.address());
  sessionClient_.bus = connectTo(sessionBus_.address());
  // From here to the try block mocks are only described, not started; no process exists yet that a
  // failure would have to end.
  if (services.logind) logindMock_ = Mock{{"--system", "--template", "logind"}, kLogindName};
  if (upower) {
    const nlohmann::json parameters = {{"OnBattery", upower->onBattery}};
    upowerMock_ =
        Mock{{"--system", "--template", "upower", "--parameters", parameters.dump()}, kUPowerName};
  }
  if (services.screenSaver) {
    sessionMocks_.push_back(
        {{"--session", "--template", ORVA_SCREEN_SAVER_MOCK}, kScreenSaverName});
  }
  if (portal) {
    sessionMocks_.push_back({{"--session", "--template", ORVA_DESKTOP_PORTAL_MOCK, "--parameters",
                              portalParameters(*portal)},
                             kPortalName});
    // inhibitServices_ records which services can be asked for inhibits. Its order, portal first,
    // then GNOME session, then power management, is the order desktopInhibits reports in.
    if (portal->inhibit) inhibitServices_.emplace_back(kPortalName);
  }
  if (services.gnomeSession) {
    sessionMocks_.push_back(
        {{"--session", "--template", ORVA_GNOME_SESSION_MOCK}, kGnomeSessionName});
    inhibitServices_.emplace_back(kGnomeSessionName);
  }
  if (services.powerManagement) {
    sessionMocks_.push_back(
        {{"--session", "--template", ORVA_POWER_MANAGEMENT_MOCK}, kPowerManagementName});
    inhibitServices_.emplace_back(kPowerManagementName);
  }
  // A constructor that throws never gets its destructor run, so processes already started have to
  // be ended here before the error goes on. Mocks not yet reached are skipped by their process
  // number.
  try {
    if (logindMock_) {
      startMock(*logindMock_, "DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address(), systemClient_);
    }
    if (upowerMock_) {
      startMock(*upowerMock_, "DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address(), systemClient_);
    }
    startSessionMocks();
  } catch (...) {
    stopSessionBus();
    if (logindMock_) endMock(*logindMock_);
    if (upowerMock_) endMock(*upowerMock_);
    throw;
  }
}

MockDesktopBuses::~MockDesktopBuses() {
  for (const Mock& mock : sessionMocks_) {
    // Mocks ended by stopSessionBus carry -1 and are passed over.
    if (mock.process > 0) stopProcess(mock.process);
  }
  if (logindMock_) endMock(*logindMock_);
  if (upowerMock_) endMock(*upowerMock_);
  restore("DBUS_SYSTEM_BUS_ADDRESS", savedSystemAddress_);
  restore("DBUS_SESSION_BUS_ADDRESS", savedSessionAddress_);
}

void MockDesktopBuses::startSessionMocks() {
  for (Mock& mock : sessionMocks_) {
    startMock(mock, "DBUS_SESSION_BUS_ADDRESS", sessionBus_.address(), sessionClient_);
  }
}

// Starts one mock and returns once it owns its bus name, as calls made earlier would find nobody
// there. Throws, with the mock's log, if the process ends first or the time runs out. On a timeout
// the process number stays set, so the constructor's cleanup can still end it.
void MockDesktopBuses::startMock(Mock& mock, const std::string& addressVariable,
                                 const std::string& address, Client& client) {
  // Debian's python3 with its dbusmock, not whatever python a PATH may put first; tied to this
  // process so that the kernel ends it if the test dies.
  std::vector<std::string> command = {"setpriv",          "--pdeathsig", "TERM",
                                      "/usr/bin/python3", "-m",          "dbusmock"};
  command.insert(command.end(), mock.arguments.begin(), mock.arguments.end());
  const auto log = logs_ / (std::string(mock.name) + ".log");
  mock.process = startProcess(command, {{addressVariable, address}}, -1, log);
  const auto giveUp = std::chrono::steady_clock::now() + kReadyWithin;
  while (!hasOwner(client.bus, mock.name)) {
    int status = 0;
    // Looks without blocking, so a mock that fails at startup is reported at once instead of after
    // the full wait. A match also reaps the child; its number may then be reused by the system and
    // must be forgotten.
    if (::waitpid(mock.process, &status, WNOHANG) == mock.process) {
      mock.process = -1;
      throw std::runtime_error(std::string(mock.name) + " mock ended; its log:\n" + logOf(log));
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      throw std::runtime_error(std::string(mock.name) + " mock not ready; its log:\n" + logOf(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks the mock to send a signal with a single argument, through its EmitSignal method. The
// service decides both the connection and the object path: logind is reached on the system bus,
// the screen saver at its own path on the session bus, and other names at the portal's path.
void MockDesktopBuses::emitSignal(const std::string& service, const std::string& interface,
                                  const std::string& member, const Value& argument) {
  const bool onSystemBus = service == kLogindName;
  const char* path = onSystemBus                   ? "/org/freedesktop/login1"
                     : service == kScreenSaverName ? "/org/freedesktop/ScreenSaver"
                                                   : kPortalPath;
  Client& client = onSystemBus ? systemClient_ : sessionClient_;
  sd_bus_message* request = nullptr;
  // EmitSignal takes the signal's signature as text and its arguments as an array of variants. For
  // true that is "b" and an array holding one boolean variant; the two must agree.
  const char* signature = std::holds_alternative<bool>(argument)            ? "b"
                          : std::holds_alternative<std::uint32_t>(argument) ? "u"
                                                                            : "s";
  int result = sd_bus_message_new_method_call(client.bus, &request, service.c_str(), path,
                                              kMockInterface, "EmitSignal");
  if (result >= 0) {
    result = sd_bus_message_append(request, "sss", interface.c_str(), member.c_str(), signature);
  }
  if (result >= 0) result = sd_bus_message_open_container(request, 'a', "v");
  if (result >= 0) result = appendVariant(request, argument);
  if (result >= 0) result = sd_bus_message_close_container(request);
  // Each step above runs only if the one before succeeded, so one check covers them all. The
  // request may still be null here, which sd_bus_message_unref accepts.
  if (result < 0) {
    sd_bus_message_unref(request);
    throw std::runtime_error("cannot build EmitSignal");
  }
  callMock(client.bus, request, "EmitSignal");
}

void MockDesktopBuses::prepareForSleep(bool sleeping) {
  emitSignal(kLogindName, "org.freedesktop.login1.Manager", "PrepareForSleep", sleeping);
}

// Changes the property through the mock's UpdateProperties. Needs a mock requested at
// construction, and throws otherwise.
void MockDesktopBuses::setOnBattery(bool onBattery) {
  if (!upowerMock_) throw std::runtime_error("no UPower mock on the system bus");
  sd_bus_message* request = nullptr;
  int result =
      sd_bus_message_new_method_call(systemClient_.bus, &request, kUPowerName,
                                     "/org/freedesktop/UPower", kMockInterface, "UpdateProperties");
  if (result >= 0) {
    // kUPowerName serves twice: as the bus name above and here as the interface owning the
    // property. The 1 is the number of dictionary entries that follow, here OnBattery alone.
    result = sd_bus_message_append(request, "sa{sv}", kUPowerName, 1, "OnBattery", "b",
                                   static_cast<int>(onBattery));
  }
  if (result < 0) {
    sd_bus_message_unref(request);
    throw std::runtime_error("cannot build UpdateProperties");
  }
  callMock(systemClient_.bus, request, "UpdateProperties");
}

// Finds the running description of a system bus mock by its bus name. Session services are not
// looked up, so asking for one throws.
MockDesktopBuses::Mock& MockDesktopBuses::systemMock(const std::string& service) {
  if (service == kLogindName && logindMock_) return *logindMock_;
  if (service == kUPowerName && upowerMock_) return *upowerMock_;
  throw std::runtime_error("no mock of " + service + " on the system bus");
}

// Makes a system service hang rather than vanish, so that a caller runs into its own timeout
// instead of an immediate "no such service" error. The hung mark tells endMock to wake the process
// first.
void MockDesktopBuses::stopAnswering(const std::string& service) {
  Mock& mock = systemMock(service);
  // Stopped, it keeps its connection and its name: calls queue up unanswered.
  if (::kill(mock.process, SIGSTOP) == 0) mock.hung = true;
}

void MockDesktopBuses::endMock(Mock& mock) {
  // Makes a second call harmless. It also keeps 0 and -1 away from kill, which would take them as
  // a whole group of processes.
  if (mock.process <= 0) return;
  // A stopped process would take the end signal only when it runs again.
  if (mock.hung) ::kill(mock.process, SIGCONT);
  stopProcess(mock.process);
  mock.process = -1;
}

// Sets a portal setting through the mock's SetSetting. The value travels as a variant, so its type
// on the bus follows the C++ type passed in.
void MockDesktopBuses::changePortalSetting(const std::string& nameSpace, const std::string& key,
                                           const Value& value) {
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(sessionClient_.bus, &request, kPortalName,
                                              kPortalPath, kMockInterface, "SetSetting");
  if (result >= 0) result = sd_bus_message_append(request, "ss", nameSpace.c_str(), key.c_str());
  if (result >= 0) result = appendVariant(request, value);
  if (result < 0) {
    sd_bus_message_unref(request);
    throw std::runtime_error("cannot build SetSetting");
  }
  callMock(sessionClient_.bus, request, "SetSetting");
}

// Takes the session side down: mocks first, then the client connection, then the daemon. The
// system bus and its mocks stay up. The mock descriptions are kept, so startSessionBus can start
// the same set again.
void MockDesktopBuses::stopSessionBus() {
  for (Mock& mock : sessionMocks_) {
    if (mock.process > 0) stopProcess(mock.process);
    mock.process = -1;
  }
  if (sessionClient_.bus) sd_bus_close_unref(sessionClient_.bus);
  // Cleared so that neither Client's destructor nor a second stop closes the connection again.
  sessionClient_.bus = nullptr;
  sessionBus_.stopDaemon();
}

// Call it after stopSessionBus: it stores a new connection without closing an old one. The mocks
// start as new processes from their original arguments, so settings changed in the earlier ones
// are not carried over.
void MockDesktopBuses::startSessionBus() {
  sessionBus_.startDaemon();
  sessionClient_.bus = connectTo(sessionBus_.address());
  startSessionMocks();
}

// Calls a method with one string argument, or with none when signature is null, and waits for the
// reply. The caller owns the returned message and wraps it in Message. Throws on an error reply or
// when no answer comes.
sd_bus_message* MockDesktopBuses::call(Client& client, const char* destination, const char* path,
                                       const char* interface, const char* method,
                                       const char* signature, const char* argument) {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, which is a C compound literal
  sd_bus_message* reply = nullptr;
  const int result = signature ? sd_bus_call_method(client.bus, destination, path, interface,
                                                    method, &error, &reply, signature, argument)
                               : sd_bus_call_method(client.bus, destination, path, interface,
                                                    method, &error, &reply, nullptr);
  if (result < 0) {
    const std::string why = error.message ? error.message : "no answer";
    sd_bus_error_free(&error);
    throw std::runtime_error(std::string(method) + " failed: " + why);
  }
  return reply;
}

// Reads the real ListInhibitors method of the logind interface, not a mock control call. Each
// entry is four strings and two numbers.
std::vector<MockDesktopBuses::Inhibitor> MockDesktopBuses::logindInhibitors() {
  Message reply(call(systemClient_, kLogindName, "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, nullptr));
  std::vector<Inhibitor> inhibitors;
  sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)");
  // Entering a struct gives a positive result while entries remain and 0 at the end of the array,
  // so an empty list skips the loop.
  while (sd_bus_message_enter_container(reply.get(), 'r', "ssssuu") > 0) {
    Inhibitor inhibitor;
    inhibitor.what = readString(reply.get());
    inhibitor.who = readString(reply.get());
    inhibitor.why = readString(reply.get());
    inhibitor.mode = readString(reply.get());
    // The user and process numbers are not kept, but must be passed over: sd-bus refuses to leave
    // a struct that has unread fields.
    sd_bus_message_skip(reply.get(), "uu");
    sd_bus_message_exit_container(reply.get());
    inhibitors.push_back(std::move(inhibitor));
  }
  return inhibitors;
}

std::vector<MockDesktopBuses::ScreenSaverInhibit> MockDesktopBuses::screenSaverInhibits() {
  Message reply(call(sessionClient_, kScreenSaverName, "/org/freedesktop/ScreenSaver",
                     kMockInterface, "ListInhibits", nullptr, nullptr));
  std::vector<ScreenSaverInhibit> inhibits;
  sd_bus_message_enter_container(reply.get(), 'a', "(uss)");
  while (sd_bus_message_enter_container(reply.get(), 'r', "uss") > 0) {
    ScreenSaverInhibit inhibit{};
    sd_bus_message_read_basic(reply.get(), 'u', &inhibit.cookie);
    inhibit.application = readString(reply.get());
    inhibit.reason = readString(reply.get());
    sd_bus_message_exit_container(reply.get());
    inhibits.push_back(std::move(inhibit));
  }
  return inhibits;
}

// Asks each service that was set up to take inhibits and joins the answers into one list, each
// entry marked with the service it came from. With no such service the list is empty and no call
// is made.
std::vector<MockDesktopBuses::DesktopInhibit> MockDesktopBuses::desktopInhibits() {
  std::vector<DesktopInhibit> inhibits;
  for (const std::string& service : inhibitServices_) {
    const char* path = service == kPortalName         ? kPortalPath
                       : service == kGnomeSessionName ? "/org/gnome/SessionManager"
                                                      : "/org/freedesktop/PowerManagement/Inhibit";
    Message reply(call(sessionClient_, service.c_str(), path, kMockInterface, "ListInhibits",
                       nullptr, nullptr));
    sd_bus_message_enter_container(reply.get(), 'a', "(us)");
    while (sd_bus_message_enter_container(reply.get(), 'r', "us") > 0) {
      DesktopInhibit inhibit{service, 0, {}};
      sd_bus_message_read_basic(reply.get(), 'u', &inhibit.flags);
      inhibit.reason = readString(reply.get());
      sd_bus_message_exit_container(reply.get());
      inhibits.push_back(std::move(inhibit));
    }
  }
  return inhibits;
}

std::size_t MockDesktopBuses::screenSaverCalls(const std::string& method) {
  return sessionMethodCalls(kScreenSaverName, "/org/freedesktop/ScreenSaver", method);
}

std::size_t MockDesktopBuses::portalInhibitCalls() {
  return sessionMethodCalls(kPortalName, kPortalPath, "Inhibit");
}

// Counts the calls the mock has recorded for one method on one object. GetMethodCalls gives a time
// and the arguments for each call; these are skipped over, since only the number of entries
// matters.
std::size_t MockDesktopBuses::sessionMethodCalls(const char* service, const char* path,
                                                 const std::string& method) {
  Message reply(
      call(sessionClient_, service, path, kMockInterface, "GetMethodCalls", "s", method.c_str()));
  std::size_t calls = 0;
  sd_bus_message_enter_container(reply.get(), 'a', "(tav)");
  while (sd_bus_message_skip(reply.get(), "(tav)") > 0) ++calls;
  return calls;
}

// Polls until the condition holds, for about ten seconds at most. It is tested before the clock is
// looked at, so a condition already true returns at once without sleeping. The callback runs on
// the caller's thread and may run many times.
bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace orva::test
