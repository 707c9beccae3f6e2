/*
 * Tests the in-memory point-of-sale store through its own operations and reads the outcome back
 * through its getters. Tests begin with a fresh store, usually the seeded one, and prepare it
 * either with ordinary operations or through store::internals, which reaches its lists and
 * selections directly. The larger tests are tables of named lambdas: one loop prepares a store,
 * attaches listeners, runs the operation and compares commits, notifications and state.
 * Preparation has to come before the listeners, or its own commits would be counted. The last test
 * adds a further step, refuseChanges, after which edits must leave the data as it was.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using store::switchToHybrid;

using store::ChangeOrigin;
using store::ChangeReach;
using store::InMemoryPosStore;
using store::RecordKind;
using store_test::CommitLog;
using store_test::NotificationLog;
using store_test::SeededStore;

// Pins the starting records that later tests build on, such as the branch id "branch-main", the
// location "loc1" and the category "cat-food". A change of the seed shows here first.
TEST(StoreCore, SeededStoreHasTheFirstStartRecordsAndCounts) {
  SeededStore s;
  // The size checks that guard an index are ASSERTs: with a shorter list the lines below would
  // read past its end.
  ASSERT_EQ(s->categories().size(), 4u);
  EXPECT_EQ(s->categories()[0]->id, "cat-food");
  EXPECT_EQ(s->categories()[0]->color, 0xff2563ebu);
  EXPECT_EQ(s->categories()[3]->name, "Other");
  for (const auto& c : s->categories()) EXPECT_TRUE(c->fixedPrice);
  ASSERT_EQ(s->locations().size(), 1u);
  EXPECT_EQ(s->locations()[0]->id, "loc1");
  EXPECT_EQ(s->locations()[0]->name, "Main Location");
  EXPECT_EQ(s->locations()[0]->branchId, "branch-main");
  ASSERT_EQ(s->branches().size(), 1u);
  EXPECT_EQ(s->branches()[0]->id, "branch-main");
  EXPECT_EQ(s->branches()[0]->name, "Main Branch");
  ASSERT_EQ(s->printers().size(), 2u);
  EXPECT_EQ(s->printers()[0]->id, "printer-front");
  EXPECT_EQ(s->printers()[0]->systemPrinterName, "Front Counter");
  EXPECT_EQ(s->printers()[1]->id, "printer-kitchen");
  EXPECT_EQ(s->printers()[1]->branchId, "branch-main");
  EXPECT_EQ(s->selectedBranchId(), "branch-main");
  EXPECT_EQ(s->selectedLocationId(), "loc1");
  EXPECT_EQ(s->ticketCounter(), 1000);
  EXPECT_TRUE(s->deductStockPurchasesFromCash());

  const auto counts = s->databaseRecordCounts();
  // Compared by position in the loop below, so this fixes the order of the entries as well as
  // their numbers.
  const std::vector<std::pair<QString, int>> expected = {
      {"Orders Database", 0}, {"Accounts Database", 12}, {"Stocks Database", 0},
      {"Menu Database", 4},   {"E-Invoice Ready", 0},    {"Settings Memory", 5}};
  // Stops before the loop, which uses one running index for both containers.
  ASSERT_EQ(counts.size(), expected.size());
  std::size_t i = 0;
  for (const auto& [key, value] : counts) {
    EXPECT_EQ(key, expected[i].first);
    EXPECT_EQ(value, expected[i].second) << key.toStdString();
    ++i;
  }
}

// Shows which counts cover the whole store and which cover the selected branch: the orders count
// takes in both branches, the e-invoice count changes with the selection alone.
TEST(StoreCore, RecordCountsFollowTheActiveBranch) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(store_test::branch("branch-2"));
  auto paid = store_test::ticket("t1", "branch-main", {},
                                 {store_test::payment(models::PaymentType::cash, 1)});
  auto other =
      store_test::ticket("t2", "branch-2", {}, {store_test::payment(models::PaymentType::cash, 1)});
  // The blanks around the text do not stop the ticket from counting as ready, as the last check
  // shows.
  other->invoiceUuid = " uuid ";
  in.insert(paid);
  in.insert(other);
  in.insert(store_test::cash(models::CashMovementType::cashIn, 5));
  auto counts = s->databaseRecordCounts();
  // One ticket in each branch, and both are counted while branch-main is selected.
  EXPECT_EQ(counts.at("Orders Database"), 2);
  EXPECT_EQ(counts.at("Accounts Database"), 12 + 1 + 1);
  // The one ticket with an invoice id belongs to branch-2, so nothing is ready for branch-main.
  // Nothing but the selection changes before the same count is read as 1.
  EXPECT_EQ(counts.at("E-Invoice Ready"), 0);
  EXPECT_EQ(counts.at("Settings Memory"), 6);
  in.setSelectedBranchId("branch-2");
  counts = s->databaseRecordCounts();
  EXPECT_EQ(counts.at("E-Invoice Ready"), 1);
}

// The card's counts of paid and e-invoice-ready tickets are kept as tickets change: after each
// change they are what walking the tickets gives.
TEST(StoreCore, TicketCountsFollowEachChangeOfATicket) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(store_test::branch("branch-2"));
  auto unpaid = store_test::ticket("t1", "branch-main", {}, {});
  auto paid = store_test::ticket("t2", "branch-main", {},
                                 {store_test::payment(models::PaymentType::cash, 1)});
  in.insert(unpaid);
  in.insert(paid);
  // Compares the kept counts with the lists they stand for. It takes the name of the last change,
  // so a failure tells after which step the two parted.
  auto expectWalked = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(s->paidTicketCount(), static_cast<int>(s->paidTickets().size()));
    EXPECT_EQ(s->eInvoiceReadyTicketCount(), static_cast<int>(s->eInvoiceReadyTickets().size()));
  };
  // Both counts are read once before anything changes, so the steps below test counts that have
  // already been asked for and then have to follow.
  expectWalked("the first count");
  EXPECT_EQ(s->paidTicketCount(), 1);
  // The steps run in this order on one store, and each builds on the ones before. For branch-main
  // the paid count goes 1, then 2 with the payment on t1, stays 2 through the invoice and the
  // foreign ticket, falls to 1 when t1 moves away, to 0 when t2 is removed, and is 1 again with
  // t4.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a payment taken",
       [&] {
         s->updateRecord(std::shared_ptr<const models::Ticket>(unpaid), [](models::Ticket& t) {
           t.payments.push_back(store_test::payment(models::PaymentType::card, 2));
         });
       }},
      {"an invoice prepared",
       [&] {
         s->updateRecord(std::shared_ptr<const models::Ticket>(paid),
                         [](models::Ticket& t) { t.invoiceUuid = "uuid-2"; });
       }},
      {"a ticket of another branch",
       [&] {
         auto other = store_test::ticket("t3", "branch-2", {},
                                         {store_test::payment(models::PaymentType::cash, 1)});
         // Paid and invoiced, but in the branch that is not selected: neither count may move until
         // branch-2 is chosen in the last step.
         other->invoiceUuid = "uuid-3";
         in.insert(other);
       }},
      {"a ticket moved to the other branch",
       [&] {
         // The ticket stays in the store and stays paid; just its branch changes, so the count has
         // to drop without a removal.
         s->updateRecord(std::shared_ptr<const models::Ticket>(unpaid),
                         [](models::Ticket& t) { t.branchId = "branch-2"; });
       }},
      {"a ticket removed", [&] { in.erase(std::shared_ptr<const models::Ticket>(paid)); }},
      {"the list rewritten",
       [&] {
         // Replaces the list's content in one go rather than inserting a single record, so the
         // counts must also follow this way of changing it.
         in.rewriteList<models::Ticket>([](auto& tickets) {
           tickets.push_back(store_test::ticket(
               "t4", "branch-main", {}, {store_test::payment(models::PaymentType::cash, 4)}));
         });
       }},
      {"the other branch chosen", [&] { in.setSelectedBranchId("branch-2"); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    expectWalked(name);
  }
  // With branch-2 chosen these are t1, which was moved there, and t3. The paid t4 stays out, being
  // in branch-main.
  EXPECT_EQ(s->paidTicketCount(), 2);
  // This is t3. The other invoiced ticket, t2, was removed two steps before the selection changed.
  EXPECT_EQ(s->eInvoiceReadyTicketCount(), 1);
}

// --- The notification rule -------------------------------------------------------------------

// What one operation commits and tells. Bookkeeping commits (the sync queue's) tell no listener
// by themselves; an operation that changes nothing commits nothing.
struct NotificationCase {
  // Put into the trace, so a failing row of the table can be found by it.
  const char* name;
  // Runs before the logs are attached, so whatever it commits is not part of the expected numbers.
  std::function<void(InMemoryPosStore&)> setup;
  std::function<void(InMemoryPosStore&)> op;
  int notifications;                            // recordsChanged
  int commits;                                  // committed, bookkeeping included
  ChangeReach reach = ChangeReach::everywhere;  // of the commit, when there is one
  // Checked, like the reach, on the last commit. Rows without a commit leave both at their
  // defaults, since the loop skips them.
  ChangeOrigin origin = ChangeOrigin::counter;
};

// Builds a directory record but does not store it. A case that needs it in the store inserts it in
// its setup; others pass it straight to the operation, as a record the store does not hold.
std::shared_ptr<models::AdminRestaurantRecord> directoryRecord(const QString& id) {
  auto r = std::make_shared<models::AdminRestaurantRecord>();
  r->id = id;
  r->restaurantName = "Al Noor";
  r->ownerName = "Owner";
  // The id doubles as the e-mail address, so a caller picks both with one argument.
  r->email = id;
  r->phone = "1";
  r->address = "Street";
  r->firestorePath = "restaurants/al-noor";
  return r;
}

// Gives the store's own restaurant a name and an e-mail address. The Quorvel tests depend on this:
// the own directory record they expect has this address as its id.
void nameTheRestaurant(InMemoryPosStore& store) {
  // A copy is edited and then set as a whole, which keeps the account's other fields.
  models::RestaurantAccount account = store.restaurantAccount();
  account.restaurantName = "Al Noor";
  account.email = "owner@alnoor.example";
  store::internals(store).setRestaurantAccount(account);
}

void queueOneChange(InMemoryPosStore& store) {
  // Held in a variable so that the transaction stays open until the function returns and the queue
  // call below runs inside it. The reach marks this as a matter of this installation.
  auto tx = store.transaction(ChangeOrigin::counter, ChangeReach::thisInstallation);
  store::internals(store)._queuePendingSyncChange(models::PendingSyncChangeKind::order, "t1",
                                                  store.now());
}

// Each row gives the name, the setup, the operation, then the number of notifications and of
// commits, and last the reach and origin where they differ from the defaults. Operations often
// come in pairs, one that changes something and one with blank, empty or unchanged input that must
// commit nothing.
std::vector<NotificationCase> notificationCases() {
  auto none = [](InMemoryPosStore&) {};
  const auto here = ChangeReach::thisInstallation;
  const auto everywhere = ChangeReach::everywhere;
  const auto cloud = ChangeOrigin::cloud;
  return {
      {"updateBackupStatus", none, [](auto& s) { s.updateBackupStatus("Saved."); }, 1, 1, here},
      {"updateBackupStatus blank", none, [](auto& s) { s.updateBackupStatus("   "); }, 0, 0},
      {"updateBackupStatus same", none,
       [](auto& s) { s.updateBackupStatus(" " + s.settings().backupStatus + " "); }, 0, 0},
      {"recordAppError", none,
       [](auto& s) {
         s.recordAppError("boom", "Failed", models::AppErrorSeverity::error, "ui", std::nullopt);
       },
       1, 1, here},
      {"recordAppError empty", none,
       [](auto& s) {
         // The stack text alone is not enough: with a blank error and an empty message no entry is
         // made.
         s.recordAppError(" ", "", models::AppErrorSeverity::error, "ui", QString("stack"));
       },
       0, 0},
      {"logDatabaseAction", none,
       [](auto& s) { s.logDatabaseAction(models::DatabaseActionType::exportBackup, "Exported."); },
       1, 1, here},
      {"createLocalDatabaseOnThisDevice", none,
       [](auto& s) { s.createLocalDatabaseOnThisDevice(); }, 1, 1, here},
      {"markOnlineSyncSuccess", none, [](auto& s) { s.markOnlineSyncSuccess("Synced."); }, 1, 1,
       here},
      {"markOnlineSyncFailure", none, [](auto& s) { s.markOnlineSyncFailure("Failed."); }, 1, 1,
       here},
      {"markSyncedChanges", queueOneChange,
       [](auto& s) { s.markSyncedChanges({s.pendingSyncChanges()[0]->id}); }, 0, 1, here},
      {"markSyncedChanges empty", queueOneChange, [](auto& s) { s.markSyncedChanges({}); }, 0, 0},
      {"markSyncChangeFailures", queueOneChange,
       [](auto& s) {
         // Noting a failure on a queued change is bookkeeping: it gives one commit and no
         // notification, the same as marking the change as synced.
         s.markSyncChangeFailures({{s.pendingSyncChanges()[0]->id, QString("e")}});
       },
       0, 1, here},
      {"markSyncChangeFailures empty", queueOneChange,
       [](auto& s) { s.markSyncChangeFailures({}); }, 0, 0},
      // A change that names nothing to upload queues nothing: no commit of its own.
      {"markLocalChangePending of nothing", switchToHybrid,
       [](auto& s) {
         s.markLocalChangePending(store::StoreChange(ChangeOrigin::counter, everywhere));
       },
       0, 0},
      {"markLocalChangePending of bookkeeping", switchToHybrid,
       [](auto& s) { s.markLocalChangePending(store::StoreChange(ChangeOrigin::counter, here)); },
       0, 0},
      {"markLocalChangePending of the cloud's change", switchToHybrid,
       [](auto& s) { s.markLocalChangePending(store::StoreChange(cloud, everywhere)); }, 0, 0},
      {"setCloudListenerIssue", none, [](auto& s) { s.setCloudListenerIssue(true); }, 1, 1,
       ChangeReach::memoryOnly},
      {"setCloudListenerIssue unchanged", none, [](auto& s) { s.setCloudListenerIssue(false); }, 0,
       0},
      {"setSuperAdminOnlineSignedIn", none, [](auto& s) { s.setSuperAdminOnlineSignedIn(false); },
       1, 1, here},
      {"applyOnlineSuperAdminProfile", none,
       [](auto& s) { s.applyOnlineSuperAdminProfile("Op@Example.com", ""); }, 1, 1, here, cloud},
      {"setQuorvelEnabledFromPos off", nameTheRestaurant,
       [](auto& s) { s.setQuorvelEnabledFromPos(false); }, 1, 1, here},
      {"setQuorvelEnabledFromPos on", nameTheRestaurant,
       [](auto& s) { s.setQuorvelEnabledFromPos(true); }, 1, 1, everywhere},
      {"updateSettings", none,
       [](auto& s) { s.updateSettings([](auto& p) { p.currency = "AED"; }); }, 1, 1, everywhere},
      {"updateVatRate", none, [](auto& s) { s.updateVatRate(10); }, 1, 1, everywhere},
      {"enableHybridModeFromSettings", none, [](auto& s) { s.enableHybridModeFromSettings(); }, 1,
       1, everywhere},
      {"switchToOfflineOnlyMode", none, [](auto& s) { s.switchToOfflineOnlyMode(); }, 1, 1,
       everywhere},
      {"applyCloudRestaurantIdentity", none,
       [](auto& s) { s.applyCloudRestaurantIdentity(directoryRecord("a@b.example"), {}); }, 1, 1,
       here, cloud},
      {"importCloudAdminRestaurantRecords", none,
       [](auto& s) { s.importCloudAdminRestaurantRecords({directoryRecord("a@b.example")}); }, 1, 1,
       here, cloud},
      {"importCloudAdminRestaurantRecords nothing new", none,
       [](auto& s) { s.importCloudAdminRestaurantRecords({}); }, 0, 0},
      {"importPublicRegistrationRequests", none,
       [](auto& s) {
         // This request has a restaurant name and an e-mail address and is taken in. The next row
         // leaves out the name and nothing is imported.
         s.importPublicRegistrationRequests(
             {core::Json{{"restaurantName", "New Place"}, {"email", "new@place.example"}}});
       },
       1, 1, here, cloud},
      {"importPublicRegistrationRequests nothing new", none,
       [](auto& s) {
         s.importPublicRegistrationRequests({core::Json{{"email", "x@y.example"}}});
       },
       0, 0},
      {"deleteAdminRestaurant",
       [](auto& s) { store::internals(s).insert(directoryRecord("a@b.example")); },
       [](auto& s) { s.deleteAdminRestaurant(s.adminRestaurants()[0]); }, 1, 1, here},
      {"updateAdminRestaurantDetails",
       [](auto& s) { store::internals(s).insert(directoryRecord("a@b.example")); },
       [](auto& s) {
         s.updateAdminRestaurantDetails(s.adminRestaurants()[0], "N", "O", "e@x", "1", "A", "", "");
       },
       1, 1, here},
      {"updateAdminRestaurantDetails missing", none,
       [](auto& s) {
         // The record was built on the spot and never inserted, and the owner's name is blank; the
         // call commits nothing.
         s.updateAdminRestaurantDetails(directoryRecord("a@b.example"), "N", " ", "e", "1", "A", "",
                                        "");
       },
       0, 0},
      {"createAdminRestaurantFromPanel", none,
       [](auto& s) { s.createAdminRestaurantFromPanel("Place", "O", "o@p.example", "1", "A", ""); },
       1, 1, everywhere},
      {"resetRestaurantAdminPin", none,
       [](auto& s) {
         // The return value has no column in the table, so it is checked inside the operation. The
         // record is not in the store, yet the reset succeeds and its commit reaches everywhere.
         EXPECT_TRUE(s.resetRestaurantAdminPin(directoryRecord("a@b.example"), "1234"));
       },
       1, 1, everywhere},
      {"resetRestaurantAdminPin invalid", none,
       [](auto& s) {
         // As long as the accepted "1234", so it is the letter that makes it invalid.
         EXPECT_FALSE(s.resetRestaurantAdminPin(directoryRecord("a@b.example"), "12a4"));
       },
       0, 0},
  };
}

// Runs the table above. For each row it counts notifications and commits, then compares the last
// commit with what the listeners were told.
TEST(StoreCore, EachOperationCommitsWithItsReachAndNotifiesAsOften) {
  for (const auto& c : notificationCases()) {
    SCOPED_TRACE(c.name);
    // A new store for each row, so no row sees what another one left behind.
    SeededStore s;
    c.setup(*s);
    // Attached after the setup and before the operation. Moving these two lines up would count the
    // setup's commits, for example the one from queueOneChange.
    NotificationLog log(*s);
    CommitLog commits(*s);
    c.op(*s);
    EXPECT_EQ(log.count(), c.notifications);
    // An ASSERT, because the lines below read the last commit. It ends the whole test, so the rows
    // after a wrong commit count are not run.
    ASSERT_EQ(static_cast<int>(commits.commits.size()), c.commits);
    // There is no commit to look at, and back() on an empty vector is undefined.
    if (c.commits == 0) continue;
    const store::StoreChange& change = commits.commits.back();
    EXPECT_FALSE(change.isEmpty());
    EXPECT_FALSE(change.isEverything());  // only a load, an import or a reset says everything
    EXPECT_EQ(change.reach(), c.reach);
    EXPECT_EQ(change.origin(), c.origin);
    // The bookkeeping rows commit without telling anyone, so there may be a commit here and still
    // nothing in the log.
    if (log.count() > 0) {
      // What the listeners were told is that commit, and the flags follow its reach.
      EXPECT_EQ(log.seen.back().change, change);
      // Three reaches give three pairs of flags. A settings change (everywhere) skips neither
      // step, a status text (this installation) skips just the pending sync, and the listener
      // issue (memory only) skips both.
      EXPECT_EQ(log.seen.back().pendingSyncSkip, c.reach != ChangeReach::everywhere);
      EXPECT_EQ(log.seen.back().localSaveSkip, c.reach == ChangeReach::memoryOnly);
    }
  }
}

// The reach belongs to the commit: a commit that stays on this installation leaves nothing
// behind for the next one, in either order.
TEST(StoreCore, EachCommitHasItsOwnReach) {
  SeededStore s;
  // The order matters here: a commit that reaches everywhere stands between two that stay here, so
  // a reach carried over in either direction would show.
  NotificationLog log(*s);
  s->updateBackupStatus("Done.");
  s->updateSettings([](auto& p) { p.currency = "SAR"; });
  s->updateBackupStatus("Done again.");
  // The three operations must not be merged into fewer notifications; the indexes below rely on
  // it.
  ASSERT_EQ(log.count(), 3);
  EXPECT_EQ(log.seen[0].change.reach(), ChangeReach::thisInstallation);
  EXPECT_TRUE(log.seen[0].change.touches(RecordKind::statusLine));
  EXPECT_FALSE(log.seen[0].change.touches(RecordKind::settings));
  EXPECT_EQ(log.seen[1].change.reach(), ChangeReach::everywhere);
  EXPECT_TRUE(log.seen[1].change.touches(RecordKind::settings));
  EXPECT_FALSE(log.seen[1].change.touches(RecordKind::statusLine));
  EXPECT_EQ(log.seen[2].change.reach(), ChangeReach::thisInstallation);
}

// A listener may start a further change while it is being told of one. The nested change commits
// and notifies like any other, and its text is in place once the outer call has returned.
TEST(StoreCore, ListenersMayCallBackIntoTheStore) {
  SeededStore s;
  int calls = 0;
  QObject::connect(s.store.get(), &InMemoryPosStore::changed, [&] {
    ++calls;
    // Without this guard the listener would react to its own change. As it is, the settings change
    // makes calls 1, the nested status text makes it 2, and that second call does nothing more.
    if (calls == 1) s->updateBackupStatus("From the listener.");
  });
  s->updateSettings([](auto& p) { p.currency = "SAR"; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s->settings().backupStatus, "From the listener.");
}

// --- Status line and logs --------------------------------------------------------------------

TEST(StoreCore, ErrorLogKeepsTheFiftyNewest) {
  SeededStore s;
  // One more than the log keeps. The newest entry is in front, so after 51 errors the front is
  // "error 51" and "error 1" has dropped off the end, leaving "error 2" last.
  for (int i = 1; i <= 51; ++i) {
    s->recordAppError("", QString("error %1").arg(i), models::AppErrorSeverity::warning, "test",
                      std::nullopt);
    // Gives each entry its own time.
    s.clock->advanceSeconds(1);
  }
  ASSERT_EQ(s->appErrorLogs().size(), 50u);
  EXPECT_EQ(s->appErrorLogs().front()->message, "error 51");
  EXPECT_EQ(s->appErrorLogs().back()->message, "error 2");
  EXPECT_TRUE(s->appErrorLogs().front()->id.startsWith("err-"));
  EXPECT_NE(s->appErrorLogs()[0]->id, s->appErrorLogs()[1]->id);
}

// Most texts here are one character over their limit: 600 for the message, 1000 for the error,
// 3000 for the stack and 800 for the context. The dots come on top of the limit, so a shortened
// message is 603 characters long.
TEST(StoreCore, ErrorEntryTextsAreTrimmedAndLimited) {
  SeededStore s;
  const QString longMessage(601, QChar('m'));
  const QString source80(80, QChar('s'));
  // The blanks around the message show that trimming comes before cutting. Cut first, the two
  // leading blanks would take up room and leave 598 letters instead of 600.
  s->recordAppError(QString(1001, QChar('e')), "  " + longMessage + " ",
                    models::AppErrorSeverity::fatal, source80 + "  ", QString(3001, QChar('t')),
                    QString(801, QChar('c')));
  const auto& e = *s->appErrorLogs().front();
  EXPECT_EQ(e.message, QString(600, QChar('m')) + "...");
  EXPECT_EQ(e.error, QString(1000, QChar('e')) + "...");
  EXPECT_EQ(e.stackTrace, QString(3000, QChar('t')) + "...");
  EXPECT_EQ(e.context, QString(800, QChar('c')) + "...");
  // Exactly 80 characters once the trailing blanks are gone, and kept whole without dots.
  EXPECT_EQ(e.source, source80);
  EXPECT_EQ(e.severity, models::AppErrorSeverity::fatal);
  // The clock was not advanced in between, so both times are the same.
  EXPECT_EQ(e.occurredAt, s->now());

  // Without a message the error text stands in for it.
  s->recordAppError(" disk full ", "  ", models::AppErrorSeverity::error, "io", std::nullopt);
  EXPECT_EQ(s->appErrorLogs().front()->message, "disk full");
  // A stack that was not given is stored as an empty text.
  EXPECT_EQ(s->appErrorLogs().front()->stackTrace, "");
}

// The pending count and the queue are two separate things: recording a database action sets the
// count to 0 but leaves the queued change to be uploaded.
TEST(StoreCore, DatabaseActionResetsTheCountButNotTheQueue) {
  SeededStore s;
  queueOneChange(*s);
  // Set by hand to a value other than 0, so that the reset can be seen.
  store::internals(*s).setPendingSyncChangeCount(1);
  s->logDatabaseAction(models::DatabaseActionType::importBackup, " Backup imported. ");
  EXPECT_EQ(s->pendingSyncChangeCount(), 0);
  EXPECT_EQ(s->pendingSyncChanges().size(), 1u);
  ASSERT_EQ(s->databaseActions().size(), 1u);
  EXPECT_TRUE(s->databaseActions()[0]->id.startsWith("db-"));
  // Stored exactly as given, blanks included, both in the log and in the status line. Error
  // messages, by contrast, are trimmed.
  EXPECT_EQ(s->databaseActions()[0]->message, " Backup imported. ");
  EXPECT_EQ(s->settings().backupStatus, " Backup imported. ");
}

// --- Sync label and modes --------------------------------------------------------------------

TEST(StoreCore, SyncStatusLabelRules) {
  // Whether the status line tells of an issue is its tone, as its writer gave it; the text is
  // never read back.
  using Tone = InMemoryPosStore::StatusTone;
  // One row: the settings and status to put into the store, and the label that must come out of
  // them.
  struct Case {
    models::DatabaseMode mode;
    QString project, path, status;
    Tone tone;
    bool listenerDown;
    QString label;
  };
  const auto hybrid = models::DatabaseMode::hybridOfflineFirst;
  // The rules in the order they apply. A mode other than hybrid reads "Offline", even with an
  // issue tone or a listener that is down. Hybrid with a blank project or path reads "Setup".
  // After that an issue tone or a listener that is down gives "Sync issue", and otherwise it is
  // "Hybrid". The same text "Upload FAILED." appears with both tones to show that the wording
  // plays no part.
  const std::vector<Case> cases = {
      {models::DatabaseMode::localOnly, "p", "restaurants/a", "Upload FAILED", Tone::issue, false,
       "Offline"},
      {models::DatabaseMode::firestoreOnline, "p", "restaurants/a", "", Tone::info, true,
       "Offline"},
      {hybrid, "  ", "restaurants/a", "", Tone::issue, false, "Setup"},
      {hybrid, "p", "  ", "", Tone::info, false, "Setup"},
      {hybrid, "p", "restaurants/a", "Upload FAILED.", Tone::issue, false, "Sync issue"},
      {hybrid, "p", "restaurants/a", "Upload FAILED.", Tone::info, false, "Hybrid"},
      {hybrid, "p", "restaurants/a", "Online database is already up to date.", Tone::info, true,
       "Sync issue"},
      {hybrid, "p", "restaurants/a", "Online database is already up to date.", Tone::info, false,
       "Hybrid"},
  };
  for (const auto& c : cases) {
    SeededStore s;
    s->updateSettings([&c](models::PosSettings& p) {
      p.databaseMode = c.mode;
      p.firebaseProjectId = c.project;
      p.firestoreRestaurantPath = c.path;
    });
    s->updateBackupStatus(c.status, c.tone);
    s->setCloudListenerIssue(c.listenerDown);
    // An empty status is ignored together with its tone. The first "Setup" row passes an issue
    // tone with an empty text, and the store still reports info.
    EXPECT_EQ(s->statusTone(), c.status.isEmpty() ? Tone::info : c.tone);
    EXPECT_EQ(s->syncStatusLabel(), c.label) << c.status.toStdString();
    // Green belongs to the one label that stands for working sync; "Offline", "Setup" and "Sync
    // issue" are all grey.
    EXPECT_EQ(s->syncStatusColor(),
              c.label == "Hybrid" ? store::SyncStatusColor::green : store::SyncStatusColor::grey);
  }
}

TEST(StoreCore, ModesAndVatRate) {
  SeededStore s;
  // Starts with a rate of its own, 0.05, to show that the new rate is written into existing menu
  // items as well as into the settings.
  store::internals(*s).insert(store_test::menuItem("m1", 1, 0, 0.05));
  // Given in percent and stored as a fraction: 15 becomes 0.15.
  s->updateVatRate(15);
  EXPECT_DOUBLE_EQ(s->settings().defaultTaxRate, 0.15);
  EXPECT_DOUBLE_EQ(s->menuItems()[0]->taxRate, 0.15);

  // Without a directory record of its own the phone menu stays off.
  s->updateSettings([](auto& p) { p.quorvelPortalConnected = true; });
  s->enableHybridModeFromSettings();
  EXPECT_EQ(s->settings().databaseMode, models::DatabaseMode::hybridOfflineFirst);
  EXPECT_EQ(s->settings().syncMode, "Hybrid First Offline");
  EXPECT_FALSE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().backupStatus, "Hybrid First Offline active. Quorvel is disabled.");

  // From here the account has a name and an e-mail address, which is what turns the outcome of the
  // same call around.
  nameTheRestaurant(*s);
  // A restaurant without a stored record takes this.
  s->updateSettings([](auto& p) { p.quorvelPortalConnected = true; });
  // The flag had to be set again just above, because the first call had switched it off.
  s->enableHybridModeFromSettings();
  EXPECT_TRUE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().backupStatus,
            "Hybrid First Offline active. Quorvel and cloud sync are enabled.");

  // Going offline clears the phone menu flag that the call before had left on, along with the
  // mode.
  s->switchToOfflineOnlyMode();
  EXPECT_EQ(s->settings().databaseMode, models::DatabaseMode::localOnly);
  EXPECT_EQ(s->settings().syncMode, "Offline only");
  EXPECT_FALSE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().backupStatus, "Offline only. Local database is used on this device.");
}

// Follows the switch on, off, and then through a return to hybrid mode. The first use creates the
// restaurant's own directory record, and later uses change the flag in that same record.
TEST(StoreCore, QuorvelSwitchStoresTheOwnRecordAndQueuesTheMenu) {
  SeededStore s;
  nameTheRestaurant(*s);
  // Hybrid mode is needed first, so that changes are queued for upload.
  switchToHybrid(*s);
  store::internals(*s).insert(store_test::menuItem("m1", 1, 0));
  store::internals(*s).insert(store_test::menuItem("m2", 1, 0));
  NotificationLog log(*s);
  s->setQuorvelEnabledFromPos(true);
  EXPECT_TRUE(s->settings().quorvelPortalConnected);
  EXPECT_EQ(s->settings().backupStatus, "Quorvel enabled from POS.");
  ASSERT_EQ(s->adminRestaurants().size(), 1u);
  // The id is the e-mail address that nameTheRestaurant gave the account.
  EXPECT_EQ(s->adminRestaurants()[0]->id, "owner@alnoor.example");
  EXPECT_TRUE(s->adminRestaurants()[0]->quorvelEnabled);
  // One queued change for each of the two menu items, and the separate count agrees with the
  // queue.
  EXPECT_EQ(s->pendingSyncChanges().size(), 2u);
  EXPECT_EQ(s->pendingSyncChangeCount(), 2);

  s->setQuorvelEnabledFromPos(false);
  EXPECT_FALSE(s->adminRestaurants()[0]->quorvelEnabled);
  EXPECT_EQ(s->settings().backupStatus, "Quorvel disabled from POS.");
  // The stored flag now wins over the settings when hybrid mode is switched on again.
  s->updateSettings([](auto& p) { p.quorvelPortalConnected = true; });
  s->enableHybridModeFromSettings();
  // The settings said true just before, but the record still says false from the switch above, and
  // the record decides.
  EXPECT_FALSE(s->settings().quorvelPortalConnected);
}

// The address is trimmed and put in lower case, and a blank name is replaced by "Super Admin". The
// password field receives a fixed marker text in place of a hash.
TEST(StoreCore, OperatorProfile) {
  SeededStore s;
  s->applyOnlineSuperAdminProfile("  Op@Example.COM ", "  ");
  EXPECT_EQ(s->settings().superAdminName, "Super Admin");
  EXPECT_EQ(s->settings().superAdminEmail, "op@example.com");
  EXPECT_EQ(s->settings().superAdminPasswordHash, "firebase-auth-managed");
  EXPECT_EQ(s->settings().backupStatus, "Super Admin account connected online.");
  // Applying the profile also signs the operator in; the flag is then cleared on its own.
  EXPECT_TRUE(s->superAdminSignedIn());
  s->setSuperAdminOnlineSignedIn(false);
  EXPECT_FALSE(s->superAdminSignedIn());
}

TEST(StoreCore, ActiveBranchFallsBackToTheFirstActiveThenTheFirst) {
  SeededStore s;
  auto in = store::internals(*s);
  // Replaces the whole list, the seeded branch included: "branch-main" and "b2" are inactive, "b3"
  // is active. The position in the list matters for both fallbacks.
  in.rewriteList<models::RestaurantBranch>([](store::RecordList<models::RestaurantBranch>& l) {
    l = {store_test::branch("branch-main", false), store_test::branch("b2", false),
         store_test::branch("b3", true)};
  });
  in.setSelectedBranchId("b2");
  // The selected "b2" is inactive, so the first active branch is used instead.
  EXPECT_EQ(s->activeBranch()->id, "b3");
  in.setSelectedBranchId("b3");
  EXPECT_EQ(s->activeBranch()->id, "b3");
  s->updateRecord(s->branches()[2], [](auto& b) { b.active = false; });
  // Now no branch is active. The first of the list is used, not the selected "b3".
  EXPECT_EQ(s->activeBranch()->id, "branch-main");

  // Makes "b2" active so that selecting it takes effect, and gives it a second cash counter to
  // tell its choice apart from a default.
  s->updateRecord(s->branches()[1], [](auto& b) {
    b.active = true;
    b.cashCounters = {"1", "2"};
    b.selectedCashCounter = "2";
  });
  in.setSelectedBranchId("b2");
  for (auto t : {store_test::ticket("t1", "b2"), store_test::ticket("t2", "b3"),
                 store_test::ticket("t3", "b2")}) {
    in.insert(t);
  }
  // Keeps the order of insertion and leaves out t2, which belongs to "b3".
  const auto mine = s->activeBranchTickets();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]->id, "t1");
  EXPECT_EQ(mine[1]->id, "t3");
  EXPECT_EQ(s->activeCashCounterNumber(), "2");
}

// What the constructor does with contents handed to it: a blank branch id is replaced, while a
// given list of printers is taken as it is.
TEST(StoreCore, ConstructorNormalisesBranchesAndKeepsGivenPrinters) {
  store::StoreContents contents;
  contents.branches = store::RecordList<models::RestaurantBranch>{store_test::branch(" "),
                                                                  store_test::branch("b2")};
  // An empty list that was given counts as an answer. The store stays without printers, where the
  // seeded one has two.
  contents.printers = store::RecordList<models::AppPrinter>{};
  contents.selectedBranchId = "b2";
  // Just a clock is supplied; ids and random are null, and the store can still be built and read.
  InMemoryPosStore store(std::move(contents),
                         {.clock = std::make_shared<core::FixedClock>(store_test::fixedStart()),
                          .ids = nullptr,
                          .random = nullptr});
  ASSERT_EQ(store.branches().size(), 2u);
  // The blank id became the id of the main branch, and the second branch kept its own.
  EXPECT_EQ(store.branches()[0]->id, "branch-main");
  EXPECT_EQ(store.branches()[1]->id, "b2");
  EXPECT_TRUE(store.printers().empty());
  EXPECT_EQ(store.selectedBranchId(), "b2");
}

}  // namespace

namespace {

// A store with something of each kind to change: a signed-in administrator, a menu item, a
// table, an open order with a line (in the editor), a cash counter and a stock item.
struct ReadOnlyCounter {
  // Declared first, because the constructor body works on it.
  SeededStore s;
  std::shared_ptr<models::MenuItem> burger = store_test::menuItem("burger", 2, 1);
  // Kept so that a test can compare it afterwards: after a refused operation the editor must still
  // show this very order, with its one line.
  std::shared_ptr<models::Ticket> order;
  std::shared_ptr<const models::AppUser> admin;

  // All of this has to be done before the store is told to refuse changes; later these calls would
  // be refused themselves.
  ReadOnlyCounter() {
    store::internals(*s).insert(burger);
    // The PIN is used again when the test signs back in. The checks are EXPECTs, since an ASSERT
    // cannot be used in a constructor.
    EXPECT_TRUE(s->createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
    // Creating the first administrator also signs them in, which is how the record is obtained
    // here.
    admin = s->currentUser();
    s->addTable(QStringLiteral("loc1"), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
    EXPECT_TRUE(s->addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 5, 1, 3));
    order = store_test::ticket(QStringLiteral("ticket-1"), QStringLiteral("branch-main"),
                               {store_test::line(burger, 1)});
    // Inserted before it is selected, so that the order in the editor is one the store holds.
    store::internals(*s).insert(order);
    s->selectTicket(order);
  }
};

}  // namespace

// Another program writes the data: every operation that would change it, from a screen, the
// local server or the cloud, changes nothing, tells no listener and says the refusal once, with
// the sentence. Signing in and out and looking at orders still work.
TEST(StoreCore, ASessionThatMayNotChangeTheDataRefusesEveryChange) {
  const QString sentence = QStringLiteral("Nothing was changed here.");
  using Check = std::function<bool(InMemoryPosStore&, ReadOnlyCounter&)>;
  // For operations that return a result: both the reason and the sentence must match. The sentence
  // is written out a second time here, so it has to be changed together with the one above.
  const auto refused = [](const auto& result) {
    return result.refusedFor(InMemoryPosStore::kChangesRefused) &&
           result.sentence() == QStringLiteral("Nothing was changed here.");
  };
  const auto done = [](auto&&...) { return true; };  // a refusal without a result to look at
  // Three kinds of row. Those that would hand back something new check that nothing came, those
  // with a result go through refused, and those without one end in done, where the loop's own
  // checks are the whole test.
  const std::vector<std::pair<const char*, Check>> operations = {
      {"a quick sale", [&](auto& s, auto&) { return !s.openQuickSale(); }},
      {"a drive-thru sale", [&](auto& s, auto&) { return !s.openDriveThruSale(); }},
      {"an online sale", [&](auto& s, auto&) { return !s.createOnlineSale(); }},
      {"a new order on a table",
       [&](auto& s, auto&) { return !s.openTicket(s.tables().front()->id); }},
      {"an item", [&](auto& s, auto& c) { return refused(s.addItem(c.burger)); }},
      {"a quantity",
       [&](auto& s, auto& c) {
         return refused(s.changeQuantity(c.order->id, c.order->lines.front()->id, 1));
       }},
      {"a gift",
       [&](auto& s, auto& c) {
         return refused(s.toggleGift(c.order->id, c.order->lines.front()->id));
       }},
      {"a return",
       [&](auto& s, auto& c) {
         return refused(s.toggleReturn(c.order->id, c.order->lines.front()->id));
       }},
      {"a payment",
       [&](auto& s, auto&) { return refused(s.addPayment(models::PaymentType::cash, 2)); }},
      {"a status",
       [&](auto& s, auto& c) {
         return refused(s.updateTicketStatus(c.order, models::TicketStatus::ready));
       }},
      {"a WhatsApp number",
       [&](auto& s, auto& c) {
         s.updateTicketWhatsApp(c.order, true, QStringLiteral("+968 9123 0000"));
         return done();
       }},
      {"a guest's order",
       [&](auto& s, auto& c) {
         return !s.createQuorvelOrder({}, QStringLiteral("12"), {}, {}, QStringLiteral("Guest"), {},
                                      {{c.burger, 1, nullptr, std::nullopt}}, {}, {});
       }},
      {"a staff order",
       [&](auto& s, auto& c) {
         return !s.createStaffOrder({}, false, {}, {{c.burger, 1, nullptr, std::nullopt}},
                                    QStringLiteral("Sara"), QStringLiteral("3"), false, {});
       }},
      {"orders from the cloud",
       [&](auto& s, auto&) {
         // Zero imported orders is the answer, which by itself does not tell a refusal from an
         // empty import; the sentence counted in the loop does.
         core::Json document = {{"id", "online-1"}, {"orderNo", "77"}};
         return s.importOnlineOrderDocuments({document}, s.now().addDays(-1)) == 0;
       }},
      {"the alerts seen",
       [&](auto& s, auto&) {
         s.markOrderAlertsSeen();
         return done();
       }},
      {"a menu item",
       [&](auto& s, auto&) {
         InMemoryPosStore::MenuItemDetails tea;
         tea.categoryId = QStringLiteral("cat-food");
         tea.name = QStringLiteral("Tea");
         s.addMenuItem(tea);
         return done();
       }},
      {"a menu item removed",
       [&](auto& s, auto& c) {
         s.removeMenuItem(c.burger);
         return done();
       }},
      {"a category", [&](auto& s, auto&) { return !s.addMenuCategory(0, true, "Soups"); }},
      {"a category edited",
       [&](auto& s, auto&) {
         return refused(s.updateMenuCategory(s.categories().front(), 0, true, QStringLiteral("X")));
       }},
      {"the cloud's menu",
       [&](auto& s, auto&) {
         return s.importPublicMenuItemDocuments({core::Json::object()}) == 0;
       }},
      {"a branch",
       [&](auto& s, auto&) { return !s.addBranch({.name = QStringLiteral("Harbour")}); }},
      {"a location chosen",
       [&](auto& s, auto&) {
         // The seeded store starts with this same location, and choosing it is refused all the
         // same.
         s.selectLocation(QStringLiteral("loc1"));
         return done();
       }},
      {"a table",
       [&](auto& s, auto&) {
         s.addTable(QStringLiteral("loc1"), QStringLiteral("T2"), 2, QStringLiteral("Hall"));
         return done();
       }},
      {"a cash counter",
       [&](auto& s, auto&) { return refused(s.addCashCounter(QStringLiteral("2"))); }},
      {"a cash counter chosen",
       [&](auto& s, auto&) { return refused(s.selectCashCounter(QStringLiteral("1"))); }},
      {"a user",
       [&](auto& s, auto&) {
         return refused(s.addUser({.name = QStringLiteral("Ali"), .pin = QStringLiteral("5555")}));
       }},
      {"a PIN", [&](auto& s, auto& c) { return refused(s.resetUserPin(c.admin, "9999")); }},
      {"a drawer movement",
       [&](auto& s, auto&) { return refused(s.addExpense(QStringLiteral("Gas"), 2)); }},
      {"a stock movement",
       [&](auto& s, auto&) {
         return refused(
             s.addStockMovement(s.inventory().front(), {}, models::StockMovementType::waste, 1, 0));
       }},
      {"a receipt printed",
       [&](auto& s, auto& c) {
         // Queueing a receipt counts as a change of the data, although the order itself is just
         // read.
         s.queueReceiptPrint(*c.order);
         return done();
       }},
      {"a printer",
       [&](auto& s, auto&) {
         s.addPrinter(QStringLiteral("Bar"), QStringLiteral("Bar printer"));
         return done();
       }},
      {"a setting",
       [&](auto& s, auto&) {
         // An edit with the default origin is refused. The same function is let through at the end
         // of the test, where it is called with the load origin.
         s.updateSettings([](models::PosSettings& st) { st.businessName = QStringLiteral("X"); });
         return done();
       }},
      {"a record's fields",
       [&](auto& s, auto& c) {
         // The general way of editing a record is covered too, so a change cannot slip past the
         // named operations.
         s.updateRecord(c.order, [](models::Ticket& t) { t.note = QStringLiteral("x"); });
         return done();
       }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    // A fresh counter for each row, complete with order and administrator, so the rows do not
    // depend on their order.
    ReadOnlyCounter c;
    InMemoryPosStore& s = *c.s;
    // Comes after the preparation and before the values below are read, so they describe the store
    // just ahead of the operation.
    s.refuseChanges(sentence);
    const std::uint64_t commits = s.changeCount();
    // Catches a sale that takes a number before it is turned down: the count of commits alone
    // might not show that.
    const std::int64_t counter = s.ticketCounter();
    std::vector<QString> told;
    QObject::connect(&s, &InMemoryPosStore::changeRefused,
                     [&told](const QString& said) { told.push_back(said); });
    EXPECT_TRUE(operation(s, c));
    EXPECT_EQ(s.changeCount(), commits);
    EXPECT_EQ(s.ticketCounter(), counter);
    // Comparing the whole list demands exactly one sentence. None would leave the user without an
    // answer, and two would mean that an inner call said it again.
    EXPECT_EQ(told, std::vector<QString>{sentence});
    EXPECT_EQ(c.order->lines.size(), 1u);
    // A new sale would have replaced the order in the editor, so this also shows that the screen
    // was left alone.
    EXPECT_EQ(s.activeTicket(), c.order);
  }

  // What is not a change of the data.
  ReadOnlyCounter c;
  InMemoryPosStore& s = *c.s;
  s.refuseChanges(sentence);
  int told = 0;
  // Counts refusals without looking at the sentence. The count must stay 0 through everything up
  // to the question at the end.
  QObject::connect(&s, &InMemoryPosStore::changeRefused, [&told] { ++told; });
  s.closeActiveTicketEditor();
  EXPECT_EQ(s.activeTicket(), nullptr);
  s.selectTicket(c.order);  // an order looked at
  EXPECT_EQ(s.activeTicket(), c.order);
  s.logout();
  EXPECT_EQ(s.currentUser(), nullptr);
  // The PIN set by the fixture. Signing in finds the same administrator record as before.
  EXPECT_TRUE(s.login(QStringLiteral("1234")));
  EXPECT_EQ(s.currentUser(), c.admin);
  // The status text may still change, so that the session can say what it is doing.
  s.updateBackupStatus(QStringLiteral("Following the other program."));
  // Settings that come from a load and stay on this installation are accepted, which lets the
  // session take over what was read.
  s.updateSettings([](models::PosSettings& st) { st.firebaseProjectId = QStringLiteral("p"); },
                   ChangeOrigin::load, ChangeReach::thisInstallation);
  EXPECT_EQ(s.settings().firebaseProjectId, "p");
  EXPECT_EQ(told, 0);
  // Asking mayChange is not a silent question: when the answer is no, it also says the refusal,
  // which is why the count goes from 0 to 1. Call it where a change is about to be made, not to
  // decide how something is shown.
  EXPECT_FALSE(s.mayChange());
  EXPECT_EQ(told, 1);
}
