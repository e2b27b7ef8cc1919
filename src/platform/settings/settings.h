#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings/argument_domain.h"

namespace orva {

// The user's settings: one JSON object in a file of its own, written atomically on every change,
// with launch arguments laid over it for the run. Safe to use from any thread.
class Settings {
 public:
  // Why the stored settings could not be used when they were opened.
  struct LoadProblem {
    enum class Kind {
      corrupt,     // not a JSON object; the file was moved aside to `keptAt` and we start empty
      unreadable,  // could not be read at all; it stays where it is and is never written over
    };
    Kind kind;
    std::filesystem::path keptAt;
    std::string detail;
  };

  // ~/.config/<bundle id>/settings.json, following XDG_CONFIG_HOME.
  static std::filesystem::path defaultFile();

  explicit Settings(std::filesystem::path file, ArgumentDomain arguments = {});

  // Typed readers. A value of another type converts where the conversion is plain (the string
  // "5000" from a launch argument reads as the integer 5000, "YES" as true); otherwise nothing.
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  // The value as stored (or as given on the command line, as a string).
  std::optional<nlohmann::json> value(std::string_view key) const;

  // Stores a value and saves the file; false when it could not be saved (the change still holds
  // for this run). A launch argument for the same key keeps overriding it.
  bool set(std::string_view key, nlohmann::json value);
  bool remove(std::string_view key);

  const std::optional<LoadProblem>& loadProblem() const { return loadProblem_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  void load();
  void keepCorruptFileAside(std::string detail);
  std::string serialized() const;
  bool save();

  const std::filesystem::path file_;
  const ArgumentDomain arguments_;
  std::optional<LoadProblem> loadProblem_;
  mutable std::mutex lock_;
  nlohmann::json stored_ = nlohmann::json::object();
};

}  // namespace orva
