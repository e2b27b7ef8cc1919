#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orva {

// Settings given on the command line as "-key value" pairs. They override the stored settings
// for this run only and are never written back.
class ArgumentDomain {
 public:
  ArgumentDomain() = default;

  // `arguments` excludes the program name. An argument that starts with one dash names a key and
  // the next argument is its value, whatever it looks like; anything else is skipped.
  static ArgumentDomain parse(std::span<const std::string> arguments);
  static ArgumentDomain parse(int argc, const char* const* argv);

  std::optional<std::string> value(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace orva
