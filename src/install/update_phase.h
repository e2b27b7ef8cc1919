#pragma once

#include <string>
#include <utility>
#include <variant>

#include "install/update_off.h"

namespace orva {

// What the self-update is doing.
struct UpdatePhase {
  // No updating, for the life of the process.
  struct Off {
    UpdateOff reason;
    friend bool operator==(const Off&, const Off&) = default;
  };
  // A verified copy waits to be installed; its title is "1.4 (57)".
  struct Ready {
    std::string title;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  // Nothing to do, also after a failed or cancelled attempt.
  struct Current {
    friend bool operator==(const Current&, const Current&) = default;
  };
  // The newest release speaks a phone protocol no phone spoke lately.
  struct WaitingForPhones {
    friend bool operator==(const WaitingForPhones&, const WaitingForPhones&) = default;
  };
  struct Downloading {
    friend bool operator==(const Downloading&, const Downloading&) = default;
  };
  // The server was asked to stop taking phones, or the copy is being swapped in.
  struct Installing {
    friend bool operator==(const Installing&, const Installing&) = default;
  };

  static UpdatePhase off(UpdateOff reason) { return {Off{reason}}; }
  static UpdatePhase ready(std::string title) { return {Ready{std::move(title)}}; }
  static UpdatePhase current() { return {Current{}}; }
  static UpdatePhase waitingForPhones() { return {WaitingForPhones{}}; }
  static UpdatePhase downloading() { return {Downloading{}}; }
  static UpdatePhase installing() { return {Installing{}}; }

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }

  std::variant<Off, Ready, Current, WaitingForPhones, Downloading, Installing> value;
  friend bool operator==(const UpdatePhase&, const UpdatePhase&) = default;
};

}  // namespace orva
