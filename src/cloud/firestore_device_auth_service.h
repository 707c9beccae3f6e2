#pragma once

#include <QFuture>
#include <QString>

#include "cloud/cloud_context.h"
#include "core/result.h"
#include "models/settings.h"

namespace cloud {

// What binding the installation answers: done, or refused with one of DevicePairingRefusal.
using DevicePairingResult = core::Result<>;

// The codes of a refused pairing.
struct DevicePairingRefusal {
  static inline const QString kCloudUnavailable = QStringLiteral("cloud-unavailable");
  static inline const QString kSyncNotReady = QStringLiteral("sync-not-ready");
  static inline const QString kPathMissing = QStringLiteral("path-missing");
  static inline const QString kCredentialsMissing = QStringLiteral("credentials-missing");
  static inline const QString kCredentialsIncorrect = QStringLiteral("credentials-incorrect");
  static inline const QString kNotManager = QStringLiteral("pairer-not-manager");
  static inline const QString kFailed = QStringLiteral("pairing-failed");
  // The binding was made, but the device's link reads as unbound afterwards.
  static inline const QString kNotPaired = QStringLiteral("device-not-paired");
};

// How this installation reaches a restaurant's data: under a signed-in password login (an owner,
// staff member or the operator; the rules decide), or as its device account, which an owner or
// manager of the restaurant has bound to it, or not yet.
enum class DeviceLink { passwordLogin, bound, notBound };

struct DeviceLinkState {
  DeviceLink link = DeviceLink::notBound;
  QString uid;   // the account the calls run under
  QString slug;  // the restaurant of the settings
  // The installation a bound account was bound for (its settings' installedDeviceId then; ""
  // when the binding names none).
  QString deviceId;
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
  // The same, answering how the calls run: the account and, for a bound device, the
  // installation it was bound for.
  QFuture<DeviceLinkState> ensureActivatedDeviceLink(const models::PosSettings& settings) const;
  // Signs the device in (as ensureActivatedDeviceAuth does) and reads whether its account is
  // bound to the restaurant of the settings by a binding that still stands (one whose owner or
  // manager left the restaurant reads as not bound); writes nothing.
  QFuture<DeviceLinkState> checkDeviceLink(const models::PosSettings& settings) const;
  // Binds the installation's anonymous account to the restaurant of the settings with the
  // e-mail and password of one of its owners or managers. Done at once under a password login
  // (it syncs the device already). Ordinary failures are refusals, not the future's error.
  QFuture<DevicePairingResult> pairDevice(const models::PosSettings& settings, const QString& email,
                                          const QString& password) const;
  // The installation's place among the restaurant's installations (1, 2, ...): the one it was
  // given before, else the next one, given out in one transaction on
  // restaurantInstallations/(slug) ({"next": the next number, "numbers": {installation id: its
  // number}}), so that no two installations get the same. For a bound device only (its
  // installation as its binding names it); 0 for any other.
  QFuture<int> installationNumber(const models::PosSettings& settings) const;

 private:
  CloudContext context_;
};

// The refusal of a sync whose device account no owner or manager has bound yet.
QString devicePairingNeededMessage();

// The slug of a path "restaurants/(slug)/...", or "" when the path names no restaurant.
QString restaurantSlugFromPath(const QString& path);

}  // namespace cloud
