#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orva {

// Why a call over D-Bus got no answer. Typed so that callers tell "nobody offers this" (normal
// on many desktops) from real failures.
struct BusCallError {
  enum class Kind {
    unreachable,  // the bus itself could not be reached
    noService,    // nobody on the bus owns the name, or the object lacks the method
    refused,      // the service answered with an error
    timedOut,     // no answer within the bound
  };
  Kind kind;
  std::string description;

  // Nobody there to ask: a desktop without the service, or without the bus. Common, and no fault
  // of the desktop's, so worth a notice rather than an error line.
  bool nobodyToAsk() const { return kind == Kind::noService || kind == Kind::unreachable; }
  // The description and what kind of failure it was, for a log line.
  std::string summary() const;
};

// One connection to the system or the session bus, for a few short calls made from the main
// queue: connecting and every call are bounded, so a bus that hangs costs seconds, never the
// program. Opened on first use and again after it broke. Not thread-safe.
class BusConnection {
 public:
  enum class Bus { system, session };

  struct FreeMessage {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
  };
  using Reply = std::unique_ptr<sd_bus_message, FreeMessage>;
  using Result = std::variant<Reply, BusCallError>;
  // Appends the call's arguments; a negative errno on failure.
  using Arguments = std::function<int(sd_bus_message*)>;

  BusConnection(Bus bus, std::chrono::milliseconds timeout);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  Result call(const char* destination, const char* path, const char* interface, const char* method,
              const Arguments& arguments = {});

 private:
  std::variant<sd_bus*, BusCallError> connection();
  std::variant<sd_bus*, BusCallError> connect() const;
  void drop();

  Bus bus_;
  std::chrono::milliseconds timeout_;
  sd_bus* connection_ = nullptr;
};

}  // namespace orva
