// The installation's device account over the in-memory cloud: bound once and kept across starts,
// what waits for it, listeners and the copy made again after a failure, the manual sync's order,
// and the private file that keeps the account between runs.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/app_cloud_sync.h"
#include "app/device_session_file.h"
#include "app_fixture.h"
#include "cloud/firestore_local_database_sync.h"
#include "cloud/memory_backend.h"
#include "cloud/online_order_document.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "identity/restaurant_codes.h"
#include "persistence/store_snapshot.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;
using DeviceState = app::AppCloudSync::DeviceState;

class DeviceLinkTest : public AppFixture {
 protected:
  cloud::MemoryBackend cloud;
  std::shared_ptr<cloud::MemoryDeviceSessionStore> sessions =
      std::make_shared<cloud::MemoryDeviceSessionStore>();
  QString slug;
  QString path;
  models::AdminRestaurantRecord record;

  void SetUp() override {
    AppFixture::SetUp();
    // The restaurant as the console made it, with its owner's login.
    auto console = store::InMemoryPosStore::seeded();
    record = *console->createAdminRestaurantFromPanel("Grill House", "Huda", "owner@grill.test",
                                                      QString(), QString(), QString());
    slug = identity::cloudRestaurantSlug(record);
    path = QStringLiteral("restaurants/") + slug;
    const QString owner = cloud.addAccount("owner@grill.test", "owner-pass");
    cloud.putDocument("restaurantUsers/" + owner,
                      cloud::ValueMap{{"uid", owner},
                                      {"restaurantSlug", slug},
                                      {"role", "owner"},
                                      {"rights", cloud::ValueList{"admin"}},
                                      {"active", true}});
    cloud.putDocument("restaurantClients/" + slug, cloud::restaurantRecordDocument(record));
    cloud.putDocument("publicRestaurantStatus/" + slug,
                      cloud::publicStatusDocument(record, slug, "2026-08-08T10:00:00"));
  }

  app::AppStateOptions deviceOptions() {
    app::AppStateOptions o = options();
    o.cloudBackend = &cloud;
    o.settings.cloud.projectId = "demo-quorvel";
    o.launch = app::LaunchLocation::fromText("/r/" + slug);
    o.onlineOrderSyncDelay = 100ms;
    o.restaurantCloudSyncDelay = 150ms;
    o.listenerRetryDelay = 100ms;
    o.listenerRetryMaxDelay = 250ms;
    o.onlineSyncRetryDelay = 100ms;
    o.onlineSyncRetryMaxDelay = 250ms;
    o.deviceSessions = [this](const QString&) { return sessions; };
    return o;
  }

  app::AppCloudSync& sync() { return state_->cloudSync(); }
  // Nothing waits to go up and the light is calm.
  bool allSent() {
    return store().pendingSyncChanges().empty() && !state_->syncingOnlineOrders() &&
           store().syncStatusLabel() == "Hybrid";
  }
  int callsStartingWith(const QString& prefix) {
    int n = 0;
    for (const QString& call : cloud.documentCalls())
      if (call.startsWith(prefix)) ++n;
    return n;
  }
  app::DeviceConnection connection() { return state_->scope()->deviceConnection(); }

  // A program that ends: the next start is a new process, whose sign-in knows nobody.
  void restart(app::AppStateOptions o) {
    state_.reset();
    auto signingOut = cloud.defaultApp().auth().signOut();
    ASSERT_TRUE(waitUntil([&] { return signingOut.isFinished(); }));
    startApp(std::move(o));
  }

  void connectAsOwner() {
    ASSERT_TRUE(waitUntil([&] { return connection() == app::DeviceConnection::needed; }));
    auto connecting = state_->scope()->connectDevice("owner@grill.test", "owner-pass");
    ASSERT_TRUE(waitUntil([&] { return connecting.isFinished(); }));
    ASSERT_TRUE(connecting.result().ok()) << connecting.result().sentence().toStdString();
  }
};

TEST_F(DeviceLinkTest, ADeviceIsConnectedOnceAndKeptAcrossStarts) {
  startApp(deviceOptions());
  // Unbound: the login asks to connect, and nothing of the restaurant's data is touched.
  ASSERT_TRUE(waitUntil([&] { return connection() == app::DeviceConnection::needed; }));
  EXPECT_EQ(sync().deviceState(), DeviceState::notBound);
  EXPECT_FALSE(state_->restaurantIdentityListenerActive());
  EXPECT_FALSE(state_->onlineOrderListenerActive());
  EXPECT_TRUE(sync().publicStatusListenerActive());  // public: it came first
  EXPECT_EQ(callsStartingWith("merge restaurantClients/"), 0);
  EXPECT_EQ(callsStartingWith("get " + path + "/localDatabase"), 0);

  // A wrong password leaves it unbound and says why.
  auto refused = state_->scope()->connectDevice("owner@grill.test", "wrong-pass");
  ASSERT_TRUE(waitUntil([&] { return refused.isFinished(); }));
  EXPECT_TRUE(refused.result().refusedFor(cloud::DevicePairingRefusal::kCredentialsIncorrect));
  EXPECT_EQ(refused.result().sentence(), "Owner or manager username or password is incorrect.");
  EXPECT_EQ(connection(), app::DeviceConnection::needed);

  connectAsOwner();
  EXPECT_EQ(sync().deviceState(), DeviceState::bound);
  EXPECT_EQ(connection(), app::DeviceConnection::notNeeded);
  EXPECT_TRUE(state_->restaurantIdentityListenerActive());
  EXPECT_TRUE(state_->onlineOrderListenerActive());
  // The copy was asked for (none exists yet); the device signed in as itself, kept.
  EXPECT_TRUE(sync().mirrorLoadedSlug() == slug);
  const auto kept = sessions->load();
  ASSERT_TRUE(kept);
  EXPECT_EQ(cloud.defaultApp().auth().currentUser()->uid, kept->uid);
  const QString deviceId = store().settings().installedDeviceId;
  EXPECT_TRUE(deviceId.startsWith("device-"));

  // Its sync names it; its publish leaves the record's security fields alone.
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  ASSERT_TRUE(waitUntil([&] {
    const auto doc = cloud.document("restaurantClients/" + slug);
    return doc && (*doc)["lastSyncDeviceId"] == cloud::Value(deviceId);
  }));
  ASSERT_TRUE(waitUntil([&] { return callsStartingWith("set publicRestaurantStatus/") >= 1; }));
  EXPECT_FALSE(cloud.document("restaurantClients/" + slug)->contains("posUsers"));

  // A new start: the same account, still bound, nobody asked; one anonymous account in all.
  restart(deviceOptions());
  bool asked = false;
  ASSERT_TRUE(waitUntil([&] {
    asked = asked || connection() == app::DeviceConnection::needed;
    return sync().deviceState() == DeviceState::bound;
  }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(cloud.defaultApp().auth().currentUser()->uid, kept->uid);
  EXPECT_EQ(cloud.anonymousAccountCount(), 1);
  EXPECT_EQ(store().settings().installedDeviceId, deviceId);

  // The database is deleted and the kept account stays: the new data takes up the installation id
  // the account was bound for, so that the copy's documents are still this installation's own.
  state_.reset();
  for (const QString& file : QDir(data_.path()).entryList({"*.db*"}, QDir::Files))
    ASSERT_TRUE(QFile::remove(data_.path() + QLatin1Char('/') + file)) << file.toStdString();
  restart(deviceOptions());
  ASSERT_TRUE(waitUntil([&] { return sync().deviceState() == DeviceState::bound; }));
  EXPECT_EQ(store().settings().installedDeviceId, deviceId);

  // The account is gone from the sign-in service: a new one is made, and asked to connect.
  state_.reset();
  cloud.removeAccount(kept->uid);
  restart(deviceOptions());
  ASSERT_TRUE(waitUntil([&] { return connection() == app::DeviceConnection::needed; }));
  EXPECT_NE(sessions->load()->uid, kept->uid);
}

TEST_F(DeviceLinkTest, TheProfileIsFollowedWhenTheCloudAnswersAfterTheStoreLoaded) {
  cloud.setAvailable(false);
  startApp(deviceOptions());
  pump(100);
  EXPECT_FALSE(sync().publicStatusListenerActive());
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::onlineProfileNotConnected);
  cloud.setAvailable(true);
  state_->cloudLinkReady();
  ASSERT_TRUE(waitUntil([&] { return state_->loadedRestaurantSlug() == slug; }));
  EXPECT_EQ(state_->routeGuard(), app::RouteGuard::screen);
  connectAsOwner();
  EXPECT_TRUE(state_->restaurantIdentityListenerActive());
}

TEST_F(DeviceLinkTest, AFailedListenerIsMadeAgainWithABackOffAndTheLightSaysSo) {
  startApp(deviceOptions());
  connectAsOwner();
  ASSERT_TRUE(state_->onlineOrderListenerActive());
  ASSERT_TRUE(waitUntil([&] { return store().syncStatusLabel() == "Hybrid"; }));
  // The listener fails, and fails again each time it is made while the cloud is cut off: it
  // waits 100 ms, then twice as long each time, up to the cap.
  cloud.setDocumentOutage(cloud::CloudError::documents("unavailable", "Unreachable."));
  cloud.failListeners(path + "/orders", cloud::CloudError::documents("unavailable", "Cut."));
  for (const auto wait : {100ms, 200ms, 250ms}) {
    ASSERT_TRUE(waitUntil([&] { return sync().onlineOrderListenerRetryIn() == wait; }))
        << wait.count();
    // Whatever the status line says meanwhile, the light says the sync has an issue.
    store().updateBackupStatus("All good.");
    EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  }
  cloud.setDocumentOutage(std::nullopt);
  ASSERT_TRUE(waitUntil([&] {
    return state_->onlineOrderListenerActive() && !sync().onlineOrderListenerRetryIn() &&
           store().syncStatusLabel() == "Hybrid";
  }));

  // A long wait ends at once when the sign-in changes.
  auto o = deviceOptions();
  o.listenerRetryDelay = 60s;
  o.listenerRetryMaxDelay = 60s;
  restart(o);
  ASSERT_TRUE(waitUntil([&] { return state_->onlineOrderListenerActive(); }));
  // The new listener reaches the cloud a little after it is made: it is failed once it is there.
  ASSERT_TRUE(waitUntil([&] {
    cloud.failListeners(path + "/orders", cloud::CloudError::documents("unavailable", "Cut."));
    return sync().onlineOrderListenerRetryIn() == 60s;
  }));
  auto signedOut = cloud.defaultApp().auth().signOut();
  ASSERT_TRUE(waitUntil([&] { return signedOut.isFinished(); }));
  ASSERT_TRUE(waitUntil(
      [&] { return state_->onlineOrderListenerActive() && !sync().onlineOrderListenerRetryIn(); }));
}

// A start whose check of the binding fails once (the cloud did not answer it) asks again with
// the back-off: the counter is not left for good without its upload and its orders, and the
// light says "Sync issue" until the check is answered.
TEST_F(DeviceLinkTest, ADeviceCheckThatFailedIsAskedAgainAndTheLightSaysSo) {
  startApp(deviceOptions());
  connectAsOwner();
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  ASSERT_TRUE(waitUntil([&] { return store().pendingSyncChanges().empty(); }));
  state_.reset();

  cloud.failNextAuthCall(cloud::CloudError::auth("network-request-failed"));
  auto o = deviceOptions();
  o.listenerRetryDelay = 600ms;
  restart(o);
  ASSERT_TRUE(waitUntil([&] { return sync().deviceState() == DeviceState::failed; }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  ASSERT_TRUE(waitUntil([&] { return sync().deviceState() == DeviceState::bound; }))
      << "device state " << static_cast<int>(sync().deviceState());
  ASSERT_TRUE(waitUntil([&] { return state_->onlineOrderListenerActive(); }));
  // An order another counter put in the cloud meanwhile arrives, and one made here goes up.
  models::Ticket theirs;
  theirs.id = "t-elsewhere";
  theirs.number = "2001";
  theirs.branchId = store().selectedBranchId();
  theirs.saleType = models::SaleType::quick;
  theirs.openedAt = store().now();
  cloud.putDocument(path + "/orders/t-elsewhere",
                    cloud::firestoreOrderDocument(theirs, store().settings(), store().now()));
  ASSERT_TRUE(waitUntil([&] { return store().ticketById("t-elsewhere") != nullptr; }));
  store().updateSettings([](models::PosSettings& s) { s.receiptPrinter = "Bar"; });
  ASSERT_TRUE(waitUntil([&] {
    return store().pendingSyncChanges().empty() && store().syncStatusLabel() == "Hybrid";
  }));
}

// The cloud stops answering (its calls never come back): the upload run that waits for it is
// given up after the step time-out and made again with the back-off, the light saying "Sync
// issue" meanwhile; so is the check of the binding at the next start, and a listener that never
// answers. Once the cloud answers again, everything goes through without a restart.
TEST_F(DeviceLinkTest, ACloudStepThatNeverAnswersIsGivenUpAndTriedAgain) {
  auto o = deviceOptions();
  o.cloudStepTimeout = 300ms;
  startApp(o);
  connectAsOwner();
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  ASSERT_TRUE(waitUntil([&] { return allSent(); }));

  cloud.setUnanswered(true);
  store::InMemoryPosStore::MenuItemDetails tea;
  tea.categoryId = store().categories().front()->id;
  tea.name = "Tea";
  tea.price = 0.3;
  store().addMenuItem(tea);
  const QString teaId = store().menuItems().back()->id;
  ASSERT_TRUE(waitUntil([&] { return state_->syncingOnlineOrders(); }));
  // Given up (not left running for good), waiting for its retry, and the light says so.
  ASSERT_TRUE(waitUntil(
      [&] { return !state_->syncingOnlineOrders() && state_->onlineSyncRetryIn().has_value(); }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  EXPECT_FALSE(store().pendingSyncChanges().empty());
  // Tried again meanwhile, and given up again.
  ASSERT_TRUE(waitUntil([&] { return state_->syncingOnlineOrders(); }));
  ASSERT_TRUE(waitUntil([&] { return !state_->syncingOnlineOrders(); }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");

  cloud.setUnanswered(false);
  ASSERT_TRUE(waitUntil([&] { return allSent(); }));
  EXPECT_TRUE(cloud.document(path + "/menuItems/" + teaId));

  // A start while the cloud answers nothing: the check of the binding and the public status
  // listener are given up and made again, until the cloud answers.
  state_.reset();
  auto signingOut = cloud.defaultApp().auth().signOut();
  ASSERT_TRUE(waitUntil([&] { return signingOut.isFinished(); }));
  cloud.setUnanswered(true);
  startApp(o);
  ASSERT_TRUE(waitUntil([&] { return sync().deviceState() == DeviceState::failed; }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& log : store().appErrorLogs())
      if (log->source == "Restaurant public status listener") return true;
    return false;
  }));
  cloud.setUnanswered(false);
  ASSERT_TRUE(waitUntil([&] {
    return sync().deviceState() == DeviceState::bound && state_->onlineOrderListenerActive() &&
           state_->restaurantIdentityListenerActive() && store().syncStatusLabel() == "Hybrid";
  }));
  EXPECT_EQ(cloud.anonymousAccountCount(), 1);
}

// However long the waits of the failed steps had grown, they end once the cloud answers again:
// it is asked every so often while it does not.
TEST_F(DeviceLinkTest, OnceTheCloudAnswersAgainNoStepWaitsForItsBackOff) {
  auto o = deviceOptions();
  o.listenerRetryDelay = o.listenerRetryMaxDelay = 60s;
  o.onlineSyncRetryDelay = o.onlineSyncRetryMaxDelay = 60s;
  o.cloudProbeInterval = 100ms;
  startApp(o);
  connectAsOwner();
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  ASSERT_TRUE(waitUntil([&] { return allSent(); }));

  const auto cut = cloud::CloudError::documents("unavailable", "Connection refused.");
  cloud.setDocumentOutage(cut);
  cloud.failListeners(path + "/orders", cut);
  store::InMemoryPosStore::MenuItemDetails tea;
  tea.categoryId = store().categories().front()->id;
  tea.name = "Tea";
  tea.price = 0.3;
  store().addMenuItem(tea);
  ASSERT_TRUE(waitUntil([&] {
    return sync().onlineOrderListenerRetryIn() == 60s && state_->onlineSyncRetryIn() == 60s;
  }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");

  cloud.setDocumentOutage(std::nullopt);
  ASSERT_TRUE(waitUntil(
      [&] {
        return allSent() && state_->onlineOrderListenerActive() &&
               !sync().onlineOrderListenerRetryIn();
      },
      3'000));
  EXPECT_TRUE(cloud.document(path + "/menuItems/" + store().menuItems().back()->id));
}

// The light turns to "Sync issue" at the first call that does not reach the cloud, whoever made
// it, and back at the first one that is answered; an installation whose cloud link does not come
// up at its start says so too, and is connected once the link answers.
TEST_F(DeviceLinkTest, TheLightFollowsWhetherTheCloudAnswers) {
  startApp(deviceOptions());
  connectAsOwner();
  ASSERT_TRUE(waitUntil(
      [&] { return !state_->syncingOnlineOrders() && store().syncStatusLabel() == "Hybrid"; }));
  cloud::Documents& documents = cloud.defaultApp().documents();
  cloud.setDocumentOutage(cloud::CloudError::documents("unavailable", "Connection refused."));
  auto refused = documents.get("system/appVersions");
  ASSERT_TRUE(waitUntil([&] { return refused.isFinished(); }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  cloud.setDocumentOutage(std::nullopt);
  auto answered = documents.get("system/appVersions");
  ASSERT_TRUE(waitUntil([&] { return answered.isFinished(); }));
  EXPECT_EQ(store().syncStatusLabel(), "Hybrid");

  // The link does not come up at the start: asked again with the back-off, the light on the
  // issue from the first answer that it is not there.
  state_.reset();
  int starts = 0;
  cloud.setAvailable(false);
  auto o = deviceOptions();
  o.startCloudLink = [&] {
    ++starts;
    if (starts >= 3) cloud.setAvailable(true);
    return QtFuture::makeReadyFuture(cloud.available());
  };
  restart(o);
  ASSERT_TRUE(waitUntil([&] { return starts >= 1; }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  ASSERT_TRUE(waitUntil([&] {
    return sync().deviceState() == DeviceState::bound && state_->onlineOrderListenerActive() &&
           store().syncStatusLabel() == "Hybrid";
  }));
  EXPECT_EQ(starts, 3);
}

TEST_F(DeviceLinkTest, ACopyThatCouldNotBeOpenedIsTriedAgainAndNothingIsWrittenOverIt) {
  // Another installation's copy, holding one order; its header reads as incomplete for now.
  const cloud::LocalDatabaseMirrorInput in = mirrorWithOneOrder(path);
  // Written by that installation under the owner's login, which it then signs out of.
  auto owner = cloud.defaultApp().auth().signInWithPassword("owner@grill.test", "owner-pass");
  ASSERT_TRUE(waitUntil([&] { return owner.isFinished(); }));
  auto up =
      cloud::FirestoreLocalDatabaseSync(cloud::CloudContext{&cloud, {}}).syncLocalDatabase(in);
  ASSERT_TRUE(waitUntil([&] { return up.isFinished(); }));
  ASSERT_TRUE(up.result().ok()) << up.result().sentence().toStdString();
  auto out = cloud.defaultApp().auth().signOut();
  ASSERT_TRUE(waitUntil([&] { return out.isFinished(); }));
  const QString header = path + "/localDatabase/current";
  const cloud::ValueMap whole = *cloud.document(header);
  cloud::ValueMap broken = whole;
  broken.set("snapshotSha256", "");
  cloud.putDocument(header, broken);

  startApp(deviceOptions());
  connectAsOwner();  // connected, though the copy could not be opened
  ASSERT_TRUE(waitUntil([&] { return sync().mirrorOpenRetryIn().has_value(); }));
  EXPECT_EQ(store().syncStatusLabel(), "Sync issue");
  EXPECT_FALSE(store().ticketById("cloud-t"));
  // Meanwhile this installation's changes go up, but its data never replaces the copy.
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  pump(400);
  EXPECT_EQ(*cloud.document(header), broken);

  cloud.putDocument(header, whole);
  ASSERT_TRUE(waitUntil([&] { return store().ticketById("cloud-t") != nullptr; }));
  EXPECT_FALSE(sync().mirrorOpenRetryIn());
}

TEST_F(DeviceLinkTest, RetrySyncPublishesUploadsAndPublishesAgain) {
  startApp(deviceOptions());
  connectAsOwner();
  EXPECT_TRUE(store().createFirstAdmin("Huda", "1234"));
  // The runs the first administrator asked for have ended: a retry during one would only ask for
  // one more after it.
  const auto idle = [&] { return !sync().syncingOnlineOrders() && !sync().onlineSyncScheduled(); };
  ASSERT_TRUE(waitUntil([&] {
    if (!idle()) return false;
    pump(400);
    return idle();
  }));
  QStringList statuses;
  QObject::connect(&store(), &store::InMemoryPosStore::changed,
                   [&] { statuses << store().settings().backupStatus; });
  const int from = cloud.documentCalls().size();
  auto retried = state_->retryOnlineSync();
  ASSERT_TRUE(waitUntil([&] { return retried.isFinished(); }));
  EXPECT_EQ(statuses.value(0), "Checking Hybrid First Offline cloud sync.");
  // The record, then the run (its device note and copy), then the record again.
  QStringList order;
  const QStringList calls = cloud.documentCalls().mid(from);
  for (const QString& call : calls) {
    const QString step = call.startsWith("merge restaurantClients/") ? "record"
                         : call.contains("/localDatabase/")          ? "copy"
                                                                     : QString();
    if (!step.isEmpty() && (order.isEmpty() || order.last() != step)) order << step;
  }
  EXPECT_EQ(order.first(), "record");
  EXPECT_EQ(order.last(), "record");
  EXPECT_TRUE(order.contains("copy")) << order.join(",").toStdString();
}

TEST(DeviceSessionFile, KeptPrivateAndProtected) {
  TempDataFolder data;
  const QString file = app::DeviceSessionFile::pathFor("restaurant-grill");
  EXPECT_EQ(file, data.stateDir() + "/quorvel_device_session_restaurant-grill.json");
  EXPECT_EQ(app::DeviceSessionFile::pathFor(""), data.stateDir() + "/quorvel_device_session.json");
  {
    app::DeviceSessionFile sessions(file);
    EXPECT_FALSE(sessions.load());
    sessions.save({"uid-7", "refresh-secret-123"});
  }
  const auto mode = [](const QString& p) {
    struct stat st {};
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  EXPECT_EQ(mode(data.stateDir()), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray text = raw.readAll();
  EXPECT_FALSE(text.contains("refresh-secret-123"));
  EXPECT_TRUE(text.contains("protected-v1:"));
  app::DeviceSessionFile again(file);
  const auto kept = again.load();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->uid, "uid-7");
  EXPECT_EQ(kept->refreshToken, "refresh-secret-123");
  again.clear();
  EXPECT_FALSE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace apptest
