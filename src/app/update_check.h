#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "app/app_services.h"
#include "cloud/cloud_backend.h"

namespace app {

// Asks whether a newer version exists. The check needs the cloud; the app state asks once at
// start and gives up after a time-out.
class AppUpdateService {
 public:
  virtual ~AppUpdateService() = default;
  // False when no cloud link is available: nothing is asked then.
  virtual bool canCheckAppUpdates() const = 0;
  // The update information, or none (no version document). A read error fails the future.
  virtual QFuture<std::optional<AppUpdateInfo>> checkAppUpdate() = 0;
};

// The service of a program without a cloud link: there is never anything to check.
class NoCloudUpdateService final : public AppUpdateService {
 public:
  bool canCheckAppUpdates() const override { return false; }
  QFuture<std::optional<AppUpdateInfo>> checkAppUpdate() override;
};

// The check against the cloud's version document, system/appVersions (written outside the
// program), for this desktop build. The document's download link is used only when it is an
// https link on the host of the build's own download link; anything else gives the build's link.
class CloudAppUpdateService final : public AppUpdateService {
 public:
  CloudAppUpdateService(cloud::CloudBackend* backend, QString defaultDownloadUrl)
      : backend_(backend), defaultDownloadUrl_(std::move(defaultDownloadUrl)) {}
  bool canCheckAppUpdates() const override { return backend_ && backend_->available(); }
  QFuture<std::optional<AppUpdateInfo>> checkAppUpdate() override;

 private:
  cloud::CloudBackend* backend_;
  QString defaultDownloadUrl_;
};

// The version this program runs ("v0.1.13+16").
QString installedAppVersion();
// -1 when a is older than b, 0 when equal, 1 when newer: digits only, a leading "v" ignored,
// missing parts count as 0, the build number after "+" counts.
int compareAppVersions(const QString& a, const QString& b);
// Reads the platform's section of the version document (or its top level when the section is
// not a map).
AppUpdateInfo appUpdateInfoFromVersionDocument(const cloud::ValueMap& document,
                                               const QString& installed, const QString& platform,
                                               const QString& defaultDownloadUrl);
// The link when it is https on the allowed link's host, else the allowed link itself.
QString acceptedDownloadUrl(const QString& link, const QString& allowedLink);

}  // namespace app
