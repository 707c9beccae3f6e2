#include <gtest/gtest.h>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using Kind = models::PendingSyncChangeKind;
using Action = models::PendingSyncAction;
using store_test::SeededStore;

void switchToHybrid(store::InMemoryPosStore& s) {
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

// A store that never synced uploads everything once: every ticket, and with an operator signed
// in every menu item, stock movement and cash movement after them.
TEST(SyncQueue, AStoreThatNeverSyncedQueuesEveryRecordOnce) {
  SeededStore s;
  switchToHybrid(*s);
  s->tickets = {store_test::ticket("t1"), store_test::ticket("t2")};
  s->menuItems = {store_test::menuItem("m1", 1, 0)};
  auto stock = std::make_shared<models::StockMovement>();
  stock->id = "stock-1";
  s->stockMovements = {stock};
  s->cashMovements = {store_test::cash(models::CashMovementType::cashIn, 1, "x")};
  s->ensurePendingSyncQueueForOnlineSync();
  ASSERT_EQ(s->pendingSyncChanges.size(), 2u);  // no operator: the orders only
  for (const auto& change : s->pendingSyncChanges) EXPECT_EQ(change->kind, Kind::order);

  SeededStore o;
  switchToHybrid(*o);
  o->currentUser = store_test::user("u1", "1234");
  o->tickets = s->tickets;
  o->menuItems = s->menuItems;
  o->stockMovements = s->stockMovements;
  o->cashMovements = s->cashMovements;
  o->ensurePendingSyncQueueForOnlineSync();
  ASSERT_EQ(o->pendingSyncChanges.size(), 5u);
  const Kind kinds[] = {Kind::order, Kind::order, Kind::menuItem, Kind::stockMovement,
                        Kind::cashMovement};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(o->pendingSyncChanges[i]->kind, kinds[i]);
  EXPECT_EQ(o->pendingSyncChanges[4]->targetId, "cash-x");
  const auto at = o->now().microsecondsSinceEpoch();
  EXPECT_EQ(o->pendingSyncChanges[0]->id, QString("sync-order-t1-%1").arg(at));
  EXPECT_EQ(o->pendingSyncChanges[2]->id, QString("sync-menuItem-m1-%1").arg(at));
  EXPECT_EQ(o->pendingSyncChangeCount, 5);
}

// A change queues the records it changed, whatever the size of the store; the others keep their
// entries (and stamps) or have none.
TEST(SyncQueue, AChangeQueuesOnlyTheRecordsItChanged) {
  SeededStore s;
  switchToHybrid(*s);
  s->lastSuccessfulSyncAt = s->now();
  for (int i = 0; i < 200; ++i) s->tickets.push_back(store_test::ticket(QString("old-%1").arg(i)));
  auto item = store_test::menuItem("m1", 2, 1);
  s->menuItems = {item};
  s->currentUser = store_test::user("u1", "1234", true);

  s->openQuickSale();
  s->addItem(item);
  const QString sale = s->activeTicket->id;
  s->markLocalChangePending();
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges[0]->targetId, sale);
  EXPECT_EQ(s->settings.backupStatus, "Offline first: 1 pending sync item.");

  // Another order closed, a drawer movement: each is one more entry.
  s.clock->advanceSeconds(10);
  s->updateTicketStatus(s->tickets[5], models::TicketStatus::cancelled);
  s->addCashMovement(models::CashMovementType::cashIn, "float", 20);
  s->markLocalChangePending();
  ASSERT_EQ(s->pendingSyncChanges.size(), 3u);
  EXPECT_EQ(s->pendingSyncChanges[1]->targetId, "old-5");
  EXPECT_EQ(s->pendingSyncChanges[2]->kind, Kind::cashMovement);
  EXPECT_EQ(s->settings.backupStatus, "Offline first: 3 pending sync items.");
  // The sale did not change again: its entry keeps the stamp of its change.
  EXPECT_EQ(s->pendingSyncChanges[0]->updatedAt, s->now().addSeconds(-10));
}

// What the cloud has is not sent to it again: an order received from another installation, or
// one uploaded and not changed since; a change made here afterwards is.
TEST(SyncQueue, WhatTheCloudHasIsNotSentBack) {
  SeededStore s;
  switchToHybrid(*s);
  s->lastSuccessfulSyncAt = s->now();
  const core::Json theirs = {{"orderId", "t-theirs"},     {"orderNumber", "2001"},
                             {"branchId", "branch-main"}, {"saleType", "online"},
                             {"status", "open"},          {"openedAt", "2024-03-05T14:00:00.000"}};
  ASSERT_EQ(s->importOnlineOrderDocuments({theirs}, s->now()), 1);
  const auto received = s->ticketById("t-theirs");
  ASSERT_TRUE(received);
  s->selectTicket(received);  // opened in the editor, not changed
  s->markLocalChangePending();
  EXPECT_TRUE(s->pendingSyncChanges.empty());
  s->updateTicketStatus(received, models::TicketStatus::ready);
  s->markLocalChangePending();
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);

  // Uploaded as queued: looked at again unchanged, it stays out of the queue.
  s->markSyncedChanges({s->pendingSyncChanges[0]->id});
  s->selectTicket(received);
  s->markLocalChangePending();
  EXPECT_TRUE(s->pendingSyncChanges.empty());
  s->updateTicketWhatsApp(received, true, "+968 9123 4567");
  s->markLocalChangePending();
  EXPECT_EQ(s->pendingSyncChanges.size(), 1u);
}

TEST(SyncQueue, OneEntryPerKindAndTarget) {
  SeededStore s;
  switchToHybrid(*s);
  s->tickets = {store_test::ticket("t1")};
  s->ensurePendingSyncQueueForOnlineSync();
  const auto first = *s->pendingSyncChanges[0];
  s->markSyncChangeFailures({{first.id, QString("offline")}});
  store::internals(*s)._queuePendingSyncChange(Kind::order, " t1 ", s->now(), Action::delete_);
  ASSERT_EQ(s->pendingSyncChanges.size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges[0]->action, Action::delete_);

  s.clock->advanceSeconds(30);
  s->updateTicketStatus(s->tickets[0], models::TicketStatus::ready);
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

  // A delete of a record that is gone stays a delete.
  store::internals(*s)._queueMenuItemSyncChange("gone", Action::delete_);
  store::internals(*s)._noteSyncChange(Kind::menuItem, "gone");
  s->markLocalChangePending();
  EXPECT_EQ(s->pendingSyncChanges.back()->targetId, "gone");
  EXPECT_EQ(s->pendingSyncChanges.back()->action, Action::delete_);
  EXPECT_EQ(s->pendingSyncChangeCount, 3);
}

// A change looks its record up in the queue as it stands (a loaded queue may hold two changes of
// one record) and finds again what it appended itself.
TEST(SyncQueue, AChangeStampsTheFirstEntryOfItsRecord) {
  SeededStore s;
  switchToHybrid(*s);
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
  s->tickets = {store_test::ticket("t1"), store_test::ticket("t3"), store_test::ticket("t2")};
  s.clock->advanceSeconds(30);
  for (const char* id : {"t1", " t3 ", "t3", "t2"})
    store::internals(*s)._noteSyncChange(Kind::order, id);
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
  switchToHybrid(*s);
  s->tickets = {store_test::ticket("t1"), store_test::ticket("t2")};
  s->ensurePendingSyncQueueForOnlineSync();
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
  switchToHybrid(*s);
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
    switchToHybrid(*s);
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges.size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount, 1);
  }
  {
    SeededStore s;  // synced before, nothing counted
    switchToHybrid(*s);
    s->lastSuccessfulSyncAt = s->now();
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_TRUE(s->pendingSyncChanges.empty());
  }
  {
    SeededStore s;  // loaded with a count but no queue
    switchToHybrid(*s);
    s->lastSuccessfulSyncAt = s->now();
    s->pendingSyncChangeCount = 4;
    s->tickets = {store_test::ticket("t1")};
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges.size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount, 1);
  }
}

}  // namespace
