/*
 * Collects "-key value" pairs into a map in one pass and answers lookups from it.
 */
#include "platform/settings/argument_domain.h"

#include <vector>

namespace orva {
namespace {

bool namesKey(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-' && argument[1] != '-';
}

}  // namespace

ArgumentDomain ArgumentDomain::parse(std::span<const std::string> arguments) {
  ArgumentDomain domain;
  // Stopping at i + 1 drops a last key that has no value, and an empty list never enters the loop.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (!namesKey(arguments[i])) continue;
    domain.values_.insert_or_assign(arguments[i].substr(1), arguments[i + 1]);
    // Stepping over the value keeps it from being read as a key: "-a -b c" gives a = "-b" and
    // skips "c".
    ++i;
  }
  return domain;
}

ArgumentDomain ArgumentDomain::parse(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse(arguments);
}

std::optional<std::string> ArgumentDomain::value(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

}  // namespace orva
