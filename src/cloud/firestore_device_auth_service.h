#pragma once

#include <QFuture>
#include <QString>

#include "cloud/cloud_context.h"
#include "models/settings.h"

namespace cloud {

struct DevicePairingResult {
  bool ok = false;
  QString message;
};

// Makes sure this installation is signed in before it uploads, mirrors or listens, and records
// in restaurantClients/(slug) which account and installation synced last. A signed-in owner or
// staff login is used as it is; otherwise the installation's anonymous account is used, and only
// once it is bound to this restaurant: an anonymous account alone reads public data only. An
// owner or manager of the restaurant binds it with `pairDevice`, on a second app instance, so
// the device's own sign-in stays.
class FirestoreDeviceAuthService {
 public:
  static constexpr const char* kPairingApp = "device-pairing";

  explicit FirestoreDeviceAuthService(CloudContext context) : context_(std::move(context)) {}

  // The uid the sync runs under; fails with a CloudError whose message is the text to show.
  QFuture<QString> ensureActivatedDeviceAuth(const models::PosSettings& settings) const;
  // Binds the installation's anonymous account to the restaurant of the settings with the
  // e-mail and password of one of its owners or managers.
  QFuture<DevicePairingResult> pairDevice(const models::PosSettings& settings, const QString& email,
                                          const QString& password) const;

 private:
  CloudContext context_;
};

// The slug of a path "restaurants/(slug)/...", or "" when the path names no restaurant.
QString restaurantSlugFromPath(const QString& path);

}  // namespace cloud
