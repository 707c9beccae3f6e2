// The app state's cloud side over the in-memory cloud: the debounced upload and its retry, the
// listeners, the restaurant's profile, the operator's console, the cloud copy of the database and
// the update check.
#include <QDir>
#include <QElapsedTimer>

#include "app/app_cloud_sync.h"
#include "app/update_check.h"
#include "app_fixture.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/memory_backend.h"
#include "cloud/online_order_document.h"
#include "identity/restaurant_codes.h"
#include "persistence/store_snapshot.h"
#include "support/store_internals.h"

namespace apptest {
namespace {

// The cloud slug of the restaurant in the tests below, in the form the directory gives them.
const QString kSlug = QStringLiteral("mainrestaurantpubliccode-a1b2c3d4e5f6");
const QString kPath = QStringLiteral("restaurants/") + kSlug;

class AppCloudTest : public AppFixture {
 protected:
  cloud::MemoryBackend cloud;

  void SetUp() override {
    // The installation is signed in as an owner of "main" (a paired device works the same).
    const QString uid = cloud.addAccount("owner@main.test", "owner-pass");
    cloud.putDocument("restaurantUsers/" + uid,
                      cloud::ValueMap{{"uid", uid},
                                      {"restaurantSlug", "main"},
                                      {"role", "owner"},
                                      {"rights", cloud::ValueList{"admin"}},
                                      {"active", true}});
    auto signing = cloud.defaultApp().auth().signInWithPassword("owner@main.test", "owner-pass");
    ASSERT_TRUE(waitUntil([&] { return signing.isFinished(); }));
  }

  app::AppStateOptions cloudOptions() {
    app::AppStateOptions o = options();
    o.cloudBackend = &cloud;
    o.onlineOrderSyncDelay = std::chrono::milliseconds(100);
    return o;
  }

  void goHybrid(const QString& path = "restaurants/main") {
    store().updateSettings([&](models::PosSettings& s) {
      s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
      s.firebaseProjectId = "demo-quorvel";
      s.firestoreRestaurantPath = path;
    });
  }

  // Started on the restaurant's route in hybrid mode, with no upload of orders in between.
  void startHybridWithoutUploads() {
    auto o = cloudOptions();
    o.onlineOrderSyncDelay = std::chrono::seconds(60);
    startApp(std::move(o));
    goHybrid(kPath);
  }

  // The restaurant's directory record as the operator published it.
  void putRestaurantRecord(const QString& name = "Main Grill") {
    cloud.putDocument("restaurantClients/" + kSlug, cloud::ValueMap{{"id", "rest-main"},
                                                                    {"restaurantName", name},
                                                                    {"email", "owner@main.test"},
                                                                    {"firestorePath", kPath},
                                                                    {"quorvelEnabled", true}});
  }
  void putPublicStatus(const QString& hash, bool enabled) {
    cloud.putDocument("publicRestaurantStatus/" + kSlug,
                      cloud::ValueMap{{"restaurantName", "Main Grill"},
                                      {"quorvelEnabled", enabled},
                                      {"customerMenuTokenHash", hash}});
  }
  models::AdminRestaurantRecord mainRecord() {
    models::AdminRestaurantRecord r;
    r.id = "rest-main";
    r.restaurantName = "Main Grill";
    r.email = "owner@main.test";
    r.firestorePath = kPath;
    return r;
  }
  // Another installation of the restaurant mirrors its database, holding one ticket "cloud-t".
  void putMirror() {
    cloud::LocalDatabaseMirrorInput in = mirrorWithOneOrder(kPath);
    const cloud::FirestoreLocalDatabaseSync sync(cloud::CloudContext{&cloud, {}});
    auto done = sync.syncLocalDatabase(std::move(in));
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    ASSERT_TRUE(done.result().ok()) << done.result().sentence().toStdString();
  }
  int callsStartingWith(const QString& prefix) {
    int n = 0;
    for (const QString& call : cloud.documentCalls())
      if (call.startsWith(prefix)) ++n;
    return n;
  }
  // The restaurant's record arrives; true once the copy of the database was read after it (and
  // what came of that has settled).
  bool copyReadAfterTheRecordArrives() {
    const int before = copyReads();
    store().applyCloudRestaurantIdentity(
        std::make_shared<models::AdminRestaurantRecord>(mainRecord()), {});
    if (!waitUntil([&] { return copyReads() > before; })) return false;
    pump(500);
    return true;
  }
  // The reads of the copy's header, by which every reader and every run begins.
  int copyReads() {
    return static_cast<int>(cloud.documentCalls().count("get " + kPath + "/localDatabase/current"));
  }
  bool hasTicket(const QString& id) {
    for (const auto& t : store().tickets())
      if (t->id == id) return true;
    return false;
  }

  std::shared_ptr<const models::Ticket> addTicket(const QString& id) {
    auto t = std::make_shared<models::Ticket>();
    t->id = id;
    t->number = "N" + id;
    t->branchId = store().selectedBranchId();
    t->openedAt = store().now();
    // Put in as a new ticket of this counter: its commit queues it for the cloud.
    auto stored = store::internals(store()).insert(t);
    store().selectTicket(stored);
    return stored;
  }
};

TEST_F(AppCloudTest, ABurstOfChangesIsUploadedOnceAfterTheDebounce) {
  startApp(cloudOptions());
  goHybrid();
  addTicket("t1");
  addTicket("t2");
  pump(30);
  EXPECT_TRUE(cloud.documentPaths("restaurants/main/orders/").isEmpty());  // still debouncing
  ASSERT_TRUE(waitUntil(
      [&] { return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders(); }));
  EXPECT_EQ(cloud.documentPaths("restaurants/main/orders/"),
            (QStringList{"restaurants/main/orders/t1", "restaurants/main/orders/t2"}));
  EXPECT_EQ(store().settings().backupStatus,
            "Queued sync uploaded 2 item(s). Local database synced to cloud.");
  // The two orders, and the copy's header.
  EXPECT_EQ(cloud.transactionAttempts(), 3);
  // The sync's own bookkeeping is no new change: nothing is sent again.
  pump(300);
  EXPECT_EQ(cloud.transactionAttempts(), 3);
  EXPECT_FALSE(state_->syncingOnlineOrders());
}

TEST_F(AppCloudTest, AFailedUploadStaysQueuedAndTheRetrySendsIt) {
  startApp(cloudOptions());
  goHybrid();
  cloud.failNextDocumentCall(cloud::CloudError::documents("unavailable"));
  addTicket("t1");
  ASSERT_TRUE(waitUntil([&] {
    return !store().pendingSyncChanges().empty() &&
           store().pendingSyncChanges()[0]->attemptCount == 1 && !state_->syncingOnlineOrders();
  }));
  EXPECT_TRUE(cloud.documentPaths("restaurants/main/orders/").isEmpty());
  EXPECT_NE(store().settings().backupStatus.indexOf("kept pending"), -1);

  auto retried = state_->retryOnlineSync();
  ASSERT_TRUE(waitUntil([&] { return retried.isFinished(); }));
  EXPECT_TRUE(store().pendingSyncChanges().empty());
  EXPECT_EQ(cloud.documentPaths("restaurants/main/orders/"),
            QStringList{"restaurants/main/orders/t1"});
}

TEST_F(AppCloudTest, TheNextMirrorWritesOnlyTheRecordsThatChanged) {
  startApp(cloudOptions());
  goHybrid();
  addTicket("t1");
  ASSERT_TRUE(waitUntil([&] {
    return cloud.document("restaurants/main/posTickets/t1").has_value() &&
           !state_->syncingOnlineOrders();
  }));
  const int t1Writes = callsStartingWith("set restaurants/main/posTickets/t1");
  EXPECT_EQ(t1Writes, 1);
  addTicket("t2");
  ASSERT_TRUE(waitUntil([&] {
    return cloud.document("restaurants/main/posTickets/t2").has_value() &&
           !state_->syncingOnlineOrders();
  }));
  EXPECT_EQ(callsStartingWith("set restaurants/main/posTickets/t1"), t1Writes);
}

TEST_F(AppCloudTest, AnOrderFromAnotherInstallationArrivesThroughTheListener) {
  startApp(cloudOptions());
  EXPECT_FALSE(state_->onlineOrderListenerActive());  // local only: no listener
  goHybrid();
  ASSERT_TRUE(state_->onlineOrderListenerActive());

  models::Ticket theirs;
  theirs.id = "t-other";
  theirs.number = "2001";
  theirs.branchId = store().selectedBranchId();
  theirs.saleType = models::SaleType::online;
  theirs.openedAt = store().now();
  const auto item = burger();
  store::internals(store()).insert(item);
  auto line = std::make_shared<models::TicketLine>();
  line->id = "l1";
  line->item = item;
  theirs.lines.push_back(line);
  cloud.putDocument("restaurants/main/orders/t-other",
                    cloud::firestoreOrderDocument(theirs, store().settings(), store().now()));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& t : store().tickets())
      if (t->id == "t-other") return true;
    return false;
  }));
  EXPECT_FALSE(store().orderAlerts().empty());
}

TEST_F(AppCloudTest, WithoutTheCloudNothingListensOrUploads) {
  cloud.setAvailable(false);
  startApp(cloudOptions());
  goHybrid();
  addTicket("t1");
  pump(400);
  EXPECT_FALSE(state_->onlineOrderListenerActive());
  EXPECT_TRUE(cloud.documentCalls().isEmpty());
}

TEST_F(AppCloudTest, ThePhoneMenuRouteFollowsTheGuestMenu) {
  cloud.putDocument("restaurants/main/publicMenuItems/tea",
                    cloud::ValueMap{{"available", true}, {"name", "Tea"}, {"price", 1.5}});
  auto o = cloudOptions();
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/quorvel"));
  startApp(std::move(o));
  goHybrid();
  store().updateSettings(
      [](models::PosSettings& s) { s.databaseMode = models::DatabaseMode::hybridOfflineFirst; });
  ASSERT_TRUE(state_->publicMenuListenerActive());
  ASSERT_TRUE(waitUntil(
      [&] { return store().menuItems().size() == 1 && store().menuItems()[0]->id == "tea"; }));
}

// --- Retrying a failed upload ---

TEST_F(AppCloudTest, AFailedUploadIsRetriedLessAndLessOftenUntilItGoesThrough) {
  auto o = cloudOptions();
  o.onlineSyncRetryDelay = std::chrono::milliseconds(100);
  o.onlineSyncRetryMaxDelay = std::chrono::milliseconds(350);
  startApp(std::move(o));
  goHybrid();
  cloud.setDocumentOutage(cloud::CloudError::documents("unavailable"));
  addTicket("t1");
  using std::chrono::milliseconds;
  // Each failure waits twice as long as the one before, up to the cap.
  for (const milliseconds expected :
       {milliseconds(100), milliseconds(200), milliseconds(350), milliseconds(350)}) {
    ASSERT_TRUE(waitUntil([&] {
      return !state_->syncingOnlineOrders() && state_->onlineSyncRetryIn() == expected;
    })) << expected.count();
    ASSERT_TRUE(waitUntil([&] { return !state_->onlineSyncRetryIn(); }));
  }
  ASSERT_EQ(store().pendingSyncChanges().size(), 1u);
  EXPECT_GE(store().pendingSyncChanges()[0]->attemptCount, 4);

  // A new change starts the back-off again from its first step.
  ASSERT_TRUE(waitUntil([&] { return state_->onlineSyncRetryIn().has_value(); }));
  rename("Renamed");
  EXPECT_FALSE(state_->onlineSyncRetryIn());
  ASSERT_TRUE(waitUntil([&] {
    return !state_->syncingOnlineOrders() && state_->onlineSyncRetryIn() == milliseconds(100);
  }));

  // The cloud comes back: the next retry uploads the queue and nothing waits any more.
  cloud.setDocumentOutage(std::nullopt);
  ASSERT_TRUE(waitUntil(
      [&] { return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders(); }));
  EXPECT_EQ(cloud.documentPaths("restaurants/main/orders/"),
            QStringList{"restaurants/main/orders/t1"});
  pump(500);
  EXPECT_FALSE(state_->onlineSyncRetryIn());
  EXPECT_TRUE(store().pendingSyncChanges().empty());
}

TEST_F(AppCloudTest, AChangeMadeWhileTheUploadRunsIsUploadedByOneMoreRun) {
  startApp(cloudOptions());
  goHybrid();
  const auto ticket = addTicket("t1");
  bool changed = false;
  // The cashier edits the order while its upload is on the way.
  cloud.setBeforeTransactionCommit([&] {
    if (std::exchange(changed, true)) return;
    store().updateRecord(ticket, [](models::Ticket& t) { t.note = "No onions"; });
  });
  ASSERT_TRUE(waitUntil([&] {
    const auto doc = cloud.document("restaurants/main/orders/t1");
    return doc && (*doc)["note"] == cloud::Value("No onions") &&
           store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders();
  }));
  EXPECT_TRUE(changed);
}

TEST_F(AppCloudTest, WithoutTheCloudAFailedUploadWaitsForTheLinkInsteadOfRetrying) {
  cloud.setAvailable(false);
  auto o = cloudOptions();
  o.onlineSyncRetryDelay = std::chrono::milliseconds(50);
  startApp(std::move(o));
  goHybrid();
  addTicket("t1");
  ASSERT_TRUE(waitUntil([&] {
    return !store().pendingSyncChanges().empty() &&
           store().pendingSyncChanges()[0]->attemptCount == 1 && !state_->syncingOnlineOrders();
  }));
  pump(300);
  EXPECT_EQ(store().pendingSyncChanges()[0]->attemptCount, 1);
  // The link answers: the queue goes up.
  cloud.setAvailable(true);
  state_->cloudLinkReady();
  ASSERT_TRUE(waitUntil([&] { return store().pendingSyncChanges().empty(); }));
}

// --- The restaurant's profile on the counter route ---

TEST_F(AppCloudTest, TheRestaurantProfileAndItsPublicStatusAreFollowed) {
  putRestaurantRecord();
  putPublicStatus("hash-1", true);
  auto o = cloudOptions();
  o.launch = app::LaunchLocation::fromText("/r/" + kSlug);
  startApp(std::move(o));
  ASSERT_TRUE(state_->restaurantIdentityListenerActive());
  ASSERT_TRUE(waitUntil([&] { return state_->loadedRestaurantSlug() == kSlug; }));
  EXPECT_FALSE(state_->missingRestaurantSlug());
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::screen);
  auto record = store().currentAdminRestaurantRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->restaurantName, "Main Grill");
  EXPECT_EQ(store().settings().firestoreRestaurantPath, kPath);

  // The operator turns the phone menu off: the public status says so, and the counter follows.
  ASSERT_TRUE(store().settings().quorvelPortalConnected);
  putPublicStatus("hash-2", false);
  ASSERT_TRUE(waitUntil([&] { return !store().settings().quorvelPortalConnected; }));
  EXPECT_EQ(state_->loadedRestaurantSlug(), kSlug);
  bool found = false;
  for (const auto& r : store().adminRestaurantRecords()) {
    if (identity::cloudRestaurantSlug(*r) != kSlug) continue;
    found = true;
    EXPECT_EQ(r->restaurantName, "Main Grill");
  }
  EXPECT_TRUE(found);
}

TEST_F(AppCloudTest, AMissingProfileIsReportedAndTakenUpOnceItAppears) {
  auto o = cloudOptions();
  o.launch = app::LaunchLocation::fromText("/r/" + kSlug);
  startApp(std::move(o));
  ASSERT_TRUE(waitUntil([&] { return state_->missingRestaurantSlug() == kSlug; }));
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::profileNotFound);
  const QString status = store().settings().backupStatus;
  EXPECT_TRUE(status == "Restaurant cloud profile not found for " + kSlug + "." ||
              status == "Restaurant public WiFi status not found for " + kSlug + ".")
      << status.toStdString();

  putRestaurantRecord();
  ASSERT_TRUE(waitUntil([&] { return state_->loadedRestaurantSlug() == kSlug; }));
  EXPECT_FALSE(state_->missingRestaurantSlug());
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::screen);
}

TEST_F(AppCloudTest, WithoutTheCloudTheProfileIsNotFollowed) {
  cloud.setAvailable(false);
  putRestaurantRecord();
  auto o = cloudOptions();
  o.launch = app::LaunchLocation::fromText("/r/" + kSlug);
  startApp(std::move(o));
  pump(300);
  EXPECT_FALSE(state_->restaurantIdentityListenerActive());
  EXPECT_FALSE(state_->loadedRestaurantSlug());
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::onlineProfileNotConnected);
  EXPECT_TRUE(cloud.documentCalls().isEmpty());
}

// --- The two debounces ---

TEST_F(AppCloudTest, OrdersGoUpNineHundredAndTheRecordTwelveHundredMillisecondsAfterTheLastChange) {
  putRestaurantRecord();
  auto o = options();  // the program's own delays
  o.cloudBackend = &cloud;
  EXPECT_EQ(o.onlineOrderSyncDelay, std::chrono::milliseconds(900));
  EXPECT_EQ(o.restaurantCloudSyncDelay, std::chrono::milliseconds(1'200));
  o.launch = app::LaunchLocation::fromText("/r/" + kSlug);
  startApp(std::move(o));
  ASSERT_TRUE(waitUntil([&] { return state_->loadedRestaurantSlug() == kSlug; }));
  goHybrid(kPath);
  pump(1'500);  // whatever taking up the profile started has run
  ASSERT_TRUE(waitUntil([&] { return !state_->syncingOnlineOrders(); }));
  const int ordersBefore = callsStartingWith("transaction get " + kPath + "/orders/");
  const int recordsBefore = callsStartingWith("merge restaurantClients/" + kSlug);

  // A burst of three changes, 300 ms apart.
  QElapsedTimer sinceLast;
  for (int i = 0; i < 3; ++i) {
    addTicket(QStringLiteral("b%1").arg(i));
    sinceLast.restart();
    if (i < 2) pump(300);
  }
  qint64 ordersAt = -1;
  qint64 recordAt = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (ordersAt < 0 &&
            callsStartingWith("transaction get " + kPath + "/orders/") > ordersBefore)
          ordersAt = sinceLast.elapsed();
        if (recordAt < 0 && callsStartingWith("merge restaurantClients/" + kSlug) > recordsBefore)
          recordAt = sinceLast.elapsed();
        return ordersAt >= 0 && recordAt >= 0;
      },
      10'000));
  EXPECT_GE(ordersAt, 900);
  EXPECT_GE(recordAt, 1'200);
  ASSERT_TRUE(waitUntil(
      [&] { return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders(); }));
  // One upload for the burst: each order once.
  EXPECT_EQ(callsStartingWith("transaction get " + kPath + "/orders/b"), 3);

  // The publish comes back through the profile listener; that echo is no reason to publish or
  // upload again.
  const int recordsAfter = callsStartingWith("merge restaurantClients/" + kSlug);
  const int commitsAfter = callsStartingWith("set " + kPath + "/localDatabase/current");
  pump(3'000);
  EXPECT_EQ(callsStartingWith("merge restaurantClients/" + kSlug), recordsAfter);
  EXPECT_EQ(callsStartingWith("set " + kPath + "/localDatabase/current"), commitsAfter);
}

// --- The operator console ---

TEST_F(AppCloudTest, TheConsoleListenersRunOnlyWhileTheOperatorIsSignedIn) {
  putRestaurantRecord("Cedar House");
  cloud.putDocument("publicRegistrationRequests/req-1",
                    cloud::ValueMap{{"restaurantName", "New Place"},
                                    {"email", "new@place.test"},
                                    {"requestedAt", "2026-08-08T10:00:00.000"}});
  auto o = cloudOptions();
  o.settings.consoleAccessToken = "console-token-01";
  o.launch = app::LaunchLocation::fromText(o.settings.consoleRouteName());
  startApp(std::move(o));
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());

  // A stored sign-in alone starts nothing: the console confirms the operator's session first.
  store().setSuperAdminOnlineSignedIn(true);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());
  state_->scope()->setOperatorConfirmed(true);
  EXPECT_TRUE(state_->adminRestaurantListenerActive());
  EXPECT_TRUE(state_->registrationListenerActive());
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : store().adminRestaurantRecords())
      if (r->restaurantName == "Cedar House") return true;
    return false;
  }));
  // Every record received has its public status written again.
  ASSERT_TRUE(
      waitUntil([&] { return cloud.document("publicRestaurantStatus/" + kSlug).has_value(); }));
  EXPECT_EQ((*cloud.document("publicRestaurantStatus/" + kSlug))["restaurantName"],
            cloud::Value("Cedar House"));

  store().setSuperAdminOnlineSignedIn(false);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());
}

TEST_F(AppCloudTest, OffTheConsoleRouteTheOperatorsListenersNeverRun) {
  startApp(cloudOptions());
  store().setSuperAdminOnlineSignedIn(true);
  state_->scope()->setOperatorConfirmed(true);
  EXPECT_FALSE(state_->adminRestaurantListenerActive());
  EXPECT_FALSE(state_->registrationListenerActive());
}

// --- Taking up the cloud copy of the database ---

TEST_F(AppCloudTest, TheCloudCopyReplacesAnEmptyStoreAfterABackupOfIt) {
  putMirror();
  startHybridWithoutUploads();
  store().applyCloudRestaurantIdentity(
      std::make_shared<models::AdminRestaurantRecord>(mainRecord()), {});
  ASSERT_TRUE(waitUntil([&] { return hasTicket("cloud-t"); }));
  EXPECT_EQ(state_->loadedRestaurantSlug(), kSlug);
  // The local data before it is kept in a backup file.
  const QStringList backups = QDir(data_.path() + "/Downloads/Quorvel Backups")
                                  .entryList({"quorvel-backup-*.json"}, QDir::Files);
  EXPECT_EQ(backups.size(), 1);
  // Taken up once: later changes do not load it again.
  const int reads = copyReads();
  rename("After");
  pump(300);
  EXPECT_EQ(copyReads(), reads);
}

// At a restart the copy is most often this installation's own last run, which may lack what
// was changed at the end of that run: it is taken up record by record, and what changed here
// since stays.
TEST_F(AppCloudTest, ACopyThisInstallationWroteItselfIsTakenUpWithoutUndoingLaterChanges) {
  auto o = cloudOptions();
  o.onlineOrderSyncDelay = std::chrono::seconds(60);
  startApp(std::move(o));
  const QString device = store().settings().installedDeviceId;
  ASSERT_FALSE(device.isEmpty());
  cloud::LocalDatabaseMirrorInput in = mirrorWithOneOrder(kPath);
  in.snapshot["settings"]["installedDeviceId"] = device.toStdString();
  in.settings.installedDeviceId = device;
  const cloud::FirestoreLocalDatabaseSync sync(cloud::CloudContext{&cloud, {}});
  auto done = sync.syncLocalDatabase(std::move(in));
  ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
  ASSERT_TRUE(done.result().ok());
  goHybrid(kPath);
  addTicket("made-here");
  {  // uploaded already
    QStringList ids;
    for (const auto& change : store().pendingSyncChanges()) ids << change->id;
    store().markSyncedChanges(ids);
  }
  rename("Changed after the last run");
  ASSERT_TRUE(copyReadAfterTheRecordArrives());
  EXPECT_TRUE(hasTicket("cloud-t"));
  EXPECT_TRUE(hasTicket("made-here"));
  EXPECT_EQ(store().settings().businessName, "Changed after the last run");
  // Opened once: later changes do not read it again.
  const int reads = copyReads();
  rename("Later");
  pump(300);
  EXPECT_EQ(copyReads(), reads);
}

// A copy another installation wrote without the sales made here is taken up beside them.
TEST_F(AppCloudTest, ACopyThatLacksTheSalesMadeHereIsTakenUpBesideThem) {
  putMirror();
  startHybridWithoutUploads();
  addTicket("made-here");
  {  // uploaded already
    QStringList ids;
    for (const auto& change : store().pendingSyncChanges()) ids << change->id;
    store().markSyncedChanges(ids);
  }
  ASSERT_TRUE(copyReadAfterTheRecordArrives());
  EXPECT_TRUE(hasTicket("made-here"));
  EXPECT_TRUE(hasTicket("cloud-t"));
  // Nothing held here changed: no backup was needed.
  EXPECT_FALSE(QDir(data_.path() + "/Downloads/Quorvel Backups").exists() &&
               !QDir(data_.path() + "/Downloads/Quorvel Backups")
                    .entryList({"quorvel-backup-*.json"}, QDir::Files)
                    .isEmpty());
}

// Another installation wrote the copy after this one's last run: its work is taken up here before
// this installation writes, so the copy then holds the work of both.
TEST_F(AppCloudTest, ARunOverACopyAnotherInstallationWroteSinceTakesItUpFirst) {
  startApp(cloudOptions());
  goHybrid(kPath);
  store().applyCloudRestaurantIdentity(
      std::make_shared<models::AdminRestaurantRecord>(mainRecord()), {});
  ASSERT_TRUE(waitUntil([&] { return state_->cloudSync().mirrorLoadedSlug().has_value(); }));
  addTicket("here-1");
  const QString header = kPath + "/localDatabase/current";
  ASSERT_TRUE(waitUntil([&] {
    return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders() &&
           cloud.document(header).has_value();
  }));

  // The other installation holds what this one wrote, takes a payment of here-1 and a sale of
  // its own, and writes the copy over this one's run.
  auto other = persistence::storeFromSnapshot(persistence::storeToSnapshot(store()),
                                              store::StoreServices{}, store().stamps());
  other->updateSettings([](models::PosSettings& s) { s.installedDeviceId = "device-other"; });
  {
    auto tx = other->transaction();
    auto paid = std::make_shared<models::Ticket>(*other->ticketById("here-1"));
    auto payment = std::make_shared<models::TicketPayment>();
    payment->id = "pay-there";
    payment->amount = 2;
    paid->payments.push_back(payment);
    auto in = store::internals(*other);
    in.erase(other->ticketById("here-1"));
    in.insert(paid);
    auto t = std::make_shared<models::Ticket>();
    t->id = "there-1";
    t->number = "7001";
    t->branchId = other->selectedBranchId();
    in.insert(t);
  }
  cloud::LocalDatabaseMirrorInput theirs;
  theirs.snapshot = persistence::storeToSnapshot(*other);
  theirs.stamps = other->copyStamps();
  theirs.settings = other->settings();
  theirs.followsRunId = (*cloud.document(header))["runId"].toText();
  auto written =
      cloud::FirestoreLocalDatabaseSync(cloud::CloudContext{&cloud, {}}).syncLocalDatabase(theirs);
  ASSERT_TRUE(waitUntil([&] { return written.isFinished(); }));
  ASSERT_TRUE(written.result().ok()) << written.result().sentence().toStdString();

  // A change here: its run takes the other's work up, then writes over it.
  addTicket("here-2");
  ASSERT_TRUE(waitUntil([&] {
    return hasTicket("there-1") && store().pendingSyncChanges().empty() &&
           !state_->syncingOnlineOrders() &&
           (*cloud.document(header))["mirroredByDeviceId"] ==
               cloud::Value(store().settings().installedDeviceId);
  }));
  EXPECT_EQ(store().ticketById("here-1")->payments.size(), 1u);
  auto fetched = cloud::FirestoreLocalDatabaseSync(cloud::CloudContext{&cloud, {}})
                     .fetchLocalDatabaseSnapshot(kPath, store().settings());
  ASSERT_TRUE(waitUntil([&] { return fetched.isFinished(); }));
  const cloud::LocalDatabaseFetchResult copy = fetched.result();
  ASSERT_TRUE(copy.ok()) << copy.sentence().toStdString();
  QStringList ids;
  for (const auto& t : copy.value()["tickets"]) ids << QString::fromStdString(t["id"]);
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"here-1", "here-2", "there-1"}));
  for (const auto& t : copy.value()["tickets"])
    if (t["id"] == "here-1") {
      EXPECT_EQ(t["payments"].size(), 1u);
    }
  // The other's sale and the payment were taken up in one commit from the cloud, not as this
  // counter's: they are not queued for upload again.
  EXPECT_TRUE(store().pendingSyncChanges().empty());
}

TEST_F(AppCloudTest, TheCloudCopyWaitsWhileLocalSalesAreStillQueued) {
  putMirror();
  startHybridWithoutUploads();
  addTicket("local-t");
  ASSERT_FALSE(store().pendingSyncChanges().empty());
  store().applyCloudRestaurantIdentity(
      std::make_shared<models::AdminRestaurantRecord>(mainRecord()), {});
  ASSERT_TRUE(waitUntil([&] {
    return store().settings().backupStatus ==
           "Cloud POS database is waiting: local changes are uploaded first.";
  }));
  EXPECT_TRUE(hasTicket("local-t"));
  EXPECT_FALSE(hasTicket("cloud-t"));
  EXPECT_FALSE(QDir(data_.path() + "/Downloads/Quorvel Backups").exists() &&
               !QDir(data_.path() + "/Downloads/Quorvel Backups")
                    .entryList({"quorvel-backup-*.json"}, QDir::Files)
                    .isEmpty());
}

TEST_F(AppCloudTest, WithoutACloudCopyTheGuestMenuIsLoadedOnce) {
  for (int i = 0; i < 3; ++i)
    cloud.putDocument(
        kPath + QStringLiteral("/publicMenuItems/m%1").arg(i),
        cloud::ValueMap{
            {"available", true}, {"name", QStringLiteral("Dish %1").arg(i)}, {"price", 2.5}});
  startHybridWithoutUploads();
  store().applyCloudRestaurantIdentity(
      std::make_shared<models::AdminRestaurantRecord>(mainRecord()), {});
  ASSERT_TRUE(waitUntil(
      [&] { return store().settings().backupStatus == "Public cloud menu loaded: 3 item(s)."; }));
  const int reads = copyReads();
  rename("After");
  pump(300);
  EXPECT_EQ(copyReads(), reads);
}

TEST(AppUpdateCheck, VersionDocuments) {
  const QString installed = "v0.1.13+16";
  const QString link = "https://downloads.quorvel.test/setup.exe";
  using cloud::ValueMap;
  const struct {
    ValueMap doc;
    bool available;
    bool required;
    QString url;
  } cases[] = {
      {ValueMap{{"windows", ValueMap{{"latestVersion", "v0.1.14"}}}}, true, false, link},
      {ValueMap{{"windows", ValueMap{{"latestVersion", "v0.1.14"}, {"forceUpdate", "YES"}}}}, true,
       true, ""},
      {ValueMap{{"windows", ValueMap{{"latestVersion", "0.1.13+16"}, {"forceUpdate", true}}}},
       false, false, ""},
      {ValueMap{{"minimumRequiredVersion", "0.1.13+17"}, {"forceUpdate", false}}, false, true, ""},
      {ValueMap{{"Windows", ValueMap{{"latestVersion", "9"}}}, {"latestVersion", "0.1.13.16"}},
       false, false, ""},
      // Links elsewhere, or without TLS, are replaced by the build's own.
      {ValueMap{{"latestVersion", "v1"}, {"downloadUrl", "http://downloads.quorvel.test/x.exe"}},
       true, false, link},
      {ValueMap{{"latestVersion", "v1"}, {"downloadUrl", "https://evil.test/x.exe"}}, true, false,
       link},
      {ValueMap{{"latestVersion", "v1"},
                {"downloadUrl", "https://downloads.quorvel.test/v1/setup.exe"}},
       true, false, "https://downloads.quorvel.test/v1/setup.exe"},
  };
  for (const auto& tc : cases) {
    const app::AppUpdateInfo info =
        app::appUpdateInfoFromVersionDocument(tc.doc, installed, "windows", link);
    const std::string doc = cloud::mapToJson(tc.doc).dump();
    EXPECT_EQ(info.updateAvailable, tc.available) << doc;
    EXPECT_EQ(info.updateRequired, tc.required) << doc;
    if (!tc.url.isEmpty()) {
      EXPECT_EQ(info.downloadUrl, tc.url) << doc;
    }
  }
  EXPECT_EQ(app::compareAppVersions("1.10", "1.9"), 1);
  EXPECT_EQ(app::compareAppVersions("1.2", "1.2.0"), 0);
  EXPECT_EQ(app::compareAppVersions("v0.1.13+16", "0.1.13+17"), -1);
}

}  // namespace
}  // namespace apptest
