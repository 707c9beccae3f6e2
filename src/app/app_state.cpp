#include "app/app_state.h"

#include <QFile>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "app/app_cloud_sync.h"
#include "app/error_capture.h"
#include "app/future_steps.h"
#include "core/text.h"
#include "http/lan_address.h"
#include "http/local_server_controller.h"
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
using steps::Completion;
using steps::done;
using steps::failureOf;
using steps::FlagScope;
using steps::whenFinished;

// Whether a change names more than the settings (the status line is written there).
bool namesRecords(const store::StoreChange& change) {
  if (change.isEverything()) return true;
  for (int kind = 0; kind <= static_cast<int>(store::RecordKind::storeFields); ++kind) {
    const auto k = static_cast<store::RecordKind>(kind);
    if (k != store::RecordKind::settings && change.touches(k)) return true;
  }
  return false;
}

// Whether a change names nothing but the status line (a sentence for people, which is written
// with the next save of a change of the data).
bool onlyStatusLine(const store::StoreChange& change) {
  if (change.isEverything()) return false;
  for (int kind = 0; kind < store::kRecordKindCount; ++kind) {
    const auto k = static_cast<store::RecordKind>(kind);
    if (k != store::RecordKind::statusLine && change.touches(k)) return false;
  }
  return true;
}

// The progress page's sentence while a slow load still gets on.
const QString kStillReadingMessage = QStringLiteral(
    "Still reading the local data. Quorvel waits for it as long as the reading gets on.");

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
  cloud_ = std::make_unique<AppCloudSync>(*this);

  saveTimer_.setSingleShot(true);
  saveTimer_.setTimerType(Qt::PreciseTimer);  // never earlier than the debounce
  saveTimer_.setInterval(options_.saveDelay);
  connect(&saveTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { persistLatestStore(store_.get()); }); });
  followTimer_.setInterval(options_.followInterval);
  connect(&followTimer_, &QTimer::timeout, this, [this] { guarded([this] { followWriter(); }); });
  foldTimer_.setSingleShot(true);
  foldTimer_.setInterval(options_.foldAfterQuiet);
  connect(&foldTimer_, &QTimer::timeout, this, [this] { guarded([this] { foldInBackground(); }); });
}

bool AppState::shutDown() {
  if (shutDown_) return shutDownKept_;
  shutDown_ = true;
  // No listener callback may reach a store that is going away.
  cloud_->stop();
  saveTimer_.stop();
  followTimer_.stop();
  foldTimer_.stop();
  // No new order comes in while the last state is written.
  stopLocalServer();
  // The store as it is now is written, the journal folded into the snapshot and the file left in
  // its plain form; a storage stuck in the system is given up on, and what the store holds goes
  // into a file beside the database instead. A store the database holds already, but for a new
  // status sentence, is not written again.
  if (persistence_) {
    QString unsaved;
    QString problem;
    const bool written =
        storeOnDisk_ && !saveInFlight_ && !saveTimer_.isActive() && onlyStatusLine(unsavedChange_);
    if (!persistence_->close(written ? nullptr : store_.get(), options_.exitStall, &unsaved,
                             &problem)) {
      shutDownKept_ = false;
      // Where the data is: the database holds every save before the one that failed.
      QString database = QStringLiteral("the local database");
      if (const auto* io =
              dynamic_cast<const persistence::IoLocalStateStorage*>(&persistence_->storage())) {
        database = io->databasePath();
      }
      const QByteArray where =
          unsaved.isEmpty() ? "nothing could be written beside it; " + QFile::encodeName(database) +
                                  " holds what was saved before it"
                            : "what it held was written to " + QFile::encodeName(unsaved);
      std::fprintf(stderr, "quorvel-pos: %s; %s\n", problem.toLocal8Bit().constData(),
                   where.constData());
    }
  }
  return shutDownKept_;
}

AppState::~AppState() {
  shutDown();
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
  cloud_->startCloudLink();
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
  // A large store on a busy machine may take longer than the time-out to read: the load is given
  // up on only once it has stopped getting on (no bytes read, nothing decoded) for that long.
  QPointer<QTimer> watch = new QTimer(this);
  watch->setInterval(std::clamp(options_.loadTimeout / 8, std::chrono::milliseconds(10),
                                std::chrono::milliseconds(250)));
  struct Watched {
    std::uint64_t seen = 0;
    QElapsedTimer lastStep;
    QElapsedTimer started;
  };
  auto watched = std::make_shared<Watched>();
  watched->seen = persistence_->loadProgress();
  watched->lastStep.start();
  watched->started.start();
  connect(watch, &QTimer::timeout, this, [this, generation, settled, watch, watched] {
    if (*settled || generation != loadGeneration_ || !persistence_) {
      watch->deleteLater();
      return;
    }
    const std::uint64_t now = persistence_->loadProgress();
    if (now != watched->seen) {
      watched->seen = now;
      watched->lastStep.restart();
    }
    if (watched->lastStep.elapsed() < options_.loadTimeout.count()) {
      // A load that outlasts a quarter of the time-out says on the progress page that it is
      // still at work, so nobody takes the wait for a hang.
      if (watched->started.elapsed() >= options_.loadTimeout.count() / 4 &&
          loadingMessage_.isEmpty()) {
        loadingMessage_ = kStillReadingMessage;
        Q_EMIT rebuildRequested();
      }
      return;
    }
    *settled = true;
    watch->deleteLater();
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
  watch->start();
  whenFinished(loading, this, [this, generation, settled, watch](QFuture<StorePtr> finished) {
    if (*settled) return;  // the time-out came first: this late store is dropped
    *settled = true;
    if (watch) watch->deleteLater();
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
    loaded->updateBackupStatus(QStringLiteral("Local database could not open on this device. "
                                              "Started a clean local session. ") +
                               error);
    notice = loaded->settings().backupStatus;
    startupNotice_ = notice;
  } else {
    // A recovery or a clean start over unreadable data: the persistence says so itself.
    startupNotice_ = persistence_ ? persistence_->lastLoadNotice() : QString();
    if (!startupNotice_.isEmpty()) notice = loaded->settings().backupStatus;
  }
  // A store read as stored, unless this start gives it what it lacked (this installation's id,
  // the cloud project), which the first save writes.
  const QString installationBefore = loaded->settings().installedDeviceId;
  const QString projectBefore = loaded->settings().firebaseProjectId;
  storeOnDisk_ = false;
  applyFirebaseDefaults(*loaded);
  adoptStore(std::move(loaded));
  storeOnDisk_ = error.isEmpty() && persistence_ && persistence_->lastLoadWasStored() &&
                 store_->settings().installedDeviceId == installationBefore &&
                 store_->settings().firebaseProjectId == projectBefore;
  if (followsAnotherWriter()) {
    // Another program writes this data: this one shows it, follows its saves, and takes no
    // orders of its own from the network.
    store_->updateBackupStatus(notice.isEmpty() ? kFollowerNotice
                                                : notice + QLatin1Char(' ') + kFollowerNotice);
    followTimer_.start();
    return;
  }
  ensureQuorvelLocalServer();
  const bool serving = localServer_ && localServer_->running();
  if (!notice.isEmpty()) {
    store_->updateBackupStatus(
        serving ? notice : notice + QLatin1Char(' ') + store_->settings().backupStatus);
  }
  if (!serving && localServer_) {
    // Guests' phones and the displays on the network cannot reach this counter (another program
    // holds the port): said over the first screen, not only in the sync light's tooltip.
    const QString problem = localServer_->startProblem();
    startupNotice_ =
        startupNotice_.isEmpty() ? problem : startupNotice_ + QLatin1Char(' ') + problem;
    Q_EMIT rebuildRequested();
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
  whenFinished(persistence_->storage().changedSinceRead(), this,
               [this, generation](QFuture<bool> checked) {
                 bool changed = false;
                 try {
                   changed = checked.resultCount() > 0 && checked.result();
                 } catch (...) {
                 }
                 if (!changed || generation != storeGeneration_ || !persistence_) {
                   followCheckRunning_ = false;
                   return;
                 }
                 // What was committed since is taken up into this very store, unless it was
                 // changed here meanwhile: then, or when that cannot be, it is read whole.
                 auto following = persistence_->follow(*store_, followedStoreChanged_);
                 whenFinished(following, this, [this, generation](QFuture<StorePtr> loaded) {
                   followCheckRunning_ = false;
                   StorePtr next;
                   try {
                     if (loaded.resultCount() > 0) next = loaded.takeResult();
                   } catch (...) {
                     return;  // tried again at the next look
                   }
                   // None: taken up in place, and told by the store's own commit.
                   if (!next || generation != storeGeneration_ || !store_) return;
                   // The status line stays what this program said.
                   next->updateBackupStatus(store_->settings().backupStatus, store_->statusTone());
                   swapStore(std::move(next), false);
                 });
               });
}

void AppState::adoptStore(StorePtr next) {
  if (followsAnotherWriter()) next->refuseChanges(kFollowerRefusal);
  next->setPrintDispatch(options_.printDispatch);
  cloud_->adoptInstallationId(*next, nullptr);
  QObject::disconnect(saveListener_);
  QObject::disconnect(changeListener_);
  store_ = std::move(next);
  ++storeGeneration_;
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
        [self] { return self ? self->cloud_->context() : cloud::CloudContext{}; });
    scope_->setDeviceConnector([this](const QString& email, const QString& password) {
      return cloud_->connectDevice(email, password);
    });
    // The console's check of the operator opens (or closes) the directory's listeners.
    connect(scope_.get(), &PosStoreScope::operatorConfirmationChanged, this,
            [this] { cloud_->operatorConfirmationChanged(); });
  }
  if (retiredStore_) retiredStore_.release()->deleteLater();
  cloud_->cancelRestaurantScopedListeners();
  Q_EMIT rebuildRequested();
  cloud_->ensureCloudListeners();
}

// Backup import and local reset: the new store takes over the listener, the error log, the local
// server and the screens.
QFuture<void> AppState::swapStore(StorePtr next, bool save) {
  if (followsAnotherWriter()) next->refuseChanges(kFollowerRefusal);
  applyFirebaseDefaults(*next);
  if (store_ && store_->currentUser()) {
    // The signed-in user stays signed in: as the new store's record of that user when it has
    // one, else as the same user.
    const auto same = next->userById(store_->currentUser()->id);
    next->carryOver(same ? same : store_->currentUser(), next->activeTicket());
  }
  next->setPrintDispatch(options_.printDispatch);
  cloud_->adoptInstallationId(*next, store_.get());
  saveTimer_.stop();
  stopLocalServer();
  cloud_->cancelRestaurantScopedListeners();
  QObject::disconnect(saveListener_);
  QObject::disconnect(changeListener_);
  StorePtr old = std::move(store_);
  store_ = std::move(next);
  ++storeGeneration_;
  storeOnDisk_ = !save;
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
  cloud_->ensureCloudListeners();
  return saved;
}

void AppState::applyFirebaseDefaults(InMemoryPosStore& store) const {
  const QString projectId = core::trimText(options_.settings.cloud.projectId);
  if (!projectId.isEmpty() && core::isBlank(store.settings().firebaseProjectId)) {
    store.updateSettings(
        [&](models::PosSettings& settings) { settings.firebaseProjectId = projectId; },
        store::ChangeOrigin::load, store::ChangeReach::thisInstallation);
  }
}

// ------------------------------------------------------------------------------ saving

void AppState::scheduleSave(const store::StoreChange& change) {
  if (!store_) return;
  // A program that follows another one's saves neither saves nor uploads: what it shows is the
  // other one's to keep. (A save would only be refused, after encoding the whole store.)
  if (followsAnotherWriter()) return;
  const bool skipPending = change.pendingSyncSkip();
  // A new status sentence over data the database holds is written with the next change of it.
  const bool worthASave = !(storeOnDisk_ && onlyStatusLine(change));
  if (!change.localSaveSkip() && !quietNotification_ && worthASave) {
    // The debounce, but never past the longest wait since the first change not saved yet: a
    // steady stream of changes would otherwise hold every save back.
    if (!unsavedSince_.isValid()) unsavedSince_.start();
    const auto waited = std::chrono::milliseconds(unsavedSince_.elapsed());
    const auto left = std::max(std::chrono::milliseconds(0), options_.longestSaveDelay - waited);
    saveTimer_.start(std::min(options_.saveDelay, left));
    // The fold waits for a quiet moment.
    if (foldTimer_.isActive()) foldTimer_.start();
  }
  cloud_->storeChanged(skipPending, quietNotification_);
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
  // A store just taken up: its first save writes everything, unless the stored text is this
  // very store as it was loaded.
  unsavedChange_ = persistence_ && persistence_->stepsStandFor(*store_)
                       ? store::StoreChange()
                       : store::StoreChange::everything();
  followedStoreChanged_ = false;
  cloud_->storeReplaced();
  // Every commit, bookkeeping too, is what the next save writes; each commit that is this
  // counter's own work queues itself for the cloud with what it changed, inside that commit.
  store_->setQueuesOwnChanges(!followsAnotherWriter());
  changeListener_ = connect(store_.get(), &InMemoryPosStore::committed, this,
                            [this](const store::StoreChange& change) {
                              unsavedChange_.merge(change);
                              cloud_->storeCommitted(change);
                              // What another program's saves brought is that program's.
                              if (!followedStoreChanged_ && namesRecords(change) &&
                                  change.origin() != store::ChangeOrigin::otherProgram) {
                                followedStoreChanged_ = true;
                              }
                            });
  // The commits that tell their listeners start the debounced save and the cloud's timers.
  saveListener_ = connect(store_.get(), &InMemoryPosStore::recordsChanged, this,
                          [this](const store::StoreChange& change) { scheduleSave(change); });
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

  if (generation == storeGeneration_) storeOnDisk_ = error.isEmpty();
  // The error of a replaced store's save concerns data that is gone.
  if (!error.isEmpty() && generation == storeGeneration_ && store_) {
    FlagScope quiet(quietNotification_);  // the report itself is no reason to save again
    logStoreError(QStringLiteral("Local persistence"), error,
                  QStringLiteral("Local save failed. Try a smaller menu image or export a "
                                 "backup. ") +
                      error,
                  InMemoryPosStore::StatusTone::issue);
  }
  if ((saveAgain_ || !nextSaveWaiters_.empty()) && store_ && persistence_) {
    startSave();
    return;
  }
  if (error.isEmpty()) scheduleFold();
}

void AppState::scheduleFold() {
  if (!persistence_) return;
  // Folding rewrites the whole stored snapshot: it is done once the journal is worth it, at a
  // quiet moment, and while the store never rests at the latest foldAtLatest after that.
  if (!persistence_->storage().compactionDue()) {
    unfoldedSince_.invalidate();
    return;
  }
  if (!unfoldedSince_.isValid()) unfoldedSince_.start();
  if (unfoldedSince_.elapsed() >= options_.foldAtLatest.count()) {
    foldInBackground();
    return;
  }
  foldTimer_.start();
}

void AppState::foldInBackground() {
  if (foldInFlight_ || !persistence_ || !persistence_->storage().foldPending()) return;
  foldTimer_.stop();
  foldInFlight_ = true;
  // What is saved from here on is not in the snapshot being folded.
  QElapsedTimer began;
  began.start();
  persistence::LocalStateStorage* storage = &persistence_->storage();
  // Orders go on being saved and confirmed meanwhile. Should the fold fail, the journal stays and
  // is folded at the next quiet moment (or at the end of the run, for a small store).
  whenFinished(storage->foldInBackground(), this, [this, began, storage](const QFuture<void>&) {
    foldInFlight_ = false;
    if (!persistence_ || &persistence_->storage() != storage) return;
    unfoldedSince_.invalidate();
    if (!storage->compactionDue()) return;
    unfoldedSince_ = began;
    scheduleFold();
  });
}

void AppState::logStoreError(const QString& source, const QString& error, const QString& message,
                             InMemoryPosStore::StatusTone tone) {
  if (!store_) return;
  store_->recordAppError(error, message, models::AppErrorSeverity::error, source, std::nullopt);
  if (!core::isBlank(message)) store_->updateBackupStatus(message, tone);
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

bool AppState::onlineOrderListenerActive() const { return cloud_->onlineOrderListenerActive(); }
bool AppState::publicMenuListenerActive() const { return cloud_->publicMenuListenerActive(); }
bool AppState::syncingOnlineOrders() const { return cloud_->syncingOnlineOrders(); }
std::optional<std::chrono::milliseconds> AppState::onlineSyncRetryIn() const {
  return cloud_->onlineSyncRetryIn();
}
bool AppState::restaurantIdentityListenerActive() const {
  return cloud_->restaurantIdentityListenerActive();
}
bool AppState::registrationListenerActive() const { return cloud_->registrationListenerActive(); }
bool AppState::adminRestaurantListenerActive() const {
  return cloud_->adminRestaurantListenerActive();
}
QFuture<void> AppState::syncOnlineOrders() { return cloud_->syncOnlineOrders(); }

void AppState::cloudLinkReady() {
  if (started_) checkAppUpdate();
  if (scope_) scope_->notifyCloudLinkChanged();
  cloud_->cloudLinkReady();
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

QFuture<void> AppState::retryOnlineSync() { return cloud_->retryOnlineSync(); }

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
  if (!store_ || !store_->mayChange()) return done();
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
  if (!store_ || !store_->mayChange()) return done();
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
