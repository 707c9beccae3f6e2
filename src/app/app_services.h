#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/text.h"

class QObject;

namespace persistence {
class FileDialogs;
}

namespace app {

// Opens a link in the system's browser. Only http and https links are opened; anything else is
// refused (returns false) so that a stored or received text can never start a program.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual bool open(const QString& url) = 0;
};

// Fetches the bytes behind a web address (menu pictures given as http/https links). `done` runs
// later, on the UI thread, with the bytes or with nothing when the fetch failed; it never runs
// once `context` is destroyed.
class ImageFetcher {
 public:
  using Done = std::function<void(std::optional<QByteArray>)>;
  virtual ~ImageFetcher() = default;
  virtual void fetch(const QString& url, QObject* context, Done done) = 0;
};

// What the update check learned about newer versions of the program (none came back when the
// cloud is not reachable or has no version document).
struct AppUpdateInfo {
  QString installedVersion{};
  QString latestVersion{};
  QString minimumRequiredVersion{};
  QString downloadUrl{};
  QString releaseNotes{};
  bool updateRequired = false;
  bool updateAvailable = false;

  bool hasDownloadUrl() const { return !core::isBlank(downloadUrl); }
};

// The platform layers that screens use, made by the app state (fakes in tests) and handed down
// with the scope. New layers are added here as the screens that need them come.
struct AppServices {
  std::shared_ptr<LinkOpener> linkOpener;
  std::shared_ptr<ImageFetcher> imageFetcher;  // none: web pictures show their fallback
  // The open dialog of the menu picture picker; none: a Qt file dialog over the screen.
  std::shared_ptr<persistence::FileDialogs> fileDialogs{};
};

}  // namespace app
