#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "app/app_services.h"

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

}  // namespace app
