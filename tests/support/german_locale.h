#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orva::test {

// A German locale (decimal comma) for tests of what must not follow the user's number format,
// compiled with localedef into a temporary folder of its own: the machine's locales stay as they
// are, and the C library finds this one through LOCPATH, which it reads at each setlocale().
class GermanLocale {
 public:
  static constexpr const char* kName = "de_DE.UTF-8";

  // Built on first use, once per test program (it takes a few seconds); its folder goes when the
  // program ends.
  static const GermanLocale& shared();

  // Why it could not be built (localedef's own words); empty when it was.
  const std::string& problem() const { return problem_; }
  bool ready() const { return problem_.empty(); }

  // The folder LOCPATH names.
  const std::filesystem::path& folder() const { return folder_->path(); }

  // The variables a child process runs German with: "LOCPATH=…" and "LC_ALL=de_DE.UTF-8".
  std::vector<std::string> environment() const;

  // While it lives, this process's C library is German (printf writes "1,5"); the locale and
  // LOCPATH as they were come back when it ends. The locale is the whole process's: only for
  // tests that run no other thread that formats meanwhile.
  class Scope {
   public:
    explicit Scope(const GermanLocale& locale);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Whether the C library took the German locale.
    bool active() const { return active_; }

   private:
    std::optional<std::string> savedLocpath_;
    std::string savedLocale_;
    bool active_ = false;
  };

 private:
  GermanLocale();

  std::unique_ptr<TempDir> folder_;
  std::string problem_;
};

}  // namespace orva::test
