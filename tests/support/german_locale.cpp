#include "support/german_locale.h"

#include <clocale>
#include <cstdlib>

#include "platform/process/tool_run.h"

namespace orva::test {

const GermanLocale& GermanLocale::shared() {
  static const GermanLocale locale;
  return locale;
}

GermanLocale::GermanLocale() : folder_(std::make_unique<TempDir>()) {
  const auto run = runToolToTheEnd(
      "localedef", {"-i", "de_DE", "-f", "UTF-8", (folder_->path() / kName).string()});
  if (run.startFailure) {
    problem_ = "localedef did not start: " + *run.startFailure;
  } else if (run.status != 0) {
    problem_ = "localedef ended with " + std::to_string(run.status) + ": " + run.output;
  }
}

std::vector<std::string> GermanLocale::environment() const {
  return {"LOCPATH=" + folder().string(), std::string("LC_ALL=") + kName};
}

GermanLocale::Scope::Scope(const GermanLocale& locale) {
  if (const char* locpath = std::getenv("LOCPATH")) savedLocpath_ = locpath;
  const char* current = std::setlocale(LC_ALL, nullptr);
  savedLocale_ = current ? current : "C";
  ::setenv("LOCPATH", locale.folder().c_str(), 1);
  active_ = std::setlocale(LC_ALL, kName) != nullptr;
}

GermanLocale::Scope::~Scope() {
  std::setlocale(LC_ALL, savedLocale_.c_str());
  if (savedLocpath_) {
    ::setenv("LOCPATH", savedLocpath_->c_str(), 1);
  } else {
    ::unsetenv("LOCPATH");
  }
}

}  // namespace orva::test
