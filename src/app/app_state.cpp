#include "app/app_state.h"

#include <tsl/ordered_map.h>

#include <QFile>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "app/error_capture.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/firestore_order_sync.h"
#include "cloud/online_order_document.h"
#include "core/text.h"
#include "core/when_finished.h"
#include "http/lan_address.h"
#include "http/local_server_controller.h"
#include "identity/restaurant_codes.h"
#include "persistence/backup_service.h"
#include "persistence/file_dialogs.h"
#include "persistence/local_pos_persistence.h"
#include "persistence/local_state_storage.h"
#include "persistence/store_snapshot.h"
#include "print/print_dispatch_service.h"

namespace app {
namespace {

using store::InMemoryPosStore;
using StorePtr = std::unique_ptr<InMemoryPosStore>;

// Runs `callback` with the finished future on the owner's thread, on a later turn of the event
// loop and through the guard; an owner destroyed first drops it.
template <typename T, typename Callback>
void whenFinished(const QFuture<T>& future, QObject* owner, Callback callback) {
  core::whenFinished(future, owner, [callback = std::move(callback)](QFuture<T> finished) mutable {
    guarded([&] { callback(std::move(finished)); });
  });
}

// The error of a finished future, or "" when it succeeded.
template <typename T>
QString failureOf(QFuture<T> future) {
  try {
    future.waitForFinished();
  } catch (...) {
    const QString text = exceptionText(std::current_exception());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
  }
  return QString();
}

// The future of a callback: finished when the last step holding it is done (or dropped), so a
// screen that waits on it is never left hanging by an error on the way.
class Completion {
 public:
  Completion() { promise_.start(); }
  ~Completion() { promise_.finish(); }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  QFuture<void> future() { return promise_.future(); }

 private:
  QPromise<void> promise_;
};

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// Sets a flag for the length of a scope, also when an error leaves it.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// The sentences with which the persistence reports a recovery or a clean start over data it
// could not read (followed by where a rescue copy went).
bool isLoadNotice(const QString& status) {
  return status.startsWith(
             QStringLiteral("Recovered local database from the automatic local backup.")) ||
         status.startsWith(QStringLiteral("Local data could not be read and no valid automatic "
                                          "backup was available."));
}

const QString kResetCompletedStatus =
    QStringLiteral("Local database reset completed. Account, payment, and online setup preserved.");

// What a local reset keeps of the current data.
constexpr std::array<const char*, 10> kResetCarriedKeys = {"users",
                                                           "settings",
                                                           "restaurantAccount",
                                                           "adminRestaurants",
                                                           "deletedAdminRestaurantIds",
                                                           "apiIntegrations",
                                                           "printers",
                                                           "appErrorLogs",
                                                           "selectedLocationId",
                                                           "lastSuccessfulSyncAt"};

}  // namespace

// The LAN address of the local server, for the links of the stores; kept apart so that a store
// outliving the state finds no dangling host.
struct AppState::LocalMenuAddress {
  explicit LocalMenuAddress(std::shared_ptr<http::NetworkAddressSource> s)
      : source(std::move(s)), host(*source) {}
  std::shared_ptr<http::NetworkAddressSource> source;
  http::LocalServerHost host;
  bool serving = false;
};

// ------------------------------------------------------------------------------ lifecycle

AppState::AppState(AppStateOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      routes_(options_.launch, options_.settings.consoleRouteName()) {
  if (!options_.networkAddresses) {
    options_.networkAddresses = std::make_shared<http::SystemNetworkAddressSource>();
  }
  if (!options_.storageFactory) {
    auto clock = options_.storeServices.clock ? options_.storeServices.clock : core::systemClock();
    options_.storageFactory = [clock](const QString& ns) {
      return std::shared_ptr<persistence::LocalStateStorage>(
          persistence::createLocalStateStorage(ns, clock));
    };
  }
  if (!options_.updateService) options_.updateService = std::make_shared<NoCloudUpdateService>();
  if (!options_.printDispatch) options_.printDispatch = print::createPrintJobDispatchService();
  menuAddress_ = std::make_shared<LocalMenuAddress>(options_.networkAddresses);
  backupService_ = persistence::createBackupService(options_.fileDialogs);
  silentBackups_ = persistence::createBackupService();

  saveTimer_.setSingleShot(true);
  saveTimer_.setTimerType(Qt::PreciseTimer);  // never earlier than the debounce
  saveTimer_.setInterval(options_.saveDelay);
  connect(&saveTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { persistLatestStore(store_.get()); }); });
  onlineOrderSyncTimer_.setSingleShot(true);
  onlineOrderSyncTimer_.setTimerType(Qt::PreciseTimer);
  onlineOrderSyncTimer_.setInterval(options_.onlineOrderSyncDelay);
  connect(&onlineOrderSyncTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncOnlineOrders(); }); });
  onlineSyncRetryTimer_.setSingleShot(true);
  nextRetryDelay_ = options_.onlineSyncRetryDelay;
  connect(&onlineSyncRetryTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncOnlineOrders(); }); });
  followTimer_.setInterval(options_.followInterval);
  connect(&followTimer_, &QTimer::timeout, this, [this] { guarded([this] { followWriter(); }); });
  compactionTimer_.setSingleShot(true);
  compactionTimer_.setInterval(options_.compactionQuiet);
  connect(&compactionTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { compactWhenQuiet(); }); });
  restaurantCloudSyncTimer_.setSingleShot(true);
  restaurantCloudSyncTimer_.setTimerType(Qt::PreciseTimer);
  restaurantCloudSyncTimer_.setInterval(options_.restaurantCloudSyncDelay);
  connect(&restaurantCloudSyncTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { syncRestaurantCloudRecords(); }); });
}

AppState::~AppState() {
  // No listener callback may reach a store that is going away.
  onlineOrderSyncTimer_.stop();
  onlineSyncRetryTimer_.stop();
  restaurantCloudSyncTimer_.stop();
  cancelRestaurantScopedListeners();
  registrationSubscription_.reset();
  adminRestaurantSubscription_.reset();
  saveTimer_.stop();
  followTimer_.stop();
  compactionTimer_.stop();
  // No new order comes in while the last state is written.
  stopLocalServer();
  // The store as it is now is written, the journal folded into the snapshot and the file left in
  // its plain form; a storage stuck in the system is given up on, and what the store holds goes
  // into a file beside the database instead.
  if (persistence_) {
    QString unsaved;
    if (!persistence_->close(store_.get(), options_.exitStall, &unsaved)) {
      const QByteArray where = unsaved.isEmpty()
                                   ? QByteArray("nothing could be written beside it")
                                   : "what it held was written to " + QFile::encodeName(unsaved);
      std::fprintf(stderr, "quorvel-pos: the local database did not answer; %s\n",
                   where.constData());
    }
  }
  QObject::disconnect(saveListener_);
  QObject::disconnect(changeListener_);
  clearGlobalErrorStore(store_.get());
  clearGlobalErrorStore(retiredStore_.get());
  for (auto* waiters : {&runningSaveWaiters_, &nextSaveWaiters_}) {
    for (SaveWaiter& waiter : *waiters) {
      if (waiter.durable) {
        waiter.promise->setException(std::make_exception_ptr(
            persistence::StorageError("The program closed before the change was saved.")));
      }
      waiter.promise->finish();
    }
  }
  scope_.reset();
  store_.reset();
  retiredStore_.reset();
  persistence_.reset();
}

void AppState::start() {
  if (started_) return;
  started_ = true;
  persistenceNamespace_ = routes_.currentPersistenceNamespace();
  persistence_ = makePersistence(persistenceNamespace_);
  checkAppUpdate();
  loadStore();
}

bool AppState::cloudAvailable() const {
  // A program that only shows another one's data leaves the cloud to that one.
  if (followsAnotherWriter()) return false;
  if (options_.cloudAvailable) return options_.cloudAvailable();
  return options_.cloudBackend && options_.cloudBackend->available();
}

store::StoreServices AppState::storeServices() const {
  store::StoreServices services = options_.storeServices;
  std::weak_ptr<LocalMenuAddress> address = menuAddress_;
  services.localMenuUrl = [address]() -> QString {
    const auto a = address.lock();
    return a && a->serving ? a->host.quorvelLocalMenuUrl() : QString();
  };
  return services;
}

std::unique_ptr<persistence::LocalPosPersistence> AppState::makePersistence(
    const QString& ns) const {
  return std::make_unique<persistence::LocalPosPersistence>(options_.storageFactory(ns),
                                                            storeServices());
}

// ------------------------------------------------------------------------------ loading

void AppState::loadStore() {
  const int generation = ++loadGeneration_;
  QFuture<StorePtr> loading;
  try {
    loading = persistence_->load();
  } catch (...) {
    finishLoad(generation, nullptr, exceptionText(std::current_exception()));
    return;
  }
  auto settled = std::make_shared<bool>(false);
  QTimer::singleShot(options_.loadTimeout, this, [this, generation, settled] {
    if (*settled) return;
    *settled = true;
    guarded([&] {
      // Nothing is known of what the database holds: this session must not write over it.
      if (persistence_) {
        persistence_->storage().refuseWrites(QStringLiteral(
            "Nothing is saved in this session: the local database did not answer at start, and "
            "what it holds must stay as it is. Start Quorvel again."));
      }
      finishLoad(generation, nullptr, QStringLiteral("Local database startup timed out."));
    });
  });
  whenFinished(loading, this, [this, generation, settled](QFuture<StorePtr> finished) {
    if (*settled) return;  // the time-out came first: this late store is dropped
    *settled = true;
    if (generation != loadGeneration_) return;
    bool busy = false;
    try {
      finished.waitForFinished();
    } catch (const persistence::StorageError& e) {
      busy = e.busy();
    } catch (...) {
    }
    QString error = failureOf(finished);
    if (busy) {
      waitForDatabase(error);
      return;
    }
    StorePtr loaded;
    if (error.isEmpty()) {
      if (finished.resultCount() > 0) loaded = finished.takeResult();
      if (!loaded) error = QStringLiteral("The local database stopped before it answered.");
    }
    finishLoad(generation, std::move(loaded), error);
  });
}

void AppState::waitForDatabase(const QString& error) {
  Q_UNUSED(error);
  if (!waitingSince_.isValid()) waitingSince_.start();
  // Another program (an SQL browser, a copy in progress) holds the file: nothing is started over
  // it and nothing is written; the load is simply asked again.
  const QString next =
      waitingSince_.elapsed() >= options_.loadTimeout.count()
          ? QStringLiteral(
                "The local database is held by another program. Quorvel writes nothing "
                "until it is free, and keeps trying.")
          : QStringLiteral("Waiting for the local database...");
  if (next != loadingMessage_) {
    loadingMessage_ = next;
    Q_EMIT rebuildRequested();
  }
  const int generation = loadGeneration_;
  QTimer::singleShot(options_.loadRetryDelay, this, [this, generation] {
    if (generation != loadGeneration_ || store_ || !persistence_) return;
    guarded([this] { loadStore(); });
  });
}

void AppState::finishLoad(int generation, StorePtr loaded, const QString& error) {
  if (generation != loadGeneration_) return;  // a newer load has started
  struct SwitchEnd {
    AppState* state;
    ~SwitchEnd() {
      state->switchingNamespace_ = false;
      if (auto finished = std::exchange(state->switchDone_, nullptr)) finished->finish();
    }
  } switchEnd{this};
  waitingSince_.invalidate();
  loadingMessage_.clear();

  // What the load has to tell (a clean start after a failure, a recovery, data kept aside) is
  // shown over the first screen until dismissed, and must not be lost under the local server's
  // own status sentence, which follows at once.
  QString notice;
  if (!loaded) {
    loaded = InMemoryPosStore::seeded(storeServices());
    loaded->recordAppError(
        error, QStringLiteral("Local database could not open. Started a clean session."),
        models::AppErrorSeverity::error, QStringLiteral("Local database"), std::nullopt);
    loaded->settings.backupStatus =
        QStringLiteral(
            "Local database could not open on this device. Started a clean local "
            "session. ") +
        error;
    // That notification had no listener; its one-shot flags are not meant for the next change.
    loaded->consumePendingSyncSkip();
    loaded->consumeLocalSaveSkip();
    notice = loaded->settings.backupStatus;
    startupNotice_ = notice;
  } else {
    startupNotice_ = persistence_ ? persistence_->lastLoadNotice() : QString();
    if (!startupNotice_.isEmpty() || isLoadNotice(loaded->settings.backupStatus)) {
      notice = loaded->settings.backupStatus;
    }
  }
  applyFirebaseDefaults(*loaded);
  adoptStore(std::move(loaded));
  if (followsAnotherWriter()) {
    // Another program writes this data: this one shows it, follows its saves, and takes no
    // orders of its own from the network.
    const QString following = QStringLiteral(
        "Another Quorvel program on this computer is using this data. This one shows what it "
        "saves and saves nothing itself.");
    store_->updateBackupStatus(notice.isEmpty() ? following
                                                : notice + QLatin1Char(' ') + following);
    followTimer_.start();
    return;
  }
  ensureQuorvelLocalServer();
  if (!notice.isEmpty()) {
    const bool serving = localServer_ && localServer_->running();
    store_->updateBackupStatus(serving ? notice
                                       : notice + QLatin1Char(' ') + store_->settings.backupStatus);
  }
}

void AppState::dismissStartupNotice() {
  if (startupNotice_.isEmpty()) return;
  startupNotice_.clear();
  Q_EMIT rebuildRequested();
}

bool AppState::followsAnotherWriter() const {
  return persistence_ && persistence_->storage().followsAnotherWriter();
}

void AppState::followWriter() {
  if (followCheckRunning_ || !persistence_ || !store_) return;
  followCheckRunning_ = true;
  const quint64 generation = storeGeneration_;
  whenFinished(
      persistence_->storage().changedSinceRead(), this, [this, generation](QFuture<bool> checked) {
        bool changed = false;
        try {
          changed = checked.resultCount() > 0 && checked.result();
        } catch (...) {
        }
        if (!changed || generation != storeGeneration_ || !persistence_) {
          followCheckRunning_ = false;
          return;
        }
        whenFinished(persistence_->load(), this, [this, generation](QFuture<StorePtr> loaded) {
          followCheckRunning_ = false;
          StorePtr next;
          try {
            if (loaded.resultCount() > 0) next = loaded.takeResult();
          } catch (...) {
            return;  // tried again at the next look
          }
          if (!next || generation != storeGeneration_ || !store_) return;
          const QString status = store_->settings.backupStatus;
          next->settings.backupStatus = status;
          swapStore(std::move(next), false);
        });
      });
}

void AppState::adoptStore(StorePtr next) {
  next->printDispatch = options_.printDispatch;
  QObject::disconnect(saveListener_);
  QObject::disconnect(changeListener_);
  store_ = std::move(next);
  ++storeGeneration_;
  saveListener_ =
      connect(store_.get(), &InMemoryPosStore::changed, this, [this] { scheduleSave(); });
  followStoreChanges();
  setGlobalErrorStore(store_.get());
  if (scope_) {
    scope_->replaceStore(*store_);
  } else {
    AppCallbacks callbacks;
    auto wrap = [this](QFuture<void> (AppState::*run)()) -> AppCallback {
      return [this, run] {
        QFuture<void> future = done();
        guarded([&] { future = (this->*run)(); });
        return future;
      };
    };
    callbacks.onRetryOnlineSync = wrap(&AppState::retryOnlineSync);
    callbacks.onExportBackup = wrap(&AppState::exportBackup);
    callbacks.onImportBackup = wrap(&AppState::importBackup);
    callbacks.onResetLocalDatabase = wrap(&AppState::resetLocalDatabase);
    scope_ = std::make_unique<PosStoreScope>(*store_, std::move(callbacks), options_.services);
    QPointer<const AppState> self(this);
    scope_->setCloudContextProvider(
        [self] { return self ? self->cloudContext() : cloud::CloudContext{}; });
    // The console's check of the operator opens (or closes) the directory's listeners.
    connect(scope_.get(), &PosStoreScope::operatorConfirmationChanged, this, [this] {
      ensureCloudListeners();
      if (operatorConsoleActive()) scheduleRestaurantCloudSync();
    });
  }
  if (retiredStore_) retiredStore_.release()->deleteLater();
  cancelRestaurantScopedListeners();
  Q_EMIT rebuildRequested();
  ensureCloudListeners();
}

// Backup import and local reset: the new store takes over the listener, the error log, the local
// server and the screens.
QFuture<void> AppState::swapStore(StorePtr next, bool save) {
  applyFirebaseDefaults(*next);
  if (store_ && store_->currentUser) {
    // The signed-in user stays signed in: as the new store's record of that user when it has
    // one, else as the same user.
    std::shared_ptr<models::AppUser> same;
    for (const auto& user : next->users) {
      if (user && user->id == store_->currentUser->id) {
        same = user;
        break;
      }
    }
    next->currentUser = same ? same : store_->currentUser;
  }
  next->printDispatch = options_.printDispatch;
  saveTimer_.stop();
  stopLocalServer();
  cancelRestaurantScopedListeners();
  QObject::disconnect(saveListener_);
  QObject::disconnect(changeListener_);
  StorePtr old = std::move(store_);
  store_ = std::move(next);
  ++storeGeneration_;
  saveListener_ =
      connect(store_.get(), &InMemoryPosStore::changed, this, [this] { scheduleSave(); });
  followStoreChanges();
  setGlobalErrorStore(store_.get());
  scope_->replaceStore(*store_);
  // Later, not now: the call that led here may still be inside one of the old store's records.
  if (old) old.release()->deleteLater();
  Q_EMIT rebuildRequested();
  if (!save) return done();  // what another program saved: it is on disk already
  // The first save holds the new store as it came; the local server (whose start writes the
  // status line) follows within the same turn of the event loop.
  QFuture<void> saved = storeDurably(store_.get());
  ensureQuorvelLocalServer();
  ensureCloudListeners();
  return saved;
}

void AppState::applyFirebaseDefaults(InMemoryPosStore& store) const {
  const QString projectId = core::trimText(options_.settings.cloud.projectId);
  if (!projectId.isEmpty() && core::isBlank(store.settings.firebaseProjectId)) {
    store.settings.firebaseProjectId = projectId;
  }
}

// ------------------------------------------------------------------------------ saving

void AppState::scheduleSave() {
  if (!store_) return;
  // Both one-shot flags belong to this notification only.
  const bool skipPending = store_->consumePendingSyncSkip();
  const bool skipSave = store_->consumeLocalSaveSkip();
  if (!skipPending) store_->markLocalChangePending();
  if (!skipSave && !quietNotification_) {
    // The debounce, but never past the longest wait since the first change not saved yet: a
    // steady stream of changes would otherwise hold every save back.
    if (!unsavedSince_.isValid()) unsavedSince_.start();
    const auto waited = std::chrono::milliseconds(unsavedSince_.elapsed());
    const auto left = std::max(std::chrono::milliseconds(0), options_.longestSaveDelay - waited);
    saveTimer_.start(std::min(options_.saveDelay, left));
    // Folding the journal in waits for a quiet moment.
    if (compactionTimer_.isActive()) compactionTimer_.start();
  }
  // Data that came from the cloud (or the sync's own bookkeeping) is not uploaded again.
  if (!skipPending && !quietNotification_) {
    // A new change is uploaded by the debounced run; a retry that waited is not needed.
    onlineSyncRetryTimer_.stop();
    nextRetryDelay_ = options_.onlineSyncRetryDelay;
    scheduleOnlineOrderSync();
    scheduleRestaurantCloudSync();
  }
  ensureCloudListeners();
}

QFuture<void> AppState::persistLatestStore(const InMemoryPosStore* forStore) {
  if (!store_ || !persistence_ || forStore != store_.get()) return done();
  auto waiter = std::make_shared<QPromise<void>>();
  waiter->start();
  nextSaveWaiters_.push_back(SaveWaiter{waiter, false, storeGeneration_});
  if (saveInFlight_) {
    saveAgain_ = true;
  } else {
    startSave();
  }
  return waiter->future();
}

QFuture<void> AppState::storeDurably(const InMemoryPosStore* forStore) {
  if (!store_ || forStore != store_.get()) {
    return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(
        persistence::StorageError("The data was replaced before the change was saved.")));
  }
  if (!persistence_) return done();
  auto waiter = std::make_shared<QPromise<void>>();
  waiter->start();
  nextSaveWaiters_.push_back(SaveWaiter{waiter, true, storeGeneration_});
  saveTimer_.stop();  // the save below takes every change made so far
  if (saveInFlight_) {
    saveAgain_ = true;
  } else {
    startSave();
  }
  return waiter->future();
}

void AppState::followStoreChanges() {
  // A store just taken up: its first save reads everything.
  unsavedChange_ = store::StoreChange::everything();
  changeListener_ =
      connect(store_.get(), &InMemoryPosStore::recordsChanged, this,
              [this](const store::StoreChange& change) { unsavedChange_.merge(change); });
}

void AppState::startSave() {
  saveInFlight_ = true;
  saveAgain_ = false;
  unsavedSince_.invalidate();
  runningSaveWaiters_ = std::exchange(nextSaveWaiters_, {});
  const quint64 generation = storeGeneration_;
  QFuture<void> saving;
  try {
    // Only what the notifications since the last save named is read again.
    saving = persistence_->save(*store_, std::exchange(unsavedChange_, store::StoreChange()));
  } catch (...) {
    saving = QtFuture::makeExceptionalFuture<void>(std::current_exception());
  }
  whenFinished(saving, this, [this, generation](const QFuture<void>& finished) {
    onSaveFinished(finished, generation);
  });
}

void AppState::onSaveFinished(const QFuture<void>& finished, quint64 generation) {
  saveInFlight_ = false;
  auto waiters = std::exchange(runningSaveWaiters_, {});
  const QString error = failureOf(finished);
  for (SaveWaiter& waiter : waiters) {
    // A waiter for a store that was replaced before this save began is not served by it.
    if (waiter.durable && (!error.isEmpty() || waiter.storeGeneration != generation)) {
      waiter.promise->setException(std::make_exception_ptr(persistence::StorageError(
          (error.isEmpty() ? QStringLiteral("The data was replaced before the change was saved.")
                           : error)
              .toStdString())));
    }
    waiter.promise->finish();
  }

  // The error of a replaced store's save concerns data that is gone.
  if (!error.isEmpty() && generation == storeGeneration_ && store_) {
    FlagScope quiet(quietNotification_);  // the report itself is no reason to save again
    logStoreError(QStringLiteral("Local persistence"), error,
                  QStringLiteral("Local save failed. Try a smaller menu image or export a "
                                 "backup. ") +
                      error);
  }
  if ((saveAgain_ || !nextSaveWaiters_.empty()) && store_ && persistence_) {
    startSave();
    return;
  }
  if (error.isEmpty() && persistence_ && persistence_->storage().compactionDue()) {
    compactionTimer_.start();
  }
}

void AppState::compactWhenQuiet() {
  if (!persistence_ || !persistence_->storage().compactionDue()) return;
  if (saveInFlight_ || saveTimer_.isActive()) {
    compactionTimer_.start();  // a change is on its way: later
    return;
  }
  // The journal goes into the stored snapshot; should that fail, it stays and is folded in at
  // the next quiet moment or at the end of the run.
  persistence_->storage().compact();
}

void AppState::logStoreError(const QString& source, const QString& error, const QString& message) {
  if (!store_) return;
  store_->recordAppError(error, message, models::AppErrorSeverity::error, source, std::nullopt);
  if (!core::isBlank(message)) store_->updateBackupStatus(message);
}

// ------------------------------------------------------------------------------ local server

void AppState::ensureQuorvelLocalServer() {
  if (localServer_ || !store_) return;
  http::LocalServerOptions serverOptions;
  serverOptions.address = options_.serverAddress;
  serverOptions.port = options_.settings.localServerPort;
  // A guest is told "created" only once the order is on disk.
  QPointer<AppState> self(this);
  InMemoryPosStore* forStore = store_.get();
  serverOptions.stored = [self, forStore]() -> QFuture<void> {
    if (!self) {
      return QtFuture::makeExceptionalFuture<void>(
          std::make_exception_ptr(persistence::StorageError("The program is closing.")));
    }
    return self->storeDurably(forStore);
  };
  localServer_ =
      http::createQuorvelLocalServerController(*store_, menuAddress_->host, serverOptions);
  localServer_->start();
  menuAddress_->serving = localServer_->running();
}

void AppState::stopLocalServer() {
  if (!localServer_) return;
  localServer_->stop();
  localServer_.reset();
  menuAddress_->serving = false;
}

// ------------------------------------------------------------------------------ update check

void AppState::checkAppUpdate() {
  const auto service = options_.updateService;
  // Asked once per run: at start, or when the cloud link answers after that.
  if (updateCheckStarted_ || !service || !service->canCheckAppUpdates()) return;
  updateCheckStarted_ = true;
  QFuture<std::optional<AppUpdateInfo>> checking;
  try {
    checking = service->checkAppUpdate();
  } catch (...) {
    return;  // ignored, like every failure of the check
  }
  auto settled = std::make_shared<bool>(false);
  QTimer::singleShot(options_.updateCheckTimeout, this, [settled] { *settled = true; });
  whenFinished(checking, this, [this, settled](QFuture<std::optional<AppUpdateInfo>> finished) {
    if (*settled) return;
    *settled = true;
    if (!failureOf(finished).isEmpty() || finished.resultCount() == 0) return;
    const std::optional<AppUpdateInfo> info = finished.result();
    if (!info || (!info->updateRequired && !info->updateAvailable)) return;
    if (appUpdateInfo_) return;  // set once per run
    appUpdateInfo_ = info;
    Q_EMIT rebuildRequested();
  });
}

bool AppState::takeOptionalUpdatePrompt() {
  if (!appUpdateInfo_ || appUpdateInfo_->updateRequired || !appUpdateInfo_->updateAvailable ||
      updatePromptShown_) {
    return false;
  }
  updatePromptShown_ = true;
  return true;
}

void AppState::openUpdateDownload() {
  const QString link = appUpdateInfo_ ? core::trimText(appUpdateInfo_->downloadUrl) : QString();
  if (link.isEmpty() || !options_.services.linkOpener) return;
  options_.services.linkOpener->open(link);
}

// ------------------------------------------------------------------------------ cloud link

cloud::CloudContext AppState::cloudContext() const {
  cloud::CloudContext ctx;
  ctx.backend = cloudAvailable() ? options_.cloudBackend : nullptr;
  ctx.scope.madeFor = store_.get();
  QPointer<const AppState> self(this);
  ctx.scope.current = [self]() -> const QObject* { return self ? self->store_.get() : nullptr; };
  if (options_.storeServices.clock) ctx.clock = options_.storeServices.clock;
  return ctx;
}

void AppState::cancelRestaurantScopedListeners() {
  onlineOrderSubscription_.reset();
  publicMenuSubscription_.reset();
  onlineOrderListenerKey_.reset();
  publicMenuListenerKey_.reset();
  identitySubscription_.reset();
  publicStatusSubscription_.reset();
  identitySlug_.reset();
}

void AppState::ensureCloudListeners() {
  ensureRestaurantCloudIdentity();
  ensureOnlineOrderListener();
  ensurePublicMenuListener();
  ensurePublicRegistrationListener();
  ensureCloudAdminRestaurantListener();
  ensureNativeCloudDatabaseMirror();
}

std::optional<QString> AppState::activeRestaurantSlugForCloud() {
  if (auto slug = routes_.restaurantSlugFromBrowserLocation()) return slug;
  if (!store_) return std::nullopt;
  const QString own = core::trimText(store_->currentRestaurantAuthSlug()).toLower();
  if (own.isEmpty()) return std::nullopt;
  return own;
}

namespace {

std::shared_ptr<models::AdminRestaurantRecord> localRecordForSlug(InMemoryPosStore& store,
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

}  // namespace

void AppState::ensureRestaurantCloudIdentity() {
  const std::optional<QString> slug = activeRestaurantSlugForCloud();
  if (identitySlug_ && *identitySlug_ == slug) return;
  if (identitySlug_ || slug != mirrorLoadedSlug_) mirrorLoadedSlug_.reset();
  identitySlug_ = slug;
  identitySubscription_.reset();
  publicStatusSubscription_.reset();
  if (!slug || !store_) return;
  if (const auto local = localRecordForSlug(*store_, *slug);
      local && !storeMatchesRestaurantSlug(*store_, *slug)) {
    store_->applyCloudRestaurantIdentity(local, store_->cloudUserDocuments());
    loadedRestaurantSlug_ = *slug;
    missingRestaurantSlug_.reset();
    persistLatestStore(store_.get());
    Q_EMIT rebuildRequested();
  }
  const cloud::RestaurantCloudIdentityService service(cloudContext());
  if (!service.canUseFirestore()) return;
  InMemoryPosStore* forStore = store_.get();
  QPointer<AppState> self(this);
  const QString watched = *slug;
  auto current = [self, forStore] { return self && self->store_.get() == forStore; };
  auto stillWatched = [self, watched] {
    return self && self->identitySlug_ && *self->identitySlug_ == std::optional<QString>(watched);
  };
  publicStatusSubscription_ = service.watchPublicRestaurantStatus(
      watched,
      [self, current, stillWatched,
       watched](const std::optional<cloud::PublicRestaurantStatus>& status) {
        if (!current() || !stillWatched()) return;
        guarded([&] {
          if (!status) {
            self->loadedRestaurantSlug_.reset();
            self->missingRestaurantSlug_ = watched;
            self->store_->updateBackupStatus(
                QStringLiteral("Restaurant public WiFi status not found for ") + watched +
                QLatin1Char('.'));
            Q_EMIT self->rebuildRequested();
            return;
          }
          self->applyPublicRestaurantStatus(watched, *status);
        });
      },
      [self, current](const cloud::CloudError& e) {
        if (!current()) return;
        self->logStoreError(QStringLiteral("Restaurant public status listener"), e.message(),
                            QStringLiteral("Restaurant public status failed: ") + e.message());
      });
  identitySubscription_ = service.watchRestaurantIdentity(
      watched,
      [self, current, stillWatched,
       watched](const std::optional<cloud::CloudRestaurantIdentity>& identity) {
        if (!current()) return;
        guarded([&] {
          InMemoryPosStore& store = *self->store_;
          if (!identity) {
            if (!stillWatched()) return;
            self->missingRestaurantSlug_ = watched;
            self->loadedRestaurantSlug_.reset();
            store.updateBackupStatus(QStringLiteral("Restaurant cloud profile not found for ") +
                                     watched + QLatin1Char('.'));
            Q_EMIT self->rebuildRequested();
            return;
          }
          // Our own publish comes back through this listener: it holds nothing new, so it is
          // no reason to upload or publish again (which would echo once more, for ever).
          const auto before = store.currentAdminRestaurantRecord();
          const bool echo = before && cloud::restaurantRecordDocument(*before) ==
                                          cloud::restaurantRecordDocument(identity->record);
          std::vector<core::Json> users;
          for (const auto& u : identity->posUsers) users.push_back(cloud::mapToJson(u));
          store.applyCloudRestaurantIdentity(
              std::make_shared<models::AdminRestaurantRecord>(identity->record), users);
          if (stillWatched()) {
            self->loadedRestaurantSlug_ = watched;
            self->missingRestaurantSlug_.reset();
          }
          self->persistLatestStore(&store);
          self->ensureNativeCloudDatabaseMirror();
          self->ensureOnlineOrderListener();
          self->ensurePublicMenuListener();
          if (!echo) {
            self->scheduleOnlineOrderSync();
            self->scheduleRestaurantCloudSync();
          }
          Q_EMIT self->rebuildRequested();
        });
      },
      [self, current, watched](const cloud::CloudError& e) {
        if (!current()) return;
        self->missingRestaurantSlug_ = watched;
        self->logStoreError(QStringLiteral("Restaurant cloud profile listener"), e.message(),
                            QStringLiteral("Restaurant cloud profile failed: ") + e.message());
        Q_EMIT self->rebuildRequested();
      });
}

void AppState::applyPublicRestaurantStatus(const QString& slug,
                                           const cloud::PublicRestaurantStatus& status) {
  if (!store_) return;
  const auto current = store_->currentAdminRestaurantRecord();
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
  store_->applyCloudRestaurantIdentity(record, store_->cloudUserDocuments());
  loadedRestaurantSlug_ = slug;
  missingRestaurantSlug_.reset();
  persistLatestStore(store_.get());
  ensurePublicMenuListener();
  Q_EMIT rebuildRequested();
}

bool AppState::operatorConsoleActive() const {
  return store_ && routes_.onConsoleRoute() && store_->superAdminSignedIn && scope_ &&
         scope_->operatorConfirmed() && cloudAvailable();
}

void AppState::ensurePublicRegistrationListener() {
  const cloud::FirestoreRegistrationSync sync(cloudContext());
  const bool wanted = operatorConsoleActive();
  if (!wanted) {
    registrationSubscription_.reset();
    return;
  }
  if (registrationSubscription_) return;
  InMemoryPosStore* forStore = store_.get();
  QPointer<AppState> self(this);
  registrationSubscription_ = sync.watchPublicRegistrationRequests(
      [self, forStore](const std::vector<cloud::ValueMap>& requests) {
        if (!self || self->store_.get() != forStore) return;
        std::vector<core::Json> json;
        for (const auto& r : requests) json.push_back(cloud::mapToJson(r));
        guarded([&] {
          if (forStore->importPublicRegistrationRequests(json) > 0)
            self->persistLatestStore(forStore);
        });
      },
      [self, forStore](const cloud::CloudError& e) {
        if (!self || self->store_.get() != forStore) return;
        // Dropped later, not inside its own callback; the next store change subscribes again.
        QTimer::singleShot(0, self, [self] {
          if (self) self->registrationSubscription_.reset();
        });
        self->logStoreError(QStringLiteral("Public registration listener"), e.message(),
                            QStringLiteral("Public registration listener failed: ") + e.message());
      });
}

void AppState::ensureCloudAdminRestaurantListener() {
  const cloud::RestaurantCloudIdentityService service(cloudContext());
  const bool wanted = operatorConsoleActive();
  if (!wanted) {
    adminRestaurantSubscription_.reset();
    return;
  }
  if (adminRestaurantSubscription_) return;
  InMemoryPosStore* forStore = store_.get();
  QPointer<AppState> self(this);
  adminRestaurantSubscription_ = service.watchAdminRestaurantRecords(
      [self, forStore](const std::vector<models::AdminRestaurantRecord>& records) {
        if (!self || self->store_.get() != forStore) return;
        guarded([&] {
          store::RecordList<models::AdminRestaurantRecord> list;
          for (const auto& r : records)
            list.push_back(std::make_shared<models::AdminRestaurantRecord>(r));
          const int added = forStore->importCloudAdminRestaurantRecords(list);
          const cloud::RestaurantCloudIdentityService publish(self->cloudContext());
          for (const auto& r : records) publish.savePublicRestaurantStatus(r);
          if (added > 0) self->persistLatestStore(forStore);
        });
      },
      [self, forStore](const cloud::CloudError& e) {
        if (!self || self->store_.get() != forStore) return;
        QTimer::singleShot(0, self, [self] {
          if (self) self->adminRestaurantSubscription_.reset();
        });
        self->logStoreError(QStringLiteral("Cloud restaurant list listener"), e.message(),
                            QStringLiteral("Cloud restaurant list failed: ") + e.message());
      });
}

void AppState::ensureNativeCloudDatabaseMirror() {
  if (loadingCloudMirror_ || !cloudAvailable() || !store_ || !store_->onlineDatabaseEnabled())
    return;
  const QString slug = core::trimText(store_->currentRestaurantAuthSlug()).toLower();
  if (slug.isEmpty() || mirrorLoadedSlug_ == slug) return;
  const auto record = store_->currentAdminRestaurantRecord();
  if (!record || core::isBlank(record->firestorePath)) return;
  loadNativeCloudDatabaseMirror(slug, core::trimText(record->firestorePath));
}

void AppState::loadNativeCloudDatabaseMirror(const QString& slug, const QString& path) {
  loadingCloudMirror_ = true;
  InMemoryPosStore* forStore = store_.get();
  const cloud::FirestoreLocalDatabaseSync mirror(cloudContext());
  QFuture<cloud::LocalDatabaseFetchResult> fetching =
      mirror.fetchLocalDatabaseSnapshot(path, store_->settings);
  whenFinished(fetching, this, [this, forStore, slug](QFuture<cloud::LocalDatabaseFetchResult> f) {
    if (store_.get() != forStore || f.isCanceled()) {
      loadingCloudMirror_ = false;
      return;
    }
    const QString error = failureOf(f);
    if (!error.isEmpty() || f.resultCount() == 0) {
      loadingCloudMirror_ = false;
      logStoreError(QStringLiteral("Native cloud database loader"), error,
                    QStringLiteral("Cloud POS database load failed: ") + error);
      return;
    }
    // Taken, not copied: the snapshot is the whole database.
    cloud::LocalDatabaseFetchResult result = f.takeResult();
    if (result.ok && result.snapshot) {
      // Local data the cloud does not hold yet is never replaced: the copy waits until the
      // queue is uploaded (or the store is empty), and a backup of the local data comes first.
      const bool empty = store_->tickets.empty() && store_->cashMovements.empty() &&
                         store_->stockMovements.empty();
      if (!empty && !store_->pendingSyncChanges.empty()) {
        loadingCloudMirror_ = false;
        store_->updateBackupStatus(
            QStringLiteral("Cloud POS database is waiting: local changes are uploaded first."));
        return;
      }
      QFuture<QString> backup;
      try {
        backup =
            silentBackups_->exportBackup(persistence::backupFileName(store_->now()),
                                         persistence::LocalPosPersistence::exportSnapshot(*store_));
      } catch (...) {
        backup = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
      }
      auto snapshot = std::make_shared<core::Json>(std::move(*result.snapshot));
      const QString message = result.message;
      whenFinished(backup, this,
                   [this, forStore, slug, snapshot, message](QFuture<QString> written) {
                     loadingCloudMirror_ = false;
                     if (store_.get() != forStore) return;
                     const QString failed = failureOf(written);
                     if (!failed.isEmpty()) {
                       logStoreError(QStringLiteral("Native cloud database loader"), failed,
                                     QStringLiteral("Cloud POS database not loaded: the backup "
                                                    "of the local data failed. ") +
                                         failed);
                       return;
                     }
                     adoptCloudMirror(slug, std::move(*snapshot), message);
                   });
      return;
    }
    // No copy of the database: the guest menu at least.
    const cloud::FirestoreOrderSync orders(cloudContext());
    QFuture<std::vector<cloud::ValueMap>> menu =
        orders.fetchPublicMenuItemDocuments(store_->settings);
    const QString fetchMessage = result.message;
    whenFinished(menu, this,
                 [this, forStore, slug, fetchMessage](QFuture<std::vector<cloud::ValueMap>> m) {
                   loadingCloudMirror_ = false;
                   if (store_.get() != forStore) return;
                   const QString failed = failureOf(m);
                   if (!failed.isEmpty() || m.resultCount() == 0) {
                     logStoreError(QStringLiteral("Native cloud database loader"), failed,
                                   QStringLiteral("Cloud POS database load failed: ") + failed);
                     return;
                   }
                   std::vector<core::Json> json;
                   for (const auto& d : m.result()) json.push_back(cloud::mapToJson(d));
                   const int n = json.empty() ? 0 : store_->importPublicMenuItemDocuments(json);
                   store_->updateBackupStatus(
                       n > 0 ? QStringLiteral("Public cloud menu loaded: %1 item(s).").arg(n)
                             : fetchMessage + QStringLiteral(" Public cloud menu is empty."));
                   mirrorLoadedSlug_ = slug;
                   persistLatestStore(store_.get());
                 });
  });
}

void AppState::adoptCloudMirror(const QString& slug, core::Json snapshot, const QString& message) {
  auto next = persistence::storeFromSnapshot(snapshot, storeServices());
  const models::PosSettings& old = store_->settings;
  next->currentUser = store_->currentUser;
  next->settings.installedDeviceId = old.installedDeviceId;
  next->settings.firebaseProjectId = old.firebaseProjectId;
  next->settings.firestoreRestaurantPath = old.firestoreRestaurantPath;
  next->settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  next->settings.syncMode = QStringLiteral("Hybrid First Offline");
  if (const auto record = store_->currentAdminRestaurantRecord())
    next->applyCloudRestaurantIdentity(record, store_->cloudUserDocuments());
  next->settings.backupStatus = message;
  // Applying a cloud copy is no local change.
  next->consumePendingSyncSkip();
  next->consumeLocalSaveSkip();
  // Taken up now: the listeners that the swap brings in line must not start another load.
  mirrorLoadedSlug_ = slug;
  {
    FlagScope loading(loadingCloudMirror_);
    swapStore(std::move(next));
  }
  mirrorLoadedSlug_ = slug;
  loadedRestaurantSlug_ = slug;
  missingRestaurantSlug_.reset();
  ensureCloudListeners();
  scheduleOnlineOrderSync();
  scheduleRestaurantCloudSync();
  Q_EMIT rebuildRequested();
}

void AppState::scheduleRestaurantCloudSync() { restaurantCloudSyncTimer_.start(); }

void AppState::syncRestaurantCloudRecords() {
  if (syncingRestaurantRecords_ || !store_ || !cloudAvailable()) return;
  const bool console = routes_.onConsoleRoute();
  const std::optional<QString> active = activeRestaurantSlugForCloud();
  if (!(console || active) || (console && !operatorConsoleActive())) return;
  const std::vector<core::Json> users = store_->cloudUserDocuments();
  tsl::ordered_map<QString, models::AdminRestaurantRecord> bySlug;
  if (console) {
    for (const auto& record : store_->adminRestaurantRecords()) {
      if (!record) continue;
      const QString slug = identity::cloudRestaurantSlug(*record);
      if (!slug.isEmpty()) bySlug[slug] = *record;
    }
  }
  if (const auto own = store_->currentAdminRestaurantRecord()) {
    const QString slug = identity::cloudRestaurantSlug(*own);
    if (!slug.isEmpty()) bySlug[slug] = *own;
  }
  if (bySlug.empty()) return;
  syncingRestaurantRecords_ = true;
  // One record after the other; the flag clears when the last has been written or failed.
  auto remaining = std::make_shared<std::vector<std::pair<QString, models::AdminRestaurantRecord>>>(
      bySlug.begin(), bySlug.end());
  auto step = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakStep = step;
  QPointer<AppState> self(this);
  InMemoryPosStore* forStore = store_.get();
  // The step holds itself only weakly; each pending save holds it strongly.
  *step = [self, forStore, remaining, weakStep, users, active]() {
    if (!self) return;
    if (remaining->empty() || self->store_.get() != forStore) {
      self->syncingRestaurantRecords_ = false;
      return;
    }
    const auto [slug, record] = remaining->front();
    remaining->erase(remaining->begin());
    std::vector<cloud::ValueMap> posUsers;
    if (active && slug == *active)
      for (const auto& u : users) posUsers.push_back(cloud::mapFromJson(u));
    const cloud::RestaurantCloudIdentityService service(self->cloudContext());
    QFuture<void> saving = service.saveRestaurantRecord(record, posUsers);
    whenFinished(saving, self.data(), [self, forStore, next = weakStep.lock()](QFuture<void> f) {
      const QString error = failureOf(f);
      if (!error.isEmpty() && self && self->store_.get() == forStore)
        self->logStoreError(QStringLiteral("Restaurant cloud sync"), error,
                            QStringLiteral("Restaurant cloud sync failed: ") + error);
      if (next) (*next)();
    });
  };
  (*step)();
}

void AppState::ensureOnlineOrderListener() {
  const cloud::FirestoreOrderSync sync(cloudContext());
  std::optional<QString> key;
  if (store_ && store_->onlineDatabaseEnabled() && sync.canWatchOrders(store_->settings))
    key = cloud::firestoreOrderCollectionPath(store_->settings);
  if (key == onlineOrderListenerKey_) return;
  onlineOrderListenerKey_ = key;
  onlineOrderSubscription_.reset();
  if (!store_ || !key) return;
  // Orders opened a little before the listener started still raise their alert.
  const core::DateTime since = store_->now().addSeconds(-5);
  InMemoryPosStore* forStore = store_.get();
  QPointer<AppState> self(this);
  onlineOrderSubscription_ = sync.watchOrderDocuments(
      store_->settings,
      [self, forStore, since](const std::vector<cloud::ValueMap>& documents) {
        if (!self || self->store_.get() != forStore) return;
        std::vector<core::Json> json;
        json.reserve(documents.size());
        for (const auto& d : documents) json.push_back(cloud::mapToJson(d));
        guarded([&] { forStore->importOnlineOrderDocuments(json, since); });
      },
      [self, forStore](const cloud::CloudError& error) {
        if (!self || self->store_.get() != forStore) return;
        self->logStoreError(QStringLiteral("Online order listener"), error.message(),
                            QStringLiteral("Online order listener failed: ") + error.message());
      });
}

void AppState::ensurePublicMenuListener() {
  const cloud::FirestoreOrderSync sync(cloudContext());
  std::optional<QString> key;
  if (store_ && routes_.isQuorvelRoute(routes_.effectiveBrowserRouteName()) &&
      sync.canWatchOrders(store_->settings))
    key = cloud::firestorePublicMenuItemCollectionPath(store_->settings);
  if (key == publicMenuListenerKey_) return;
  publicMenuListenerKey_ = key;
  publicMenuSubscription_.reset();
  if (!store_ || !key) return;
  InMemoryPosStore* forStore = store_.get();
  QPointer<AppState> self(this);
  publicMenuSubscription_ = sync.watchPublicMenuItemDocuments(
      store_->settings,
      [self, forStore](const std::vector<cloud::ValueMap>& documents) {
        if (!self || self->store_.get() != forStore) return;
        std::vector<core::Json> json;
        json.reserve(documents.size());
        for (const auto& d : documents) json.push_back(cloud::mapToJson(d));
        guarded([&] { forStore->importPublicMenuItemDocuments(json); });
      },
      [self, forStore](const cloud::CloudError& error) {
        if (!self || self->store_.get() != forStore) return;
        self->logStoreError(QStringLiteral("Public Quorvel listener"), error.message(),
                            QStringLiteral("Public Quorvel failed: ") + error.message());
      });
}

void AppState::cloudLinkReady() {
  if (started_) checkAppUpdate();
  if (!store_ || !cloudAvailable()) return;
  ensureCloudListeners();
  scheduleOnlineOrderSync();
  scheduleRestaurantCloudSync();
}

void AppState::scheduleOnlineOrderSync() { onlineOrderSyncTimer_.start(); }

std::optional<std::chrono::milliseconds> AppState::onlineSyncRetryIn() const {
  if (!onlineSyncRetryTimer_.isActive()) return std::nullopt;
  return std::chrono::milliseconds(onlineSyncRetryTimer_.interval());
}

void AppState::finishOnlineSyncRun(bool queueFailed) {
  syncingOnlineOrders_ = false;
  // A change made while the run was busy found it running: it is uploaded by one more run.
  if (std::exchange(syncRequestedDuringRun_, false)) {
    scheduleOnlineOrderSync();
    return;
  }
  if (!queueFailed) {
    onlineSyncRetryTimer_.stop();
    nextRetryDelay_ = options_.onlineSyncRetryDelay;
    return;
  }
  // The queue stays in the store; it is offered again later, ever less often up to the cap.
  // Without a cloud link there is nothing to retry against: the link's answer starts the upload.
  if (!store_ || store_->pendingSyncChanges.empty() || !cloudAvailable()) return;
  onlineSyncRetryTimer_.start(nextRetryDelay_);
  nextRetryDelay_ = std::min(nextRetryDelay_ * 2, options_.onlineSyncRetryMaxDelay);
}

QFuture<void> AppState::syncOnlineOrders() {
  if (syncingOnlineOrders_) {
    syncRequestedDuringRun_ = true;
    return done();
  }
  if (!store_ || !store_->onlineDatabaseEnabled()) return done();
  onlineSyncRetryTimer_.stop();
  store_->ensurePendingSyncQueueForOnlineSync();
  cloud::QueuedSyncInput input;
  input.changes = store_->pendingSyncChangesForUpload();
  input.tickets = store_->tickets;
  input.menuItems = store_->menuItems;
  input.categories = store_->categories;
  input.stockMovements = store_->stockMovements;
  input.cashMovements = store_->cashMovements;
  input.apiIntegrations = store_->apiIntegrations;
  input.settings = store_->settings;
  syncingOnlineOrders_ = true;
  auto completion = std::make_shared<Completion>();
  QFuture<void> finished = completion->future();
  InMemoryPosStore* forStore = store_.get();
  if (input.changes.empty()) {
    runDatabaseMirror(forStore, QueueOutcomeText{false, true, QString()}, completion);
    return finished;
  }
  const cloud::FirestoreOrderSync sync(cloudContext());
  // The changes as handed over: one changed again during the run is newer than its upload.
  const auto handedOver =
      std::make_shared<store::RecordList<models::PendingSyncChange>>(input.changes);
  QFuture<cloud::QueuedOnlineSyncResult> running;
  try {
    running = sync.syncQueuedChanges(std::move(input));
  } catch (...) {
    syncingOnlineOrders_ = false;
    throw;
  }
  whenFinished(
      running, this,
      [this, forStore, completion, handedOver](QFuture<cloud::QueuedOnlineSyncResult> f) {
        if (store_.get() != forStore || f.isCanceled()) {
          syncingOnlineOrders_ = false;
          return;
        }
        const QString error = failureOf(f);
        if (!error.isEmpty() || f.resultCount() == 0) {
          finishOnlineSyncRun(true);
          forStore->markOnlineSyncFailure(QStringLiteral("Cloud sync failed: ") + error);
          return;
        }
        const cloud::QueuedOnlineSyncResult result = f.result();
        // The first change of each id, as handed over and as queued now.
        const store::IdIndex<models::PendingSyncChange> sentById, queuedById;
        QStringList leaving;
        for (const QString& id : result.uploadedChangeIds + result.abandonedChangeIds) {
          // Only a change that is still as it was uploaded leaves the queue; a newer state of
          // the same record stays for the next run.
          const auto sent = sentById.find(*handedOver, id);
          const auto now = queuedById.find(forStore->pendingSyncChanges, id);
          if (sent && now && now != sent && now->updatedAt != sent->updatedAt) {
            syncRequestedDuringRun_ = true;
            continue;
          }
          leaving << id;
        }
        forStore->markSyncedChanges(leaving);
        std::vector<std::pair<QString, std::optional<QString>>> failures;
        for (const auto& [id, text] : result.failures) failures.emplace_back(id, text);
        forStore->markSyncChangeFailures(failures);
        runDatabaseMirror(forStore, QueueOutcomeText{true, result.ok, result.message}, completion);
      });
  return finished;
}

void AppState::runDatabaseMirror(InMemoryPosStore* forStore, QueueOutcomeText queue,
                                 std::shared_ptr<void> completion) {
  cloud::LocalDatabaseMirrorInput mirror;
  if (persistence_) {
    // The texts kept for saves: the run joins and reads them on the pool.
    auto text =
        std::make_shared<const persistence::SnapshotText>(persistence_->snapshotText(*forStore));
    mirror.snapshotText = [text] { return text->joined(); };
  } else {
    mirror.snapshot = persistence::storeToSnapshot(*forStore);
  }
  mirror.settings = forStore->settings;
  if (const auto branch = forStore->activeBranch()) mirror.activeBranchId = branch->id;
  for (const auto& [name, n] : forStore->databaseRecordCounts())
    mirror.entityCounts.emplace_back(name, n);
  if (const auto record = forStore->currentAdminRestaurantRecord())
    mirror.currentAdminRestaurantId = core::trimText(record->id);
  mirror.customerMenuLink = forStore->customerMenuLink();
  mirror.routerCustomerMenuLink = forStore->quorvelRouterCustomerMenuLink();
  mirror.previous = lastMirror_;
  const cloud::FirestoreLocalDatabaseSync sync(cloudContext());
  QFuture<cloud::LocalDatabaseSyncResult> running = sync.syncLocalDatabase(std::move(mirror));
  whenFinished(running, this,
               [this, forStore, queue, completion](QFuture<cloud::LocalDatabaseSyncResult> f) {
                 if (store_.get() != forStore || f.isCanceled()) {
                   syncingOnlineOrders_ = false;
                   lastMirror_.reset();
                   return;
                 }
                 finishOnlineSyncRun(!queue.ok);
                 cloud::LocalDatabaseSyncResult result;
                 const QString error = failureOf(f);
                 if (!error.isEmpty() || f.resultCount() == 0) {
                   result.message = QStringLiteral("Cloud sync failed: ") + error;
                 } else {
                   result = f.result();
                 }
                 // A run that stopped half-way may have changed documents: the next is whole.
                 lastMirror_ = result.ok ? result.state : std::nullopt;
                 if (!result.ok || !queue.ok) {
                   forStore->markOnlineSyncFailure(!result.ok ? result.message : queue.message);
                 } else {
                   forStore->markOnlineSyncSuccess(
                       queue.hadChanges ? queue.message + QLatin1Char(' ') + result.message
                                        : result.message);
                 }
               });
}

// ------------------------------------------------------------------------------ routes

RouteGuard AppState::routeGuard() const {
  if (!store_) return RouteGuard::screen;
  return routes_.guardRestaurantRoute(*store_, cloudAvailable(), loadedRestaurantSlug_,
                                      missingRestaurantSlug_);
}

void AppState::setRestaurantProfileLoaded(const QString& slug) {
  loadedRestaurantSlug_ = slug;
  missingRestaurantSlug_.reset();
  Q_EMIT rebuildRequested();
}

void AppState::setRestaurantProfileMissing(const QString& slug) {
  missingRestaurantSlug_ = slug;
  loadedRestaurantSlug_.reset();
  Q_EMIT rebuildRequested();
}

// ------------------------------------------------------------------------------ callbacks

QFuture<void> AppState::retryOnlineSync() {
  if (!store_) return done();
  if (store_->onlineDatabaseEnabled() && cloudAvailable()) return syncOnlineOrders();
  if (store_->settings.databaseMode != models::DatabaseMode::hybridOfflineFirst) {
    store_->updateBackupStatus(QStringLiteral("Offline only. Cloud sync is disabled."));
  } else if (!store_->onlineDatabaseEnabled()) {
    store_->updateBackupStatus(QStringLiteral(
        "Cloud sync setup is not complete yet: the cloud project and restaurant path are "
        "needed."));
  } else {
    store_->updateBackupStatus(
        QStringLiteral("Cloud is not connected on this device. Cloud sync did not run."));
  }
  return done();
}

QFuture<void> AppState::exportBackup() {
  if (!store_) return done();
  auto completion = std::make_shared<Completion>();
  QFuture<QString> exporting;
  try {
    exporting =
        backupService_->exportBackup(persistence::backupFileName(store_->now()),
                                     persistence::LocalPosPersistence::exportSnapshot(*store_));
  } catch (...) {
    exporting = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
  }
  whenFinished(exporting, this, [this, completion](QFuture<QString> finished) {
    const QString error = failureOf(finished);
    if (!error.isEmpty()) {
      logStoreError(QStringLiteral("Backup export"), error,
                    QStringLiteral("Backup export failed: ") + error);
      return;
    }
    if (!store_) return;
    const QString path = finished.resultCount() > 0 ? finished.result() : QString();
    store_->logDatabaseAction(models::DatabaseActionType::exportBackup,
                              core::isBlank(path) ? QStringLiteral("Backup export cancelled.")
                                                  : QStringLiteral("Backup export saved: ") + path);
  });
  return completion->future();
}

QFuture<void> AppState::importBackup() {
  if (!store_) return done();
  auto completion = std::make_shared<Completion>();
  QFuture<std::optional<QString>> reading;
  try {
    reading = backupService_->importBackup();
  } catch (...) {
    reading = QtFuture::makeExceptionalFuture<std::optional<QString>>(std::current_exception());
  }
  const QString failed = QStringLiteral("Backup import failed. Select a valid Quorvel backup.");
  whenFinished(reading, this, [this, completion, failed](QFuture<std::optional<QString>> finished) {
    const QString error = failureOf(finished);
    if (!error.isEmpty()) {
      logStoreError(QStringLiteral("Backup import"), error, failed);
      return;
    }
    if (!store_) return;
    const std::optional<QString> text =
        finished.resultCount() > 0 ? finished.result() : std::nullopt;
    if (!text || core::isBlank(*text)) {
      store_->logDatabaseAction(models::DatabaseActionType::importBackup,
                                QStringLiteral("Backup import cancelled."));
      return;
    }
    StorePtr next;
    try {
      next = persistence_->importSnapshot(*text);
    } catch (...) {
      logStoreError(QStringLiteral("Backup import"), exceptionText(std::current_exception()),
                    failed);
      return;
    }
    // What the import replaces goes into a backup file of its own first; without it, the
    // current data stays.
    QFuture<QString> keeping;
    try {
      keeping =
          silentBackups_->exportBackup(persistence::backupFileName(store_->now()),
                                       persistence::LocalPosPersistence::exportSnapshot(*store_));
    } catch (...) {
      keeping = QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    const quint64 before = storeGeneration_;
    auto imported = std::make_shared<StorePtr>(std::move(next));
    whenFinished(keeping, this, [this, completion, before, imported](QFuture<QString> kept) {
      const QString keepError = failureOf(kept);
      if (!store_ || before != storeGeneration_) return;
      const QString keptPath = kept.resultCount() > 0 ? kept.result() : QString();
      if (!keepError.isEmpty() || core::isBlank(keptPath)) {
        logStoreError(QStringLiteral("Backup import"), keepError,
                      QStringLiteral("Backup import failed: the current data could not be saved "
                                     "to a backup file first, so it was kept. ") +
                          keepError);
        return;
      }
      const quint64 generation = storeGeneration_ + 1;
      whenFinished(swapStore(std::move(*imported)), this,
                   [this, completion, generation, keptPath](QFuture<void> saved) {
                     if (!store_ || generation != storeGeneration_) return;
                     const QString saveError = failureOf(saved);
                     if (!saveError.isEmpty()) {
                       logStoreError(QStringLiteral("Backup import"), saveError,
                                     QStringLiteral("The imported backup is open but could not "
                                                    "be saved: ") +
                                         saveError +
                                         QStringLiteral(" The data it replaced is in ") + keptPath +
                                         QLatin1Char('.'));
                       return;
                     }
                     store_->logDatabaseAction(models::DatabaseActionType::importBackup,
                                               QStringLiteral("Backup import completed."));
                     store_->updateBackupStatus(
                         QStringLiteral("Backup import completed. The data it replaced was saved "
                                        "in ") +
                         keptPath + QLatin1Char('.'));
                   });
    });
  });
  return completion->future();
}

QFuture<void> AppState::resetLocalDatabase() {
  if (!store_) return done();
  core::Json current = persistence::storeToSnapshot(*store_);
  core::Json fresh = persistence::storeToSnapshot(*InMemoryPosStore::seeded(storeServices()));
  for (const char* key : kResetCarriedKeys) {
    fresh[key] = current.contains(key) ? current[key] : core::Json();
  }
  fresh["pendingSyncChangeCount"] = 0;
  if (fresh["settings"].is_object())
    fresh["settings"]["backupStatus"] = kResetCompletedStatus.toStdString();
  StorePtr next = persistence::storeFromSnapshot(fresh, storeServices());

  auto completion = std::make_shared<Completion>();
  const quint64 generation = storeGeneration_;
  auto carried = std::make_shared<StorePtr>(std::move(next));
  // The stored snapshots go first; the new store is saved after them, on the same worker.
  whenFinished(
      persistence_->clear(), this, [this, completion, generation, carried](QFuture<void> cleared) {
        cleared.waitForFinished();  // a failure ends the reset as an uncaught error
        if (!store_ || generation != storeGeneration_) return;
        swapStore(std::move(*carried));
        const quint64 swapped = storeGeneration_;
        whenFinished(persistLatestStore(store_.get()), this,
                     [this, completion, swapped](const QFuture<void>&) {
                       if (!store_ || swapped != storeGeneration_) return;
                       store_->logDatabaseAction(models::DatabaseActionType::createLocal,
                                                 QStringLiteral("Local database reset completed"));
                     });
      });
  return completion->future();
}

QFuture<void> AppState::switchPersistenceNamespace(const QString& ns) {
  if (switchingNamespace_ || !started_) return done();
  switchingNamespace_ = true;
  saveTimer_.stop();
  switchDone_ = std::make_shared<QPromise<void>>();
  switchDone_->start();
  QFuture<void> result = switchDone_->future();

  auto leave = [this, ns] {
    if (store_) {
      QObject::disconnect(saveListener_);
      QObject::disconnect(changeListener_);
      clearGlobalErrorStore(store_.get());
    }
    stopLocalServer();
    loadedRestaurantSlug_.reset();
    missingRestaurantSlug_.reset();
    persistenceNamespace_ = ns;
    if (store_) {
      if (retiredStore_) retiredStore_.release()->deleteLater();
      retiredStore_ = std::move(store_);
      ++storeGeneration_;
    }
    persistence_ = makePersistence(ns);
    Q_EMIT rebuildRequested();  // no store: the progress page
    loadStore();
  };
  auto safely = [this, leave] {
    try {
      leave();
    } catch (...) {
      switchingNamespace_ = false;
      if (auto finished = std::exchange(switchDone_, nullptr)) finished->finish();
      throw;
    }
  };
  if (store_) {
    whenFinished(persistLatestStore(store_.get()), this,
                 [safely](const QFuture<void>&) { safely(); });
  } else {
    guarded(safely);
  }
  return result;
}

}  // namespace app
