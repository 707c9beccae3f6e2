#include "cloud/firestore_device_auth_service.h"

#include <QStringList>

#include "cloud/online_order_document.h"
#include "cloud/restaurant_user_auth_service.h"
#include "cloud/super_admin_auth_service.h"
#include "core/text.h"

namespace cloud {

namespace {

QString notInitialized() {
  return QStringLiteral("Firebase is not initialized for this platform.");
}
QString pathMissing() { return QStringLiteral("Restaurant cloud path is missing."); }

// The first refusal of the settings, or "" when the sync may go on.
QString settingsRefusal(const CloudContext& ctx, const models::PosSettings& settings,
                        QString* slug) {
  if (!ctx.firebaseAvailable()) return notInitialized();
  if (!onlineOrderSyncReady(settings)) return onlineOrderSyncStatusMessage(settings);
  *slug = restaurantSlugFromPath(normalizedFirestoreRestaurantPath(settings));
  if (slug->isEmpty()) return pathMissing();
  return QString();
}

QString bindingPath(const QString& uid) { return QStringLiteral("restaurantDevices/") + uid; }

Task<QString> ensureTask(CloudContext ctx, models::PosSettings settings) {
  QString slug;
  const QString refused = settingsRefusal(ctx, settings, &slug);
  if (!refused.isEmpty()) throw CloudError::service(refused);
  Auth& auth = ctx.auth();
  std::optional<CloudUser> user = auth.currentUser();
  if (user && !user->anonymous) co_return user->uid;
  if (!user) user = co_await auth.signInAnonymously();
  const QString uid = core::trimText(user ? user->uid : QString());
  if (uid.isEmpty()) throw CloudError::service(QStringLiteral("Cloud device sign-in failed."));

  const QString ownBinding = bindingPath(uid);
  const DocumentSnapshot binding = co_await ctx.documents().get(ownBinding);
  if (!binding.exists || trimmedTextOr(binding.data.find(QStringLiteral("restaurantSlug"))) != slug)
    throw CloudError::service(QStringLiteral(
        "This device is not paired with this restaurant. An owner or manager must pair it first."));

  const QString now = ctx.nowText();
  ValueMap fields;
  fields.set(QStringLiteral("activatedAuthUid"), uid);
  fields.set(QStringLiteral("activatedAuthLinkedAt"), now);
  fields.set(QStringLiteral("lastSyncDeviceId"), core::trimText(settings.installedDeviceId));
  fields.set(QStringLiteral("cloudUpdatedAt"), now);
  const QString clientPath = QStringLiteral("restaurantClients/") + slug;
  co_await ctx.documents().merge(clientPath, fields);
  co_return uid;
}

ValueMap bindingDocument(const QString& deviceUid, const QString& slug, const QString& deviceId,
                         const CloudUser& pairer) {
  ValueMap d;
  d.set(QStringLiteral("deviceUid"), deviceUid);
  d.set(QStringLiteral("restaurantSlug"), slug);
  d.set(QStringLiteral("deviceId"), deviceId);
  d.set(QStringLiteral("pairedByUid"), pairer.uid);
  d.set(QStringLiteral("pairedByEmail"), pairer.email);
  d.set(QStringLiteral("pairedAt"), Value::serverTimestamp());
  return d;
}

// On the pairing app, signed in as the pairer: an active owner or manager of the restaurant.
Task<bool> pairerManagesRestaurant(Documents* documents, QString uid, QString slug) {
  const QString path = QStringLiteral("restaurantUsers/") + uid;
  const DocumentSnapshot doc = co_await documents->get(path);
  if (!doc.exists) co_return false;
  const auto session = sessionFromDocument(uid, doc.data, slug);
  co_return session && session->active &&
      (session->role == QStringLiteral("owner") || session->role == QStringLiteral("manager"));
}

Task<DevicePairingResult> pairTask(CloudContext ctx, models::PosSettings settings, QString email,
                                   QString password) {
  QString slug;
  const QString refused = settingsRefusal(ctx, settings, &slug);
  if (!refused.isEmpty()) co_return DevicePairingResult{false, refused};
  const QString e = core::trimText(email).toLower();
  const QString p = core::trimText(password);
  if (e.isEmpty() || p.isEmpty())
    co_return DevicePairingResult{
        false, QStringLiteral("Owner or manager email and password are required.")};

  CloudApp& pairing = ctx.backend->app(QLatin1String(FirestoreDeviceAuthService::kPairingApp));
  std::optional<CloudError> failure;
  bool signedInThere = false;
  DevicePairingResult result;
  try {
    Auth& auth = ctx.auth();
    std::optional<CloudUser> device = auth.currentUser();
    if (device && !device->anonymous) {
      co_return DevicePairingResult{
          true, QStringLiteral("The signed-in restaurant login already syncs this device.")};
    }
    if (!device) device = co_await auth.signInAnonymously();
    const CloudUser pairer = co_await pairing.auth().signInWithPassword(e, p);
    signedInThere = true;
    const bool manages = co_await pairerManagesRestaurant(&pairing.documents(), pairer.uid, slug);
    if (manages) {
      const QString path = bindingPath(device->uid);
      const ValueMap binding =
          bindingDocument(device->uid, slug, core::trimText(settings.installedDeviceId), pairer);
      co_await pairing.documents().set(path, binding);
      result = {true, QStringLiteral("Device paired with this restaurant.")};
    } else {
      result = {false, QStringLiteral(
                           "Only an owner or manager of this restaurant can pair this device.")};
    }
  } catch (const CloudError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = CloudError::service(QString::fromUtf8(error.what()));
  }
  // The pairer's sign-in never outlives the pairing.
  if (signedInThere) co_await pairing.auth().signOut();
  if (!failure) co_return result;
  if (failure->isAuth() && !signedInThere)
    co_return DevicePairingResult{
        false, QStringLiteral("Owner or manager username or password is incorrect.")};
  co_return DevicePairingResult{false,
                                QStringLiteral("Device pairing failed: ") + failure->message()};
}

}  // namespace

QString restaurantSlugFromPath(const QString& path) {
  QStringList segments;
  for (const QString& s : path.split(QLatin1Char('/'))) {
    const QString trimmed = core::trimText(s);
    if (!trimmed.isEmpty()) segments << trimmed;
  }
  if (segments.size() < 2) return QString();
  return segments[0] == QStringLiteral("restaurants") ? segments[1] : QString();
}

QFuture<QString> FirestoreDeviceAuthService::ensureActivatedDeviceAuth(
    const models::PosSettings& settings) const {
  return ensureTask(context_, settings);
}

QFuture<DevicePairingResult> FirestoreDeviceAuthService::pairDevice(
    const models::PosSettings& settings, const QString& email, const QString& password) const {
  return pairTask(context_, settings, email, password);
}

}  // namespace cloud
