// The app state's cloud side over the in-memory cloud: the debounced upload, the listeners and
// the update check.
#include "app/update_check.h"
#include "app_fixture.h"
#include "cloud/memory_backend.h"
#include "cloud/online_order_document.h"

namespace apptest {
namespace {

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

  void goHybrid() {
    store().updateSettings([](models::PosSettings& s) {
      s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
      s.firebaseProjectId = "demo-quorvel";
      s.firestoreRestaurantPath = "restaurants/main";
    });
  }

  std::shared_ptr<models::Ticket> addTicket(const QString& id) {
    auto t = std::make_shared<models::Ticket>();
    t->id = id;
    t->number = "N" + id;
    t->branchId = store().selectedBranchId;
    t->openedAt = store().now();
    store().tickets.push_back(t);
    store().notifyListeners();
    return t;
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
      [&] { return store().pendingSyncChanges.empty() && !state_->syncingOnlineOrders(); }));
  EXPECT_EQ(cloud.documentPaths("restaurants/main/orders/"),
            (QStringList{"restaurants/main/orders/t1", "restaurants/main/orders/t2"}));
  EXPECT_EQ(store().settings.backupStatus,
            "Queued sync uploaded 2 item(s). Local database synced to cloud.");
  EXPECT_EQ(cloud.transactionAttempts(), 2);
  // The sync's own bookkeeping is no new change: nothing is sent again.
  pump(300);
  EXPECT_EQ(cloud.transactionAttempts(), 2);
  EXPECT_FALSE(state_->syncingOnlineOrders());
}

TEST_F(AppCloudTest, AFailedUploadStaysQueuedAndTheRetrySendsIt) {
  startApp(cloudOptions());
  goHybrid();
  cloud.failNextDocumentCall(cloud::CloudError::documents("unavailable"));
  addTicket("t1");
  ASSERT_TRUE(waitUntil([&] {
    return !store().pendingSyncChanges.empty() &&
           store().pendingSyncChanges[0]->attemptCount == 1 && !state_->syncingOnlineOrders();
  }));
  EXPECT_TRUE(cloud.documentPaths("restaurants/main/orders/").isEmpty());
  EXPECT_NE(store().settings.backupStatus.indexOf("kept pending"), -1);

  auto retried = state_->retryOnlineSync();
  ASSERT_TRUE(waitUntil([&] { return retried.isFinished(); }));
  EXPECT_TRUE(store().pendingSyncChanges.empty());
  EXPECT_EQ(cloud.documentPaths("restaurants/main/orders/"),
            QStringList{"restaurants/main/orders/t1"});
}

TEST_F(AppCloudTest, AnOrderFromAnotherInstallationArrivesThroughTheListener) {
  startApp(cloudOptions());
  EXPECT_FALSE(state_->onlineOrderListenerActive());  // local only: no listener
  goHybrid();
  ASSERT_TRUE(state_->onlineOrderListenerActive());

  models::Ticket theirs;
  theirs.id = "t-other";
  theirs.number = "2001";
  theirs.branchId = store().selectedBranchId;
  theirs.saleType = models::SaleType::online;
  theirs.openedAt = store().now();
  const auto item = burger();
  store().menuItems.push_back(item);
  auto line = std::make_shared<models::TicketLine>();
  line->id = "l1";
  line->item = item;
  theirs.lines.push_back(line);
  cloud.putDocument("restaurants/main/orders/t-other",
                    cloud::firestoreOrderDocument(theirs, store().settings, store().now()));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& t : store().tickets)
      if (t->id == "t-other") return true;
    return false;
  }));
  EXPECT_FALSE(store().orderAlerts.empty());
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
      [&] { return store().menuItems.size() == 1 && store().menuItems[0]->id == "tea"; }));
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
