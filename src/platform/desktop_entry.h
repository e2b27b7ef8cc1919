#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orva {

// The "[Desktop Entry]" group of a freedesktop desktop entry file: what the desktop reads to start
// a program at login (autostart) or to list it in its application menu. Values are held as the
// program means them; the file's escaping is applied when the text is written and undone when it
// is read.
class DesktopEntry {
 public:
  // Sets `key` to `value`, replacing an earlier value and keeping the key's place.
  void set(std::string_view key, std::string value);
  // Sets "Exec" to the command line that runs `arguments`, each one quoted.
  void setExec(const std::vector<std::string>& arguments);

  std::optional<std::string> value(std::string_view key) const;
  // A boolean key ("true" or "1", "false" or "0"); none when missing or anything else.
  std::optional<bool> boolean(std::string_view key) const;
  // "Exec" split into the arguments the desktop runs; none when it is missing or its quoting is
  // broken.
  std::optional<std::vector<std::string>> execArguments() const;

  // The file's text: the group header and one "key=value" line per key, in the order set.
  std::string text() const;
  // Writes text() to `file`, replacing it atomically.
  std::error_code write(const std::filesystem::path& file) const;

  // The keys of the "[Desktop Entry]" group of a file's text; other groups, comments and
  // malformed lines are left out.
  static DesktopEntry parse(std::string_view text);
  // The entry in `file`; none, with the reason, when it cannot be read.
  static std::optional<DesktopEntry> read(const std::filesystem::path& file,
                                          std::error_code& error);

  // One argument of an Exec line: in double quotes, with the characters that are special inside
  // them escaped and "%" doubled (a lone "%" starts a field code).
  static std::string quoteExecArgument(std::string_view argument);

 private:
  void setRaw(std::string_view key, std::string raw);
  const std::string* rawOf(std::string_view key) const;
  std::string* rawOf(std::string_view key);

  std::vector<std::pair<std::string, std::string>> keys_;
};

}  // namespace orva
