#include <gtest/gtest.h>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using Kind = models::PendingSyncChangeKind;
using Action = models::PendingSyncAction;
using store_test::SeededStore;

void goHybrid(store::InMemoryPosStore& s) {
  s.settings.databaseMode = models::DatabaseMode::hybridOfflineFirst;
}

TEST(SyncQueue, LocalOnlyModeLeavesEverythingAlone) {
  SeededStore s;
  s->tickets = {store_test::ticket("t1")};
  const QString status = s->settings.backupStatus;
  s->markLocalChangePending();
  s->ensurePendingSyncQueueForOnlineSync();
  store::internals(*s)._queueAllMenuItemsForSync();
  store::internals(*s)._queueMenuItemSyncChange("m1");
  EXPECT_TRUE(s->pendingSyncChanges.empty());
  EXPECT_EQ(s->pendingSyncChangeCount, 0);
  EXPECT_EQ(s->settings.backupStatus, status);
}

TEST(SyncQueue, RefreshQueuesOrdersAndWritesTheCount) {
  struct Case {
    int tickets;
    QString status;
  };
  for (const Case& c : {Case{3, "Offline first: 3 pending sync items."},
                        Case{1, "Offline first: 1 pending sync item."}}) {
    SeededStore s;
    goHybrid(*s);
    for (int i = 0; i < c.tickets; ++i)
      s->tickets.push_back(store_test::ticket(QString("t%1").arg(i)));
    s->menuItems = {store_test::menuItem("m1", 1, 0)};  // not queued without an operator
    s->markLocalChangePending();
    ASSERT_EQ(s->pendingSyncChanges.size(), static_cast<std::size_t>(c.tickets));
    for (const auto& change : s->pendingSyncChanges) EXPECT_EQ(change->kind, Kind::order);
    EXPECT_EQ(s->pendingSyncChangeCount, c.tickets);
    EXPECT_EQ(s->settings.backupStatus, c.status);
  }
}

TEST(SyncQueue, SignedInOperatorAddsMenuStockAndCashAfterTheOrders) {
  SeededStore s;
  goHybrid(*s);
  s->currentUser = store_test::user("u1", "1234");
  s->tickets = {store_test::ticket("t1")};
  s->menuItems = {store_test::menuItem("m1", 1, 0)};
  auto stock = std::make_shared<models::StockMovement>();
  stock->id = "stock-1";
  s->stockMovements = {stock};
  s->cashMovements = {store_test::cash(models::CashMovementType::cashIn, 1, "x")};
  s->markLocalChangePending();
  ASSERT_EQ(s->pendingSyncChanges.size(), 4u);
  EXPECT_EQ(s->pendingSyncChanges[0]->kind, Kind::order);
  EXPECT_EQ(s->pendingSyncChanges[1]->kind, Kind::menuItem);
  EXPECT_EQ(s->pendingSyncChanges[2]->kind, Kind::stockMovement);
  EXPECT_EQ(s->pendingSyncChanges[3]->kind, Kind::cashMovement);
  EXPECT_EQ(s->pendingSyncChanges[3]->targetId, "cash-x");
  const auto at = s->now().microsecondsSinceEpoch();
  EXPECT_EQ(s->pendingSyncChanges[0]->id, QString("sync-order-t1-%1").arg(at));
  EXPECT_EQ(s->pendingSyncChanges[1]->id, QString("sync-menuItem-m1-%1").arg(at));
}

TEST(SyncQueue, OneEntryPerKindAndTarget) {
  SeededStore s;
  goHybrid(*s);
  s->tickets = {store_test::ticket("t1")};
  s->markLocalChangePending();
  const auto first = *s->pendingSyncChanges[0];
  s->markSyncChangeFailures({{first.id, QString("offline")}});
  store::internals(*s)._queuePendingSyncChange(Kind::order, " t1 ", s->now(), Action::delete_);
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges[0]->action, Action::delete_);

  s.clock->advanceSeconds(30);
  s->markLocalChangePending();  // the record still exists: back to upsert
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);
  const auto& again = *s->pendingSyncChanges[0];
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.createdAt, first.createdAt);
  EXPECT_EQ(again.updatedAt, s->now());
  EXPECT_EQ(again.action, Action::upsert);
  EXPECT_EQ(again.attemptCount, 1);
  EXPECT_EQ(again.lastError, "offline");

  // Same target under another kind is another entry; a blank target is ignored.
  store::internals(*s)._queuePendingSyncChange(Kind::menuItem, "t1", s->now());
  store::internals(*s)._queuePendingSyncChange(Kind::menuItem, "  ", s->now());
  EXPECT_EQ(s->pendingSyncChanges.size(), 2u);

  // A delete of a record that is gone stays a delete through refreshes.
  store::internals(*s)._queueMenuItemSyncChange("gone", Action::delete_);
  s->markLocalChangePending();
  EXPECT_EQ(s->pendingSyncChanges.back()->targetId, "gone");
  EXPECT_EQ(s->pendingSyncChanges.back()->action, Action::delete_);
  EXPECT_EQ(s->pendingSyncChangeCount, 3);
}

// A refresh looks records up in the queue as it stands (a loaded queue may hold two changes of
// one record) and finds again what it appended itself.
TEST(SyncQueue, RefreshStampsTheFirstChangeOfEachRecord) {
  SeededStore s;
  goHybrid(*s);
  const core::DateTime loadedAt = s->now();
  auto loaded = [&](const QString& id, const QString& target) {
    auto change = std::make_shared<models::PendingSyncChange>();
    change->id = id;
    change->kind = Kind::order;
    change->targetId = target;
    change->createdAt = loadedAt;
    change->updatedAt = loadedAt;
    return change;
  };
  s->pendingSyncChanges = {loaded("a", "t1"), loaded("b", "t1"), loaded("c", "t2")};
  s->tickets = {store_test::ticket("t1"), store_test::ticket(" t3 "), store_test::ticket("t3"),
                store_test::ticket("t2")};
  s.clock->advanceSeconds(30);
  s->markLocalChangePending();
  ASSERT_EQ(s->pendingSyncChanges.size(), 4u);
  const auto& q = s->pendingSyncChanges;
  EXPECT_EQ(q[0]->id, "a");
  EXPECT_EQ(q[0]->updatedAt, s->now());
  EXPECT_EQ(q[1]->id, "b");
  EXPECT_EQ(q[1]->updatedAt, loadedAt);  // a second change of a record is left as it is
  EXPECT_EQ(q[2]->updatedAt, s->now());
  EXPECT_EQ(q[3]->targetId, "t3");  // one change for both spellings of the id
  EXPECT_EQ(q[3]->createdAt, s->now());
  EXPECT_EQ(s->pendingSyncChangeCount, 4);
}

TEST(SyncQueue, FailuresAndUploadsAreAppliedById) {
  SeededStore s;
  goHybrid(*s);
  s->tickets = {store_test::ticket("t1"), store_test::ticket("t2")};
  s->markLocalChangePending();
  const QString a = s->pendingSyncChanges[0]->id;
  const QString b = s->pendingSyncChanges[1]->id;
  const auto upload = s->pendingSyncChangesForUpload();

  s->markSyncChangeFailures({{a, QString("denied")}, {"nope", QString("x")}});
  s->markSyncChangeFailures({{a, std::nullopt}});
  EXPECT_EQ(s->pendingSyncChanges[0]->attemptCount, 2);
  EXPECT_EQ(s->pendingSyncChanges[0]->lastError, "denied");
  // The copy handed to the upload is not touched by the bookkeeping.
  EXPECT_EQ(upload[0]->attemptCount, 0);

  s->markSyncedChanges({b, "unknown"});
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges[0]->id, a);
  EXPECT_EQ(s->pendingSyncChangeCount, 1);
}

TEST(SyncQueue, SyncResultsStampTimesAndStatus) {
  SeededStore s;
  goHybrid(*s);
  s->markOnlineSyncFailure("  ");
  EXPECT_EQ(s->lastSyncAttemptAt, s->now());
  EXPECT_FALSE(s->lastSuccessfulSyncAt);
  EXPECT_EQ(s->settings.backupStatus, "Offline only. Local database is used on this device.");
  s.clock->advanceSeconds(5);
  s->tickets = {store_test::ticket("t1")};
  store::internals(*s)._rebuildPendingSyncQueue(s->now());
  s->markOnlineSyncSuccess(" Synced. ");
  EXPECT_EQ(s->lastSuccessfulSyncAt, s->now());
  EXPECT_EQ(s->pendingSyncChangeCount, 1);
  EXPECT_EQ(s->settings.backupStatus, "Synced.");
}

TEST(SyncQueue, EnsureFillsTheQueueOnlyWhenItHasToUploadEverything) {
  {
    SeededStore s;  // never synced
    goHybrid(*s);
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges.size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount, 1);
  }
  {
    SeededStore s;  // synced before, nothing counted
    goHybrid(*s);
    s->lastSuccessfulSyncAt = s->now();
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_TRUE(s->pendingSyncChanges.empty());
  }
  {
    SeededStore s;  // loaded with a count but no queue
    goHybrid(*s);
    s->lastSuccessfulSyncAt = s->now();
    s->pendingSyncChangeCount = 4;
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges.size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount, 1);
  }
}

}  // namespace
