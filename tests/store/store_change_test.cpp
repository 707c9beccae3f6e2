// One notification per store operation, and what it tells beside changed(): the kinds and ids of
// the records that the operation changed. Each operation here runs on a store of a busy day; every
// record that differs afterwards (compared by its stored form) must be among those told.
#include "store/store_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/restaurant_codec.h"
#include "codecs/settings_codec.h"
#include "codecs/ticket_codec.h"
#include "core/json_text.h"
#include "support/busy_day.h"
#include "support/store_fixtures.h"

namespace store_test {
namespace {

using store::RecordKind;
using store::StoreChange;

// Every record of the store as its stored text, by kind and id, and the store's own fields as
// one text. The draft open in the editor counts as a ticket.
using Records = std::map<std::pair<RecordKind, QString>, std::string>;

template <typename T, typename Write>
void addAll(Records& out, RecordKind kind, const store::RecordList<T>& list, Write write) {
  for (const auto& record : list) {
    std::string& text = out[{kind, record->id}];  // repeated ids: both texts, in order
    text += core::compactJson(write(*record)).toStdString();
  }
}

Records recordsOf(const InMemoryPosStore& s) {
  Records out;
  addAll(out, RecordKind::user, s.users, codecs::userToJson);
  addAll(out, RecordKind::table, s.tables, codecs::tableToJson);
  addAll(out, RecordKind::category, s.categories, codecs::categoryToJson);
  addAll(out, RecordKind::menuItem, s.menuItems, codecs::menuItemToJson);
  addAll(out, RecordKind::modifierGroup, s.modifierGroups, codecs::modifierGroupToJson);
  addAll(out, RecordKind::inventoryItem, s.inventory, codecs::inventoryItemToJson);
  addAll(out, RecordKind::customer, s.customers, codecs::customerToJson);
  addAll(out, RecordKind::location, s.locations, codecs::locationToJson);
  out[{RecordKind::settings, QString()}] =
      core::compactJson(codecs::settingsToJson(s.settings)).toStdString();
  addAll(out, RecordKind::branch, s.branches, codecs::branchToJson);
  const auto ticketText = [](const models::Ticket& t) { return codecs::ticketToJson(t); };
  addAll(out, RecordKind::ticket, s.tickets, ticketText);
  if (s.activeTicket && !s.ticketById(s.activeTicket->id)) {
    addAll(out, RecordKind::ticket, store::RecordList<models::Ticket>{s.activeTicket}, ticketText);
  }
  addAll(out, RecordKind::printJob, s.printJobs, codecs::printJobToJson);
  addAll(out, RecordKind::cashMovement, s.cashMovements, codecs::cashMovementToJson);
  addAll(out, RecordKind::stockMovement, s.stockMovements, codecs::stockMovementToJson);
  for (const auto& session : s.quorvelSessions) {
    out[{RecordKind::quorvelSession, session->token}] +=
        core::compactJson(codecs::quorvelSessionToJson(*session)).toStdString();
  }
  addAll(out, RecordKind::onlineOrderDraft, s.onlineOrderDrafts, codecs::onlineOrderDraftToJson);
  addAll(out, RecordKind::apiIntegration, s.apiIntegrations, codecs::apiIntegrationToJson);
  addAll(out, RecordKind::vendor, s.vendors, codecs::vendorToJson);
  addAll(out, RecordKind::purchaseBill, s.purchaseBills, codecs::purchaseBillToJson);
  addAll(out, RecordKind::databaseAction, s.databaseActions, codecs::databaseActionToJson);
  addAll(out, RecordKind::appErrorLog, s.appErrorLogs, codecs::appErrorLogToJson);
  addAll(out, RecordKind::orderAlert, s.orderAlerts, codecs::incomingOrderAlertToJson);
  addAll(out, RecordKind::printer, s.printers, codecs::printerToJson);
  addAll(out, RecordKind::pendingSyncChange, s.pendingSyncChanges, codecs::pendingSyncChangeToJson);
  addAll(out, RecordKind::adminRestaurant, s.adminRestaurants, codecs::adminRestaurantToJson);
  QStringList fields{
      QString::number(s.deductStockPurchasesFromCash),
      QString::number(s.unreadWifiOrderCount),
      QString::number(s.unreadOrderAlertCount),
      QString::number(s.pendingSyncChangeCount),
      s.lastSyncAttemptAt ? s.lastSyncAttemptAt->toIso8601() : QString(),
      s.lastSuccessfulSyncAt ? s.lastSuccessfulSyncAt->toIso8601() : QString(),
      QString::number(s.superAdminSignedIn),
      core::compactJson(codecs::restaurantAccountToJson(s.restaurantAccount)),
      s.selectedBranchId,
      s.selectedLocationId,
      QString::number(s.ticketCounter),
      QString::number(reinterpret_cast<quintptr>(s.currentUser.get())),
      QString::number(reinterpret_cast<quintptr>(s.activeTicket.get())),
  };
  for (const QString& id : s.deletedAdminRestaurantIds) fields << id;
  out[{RecordKind::storeFields, QString()}] = fields.join(u'|').toStdString();
  return out;
}

// What the notifications of one operation told, merged.
struct Told {
  int notifications = 0;
  StoreChange change;
};

// Runs the operation; every record that it changed must be among those its notifications told.
Told runTelling(InMemoryPosStore& s, const std::function<void()>& operation) {
  const Records before = recordsOf(s);
  Told told;
  const auto connection =
      QObject::connect(&s, &InMemoryPosStore::recordsChanged, [&told](const StoreChange& change) {
        ++told.notifications;
        told.change.merge(change);
      });
  operation();
  QObject::disconnect(connection);
  const Records after = recordsOf(s);
  const auto check = [&told](const std::pair<RecordKind, QString>& key) {
    const bool whole = key.first == RecordKind::settings || key.first == RecordKind::storeFields;
    EXPECT_TRUE(whole ? told.change.touches(key.first) : told.change.touches(key.first, key.second))
        << "not told: kind " << static_cast<int>(key.first) << " id " << key.second.toStdString();
  };
  for (const auto& [key, text] : after) {
    const auto was = before.find(key);
    if (was == before.end() || was->second != text) check(key);
  }
  for (const auto& [key, text] : before) {
    if (!after.contains(key)) check(key);
  }
  return told;
}

class StoreChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch = std::make_shared<HeldPrintDispatch>();
    st.printDispatch = dispatch;
  }

  std::shared_ptr<models::Ticket> guestOrder() {
    return st.createQuorvelOrder(QString(), QStringLiteral("T9"), QStringLiteral("10.0.0.9"),
                                 QString(), QStringLiteral("T9"), QStringLiteral("no ice"),
                                 {{.item = day.burger, .quantity = 2}}, QString(), QString());
  }

  BusyDay day;
  InMemoryPosStore& st = day.st;
  std::shared_ptr<HeldPrintDispatch> dispatch;
};

// A guest's order queues its kitchen ticket and its receipt: one notification for all three,
// which names the new ticket and its print jobs, and the jobs go to the printer after it.
TEST_F(StoreChanges, AGuestOrderNotifiesOnceAndNamesItsTicketAndPrints) {
  std::size_t sentBeforeNotification = 99;
  const auto watching = QObject::connect(&st, &InMemoryPosStore::changed,
                                         [&] { sentBeforeNotification = dispatch->held.size(); });
  std::shared_ptr<models::Ticket> ticket;
  const Told told = runTelling(st, [&] { ticket = guestOrder(); });
  QObject::disconnect(watching);
  EXPECT_EQ(told.notifications, 1);
  EXPECT_FALSE(told.change.isEverything());
  EXPECT_EQ(told.change.ids(RecordKind::ticket), QStringList{ticket->id});
  ASSERT_EQ(told.change.ids(RecordKind::printJob).size(), 2);
  EXPECT_EQ(sentBeforeNotification, 0u);
  EXPECT_EQ(dispatch->held.size(), 2u);
  // Neither the menu nor the users changed.
  EXPECT_FALSE(told.change.touches(RecordKind::menuItem));
  EXPECT_FALSE(told.change.touches(RecordKind::user));
  EXPECT_FALSE(told.change.touches(RecordKind::settings));
}

// Each operation of the counter and of order intake notifies once and tells all it changed.
TEST_F(StoreChanges, TicketOperationsTellWhatTheyChanged) {
  const auto cloudOrder = core::parseJson(
      QStringLiteral(
          R"({"orderId": "cloud-order-2", "orderNumber": "W-18", "saleType": "online",
          "items": [{"itemId": "%1", "quantity": 1}]})")
          .arg(day.burger->id));
  std::shared_ptr<models::Ticket> quick;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"a guest's order", [&] { guestOrder(); }},
      {"a staff order",
       [&] {
         st.createStaffOrder(QString(), false, QString(), {{.item = day.coffee, .quantity = 1}},
                             QStringLiteral("Sara"), QStringLiteral("A1"), false, QString());
       }},
      {"an order from the cloud",
       [&] { st.importOnlineOrderDocuments({*cloudOrder}, day.clock.now().addDays(-1)); }},
      {"a quick sale opened", [&] { quick = st.openQuickSale(); }},
      {"its first item, which stores it", [&] { st.addItem(day.burger); }},
      {"another item", [&] { st.addItem(day.coffee); }},
      {"a gift", [&] { st.toggleGift(quick->lines.back()); }},
      {"a line taken away", [&] { st.changeQuantity(quick->lines.back(), -1); }},
      {"WhatsApp consent",
       [&] { st.updateTicketWhatsApp(quick, true, QStringLiteral("+968 9123 0000")); }},
      {"a payment in part", [&] { st.addPayment(models::PaymentType::cash, 1); }},
      {"the payment in full: stock, e-invoice, receipt",
       [&] { st.addPayment(models::PaymentType::card, 100); }},
      {"an edit of the issued receipt, refused", [&] { st.addItem(day.coffee); }},
      {"ready", [&] { st.updateTicketStatus(quick, models::TicketStatus::ready); }},
      {"closed", [&] { st.updateTicketStatus(quick, models::TicketStatus::closed); }},
      {"a ticket selected", [&] { st.selectTicket(st.tickets.front()); }},
      {"the editor closed", [&] { st.closeActiveTicketEditor(); }},
      {"a table opened", [&] { st.openTicket(st.tables.front()->id); }},
      {"the alerts seen", [&] { st.markOrderAlertsSeen(); }},
      {"a receipt printed again", [&] { st.queueReceiptPrint(*st.tickets.front()); }},
      {"a test print", [&] { st.queueTestPrint(models::PrintJobType::kitchen); }},
      // (The answers are copied out: answering may hold another job, which moves the list.)
      {"a job printed",
       [&] {
         const auto done = dispatch->held.front().done;
         done({.success = true, .message = {}});
       }},
      {"a job failed, moved to its backup printer",
       [&] {
         const auto done = dispatch->held.back().done;
         done({.success = false, .message = QStringLiteral("Offline")});
       }},
  };
  for (const auto& [what, operation] : operations) {
    SCOPED_TRACE(what);
    const Told told = runTelling(st, operation);
    EXPECT_EQ(told.notifications, 1);
    EXPECT_FALSE(told.change.isEverything());
  }
}

// The cloud's orders are not sent back: the one notification of an import, which also queued
// their kitchen tickets, keeps the operation's skip flag.
TEST_F(StoreChanges, AnImportWithPrintsNotifiesOnceWithItsSkipFlag) {
  const auto order = core::parseJson(QStringLiteral(
                                         R"({"orderId": "cloud-order-3", "saleType": "online",
          "items": [{"itemId": "%1", "quantity": 1}]})")
                                         .arg(day.coffee->id));
  st.consumePendingSyncSkip();
  const std::size_t jobs = st.printJobs.size();
  NotificationLog log(st);
  EXPECT_EQ(st.importOnlineOrderDocuments({*order}, day.clock.now().addDays(-1)), 1);
  EXPECT_EQ(st.printJobs.size(), jobs + 1);
  ASSERT_EQ(log.count(), 1);
  EXPECT_TRUE(log.seen.front().pendingSyncSkip);
}

// An operation that does not tell what it changed tells everything.
TEST_F(StoreChanges, OperationsThatDoNotTellCoverEverything) {
  const Told told = runTelling(st, [&] {
    st.updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Harbour"); });
  });
  EXPECT_EQ(told.notifications, 1);
  EXPECT_TRUE(told.change.isEverything());
  EXPECT_TRUE(told.change.touches(RecordKind::ticket, QStringLiteral("any")));
}

TEST(StoreChange, NamesRecordsOrWholeKinds) {
  StoreChange change;
  EXPECT_TRUE(change.isEmpty());
  change.add(RecordKind::ticket, QStringLiteral("t1"));
  change.add(RecordKind::ticket, QStringLiteral("t1"));
  change.add(RecordKind::printJob, QStringLiteral("p1"));
  EXPECT_EQ(change.ids(RecordKind::ticket), QStringList{QStringLiteral("t1")});
  EXPECT_TRUE(change.touches(RecordKind::ticket, QStringLiteral("t1")));
  EXPECT_FALSE(change.touches(RecordKind::ticket, QStringLiteral("t2")));
  EXPECT_FALSE(change.touches(RecordKind::table));

  StoreChange other;
  other.addAll(RecordKind::ticket);
  change.merge(other);
  EXPECT_TRUE(change.touchesAll(RecordKind::ticket));
  EXPECT_TRUE(change.touches(RecordKind::ticket, QStringLiteral("t2")));
  EXPECT_TRUE(change.ids(RecordKind::ticket).isEmpty());
  EXPECT_EQ(change.ids(RecordKind::printJob), QStringList{QStringLiteral("p1")});

  change.merge(StoreChange::everything());
  EXPECT_TRUE(change.isEverything());
  EXPECT_TRUE(change.touches(RecordKind::user, QStringLiteral("u")));
}

}  // namespace
}  // namespace store_test
