#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace orva::test {

// Sets an environment variable for as long as it lives and puts back what was there.
class EnvironmentValue {
 public:
  // A value of none unsets the variable for as long as this lives.
  EnvironmentValue(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentValue() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

}  // namespace orva::test
