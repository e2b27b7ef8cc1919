#include "mock_desktop_buses.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "environment/process_control.h"

namespace orva::test {
namespace {

constexpr auto kReadyWithin = std::chrono::seconds(20);
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

struct FreeMessage {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, FreeMessage>;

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

bool hasOwner(sd_bus* bus, const char* name) {
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", name) < 0) {
    return false;
  }
  Message owned(reply);
  int has = 0;
  return sd_bus_message_read(reply, "b", &has) >= 0 && has != 0;
}

std::string readString(sd_bus_message* message) {
  const char* text = nullptr;
  if (sd_bus_message_read_basic(message, 's', &text) < 0) throw std::runtime_error("not a string");
  return text;
}

}  // namespace

MockDesktopBuses::Client::~Client() {
  if (bus) sd_bus_flush_close_unref(bus);
}

MockDesktopBuses::MockDesktopBuses(Services services)
    : savedSystemAddress_(environmentValue("DBUS_SYSTEM_BUS_ADDRESS")),
      savedSessionAddress_(environmentValue("DBUS_SESSION_BUS_ADDRESS")) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_.address().c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_.address().c_str(), 1);
  systemClient_.bus = connectTo(systemBus_.address());
  sessionClient_.bus = connectTo(sessionBus_.address());
  try {
    if (services.logind) {
      startMock({"--system", "--template", "logind"}, "DBUS_SYSTEM_BUS_ADDRESS",
                systemBus_.address(), kLogindName, systemClient_);
    }
    if (services.screenSaver) {
      startMock({"--session", "--template", ORVA_SCREEN_SAVER_MOCK}, "DBUS_SESSION_BUS_ADDRESS",
                sessionBus_.address(), kScreenSaverName, sessionClient_);
    }
  } catch (...) {
    for (const pid_t mock : mocks_) stopProcess(mock);
    throw;
  }
}

MockDesktopBuses::~MockDesktopBuses() {
  for (const pid_t mock : mocks_) stopProcess(mock);
  restore("DBUS_SYSTEM_BUS_ADDRESS", savedSystemAddress_);
  restore("DBUS_SESSION_BUS_ADDRESS", savedSessionAddress_);
}

void MockDesktopBuses::startMock(const std::vector<std::string>& arguments,
                                 const std::string& addressVariable, const std::string& address,
                                 const char* name, Client& client) {
  // Debian's python3 with its dbusmock, not whatever python a PATH may put first; tied to this
  // process so that the kernel ends it if the test dies.
  std::vector<std::string> command = {"setpriv",          "--pdeathsig", "TERM",
                                      "/usr/bin/python3", "-m",          "dbusmock"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto log = logs_ / (std::string(name) + ".log");
  const pid_t mock = startProcess(command, {{addressVariable, address}}, -1, log);
  mocks_.push_back(mock);
  const auto giveUp = std::chrono::steady_clock::now() + kReadyWithin;
  while (!hasOwner(client.bus, name)) {
    int status = 0;
    if (::waitpid(mock, &status, WNOHANG) == mock) {
      mocks_.pop_back();
      throw std::runtime_error(std::string(name) + " mock ended; its log:\n" + logOf(log));
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      throw std::runtime_error(std::string(name) + " mock not ready; its log:\n" + logOf(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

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

std::vector<MockDesktopBuses::Inhibitor> MockDesktopBuses::logindInhibitors() {
  Message reply(call(systemClient_, kLogindName, "/org/freedesktop/login1",
                     "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, nullptr));
  std::vector<Inhibitor> inhibitors;
  sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)");
  while (sd_bus_message_enter_container(reply.get(), 'r', "ssssuu") > 0) {
    Inhibitor inhibitor;
    inhibitor.what = readString(reply.get());
    inhibitor.who = readString(reply.get());
    inhibitor.why = readString(reply.get());
    inhibitor.mode = readString(reply.get());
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

std::size_t MockDesktopBuses::screenSaverCalls(const std::string& method) {
  Message reply(call(sessionClient_, kScreenSaverName, "/org/freedesktop/ScreenSaver",
                     kMockInterface, "GetMethodCalls", "s", method.c_str()));
  std::size_t calls = 0;
  sd_bus_message_enter_container(reply.get(), 'a', "(tav)");
  while (sd_bus_message_skip(reply.get(), "(tav)") > 0) ++calls;
  return calls;
}

bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace orva::test
