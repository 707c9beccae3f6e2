#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/pos_store_scope.h"
#include "cloud/cloud_context.h"
#include "cloud/firestore_device_auth_service.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "core/result.h"

namespace store {
class InMemoryPosStore;
}

namespace app {

class AppState;

// Makes a failed step again later: after the first delay, twice as long after each further
// failure up to the cap; a success starts over from the first delay.
class BackOff : public QObject {
  Q_OBJECT

 public:
  BackOff(std::chrono::milliseconds first, std::chrono::milliseconds cap,
          std::function<void()> again, QObject* parent = nullptr);

  // The step failed: it runs again after the current delay, which then doubles.
  void failed();
  // The step worked: the next failure waits the first delay again.
  void succeeded();
  // A wait in progress ends now: the step runs at once (the delays start over).
  void now();
  // Stops a wait and forgets the failures, without running the step.
  void reset();
  bool waiting() const { return timer_.isActive(); }
  // The wait in progress, when there is one.
  std::optional<std::chrono::milliseconds> waitingFor() const;

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds cap_;
  std::chrono::milliseconds next_;
  std::function<void()> again_;
  QTimer timer_;
};

// The cloud half of the app state: the listeners kept in line with the store (the restaurant's
// orders, the guest menu, the restaurant's profile and public status, the operator console's
// sign-up requests and directory), the debounced upload of queued changes with its retry, the
// publishing of the restaurant records, the cloud copy of the database (its upload after each
// run and its opening on a new installation), and this installation's device account: whether
// it is bound to the restaurant, and binding it once through an owner's or manager's login.
//
// Everything that reads or writes the restaurant's data waits until the device is signed in and
// bound (or a password login is signed in): the order listener, the profile listener, the upload,
// the publishing and the copy. A listener that fails is made again with a back-off, and at once
// when the sign-in or the binding changes; the sync light shows the issue meanwhile.
//
// The app state drives it: it tells of every notification of the store, of a replaced store and
// of the cloud link answering; the rest runs on its own timers and answers. Everything runs on the
// UI thread.
class AppCloudSync : public QObject {
  Q_OBJECT

 public:
  explicit AppCloudSync(AppState& app);
  ~AppCloudSync() override;
  AppCloudSync(const AppCloudSync&) = delete;
  AppCloudSync& operator=(const AppCloudSync&) = delete;

  // --- Driven by the app state ---
  // The context of calls for the current store, with this installation's device account.
  cloud::CloudContext context() const;
  // Every notification of the store, with its two one-shot flags as the save loop read them.
  void storeChanged(bool skipPending, bool quietReport);
  void ensureCloudListeners();
  // Stops what belongs to one restaurant (the store was replaced or is about to be).
  void cancelRestaurantScopedListeners();
  void cloudLinkReady();
  // Brings the cloud link up through the options' startCloudLink, again with the back-off while
  // it does not answer; nothing without one.
  void startCloudLink();
  void operatorConfirmationChanged();
  // Ends every listener and timer: no callback reaches a store after this.
  void stop();
  // Every commit of the store: what the next run of the copy writes follows it.
  void storeCommitted(const store::StoreChange& change);
  // The store was replaced (loaded, imported, reset or taken from the copy).
  void storeReplaced();
  // The installation's device id on a store that comes in: the one of the store it replaces,
  // else its own, else a new one (made once; the next save keeps it).
  void adoptInstallationId(store::InMemoryPosStore& next,
                           const store::InMemoryPosStore* previous) const;

  // --- The upload and the publishing ---
  // Uploads the queued changes now (one run at a time); the future ends with the run.
  QFuture<void> syncOnlineOrders();
  QFuture<void> syncRestaurantCloudRecords();
  // The settings' manual sync: writes "Checking Hybrid First Offline cloud sync." and publishes
  // the records, uploads and publishes again, one after the other.
  QFuture<void> retryOnlineSync();

  // --- The device account ---
  enum class DeviceState { unknown, checking, passwordLogin, bound, notBound, failed };
  DeviceState deviceState() const { return deviceState_; }
  // Signed in as a device bound to the restaurant, or with a password login.
  bool deviceReady() const;
  DeviceConnection deviceConnection() const;
  // Binds this installation's device account with the e-mail and password of an owner or
  // manager of the restaurant, then waits until the restaurant's copy of the database is opened
  // (or found missing). Done once connected; refused with a cloud::DevicePairingRefusal code
  // (kCloudUnavailable without a cloud link), never failing.
  QFuture<core::Result<>> connectDevice(const QString& email, const QString& password);

  // --- What tests and the root read ---
  bool onlineOrderListenerActive() const { return onlineOrderSubscription_ != nullptr; }
  bool publicMenuListenerActive() const { return publicMenuSubscription_ != nullptr; }
  bool restaurantIdentityListenerActive() const { return identitySubscription_ != nullptr; }
  bool publicStatusListenerActive() const { return publicStatusSubscription_ != nullptr; }
  bool registrationListenerActive() const { return registrationSubscription_ != nullptr; }
  bool adminRestaurantListenerActive() const { return adminRestaurantSubscription_ != nullptr; }
  bool syncingOnlineOrders() const { return syncingOnlineOrders_; }
  // A run asked for (after a change, or by a change made during a run) that has not started yet.
  bool onlineSyncScheduled() const { return onlineOrderSyncTimer_.isActive(); }
  std::optional<std::chrono::milliseconds> onlineSyncRetryIn() const;
  // The back-off of a listener that failed, while it waits.
  std::optional<std::chrono::milliseconds> onlineOrderListenerRetryIn() const {
    return orderListenerRetry_.waitingFor();
  }
  std::optional<std::chrono::milliseconds> mirrorOpenRetryIn() const {
    return mirrorRetry_.waitingFor();
  }
  const std::optional<QString>& mirrorLoadedSlug() const { return mirrorLoadedSlug_; }

 private:
  store::InMemoryPosStore* store() const;
  bool cloudAvailable() const;
  std::optional<QString> activeRestaurantSlugForCloud() const;

  // Listeners.
  void ensureOnlineOrderListener();
  void ensurePublicMenuListener();
  void ensurePublicRegistrationListener();
  void ensureCloudAdminRestaurantListener();
  bool operatorConsoleActive() const;
  void ensureRestaurantCloudIdentity();
  struct ProfileWatch;
  void profileMissing(const QString& slug, const QString& status);
  void subscribePublicStatus(const QString& slug);
  void subscribeIdentity(const QString& slug);
  void applyPublicRestaurantStatus(const QString& slug,
                                   const cloud::PublicRestaurantStatus& status);
  // A listener failed: it waits for its back-off, and the sync light says so.
  void listenerFailed(std::unique_ptr<cloud::Listener>& subscription, BackOff& retry);
  void listenerAnswered(BackOff& retry);
  // A listener just made that has not answered within the step time-out counts as failed.
  void awaitFirstAnswer(std::unique_ptr<cloud::Listener>& subscription, BackOff& retry,
                        const QString& source);
  void showListenerIssue();
  // The sign-in or the binding changed: every listener waiting for a retry is made again now.
  void retryListenersNow();
  // The cloud stopped or started answering: while it does not, it is probed; once it does,
  // every step that waits for its back-off (the upload, the listeners, the copy, the device
  // check, the publishing, the link) is made now, however long its wait had grown.
  void reachabilityChanged();
  void probeCloud();
  void catchUp();

  // The device account.
  void ensureDeviceLink();
  // The bound device's place among the restaurant's installations, taken into the store.
  void claimInstallationNumber();
  // The device's account is not (or no longer) bound: an owner or manager connects it again.
  void deviceNotBound();
  // A refusal of the rules to a bound device may mean that its binding lost its standing (the
  // owner or manager who made it left the restaurant): the link is asked once more, and a
  // binding that no longer stands asks to be connected again.
  void askStandingIfRefused(const QString& failure);
  void setDeviceState(DeviceState state);
  void publishDeviceConnection();
  // Ends a connection in progress once the device is bound and the copy opened; `copySettled`
  // when the copy's opening ended without taking it (waiting, or failed).
  void finishConnectWhenSettled(bool copySettled = false);

  // The upload.
  void scheduleOnlineOrderSync();
  // What the upload of the queue came to, for the status line: the run's summary (none when
  // nothing was queued), or refused with the sentence of the changes kept pending.
  using QueueOutcome = core::Result<std::optional<QString>>;
  static inline const QString kChangesKeptPending = QStringLiteral("changes-kept-pending");
  // A run over a copy that another installation wrote since takes that copy up and runs again,
  // up to three attempts in all.
  void runDatabaseMirror(store::InMemoryPosStore* forStore, QueueOutcome queue,
                         std::shared_ptr<void> completion, int attempt = 1);
  void finishOnlineSyncRun(bool queueFailed);
  void scheduleRestaurantCloudSync();

  // The cloud copy of the database.
  // The copy of this restaurant is to be opened and has not been in this run: nothing of this
  // installation is uploaded to it until then.
  bool mirrorOpenPending() const;
  void ensureNativeCloudDatabaseMirror();
  void loadNativeCloudDatabaseMirror(const QString& slug, const QString& path);
  void mirrorOpenFailed(const QString& error, const QString& message);
  // A store without data of its own takes the copy as a whole.
  void adoptCloudMirror(const QString& slug, std::unique_ptr<store::InMemoryPosStore> next,
                        const QString& message);
  // Takes up a copy whose snapshot was read (opening: the restaurant's copy at start, which a
  // store without data of its own takes whole); a backup of the local data comes first when
  // the copy changes records held here. `then` gets "" when done (or the store went), else the
  // sentence of the failure.
  void takeUpCopy(store::InMemoryPosStore* forStore, std::shared_ptr<cloud::LocalDatabaseCopy> copy,
                  const QString& path, const QString& slug, bool opening,
                  std::function<void(const QString& failure)> then);
  // `beyondOrders`: the copy is taken up only when it holds newer records of the kinds that no
  // order document brings (the menu, the users, the settings, ...), and not marked followed
  // otherwise (this installation's next run then takes it up as usual).
  void followMovedCopy(store::InMemoryPosStore* forStore, const QString& path,
                       std::function<void(const QString& failure)> then, bool beyondOrders = false);
  // The copy's header, followed while the program runs: a run of another installation that
  // changed what no order document brings is taken up within seconds, without waiting for this
  // installation's next run.
  void ensureCopyListener();
  void copyHeaderSeen(const cloud::DocumentSnapshot& header);
  void followCopyWhenFree();
  // The restaurant's copy read with the pieces kept from earlier reads; without the snapshot,
  // its header and stamps only.
  QFuture<cloud::LocalDatabaseCopyResult> readCopy(const store::InMemoryPosStore& forStore,
                                                   const QString& path, bool snapshot) const;
  // The copy is the one the next run follows; what it lacks of this installation's work is
  // named for that run.
  void followedCopy(store::InMemoryPosStore* forStore, const cloud::LocalDatabaseCopy& copy,
                    const QString& path, bool opening);
  QFuture<QString> backupBeforeTakeUp(store::InMemoryPosStore* forStore);

  AppState& app_;

  // The device account of the namespace it was made for.
  mutable std::shared_ptr<cloud::DeviceAccount> device_;
  mutable QString deviceNamespace_;
  DeviceState deviceState_ = DeviceState::unknown;
  QString deviceSlug_;
  quint64 deviceCheckRun_ = 0;
  QMetaObject::Connection userChangedConnection_;
  BackOff deviceRetry_;
  bool askingStanding_ = false;
  bool standingAsked_ = false;
  bool claimingNumber_ = false;
  BackOff numberRetry_;
  bool connecting_ = false;
  std::shared_ptr<QPromise<core::Result<>>> connectDone_;
  QTimer connectTimeout_;

  // The keyed listeners, each with the key it was made for.
  std::unique_ptr<cloud::Listener> onlineOrderSubscription_;
  std::unique_ptr<cloud::Listener> publicMenuSubscription_;
  std::optional<QString> onlineOrderListenerKey_;
  std::optional<QString> publicMenuListenerKey_;
  BackOff orderListenerRetry_;
  BackOff publicMenuRetry_;
  // The restaurant whose profile is followed; unset until first decided.
  std::optional<std::optional<QString>> identitySlug_;
  std::unique_ptr<cloud::Listener> identitySubscription_;
  std::unique_ptr<cloud::Listener> publicStatusSubscription_;
  BackOff identityRetry_;
  BackOff publicStatusRetry_;
  // The record and users of the profile's last snapshot.
  std::optional<cloud::ValueMap> lastIdentity_;
  // The operator console's listeners.
  std::unique_ptr<cloud::Listener> registrationSubscription_;
  std::unique_ptr<cloud::Listener> adminRestaurantSubscription_;

  // The upload.
  QTimer onlineOrderSyncTimer_;
  bool syncingOnlineOrders_ = false;
  bool syncRequestedDuringRun_ = false;
  QTimer onlineSyncRetryTimer_;
  std::chrono::milliseconds nextRetryDelay_{0};
  QTimer restaurantCloudSyncTimer_;
  bool syncingRestaurantRecords_ = false;

  // The cloud copy.
  std::optional<QString> mirrorLoadedSlug_;
  bool loadingCloudMirror_ = false;
  BackOff mirrorRetry_;
  // What the last good mirror upload left in the cloud: the next one writes only what changed.
  std::optional<cloud::LocalDatabaseMirrorState> lastMirror_;
  // The run of the restaurant's copy that this installation took up or wrote last ("" when
  // there was none): the next run writes over it and no other.
  struct FollowedCopy {
    QString path;
    QString runId;
  };
  std::optional<FollowedCopy> followedCopy_;
  // The records changed since the last good run; none: every record's documents are written.
  std::optional<cloud::MirrorRecordSelection> mirrorChanges_;
  std::shared_ptr<cloud::MirrorPieceCache> mirrorPieces_ =
      std::make_shared<cloud::MirrorPieceCache>();
  std::shared_ptr<QStringList> unfinishedPieces_ = std::make_shared<QStringList>();
  bool takingUpCopy_ = false;
  // The restaurant whose local data was backed up before a take-up in this run of the program.
  QString backedUpForPath_;

  // The copy's header listener, the run it named last, and a follow of it under way or due.
  std::unique_ptr<cloud::Listener> copySubscription_;
  std::optional<QString> copyListenerKey_;
  BackOff copyListenerRetry_;
  QString copyRunSeen_;
  bool followingCopy_ = false;
  bool syncWaitsForFollow_ = false;

  // Failed publishing, and a cloud link that did not come up, are tried again.
  BackOff publishRetry_;
  BackOff linkRetry_;
  bool startingLink_ = false;
  // Per listener (by its back-off): which making of it is awaited, and whether it answered.
  struct ListenerWait {
    quint64 made = 0;
    bool answered = false;
  };
  std::map<const BackOff*, ListenerWait> listenerWaits_;
  QTimer probeTimer_;
  bool stopped_ = false;
};

}  // namespace app
