#pragma once

#include <cstdint>
#include <exception>

namespace orva {

// Why a SOAP action on a router failed. Thrown by the UPnP client's actions only.
class UPnPError : public std::exception {
 public:
  enum class Kind {
    action,       // the router refused with a UPnP error code (`code`)
    badAnswer,    // the router answered with something that is no usable SOAP answer
    unreachable,  // the HTTP exchange itself failed: no connection, time-out, transport error
  };

  static UPnPError action(std::int64_t code) { return UPnPError(Kind::action, code); }
  static UPnPError badAnswer() { return UPnPError(Kind::badAnswer, 0); }
  static UPnPError unreachable() { return UPnPError(Kind::unreachable, 0); }

  Kind kind() const { return kind_; }
  // The router's code for `action`, 0 otherwise.
  std::int64_t code() const { return code_; }

  const char* what() const noexcept override;

  friend bool operator==(const UPnPError& a, const UPnPError& b) {
    return a.kind_ == b.kind_ && a.code_ == b.code_;
  }

 private:
  UPnPError(Kind kind, std::int64_t code) : kind_(kind), code_(code) {}

  Kind kind_;
  std::int64_t code_;
};

}  // namespace orva
