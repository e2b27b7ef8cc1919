#pragma once

#include <string>

namespace orva {

// The modal alerts of the move offer, behind an interface so that tests can answer them.
class AppMoveAlert {
 public:
  enum class Answer {
    confirm,  // the first button
    later,    // the second button
    closed,   // any other ending: the alert went away without an answer
  };

  virtual ~AppMoveAlert() = default;

  // Brings the program to the front and asks, with `confirm` as the default button.
  virtual Answer ask(const std::string& title, const std::string& detail,
                     const std::string& confirm, const std::string& later) = 0;
  // Tells that the move failed, with the platform's single button.
  virtual void tellFailure(const std::string& title, const std::string& detail) = 0;
};

}  // namespace orva
