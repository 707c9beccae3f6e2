#include <gtest/gtest.h>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using store::switchToHybrid;

using store::insertAll;

using Kind = models::PendingSyncChangeKind;
using Action = models::PendingSyncAction;
using store_test::SeededStore;

// A store that synced before.
void markSynced(store::InMemoryPosStore& s) { s.markOnlineSyncSuccess(QString()); }

// The app state hands every commit meant for the cloud to markLocalChangePending; here the test
// says when, with the commits made since the last time.
struct CloudFollower {
  explicit CloudFollower(store::InMemoryPosStore& s) : store(s), log(s) {}
  void markPending() {
    const auto commits = std::exchange(log.commits, {});
    for (const store::StoreChange& change : commits) {
      if (!change.pendingSyncSkip()) store.markLocalChangePending(change);
    }
  }
  store::InMemoryPosStore& store;
  store_test::CommitLog log;
};

// A change of the counter that names these records as modified.
store::StoreChange changeOf(store::RecordKind kind, std::initializer_list<const char*> ids,
                            store::ChangeAction action = store::ChangeAction::modified) {
  store::StoreChange change(store::ChangeOrigin::counter, store::ChangeReach::everywhere);
  for (const char* id : ids) change.add(kind, QString::fromUtf8(id), action);
  return change;
}

TEST(SyncQueue, LocalOnlyModeLeavesEverythingAlone) {
  SeededStore s;
  CloudFollower cloud(*s);
  store::internals(*s).insert(store_test::ticket("t1"));
  const QString status = s->settings().backupStatus;
  cloud.markPending();
  s->ensurePendingSyncQueueForOnlineSync();
  {
    auto tx = s->transaction();
    store::internals(*s)._queueAllMenuItemsForSync();
    store::internals(*s)._queueMenuItemSyncChange("m1");
  }
  EXPECT_TRUE(s->pendingSyncChanges().empty());
  EXPECT_EQ(s->pendingSyncChangeCount(), 0);
  EXPECT_EQ(s->settings().backupStatus, status);
}

// A store that never synced uploads everything once: every ticket, and with an operator signed
// in every menu item, stock movement and cash movement after them.
TEST(SyncQueue, AStoreThatNeverSyncedQueuesEveryRecordOnce) {
  const auto fill = [](store::InMemoryPosStore& st) {
    insertAll(st, {store_test::ticket("t1"), store_test::ticket("t2")});
    store::internals(st).insert(store_test::menuItem("m1", 1, 0));
    auto stock = std::make_shared<models::StockMovement>();
    stock->id = "stock-1";
    store::internals(st).insert(stock);
    store::internals(st).insert(store_test::cash(models::CashMovementType::cashIn, 1, "x"));
  };
  SeededStore s;
  switchToHybrid(*s);
  fill(*s);
  s->ensurePendingSyncQueueForOnlineSync();
  ASSERT_EQ(s->pendingSyncChanges().size(), 2u);  // no operator: the orders only
  for (const auto& change : s->pendingSyncChanges()) EXPECT_EQ(change->kind, Kind::order);

  SeededStore o;
  switchToHybrid(*o);
  store::internals(*o).setCurrentUser(store_test::user("u1", "1234"));
  fill(*o);
  o->ensurePendingSyncQueueForOnlineSync();
  ASSERT_EQ(o->pendingSyncChanges().size(), 5u);
  const Kind kinds[] = {Kind::order, Kind::order, Kind::menuItem, Kind::stockMovement,
                        Kind::cashMovement};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(o->pendingSyncChanges()[i]->kind, kinds[i]);
  EXPECT_EQ(o->pendingSyncChanges()[4]->targetId, "cash-x");
  const auto at = o->now().microsecondsSinceEpoch();
  EXPECT_EQ(o->pendingSyncChanges()[0]->id, QString("sync-order-t1-%1").arg(at));
  EXPECT_EQ(o->pendingSyncChanges()[2]->id, QString("sync-menuItem-m1-%1").arg(at));
  EXPECT_EQ(o->pendingSyncChangeCount(), 5);
}

// A change queues the records it changed, whatever the size of the store; the others keep their
// entries (and stamps) or have none.
TEST(SyncQueue, AChangeQueuesOnlyTheRecordsItChanged) {
  SeededStore s;
  switchToHybrid(*s);
  markSynced(*s);
  for (int i = 0; i < 200; ++i) {
    store::internals(*s).insert(store_test::ticket(QString("old-%1").arg(i)));
  }
  auto item = store_test::menuItem("m1", 2, 1);
  store::internals(*s).insert(item);
  store::internals(*s).setCurrentUser(store_test::user("u1", "1234", true));
  CloudFollower cloud(*s);  // what was stored before is not a change of its own

  s->openQuickSale();
  ASSERT_TRUE(s->addItem(item).ok());
  const QString sale = s->activeTicket()->id;
  cloud.markPending();
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges()[0]->targetId, sale);
  EXPECT_EQ(s->settings().backupStatus, "Offline first: 1 pending sync item.");

  // Another order closed, a drawer movement: each is one more entry.
  s.clock->advanceSeconds(10);
  ASSERT_TRUE(s->updateTicketStatus(s->tickets()[5], models::TicketStatus::cancelled).ok());
  ASSERT_TRUE(s->addCashMovement(models::CashMovementType::cashIn, "float", 20).ok());
  cloud.markPending();
  ASSERT_EQ(s->pendingSyncChanges().size(), 3u);
  EXPECT_EQ(s->pendingSyncChanges()[1]->targetId, "old-5");
  EXPECT_EQ(s->pendingSyncChanges()[2]->kind, Kind::cashMovement);
  EXPECT_EQ(s->settings().backupStatus, "Offline first: 3 pending sync items.");
  // The sale did not change again: its entry keeps the stamp of its change.
  EXPECT_EQ(s->pendingSyncChanges()[0]->updatedAt, s->now().addSeconds(-10));
}

// As the app runs a writer: each change of the counter's own queues its records inside its own
// commit, so that one change is one commit naming the record and its queue entry; bookkeeping and
// what the cloud gave queue nothing.
TEST(SyncQueue, AChangeQueuesItselfInItsOwnCommit) {
  SeededStore s;
  switchToHybrid(*s);
  markSynced(*s);
  auto item = store_test::menuItem("m1", 2, 1);
  store::internals(*s).insert(item);
  store::internals(*s).setCurrentUser(store_test::user("u1", "1234", true));
  s->setQueuesOwnChanges(true);
  store_test::CommitLog log(*s);

  s->openQuickSale();
  ASSERT_TRUE(s->addItem(item).ok());
  const QString sale = s->activeTicket()->id;
  ASSERT_TRUE(s->addCashMovement(models::CashMovementType::cashIn, "float", 20).ok());
  ASSERT_EQ(log.commits.size(), 3u);  // the sale opened, its item, the drawer: no more
  ASSERT_EQ(s->pendingSyncChanges().size(), 2u);
  EXPECT_EQ(s->pendingSyncChanges()[0]->targetId, sale);
  EXPECT_EQ(s->pendingSyncChanges()[1]->kind, Kind::cashMovement);
  EXPECT_TRUE(log.commits[1].touches(store::RecordKind::ticket, sale));
  EXPECT_TRUE(
      log.commits[1].touches(store::RecordKind::pendingSyncChange, s->pendingSyncChanges()[0]->id));
  EXPECT_TRUE(
      log.commits[2].touches(store::RecordKind::pendingSyncChange, s->pendingSyncChanges()[1]->id));
  EXPECT_EQ(s->settings().backupStatus, "Offline first: 2 pending sync items.");

  // Bookkeeping of this installation's own queues nothing, and is one commit too.
  log.commits.clear();
  s->recordGuestAnswer(sale, false);
  EXPECT_LE(log.commits.size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges().size(), 2u);
}

// What the cloud has is not sent to it again: an order received from another installation, or
// one uploaded and not changed since; a change made here afterwards is.
TEST(SyncQueue, WhatTheCloudHasIsNotSentBack) {
  SeededStore s;
  switchToHybrid(*s);
  markSynced(*s);
  CloudFollower cloud(*s);
  const core::Json theirs = {{"orderId", "t-theirs"},     {"orderNumber", "2001"},
                             {"branchId", "branch-main"}, {"saleType", "online"},
                             {"status", "open"},          {"openedAt", "2024-03-05T14:00:00.000"}};
  ASSERT_EQ(s->importOnlineOrderDocuments({theirs}, s->now()), 1);
  const auto received = s->ticketById("t-theirs");
  ASSERT_TRUE(received);
  s->selectTicket(received);  // opened in the editor, not changed
  cloud.markPending();
  EXPECT_TRUE(s->pendingSyncChanges().empty());
  ASSERT_TRUE(s->updateTicketStatus(received, models::TicketStatus::ready).ok());
  cloud.markPending();
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);

  // Uploaded as queued: looked at again unchanged, it stays out of the queue.
  s->markSyncedChanges({s->pendingSyncChanges()[0]->id});
  s->selectTicket(received);
  cloud.markPending();
  EXPECT_TRUE(s->pendingSyncChanges().empty());
  s->updateTicketWhatsApp(received, true, "+968 9123 4567");
  cloud.markPending();
  EXPECT_EQ(s->pendingSyncChanges().size(), 1u);
}

TEST(SyncQueue, OneEntryPerKindAndTarget) {
  SeededStore s;
  switchToHybrid(*s);
  store::internals(*s).insert(store_test::ticket("t1"));
  s->ensurePendingSyncQueueForOnlineSync();
  CloudFollower cloud(*s);
  const auto first = *s->pendingSyncChanges()[0];
  s->markSyncChangeFailures({{first.id, QString("offline")}});
  {
    auto tx = s->transaction();
    store::internals(*s)._queuePendingSyncChange(Kind::order, " t1 ", s->now(), Action::delete_);
  }
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges()[0]->action, Action::delete_);

  s.clock->advanceSeconds(30);
  ASSERT_TRUE(s->updateTicketStatus(s->tickets()[0], models::TicketStatus::ready).ok());
  cloud.markPending();  // the record still exists: back to upsert
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  const auto& again = *s->pendingSyncChanges()[0];
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.createdAt, first.createdAt);
  EXPECT_EQ(again.updatedAt, s->now());
  EXPECT_EQ(again.action, Action::upsert);
  EXPECT_EQ(again.attemptCount, 1);
  EXPECT_EQ(again.lastError, "offline");

  // Same target under another kind is another entry; a blank target is ignored.
  {
    auto tx = s->transaction();
    store::internals(*s)._queuePendingSyncChange(Kind::menuItem, "t1", s->now());
    store::internals(*s)._queuePendingSyncChange(Kind::menuItem, "  ", s->now());
  }
  EXPECT_EQ(s->pendingSyncChanges().size(), 2u);

  // A delete of a record that is gone stays a delete, whatever the change names after it.
  {
    auto tx = s->transaction();
    store::internals(*s)._queueMenuItemSyncChange("gone", Action::delete_);
  }
  s->markLocalChangePending(changeOf(store::RecordKind::menuItem, {"gone"}));
  s->markLocalChangePending(
      changeOf(store::RecordKind::menuItem, {"gone"}, store::ChangeAction::removed));
  EXPECT_EQ(s->pendingSyncChanges().back()->targetId, "gone");
  EXPECT_EQ(s->pendingSyncChanges().back()->action, Action::delete_);
  EXPECT_EQ(s->pendingSyncChangeCount(), 3);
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
  insertAll(*s, {loaded("a", "t1"), loaded("b", "t1"), loaded("c", "t2")});
  insertAll(*s, {store_test::ticket("t1"), store_test::ticket("t3"), store_test::ticket("t2")});
  s.clock->advanceSeconds(30);
  s->markLocalChangePending(changeOf(store::RecordKind::ticket, {"t1", " t3 ", "t3", "t2"}));
  ASSERT_EQ(s->pendingSyncChanges().size(), 4u);
  const auto& q = s->pendingSyncChanges();
  EXPECT_EQ(q[0]->id, "a");
  EXPECT_EQ(q[0]->updatedAt, s->now());
  EXPECT_EQ(q[1]->id, "b");
  EXPECT_EQ(q[1]->updatedAt, loadedAt);  // a second change of a record is left as it is
  EXPECT_EQ(q[2]->updatedAt, s->now());
  EXPECT_EQ(q[3]->targetId, "t3");  // one change for both spellings of the id
  EXPECT_EQ(q[3]->createdAt, s->now());
  EXPECT_EQ(s->pendingSyncChangeCount(), 4);
}

TEST(SyncQueue, FailuresAndUploadsAreAppliedById) {
  SeededStore s;
  switchToHybrid(*s);
  insertAll(*s, {store_test::ticket("t1"), store_test::ticket("t2")});
  s->ensurePendingSyncQueueForOnlineSync();
  const QString a = s->pendingSyncChanges()[0]->id;
  const QString b = s->pendingSyncChanges()[1]->id;
  const auto upload = s->pendingSyncChangesForUpload();

  s->markSyncChangeFailures({{a, QString("denied")}, {"nope", QString("x")}});
  s->markSyncChangeFailures({{a, std::nullopt}});
  EXPECT_EQ(s->pendingSyncChanges()[0]->attemptCount, 2);
  EXPECT_EQ(s->pendingSyncChanges()[0]->lastError, "denied");
  // The copy handed to the upload is not touched by the bookkeeping.
  EXPECT_EQ(upload[0]->attemptCount, 0);

  s->markSyncedChanges({b, "unknown"});
  ASSERT_EQ(s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(s->pendingSyncChanges()[0]->id, a);
  EXPECT_EQ(s->pendingSyncChangeCount(), 1);
}

TEST(SyncQueue, SyncResultsStampTimesAndStatus) {
  SeededStore s;
  switchToHybrid(*s);
  s->markOnlineSyncFailure("  ");
  EXPECT_EQ(s->lastSyncAttemptAt(), s->now());
  EXPECT_FALSE(s->lastSuccessfulSyncAt());
  EXPECT_EQ(s->settings().backupStatus, "Offline only. Local database is used on this device.");
  s.clock->advanceSeconds(5);
  store::internals(*s).insert(store_test::ticket("t1"));
  {
    auto tx = s->transaction();
    store::internals(*s)._rebuildPendingSyncQueue(s->now());
  }
  s->markOnlineSyncSuccess(" Synced. ");
  EXPECT_EQ(s->lastSuccessfulSyncAt(), s->now());
  EXPECT_EQ(s->pendingSyncChangeCount(), 1);
  EXPECT_EQ(s->settings().backupStatus, "Synced.");
}

TEST(SyncQueue, EnsureFillsTheQueueOnlyWhenItHasToUploadEverything) {
  {
    SeededStore s;  // never synced
    switchToHybrid(*s);
    store::internals(*s).insert(store_test::ticket("t1"));
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges().size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount(), 1);
  }
  {
    SeededStore s;  // synced before, nothing counted
    switchToHybrid(*s);
    markSynced(*s);
    store::internals(*s).insert(store_test::ticket("t1"));
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_TRUE(s->pendingSyncChanges().empty());
  }
  {
    SeededStore s;  // loaded with a count but no queue
    switchToHybrid(*s);
    markSynced(*s);
    store::internals(*s).setPendingSyncChangeCount(4);
    store::internals(*s).insert(store_test::ticket("t1"));
    s->ensurePendingSyncQueueForOnlineSync();
    EXPECT_EQ(s->pendingSyncChanges().size(), 1u);
    EXPECT_EQ(s->pendingSyncChangeCount(), 1);
  }
}

}  // namespace
