/*
 * Settles under which account this installation reaches a restaurant's data, and binds that
 * account to the restaurant. linkTask is the common step: it checks the settings, signs in and
 * reads the binding; ensureTask builds on it to record the sync, and numberTask to give out a
 * number. pairTask makes the binding that linkTask later reads, signed in as an owner or manager
 * on a second app so that the device's own login stays untouched. The public methods at the end
 * start these tasks and return their futures.
 */
#include "cloud/firestore_device_auth_service.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "cloud/online_order_document.h"
#include "cloud/restaurant_user_auth_service.h"
#include "cloud/super_admin_auth_service.h"
#include "core/text.h"

namespace cloud {

namespace {

QString pathMissing() { return QStringLiteral("Restaurant cloud path is missing."); }

// The first refusal of the settings, or none when the sync may go on.
std::optional<core::Refusal> settingsRefusal(const CloudContext& ctx,
                                             const models::PosSettings& settings, QString* slug) {
  using R = DevicePairingRefusal;
  // The first check that fails names the refusal. slug is written after two checks have passed, so
  // a caller may use it when the answer is none, and then it is not empty.
  if (!ctx.firebaseAvailable())
    return core::Refusal{R::kCloudUnavailable, firebaseNotInitialized()};
  if (!onlineOrderSyncReady(settings))
    return core::Refusal{R::kSyncNotReady, onlineOrderSyncStatusMessage(settings)};
  *slug = restaurantSlugFromPath(normalizedFirestoreRestaurantPath(settings));
  if (slug->isEmpty()) return core::Refusal{R::kPathMissing, pathMissing()};
  return std::nullopt;
}

// The account's uid is the document id, so an account has one binding: pairing it with another
// restaurant overwrites the former.
QString bindingPath(const QString& uid) { return QStringLiteral("restaurantDevices/") + uid; }

// The installation's account: the context's device account, or (for a caller without one) an
// anonymous account that nothing keeps.
QFuture<CloudUser> signInDevice(const CloudContext& ctx) {
  if (ctx.device) return ctx.device->signIn(ctx.auth());
  // This DeviceAccount goes away on return while its sign-in may still run; the task holds its own
  // share of the store, so the store lives on.
  DeviceAccount once(std::make_shared<MemoryDeviceSessionStore>());
  return once.signIn(ctx.auth());
}

// Tells a refusal by the documents service from a network failure, which says nothing about the
// binding.
bool refusedByRules(const CloudError& error) {
  return !error.isAuth() && error.code() == QLatin1String("permission-denied");
}

// `standing`: a binding counts only while the rules still take it (the owner or manager who
// made it may have left the restaurant since): the restaurant's record, which every bound
// device may read, is read once to tell.
Task<DeviceLinkState> linkTask(CloudContext ctx, models::PosSettings settings,
                               bool standing = false) {
  QString slug;
  if (const auto refused = settingsRefusal(ctx, settings, &slug))
    throw CloudError::service(refused->sentence);
  const CloudUser user = co_await signInDevice(ctx);
  DeviceLinkState state;
  state.uid = core::trimText(user.uid);
  state.slug = slug;
  if (state.uid.isEmpty())
    throw CloudError::service(QStringLiteral("Cloud device sign-in failed."));
  // A password login needs no binding, so none is read and deviceId stays empty.
  if (!user.anonymous) {
    state.link = DeviceLink::passwordLogin;
    co_return state;
  }
  const QString ownBinding = bindingPath(state.uid);
  const DocumentSnapshot binding = co_await ctx.documents().get(ownBinding);
  // The binding must name the restaurant of the settings: with one for alpha and settings for beta
  // the device counts as not bound.
  const bool bound =
      binding.exists && trimmedTextOr(binding.data.find(QStringLiteral("restaurantSlug"))) == slug;
  state.link = bound ? DeviceLink::bound : DeviceLink::notBound;
  if (!bound) co_return state;
  state.deviceId = trimmedTextOr(binding.data.find(QStringLiteral("deviceId")));
  if (standing) {
    // The content is not looked at, so a missing record counts as standing too; permission-denied
    // alone turns the link to notBound, and another error fails the task rather than pass for a
    // lost binding.
    bool stands = true;
    try {
      co_await ctx.documents().get(QStringLiteral("restaurantClients/") + slug);
    } catch (const CloudError& error) {
      if (!refusedByRules(error)) throw;
      stands = false;
    }
    if (!stands) state.link = DeviceLink::notBound;
  }
  co_return state;
}

// Runs without the standing check; should the service refuse the merge, that error fails the task
// and nothing is recorded. A password login returns before the merge and leaves the client record
// as it was.
Task<DeviceLinkState> ensureTask(CloudContext ctx, models::PosSettings settings) {
  const DeviceLinkState link = co_await linkTask(ctx, settings);
  if (link.link == DeviceLink::passwordLogin) co_return link;
  if (link.link != DeviceLink::bound) throw CloudError::service(devicePairingNeededMessage());
  const QString& uid = link.uid;
  const QString& slug = link.slug;

  const QString now = ctx.nowText();
  ValueMap fields;
  fields.set(QStringLiteral("activatedAuthUid"), uid);
  fields.set(QStringLiteral("activatedAuthLinkedAt"), now);
  fields.set(QStringLiteral("lastSyncDeviceId"), core::trimText(settings.installedDeviceId));
  fields.set(QStringLiteral("cloudUpdatedAt"), now);
  const QString clientPath = QStringLiteral("restaurantClients/") + slug;
  co_await ctx.documents().merge(clientPath, fields);
  // A refreshed sign-in may have been given a new refresh token: the next start needs it.
  if (ctx.device) ctx.device->keepCurrent(ctx.auth());
  co_return link;
}

Task<QString> ensureUidTask(CloudContext ctx, models::PosSettings settings) {
  const DeviceLinkState link = co_await ensureTask(std::move(ctx), std::move(settings));
  co_return link.uid;
}

// The number the counter document holds for the installation, else the next one, taken.
Task<void> numberTransactionBody(Transaction* tx, QString path, QString mine,
                                 std::shared_ptr<int> given) {
  // May run again after a conflict, so it keeps no state but given, which the last run overwrites.
  // An installation that has its number writes nothing.
  const DocumentSnapshot counter = co_await tx->get(path);
  ValueMap numbers;
  if (const Value* kept = counter.data.find(QStringLiteral("numbers")); kept && kept->isMap())
    numbers = kept->toMap();
  if (const Value* own = numbers.find(mine); own && own->isNumber()) {
    *given = static_cast<int>(own->toInteger());
    co_return;
  }
  const Value* next = counter.data.find(QStringLiteral("next"));
  // With next 3 and numbers {a: 1, b: 2}, installation c gets 3 and the document becomes next 4,
  // numbers {a: 1, b: 2, c: 3}. A missing document, or a next below 1, starts at 1.
  const std::int64_t number =
      next && next->isNumber() ? std::max<std::int64_t>(next->toInteger(), 1) : 1;
  numbers.set(mine, number);
  // set replaces the whole document, so the numbers read above must go back in with the new one;
  // otherwise the other installations would be numbered anew.
  tx->set(path, ValueMap{{QStringLiteral("next"), number + 1},
                         {QStringLiteral("numbers"), std::move(numbers)}});
  *given = static_cast<int>(number);
}

Task<int> numberTask(CloudContext ctx, models::PosSettings settings) {
  const DeviceLinkState link = co_await linkTask(ctx, settings);
  const QString mine = core::trimText(settings.installedDeviceId);
  if (link.link != DeviceLink::bound || mine.isEmpty() || link.deviceId != mine) co_return 0;
  const QString path = QStringLiteral("restaurantInstallations/") + link.slug;
  // Shared, because the transaction body is a coroutine of its own that hands its number back
  // through it.
  auto given = std::make_shared<int>(0);
  QFuture<void> done =
      ctx.documents().runTransaction([path, mine, given](Transaction& tx) -> QFuture<void> {
        return numberTransactionBody(&tx, path, mine, given);
      });
  co_await done;
  co_return *given;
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

// On the pairing app, signed in as the pairer: an active owner of the restaurant, or a manager
// holding every right (a device reaches the whole copy of the database, its users' PINs too).
Task<bool> pairerManagesRestaurant(Documents* documents, QString uid, QString slug) {
  // documents has to be the pairing app's, so that the read carries the pairer's sign-in and not
  // the device's.
  const QString path = QStringLiteral("restaurantUsers/") + uid;
  const DocumentSnapshot doc = co_await documents->get(path);
  if (!doc.exists) co_return false;
  const auto session = sessionFromDocument(uid, doc.data, slug);
  co_return session && session->active &&
      (session->role == QStringLiteral("owner") ||
       (session->role == QStringLiteral("manager") &&
        session->rights.contains(QStringLiteral("admin"))));
}

Task<DevicePairingResult> pairTask(CloudContext ctx, models::PosSettings settings, QString email,
                                   QString password) {
  using R = DevicePairingRefusal;
  QString slug;
  if (auto refused = settingsRefusal(ctx, settings, &slug)) co_return std::move(*refused);
  const QString e = core::trimText(email).toLower();
  const QString p = core::trimText(password);
  if (e.isEmpty() || p.isEmpty())
    co_return core::Refusal{R::kCredentialsMissing,
                            QStringLiteral("Owner or manager email and password are required.")};

  CloudApp& pairing = ctx.backend->app(QLatin1String(FirestoreDeviceAuthService::kPairingApp));
  std::optional<CloudError> failure;
  // Tells whether there is a pairer's sign-in to end, whether the steps after it succeed or throw.
  bool signedInThere = false;
  DevicePairingResult result;
  try {
    Auth& auth = ctx.auth();
    std::optional<CloudUser> device = auth.currentUser();
    // A signed-in restaurant login syncs this device already.
    if (device && !device->anonymous) co_return DevicePairingResult::done();
    if (!device) device = co_await signInDevice(ctx);
    const CloudUser pairer = co_await pairing.auth().signInWithPassword(e, p);
    signedInThere = true;
    const bool manages = co_await pairerManagesRestaurant(&pairing.documents(), pairer.uid, slug);
    if (manages) {
      // The pairing app writes this, so the request runs as the pairer, while the path and
      // deviceUid name the device's account.
      const QString path = bindingPath(device->uid);
      const ValueMap binding =
          bindingDocument(device->uid, slug, core::trimText(settings.installedDeviceId), pairer);
      co_await pairing.documents().set(path, binding);
    } else {
      result = core::Refusal{
          R::kNotManager,
          QStringLiteral("Only an owner or manager of this restaurant can pair this device.")};
    }
  } catch (const CloudError& error) {
    // Kept for after the handler, since a handler may not co_await and the pairer has to be signed
    // out first.
    failure = error;
  } catch (const std::exception& error) {
    failure = CloudError::service(QString::fromUtf8(error.what()));
  }
  // The pairer's sign-in never outlives the pairing.
  if (signedInThere) co_await pairing.auth().signOut();
  if (!failure) co_return result;
  if (failure->isAuth() && !signedInThere)
    co_return core::Refusal{R::kCredentialsIncorrect,
                            QStringLiteral("Owner or manager username or password is incorrect.")};
  co_return core::Refusal{R::kFailed,
                          QStringLiteral("Device pairing failed: ") + failure->message()};
}

}  // namespace

QString restaurantSlugFromPath(const QString& path) {
  QStringList segments;
  // Blank segments are dropped before counting: restaurants//alpha/orders gives alpha,
  // restaurants/ gives an empty slug, and so does a path where restaurants is not the first
  // segment.
  for (const QString& s : path.split(QLatin1Char('/'))) {
    const QString trimmed = core::trimText(s);
    if (!trimmed.isEmpty()) segments << trimmed;
  }
  if (segments.size() < 2) return QString();
  return segments[0] == QStringLiteral("restaurants") ? segments[1] : QString();
}

QString devicePairingNeededMessage() {
  return QStringLiteral(
      "This device is not paired with this restaurant. An owner or manager must pair it first.");
}

QFuture<DeviceLinkState> FirestoreDeviceAuthService::checkDeviceLink(
    const models::PosSettings& settings) const {
  // The tasks take the context and settings by value, since the caller's references may be gone
  // when a suspended coroutine goes on.
  return linkTask(context_, settings, /*standing=*/true);
}

QFuture<QString> FirestoreDeviceAuthService::ensureActivatedDeviceAuth(
    const models::PosSettings& settings) const {
  return ensureUidTask(context_, settings);
}

QFuture<DeviceLinkState> FirestoreDeviceAuthService::ensureActivatedDeviceLink(
    const models::PosSettings& settings) const {
  return ensureTask(context_, settings);
}

QFuture<int> FirestoreDeviceAuthService::installationNumber(
    const models::PosSettings& settings) const {
  return numberTask(context_, settings);
}

QFuture<DevicePairingResult> FirestoreDeviceAuthService::pairDevice(
    const models::PosSettings& settings, const QString& email, const QString& password) const {
  return pairTask(context_, settings, email, password);
}

}  // namespace cloud
