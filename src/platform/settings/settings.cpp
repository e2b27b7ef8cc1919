/*
 * Loads one JSON object at construction, serves typed lookups from it and tries to rewrite the
 * whole file when a setting changes. Lookups go through value(), which asks the launch arguments
 * first and the stored object second; the typed readers then convert what it returns. set() and
 * remove() change the object under lock_ and call save() while still holding it, so file writes
 * follow the order of the changes. What load() leaves in loadProblem_ decides whether save() may
 * write at all.
 */
#include "platform/settings/settings.h"

#include <charconv>
#include <cmath>

#include "platform/file_io.h"
#include "platform/log/logger.h"
#include "platform/xdg_paths.h"

namespace orva {
namespace {

const Logger& log() {
  static const Logger logger(LogCategory::app);
  return logger;
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Demanding that the whole text was consumed refuses partial matches: "12px" stops after 12 and
  // gives nothing, as do "" and " 12", since from_chars skips no leading space.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> toBoolean(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (!value.is_string()) return std::nullopt;
  const auto text = lowercase(value.get<std::string>());
  if (text == "yes" || text == "true" || text == "1") return true;
  if (text == "no" || text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<std::int64_t> toInteger(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_float()) {
    // The fraction is dropped towards zero, so 2.9 gives 2 and -2.9 gives -2. The limit lies just
    // under 2^63 (about 9.223e18), because casting a double outside the range of int64 is
    // undefined.
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Strings are stricter than numbers here: the number 5.7 reads as 5, but the text "5.7" leaves
  // ".7" unconsumed and gives nothing.
  if (value.is_string()) return parseNumber<std::int64_t>(value.get<std::string>());
  return std::nullopt;
}

std::optional<double> toNumber(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) return parseNumber<double>(value.get<std::string>());
  return std::nullopt;
}

std::string timestamp() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::time_t time = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

std::filesystem::path Settings::defaultFile() { return XdgPaths::config() / "settings.json"; }

Settings::Settings(std::filesystem::path file, ArgumentDomain arguments)
    : file_(std::move(file)), arguments_(std::move(arguments)) {
  load();
}

// Runs from the constructor alone, before another thread can share the object, so it writes
// stored_ and loadProblem_ without taking lock_. On every early return stored_ stays the empty
// object.
void Settings::load() {
  std::error_code error;
  const auto contents = readWholeFile(file_, error);
  // loadProblem_ stays empty here, which lets the first save create the file.
  if (error == std::errc::no_such_file_or_directory) return;  // first run: nothing stored yet
  if (!contents) {
    loadProblem_ = LoadProblem{LoadProblem::Kind::unreadable, file_, error.message()};
    log().error("settings file is unreadable: {}", error.message());
    return;
  }
  auto document = nlohmann::json::parse(*contents, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return keepCorruptFileAside("not valid JSON");
  // An array such as [1] parses but is refused, because stored_ must stay an object: indexing an
  // array by key in set() would throw.
  if (!document.is_object()) return keepCorruptFileAside("not a JSON object");
  stored_ = std::move(document);
}

void Settings::keepCorruptFileAside(std::string detail) {
  auto aside = file_;
  aside += ".corrupt-" + timestamp();
  std::error_code error;
  std::filesystem::rename(file_, aside, error);
  if (error) {
    // It could not be moved: leave it alone rather than write over what may still be recovered.
    loadProblem_ =
        LoadProblem{LoadProblem::Kind::unreadable, file_, detail + "; " + error.message()};
    log().error("settings file is corrupt and could not be kept aside: {}", error.message());
    return;
  }
  // The corrupt kind does not block save(): the rename has freed the original path for a new file.
  // The log line below reads the detail from loadProblem_ because it has been moved out of the
  // parameter.
  loadProblem_ = LoadProblem{LoadProblem::Kind::corrupt, aside, std::move(detail)};
  log().error("settings file was corrupt ({}); kept it as {}", loadProblem_->detail,
              aside.string());
}

std::optional<nlohmann::json> Settings::value(std::string_view key) const {
  if (auto argument = arguments_.value(key)) return nlohmann::json(std::move(*argument));
  // arguments_ is const and was read without the lock; stored_ can change under other threads. The
  // result is a copy made before the lock is released, so callers hold no reference into stored_.
  std::lock_guard lock(lock_);
  const auto found = stored_.find(key);
  if (found == stored_.end()) return std::nullopt;
  return *found;
}

std::optional<bool> Settings::boolean(std::string_view key) const {
  const auto stored = value(key);
  return stored ? toBoolean(*stored) : std::nullopt;
}

std::optional<std::int64_t> Settings::integer(std::string_view key) const {
  const auto stored = value(key);
  return stored ? toInteger(*stored) : std::nullopt;
}

std::optional<double> Settings::number(std::string_view key) const {
  const auto stored = value(key);
  return stored ? toNumber(*stored) : std::nullopt;
}

std::optional<std::string> Settings::string(std::string_view key) const {
  const auto stored = value(key);
  // No conversion to text: a stored 5 gives nothing here, while "5" from the command line is
  // already a string.
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

bool Settings::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(lock_);
  stored_[std::string(key)] = std::move(value);
  return save();
}

bool Settings::remove(std::string_view key) {
  std::lock_guard lock(lock_);
  // Removing an absent key succeeds without touching the file, even when saving is blocked.
  if (stored_.erase(std::string(key)) == 0) return true;
  return save();
}

// Text that came in as broken UTF-8 is stored with U+FFFD in place of the broken bytes rather
// than failing the whole save.
std::string Settings::serialized() const {
  return stored_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Callers must already hold lock_; it is not recursive, so taking it again here would deadlock.
bool Settings::save() {
  // After an unreadable load stored_ holds just this run's changes, and writing them would replace
  // contents that were never seen.
  if (loadProblem_ && loadProblem_->kind == LoadProblem::Kind::unreadable) {
    log().error("settings not saved: the settings file could not be read at start");
    return false;
  }
  if (const auto error = writeFileAtomically(file_, serialized())) {
    log().error("settings not saved: {}", error.message());
    return false;
  }
  return true;
}

}  // namespace orva
