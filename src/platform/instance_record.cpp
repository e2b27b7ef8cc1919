#include "platform/instance_record.h"

#include <charconv>
#include <system_error>

namespace orva {
namespace {

template <class Number>
std::optional<Number> positiveRecordDecimal(std::string_view text) {
  Number value{};
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

// The value of the line that starts with `key` and a blank, and moves `text` past the line.
std::optional<std::string_view> takeRecordLine(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ') {
    return std::nullopt;
  }
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}

}  // namespace

std::string InstanceRecord::text() const {
  return "pid " + std::to_string(pid) + "\nstart " + std::to_string(startTicks) + "\nbundle " +
         bundle.string() + "\n";
}

std::optional<InstanceRecord> InstanceRecord::parse(std::string_view text) {
  const auto pidText = takeRecordLine(text, "pid");
  const auto startText = takeRecordLine(text, "start");
  if (!pidText || !startText) return std::nullopt;
  const auto pid = positiveRecordDecimal<pid_t>(*pidText);
  const auto start = positiveRecordDecimal<std::uint64_t>(*startText);
  if (!pid || !start) return std::nullopt;
  constexpr std::string_view kBundleKey = "bundle ";
  if (!text.starts_with(kBundleKey) || !text.ends_with('\n')) return std::nullopt;
  std::filesystem::path bundle(text.substr(kBundleKey.size(), text.size() - kBundleKey.size() - 1));
  if (!bundle.is_absolute()) return std::nullopt;
  return InstanceRecord{*pid, *start, std::move(bundle)};
}

}  // namespace orva
