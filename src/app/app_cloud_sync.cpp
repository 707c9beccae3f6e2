#include "app/app_cloud_sync.h"

#include <tsl/ordered_map.h>

#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/app_state.h"
#include "app/device_session_file.h"
#include "app/future_steps.h"
#include "cloud/firestore_order_sync.h"
#include "cloud/online_order_document.h"
#include "core/json_view.h"
#include "core/text.h"
#include "identity/restaurant_codes.h"
#include "persistence/backup_service.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/store_snapshot.h"
#include "store/pos_store.h"

namespace app {

using steps::Completion;
using steps::done;
using steps::failureOf;
using steps::FlagScope;
// Called as steps::whenFinished for futures of a core::Result, where core's own would be found too.
using steps::whenFinished;
using store::InMemoryPosStore;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

namespace {

std::shared_ptr<const models::AdminRestaurantRecord> localRecordForSlug(InMemoryPosStore& store,
                                                                        const QString& slug) {
  const QString key = core::trimText(slug).toLower();
  if (key.isEmpty()) return nullptr;
  for (const auto& record : store.adminRestaurantRecords())
    if (record && identity::cloudRestaurantSlug(*record).toLower() == key) return record;
  return nullptr;
}

QString publicQuorvelTokenHashLink(const QString& tokenHash, const QString& slug) {
  const QString hash = core::trimText(tokenHash);
  if (hash.isEmpty()) return QString();
  QStringList parts;
  const QString s = core::trimText(slug).toLower();
  if (!s.isEmpty())
    parts << QStringLiteral("restaurant=") + QString::fromUtf8(QUrl::toPercentEncoding(s));
  parts << QStringLiteral("tokenHash=") + QString::fromUtf8(QUrl::toPercentEncoding(hash));
  return QStringLiteral("/quorvel?") + parts.join(QLatin1Char('&'));
}

// Sales (or drawer and stock movements) that are still queued for the cloud.
bool holdsUnsentSales(const InMemoryPosStore& store) {
  const bool empty =
      store.tickets().empty() && store.cashMovements().empty() && store.stockMovements().empty();
  return !empty && !store.pendingSyncChanges().empty();
}

// The store's records as the upload takes them. The upload only reads them (as it always did,
// sharing the store's own records rather than copying them); its input types just predate the
// store's const records.
template <typename T>
cloud::Records<T> forUpload(const store::RecordList<T>& records) {
  cloud::Records<T> shared;
  shared.reserve(records.size());
  for (const auto& record : records) shared.push_back(std::const_pointer_cast<T>(record));
  return shared;
}

std::vector<core::Json> jsonOf(const std::vector<cloud::ValueMap>& documents) {
  std::vector<core::Json> json;
  json.reserve(documents.size());
  for (const auto& d : documents) json.push_back(cloud::mapToJson(d));
  return json;
}

}  // namespace

// ------------------------------------------------------------------------------ back-off

BackOff::BackOff(std::chrono::milliseconds first, std::chrono::milliseconds cap,
                 std::function<void()> again, QObject* parent)
    : QObject(parent), first_(first), cap_(cap), next_(first), again_(std::move(again)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { guarded([this] { again_(); }); });
}

void BackOff::failed() {
  timer_.start(next_);
  next_ = std::min(next_ * 2, cap_);
}

void BackOff::succeeded() { next_ = first_; }

void BackOff::now() {
  if (!timer_.isActive()) return;
  timer_.stop();
  next_ = first_;
  again_();
}

void BackOff::reset() {
  timer_.stop();
  next_ = first_;
}

std::optional<std::chrono::milliseconds> BackOff::waitingFor() const {
  if (!timer_.isActive()) return std::nullopt;
  return std::chrono::milliseconds(timer_.interval());
}

// ------------------------------------------------------------------------------ lifecycle

AppCloudSync::AppCloudSync(AppState& app)
    : app_(app),
      deviceRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { ensureDeviceLink(); }, this),
      numberRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { claimInstallationNumber(); }, this),
      orderListenerRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] {
            onlineOrderListenerKey_.reset();
            ensureOnlineOrderListener();
          },
          this),
      publicMenuRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] {
            publicMenuListenerKey_.reset();
            ensurePublicMenuListener();
          },
          this),
      identityRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { ensureRestaurantCloudIdentity(); }, this),
      publicStatusRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { ensureRestaurantCloudIdentity(); }, this),
      mirrorRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { ensureNativeCloudDatabaseMirror(); }, this),
      copyListenerRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] {
            copyListenerKey_.reset();
            ensureCopyListener();
          },
          this),
      publishRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { syncRestaurantCloudRecords(); }, this),
      linkRetry_(
          app.options_.listenerRetryDelay, app.options_.listenerRetryMaxDelay,
          [this] { startCloudLink(); }, this) {
  const AppStateOptions& o = app.options_;
  // The light follows whether the cloud answers, whatever asked it, and so does the catching up.
  if (o.cloudBackend)
    connect(&o.cloudBackend->health(), &cloud::CallHealth::reachabilityChanged, this,
            [this] { guarded([this] { reachabilityChanged(); }); });
  probeTimer_.setInterval(o.cloudProbeInterval);
  connect(&probeTimer_, &QTimer::timeout, this, [this] { guarded([this] { probeCloud(); }); });
  onlineOrderSyncTimer_.setSingleShot(true);
  onlineOrderSyncTimer_.setTimerType(Qt::PreciseTimer);
  onlineOrderSyncTimer_.setInterval(o.onlineOrderSyncDelay);
  connect(&onlineOrderSyncTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncOnlineOrders(); }); });
  onlineSyncRetryTimer_.setSingleShot(true);
  nextRetryDelay_ = o.onlineSyncRetryDelay;
  connect(&onlineSyncRetryTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncOnlineOrders(); }); });
  restaurantCloudSyncTimer_.setSingleShot(true);
  restaurantCloudSyncTimer_.setTimerType(Qt::PreciseTimer);
  restaurantCloudSyncTimer_.setInterval(o.restaurantCloudSyncDelay);
  connect(&restaurantCloudSyncTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncRestaurantCloudRecords(); }); });
  connectTimeout_.setSingleShot(true);
  connect(&connectTimeout_, &QTimer::timeout, this, [this] {
    // The copy did not open in time: the installation is connected all the same.
    if (connectDone_) {
      connectDone_->addResult(core::Result<>::done());
      connectDone_->finish();
      connectDone_.reset();
    }
    connecting_ = false;
    publishDeviceConnection();
  });
}

AppCloudSync::~AppCloudSync() { stop(); }

void AppCloudSync::stop() {
  stopped_ = true;
  onlineOrderSyncTimer_.stop();
  onlineSyncRetryTimer_.stop();
  restaurantCloudSyncTimer_.stop();
  connectTimeout_.stop();
  probeTimer_.stop();
  for (BackOff* retry :
       {&deviceRetry_, &numberRetry_, &orderListenerRetry_, &publicMenuRetry_, &identityRetry_,
        &publicStatusRetry_, &mirrorRetry_, &copyListenerRetry_, &publishRetry_, &linkRetry_})
    retry->reset();
  QObject::disconnect(userChangedConnection_);
  cancelRestaurantScopedListeners();
  registrationSubscription_.reset();
  adminRestaurantSubscription_.reset();
  if (connectDone_) {
    connectDone_->addResult(core::Result<>::done());
    connectDone_->finish();
    connectDone_.reset();
  }
}

InMemoryPosStore* AppCloudSync::store() const { return app_.store_.get(); }

bool AppCloudSync::cloudAvailable() const { return !stopped_ && app_.cloudAvailable(); }

cloud::CloudContext AppCloudSync::context() const {
  cloud::CloudContext ctx;
  ctx.backend = cloudAvailable() ? app_.options_.cloudBackend : nullptr;
  ctx.scope.madeFor = store();
  // The calls of each step made with this context are given up together once the cloud stops
  // answering them; the step then fails as any other, and is tried again with its back-off.
  if (app_.options_.cloudBackend && app_.options_.cloudStepTimeout.count() > 0) {
    ctx.scope.silence = std::make_shared<cloud::CallSilence>();
    ctx.scope.silence->health = &app_.options_.cloudBackend->health();
    ctx.scope.silence->quiet = app_.options_.cloudStepTimeout;
  }
  QPointer<const AppState> self(&app_);
  ctx.scope.current = [self]() -> const QObject* { return self ? self->store_.get() : nullptr; };
  if (app_.options_.storeServices.clock) ctx.clock = app_.options_.storeServices.clock;
  // One device account per restaurant's data.
  if (!device_ || deviceNamespace_ != app_.persistenceNamespace_) {
    deviceNamespace_ = app_.persistenceNamespace_;
    std::shared_ptr<cloud::DeviceSessionStore> sessions =
        app_.options_.deviceSessions
            ? app_.options_.deviceSessions(deviceNamespace_)
            : std::make_shared<DeviceSessionFile>(DeviceSessionFile::pathFor(deviceNamespace_));
    device_ = std::make_shared<cloud::DeviceAccount>(std::move(sessions));
  }
  ctx.device = device_;
  return ctx;
}

void AppCloudSync::adoptInstallationId(InMemoryPosStore& next,
                                       const InMemoryPosStore* previous) const {
  next.adoptInstallationId(
      previous ? previous->settings().installedDeviceId : QString(),
      QStringLiteral("device-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// ------------------------------------------------------------------------------ the loop

void AppCloudSync::storeChanged(bool skipPending, bool quietReport) {
  // Data that came from the cloud (or the sync's own bookkeeping) is not uploaded again.
  if (!skipPending && !quietReport) {
    // A new change is uploaded by the debounced run; a retry that waited is not needed.
    onlineSyncRetryTimer_.stop();
    nextRetryDelay_ = app_.options_.onlineSyncRetryDelay;
    scheduleOnlineOrderSync();
    scheduleRestaurantCloudSync();
  }
  ensureCloudListeners();
}

void AppCloudSync::cloudLinkReady() {
  if (!store() || !cloudAvailable()) return;
  ensureCloudListeners();
  scheduleOnlineOrderSync();
  scheduleRestaurantCloudSync();
}

void AppCloudSync::startCloudLink() {
  const auto& start = app_.options_.startCloudLink;
  if (!start || stopped_ || startingLink_) return;
  startingLink_ = true;
  QFuture<bool> starting = start();
  whenFinished(starting, this, [this](QFuture<bool> f) {
    startingLink_ = false;
    if (stopped_) return;
    const bool up = failureOf(f).isEmpty() && f.resultCount() > 0 && f.result();
    if (up) {
      linkRetry_.succeeded();
    } else {
      linkRetry_.failed();
    }
    showListenerIssue();
    if (up) app_.cloudLinkReady();
  });
}

void AppCloudSync::operatorConfirmationChanged() {
  ensureCloudListeners();
  if (operatorConsoleActive()) scheduleRestaurantCloudSync();
}

void AppCloudSync::cancelRestaurantScopedListeners() {
  onlineOrderSubscription_.reset();
  publicMenuSubscription_.reset();
  onlineOrderListenerKey_.reset();
  publicMenuListenerKey_.reset();
  identitySubscription_.reset();
  publicStatusSubscription_.reset();
  identitySlug_.reset();
  copySubscription_.reset();
  copyListenerKey_.reset();
  copyRunSeen_.clear();
  for (BackOff* retry : {&orderListenerRetry_, &publicMenuRetry_, &identityRetry_,
                         &publicStatusRetry_, &copyListenerRetry_})
    retry->reset();
}

void AppCloudSync::ensureCloudListeners() {
  if (stopped_) return;
  ensureDeviceLink();
  ensureRestaurantCloudIdentity();
  ensureOnlineOrderListener();
  ensurePublicMenuListener();
  ensurePublicRegistrationListener();
  ensureCloudAdminRestaurantListener();
  ensureNativeCloudDatabaseMirror();
  ensureCopyListener();
  showListenerIssue();
  publishDeviceConnection();
}

std::optional<QString> AppCloudSync::activeRestaurantSlugForCloud() const {
  if (auto slug = app_.routes_.restaurantSlugFromBrowserLocation()) return slug;
  if (!store()) return std::nullopt;
  const QString own = core::trimText(store()->currentRestaurantAuthSlug()).toLower();
  if (own.isEmpty()) return std::nullopt;
  return own;
}

// ------------------------------------------------------------------------------ device account

bool AppCloudSync::deviceReady() const {
  return cloudAvailable() &&
         (deviceState_ == DeviceState::passwordLogin || deviceState_ == DeviceState::bound);
}

void AppCloudSync::setDeviceState(DeviceState state) {
  if (state == deviceState_) return;
  const bool wasReady = deviceReady();
  deviceState_ = state;
  publishDeviceConnection();
  if (!wasReady && deviceReady()) {
    // What waited for the device starts now.
    retryListenersNow();
    mirrorRetry_.now();
    ensureCloudListeners();
    scheduleOnlineOrderSync();
    scheduleRestaurantCloudSync();
  } else if (wasReady && !deviceReady()) {
    onlineOrderListenerKey_.reset();
    onlineOrderSubscription_.reset();
    identitySubscription_.reset();
  }
  finishConnectWhenSettled();
}

void AppCloudSync::ensureDeviceLink() {
  InMemoryPosStore* s = store();
  const auto forget = [this] {
    if (deviceState_ == DeviceState::unknown) return;
    ++deviceCheckRun_;
    deviceRetry_.reset();
    setDeviceState(DeviceState::unknown);
  };
  if (!s || !cloudAvailable() || !app_.options_.cloudBackend) {
    forget();
    return;
  }
  if (!userChangedConnection_) {
    // Another account signed in (or out): what it may reach is asked again.
    userChangedConnection_ = connect(&app_.options_.cloudBackend->defaultApp().auth(),
                                     &cloud::Auth::userChanged, this, [this] {
                                       guarded([this] {
                                         ++deviceCheckRun_;
                                         deviceRetry_.reset();
                                         setDeviceState(DeviceState::unknown);
                                         ensureCloudListeners();
                                       });
                                     });
  }
  // A password login is used as it is (the rules decide what it may reach).
  if (const auto user = app_.options_.cloudBackend->defaultApp().auth().currentUser();
      user && !user->anonymous) {
    setDeviceState(DeviceState::passwordLogin);
    return;
  }
  if (deviceState_ == DeviceState::passwordLogin || !cloud::onlineOrderSyncReady(s->settings())) {
    forget();
    return;
  }
  const QString slug =
      cloud::restaurantSlugFromPath(cloud::normalizedFirestoreRestaurantPath(s->settings()));
  if (slug != deviceSlug_) {
    deviceSlug_ = slug;
    ++deviceCheckRun_;
    deviceRetry_.reset();
    setDeviceState(DeviceState::unknown);
  }
  // Unknown, or failed and its wait is over: asked (again).
  if ((deviceState_ != DeviceState::unknown && deviceState_ != DeviceState::failed) ||
      deviceRetry_.waiting())
    return;
  const quint64 run = ++deviceCheckRun_;
  setDeviceState(DeviceState::checking);
  const cloud::FirestoreDeviceAuthService service(context());
  QFuture<cloud::DeviceLinkState> checking = service.checkDeviceLink(s->settings());
  whenFinished(checking, this, [this, run](QFuture<cloud::DeviceLinkState> f) {
    if (run != deviceCheckRun_ || stopped_) return;
    const QString error = failureOf(f);
    if (!error.isEmpty() || f.resultCount() == 0) {
      // Not known (the cloud could not be asked): the counter works on, and it is asked again.
      // A sign-in that got no answer is not waited for by the next check.
      if (device_) device_->forgetSignInInProgress();
      deviceRetry_.failed();
      setDeviceState(DeviceState::failed);
      showListenerIssue();
      return;
    }
    deviceRetry_.succeeded();
    const cloud::DeviceLinkState link = f.result();
    // The account was bound for an installation id of its own; a data folder made anew on the
    // same account (its database deleted) takes that id up again, so that the rules, which
    // check a mirror document's writer by it, go on letting this installation write its copy.
    if (link.link == cloud::DeviceLink::bound && !link.deviceId.isEmpty() && store())
      store()->adoptInstallationId(link.deviceId, QString());
    if (link.link == cloud::DeviceLink::notBound) {
      deviceNotBound();
      return;
    }
    standingAsked_ = false;
    setDeviceState(link.link == cloud::DeviceLink::passwordLogin ? DeviceState::passwordLogin
                                                                 : DeviceState::bound);
    if (link.link == cloud::DeviceLink::bound) claimInstallationNumber();
  });
}

void AppCloudSync::deviceNotBound() {
  if (InMemoryPosStore* s = store())
    s->updateBackupStatus(cloud::devicePairingNeededMessage(), InMemoryPosStore::StatusTone::issue);
  setDeviceState(DeviceState::notBound);
}

void AppCloudSync::askStandingIfRefused(const QString& failure) {
  InMemoryPosStore* s = store();
  if (!s || stopped_ || deviceState_ != DeviceState::bound || askingStanding_ || standingAsked_)
    return;
  // The texts of a refusal of the rules (those the database card reads as needing attention).
  const QString text = failure.toLower();
  if (!text.contains(QLatin1String("permission-denied")) &&
      !text.contains(QLatin1String("insufficient permissions")))
    return;
  askingStanding_ = true;
  const quint64 run = deviceCheckRun_;
  const cloud::FirestoreDeviceAuthService service(context());
  whenFinished(service.checkDeviceLink(s->settings()), this,
               [this, run](QFuture<cloud::DeviceLinkState> f) {
                 askingStanding_ = false;
                 if (run != deviceCheckRun_ || stopped_ || deviceState_ != DeviceState::bound)
                   return;
                 // Not known (the cloud could not be asked): the next refusal asks again.
                 if (!failureOf(f).isEmpty() || f.resultCount() == 0) return;
                 // Asked once while the binding stands: the refusal had another cause.
                 standingAsked_ = true;
                 if (f.result().link != cloud::DeviceLink::notBound) return;
                 ++deviceCheckRun_;
                 deviceNotBound();
               });
}

void AppCloudSync::claimInstallationNumber() {
  InMemoryPosStore* s = store();
  if (!s || claimingNumber_ || numberRetry_.waiting() || deviceState_ != DeviceState::bound) return;
  claimingNumber_ = true;
  const cloud::FirestoreDeviceAuthService service(context());
  const QString path = cloud::normalizedFirestoreRestaurantPath(s->settings());
  whenFinished(service.installationNumber(s->settings()), this, [this, path](QFuture<int> f) {
    claimingNumber_ = false;
    // The number is the installation's: the store that holds its settings now takes it (the
    // copy may have been taken up meanwhile), as long as it is of the same restaurant.
    InMemoryPosStore* s = store();
    if (!s || stopped_ || cloud::normalizedFirestoreRestaurantPath(s->settings()) != path) return;
    const QString error = failureOf(f);
    if (!error.isEmpty() || f.resultCount() == 0) {
      // Numbered as before meanwhile; asked again later.
      numberRetry_.failed();
      app_.logStoreError(QStringLiteral("Installation number"), error,
                         QStringLiteral("This installation's number was not given out: ") + error);
      return;
    }
    numberRetry_.succeeded();
    if (f.result() > 0) s->adoptInstallationNumber(f.result());
  });
}

DeviceConnection AppCloudSync::deviceConnection() const {
  InMemoryPosStore* s = store();
  if (!s || !app_.routes_.restaurantSlugFromBrowserLocation() || !cloudAvailable())
    return DeviceConnection::notNeeded;
  if (connecting_) return DeviceConnection::checking;
  if (!cloud::onlineOrderSyncReady(s->settings())) return DeviceConnection::notNeeded;
  switch (deviceState_) {
    case DeviceState::unknown:
    case DeviceState::checking:
      return DeviceConnection::checking;
    case DeviceState::notBound:
      return DeviceConnection::needed;
    case DeviceState::passwordLogin:
    case DeviceState::bound:
    case DeviceState::failed:
      return DeviceConnection::notNeeded;
  }
  return DeviceConnection::notNeeded;
}

void AppCloudSync::publishDeviceConnection() {
  if (app_.scope_) app_.scope_->setDeviceConnection(deviceConnection());
}

QFuture<core::Result<>> AppCloudSync::connectDevice(const QString& email, const QString& password) {
  InMemoryPosStore* s = store();
  if (!s || !cloudAvailable()) {
    return QtFuture::makeReadyFuture(
        core::Result<>::refused(cloud::DevicePairingRefusal::kCloudUnavailable,
                                QStringLiteral("Online identity is not connected yet.")));
  }
  if (connectDone_) return connectDone_->future();
  const cloud::FirestoreDeviceAuthService service(context());
  QFuture<cloud::DevicePairingResult> pairing = service.pairDevice(s->settings(), email, password);
  auto promise = std::make_shared<QPromise<core::Result<>>>();
  promise->start();
  QFuture<core::Result<>> result = promise->future();
  steps::whenFinished(pairing, this, [this, promise](QFuture<cloud::DevicePairingResult> f) {
    const QString error = failureOf(f);
    const cloud::DevicePairingResult r =
        error.isEmpty() && f.resultCount() > 0
            ? f.result()
            : cloud::DevicePairingResult::refused(cloud::DevicePairingRefusal::kFailed, error);
    if (!r.ok() || stopped_) {
      promise->addResult(r);
      promise->finish();
      return;
    }
    // Bound: the binding is read again, and the connection ends once the copy is opened.
    connecting_ = true;
    connectDone_ = promise;
    connectTimeout_.start(std::chrono::seconds(60));
    ++deviceCheckRun_;
    deviceRetry_.reset();
    setDeviceState(DeviceState::unknown);
    ensureCloudListeners();
  });
  return result;
}

void AppCloudSync::finishConnectWhenSettled(bool copySettled) {
  if (!connectDone_) return;
  core::Result<> outcome;
  if (deviceState_ == DeviceState::notBound) {
    outcome = core::Result<>::refused(cloud::DevicePairingRefusal::kNotPaired,
                                      cloud::devicePairingNeededMessage());
  } else if (deviceState_ == DeviceState::failed) {
    // Bound, but not confirmed now: connected all the same, and the counter works on.
  } else if (!deviceReady() || (!copySettled && (mirrorOpenPending() || loadingCloudMirror_))) {
    return;
  }
  connectTimeout_.stop();
  connecting_ = false;
  auto promise = std::exchange(connectDone_, nullptr);
  promise->addResult(outcome);
  promise->finish();
  publishDeviceConnection();
}

// ------------------------------------------------------------------------------ listeners

void AppCloudSync::listenerFailed(std::unique_ptr<cloud::Listener>& subscription, BackOff& retry) {
  // Dropped later, not inside its own callback.
  QTimer::singleShot(0, this, [sub = std::move(subscription)]() mutable { sub.reset(); });
  retry.failed();
  showListenerIssue();
}

void AppCloudSync::listenerAnswered(BackOff& retry) {
  listenerWaits_[&retry].answered = true;
  retry.succeeded();
  showListenerIssue();
}

void AppCloudSync::awaitFirstAnswer(std::unique_ptr<cloud::Listener>& subscription, BackOff& retry,
                                    const QString& source) {
  if (!subscription || app_.options_.cloudStepTimeout.count() <= 0) return;
  ListenerWait& wait = listenerWaits_[&retry];
  const quint64 made = ++wait.made;
  wait.answered = false;
  QTimer::singleShot(
      app_.options_.cloudStepTimeout, this, [this, &subscription, &retry, made, source] {
        guarded([&] {
          const ListenerWait& w = listenerWaits_[&retry];
          // Answered, made again since, or dropped: nothing to do.
          if (stopped_ || w.made != made || w.answered || !subscription) return;
          listenerFailed(subscription, retry);
          app_.logStoreError(source, QStringLiteral("No answer in time."),
                             source + QStringLiteral(" got no answer in time; it is made again."));
        });
      });
}

void AppCloudSync::showListenerIssue() {
  InMemoryPosStore* s = store();
  if (!s) return;
  // A step that failed and waits to be tried again, or a cloud that does not answer.
  cloud::CloudBackend* backend = stopped_ ? nullptr : app_.options_.cloudBackend;
  const bool issue = orderListenerRetry_.waiting() || publicMenuRetry_.waiting() ||
                     identityRetry_.waiting() || publicStatusRetry_.waiting() ||
                     mirrorRetry_.waiting() || copyListenerRetry_.waiting() ||
                     deviceRetry_.waiting() || deviceState_ == DeviceState::failed ||
                     onlineSyncRetryTimer_.isActive() || publishRetry_.waiting() ||
                     linkRetry_.waiting() || (backend && backend->health().unreachable());
  if (issue != s->cloudListenerIssue()) s->setCloudListenerIssue(issue);
}

void AppCloudSync::reachabilityChanged() {
  cloud::CloudBackend* backend = stopped_ ? nullptr : app_.options_.cloudBackend;
  if (backend && backend->health().unreachable()) {
    if (!probeTimer_.isActive()) probeTimer_.start();
  } else if (probeTimer_.isActive()) {
    probeTimer_.stop();
    catchUp();
  }
  showListenerIssue();
}

void AppCloudSync::probeCloud() {
  // The answer moves the health, whose change does the rest. One per tick, whether or not the
  // last one came back: a cloud that answers nothing may never answer it.
  if (cloud::CloudBackend* backend = stopped_ ? nullptr : app_.options_.cloudBackend)
    backend->probe();
}

void AppCloudSync::catchUp() {
  for (BackOff* retry :
       {&linkRetry_, &deviceRetry_, &numberRetry_, &orderListenerRetry_, &publicMenuRetry_,
        &identityRetry_, &publicStatusRetry_, &mirrorRetry_, &copyListenerRetry_, &publishRetry_})
    retry->now();
  if (onlineSyncRetryTimer_.isActive()) {
    onlineSyncRetryTimer_.stop();
    nextRetryDelay_ = app_.options_.onlineSyncRetryDelay;
    syncOnlineOrders();
  }
}

void AppCloudSync::retryListenersNow() {
  for (BackOff* retry :
       {&orderListenerRetry_, &publicMenuRetry_, &identityRetry_, &publicStatusRetry_})
    retry->now();
}

void AppCloudSync::ensureOnlineOrderListener() {
  InMemoryPosStore* s = store();
  const cloud::FirestoreOrderSync sync(context());
  std::optional<QString> key;
  if (s && s->onlineDatabaseEnabled() && sync.canWatchOrders(s->settings()) && deviceReady())
    key = cloud::firestoreOrderCollectionPath(s->settings());
  if (key == onlineOrderListenerKey_) return;
  onlineOrderListenerKey_ = key;
  onlineOrderSubscription_.reset();
  if (!s || !key || orderListenerRetry_.waiting()) return;
  // Orders opened a little before the listener started still raise their alert.
  const core::DateTime since = s->now().addSeconds(-5);
  QPointer<AppCloudSync> self(this);
  onlineOrderSubscription_ = sync.watchOrderDocuments(
      s->settings(),
      [self, s, since](const std::vector<cloud::ValueMap>& documents) {
        if (!self || self->store() != s) return;
        self->listenerAnswered(self->orderListenerRetry_);
        const std::vector<core::Json> json = jsonOf(documents);
        guarded([&] { s->importOnlineOrderDocuments(json, since); });
      },
      [self, s](const cloud::CloudError& error) {
        if (!self || self->store() != s) return;
        self->listenerFailed(self->onlineOrderSubscription_, self->orderListenerRetry_);
        self->askStandingIfRefused(error.code());
        self->app_.logStoreError(
            QStringLiteral("Online order listener"), error.message(),
            QStringLiteral("Online order listener failed: ") + error.message());
      });
  awaitFirstAnswer(onlineOrderSubscription_, orderListenerRetry_,
                   QStringLiteral("Online order listener"));
}

void AppCloudSync::ensurePublicMenuListener() {
  InMemoryPosStore* s = store();
  const cloud::FirestoreOrderSync sync(context());
  std::optional<QString> key;
  if (s && app_.routes_.isQuorvelRoute(app_.routes_.effectiveBrowserRouteName()) &&
      sync.canWatchOrders(s->settings()))
    key = cloud::firestorePublicMenuItemCollectionPath(s->settings());
  if (key == publicMenuListenerKey_) return;
  publicMenuListenerKey_ = key;
  publicMenuSubscription_.reset();
  if (!s || !key || publicMenuRetry_.waiting()) return;
  QPointer<AppCloudSync> self(this);
  publicMenuSubscription_ = sync.watchPublicMenuItemDocuments(
      s->settings(),
      [self, s](const std::vector<cloud::ValueMap>& documents) {
        if (!self || self->store() != s) return;
        self->listenerAnswered(self->publicMenuRetry_);
        const std::vector<core::Json> json = jsonOf(documents);
        guarded([&] { s->importPublicMenuItemDocuments(json); });
      },
      [self, s](const cloud::CloudError& error) {
        if (!self || self->store() != s) return;
        self->listenerFailed(self->publicMenuSubscription_, self->publicMenuRetry_);
        self->app_.logStoreError(QStringLiteral("Public Quorvel listener"), error.message(),
                                 QStringLiteral("Public Quorvel failed: ") + error.message());
      });
  awaitFirstAnswer(publicMenuSubscription_, publicMenuRetry_,
                   QStringLiteral("Public Quorvel listener"));
}

void AppCloudSync::ensureRestaurantCloudIdentity() {
  InMemoryPosStore* s = store();
  const std::optional<QString> slug = activeRestaurantSlugForCloud();
  if (!identitySlug_ || *identitySlug_ != slug) {
    if (identitySlug_ || slug != mirrorLoadedSlug_) mirrorLoadedSlug_.reset();
    identitySlug_ = slug;
    identitySubscription_.reset();
    publicStatusSubscription_.reset();
    identityRetry_.reset();
    publicStatusRetry_.reset();
    lastIdentity_.reset();
    if (slug && s) {
      if (const auto local = localRecordForSlug(*s, *slug);
          local && !storeMatchesRestaurantSlug(*s, *slug)) {
        s->applyCloudRestaurantIdentity(local, s->cloudUserDocuments());
        app_.loadedRestaurantSlug_ = *slug;
        app_.missingRestaurantSlug_.reset();
        app_.persistLatestStore(s);
        Q_EMIT app_.rebuildRequested();
      }
    }
  }
  if (!slug || !s || !cloudAvailable()) return;
  // The public status is public: it is followed as soon as the cloud answers. The profile needs
  // a device the restaurant bound (or a login of it).
  if (!publicStatusSubscription_ && !publicStatusRetry_.waiting()) subscribePublicStatus(*slug);
  if (!deviceReady()) {
    identitySubscription_.reset();
  } else if (!identitySubscription_ && !identityRetry_.waiting()) {
    subscribeIdentity(*slug);
  }
}

// What a profile listener was made for: its answers change nothing once the store was replaced,
// and say a profile is missing only while its restaurant is still the one followed.
struct AppCloudSync::ProfileWatch {
  QPointer<AppCloudSync> self;
  const InMemoryPosStore* forStore;
  QString slug;

  bool current() const { return self && self->store() == forStore; }
  bool stillWatched() const {
    return self && self->identitySlug_ && *self->identitySlug_ == std::optional<QString>(slug);
  }
};

void AppCloudSync::profileMissing(const QString& slug, const QString& status) {
  app_.missingRestaurantSlug_ = slug;
  app_.loadedRestaurantSlug_.reset();
  store()->updateBackupStatus(status + slug + QLatin1Char('.'),
                              InMemoryPosStore::StatusTone::issue);
  Q_EMIT app_.rebuildRequested();
}

void AppCloudSync::subscribePublicStatus(const QString& watched) {
  const cloud::RestaurantCloudIdentityService service(context());
  const ProfileWatch watch{this, store(), watched};
  publicStatusSubscription_ = service.watchPublicRestaurantStatus(
      watched,
      [watch](const std::optional<cloud::PublicRestaurantStatus>& status) {
        if (!watch.current() || !watch.stillWatched()) return;
        AppCloudSync* self = watch.self;
        self->listenerAnswered(self->publicStatusRetry_);
        guarded([&] {
          if (!status) {
            self->profileMissing(watch.slug,
                                 QStringLiteral("Restaurant public WiFi status not found for "));
            return;
          }
          self->applyPublicRestaurantStatus(watch.slug, *status);
        });
      },
      [watch](const cloud::CloudError& e) {
        if (!watch.current()) return;
        AppCloudSync* self = watch.self;
        self->listenerFailed(self->publicStatusSubscription_, self->publicStatusRetry_);
        self->app_.logStoreError(QStringLiteral("Restaurant public status listener"), e.message(),
                                 QStringLiteral("Restaurant public status failed: ") + e.message());
      });
  awaitFirstAnswer(publicStatusSubscription_, publicStatusRetry_,
                   QStringLiteral("Restaurant public status listener"));
}

void AppCloudSync::subscribeIdentity(const QString& watched) {
  const cloud::RestaurantCloudIdentityService service(context());
  const ProfileWatch watch{this, store(), watched};
  identitySubscription_ = service.watchRestaurantIdentity(
      watched,
      [watch](const std::optional<cloud::CloudRestaurantIdentity>& identity) {
        if (!watch.current()) return;
        AppCloudSync* self = watch.self;
        self->listenerAnswered(self->identityRetry_);
        guarded([&] {
          InMemoryPosStore& store = *self->store();
          AppState& app = self->app_;
          if (!identity) {
            if (watch.stillWatched())
              self->profileMissing(watch.slug,
                                   QStringLiteral("Restaurant cloud profile not found for "));
            return;
          }
          // Every device's sync notes itself in the same document: a snapshot whose record and
          // users are those of the last one holds nothing to apply.
          cloud::ValueMap received = cloud::restaurantRecordDocument(identity->record);
          received.set(QStringLiteral("posUsers"),
                       cloud::ValueList(identity->posUsers.begin(), identity->posUsers.end()));
          if (self->lastIdentity_ == received) return;
          self->lastIdentity_ = std::move(received);
          // Our own publish comes back through this listener: it holds nothing new, so it is
          // no reason to upload or publish again (which would echo once more, for ever).
          const auto before = store.currentAdminRestaurantRecord();
          const bool echo = before && cloud::restaurantRecordDocument(*before) ==
                                          cloud::restaurantRecordDocument(identity->record);
          // Only what applying it changes here is published back: a reset of the
          // administrator's PIN, which the operator's console waits to see applied. Anything
          // else would have two installations answer each other's publishing for ever.
          const bool resetApplied = identity->record.hasPendingAdminPinReset();
          store.applyCloudRestaurantIdentity(
              std::make_shared<models::AdminRestaurantRecord>(identity->record),
              jsonOf(identity->posUsers));
          if (watch.stillWatched()) {
            app.loadedRestaurantSlug_ = watch.slug;
            app.missingRestaurantSlug_.reset();
          }
          app.persistLatestStore(&store);
          self->ensureNativeCloudDatabaseMirror();
          self->ensureOnlineOrderListener();
          self->ensurePublicMenuListener();
          if (!echo) self->scheduleOnlineOrderSync();
          if (resetApplied) self->scheduleRestaurantCloudSync();
          Q_EMIT app.rebuildRequested();
        });
      },
      [watch](const cloud::CloudError& e) {
        if (!watch.current()) return;
        AppCloudSync* self = watch.self;
        self->listenerFailed(self->identitySubscription_, self->identityRetry_);
        self->app_.missingRestaurantSlug_ = watch.slug;
        self->app_.logStoreError(QStringLiteral("Restaurant cloud profile listener"), e.message(),
                                 QStringLiteral("Restaurant cloud profile failed: ") + e.message());
        Q_EMIT self->app_.rebuildRequested();
      });
  awaitFirstAnswer(identitySubscription_, identityRetry_,
                   QStringLiteral("Restaurant cloud profile listener"));
}

void AppCloudSync::applyPublicRestaurantStatus(const QString& slug,
                                               const cloud::PublicRestaurantStatus& status) {
  InMemoryPosStore* s = store();
  if (!s) return;
  const auto current = s->currentAdminRestaurantRecord();
  auto record = std::make_shared<models::AdminRestaurantRecord>();
  record->id = slug;
  const QString name = core::trimText(status.restaurantName);
  const QString currentName = current ? core::trimText(current->restaurantName) : QString();
  record->restaurantName =
      !name.isEmpty() ? name
                      : (!currentName.isEmpty() ? currentName : QStringLiteral("Restaurant"));
  if (current) {
    record->ownerName = current->ownerName;
    record->email = current->email;
    record->phone = current->phone;
    record->address = current->address;
    record->domain = current->domain;
    record->quorvelRouterRedirectLink = current->quorvelRouterRedirectLink;
    record->adminPinResetHash = current->adminPinResetHash;
    record->adminPinResetIssuedAt = current->adminPinResetIssuedAt;
    record->adminPinResetAppliedAt = current->adminPinResetAppliedAt;
  }
  record->firestorePath = QStringLiteral("restaurants/") + slug;
  const QString link = publicQuorvelTokenHashLink(status.customerMenuTokenHash, slug);
  record->customerMenuLink =
      !link.isEmpty() ? link : (current ? current->customerMenuLink : QString());
  record->quorvelEnabled = status.quorvelEnabled;
  s->applyCloudRestaurantIdentity(record, s->cloudUserDocuments());
  app_.loadedRestaurantSlug_ = slug;
  app_.missingRestaurantSlug_.reset();
  app_.persistLatestStore(s);
  ensurePublicMenuListener();
  Q_EMIT app_.rebuildRequested();
}

bool AppCloudSync::operatorConsoleActive() const {
  InMemoryPosStore* s = store();
  return s && app_.routes_.onConsoleRoute() && s->superAdminSignedIn() && app_.scope_ &&
         app_.scope_->operatorConfirmed() && cloudAvailable();
}

void AppCloudSync::ensurePublicRegistrationListener() {
  if (!operatorConsoleActive()) {
    registrationSubscription_.reset();
    return;
  }
  if (registrationSubscription_) return;
  const cloud::FirestoreRegistrationSync sync(context());
  InMemoryPosStore* forStore = store();
  QPointer<AppCloudSync> self(this);
  registrationSubscription_ = sync.watchPublicRegistrationRequests(
      [self, forStore](const std::vector<cloud::ValueMap>& requests) {
        if (!self || self->store() != forStore) return;
        const std::vector<core::Json> json = jsonOf(requests);
        guarded([&] {
          if (forStore->importPublicRegistrationRequests(json) > 0)
            self->app_.persistLatestStore(forStore);
        });
      },
      [self, forStore](const cloud::CloudError& e) {
        if (!self || self->store() != forStore) return;
        // Dropped later, not inside its own callback; the next store change subscribes again.
        QTimer::singleShot(0, self, [self] {
          if (self) self->registrationSubscription_.reset();
        });
        self->app_.logStoreError(
            QStringLiteral("Public registration listener"), e.message(),
            QStringLiteral("Public registration listener failed: ") + e.message());
      });
}

void AppCloudSync::ensureCloudAdminRestaurantListener() {
  if (!operatorConsoleActive()) {
    adminRestaurantSubscription_.reset();
    return;
  }
  if (adminRestaurantSubscription_) return;
  const cloud::RestaurantCloudIdentityService service(context());
  InMemoryPosStore* forStore = store();
  QPointer<AppCloudSync> self(this);
  adminRestaurantSubscription_ = service.watchAdminRestaurantRecords(
      [self, forStore](const std::vector<models::AdminRestaurantRecord>& records) {
        if (!self || self->store() != forStore) return;
        guarded([&] {
          store::RecordList<models::AdminRestaurantRecord> list;
          for (const auto& r : records)
            list.push_back(std::make_shared<models::AdminRestaurantRecord>(r));
          const int added = forStore->importCloudAdminRestaurantRecords(list);
          const cloud::RestaurantCloudIdentityService publish(self->context());
          for (const auto& r : records) publish.savePublicRestaurantStatus(r);
          if (added > 0) self->app_.persistLatestStore(forStore);
        });
      },
      [self, forStore](const cloud::CloudError& e) {
        if (!self || self->store() != forStore) return;
        QTimer::singleShot(0, self, [self] {
          if (self) self->adminRestaurantSubscription_.reset();
        });
        self->app_.logStoreError(QStringLiteral("Cloud restaurant list listener"), e.message(),
                                 QStringLiteral("Cloud restaurant list failed: ") + e.message());
      });
}

// ------------------------------------------------------------------------------ the cloud copy

namespace {

// Whether the store holds data of its own: sales, drawer or stock movements, or any shared record
// changed at this counter apart from its settings (which setting up the cloud link changes). A
// store without any takes the restaurant's copy as a whole, its own link to the cloud kept.
bool holdsDataOfItsOwn(const InMemoryPosStore& store) {
  if (!store.tickets().empty() || !store.cashMovements().empty() || !store.stockMovements().empty())
    return true;
  const std::vector<store::RecordKey> own = store.changedHereBeyond({});
  return std::any_of(own.begin(), own.end(), [](const store::RecordKey& key) {
    return key.kind != store::RecordKind::settings;
  });
}

// A store made from another installation's copy. A whole one is let go on the pool (the UI
// thread does not spend the time), unless it was taken to replace the store.
struct CopyStore {
  StorePtr store;

  CopyStore() = default;
  CopyStore(const CopyStore&) = delete;
  CopyStore& operator=(const CopyStore&) = delete;
  ~CopyStore() {
    if (!store) return;
    if (store->thread() != QThread::currentThread()) return;  // freed here, as made
    store->moveToThread(nullptr);
    (void)QtConcurrent::run([s = store.release()] { delete s; });
  }
};

// The copy's snapshot as a store of its own, with the copy's stamps, made on the pool; none when
// the text is no database.
QFuture<std::shared_ptr<CopyStore>> decodeCopy(QByteArray utf8, store::StoreServices services,
                                               persistence::RecordStamps stamps) {
  QThread* home = QThread::currentThread();
  return QtConcurrent::run([utf8 = std::move(utf8), services = std::move(services),
                            stamps = std::move(stamps), home]() mutable {
    auto out = std::make_shared<CopyStore>();
    const std::unique_ptr<core::JsonDocument> document =
        core::JsonDocument::parse(utf8, core::kMaxJsonDepth);
    if (!document || !document->root().is_object()) return out;
    out->store =
        persistence::storeFromSnapshot(document->root(), std::move(services), std::move(stamps));
    out->store->moveToThread(home);
    return out;
  });
}

}  // namespace

bool AppCloudSync::mirrorOpenPending() const {
  InMemoryPosStore* s = store();
  if (!s || !s->onlineDatabaseEnabled()) return false;
  const QString slug = core::trimText(s->currentRestaurantAuthSlug()).toLower();
  if (slug.isEmpty() || mirrorLoadedSlug_ == slug) return false;
  const auto record = s->currentAdminRestaurantRecord();
  return record && !core::isBlank(record->firestorePath);
}

void AppCloudSync::ensureNativeCloudDatabaseMirror() {
  InMemoryPosStore* s = store();
  if (loadingCloudMirror_ || !cloudAvailable() || !s || !s->onlineDatabaseEnabled()) return;
  // Reading the copy needs the device's binding; a failed open waits for its retry.
  if (!deviceReady() || mirrorRetry_.waiting()) return;
  const QString slug = core::trimText(s->currentRestaurantAuthSlug()).toLower();
  if (slug.isEmpty() || mirrorLoadedSlug_ == slug) return;
  const auto record = s->currentAdminRestaurantRecord();
  if (!record || core::isBlank(record->firestorePath)) return;
  // The copy is opened once the local sales are in the cloud (or there are none): what the
  // installations hold of each other then goes by the orders' own documents first. It is not
  // asked for meanwhile: the next store change, the upload's own at the latest, looks again.
  if (holdsUnsentSales(*s)) {
    // Said after the store's own notification, not from inside it; the store tells nothing when
    // its status line says it already.
    QTimer::singleShot(0, this, [this, s] {
      if (store() == s) {
        s->updateBackupStatus(
            QStringLiteral("Cloud POS database is waiting: local changes are uploaded first."));
      }
    });
    finishConnectWhenSettled(true);
    return;
  }
  loadNativeCloudDatabaseMirror(slug, core::trimText(record->firestorePath));
}

void AppCloudSync::mirrorOpenFailed(const QString& error, const QString& message) {
  loadingCloudMirror_ = false;
  app_.logStoreError(QStringLiteral("Native cloud database loader"), error, message);
  mirrorRetry_.failed();
  showListenerIssue();
  finishConnectWhenSettled(true);
}

void AppCloudSync::storeCommitted(const store::StoreChange& change) {
  // What a take-up brought is in the copy already; what it merged anew is named after it.
  if (takingUpCopy_ || !mirrorChanges_) return;
  if (!mirrorChanges_->follow(change)) mirrorChanges_.reset();
}

void AppCloudSync::storeReplaced() {
  // Nothing tells what differs between the two stores: the next run writes every record.
  mirrorChanges_.reset();
}

void AppCloudSync::followedCopy(InMemoryPosStore* forStore, const cloud::LocalDatabaseCopy& copy,
                                const QString& path, bool opening) {
  followedCopy_ = FollowedCopy{cloud::normalizeMirrorRestaurantPath(path), copy.runId};
  // A copy that dates none of its records: this installation's are written whole.
  if (!copy.stamps) {
    mirrorChanges_.reset();
    return;
  }
  if (opening) mirrorChanges_ = cloud::MirrorRecordSelection{};
  if (!mirrorChanges_) return;
  // What the copy lacks of this installation's work (made before this run of the program, or
  // merged just now) is written by the next run.
  for (store::RecordKey& key : forStore->changedHereBeyond(*copy.stamps))
    mirrorChanges_->records.insert(std::move(key));
}

QFuture<QString> AppCloudSync::backupBeforeTakeUp(InMemoryPosStore* forStore) {
  try {
    return app_.silentBackups_->exportBackup(
        persistence::backupFileName(forStore->now()),
        persistence::LocalPosPersistence::exportSnapshot(*forStore));
  } catch (...) {
    return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
  }
}

void AppCloudSync::takeUpCopy(InMemoryPosStore* forStore,
                              std::shared_ptr<cloud::LocalDatabaseCopy> copy, const QString& path,
                              const QString& slug, bool opening,
                              std::function<void(const QString& failure)> then) {
  persistence::RecordStamps stamps =
      copy->stamps ? copy->stamps->stamps : persistence::RecordStamps{};
  QFuture<std::shared_ptr<CopyStore>> decoding = decodeCopy(
      std::exchange(copy->snapshotUtf8, QByteArray()), app_.storeServices(), std::move(stamps));
  whenFinished(
      decoding, this,
      [this, forStore, copy, path, slug, opening, then](QFuture<std::shared_ptr<CopyStore>> d) {
        if (store() != forStore) return then(QString());
        const QString failed = failureOf(d);
        const std::shared_ptr<CopyStore> decoded =
            failed.isEmpty() && d.resultCount() > 0 ? d.result() : nullptr;
        if (!decoded || !decoded->store)
          return then(failed.isEmpty()
                          ? QStringLiteral("Cloud POS database mirror is not a valid database.")
                          : failed);
        // The local data is kept in a backup file before the copy changes what is held here (once
        // for the restaurant in a run of the program, after its opening).
        const bool whole = opening && !holdsDataOfItsOwn(*forStore);
        const bool changesHere =
            whole || forStore->plannedTakeUp(*decoded->store, copy->writtenAt).changesHeldRecords();
        const bool backUp = changesHere && (opening || backedUpForPath_ != path);
        QFuture<QString> backup =
            backUp ? backupBeforeTakeUp(forStore) : QtFuture::makeReadyFuture(QString());
        whenFinished(
            backup, this,
            [this, forStore, copy, decoded, path, slug, whole, backUp, opening,
             then](QFuture<QString> written) {
              if (store() != forStore) return then(QString());
              const QString failed = failureOf(written);
              if (!failed.isEmpty())
                return then(
                    QStringLiteral(
                        "Cloud POS database not loaded: the backup of the local data failed. ") +
                    failed);
              if (backUp) backedUpForPath_ = path;
              if (whole) {
                adoptCloudMirror(slug, std::move(decoded->store),
                                 cloud::localDatabaseLoadedMessage());
                followedCopy(store(), *copy, path, true);
                return then(QString());
              }
              {
                FlagScope taking(takingUpCopy_);
                forStore->takeUpCopy(*decoded->store, copy->writtenAt);
              }
              followedCopy(forStore, *copy, path, opening);
              then(QString());
            });
      });
}

void AppCloudSync::loadNativeCloudDatabaseMirror(const QString& slug, const QString& path) {
  loadingCloudMirror_ = true;
  InMemoryPosStore* forStore = store();
  QFuture<cloud::LocalDatabaseCopyResult> reading = readCopy(*forStore, path, true);
  steps::whenFinished(
      reading, this, [this, forStore, slug, path](QFuture<cloud::LocalDatabaseCopyResult> f) {
        if (store() != forStore || f.isCanceled()) {
          loadingCloudMirror_ = false;
          return;
        }
        const QString error = failureOf(f);
        if (!error.isEmpty() || f.resultCount() == 0) {
          mirrorOpenFailed(error, QStringLiteral("Cloud POS database load failed: ") + error);
          return;
        }
        // Taken, not copied: the snapshot is the whole database.
        cloud::LocalDatabaseCopyResult result = f.takeResult();
        if (!result.ok() && !result.refusedFor(cloud::LocalDatabaseRefusal::kNotFound)) {
          // The copy is there but could not be read now: it is tried again, never skipped.
          mirrorOpenFailed(result.sentence(), result.sentence());
          return;
        }
        mirrorRetry_.succeeded();
        showListenerIssue();
        if (result.ok()) {
          // A sale made while the copy was read waits for its upload too.
          if (holdsUnsentSales(*forStore)) {
            loadingCloudMirror_ = false;
            ensureNativeCloudDatabaseMirror();
            return;
          }
          // Record by record: each where the copy's is newer, none over a change made here
          // since; a store without data of its own takes the copy whole.
          auto copy = std::make_shared<cloud::LocalDatabaseCopy>(std::move(result).value());
          takeUpCopy(forStore, copy, path, slug, true,
                     [this, forStore, slug](const QString& failed) {
                       loadingCloudMirror_ = false;
                       if (!failed.isEmpty()) {
                         if (store() == forStore) mirrorOpenFailed(failed, failed);
                         return;
                       }
                       if (store() != forStore) {
                         // Replaced by the copy itself: the adoption saw to the rest.
                         return;
                       }
                       // Opened before the status line tells it: that change must not open it
                       // again.
                       mirrorLoadedSlug_ = slug;
                       forStore->updateBackupStatus(cloud::localDatabaseLoadedMessage());
                       app_.loadedRestaurantSlug_ = slug;
                       app_.missingRestaurantSlug_.reset();
                       ensureCloudListeners();
                       scheduleOnlineOrderSync();
                       scheduleRestaurantCloudSync();
                       finishConnectWhenSettled();
                     });
          return;
        }
        // No copy of the database yet: this installation's run makes the first.
        followedCopy_ = FollowedCopy{cloud::normalizeMirrorRestaurantPath(path), QString()};
        // The guest menu at least.
        const cloud::FirestoreOrderSync orders(context());
        QFuture<std::vector<cloud::ValueMap>> menu =
            orders.fetchPublicMenuItemDocuments(forStore->settings());
        const QString fetchMessage = result.sentence();
        whenFinished(menu, this,
                     [this, forStore, slug, fetchMessage](QFuture<std::vector<cloud::ValueMap>> m) {
                       loadingCloudMirror_ = false;
                       if (store() != forStore) return;
                       const QString failed = failureOf(m);
                       if (!failed.isEmpty() || m.resultCount() == 0) {
                         mirrorOpenFailed(
                             failed, QStringLiteral("Cloud POS database load failed: ") + failed);
                         return;
                       }
                       const std::vector<core::Json> json = jsonOf(m.result());
                       // Opened before the changes below tell it: they must not open it again.
                       mirrorLoadedSlug_ = slug;
                       const int n =
                           json.empty() ? 0 : forStore->importPublicMenuItemDocuments(json);
                       forStore->updateBackupStatus(
                           n > 0 ? QStringLiteral("Public cloud menu loaded: %1 item(s).").arg(n)
                                 : fetchMessage + QStringLiteral(" Public cloud menu is empty."));
                       app_.persistLatestStore(forStore);
                       finishConnectWhenSettled();
                     });
      });
}

void AppCloudSync::adoptCloudMirror(const QString& slug, StorePtr next, const QString& message) {
  InMemoryPosStore* old = store();
  next->carryOver(old->currentUser(), nullptr);
  {
    // This installation's own link to the cloud stays; applying the copy is no local change, and
    // the settings stay dated as the copy dates them (what stays is this installation's own).
    auto tx = next->transaction(store::ChangeOrigin::cloud, store::ChangeReach::thisInstallation);
    if (const auto stamp = next->stampOf(store::RecordKind::settings, store::kSettingsRecordId)) {
      tx.stamp(store::RecordKind::settings, store::kSettingsRecordId, *stamp);
    } else {
      tx.leaveUnstamped(store::RecordKind::settings, store::kSettingsRecordId);
    }
    const models::PosSettings& kept = old->settings();
    next->updateSettings(
        [&kept](models::PosSettings& settings) {
          settings.installedDeviceId = kept.installedDeviceId;
          settings.installationNumber = kept.installationNumber;
          settings.firebaseProjectId = kept.firebaseProjectId;
          settings.firestoreRestaurantPath = kept.firestoreRestaurantPath;
          settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
          settings.syncMode = QStringLiteral("Hybrid First Offline");
        },
        store::ChangeOrigin::cloud, store::ChangeReach::thisInstallation);
    if (const auto record = old->currentAdminRestaurantRecord())
      next->applyCloudRestaurantIdentity(record, old->cloudUserDocuments());
    next->updateBackupStatus(message);
  }
  // Taken up now: the listeners that the swap brings in line must not start another load.
  mirrorLoadedSlug_ = slug;
  {
    FlagScope loading(loadingCloudMirror_);
    app_.swapStore(std::move(next));
  }
  mirrorLoadedSlug_ = slug;
  app_.loadedRestaurantSlug_ = slug;
  app_.missingRestaurantSlug_.reset();
  ensureCloudListeners();
  scheduleOnlineOrderSync();
  scheduleRestaurantCloudSync();
  Q_EMIT app_.rebuildRequested();
  finishConnectWhenSettled();
}

QFuture<cloud::LocalDatabaseCopyResult> AppCloudSync::readCopy(const InMemoryPosStore& forStore,
                                                               const QString& path,
                                                               bool snapshot) const {
  cloud::LocalDatabaseReadOptions options;
  options.snapshot = snapshot;
  options.pieces = mirrorPieces_;
  return cloud::FirestoreLocalDatabaseSync(context()).readLocalDatabaseCopy(
      path, forStore.settings(), std::move(options));
}

// Another installation wrote the copy after the one this installation follows: its stamps are
// read, and its records taken up when it holds anything newer, before this installation writes.
void AppCloudSync::followMovedCopy(InMemoryPosStore* forStore, const QString& path,
                                   std::function<void(const QString& failure)> then,
                                   bool beyondOrders) {
  QFuture<cloud::LocalDatabaseCopyResult> reading = readCopy(*forStore, path, false);
  steps::whenFinished(
      reading, this,
      [this, forStore, path, then, beyondOrders](QFuture<cloud::LocalDatabaseCopyResult> f) {
        if (store() != forStore || f.isCanceled()) return then(QString());
        const QString error = failureOf(f);
        if (!error.isEmpty() || f.resultCount() == 0)
          return then(QStringLiteral("Cloud sync failed: ") + error);
        cloud::LocalDatabaseCopyResult result = f.takeResult();
        if (result.refusedFor(cloud::LocalDatabaseRefusal::kNotFound)) {
          followedCopy_ = FollowedCopy{cloud::normalizeMirrorRestaurantPath(path), QString()};
          return then(QString());
        }
        if (!result.ok()) return then(result.sentence());
        const cloud::LocalDatabaseCopy& stamps = result.value();
        // What order documents bring: the orders, the drawer and stock movements, and what
        // follows them on every counter (tables, stock levels).
        static const QSet<store::RecordKind> kBroughtByOrders{
            store::RecordKind::ticket, store::RecordKind::cashMovement,
            store::RecordKind::stockMovement, store::RecordKind::table,
            store::RecordKind::inventoryItem};
        if (beyondOrders) {
          if (!stamps.stamps ||
              !forStore->copyHoldsNewer(*stamps.stamps, stamps.writtenAt, kBroughtByOrders))
            return then(QString());
        } else if (!stamps.stamps || !forStore->copyHoldsNewer(*stamps.stamps, stamps.writtenAt)) {
          followedCopy(forStore, stamps, path, false);
          return then(QString());
        }
        QFuture<cloud::LocalDatabaseCopyResult> readingAll = readCopy(*forStore, path, true);
        steps::whenFinished(
            readingAll, this,
            [this, forStore, path, then](QFuture<cloud::LocalDatabaseCopyResult> all) {
              if (store() != forStore || all.isCanceled()) return then(QString());
              const QString failed = failureOf(all);
              if (!failed.isEmpty() || all.resultCount() == 0)
                return then(QStringLiteral("Cloud sync failed: ") + failed);
              cloud::LocalDatabaseCopyResult read = all.takeResult();
              if (!read.ok()) return then(read.sentence());
              auto copy = std::make_shared<cloud::LocalDatabaseCopy>(std::move(read).value());
              takeUpCopy(forStore, copy, path, QString(), false, then);
            });
      });
}

void AppCloudSync::ensureCopyListener() {
  InMemoryPosStore* s = store();
  std::optional<QString> key;
  // A bound device that has opened the restaurant's copy (the opening takes up what is there).
  if (s && s->onlineDatabaseEnabled() && cloud::onlineOrderSyncReady(s->settings()) &&
      cloudAvailable() && deviceState_ == DeviceState::bound && mirrorLoadedSlug_ &&
      !mirrorOpenPending())
    key = cloud::normalizeMirrorRestaurantPath(
        cloud::normalizedFirestoreRestaurantPath(s->settings()));
  if (key == copyListenerKey_) return;
  copyListenerKey_ = key;
  copySubscription_.reset();
  if (!s || !key || copyListenerRetry_.waiting()) return;
  QPointer<AppCloudSync> self(this);
  copySubscription_ = context().documents().listen(
      *key + QStringLiteral("/localDatabase/current"),
      [self, s](const cloud::DocumentSnapshot& header) {
        if (!self || self->store() != s) return;
        self->listenerAnswered(self->copyListenerRetry_);
        self->copyHeaderSeen(header);
      },
      [self, s](const cloud::CloudError& error) {
        if (!self || self->store() != s) return;
        self->listenerFailed(self->copySubscription_, self->copyListenerRetry_);
        self->app_.logStoreError(QStringLiteral("Cloud copy listener"), error.message(),
                                 QStringLiteral("Cloud copy listener failed: ") + error.message());
      });
  awaitFirstAnswer(copySubscription_, copyListenerRetry_, QStringLiteral("Cloud copy listener"));
}

void AppCloudSync::copyHeaderSeen(const cloud::DocumentSnapshot& header) {
  InMemoryPosStore* s = store();
  if (!s || !header.exists) return;
  const QString runId = core::trimText(header.data[QStringLiteral("runId")].textForm());
  const QString writer =
      core::trimText(header.data[QStringLiteral("mirroredByDeviceId")].textForm());
  // This installation's own run, or one it follows already.
  if (runId.isEmpty() ||
      (!writer.isEmpty() && writer == core::trimText(s->settings().installedDeviceId)))
    return;
  copyRunSeen_ = runId;
  followCopyWhenFree();
}

void AppCloudSync::followCopyWhenFree() {
  InMemoryPosStore* s = store();
  if (!s || copyRunSeen_.isEmpty() || (followedCopy_ && followedCopy_->runId == copyRunSeen_))
    return;
  // A run of this installation's own takes a moved copy up itself; a take-up or an opening
  // under way is waited for.
  if (followingCopy_ || syncingOnlineOrders_ || takingUpCopy_ || loadingCloudMirror_ ||
      mirrorOpenPending())
    return;
  followingCopy_ = true;
  const QString seen = copyRunSeen_;
  const QString path =
      cloud::normalizeMirrorRestaurantPath(cloud::normalizedFirestoreRestaurantPath(s->settings()));
  followMovedCopy(
      s, path,
      [this, s, seen](const QString& failed) {
        followingCopy_ = false;
        if (store() != s) return;
        if (!failed.isEmpty())
          app_.logStoreError(
              QStringLiteral("Cloud copy listener"), failed,
              QStringLiteral("Another installation's changes were not taken up: ") + failed);
        // Not taken up (nothing beyond orders was newer): the next run of the copy is looked
        // at when it comes, this one by this installation's own next run.
        if (copyRunSeen_ == seen && (!followedCopy_ || followedCopy_->runId != seen))
          copyRunSeen_.clear();
        if (std::exchange(syncWaitsForFollow_, false)) scheduleOnlineOrderSync();
        followCopyWhenFree();
      },
      /*beyondOrders=*/true);
}

// ------------------------------------------------------------------------------ the upload

void AppCloudSync::scheduleOnlineOrderSync() { onlineOrderSyncTimer_.start(); }

std::optional<std::chrono::milliseconds> AppCloudSync::onlineSyncRetryIn() const {
  if (!onlineSyncRetryTimer_.isActive()) return std::nullopt;
  return std::chrono::milliseconds(onlineSyncRetryTimer_.interval());
}

void AppCloudSync::finishOnlineSyncRun(bool failed) {
  syncingOnlineOrders_ = false;
  // A copy seen while the run was busy, which the run did not take up itself.
  QTimer::singleShot(0, this, [this] { guarded([this] { followCopyWhenFree(); }); });
  // A change made while the run was busy found it running: it is uploaded by one more run.
  if (std::exchange(syncRequestedDuringRun_, false)) {
    scheduleOnlineOrderSync();
    return;
  }
  if (!failed) {
    standingAsked_ = false;
    onlineSyncRetryTimer_.stop();
    nextRetryDelay_ = app_.options_.onlineSyncRetryDelay;
    showListenerIssue();
    return;
  }
  // The queue stays in the store, and the copy is written whole by the next run: the run is
  // made again later, ever less often up to the cap. Without a cloud link there is nothing to
  // retry against: the link's answer starts the upload.
  InMemoryPosStore* s = store();
  if (!s || !cloudAvailable()) return;
  // The run's outcome is in the status line once its last step has written it.
  QTimer::singleShot(0, this, [this] {
    guarded([this] {
      if (InMemoryPosStore* s = store()) askStandingIfRefused(s->settings().backupStatus);
    });
  });
  onlineSyncRetryTimer_.start(nextRetryDelay_);
  nextRetryDelay_ = std::min(nextRetryDelay_ * 2, app_.options_.onlineSyncRetryMaxDelay);
  showListenerIssue();
}

QFuture<void> AppCloudSync::syncOnlineOrders() {
  if (syncingOnlineOrders_) {
    syncRequestedDuringRun_ = true;
    return done();
  }
  // Another installation's copy is being taken up: this run writes over it once it is.
  if (followingCopy_) {
    syncWaitsForFollow_ = true;
    return done();
  }
  InMemoryPosStore* s = store();
  if (!s || !s->onlineDatabaseEnabled() || stopped_) return done();
  // With the cloud there, nothing goes up before the device may write (the device's binding
  // starts the upload); without it, the run reports the missing link.
  if (cloudAvailable() && !deviceReady()) return done();
  onlineSyncRetryTimer_.stop();
  s->ensurePendingSyncQueueForOnlineSync();
  const store::RecordList<models::PendingSyncChange> queued = s->pendingSyncChangesForUpload();
  cloud::QueuedSyncInput input;
  input.changes = forUpload(queued);
  input.tickets = forUpload(s->tickets());
  input.menuItems = forUpload(s->menuItems());
  input.categories = forUpload(s->categories());
  input.stockMovements = forUpload(s->stockMovements());
  input.cashMovements = forUpload(s->cashMovements());
  input.apiIntegrations = forUpload(s->apiIntegrations());
  input.settings = s->settings();
  syncingOnlineOrders_ = true;
  auto completion = std::make_shared<Completion>();
  QFuture<void> finished = completion->future();
  if (input.changes.empty()) {
    runDatabaseMirror(s, QueueOutcome(std::nullopt), completion);
    return finished;
  }
  const cloud::FirestoreOrderSync sync(context());
  // The changes as handed over: one changed again during the run is newer than its upload.
  const auto handedOver = std::make_shared<store::RecordList<models::PendingSyncChange>>(queued);
  QFuture<cloud::QueuedOnlineSyncResult> running;
  try {
    running = sync.syncQueuedChanges(std::move(input));
  } catch (...) {
    syncingOnlineOrders_ = false;
    throw;
  }
  steps::whenFinished(
      running, this, [this, s, completion, handedOver](QFuture<cloud::QueuedOnlineSyncResult> f) {
        if (store() != s || f.isCanceled()) {
          syncingOnlineOrders_ = false;
          return;
        }
        const QString error = failureOf(f);
        if (!error.isEmpty() || f.resultCount() == 0) {
          finishOnlineSyncRun(true);
          s->markOnlineSyncFailure(QStringLiteral("Cloud sync failed: ") + error);
          return;
        }
        const cloud::QueuedOnlineSyncResult result = f.result();
        cloud::QueuedSyncReport report;
        if (result.ok()) {
          report = result.value();
        } else {
          // A run that could not start tried none of the changes: each keeps its sentence.
          for (const auto& change : *handedOver)
            if (change) report.failures.emplace_back(change->id, result.sentence());
          report.summary = result.sentence();
        }
        // The first change of each id, as handed over and as queued now.
        const store::IdIndex<models::PendingSyncChange> sentById, queuedById;
        QStringList leaving;
        for (const QString& id : report.uploadedChangeIds + report.abandonedChangeIds) {
          // Only a change that is still as it was uploaded leaves the queue; a newer
          // state of the same record stays for the next run.
          const auto sent = sentById.find(*handedOver, id);
          const auto now = queuedById.find(s->pendingSyncChanges(), id);
          if (sent && now && now != sent && now->updatedAt != sent->updatedAt) {
            syncRequestedDuringRun_ = true;
            continue;
          }
          leaving << id;
        }
        s->markSyncedChanges(leaving);
        std::vector<std::pair<QString, std::optional<QString>>> failures;
        for (const auto& [id, text] : report.failures) failures.emplace_back(id, text);
        s->markSyncChangeFailures(failures);
        runDatabaseMirror(s,
                          !result.ok() ? QueueOutcome(result.refusal())
                          : !report.allUploaded()
                              ? QueueOutcome::refused(kChangesKeptPending, report.summary)
                              : QueueOutcome(std::optional<QString>(report.summary)),
                          completion);
      });
  return finished;
}

void AppCloudSync::runDatabaseMirror(InMemoryPosStore* forStore, QueueOutcome queue,
                                     std::shared_ptr<void> completion, int attempt) {
  // The restaurant's copy is opened first: an installation that has not taken it up yet would
  // put its own data in place of the restaurant's.
  if (mirrorOpenPending()) {
    finishOnlineSyncRun(!queue.ok());
    if (!queue.ok())
      forStore->markOnlineSyncFailure(queue.sentence());
    else if (queue->has_value())
      forStore->markOnlineSyncSuccess(**queue);
    return;
  }
  cloud::LocalDatabaseMirrorInput mirror;
  if (persistence::LocalPosPersistence* persistence = app_.persistence_.get()) {
    // The text the saves stored, read back away from this thread; the run waits for it on the
    // pool.
    QFuture<std::optional<QByteArray>> stored = persistence->storedText(*forStore);
    mirror.snapshotText = [stored]() mutable -> QByteArray {
      stored.waitForFinished();  // rethrows the storage's error
      if (stored.resultCount() == 0 || !stored.result()) {
        throw persistence::StorageError("The local database holds no snapshot to copy.");
      }
      return *stored.result();
    };
  } else {
    mirror.snapshot = persistence::storeToSnapshot(*forStore);
  }
  mirror.settings = forStore->settings();
  if (const auto branch = forStore->activeBranch()) mirror.activeBranchId = branch->id;
  for (const auto& [name, n] : forStore->databaseRecordCounts())
    mirror.entityCounts.emplace_back(name, n);
  if (const auto record = forStore->currentAdminRestaurantRecord())
    mirror.currentAdminRestaurantId = core::trimText(record->id);
  mirror.customerMenuLink = forStore->customerMenuLink();
  mirror.routerCustomerMenuLink = forStore->quorvelRouterCustomerMenuLink();
  mirror.stamps = forStore->copyStamps();
  // What changed since the last good run; changes made while this one runs go to the next.
  const std::optional<cloud::MirrorRecordSelection> taken = mirrorChanges_;
  mirror.changed = taken;
  mirrorChanges_ = cloud::MirrorRecordSelection{};
  const QString path = cloud::normalizeMirrorRestaurantPath(
      cloud::normalizedFirestoreRestaurantPath(mirror.settings));
  if (followedCopy_ && followedCopy_->path == path) mirror.followsRunId = followedCopy_->runId;
  mirror.previous = lastMirror_;
  mirror.pieces = mirrorPieces_;
  mirror.unfinishedPieces = unfinishedPieces_;
  const cloud::FirestoreLocalDatabaseSync sync(context());
  QFuture<cloud::LocalDatabaseSyncResult> running = sync.syncLocalDatabase(std::move(mirror));
  steps::whenFinished(
      running, this,
      [this, forStore, queue, completion, taken, path,
       attempt](QFuture<cloud::LocalDatabaseSyncResult> f) {
        if (store() != forStore || f.isCanceled()) {
          syncingOnlineOrders_ = false;
          lastMirror_.reset();
          return;
        }
        const QString error = failureOf(f);
        const cloud::LocalDatabaseSyncResult result =
            !error.isEmpty() || f.resultCount() == 0
                ? cloud::LocalDatabaseSyncResult::refused(
                      cloud::LocalDatabaseRefusal::kSyncFailed,
                      QStringLiteral("Cloud sync failed: ") + error)
                : f.result();
        if (!result.ok()) {
          // What the run was to write waits for the next.
          if (!taken) {
            mirrorChanges_.reset();
          } else if (mirrorChanges_) {
            mirrorChanges_->merge(*taken);
          }
        }
        // Another installation wrote the copy since: its work is taken up first, then this
        // installation's run is made again over it.
        constexpr int kMaxMirrorAttempts = 3;
        if (result.refusedFor(cloud::LocalDatabaseRefusal::kCopyMovedOn) &&
            attempt < kMaxMirrorAttempts) {
          followMovedCopy(forStore, path,
                          [this, forStore, queue, completion, attempt](const QString& failed) {
                            if (store() != forStore) {
                              syncingOnlineOrders_ = false;
                              return;
                            }
                            if (failed.isEmpty()) {
                              runDatabaseMirror(forStore, queue, completion, attempt + 1);
                              return;
                            }
                            finishOnlineSyncRun(true);
                            forStore->markOnlineSyncFailure(failed);
                          });
          return;
        }
        finishOnlineSyncRun(!queue.ok() || !result.ok());
        // A run that stopped half-way may have changed documents: the next is whole.
        lastMirror_ = result.ok() ? std::optional(result.value().state) : std::nullopt;
        if (result.ok()) followedCopy_ = FollowedCopy{path, result.value().state.runId};
        if (!result.ok() || !queue.ok()) {
          forStore->markOnlineSyncFailure(!result.ok() ? result.sentence() : queue.sentence());
        } else {
          const QString synced = cloud::localDatabaseSyncedMessage();
          forStore->markOnlineSyncSuccess(queue->has_value() ? **queue + QLatin1Char(' ') + synced
                                                             : synced);
        }
      });
}

// ------------------------------------------------------------------------------ publishing

void AppCloudSync::scheduleRestaurantCloudSync() { restaurantCloudSyncTimer_.start(); }

QFuture<void> AppCloudSync::syncRestaurantCloudRecords() {
  InMemoryPosStore* s = store();
  if (syncingRestaurantRecords_ || !s || !cloudAvailable()) return done();
  const bool console = app_.routes_.onConsoleRoute();
  const std::optional<QString> active = activeRestaurantSlugForCloud();
  if (!(console || active) || (console && !operatorConsoleActive())) return done();
  // A device publishes its own restaurant's record only once it may write it.
  if (!console && !deviceReady()) return done();
  const std::vector<core::Json> users = s->cloudUserDocuments();
  tsl::ordered_map<QString, models::AdminRestaurantRecord> bySlug;
  if (console) {
    for (const auto& record : s->adminRestaurantRecords()) {
      if (!record) continue;
      const QString slug = identity::cloudRestaurantSlug(*record);
      if (!slug.isEmpty()) bySlug[slug] = *record;
    }
  }
  if (const auto own = s->currentAdminRestaurantRecord()) {
    const QString slug = identity::cloudRestaurantSlug(*own);
    if (!slug.isEmpty()) bySlug[slug] = *own;
  }
  if (bySlug.empty()) return done();
  syncingRestaurantRecords_ = true;
  // The operator writes whole records; an installation only what its sync needs (its users and
  // the security fields are the owner's, a manager's or the operator's to write).
  const cloud::RecordWriter writer =
      console ? cloud::RecordWriter::manager : cloud::RecordWriter::device;
  auto completion = std::make_shared<Completion>();
  QFuture<void> finished = completion->future();
  // One record after the other; the flag clears when the last has been written or failed.
  auto remaining = std::make_shared<std::vector<std::pair<QString, models::AdminRestaurantRecord>>>(
      bySlug.begin(), bySlug.end());
  auto step = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakStep = step;
  QPointer<AppCloudSync> self(this);
  // The step holds itself only weakly; each pending save holds it strongly.
  auto failed = std::make_shared<bool>(false);
  *step = [self, s, remaining, weakStep, users, active, writer, completion, failed]() {
    if (!self) return;
    if (remaining->empty() || self->store() != s) {
      self->syncingRestaurantRecords_ = false;
      // A record that could not be published is tried again later, ever less often.
      if (self->store() == s) {
        if (*failed) {
          self->publishRetry_.failed();
        } else {
          self->publishRetry_.succeeded();
        }
        self->showListenerIssue();
      }
      return;
    }
    const auto [slug, record] = remaining->front();
    remaining->erase(remaining->begin());
    std::vector<cloud::ValueMap> posUsers;
    if (active && slug == *active)
      for (const auto& u : users) posUsers.push_back(cloud::mapFromJson(u));
    const cloud::RestaurantCloudIdentityService service(self->context());
    QFuture<void> saving = service.saveRestaurantRecord(record, posUsers, writer);
    whenFinished(saving, self.data(), [self, s, failed, next = weakStep.lock()](QFuture<void> f) {
      const QString error = failureOf(f);
      if (!error.isEmpty()) *failed = true;
      if (!error.isEmpty() && self && self->store() == s) {
        self->app_.logStoreError(QStringLiteral("Restaurant cloud sync"), error,
                                 QStringLiteral("Restaurant cloud sync failed: ") + error);
        self->askStandingIfRefused(error);
      }
      if (next) (*next)();
    });
  };
  (*step)();
  return finished;
}

QFuture<void> AppCloudSync::retryOnlineSync() {
  InMemoryPosStore* s = store();
  if (!s) return done();
  if (!s->onlineDatabaseEnabled()) {
    // Offline by choice is no issue; a hybrid setup that cannot sync is.
    if (s->settings().databaseMode != models::DatabaseMode::hybridOfflineFirst) {
      s->updateBackupStatus(QStringLiteral("Offline only. Cloud sync is disabled."));
    } else {
      s->updateBackupStatus(QStringLiteral("Cloud sync setup is not complete yet: the cloud "
                                           "project and restaurant path are needed."),
                            InMemoryPosStore::StatusTone::issue);
    }
    return done();
  }
  s->updateBackupStatus(QStringLiteral("Checking Hybrid First Offline cloud sync."));
  if (!cloudAvailable()) {
    s->updateBackupStatus(
        QStringLiteral("Cloud is not connected on this device. Cloud sync did not run."),
        InMemoryPosStore::StatusTone::issue);
    return done();
  }
  if (!deviceReady()) {
    s->updateBackupStatus(cloud::devicePairingNeededMessage(), InMemoryPosStore::StatusTone::issue);
    return done();
  }
  // The records, the orders, the records again: each after the one before has ended.
  auto completion = std::make_shared<Completion>();
  QFuture<void> finished = completion->future();
  QPointer<AppCloudSync> self(this);
  whenFinished(syncRestaurantCloudRecords(), this, [self, completion](const QFuture<void>&) {
    if (!self) return;
    whenFinished(self->syncOnlineOrders(), self.data(), [self, completion](const QFuture<void>&) {
      if (!self) return;
      whenFinished(self->syncRestaurantCloudRecords(), self.data(),
                   [completion](const QFuture<void>&) {});
    });
  });
  return finished;
}

}  // namespace app
