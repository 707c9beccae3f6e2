#include "app/update_check.h"

namespace app {

QFuture<std::optional<AppUpdateInfo>> NoCloudUpdateService::checkAppUpdate() {
  return QtFuture::makeReadyFuture(std::optional<AppUpdateInfo>());
}

}  // namespace app
