#pragma once

#include <string>

#include "protocol/qr_window.h"

namespace orva {

// How the server judged a phone's hello: which key the phone proved, or why it was refused.
class LoginVerdict {
 public:
  enum class Kind {
    device,    // the key of the paired phone `deviceID()`
    ticket,    // the open QR ticket, now lent to this login as `taken()`
    reject,    // refused; the phone hears `notice()`, or nothing when it is empty
    password,  // the key derived from the access password
  };

  static LoginVerdict device(std::string deviceID) {
    return LoginVerdict(Kind::device, std::move(deviceID), {}, {});
  }
  static LoginVerdict ticket(QRWindow::Taken taken) {
    return LoginVerdict(Kind::ticket, {}, taken, {});
  }
  static LoginVerdict reject(std::string notice) {
    return LoginVerdict(Kind::reject, {}, {}, std::move(notice));
  }
  static LoginVerdict password() { return LoginVerdict(Kind::password, {}, {}, {}); }

  Kind kind() const { return kind_; }
  bool isReject() const { return kind_ == Kind::reject; }
  const std::string& deviceID() const { return deviceID_; }
  const QRWindow::Taken& taken() const { return taken_; }
  const std::string& notice() const { return notice_; }

  friend bool operator==(const LoginVerdict&, const LoginVerdict&) = default;

 private:
  LoginVerdict(Kind kind, std::string deviceID, QRWindow::Taken taken, std::string notice)
      : kind_(kind), deviceID_(std::move(deviceID)), taken_(taken), notice_(std::move(notice)) {}

  Kind kind_;
  std::string deviceID_;
  QRWindow::Taken taken_;
  std::string notice_;
};

}  // namespace orva
