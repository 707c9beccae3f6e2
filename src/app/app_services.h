#pragma once

#include <QString>
#include <memory>

namespace app {

// Opens a link in the system's browser. Only http and https links are opened; anything else is
// refused (returns false) so that a stored or received text can never start a program.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual bool open(const QString& url) = 0;
};

// The platform layers that screens use, made by the app state (fakes in tests) and handed down
// with the scope. New layers are added here as the screens that need them come.
struct AppServices {
  std::shared_ptr<LinkOpener> linkOpener;
};

}  // namespace app
