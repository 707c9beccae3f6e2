#include "cloud/firestore_local_database_sync.h"
#include "cloud/firestore_order_sync.h"
#include "cloud/online_order_document.h"
#include "core/json_text.h"
#include "emulator_support.h"

namespace cloud::testing {
namespace {

models::PosSettings grillSettings() {
  models::PosSettings s;
  s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
  s.firebaseProjectId = QStringLiteral("demo-quorvel");
  s.firestoreRestaurantPath = QStringLiteral("restaurants/grill");
  return s;
}

std::shared_ptr<models::PendingSyncChange> change(const QString& id,
                                                  models::PendingSyncChangeKind kind,
                                                  const QString& target) {
  auto c = std::make_shared<models::PendingSyncChange>();
  c->id = id;
  c->kind = kind;
  c->targetId = target;
  c->updatedAt = core::systemClock()->now();
  return c;
}

// One app whose sign-in is another's and whose documents are reached some other way.
class OutageBackend final : public CloudBackend, public CloudApp {
 public:
  OutageBackend(Auth& auth, std::unique_ptr<Documents> documents)
      : auth_(auth), documents_(std::move(documents)) {}
  bool available() const override { return true; }
  CloudApp& defaultApp() override { return *this; }
  CloudApp& app(const QString&) override { return *this; }
  Auth& auth() override { return auth_; }
  Documents& documents() override { return *documents_; }

 private:
  Auth& auth_;
  std::unique_ptr<Documents> documents_;
};

class OrderSyncEmulatorTest : public EmulatorTest {
 protected:
  // A second installation of the same restaurant, signed in as its manager.
  std::unique_ptr<FirebaseBackend> other;

  void SetUp() override {
    EmulatorTest::SetUp();
    if (IsSkipped()) return;
    addMember("owner@grill.test", "grill", "owner", {"admin"});
    addMember("manager@grill.test", "grill", "manager", {"admin"});
    await(auth().signInWithPassword("owner@grill.test", "member-pass"));
    other = std::make_unique<FirebaseBackend>(emulators.options());
    ASSERT_TRUE(await(other->start()));
    await(other->defaultApp().auth().signInWithPassword("manager@grill.test", "member-pass"));
  }
  void TearDown() override {
    other.reset();
    EmulatorTest::TearDown();
  }
};

// An order made on one installation reaches the other through its listener, and a menu item
// published by one is what a guest's phone-menu read gets; both with the rules on.
TEST_F(OrderSyncEmulatorTest, OrdersAndTheGuestMenuTravelBetweenInstallations) {
  const FirestoreOrderSync there(CloudContext{other.get(), {}, core::systemClock()});
  std::vector<ValueMap> seen;
  auto listener = there.watchOrderDocuments(
      grillSettings(), [&](const std::vector<ValueMap>& docs) { seen = docs; },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  ASSERT_TRUE(listener);

  auto t = std::make_shared<models::Ticket>();
  t->id = "t-1";
  t->number = "1001";
  t->branchId = "branch-main";
  t->saleType = models::SaleType::quick;
  auto tea = std::make_shared<models::MenuItem>(
      models::MenuItemFields{.id = "tea", .categoryId = "drinks", .name = "Tea", .price = 1.5});
  QueuedSyncInput in;
  in.settings = grillSettings();
  in.tickets = {t};
  in.menuItems = {tea};
  in.changes = {change("c1", models::PendingSyncChangeKind::order, "t-1"),
                change("c2", models::PendingSyncChangeKind::menuItem, "tea")};
  const FirestoreOrderSync here(context());
  const QueuedOnlineSyncResult r = await(here.syncQueuedChanges(in), 30'000);
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded()) << r->summary.toStdString();
  EXPECT_EQ(r->uploadedChangeIds, (QStringList{"c1", "c2"}));

  ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }, 20'000));
  EXPECT_EQ(seen[0]["orderId"], Value("t-1"));
  EXPECT_EQ(seen[0]["orderNumber"], Value("1001"));
  EXPECT_EQ(seen[0]["source"], Value("quick"));

  // A guest's phone: an anonymous account that no restaurant paired.
  FirebaseBackend phone(emulators.options());
  ASSERT_TRUE(await(phone.start()));
  await(phone.defaultApp().auth().signInAnonymously());
  const FirestoreOrderSync guest(CloudContext{&phone, {}, core::systemClock()});
  const std::vector<ValueMap> menu = await(guest.fetchPublicMenuItemDocuments(grillSettings()));
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0]["id"], Value("tea"));
  EXPECT_EQ(menu[0]["price"], Value(1.5));
  // ...and the private copy with its cost stays out of its reach.
  Documents& phoneDocs = phone.defaultApp().documents();
  const QString privatePath = QStringLiteral("restaurants/grill/menuItems/tea");
  EXPECT_EQ(awaitError(phoneDocs.get(privatePath)).code(), "permission-denied");
}

// While the cloud cannot be reached the change stays queued with the outage's text; once it is
// back, the same change is uploaded, once.
TEST_F(OrderSyncEmulatorTest, AQueuedChangeOutlivesAnOutage) {
  // The same installation while its document service cannot be reached: its sign-in is the real
  // one, its document calls go to a port where nothing listens.
  CloudOptions unreachable = emulators.options();
  unreachable.firestoreHost = QStringLiteral("127.0.0.1:9");
  const auto deadChannel = makeFirestoreChannel(unreachable);
  OutageBackend cut(auth(), makeGrpcDocuments(unreachable, deadChannel, auth()));

  auto t = std::make_shared<models::Ticket>();
  t->id = "t-2";
  t->number = "1002";
  QueuedSyncInput in;
  in.settings = grillSettings();
  in.tickets = {t};
  in.changes = {change("c9", models::PendingSyncChangeKind::order, "t-2")};
  const FirestoreOrderSync during(CloudContext{&cut, {}, core::systemClock()});
  const QueuedOnlineSyncResult failed = await(during.syncQueuedChanges(in), 60'000);
  // The run starts (the sign-in is there); the change itself fails and keeps the outage's text.
  ASSERT_TRUE(failed.ok()) << failed.sentence().toStdString();
  EXPECT_FALSE(failed->allUploaded());
  EXPECT_TRUE(failed->uploadedChangeIds.isEmpty());
  ASSERT_EQ(failed->failures.size(), 1u);
  EXPECT_EQ(failed->failures[0].first, "c9");
  EXPECT_FALSE(failed->failures[0].second.isEmpty());
  const QString path = QStringLiteral("restaurants/grill/orders/t-2");
  EXPECT_FALSE(await(admin->get(path)).exists);

  in.changes[0]->attemptCount = 1;
  const FirestoreOrderSync back(context());
  const QueuedOnlineSyncResult r = await(back.syncQueuedChanges(in), 30'000);
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_EQ(r->uploadedChangeIds, QStringList{"c9"});
  const DocumentSnapshot doc = await(admin->get(path));
  ASSERT_TRUE(doc.exists);
  EXPECT_EQ(doc.data["syncQueue"]["changeId"], Value("c9"));
  EXPECT_EQ(doc.data["syncQueue"]["attemptCount"], Value(1));
  const std::vector<DocumentSnapshot> all =
      await(admin->collection(QStringLiteral("restaurants/grill/orders")));
  EXPECT_EQ(all.size(), 1u);
}

// A mirror uploaded by one installation is opened by another with the same snapshot bytes (the
// run's checksum checked on the way).
TEST_F(OrderSyncEmulatorTest, AMirrorIsOpenedElsewhereByteForByte) {
  core::Json snapshot = {{"settings", {{"currency", "OMR"}, {"businessName", "Grill \u00e9"}}},
                         {"branches", {{{"id", "branch-main"}, {"name", "Main"}}}},
                         {"tickets", core::Json::array()},
                         // Longer than one chunk, with a character of two code units.
                         {"note", std::string(200'000, 'n') + "\xF0\x9F\x98\x80"}};
  for (int i = 0; i < 450; ++i) snapshot["tickets"].push_back({{"id", "t" + std::to_string(i)}});
  LocalDatabaseMirrorInput in;
  in.snapshot = snapshot;
  in.settings = grillSettings();
  const FirestoreLocalDatabaseSync here(context());
  const LocalDatabaseSyncResult up = await(here.syncLocalDatabase(in), 60'000);
  ASSERT_TRUE(up.ok()) << up.sentence().toStdString();
  EXPECT_GE(up->batches, 2);

  const FirestoreLocalDatabaseSync there(CloudContext{other.get(), {}, core::systemClock()});
  const LocalDatabaseFetchResult down =
      await(there.fetchLocalDatabaseSnapshot(" /restaurants/grill/ ", grillSettings()), 60'000);
  ASSERT_TRUE(down.ok()) << down.sentence().toStdString();
  EXPECT_EQ(core::writeJsonUtf8(*down), core::writeJsonUtf8(snapshot));
}

}  // namespace
}  // namespace cloud::testing
