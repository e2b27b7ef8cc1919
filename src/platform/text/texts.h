#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orva {

// The user-facing texts. The program is written in Korean: each Korean text is both the key of
// the translation table and what is shown when the table has no entry for it (as with a Korean
// user, whose language needs no table).
//
// A text with values in it is looked up whole, with "%@" standing for a text and "%lld" or "%u"
// for an integer ("%1$@", "%2$lld" where a translation reorders them), and filled in after the
// lookup.
class Texts {
 public:
  using Argument = std::variant<std::string_view, std::int64_t>;

  Texts() = default;
  explicit Texts(std::map<std::string, std::string, std::less<>> table)
      : table_(std::move(table)) {}

  // The table for `language` ("ko", "en") from "<resources>/i18n/<language>.tsv"; without one,
  // every text stays Korean.
  static Texts load(const std::filesystem::path& resources, std::string_view language);

  // Reads a table: one "key<TAB>text" per line, "#" starts a comment line, and "\t", "\n" and "\\"
  // stand for a tab, a line feed and a backslash.
  static Texts parse(std::string_view table);

  // The language of the user's locale (LC_ALL, LC_MESSAGES, LANG), "ko" when none is set.
  static std::string userLanguage();

  // The shared instance, loaded once from the resources beside the executable.
  static const Texts& shared();

  // The language whose table was loaded ("en"); none when there is no table and every text
  // stays Korean.
  const std::optional<std::string>& language() const { return language_; }

  std::string lookup(std::string_view key) const;
  std::string format(std::string_view key, const std::vector<Argument>& arguments) const;

  // Fills placeholders without a lookup.
  static std::string fill(std::string_view format, const std::vector<Argument>& arguments);

 private:
  std::map<std::string, std::string, std::less<>> table_;
  std::optional<std::string> language_;
};

}  // namespace orva
