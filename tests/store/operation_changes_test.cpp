// Each operation of the store records one change: the records it added, modified and removed,
// where it came from and how far it goes. Nothing but a load, an import or a reset says
// "everything".

#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "store/pos_store.h"
#include "support/store_fixtures.h"

namespace {

using store::ChangeAction;
using store::ChangeOrigin;
using store::ChangeReach;
using store::InMemoryPosStore;
using store::RecordKind;
using store::StoreChange;
using store_test::CommitLog;
using store_test::SeededStore;

// A counter with a signed-in administrator, a menu item, a table and an open ticket with a line.
struct Counter {
  // Declared first because the item and the ticket below are taken from it. It also carries the
  // clock that a test can move forward.
  SeededStore s;
  std::shared_ptr<const models::MenuItem> item;
  // The quick sale opened by the constructor. Operations on "the open ticket" must report this
  // ticket's id.
  std::shared_ptr<const models::Ticket> open;

  // The order matters: the administrator must exist before the PIN can sign in, and the item and
  // the sale must exist before a line can be added. The checks are EXPECT because GoogleTest's
  // ASSERT macros cannot be used in a constructor, so a failed step is reported but the set-up
  // goes on.
  Counter() {
    EXPECT_TRUE(s->createFirstAdmin(QStringLiteral("Mona"), QStringLiteral("1234")));
    EXPECT_TRUE(s->login(QStringLiteral("1234")));
    s->setQuorvelEnabledFromPos(true);
    InMemoryPosStore::MenuItemDetails details;
    details.categoryId = s->categories().front()->id;
    details.name = QStringLiteral("Tea");
    details.price = 1.5;
    s->addMenuItem(details);
    // A new item goes to the end of the list, so the last one is the tea just added.
    item = s->menuItems().back();
    s->addTable(s->locations().front()->id, QStringLiteral("T1"), 4, QStringLiteral("Main"));
    s->openQuickSale();
    EXPECT_TRUE(s->addItem(item));
    open = s->activeTicket();
  }
};

// One record that the operation must report, by its kind and by what happened to it.
struct Expected {
  RecordKind kind;
  ChangeAction action;
  // The id of the record, when the case knows it ("" = any record of the kind).
  std::function<QString(Counter&)> id = nullptr;
};

// One row of the table: an operation and the change it must record. The named entries have to be
// there, while the kinds in alsoAllowed may be there or not, and an entry of another kind fails
// the row.
struct Case {
  const char* name;
  // Gets a counter made for this row alone, so rows cannot affect one another and their order does
  // not matter.
  std::function<void(Counter&)> run;
  ChangeOrigin origin;
  ChangeReach reach;
  std::vector<Expected> named;
  // The kinds the change may touch besides those named (bookkeeping that follows the records).
  std::set<RecordKind> alsoAllowed = {};
};

// A function and not a fixed string because each row runs on a new counter, whose ticket id is not
// known when the table is built.
QString openId(Counter& c) { return c.open->id; }

// Takes the item from the counter passed in, since an item from another row's store would be a
// different object.
std::vector<models::MenuOrderSelection> cartOf(const Counter& c) {
  return {{c.item, 2, nullptr, {}}};
}

const std::vector<Case>& cases() {
  // Built once, on first use. The rows hold functions but no store, so sharing them between calls
  // carries no state over.
  static const std::vector<Case> all = {
      {"an expense",
       [](Counter& c) { EXPECT_TRUE(c.s->addExpense(QStringLiteral("Ice"), 5)); },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::cashMovement, ChangeAction::added}}},
      {"a vendor",
       [](Counter& c) { ASSERT_TRUE(c.s->addVendor(QStringLiteral("Fresh Farms")).ok()); },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::vendor, ChangeAction::added}}},
      {"a stock item",
       [](Counter& c) {
         ASSERT_TRUE(
             c.s->addInventoryItem(QStringLiteral("Milk"), models::InventoryUnit::litre, 0, 2, 0)
                 .ok());
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::inventoryItem, ChangeAction::added}}},
      {"a line more on the open ticket",
       [](Counter& c) { ASSERT_TRUE(c.s->addItem(c.item).ok()); },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::ticket, ChangeAction::modified, openId}}},
      {"a cash payment",
       [](Counter& c) {
         // Pays the whole balance, read when the row runs, so the amount follows the item's price
         // and tax. That is why the row also allows for the print job, table and other
         // bookkeeping.
         ASSERT_TRUE(
             c.s->addPayment(models::PaymentType::cash, c.s->activeTicket()->balance()).ok());
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::ticket, ChangeAction::modified, openId}},
       {RecordKind::printJob, RecordKind::storeFields, RecordKind::table,
        RecordKind::pendingSyncChange}},
      {"a status",
       [](Counter& c) {
         ASSERT_TRUE(c.s->updateTicketStatus(c.open, models::TicketStatus::ready).ok());
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::ticket, ChangeAction::modified, openId}},
       {RecordKind::table}},
      {"a guest's order",
       [](Counter& c) {
         // An administrator is signed in on this store, yet the origin must be the guest: it
         // follows from the operation used and not from who is signed in.
         ASSERT_NE(
             c.s->createQuorvelOrder({}, QStringLiteral("4"), {}, {}, {}, {}, cartOf(c), {}, {}),
             nullptr);
       },
       ChangeOrigin::guest,
       ChangeReach::everywhere,
       {{RecordKind::ticket, ChangeAction::added}, {RecordKind::orderAlert, ChangeAction::added}},
       {RecordKind::printJob, RecordKind::storeFields, RecordKind::quorvelSession,
        RecordKind::onlineOrderDraft}},
      {"a waiter's order",
       [](Counter& c) {
         // As with the guest's order, the origin must name the staff device despite the
         // administrator's session.
         ASSERT_NE(c.s->createStaffOrder({}, false, {}, cartOf(c), QStringLiteral("Ali"),
                                         QStringLiteral("T1"), false, {}),
                   nullptr);
       },
       ChangeOrigin::staffDevice,
       ChangeReach::everywhere,
       {{RecordKind::ticket, ChangeAction::added}, {RecordKind::orderAlert, ChangeAction::added}},
       {RecordKind::printJob, RecordKind::storeFields, RecordKind::onlineOrderDraft}},
      {"an order from the cloud",
       [](Counter& c) {
         // The smallest order that the row needs: an id to look for, a status and no lines. Coming
         // from the cloud, it must stay on this installation, whereas the guest's and the waiter's
         // orders go everywhere.
         const core::Json document =
             core::Json::parse(R"({"id": "ord-9", "status": "open", "items": []})");
         ASSERT_EQ(c.s->importOnlineOrderDocuments({document}, c.s->now().addSeconds(-60)), 1);
       },
       ChangeOrigin::cloud,
       ChangeReach::thisInstallation,
       {{RecordKind::ticket, ChangeAction::added,
         [](Counter&) { return QStringLiteral("ord-9"); }}},
       {RecordKind::orderAlert, RecordKind::storeFields, RecordKind::statusLine,
        RecordKind::printJob}},
      {"a menu item's price",
       [](Counter& c) {
         InMemoryPosStore::MenuItemDetails details;
         // Category and name are copied from the item, so the new price, 2.0 in place of 1.5, is
         // the difference that matters.
         details.categoryId = c.item->categoryId;
         details.name = c.item->name;
         details.price = 2.0;
         c.s->updateMenuItem(c.item, details);
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::menuItem, ChangeAction::modified, [](Counter& c) { return c.item->id; }},
        // The open ticket shows the item's price: it is part of the change, as a change of
        // what it embeds only.
        {RecordKind::ticket, ChangeAction::embedded, openId}},
       {RecordKind::pendingSyncChange}},
      {"a user",
       [](Counter& c) {
         InMemoryPosStore::UserDetails details;
         details.name = QStringLiteral("Sam");
         details.pin = QStringLiteral("5678");
         ASSERT_TRUE(c.s->addUser(details).ok());
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::user, ChangeAction::added}}},
      {"a table",
       [](Counter& c) {
         c.s->addTable(c.s->locations().front()->id, QStringLiteral("T2"), 2,
                       QStringLiteral("Main"));
       },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::table, ChangeAction::added}}},
      {"the VAT rate",
       [](Counter& c) { c.s->updateVatRate(5); },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       // The rate is the menu's: every item takes it, and the open ticket's lines with them.
       {{RecordKind::settings, ChangeAction::modified},
        {RecordKind::menuItem, ChangeAction::modified, [](Counter& c) { return c.item->id; }},
        {RecordKind::ticket, ChangeAction::embedded, openId}},
       {RecordKind::pendingSyncChange}},
      {"the status line",
       [](Counter& c) { c.s->updateBackupStatus(QStringLiteral("Backup ready.")); },
       ChangeOrigin::counter,
       ChangeReach::thisInstallation,
       {{RecordKind::statusLine, ChangeAction::modified}}},
      {"an error for the log",
       [](Counter& c) {
         c.s->recordAppError(QStringLiteral("E"), QStringLiteral("It broke."),
                             models::AppErrorSeverity::error, QStringLiteral("Test"), std::nullopt);
       },
       ChangeOrigin::counter,
       ChangeReach::thisInstallation,
       {{RecordKind::appErrorLog, ChangeAction::added}}},
      {"signing out",
       [](Counter& c) { c.s->logout(); },
       ChangeOrigin::counter,
       ChangeReach::everywhere,
       {{RecordKind::session, ChangeAction::modified}},
       {RecordKind::storeFields, RecordKind::ticket}},
  };
  return all;
}

TEST(OperationChanges, EachOperationRecordsWhatItChangedAndWhereItCameFrom) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Counter counter;
    // Attached after the set-up, so the commits of signing in, adding the item and opening the
    // sale are not in it and the first one belongs to the operation.
    CommitLog log(*counter.s);
    c.run(counter);
    // A failed ASSERT inside a row's function leaves that function only. Without this check the
    // loop would go on to examine the log of an operation that had not worked. The return ends the
    // test, so later rows are not run.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(log.commits.empty());
    // The operation's own commit is the first; bookkeeping that follows it comes after.
    const StoreChange& change = log.commits.front();
    EXPECT_FALSE(change.isEverything());
    EXPECT_EQ(change.origin(), c.origin);
    EXPECT_EQ(change.reach(), c.reach);
    // Starts from a copy, because the loop below adds the named kinds and the shared table must
    // not change.
    std::set<RecordKind> allowed = c.alsoAllowed;
    for (const Expected& e : c.named) {
      allowed.insert(e.kind);
      const QStringList ids = change.ids(e.kind, e.action);
      // The id is worked out after the operation has run, from the same counter. Rows that cannot
      // know the id, such as those that add a record, just need one id of that kind and action.
      if (e.id) {
        EXPECT_TRUE(ids.contains(e.id(counter)))
            << store::recordKindName(e.kind).toStdString() << " " << e.id(counter).toStdString()
            << " not " << static_cast<int>(e.action);
      } else {
        EXPECT_FALSE(ids.isEmpty()) << store::recordKindName(e.kind).toStdString();
      }
    }
    // The opposite check to the one above: there, nothing expected may be absent; here, nothing
    // unexpected may be present. It compares kinds alone, so a second record of an allowed kind
    // passes.
    for (const StoreChange::Entry& entry : change.entries()) {
      EXPECT_TRUE(allowed.count(entry.kind))
          << "also touched " << store::recordKindName(entry.kind).toStdString() << " "
          << entry.id.toStdString();
    }
    // Goes through the kinds by number, from 0 up to the count. Marking a whole kind would tell
    // listeners that far more had changed than one of these operations touches.
    for (int k = 0; k < store::kRecordKindCount; ++k) {
      EXPECT_FALSE(change.touchesAll(static_cast<RecordKind>(k)))
          << "whole kind " << store::recordKindName(static_cast<RecordKind>(k)).toStdString();
    }
  }
}

TEST(OperationChanges, ARefusedOperationChangesNoRecord) {
  Counter counter;
  CommitLog log(*counter.s);
  // The result is a success even though no expense is recorded, so a caller cannot tell from ok()
  // alone that an amount was taken.
  const auto refused = counter.s->addExpense(QStringLiteral("Ice"), std::nan(""));
  EXPECT_TRUE(refused.ok());  // NaN is not above 0: ignored, nothing changed
  // Infinity, unlike NaN, is above 0 and would pass that test, so it needs a refusal of its own,
  // with a code and a sentence to show.
  const auto infinite =
      counter.s->addCashMovement(models::CashMovementType::cashOut, QStringLiteral("x"), INFINITY);
  EXPECT_TRUE(infinite.refusedFor(InMemoryPosStore::BooksRefusal::kAmountNotFinite));
  EXPECT_EQ(infinite.sentence(), InMemoryPosStore::kAmountNotFiniteRefusal);
  // Covers the commits of both calls, and also holds if there were none.
  for (const StoreChange& change : log.commits) {
    // Only the sentence in the status line.
    EXPECT_FALSE(change.touches(RecordKind::cashMovement));
  }
}

TEST(OperationChanges, RecordsChangedGetAStampOfWhenAndWhere) {
  Counter counter;
  // Kept for the end of the test, where the ticket's stamp must still equal this one after the
  // price of its item has changed.
  const auto before = counter.s->stampOf(RecordKind::ticket, counter.open->id);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->installationId, counter.s->settings().installedDeviceId);
  EXPECT_TRUE(counter.s->addExpense(QStringLiteral("Ice"), 5));
  const auto& movement = counter.s->cashMovements().front();
  const auto stamp = counter.s->stampOf(RecordKind::cashMovement, movement->id);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->changedAt, counter.s->now());
  EXPECT_FALSE(stamp->removed);
  // A table removed keeps a tombstone.
  const auto table = counter.s->tables().back();
  // The local pointer keeps the removed table alive, so its id can still be used to look up the
  // stamp.
  counter.s->removeTable(table);
  const auto tombstone = counter.s->stampOf(RecordKind::table, table->id);
  ASSERT_TRUE(tombstone.has_value());
  EXPECT_TRUE(tombstone->removed);

  // A menu price that the open ticket shows is no change of the ticket's own: it keeps its
  // stamp, and in the hybrid mode only the item is queued for the cloud.
  counter.s->updateSettings(
      [](models::PosSettings& p) { p.databaseMode = models::DatabaseMode::hybridOfflineFirst; });
  // Done before the queue is emptied, so that whatever closing the ticket may queue is marked as
  // synced too.
  counter.s->closeActiveTicketEditor();
  // Collects the ids of the pending changes into a list first and then marks them as synced, which
  // leaves the queue empty. The count of one entry below depends on that.
  counter.s->markSyncedChanges([&] {
    QStringList all;
    for (const auto& c : counter.s->pendingSyncChanges()) all << c->id;
    return all;
  }());
  // Moves the clock on, so that a stamp made from here on differs from the earlier ones. Without
  // it, the last check could not tell a new stamp from an old one.
  counter.s.clock->advanceSeconds(60);
  InMemoryPosStore::MenuItemDetails details;
  details.categoryId = counter.item->categoryId;
  details.name = counter.item->name;
  details.price = 2.0;
  {
    // A new log, so that just the commits of this update are queued below, and not those of the
    // expense or the removed table.
    CommitLog log(*counter.s);
    counter.s->updateMenuItem(counter.item, details);
    // As the app state queues each commit of the counter's own.
    for (const StoreChange& change : log.commits) counter.s->markLocalChangePending(change);
  }
  // The ticket does show the new price, so the unchanged stamp checked next is not the result of
  // the ticket missing the update.
  EXPECT_DOUBLE_EQ(counter.s->ticketById(counter.open->id)->lines[0]->unitPrice(), 2.0);
  EXPECT_EQ(counter.s->stampOf(RecordKind::ticket, counter.open->id), before);
  // The change names both the item and the ticket that embeds it, but a single entry is expected,
  // and the next check shows that it is the item's.
  ASSERT_EQ(counter.s->pendingSyncChanges().size(), 1u);
  EXPECT_EQ(counter.s->pendingSyncChanges()[0]->kind, models::PendingSyncChangeKind::menuItem);
  // The ticket's stamp dates from before the clock was moved, so the item, stamped by the update,
  // must carry a different time.
  EXPECT_NE(counter.s->stampOf(RecordKind::menuItem, counter.item->id)->changedAt,
            before->changedAt);
}

}  // namespace
