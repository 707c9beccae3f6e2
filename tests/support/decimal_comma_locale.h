#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

// Switches the process to a locale whose decimal mark is a comma (German, built into the build
// folder by the tests' CMake file, so no system locale is needed) and back at the end of the
// scope. Check active() before relying on it.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
    if (const char* path = std::getenv("LOCPATH")) previousPath_ = std::string(path);
    ::setenv("LOCPATH", QV_BINARY_DIR "/locale", 1);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
              std::localeconv()->decimal_point == std::string(",");
  }
  ~DecimalCommaLocale() {
    if (previousPath_) {
      ::setenv("LOCPATH", previousPath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
    std::setlocale(LC_ALL, previous_.c_str());
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_ = "C";
  std::optional<std::string> previousPath_;
  bool active_ = false;
};

}  // namespace testsupport

// Opens a decimal-comma scope, failing the test when the locale could not be made.
#define QV_UNDER_DECIMAL_COMMA_LOCALE(name)                                              \
  ::testsupport::DecimalCommaLocale name;                                                \
  ASSERT_TRUE(name.active()) << "the de_DE.UTF-8 test locale is missing from the build " \
                                "folder (built by localedef, package locales)"
