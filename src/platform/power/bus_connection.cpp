#include "platform/power/bus_connection.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orva {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t microseconds(std::chrono::nanoseconds span) {
  const auto count = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  return count > 0 ? static_cast<std::uint64_t>(count) : 1;  // 0 would mean sd-bus's default
}

std::string errnoText(int negativeErrno) { return std::strerror(-negativeErrno); }

bool nobodyAnswersFor(const sd_bus_error& error) {
  return sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_METHOD,
                                SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE);
}

BusCallError callFailure(int result, const sd_bus_error& error, const char* method) {
  const std::string why = sd_bus_error_is_set(&error) && error.message != nullptr
                              ? std::string(error.message)
                              : errnoText(result);
  const auto description = fmt::format("{}: {}", method, why);
  if (result == -ETIMEDOUT || sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY)) {
    return {BusCallError::Kind::timedOut, description};
  }
  if (nobodyAnswersFor(error)) return {BusCallError::Kind::noService, description};
  if (sd_bus_error_is_set(&error)) return {BusCallError::Kind::refused, description};
  return {BusCallError::Kind::unreachable, description};
}

std::string_view kindName(BusCallError::Kind kind) {
  switch (kind) {
    case BusCallError::Kind::unreachable: return "bus unreachable";
    case BusCallError::Kind::noService: return "not offered";
    case BusCallError::Kind::refused: return "refused";
    case BusCallError::Kind::timedOut: return "no answer";
  }
  return "failed";
}

}  // namespace

std::string BusCallError::summary() const {
  return fmt::format("{} ({})", description, kindName(kind));
}

BusConnection::BusConnection(Bus bus, std::chrono::milliseconds timeout)
    : bus_(bus), timeout_(timeout) {}

BusConnection::~BusConnection() { drop(); }

BusConnection::Result BusConnection::call(const char* destination, const char* path,
                                          const char* interface, const char* method,
                                          const Arguments& arguments) {
  auto opened = connection();
  if (auto* failed = std::get_if<BusCallError>(&opened)) return std::move(*failed);
  sd_bus* bus = std::get<sd_bus*>(opened);

  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus, &request, destination, path, interface, method);
  Reply requestOwner(request);
  if (result >= 0 && arguments) result = arguments(request);
  if (result < 0) {
    return BusCallError{BusCallError::Kind::refused,
                        fmt::format("{}: cannot build the call: {}", method, errnoText(result))};
  }

  sd_bus_error error{};  // SD_BUS_ERROR_NULL, which is a C compound literal
  sd_bus_message* reply = nullptr;
  result = sd_bus_call(bus, request, microseconds(timeout_), &error, &reply);
  if (result >= 0) return Reply(reply);
  BusCallError failure = callFailure(result, error, method);
  sd_bus_error_free(&error);
  if (sd_bus_is_open(bus) <= 0) {
    drop();  // the next call connects anew
    failure.kind = BusCallError::Kind::unreachable;
  }
  return failure;
}

std::variant<sd_bus*, BusCallError> BusConnection::connection() {
  if (connection_ != nullptr && sd_bus_is_open(connection_) > 0) return connection_;
  drop();
  auto made = connect();
  if (auto* bus = std::get_if<sd_bus*>(&made)) connection_ = *bus;
  return made;
}

std::variant<sd_bus*, BusCallError> BusConnection::connect() const {
  const char* name = bus_ == Bus::system ? "system bus" : "session bus";
  sd_bus* bus = nullptr;
  int result = bus_ == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (result < 0) {
    return BusCallError{BusCallError::Kind::unreachable,
                        fmt::format("cannot reach the {}: {}", name, errnoText(result))};
  }
  // Opening only starts the greeting. sd-bus would finish it inside the first call with no
  // bound of ours, so a bus daemon that accepts and never answers is waited out here.
  const auto giveUp = Clock::now() + timeout_;
  while ((result = sd_bus_is_ready(bus)) == 0) {
    result = sd_bus_process(bus, nullptr);
    if (result > 0) continue;
    const auto left = giveUp - Clock::now();
    if (result >= 0 && left <= Clock::duration::zero()) result = -ETIMEDOUT;
    if (result >= 0) result = sd_bus_wait(bus, microseconds(left));
    if (result < 0) break;
  }
  if (result < 0) {
    sd_bus_close_unref(bus);
    const auto kind =
        result == -ETIMEDOUT ? BusCallError::Kind::timedOut : BusCallError::Kind::unreachable;
    return BusCallError{kind, fmt::format("cannot reach the {}: {}", name, errnoText(result))};
  }
  return bus;
}

void BusConnection::drop() {
  // Closed without flushing: a peer that stopped reading must not hold us up.
  if (connection_ != nullptr) sd_bus_close_unref(connection_);
  connection_ = nullptr;
}

}  // namespace orva
