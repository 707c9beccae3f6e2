/*
 * Each sync test puts documents into the fixture's backend, hands FirestoreOrderSync a
 * QueuedSyncInput holding changes together with the local records they point to, and checks both
 * the result and the stored documents. A change finds its record by targetId, so a test has to use
 * the same id in the change, the record and the document path. Who wins between the local and the
 * cloud copy depends on times, and these are offsets from one fixed moment. The conflict rule and
 * the menu opening window are also tested directly, as tables of cases.
 */
#include "cloud/firestore_order_sync.h"

#include "cloud/online_order_document.h"
#include "service_fixture.h"

namespace cloud::testing {
namespace {

// The given time becomes both createdAt and updatedAt. The conflict rule compares updatedAt with
// the cloud copy's time, so this argument decides which side counts as newer.
std::shared_ptr<models::PendingSyncChange> change(
    const QString& id, models::PendingSyncChangeKind kind, const QString& target,
    const core::DateTime& at,
    models::PendingSyncAction action = models::PendingSyncAction::upsert) {
  auto c = std::make_shared<models::PendingSyncChange>();
  c->id = id;
  c->kind = kind;
  c->action = action;
  c->targetId = target;
  c->createdAt = at;
  c->updatedAt = at;
  return c;
}

// The order number is "10" followed by the id, so ticket "t1" must show up in the cloud with
// orderNumber "10t1". Fields not set here keep their defaults, which is why an uploaded note is
// expected to be empty.
std::shared_ptr<models::Ticket> ticket(const QString& id, models::TicketStatus status) {
  auto t = std::make_shared<models::Ticket>();
  t->id = id;
  t->number = "10" + id;
  t->branchId = "branch-main";
  t->status = status;
  return t;
}

class OrderSyncTest : public ServiceFixture {
 protected:
  FirestoreOrderSync sync{context};
  // A fixed moment keeps the newer and older comparisons independent of the clock of the machine
  // running the tests.
  core::DateTime at = core::DateTime::fromFields(2026, 8, 8, 14, 0);

  // This is a password login, not a device account, so changes uploaded under it are expected to
  // carry an empty deviceUid.
  void SetUp() override {
    addMember("owner@main.test", "main", "owner", {"admin"});
    signIn("owner@main.test", "member-pass");
  }

  // The input starts with usable settings but no changes and no records; each test adds both,
  // since a change carries only the id of its record.
  QueuedSyncInput input() {
    QueuedSyncInput in;
    in.settings = readySettings();
    return in;
  }
};

TEST_F(OrderSyncTest, RefusalsAndAnEmptyQueue) {
  QueuedSyncInput in = input();
  QueuedOnlineSyncResult r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded());
  EXPECT_EQ(r->summary, "Online database is already up to date.");
  // An empty queue succeeds without reading or writing a single document.
  EXPECT_TRUE(backend.documentCalls().isEmpty());

  // A run that cannot start is refused as a whole: none of the changes is tried.
  using R = QueuedSyncRefusal;
  in.changes = {change("c1", models::PendingSyncChangeKind::order, "t1", at)};
  in.settings.databaseMode = models::DatabaseMode::localOnly;
  r = await(sync.syncQueuedChanges(in));
  EXPECT_TRUE(r.refusedFor(R::kSyncNotReady));
  EXPECT_EQ(r.sentence(), "Offline only. Cloud sync is disabled.");

  in.settings = readySettings();
  backend.setAvailable(false);
  r = await(sync.syncQueuedChanges(in));
  EXPECT_TRUE(r.refusedFor(R::kCloudUnavailable));
  EXPECT_EQ(r.sentence(), "Firebase is not initialized for this platform.");
  // The backend has to be available again before the signed-out case, or that run would be refused
  // for the earlier reason and prove nothing about signing in.
  backend.setAvailable(true);
  // Neither refusal got as far as a document call, so both were decided beforehand.
  EXPECT_TRUE(backend.documentCalls().isEmpty());

  // The failure is armed before signing out. The run must then end as a refusal with a connection
  // message, not as a failure entry for c1.
  backend.failNextDocumentCall(CloudError::documents("unavailable"));
  await(auth().signOut());
  r = await(sync.syncQueuedChanges(in));
  EXPECT_TRUE(r.refusedFor(R::kDeviceNotSignedIn));
  EXPECT_EQ(r.sentence(), "Cloud sync unavailable. Check the internet connection and retry.");
  EXPECT_FALSE(backend.document("restaurants/main/orders/t1"));
}

TEST_F(OrderSyncTest, ANewerClosedCloudOrderWinsUnlessTheTicketIsClosedToo) {
  const QString path = "restaurants/main/orders/t1";
  // The cloud copy is 60 seconds newer than the change and names a device. Both matter: an older
  // copy would not conflict, and one with an empty deviceUid settles nothing.
  const ValueMap cloudCopy{{"status", "closed"},
                           {"note", "kept"},
                           {"syncQueue", ValueMap{{"localChangedAt", at.addSeconds(60).toIso8601()},
                                                  {"deviceUid", "uid-b"}}}};
  backend.putDocument(path, cloudCopy);
  QueuedSyncInput in = input();
  in.changes = {change("c1", models::PendingSyncChangeKind::order, "t1", at)};
  in.tickets = {ticket("t1", models::TicketStatus::open)};
  QueuedOnlineSyncResult r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_FALSE(r->allUploaded());
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].second, "Cloud order is newer and already closed or cancelled.");
  // Comparing the whole document shows that a losing change leaves no trace, not even in
  // syncQueue.
  EXPECT_EQ(backend.document(path), cloudCopy);

  // The last allowed try gives the change up instead of keeping it queued for ever.
  in.changes[0]->attemptCount = kMaxConflictAttempts - 1;
  r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_EQ(r->abandonedChangeIds, QStringList{"c1"});
  EXPECT_TRUE(r->failures.empty());
  EXPECT_NE(r->summary.indexOf("were not uploaded"), -1);

  // The count is reset so that the success below comes from the closed ticket alone. With both
  // sides closed there is nothing to protect, and the upload goes through although the cloud copy
  // is still the newer one.
  in.changes[0]->attemptCount = 0;
  in.tickets = {ticket("t1", models::TicketStatus::closed)};
  r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded());
  EXPECT_EQ(r->summary, "Queued sync uploaded 1 item(s).");
  const ValueMap merged = *backend.document(path);
  EXPECT_EQ(merged["note"], Value(""));  // the ticket's own fields replace the cloud's
  EXPECT_EQ(merged["orderNumber"], Value("10t1"));
  // The uploaded change puts its own id and kind into syncQueue, where the copy from uid-b had
  // neither.
  EXPECT_EQ(merged["syncQueue"]["changeId"], Value("c1"));
  EXPECT_EQ(merged["syncQueue"]["kind"], Value("order"));
}

// Another installation paid and closed the order before this one's change, which was made before
// its document came: the upload keeps that payment beside ours and does not reopen the order.
TEST_F(OrderSyncTest, AnUploadKeepsWhatTheCloudsCopySettled) {
  const QString path = "restaurants/main/orders/t1";
  const ValueMap payment{{"id", "pay-b"},         {"type", "card"},   {"amount", 4.5},
                         {"tenderedAmount", 4.5}, {"changeDue", 0.0}, {"paidAt", at.toIso8601()}};
  // This copy is dated at the base moment and the change below 30 seconds later, so there is no
  // conflict and the upload has to merge instead of being refused.
  const ValueMap byB{{"status", "closed"},
                     {"payments", ValueList{payment}},
                     {"eInvoice", ValueMap{{"uuid", "inv-b"}, {"sequence", 7}, {"locked", true}}},
                     {"syncQueue", ValueMap{{"localChangedAtUtc", at.toUtc().toIso8601()},
                                            {"installationId", "dev-b"},
                                            {"deviceUid", "uid-b"}}}};
  backend.putDocument(path, byB);
  QueuedSyncInput in = input();
  // The id differs from the dev-b in the stored copy, so the payment and the close there count as
  // another installation's work.
  in.settings.installedDeviceId = "dev-a";
  in.changes = {change("c1", models::PendingSyncChangeKind::order, "t1", at.addSeconds(30))};
  auto open = ticket("t1", models::TicketStatus::open);
  open->payments.push_back(std::make_shared<models::TicketPayment>(
      models::TicketPayment{.id = "pay-a", .amount = 1.0, .paidAt = at}));
  in.tickets = {open};
  QueuedOnlineSyncResult r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded());
  const ValueMap uploaded = *backend.document(path);
  EXPECT_EQ(uploaded["status"], Value("closed"));
  // Payments are joined by adding the cloud's after the local ones: pay-a comes from the ticket,
  // pay-b from the stored copy.
  ASSERT_EQ(uploaded["payments"].toList().size(), 2u);
  EXPECT_EQ(uploaded["payments"].toList()[0]["id"], Value("pay-a"));
  EXPECT_EQ(uploaded["payments"].toList()[1]["id"], Value("pay-b"));
  EXPECT_EQ(uploaded["payments"].toList()[1]["amount"], Value(4.5));
  // The total covers the merged list, 1.0 from pay-a plus 4.5 from pay-b, not just the ticket's
  // own payment.
  EXPECT_EQ(uploaded["totals"]["paid"], Value(5.5));
  EXPECT_EQ(uploaded["eInvoice"]["uuid"], Value("inv-b"));
  EXPECT_EQ(uploaded["eInvoice"]["sequence"], Value(7));
  // The change says where it was made, and that no device account made it (a password login).
  EXPECT_EQ(uploaded["syncQueue"]["installationId"], Value("dev-a"));
  EXPECT_EQ(uploaded["syncQueue"]["deviceUid"], Value(""));
  // The local ticket is left to the order listener.
  EXPECT_EQ(open->payments.size(), 1u);
  EXPECT_EQ(open->status, models::TicketStatus::open);

  // A copy that names no device (as a staff login writes it) settled nothing: neither its
  // payment, nor its end, nor its invoice is carried on, and its newer close is no conflict.
  ValueMap byStaff = byB;
  // The whole syncQueue map is replaced, so the installation id goes too. The new time is 60
  // seconds after the base against 30 for the change, which would be a conflict if the copy named
  // a device.
  byStaff.set("syncQueue", ValueMap{{"localChangedAtUtc", at.addSeconds(60).toUtc().toIso8601()},
                                    {"deviceUid", ""}});
  backend.putDocument(path, byStaff);
  r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded());
  const ValueMap mine = *backend.document(path);
  EXPECT_EQ(mine["status"], Value("open"));
  ASSERT_EQ(mine["payments"].toList().size(), 1u);
  EXPECT_EQ(mine["payments"].toList()[0]["id"], Value("pay-a"));
  EXPECT_EQ(mine["eInvoice"]["uuid"], Value(""));
}

TEST_F(OrderSyncTest, ConflictRuleTimes) {
  models::PendingSyncChange c;
  c.updatedAt = at;
  const models::Ticket open = *ticket("t", models::TicketStatus::open);
  const QString later = at.addSeconds(1).toIso8601();
  const QString earlier = at.addSeconds(-1).toIso8601();
  // A closed or cancelled cloud status conflicts only when its time is later than the change.
  // "Closed " still matches despite the capital and the trailing space. In the second row
  // localChangedAt is one second later and updatedAt one second earlier, and the result is a
  // conflict, so localChangedAt takes precedence. A time that cannot be read never counts as
  // newer.
  const struct {
    ValueMap cloud;
    bool conflict;
  } cases[] = {
      {ValueMap{{"status", "Closed "}, {"updatedAt", later}}, true},
      {ValueMap{{"status", "cancelled"}, {"localChangedAt", later}, {"updatedAt", earlier}}, true},
      {ValueMap{{"status", "closed"}, {"updatedAt", earlier}}, false},
      {ValueMap{{"status", "ready"}, {"updatedAt", later}}, false},
      {ValueMap{{"status", "closed"}, {"updatedAt", "not a time"}}, false},
      // Our UTC field wins over a local text written in another zone.
      {ValueMap{
           {"status", "closed"},
           {"syncQueue", ValueMap{{"localChangedAtUtc", at.addSeconds(-30).toUtc().toIso8601()},
                                  {"localChangedAt", later}}}},
       false},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(hasProtectedOrderSyncConflict(tc.cloud, c, open), tc.conflict)
        << mapToJson(tc.cloud).dump();
}

TEST_F(OrderSyncTest, MenuItemsAreHiddenOutsideFixedPriceAndDeletedOnesCleanedUp) {
  auto open = std::make_shared<models::MenuCategory>();
  open->id = "market";
  open->name = "Market price";
  // An item in a category without a fixed price stays in menuItems but must not be offered to
  // guests, so the public copy of fish stored below has to disappear.
  open->fixedPrice = false;
  auto fish = std::make_shared<models::MenuItem>(
      models::MenuItemFields{.id = "fish", .categoryId = "market", .name = "Fish", .price = 5});
  // The category "none" is not in the input. An item whose category is unknown is still published.
  auto tea = std::make_shared<models::MenuItem>(
      models::MenuItemFields{.id = "tea", .categoryId = "none", .name = "Tea", .price = 1});
  backend.putDocument("restaurants/main/publicMenuItems/fish", ValueMap{{"available", true}});
  backend.putDocument("restaurants/main/publicMenuItems/gone", ValueMap{{"available", true}});
  backend.putDocument("restaurants/main/menuItems/gone", ValueMap{{"id", "gone"}});
  // Added by another installation and not known here: never removed by this one.
  backend.putDocument("restaurants/main/menuItems/theirs", ValueMap{{"id", "theirs"}});

  QueuedSyncInput in = input();
  in.categories = {open};
  in.menuItems = {fish, tea};
  // The four changes cover an item to hide, one to publish, a deletion, and an upsert whose item
  // is neither local nor in the cloud. The last also counts as uploaded, so it does not stay in
  // the queue for ever.
  in.changes = {change("m1", models::PendingSyncChangeKind::menuItem, "fish", at),
                change("m2", models::PendingSyncChangeKind::menuItem, "tea", at),
                change("m3", models::PendingSyncChangeKind::menuItem, "gone", at,
                       models::PendingSyncAction::delete_),
                change("m4", models::PendingSyncChangeKind::menuItem, "missing", at)};
  const QueuedOnlineSyncResult r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_TRUE(r->allUploaded()) << r->summary.toStdString();
  EXPECT_EQ(r->uploadedChangeIds, (QStringList{"m1", "m2", "m3", "m4"}));
  // The full listing also proves what is absent: fish has no public or delivery copy, and nothing
  // is left of gone.
  EXPECT_EQ(
      backend.documentPaths("restaurants/main/"),
      (QStringList{"restaurants/main/deliveryMenuItems/tea", "restaurants/main/menuItems/fish",
                   "restaurants/main/menuItems/tea", "restaurants/main/menuItems/theirs",
                   "restaurants/main/publicMenuItems/tea"}));
  EXPECT_EQ((*backend.document("restaurants/main/menuItems/fish"))["syncQueue"]["changeId"],
            Value("m1"));
  // Sync details stay in the menuItems document and are kept out of the copy meant for guests.
  EXPECT_FALSE(backend.document("restaurants/main/publicMenuItems/tea")->contains("syncQueue"));
}

TEST_F(OrderSyncTest, OneFailedChangeKeepsOnlyItselfPending) {
  QueuedSyncInput in = input();
  auto cash = std::make_shared<models::CashMovement>();
  cash->id = "cash-1";
  cash->amount = 3;
  in.cashMovements = {cash};
  in.tickets = {ticket("t1", models::TicketStatus::open), ticket("t2", models::TicketStatus::open)};
  // The losing change stands in the middle, so the upload of c3 shows that the run goes on after a
  // failure.
  in.changes = {change("c1", models::PendingSyncChangeKind::order, "t1", at),
                change("c2", models::PendingSyncChangeKind::order, "t2", at),
                change("c3", models::PendingSyncChangeKind::cashMovement, "cash-1", at)};
  // The second change loses against a newer cancelled cloud copy.
  backend.putDocument("restaurants/main/orders/t2",
                      ValueMap{{"status", "cancelled"},
                               {"updatedAt", at.addSeconds(5).toIso8601()},
                               {"syncQueue", ValueMap{{"deviceUid", "uid-b"}}}});
  const QueuedOnlineSyncResult r = await(sync.syncQueuedChanges(in));
  ASSERT_TRUE(r.ok()) << r.sentence().toStdString();
  EXPECT_FALSE(r->allUploaded());
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].first, "c2");
  EXPECT_EQ(r->uploadedChangeIds, (QStringList{"c1", "c3"}));
  EXPECT_EQ((*backend.document("restaurants/main/cashMovements/cash-1"))["amount"], Value(3.0));
  // The conflict is counted twice in the text: c2 is the one item kept pending and also the one
  // order closed or cancelled in the cloud.
  EXPECT_EQ(r->summary,
            "Queued sync uploaded 2 item(s); 1 item(s) kept pending. 1 order(s) were closed or "
            "cancelled in the cloud by a newer change and stay pending.");
}

TEST_F(OrderSyncTest, ListenersDeliverOrdersAndOnlyOrderableGuestItems) {
  backend.putDocument("restaurants/main/orders/a", ValueMap{{"orderNumber", "1"}});
  backend.putDocument("restaurants/main/orders/b", ValueMap{{"orderId", "own"}});
  // Declared before the listener because the callback writes to it by reference; it is therefore
  // destroyed after the listener.
  std::vector<ValueMap> orders;
  auto listener = sync.watchOrderDocuments(
      readySettings(), [&](const std::vector<ValueMap>& d) { orders = d; },
      [](const CloudError& e) { ADD_FAILURE() << e.message().toStdString(); });
  ASSERT_TRUE(listener);
  ASSERT_TRUE(runUntil([&] { return orders.size() == 2; }));
  // An order without an orderId receives its document id, while one that has its own keeps it.
  EXPECT_EQ(orders[0]["orderId"], Value("a"));
  EXPECT_EQ(orders[1]["orderId"], Value("own"));

  backend.putDocument("restaurants/main/publicMenuItems/x",
                      ValueMap{{"available", true}, {"id", "wrong"}});
  backend.putDocument("restaurants/main/publicMenuItems/y",
                      ValueMap{{"available", true}, {"fixedPrice", false}});
  backend.putDocument("restaurants/main/publicMenuItems/z", ValueMap{{"available", false}});
  const std::vector<ValueMap> menu = await(sync.fetchPublicMenuItemDocuments(readySettings()));
  ASSERT_EQ(menu.size(), 1u);
  // Unlike orders, a menu item's stored id gives way to the document id: "wrong" comes back as
  // "x". The item without a fixed price and the unavailable one are filtered out.
  EXPECT_EQ(menu[0]["id"], Value("x"));

  models::PosSettings offline = readySettings();
  offline.databaseMode = models::DatabaseMode::localOnly;
  // With local-only settings no listener is created, so the empty callbacks are never needed.
  EXPECT_FALSE(sync.watchOrderDocuments(offline, {}, {}));
}

TEST(PublicMenuWindow, WeekdaysAndTimes) {
  // 2026-03-04 is a Wednesday (3).
  auto at = [](int h, int m) { return core::DateTime::fromFields(2026, 3, 4, h, m); };
  auto doc = [](ValueList days, const char* start, const char* end) {
    return ValueMap{{"externalOrderingWeekdays", std::move(days)},
                    {"externalOrderingStartTime", start},
                    {"externalOrderingEndTime", end}};
  };
  // A start later than the end runs past midnight: 22:00 to 02:00 includes 23:30 and 01:00 but not
  // 12:00. The end itself is outside, so 13:59 passes and 14:00 does not. With one side missing,
  // only the other limits the day, and equal times mean no limit. Weekdays may be given as text,
  // as "3" shows.
  const struct {
    ValueMap data;
    core::DateTime now;
    bool available;
  } cases[] = {
      {doc({0, 8}, "", ""), at(12, 0), true},  // no valid day: every day
      {doc({"3"}, "", ""), at(12, 0), true},
      {doc({1, 2}, "", ""), at(12, 0), false},
      {doc({}, "22:00", "02:00"), at(1, 0), true},
      {doc({}, "22:00", "02:00"), at(23, 30), true},
      {doc({}, "22:00", "02:00"), at(12, 0), false},
      {doc({}, "10:00", ""), at(9, 59), false},
      {doc({}, "10:00", ""), at(23, 59), true},
      {doc({}, "", "14:00"), at(13, 59), true},
      {doc({}, "", "14:00"), at(14, 0), false},
      {doc({}, "25:00", "9:5"), at(3, 0), true},  // neither parses: no window
      {doc({}, "9:00", "9:00"), at(3, 0), true},
      {ValueMap{{"externalOrderingEnabled", false}}, at(12, 0), false},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(publicMenuDocumentAvailableNow(tc.data, tc.now), tc.available)
        << mapToJson(tc.data).dump() << " at " << tc.now.toIso8601().toStdString();
}

}  // namespace
}  // namespace cloud::testing
