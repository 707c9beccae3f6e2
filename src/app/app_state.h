#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_services.h"
#include "app/app_settings.h"
#include "app/pos_store_scope.h"
#include "app/routes.h"
#include "app/update_check.h"
#include "cloud/cloud_backend.h"
#include "cloud/cloud_context.h"
#include "cloud/device_account.h"
#include "store/pos_store.h"

namespace persistence {
class FileDialogs;
class LocalBackupService;
class LocalPosPersistence;
class LocalStateStorage;
}  // namespace persistence

namespace http {
class LocalServerHost;
class NetworkAddressSource;
class QuorvelLocalServerController;
}  // namespace http

namespace app {

class AppCloudSync;

// However steady the stream of changes, a save starts at the latest this long after the first
// change that is not saved yet (each change still waits the debounce when it can).
inline constexpr std::chrono::milliseconds kLongestSaveDelay{1'000};

// A program started on data that another program is writing only shows what that one saves.
// What its window says of that, for as long as it runs:
inline const QString kFollowerNotice = QStringLiteral(
    "Another Quorvel program on this computer is using this data. This window shows what that "
    "one saves: orders and other changes can only be made there.");
// And the sentence every change tried in it is refused with:
inline const QString kFollowerRefusal = QStringLiteral(
    "Nothing was changed: another Quorvel program on this computer is using this data, and "
    "changes can only be made there.");

using StorageFactory =
    std::function<std::shared_ptr<persistence::LocalStateStorage>(const QString& ns)>;

// Everything the app state is made with. Left empty, each takes the real one of this PC.
struct AppStateOptions {
  LaunchLocation launch;
  AppSettings settings;
  StorageFactory storageFactory;                          // the SQLite file of a namespace
  std::shared_ptr<persistence::FileDialogs> fileDialogs;  // none: backups use the default folder
  std::shared_ptr<AppUpdateService> updateService;        // none: no cloud, nothing to check
  std::shared_ptr<store::PrintJobDispatchService> printDispatch;  // the printing process
  std::shared_ptr<http::NetworkAddressSource> networkAddresses;
  store::StoreServices storeServices;  // clock, ids and random of the stores it makes
  AppServices services;                // the platform layers handed to screens
  QHostAddress serverAddress = QHostAddress(QHostAddress::AnyIPv4);
  // Whether a cloud link is up (an initialised cloud app). None: the backend's own answer, and
  // without a backend never.
  std::function<bool()> cloudAvailable;
  // The cloud link; it outlives the app state. None: the program runs locally only.
  cloud::CloudBackend* cloudBackend = nullptr;

  // A load that gets nothing done (no bytes read, nothing decoded) for this long has failed; one
  // that keeps getting on is waited for however long it takes.
  std::chrono::milliseconds loadTimeout{12'000};
  std::chrono::milliseconds saveDelay{350};
  std::chrono::milliseconds longestSaveDelay{kLongestSaveDelay};
  // A database that another program holds locked at start is asked again after this.
  std::chrono::milliseconds loadRetryDelay{1'000};
  // How often a program that only reads the database (another one writes it) looks for news.
  std::chrono::milliseconds followInterval{250};
  // Once the saves stored as steps are worth folding into the stored snapshot (the storage's
  // compactionDue), they are folded in the background when the store has been quiet this long,
  // and while it is busy at the latest this long after that.
  std::chrono::milliseconds foldAfterQuiet{30'000};
  std::chrono::milliseconds foldAtLatest{300'000};
  // At the end of the run: how long the storage may go without any progress before the program
  // gives up on it and writes what it holds into a file beside the database.
  std::chrono::milliseconds exitStall{5'000};
  std::chrono::milliseconds updateCheckTimeout{8'000};
  // After the last change that is meant for the cloud: the queued-change upload, and the
  // publishing of the restaurant records.
  std::chrono::milliseconds onlineOrderSyncDelay{900};
  std::chrono::milliseconds restaurantCloudSyncDelay{1'200};
  // A failed upload of queued changes is tried again after this, twice as long after each
  // further failure up to the cap; a success or a new change starts again from the first.
  std::chrono::milliseconds onlineSyncRetryDelay{5'000};
  std::chrono::milliseconds onlineSyncRetryMaxDelay{300'000};
  // A cloud listener (or the opening of the cloud copy, or the check of the device's binding)
  // that failed is made again after this, twice as long after each further failure up to the cap.
  std::chrono::milliseconds listenerRetryDelay{5'000};
  std::chrono::milliseconds listenerRetryMaxDelay{300'000};
  // While the cloud does not answer, it is asked this often whether it answers again; once it
  // does, every step that waits for its back-off is made at once.
  std::chrono::milliseconds cloudProbeInterval{3'000};
  // A cloud step (the check of the device's binding, an upload run, the publishing, the opening
  // of the cloud copy) during which the cloud answers none of the program's calls for this long
  // is given up and tried again with its back-off; one that keeps getting answers is waited for.
  // A listener that has not answered this long after it was made is made again likewise.
  std::chrono::milliseconds cloudStepTimeout{60'000};
  // Brings the cloud link up: true once it answered. A start that fails is tried again with the
  // listeners' back-off, the sync light saying so meanwhile; each start that answers is told to
  // cloudLinkReady. None: the caller tells cloudLinkReady itself.
  std::function<QFuture<bool>()> startCloudLink;
  // Where the device account's session of a namespace is kept between runs. None: a private file
  // of the state folder.
  std::function<std::shared_ptr<cloud::DeviceSessionStore>(const QString& ns)> deviceSessions;
};

// The owner of the running program's data: the one store, the persistence of its namespace, the
// backup service, the local HTTP server and the timers. Screens get the store and the four
// callbacks through scope(). Everything runs on the UI thread.
//
// Saving: every notification of the store (unless the store asks to skip it) restarts a 350 ms
// timer that saves the store, but never later than 1 s after the first change not saved yet.
// A change of nothing but the status line starts no save of its own (it goes with the next one),
// so a start that changes nothing writes nothing. Saves never overlap and never run backwards:
// one save runs at a time; every request made during a save is served by one more save of the
// latest state once it ends (a save holds every change made before it began); a request for a
// store that has since been replaced is dropped. A failed save is logged into the status line and
// the error log, and is tried again at the next change. An order from outside the counter is
// confirmed only once a save holding it is on disk (storeDurably). The small saves are folded
// into the stored snapshot in the background (foldAfterQuiet, foldAtLatest).
//
// One program writes a database; a second one started on the same data only reads it, shows so,
// and takes up what the first one saves.
class AppState : public QObject {
  Q_OBJECT

 public:
  explicit AppState(AppStateOptions options, QObject* parent = nullptr);
  ~AppState() override;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Opens the namespace's persistence, checks for an update and loads the store.
  void start();
  // The end of the run (also done by the destructor): no listener or order reaches the store any
  // more, and the store is written. False when what it holds could not be saved (it then went
  // into a file beside the database, as stderr says): the program should not end with success.
  bool shutDown();

  // While no store is loaded: what the progress page says ("" for nothing but the indicator).
  const QString& loadingMessage() const { return loadingMessage_; }
  // What the start had to do with data it could not read (where it was kept): shown over the
  // first screen until dismissed; "" when all went well.
  const QString& startupNotice() const { return startupNotice_; }
  void dismissStartupNotice();
  // Another program writes this data: this one shows it and follows its saves.
  bool followsAnotherWriter() const;

  // --- What the root view shows ---
  store::InMemoryPosStore* store() const { return store_.get(); }
  // None until the first store is loaded; from then on it follows every replacement.
  PosStoreScope* scope() const { return scope_.get(); }
  const Routes& routes() const { return routes_; }
  const AppSettings& settings() const { return options_.settings; }
  const AppServices& services() const { return options_.services; }
  bool cloudAvailable() const;
  const std::optional<AppUpdateInfo>& appUpdateInfo() const { return appUpdateInfo_; }
  bool updateRequired() const { return appUpdateInfo_ && appUpdateInfo_->updateRequired; }
  // True once per run, when an update is available but not required: the root then shows the
  // prompt. A root that could not show it gives it back, so a later rebuild tries again.
  bool takeOptionalUpdatePrompt();
  void giveBackOptionalUpdatePrompt() { updatePromptShown_ = false; }
  // Opens the update's download link.
  void openUpdateDownload();
  // The guard of restaurant links for the current store.
  RouteGuard routeGuard() const;

  // The restaurant whose profile is applied to the store, and the one the cloud reported
  // missing; set by the cloud link. Each clears the other.
  const std::optional<QString>& loadedRestaurantSlug() const { return loadedRestaurantSlug_; }
  const std::optional<QString>& missingRestaurantSlug() const { return missingRestaurantSlug_; }
  void setRestaurantProfileLoaded(const QString& slug);
  void setRestaurantProfileMissing(const QString& slug);

  const QString& persistenceNamespace() const { return persistenceNamespace_; }
  persistence::LocalPosPersistence* persistence() const { return persistence_.get(); }
  http::QuorvelLocalServerController* localServer() const { return localServer_.get(); }

  // --- The cloud link (its listeners, uploads, publishing and copy: cloudSync()) ---
  AppCloudSync& cloudSync() const { return *cloud_; }
  // Whether the listener of the restaurant's orders, or of the guest menu, is subscribed now.
  bool onlineOrderListenerActive() const;
  bool publicMenuListenerActive() const;
  bool syncingOnlineOrders() const;
  // The retry of a failed upload, when one is waiting: after how long.
  std::optional<std::chrono::milliseconds> onlineSyncRetryIn() const;
  bool restaurantIdentityListenerActive() const;
  bool registrationListenerActive() const;
  bool adminRestaurantListenerActive() const;
  // The cloud link has answered (or not): listeners and the upload catch up.
  void cloudLinkReady();
  // Uploads the queued changes now (one run at a time); the future ends with the run.
  QFuture<void> syncOnlineOrders();

  // --- The four callbacks of the scope ---
  QFuture<void> retryOnlineSync();
  QFuture<void> exportBackup();
  QFuture<void> importBackup();
  QFuture<void> resetLocalDatabase();

  // Saves `forStore` when it is still the current store (else nothing); the future finishes when
  // a save of the state as it is now has ended, written or failed.
  QFuture<void> persistLatestStore(const store::InMemoryPosStore* forStore);
  // The same at once, for a change that somebody outside is told about: the future finishes once
  // a save holding the state as it is now is on disk, and fails when that save failed (or the
  // store was replaced before it could be saved).
  QFuture<void> storeDurably(const store::InMemoryPosStore* forStore);
  // Moves the app to another restaurant's data: saves and leaves the current store, then loads
  // the other namespace. A call while one runs does nothing.
  QFuture<void> switchPersistenceNamespace(const QString& ns);

 Q_SIGNALS:
  // What the root shows may have changed: loading, running, update, store replaced, guard.
  void rebuildRequested();

 private:
  friend class AppCloudSync;
  struct LocalMenuAddress;

  void loadStore();
  void finishLoad(int generation, std::unique_ptr<store::InMemoryPosStore> loaded,
                  const QString& error);
  void adoptStore(std::unique_ptr<store::InMemoryPosStore> next);
  void retireStore();
  // Replaces the store; the future is that of its first save (it fails when that save failed).
  // Without `save` the new store is what the database holds already (a follower's reload).
  QFuture<void> swapStore(std::unique_ptr<store::InMemoryPosStore> next, bool save = true);
  void scheduleSave(const store::StoreChange& change);
  void followStoreChanges();
  void startSave();
  // The load found the database held by another program: the progress page says so and the load
  // is tried again shortly.
  void waitForDatabase(const QString& error);
  // A program that only reads the database takes up what the writer saved.
  void followWriter();
  // Folds the small saves into the stored snapshot in the background, unless a fold runs.
  void foldInBackground();
  // After a save: the fold is timed by what is left to fold.
  void scheduleFold();
  void onSaveFinished(const QFuture<void>& done, quint64 storeGeneration);
  // `tone` issue: the sentence tells of a failure that the sync light shows.
  void logStoreError(
      const QString& source, const QString& error, const QString& message,
      store::InMemoryPosStore::StatusTone tone = store::InMemoryPosStore::StatusTone::issue);
  void ensureQuorvelLocalServer();
  void stopLocalServer();
  void applyFirebaseDefaults(store::InMemoryPosStore& store) const;
  void checkAppUpdate();
  std::unique_ptr<persistence::LocalPosPersistence> makePersistence(const QString& ns) const;
  store::StoreServices storeServices() const;

  AppStateOptions options_;
  Routes routes_;
  std::shared_ptr<LocalMenuAddress> menuAddress_;
  std::unique_ptr<persistence::LocalBackupService> backupService_;
  // Backups made before other data replaces the local data (an import, the cloud copy): never a
  // dialog.
  std::unique_ptr<persistence::LocalBackupService> silentBackups_;
  std::unique_ptr<persistence::LocalPosPersistence> persistence_;
  std::unique_ptr<store::InMemoryPosStore> store_;
  // The store left by a namespace switch: the scope still names it until the next one loads.
  std::unique_ptr<store::InMemoryPosStore> retiredStore_;
  std::unique_ptr<PosStoreScope> scope_;
  std::unique_ptr<http::QuorvelLocalServerController> localServer_;
  QMetaObject::Connection saveListener_;
  QMetaObject::Connection changeListener_;
  // What the store's notifications named since the last save began.
  store::StoreChange unsavedChange_ = store::StoreChange::everything();

  std::optional<AppUpdateInfo> appUpdateInfo_;
  bool updatePromptShown_ = false;
  bool updateCheckStarted_ = false;
  std::optional<QString> loadedRestaurantSlug_;
  std::optional<QString> missingRestaurantSlug_;
  QString persistenceNamespace_;
  int loadGeneration_ = 0;
  bool switchingNamespace_ = false;
  bool shutDown_ = false;
  bool shutDownKept_ = true;  // what shutDown answers
  std::shared_ptr<QPromise<void>> switchDone_;
  bool started_ = false;

  // The cloud half: listeners, the upload with its retry, publishing and the cloud copy.
  std::unique_ptr<AppCloudSync> cloud_;

  // Loading, following and the notice of the first screen.
  QString loadingMessage_;
  QElapsedTimer waitingSince_;
  QString startupNotice_;
  QTimer followTimer_;
  bool followCheckRunning_ = false;
  // The store followed was changed here since it was read (the next follow reads it whole).
  bool followedStoreChanged_ = false;
  QTimer foldTimer_;             // the quiet time before a fold
  QElapsedTimer unfoldedSince_;  // the first save that the stored snapshot does not hold
  bool foldInFlight_ = false;
  // The database holds the store as it is, but for its status line (it was loaded from there, or
  // its last save succeeded): a change of the status line alone is no reason to write.
  bool storeOnDisk_ = false;

  // The save loop.
  QTimer saveTimer_;
  QElapsedTimer unsavedSince_;   // the first change that no save has taken yet
  quint64 storeGeneration_ = 0;  // raised by every replacement of the store
  bool saveInFlight_ = false;
  bool saveAgain_ = false;          // a request came during the running save
  bool quietNotification_ = false;  // the store notifies about a failed save: no new save
  // Who waits for a save: the running one, or the next. A durable waiter hears of a failure.
  struct SaveWaiter {
    std::shared_ptr<QPromise<void>> promise;
    bool durable = false;
    quint64 storeGeneration = 0;
  };
  quint64 runningSaveGeneration_ = 0;
  std::vector<SaveWaiter> runningSaveWaiters_;
  std::vector<SaveWaiter> nextSaveWaiters_;
};

}  // namespace app
