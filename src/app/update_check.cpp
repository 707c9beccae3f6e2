#include "app/update_check.h"

#include "core/text.h"

namespace app {

bool AppUpdateInfo::hasDownloadUrl() const { return !core::isBlank(downloadUrl); }

QFuture<std::optional<AppUpdateInfo>> NoCloudUpdateService::checkAppUpdate() {
  return QtFuture::makeReadyFuture(std::optional<AppUpdateInfo>());
}

}  // namespace app
