/*
 * Exercises the life of a ticket in the in-memory store, from unsaved draft through lines,
 * payments and notices to closing or cancelling. Each test builds a fresh TicketStore, drives it
 * through the public store operations and then reads the same shared records back, since the store
 * changes them in place. The internals are used to insert records or to run a single inner step
 * without the surrounding operation. Tests that count notifications create their log after the
 * setup, so that only the operation under test is counted. Most tables of cases rebuild the store
 * for each row, which keeps counters, settings and stock from leaking between rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "store/pos_store.h"
#include "support/qstring_print.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::PaymentType;
using models::SaleType;
using models::TableStatus;
using models::Ticket;
using models::TicketStatus;
using models::WhatsAppDeliveryStatus;
using store_test::SeededStore;
using TicketRefusal = store::InMemoryPosStore::TicketRefusal;

// These sentences are compared word for word with both the returned result and the store's status
// line, so a change of wording in the store has to be repeated here. Editing, cancelling and
// paying share one refusal code and are told apart only by their sentence.
const QString kEditRefusal =
    QStringLiteral("Issued receipts cannot be edited. Create a refund or credit note instead.");
const QString kCancelRefusal =
    QStringLiteral("Issued receipts cannot be cancelled. Create a refund or credit note instead.");
const QString kPaymentRefusal =
    QStringLiteral("This ticket is closed for payments because its receipt has been issued.");

// Builds a table that no store knows yet; the caller must insert it. The id doubles as the name.
// Location and branch are both given because the visible tables are filtered by both.
std::shared_ptr<models::DiningTable> diningTable(const QString& id, const QString& locationId,
                                                 const QString& branchId) {
  auto t = std::make_shared<models::DiningTable>();
  t->id = id;
  t->name = id;
  t->locationId = locationId;
  t->branchId = branchId;
  return t;
}

// Options are numbered from 0 and get dearer by 0.25 each: three options of group "g" are "g-0" at
// 0, "g-1" at 0.25 and "g-2" at 0.5. The differing ids and prices let a test tell which option was
// picked.
std::shared_ptr<models::ModifierGroup> group(const QString& id, const QString& name,
                                             int optionCount) {
  auto g = std::make_shared<models::ModifierGroup>();
  g->id = id;
  g->name = name;
  for (int i = 0; i < optionCount; ++i) {
    auto option = std::make_shared<models::ModifierOption>();
    option->id = id + QStringLiteral("-") + QString::number(i);
    option->name = option->id;
    option->priceDelta = 0.25 * i;
    g->options.push_back(option);
  }
  return g;
}

// The price is the full price of the item in this size, not a surcharge. The store turns it into a
// difference: a size of 1.5 on an item of 1.0 becomes an option of 0.5.
std::shared_ptr<models::MenuItemSizeOption> size(const QString& id, double price) {
  auto s = std::make_shared<models::MenuItemSizeOption>();
  s->id = id;
  s->name = id;
  s->price = price;
  return s;
}

// The name differs from the id on purpose, so that a stock movement can be checked for carrying
// the stock item's name ("Stock bun") and not the id from the recipe. Two branches may hold an
// item with the same id, and the branch argument makes such a pair.
std::shared_ptr<models::InventoryItem> stock(
    const QString& id, double onHand, const QString& branchId = QStringLiteral("branch-main")) {
  auto i = std::make_shared<models::InventoryItem>();
  i->id = id;
  i->name = QStringLiteral("Stock ") + id;
  i->branchId = branchId;
  i->onHand = onHand;
  return i;
}

// One line of a recipe. The quantity is for one sold item and is multiplied by the line's quantity
// when stock is deducted: 0.15 on a line of 2 takes 0.3. The id is the link to the stock item, and
// one that matches nothing is allowed.
std::shared_ptr<models::MenuIngredient> ingredient(const QString& inventoryItemId, double quantity,
                                                   double unitCost) {
  auto i = std::make_shared<models::MenuIngredient>();
  i->inventoryItemId = inventoryItemId;
  i->name = inventoryItemId;
  i->quantity = quantity;
  i->unitCost = unitCost;
  return i;
}

// A seeded store with one table on the main location and a taxed burger on the menu.
struct TicketStore : SeededStore {
  // This pointer is the menu's own record, so tests can compare a line's item with it by address
  // to see whether the line still follows the menu or has its own copy.
  std::shared_ptr<models::MenuItem> burger = store_test::menuItem(QStringLiteral("burger"), 5, 2);
  std::shared_ptr<models::DiningTable> table =
      diningTable(QStringLiteral("table-1"), QStringLiteral("loc1"), QStringLiteral("branch-main"));

  // The records go in through the internals and not through menu or table operations, so a test
  // starts with no tickets and the order counter still at 1000. The table's location and branch
  // match the seeded selection, which is what makes it visible.
  TicketStore() {
    store::internals(*store).insert(burger);
    store::internals(*store).insert(table);
  }

  // A change of the burger on the menu.
  void editBurger(const std::function<void(models::MenuItem&)>& edit) {
    // The edit runs inside the store's own update, in place, so lines that point at this record
    // see the new price or recipe at once.
    store->updateRecord(burger, edit);
  }

  // A stored table ticket holding `quantity` burgers, the active ticket.
  std::shared_ptr<const Ticket> orderedTicket(int quantity = 1) {
    // Opening yields a draft; the first added item is what numbers and stores it, so a quantity of
    // 0 would return a ticket that is not stored. Repeated items merge into one line, so two
    // burgers are one line of quantity 2. The checks are EXPECT and not ASSERT because ASSERT
    // cannot be used in a function that returns a value.
    auto t = store->openTicket(table->id);
    for (int i = 0; i < quantity; ++i) EXPECT_TRUE(store->addItem(burger).ok());
    return t;
  }

  // Locks the active ticket as a full payment with e-invoicing on does.
  std::shared_ptr<const Ticket> lockedTicket() {
    // One burger at 5.0, paid in full by card. The lock depends on the automatic e-invoice
    // setting, which is on in a seeded store; a test that turns it off must not use this helper,
    // as its own check of the lock would then fail.
    auto t = orderedTicket();
    EXPECT_TRUE(store->addPayment(PaymentType::card, t->total()).ok());
    EXPECT_TRUE(t->invoiceLocked);
    return t;
  }

  // A draft of the intake, stored as the intake stores it.
  std::shared_ptr<const Ticket> storedDraft(SaleType saleType,
                                            std::optional<QString> tableId = std::nullopt) {
    // Both inner steps need a running transaction, and this one lives until the function returns,
    // which is when the change is committed. Unlike the usual path through the first item, this
    // stores a ticket without lines, and it does not make the ticket the active one.
    auto tx = store->transaction();
    auto t = store::internals(*store)._newOrderDraft(saleType, {.tableId = std::move(tableId)});
    store::internals(*store)._ensureOrderPersisted(t);
    return t;
  }
};

// ------------------------------------------------------------------------------ drafts

TEST(StoreTickets, DraftsCarryTheOpeningContext) {
  TicketStore s;
  // Counter 7 is not the first in the list, so a draft that merely took the first counter would be
  // caught.
  s->updateRecord(s->branches().front(), [](models::RestaurantBranch& b) {
    b.cashCounters = {QStringLiteral("1"), QStringLiteral("7")};
    b.selectedCashCounter = QStringLiteral("7");
  });
  store_test::NotificationLog log(*s);

  auto t = s->openTicket(s.table->id);
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(s->activeTicket(), t);
  // The id is complete while the number is still empty: it already carries the order counter, 1000
  // here, although the counter is neither consumed nor advanced before the ticket is stored.
  EXPECT_TRUE(t->id.startsWith(QStringLiteral("ticket-")));
  EXPECT_TRUE(t->id.endsWith(QStringLiteral("-1000-0"))) << t->id.toStdString();
  EXPECT_EQ(t->number, "");
  EXPECT_EQ(t->openedAt, s.clock->now());
  EXPECT_EQ(t->branchId, "branch-main");
  EXPECT_EQ(t->tableId, s.table->id);
  EXPECT_EQ(t->saleType, SaleType::table);
  EXPECT_EQ(t->cashCounterNumber, "7");
  EXPECT_EQ(t->status, TicketStatus::open);
  EXPECT_FALSE(t->invoiceLocked);
  EXPECT_FALSE(s->isOrderPersisted(*t));

  // Who opened it: the signed-in user, else the first user, else a system user.
  EXPECT_EQ(t->openedBy->id, "system");
  EXPECT_EQ(t->openedBy->name, "System");
  EXPECT_EQ(t->openedBy->pin, "");
  auto first = store_test::user(QStringLiteral("first"), QStringLiteral("p1"));
  auto second = store_test::user(QStringLiteral("second"), QStringLiteral("p2"));
  store::internals(*s).insert(first);
  store::internals(*s).insert(second);
  EXPECT_EQ(s->openQuickSale()->openedBy, first);
  store::internals(*s).setCurrentUser(second);
  EXPECT_EQ(s->openDriveThruSale()->openedBy, second);
  EXPECT_EQ(s->activeTicket()->saleType, SaleType::driveThru);
}

// Opening and closing notify once each because the active ticket changes, yet nothing durable
// does. An abandoned draft therefore burns no order number and leaves the table free.
TEST(StoreTickets, DraftOpenedAndClosedLeavesNoTrace) {
  TicketStore s;
  store_test::NotificationLog log(*s);
  s->openTicket(s.table->id);
  s->closeActiveTicketEditor();
  EXPECT_EQ(log.count(), 2);
  EXPECT_EQ(s->activeTicket(), nullptr);
  EXPECT_TRUE(s->tickets().empty());
  EXPECT_EQ(s->ticketCounter(), 1000);
  EXPECT_EQ(s.table->status, TableStatus::available);
  EXPECT_FALSE(s.table->activeTicketId.has_value());
}

// Both conditions must hold: the branch matches and the status is neither closed nor cancelled.
// Ready counts as still in use. When one fails, the table gets a new draft, recognised by its
// empty number, while the stored ticket stays as it was.
TEST(StoreTickets, OpenTicketTakesOnlyAnOpenStoredTicketOfTheActiveBranch) {
  struct Case {
    const char* name;
    QString branchId;
    TicketStatus status;
    bool reused;
  };
  const Case cases[] = {
      {"open, this branch", QStringLiteral("branch-main"), TicketStatus::open, true},
      {"ready, this branch", QStringLiteral("branch-main"), TicketStatus::ready, true},
      {"open, other branch", QStringLiteral("branch-2"), TicketStatus::open, false},
      {"closed", QStringLiteral("branch-main"), TicketStatus::closed, false},
      {"cancelled", QStringLiteral("branch-main"), TicketStatus::cancelled, false},
  };
  for (const Case& c : cases) {
    TicketStore s;
    auto stored = store_test::ticket(QStringLiteral("t-stored"), c.branchId);
    // Only the ticket is told of the table here; the test does not set the table's own active
    // ticket, so the match is made from the ticket's table id.
    stored->tableId = s.table->id;
    stored->status = c.status;
    store::internals(*s).insert(stored);
    auto opened = s->openTicket(s.table->id);
    EXPECT_EQ(opened == stored, c.reused) << c.name;
    EXPECT_EQ(s->activeTicket(), opened) << c.name;
    if (!c.reused) {
      EXPECT_EQ(opened->number, "") << c.name;
    }
  }
}

// The name comes from the integration when it has one with visible characters; a missing
// integration and a name of blanks both fall back to the manual source. The draft record for the
// online list is tied to storing the ticket, not to opening it, so the list is empty until the
// first item.
TEST(StoreTickets, OnlineSalesNameTheirSourceAndLeaveADraftRecordWhenStored) {
  struct Case {
    const char* name;
    std::shared_ptr<models::ApiIntegration> integration;
    QString source;
  };
  auto named = std::make_shared<models::ApiIntegration>();
  named->name = QStringLiteral("Talabat");
  auto blank = std::make_shared<models::ApiIntegration>();
  blank->name = QStringLiteral("  ");
  const Case cases[] = {{"integration", named, QStringLiteral("Talabat")},
                        {"no integration", nullptr, QStringLiteral("Manual Online")},
                        {"blank name", blank, QStringLiteral("Manual Online")}};
  for (const Case& c : cases) {
    TicketStore s;
    auto t = s->createOnlineSale(c.integration);
    EXPECT_EQ(t->saleType, SaleType::online) << c.name;
    EXPECT_EQ(t->onlineSourceName, c.source) << c.name;
    EXPECT_TRUE(s->onlineOrderDrafts().empty()) << c.name;

    ASSERT_TRUE(s->addItem(s.burger).ok());
    ASSERT_TRUE(s->addItem(s.burger).ok());  // the record is written once, when first stored
    ASSERT_EQ(s->onlineOrderDrafts().size(), 1u) << c.name;
    const auto& draft = *s->onlineOrderDrafts().front();
    EXPECT_TRUE(draft.id.startsWith(QStringLiteral("online-"))) << c.name;
    EXPECT_EQ(draft.source, c.source) << c.name;
    EXPECT_EQ(draft.customerName, c.source + QStringLiteral(" customer")) << c.name;
    EXPECT_EQ(draft.createdAt, s.clock->now()) << c.name;
    // The ticket itself holds two burgers and stands at 10.0 by now, while the record still says
    // 5.0: it is a snapshot taken at the first item and does not follow later edits.
    EXPECT_DOUBLE_EQ(draft.total, 5.0) << c.name;  // the total when stored
  }

  // An intake draft without a source name still names one in its record.
  TicketStore s;
  // This path skips the creation of an online sale, where the source name is normally set on the
  // ticket, so the record has to find a source by itself.
  s.storedDraft(SaleType::online);
  ASSERT_EQ(s->onlineOrderDrafts().size(), 1u);
  EXPECT_EQ(s->onlineOrderDrafts().front()->source, "Manual Online");
  EXPECT_EQ(s->onlineOrderDrafts().front()->customerName, " customer");
}

// ------------------------------------------------------------------- numbering and tables

TEST(StoreTickets, FirstItemNumbersAndStoresTheTicketAndTheTableFollows) {
  // Numbering, storing and marking the table are one operation with one notification, so a screen
  // never sees a stored ticket without its number or a table that lags behind.
  TicketStore s;
  auto t = s->openTicket(s.table->id);
  store_test::NotificationLog log(*s);
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(t->number, "1000");
  EXPECT_EQ(s->ticketCounter(), 1001);
  ASSERT_EQ(s->tickets().size(), 1u);
  // The stored ticket is the very object that was handed out as a draft, so pointers taken before
  // storing stay valid.
  EXPECT_EQ(s->tickets().front(), t);
  EXPECT_EQ(s.table->status, TableStatus::ordered);
  EXPECT_EQ(s.table->activeTicketId, t->id);

  EXPECT_TRUE(s->addItem(s.burger));  // already stored: the number stays
  EXPECT_EQ(t->number, "1000");
  EXPECT_EQ(s->ticketCounter(), 1001);

  // Without an active ticket an item starts a quick sale, with the next number.
  s->closeActiveTicketEditor();
  EXPECT_TRUE(s->addItem(s.burger));
  ASSERT_TRUE(s->activeTicket());
  EXPECT_EQ(s->activeTicket()->saleType, SaleType::quick);
  EXPECT_EQ(s->activeTicket()->number, "1001");
  // The id was built from the counter before it moved on: 1001, then 1 for this second ticket,
  // where the first one of the store ended in 1000 and 0. The counter afterwards stands at 1002.
  EXPECT_TRUE(s->activeTicket()->id.endsWith(QStringLiteral("-1001-1")));
  EXPECT_EQ(s->ticketCounter(), 1002);
}

// The table's status is derived from the ticket: seated for a live ticket without lines, ordered
// once it has lines, available when the ticket is closed or cancelled. The link from the table to
// the ticket goes together with the status.
TEST(StoreTickets, TableStatusFollowsTheTicket) {
  TicketStore s;
  auto t = s.storedDraft(SaleType::table, s.table->id);  // stored without lines
  EXPECT_EQ(s.table->status, TableStatus::seated);
  EXPECT_EQ(s.table->activeTicketId, t->id);

  s->selectTicket(t);
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_EQ(s.table->status, TableStatus::ordered);

  struct Step {
    TicketStatus status;
    TableStatus table;
    bool named;
  };
  // The steps run one after another on the same ticket, so their order matters: the open step
  // after closed shows that a reopened ticket takes its table back, and cancelled then frees it a
  // second time.
  const Step steps[] = {{TicketStatus::ready, TableStatus::ordered, true},
                        {TicketStatus::closed, TableStatus::available, false},
                        {TicketStatus::open, TableStatus::ordered, true},
                        {TicketStatus::cancelled, TableStatus::available, false}};
  for (const Step& step : steps) {
    EXPECT_TRUE(s->updateTicketStatus(t, step.status));
    EXPECT_EQ(s.table->status, step.table) << models::ticketStatusLabel(step.status).toStdString();
    EXPECT_EQ(s.table->activeTicketId.has_value(), step.named);
  }

  // A ticket whose table is gone changes nothing and does not fail.
  const auto tables = s->tables();
  // The list was copied before the loop, so erasing records does not change what is being walked.
  // The status change that follows goes from cancelled to open, which would normally claim the
  // table again, and has to cope with finding none.
  for (const auto& table : tables) store::internals(*s).erase(table);
  ASSERT_TRUE(s->updateTicketStatus(t, TicketStatus::open).ok());
  EXPECT_EQ(t->status, TicketStatus::open);
}

// Emptying an unpaid ticket turns it back into a draft. Its old number is given up for good,
// because the counter only moves on: this ticket had 1000, the quick sale took 1001, so refilling
// gives 1002. That leaves a gap in the numbers rather than a risk of one number on two orders.
TEST(StoreTickets, EmptiedUnpaidTicketLosesItsNumberAndTakesTheNextOneLater) {
  TicketStore s;
  auto t = s.orderedTicket();
  auto other = s->openQuickSale();
  EXPECT_TRUE(s->addItem(s.burger));  // 1001
  s->selectTicket(t);
  store_test::NotificationLog log(*s);

  // Removing the last line takes the ticket off the list, clears its number and frees the table,
  // all within one notification.
  EXPECT_TRUE(s->changeQuantity(t->lines.front(), -1));
  EXPECT_EQ(log.count(), 1);
  EXPECT_TRUE(t->lines.empty());
  EXPECT_FALSE(s->isOrderPersisted(*t));
  ASSERT_EQ(s->tickets().size(), 1u);
  EXPECT_EQ(s->tickets().front(), other);
  EXPECT_EQ(t->number, "");
  EXPECT_EQ(s.table->status, TableStatus::available);
  EXPECT_FALSE(s.table->activeTicketId.has_value());
  EXPECT_EQ(s->activeTicket(), t);  // kept open in the editor as a draft

  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_EQ(t->number, "1002");  // never 1000 again
  EXPECT_EQ(s.table->status, TableStatus::ordered);
}

// A change of quantity finds the ticket by the line it is given and not by what the editor shows.
// The active quick sale is there to be damaged if the two were confused.
TEST(StoreTickets, QuantityToZeroRemovesTheLineFromTheTicketThatHoldsIt) {
  TicketStore s;
  auto tableTicket = s.orderedTicket(2);
  auto line = tableTicket->lines.front();
  auto quick = s->openQuickSale();
  EXPECT_TRUE(s->addItem(s.burger));  // the editor now shows another ticket

  EXPECT_TRUE(s->changeQuantity(line, -1));
  EXPECT_EQ(line->quantity, 1);
  // One is left and three are taken, which gives -2. Anything at or below zero removes the line; a
  // negative quantity is never stored.
  EXPECT_TRUE(s->changeQuantity(line, -3));
  EXPECT_TRUE(tableTicket->lines.empty());
  EXPECT_FALSE(s->isOrderPersisted(*tableTicket));
  EXPECT_EQ(s.table->status, TableStatus::available);
  // The active ticket is not touched.
  EXPECT_EQ(s->activeTicket(), quick);
  EXPECT_EQ(quick->lines.size(), 1u);
  EXPECT_TRUE(s->isOrderPersisted(*quick));

  // A ticket with a payment keeps its place when its last line goes.
  TicketStore p;
  auto paid = p.orderedTicket(2);
  // Money already taken must stay on record, so a ticket with even a small payment (1 of 10 here)
  // is kept on the list with its number when its lines are gone.
  EXPECT_TRUE(p->addPayment(PaymentType::cash, 1));
  EXPECT_TRUE(p->changeQuantity(paid->lines.front(), -2));
  EXPECT_TRUE(paid->lines.empty());
  EXPECT_TRUE(p->isOrderPersisted(*paid));
  EXPECT_EQ(paid->number, "1000");

  // A line that no ticket holds (one the editor still showed after it went) leaves the open
  // ticket alone, even an empty stored one such as an online order that came without items.
  TicketStore e;
  auto empty = e.storedDraft(SaleType::online);
  e->selectTicket(empty);
  // This line belongs to no ticket. The change is accepted and does nothing; were it applied to
  // the active ticket, that ticket would be judged empty and taken off the list.
  auto stray = store_test::line(e.burger, 1);
  EXPECT_TRUE(e->changeQuantity(stray, -1));
  EXPECT_TRUE(e->isOrderPersisted(*empty));
  EXPECT_EQ(empty->number, "1000");
}

TEST(StoreTickets, VisibleTablesAndLocationChoice) {
  TicketStore s;
  auto second = std::make_shared<models::BusinessLocation>();
  second->id = QStringLiteral("loc2");
  second->branchId = QStringLiteral("branch-main");
  auto foreign = std::make_shared<models::BusinessLocation>();
  foreign->id = QStringLiteral("loc-x");
  foreign->branchId = QStringLiteral("branch-2");
  store::internals(*s).insert(second);
  store::internals(*s).insert(foreign);
  auto patio =
      diningTable(QStringLiteral("table-2"), QStringLiteral("loc2"), QStringLiteral("branch-main"));
  auto otherBranch =
      diningTable(QStringLiteral("table-3"), QStringLiteral("loc1"), QStringLiteral("branch-2"));
  store::internals(*s).insert(patio);
  store::internals(*s).insert(otherBranch);

  // Each of the other two tables fails one filter: the patio is in the right branch but at another
  // location, and table-3 is at loc1 but in another branch.
  EXPECT_EQ(s->visibleTables(), store::RecordList<models::DiningTable>{s.table});

  s->openQuickSale();
  store_test::NotificationLog log(*s);
  // Both choices are ignored without a notification, and the open quick sale survives. Only a
  // location of the active branch is accepted.
  s->selectLocation(QStringLiteral("loc-x"));  // another branch's location
  s->selectLocation(QStringLiteral("missing"));
  EXPECT_EQ(log.count(), 0);
  EXPECT_EQ(s->selectedLocationId(), "loc1");
  EXPECT_TRUE(s->activeTicket());

  // A real change of location closes the ticket editor as well as switching the tables, so no
  // ticket is carried along to a location where it was not opened.
  s->selectLocation(QStringLiteral("loc2"));
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(s->selectedLocationId(), "loc2");
  EXPECT_EQ(s->activeTicket(), nullptr);
  EXPECT_EQ(s->visibleTables(), store::RecordList<models::DiningTable>{patio});
}

// --------------------------------------------------------------------------- lines

TEST(StoreTickets, EqualItemsMergeIntoOneLine) {
  // An added item joins an existing line when item, size and manual price agree and the line is
  // neither gifted nor returned. Otherwise it starts a line of its own. The expected quantities
  // are listed in line order, so {2} means merged and {1, 1} means kept apart.
  struct Case {
    const char* name;
    std::function<void(TicketStore&)> act;
    std::vector<int> quantities;
  };
  const auto small = size(QStringLiteral("s"), 4);
  const auto large = size(QStringLiteral("l"), 6);
  const Case cases[] = {
      {"same item twice",
       [](TicketStore& s) {
         EXPECT_TRUE(s->addItem(s.burger));
         EXPECT_TRUE(s->addItem(s.burger));
       },
       {2}},
      {"same size twice",
       [&](TicketStore& s) {
         EXPECT_TRUE(s->addItem(s.burger, std::nullopt, small));
         EXPECT_TRUE(s->addItem(s.burger, std::nullopt, small));
       },
       {2}},
      {"different sizes",
       [&](TicketStore& s) {
         EXPECT_TRUE(s->addItem(s.burger, std::nullopt, small));
         EXPECT_TRUE(s->addItem(s.burger, std::nullopt, large));
       },
       {1, 1}},
      {"different manual prices",
       [](TicketStore& s) {
         // Each manual price becomes an option whose id contains the amount, so 3.0 and 3.5 give
         // lines with different options that cannot merge.
         EXPECT_TRUE(s->addItem(s.burger, 3.0));
         EXPECT_TRUE(s->addItem(s.burger, 3.5));
       },
       {1, 1}},
      {"first line gifted meanwhile",
       [](TicketStore& s) {
         EXPECT_TRUE(s->addItem(s.burger));
         // Merging here would give the second burger away for nothing. The returned case below is
         // alike: a new sale added to a returned line would be counted as money back.
         EXPECT_TRUE(s->toggleGift(s->activeTicket()->lines.front()));
         EXPECT_TRUE(s->addItem(s.burger));
       },
       {1, 1}},
      {"first line returned meanwhile",
       [](TicketStore& s) {
         EXPECT_TRUE(s->addItem(s.burger));
         EXPECT_TRUE(s->toggleReturn(s->activeTicket()->lines.front()));
         EXPECT_TRUE(s->addItem(s.burger));
       },
       {1, 1}},
  };
  for (const Case& c : cases) {
    TicketStore s;
    s->openQuickSale();
    c.act(s);
    std::vector<int> quantities;
    for (const auto& l : s->activeTicket()->lines) quantities.push_back(l->quantity);
    EXPECT_EQ(quantities, c.quantities) << c.name;
  }
}

TEST(StoreTickets, NewLineFields) {
  TicketStore s;
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(s.burger));
  const auto& l = *s->activeTicket()->lines.front();
  EXPECT_TRUE(l.id.startsWith(QStringLiteral("line-")));
  EXPECT_EQ(l.item, s.burger);  // the menu's own item
  EXPECT_EQ(l.quantity, 1);
  EXPECT_TRUE(l.modifiers.empty());
  EXPECT_EQ(l.note, "");
  EXPECT_FALSE(l.sentToKitchen || l.gifted || l.returned);
}

// A default is picked only from a group named exactly "Temperature", case included, with at least
// two options. It is the second option, not the first, so a single option gives no default.
TEST(StoreTickets, DefaultModifiersComeFromATemperatureChoiceOnly) {
  struct Case {
    const char* name;
    QString groupName;
    int options;
    bool hasDefault;
  };
  const Case cases[] = {{"one option", QStringLiteral("Temperature"), 1, false},
                        {"two options", QStringLiteral("Temperature"), 2, true},
                        {"three options", QStringLiteral("Temperature"), 3, true},
                        {"name in lower case", QStringLiteral("temperature"), 3, false},
                        {"other group", QStringLiteral("Sauce"), 3, false}};
  for (const Case& c : cases) {
    TicketStore s;
    auto g = group(QStringLiteral("g"), c.groupName, c.options);
    store::internals(*s).insert(g);
    s.editBurger([](models::MenuItem& m) {
      // The first id matches no group. It is there to show that an unknown id is passed over and
      // the search goes on to the next one.
      m.modifierGroupIds = {QStringLiteral("missing"), QStringLiteral("g")};
    });
    const auto defaults = s->defaultModifiersFor(*s.burger);
    if (c.hasDefault) {
      ASSERT_EQ(defaults.size(), 1u) << c.name;
      EXPECT_EQ(defaults.front(), g->options[1]) << c.name;
    } else {
      EXPECT_TRUE(defaults.empty()) << c.name;
    }
  }
}

// Works through one price: the tea costs 1.0, size big costs 1.5, so the size option adds 0.5; the
// asked 2.5 is then 1.0 above that, which the manual option adds. 1.0 + 0.5 + 1.0 gives the unit
// price of 2.5. The manual option must come last, since its amount depends on the size.
TEST(StoreTickets, SizeAndManualPriceBecomeOptionsThatReachTheAskedPrice) {
  TicketStore s;
  auto item = store_test::menuItem(QStringLiteral("tea"), 1.0, 0);
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(item, 2.5, size(QStringLiteral("big"), 1.5)));
  const auto& l = *s->activeTicket()->lines.front();
  ASSERT_EQ(l.modifiers.size(), 2u);
  EXPECT_EQ(l.modifiers[0]->id, "size-big");
  EXPECT_EQ(l.modifiers[0]->name, "Size: big");
  EXPECT_DOUBLE_EQ(l.modifiers[0]->priceDelta, 0.5);
  // The amount is written with three decimals in both id and name.
  EXPECT_EQ(l.modifiers[1]->id, "manual-price-2.500");
  EXPECT_EQ(l.modifiers[1]->name, "Manual amount 2.500");
  EXPECT_DOUBLE_EQ(l.modifiers[1]->priceDelta, 1.0);
  EXPECT_DOUBLE_EQ(l.unitPrice(), 2.5);

  // A default option comes first and adds its delta on top; a manual price of 0 is none.
  auto temperature = group(QStringLiteral("temp"), QStringLiteral("Temperature"), 2);
  store::internals(*s).insert(temperature);
  auto tempered = store_test::menuItem(QStringLiteral("tea"), 1.0, 0);
  tempered->modifierGroupIds = {QStringLiteral("temp")};
  // Calls the inner step directly, so no ticket or line is involved. The order is default option,
  // then size; the price of 0 adds no third option. The sum would be 1.0 + 0.25 + 0.5 = 1.75, so
  // the default's surcharge is not absorbed by the size price.
  const auto modifiers =
      store::internals(*s)._orderModifiersFor(*tempered, 0.0, size(QStringLiteral("big"), 1.5));
  ASSERT_EQ(modifiers.size(), 2u);
  EXPECT_EQ(modifiers[0], temperature->options[1]);
  EXPECT_EQ(modifiers[1]->id, "size-big");
}

// Turning one mark on clears the other, so a line is never both. Turning the same mark on twice
// clears it, which is the last step. Each toggle notifies once, even when it changes both marks.
TEST(StoreTickets, GiftAndReturnExcludeEachOther) {
  TicketStore s;
  auto t = s.orderedTicket();
  auto l = t->lines.front();
  store_test::NotificationLog log(*s);
  EXPECT_TRUE(s->toggleGift(l));
  EXPECT_TRUE(l->gifted);
  EXPECT_TRUE(s->toggleReturn(l));
  EXPECT_TRUE(l->returned);
  EXPECT_FALSE(l->gifted);
  EXPECT_TRUE(s->toggleGift(l));
  EXPECT_TRUE(l->gifted);
  EXPECT_FALSE(l->returned);
  EXPECT_TRUE(s->toggleGift(l));
  EXPECT_FALSE(l->gifted || l->returned);
  EXPECT_EQ(log.count(), 4);
}

// ------------------------------------------------------------------------- money rules

TEST(StoreTickets, MoneyRulesAndPaymentsCutToTheBalance) {
  // Two lines: 2 burgers at 5.0 and 1 drink at 2.0, both taxed 10 %.
  struct Case {
    // How the totals come about: the lines are 10 + 2 = 12, with tax 13.2. A gifted line counts
    // for nothing, tax included: 2 × 1.1 = 2.2. A returned line is subtracted with its tax: 11 -
    // 2.2 = 8.8. Service charge and discount are added and subtracted after tax. "Everything" is
    // 11 + 1 - 0.5 = 11.5.
    const char* name;
    std::function<void(Ticket&)> edit;
    double total;
  };
  const Case cases[] = {
      {"plain", [](Ticket&) {}, 13.2},
      {"burgers gifted", [](Ticket& t) { t.lines[0]->gifted = true; }, 2.2},
      {"drink returned", [](Ticket& t) { t.lines[1]->returned = true; }, 8.8},
      {"service charge, untaxed", [](Ticket& t) { t.serviceCharge = 1.5; }, 14.7},
      {"discount, untaxed", [](Ticket& t) { t.discount = 3.2; }, 10.0},
      {"everything",
       [](Ticket& t) {
         t.lines[1]->gifted = true;
         t.serviceCharge = 1;
         t.discount = 0.5;
       },
       11.5},
  };
  for (const Case& c : cases) {
    TicketStore s;
    // The rate on an item is a fraction, 0.1 for 10 %. It is set before the ticket is opened, so
    // that the price the payments are cut to already includes the tax.
    s.editBurger([](models::MenuItem& m) { m.taxRate = 0.1; });
    auto drink = store_test::menuItem(QStringLiteral("drink"), 2, 0, 0.1);
    auto t = s.orderedTicket(2);
    ASSERT_TRUE(s->addItem(drink).ok());
    s->updateRecord(t, c.edit);
    EXPECT_NEAR(t->total(), c.total, 1e-9) << c.name;

    // Card cannot overpay: the amount is cut to the balance, in two steps.
    ASSERT_TRUE(s->addPayment(PaymentType::card, 1).ok());
    // For the plain case 100 is cut to 13.2 - 1 = 12.2. The tendered amount is cut along with it
    // and no change is due, as a card pays exactly what is charged.
    ASSERT_TRUE(s->addPayment(PaymentType::card, 100).ok());
    ASSERT_EQ(t->payments.size(), 2u) << c.name;
    EXPECT_DOUBLE_EQ(t->payments[0]->amount, 1) << c.name;
    // Compared with a tolerance because the total is a sum of binary fractions; 13.2 - 1 need not
    // equal 12.2 to the last bit.
    EXPECT_NEAR(t->payments[1]->amount, c.total - 1, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(t->payments[1]->tenderedAmount, t->payments[1]->amount) << c.name;
    EXPECT_EQ(t->payments[1]->changeDue, 0) << c.name;
    // The stock step counts as done even though these items have no recipe. The flag says that the
    // ticket was settled, not that stock moved.
    EXPECT_TRUE(t->stockDeducted) << c.name;
    EXPECT_EQ(t->status, TicketStatus::open) << c.name;  // paying never closes
  }
}

// The amount is first cut to the balance. Only cash keeps a tendered amount, and one below the
// amount is raised to it, so change is never negative. The first case: 10 is cut to 7.5, 20 was
// handed over, so the change is 20 - 7.5 = 12.5.
TEST(StoreTickets, TenderedAmountAndChange) {
  struct Case {
    const char* name;
    PaymentType type;
    double amount;
    std::optional<double> tendered;
    double paidAmount, paidTendered, change;
  };
  // Each on a fresh balance of 7.5.
  const Case cases[] = {
      {"cash above the balance with tendered", PaymentType::cash, 10, 20, 7.5, 20, 12.5},
      {"card above the balance", PaymentType::card, 10, std::nullopt, 7.5, 7.5, 0},
      {"card ignores a tendered amount", PaymentType::card, 5, 20, 5, 5, 0},
      {"voucher ignores a tendered amount", PaymentType::voucher, 5, 20, 5, 5, 0},
      {"cash without tendered", PaymentType::cash, 5, std::nullopt, 5, 5, 0},
      {"cash tendered below the amount", PaymentType::cash, 5, 3, 5, 5, 0},
      {"cash tendered exactly", PaymentType::cash, 7.5, 7.5, 7.5, 7.5, 0},
  };
  for (const Case& c : cases) {
    TicketStore s;
    s.editBurger([](models::MenuItem& m) { m.price = 7.5; });
    auto t = s.orderedTicket();
    ASSERT_TRUE(s->addPayment(c.type, c.amount, c.tendered).ok());
    ASSERT_EQ(t->payments.size(), 1u) << c.name;
    const auto& p = *t->payments.front();
    EXPECT_TRUE(p.id.startsWith(QStringLiteral("pay-"))) << c.name;
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_DOUBLE_EQ(p.amount, c.paidAmount) << c.name;
    EXPECT_DOUBLE_EQ(p.tenderedAmount, c.paidTendered) << c.name;
    EXPECT_DOUBLE_EQ(p.changeDue, c.change) << c.name;
    EXPECT_EQ(p.paidAt, s.clock->now()) << c.name;
  }
}

// These calls succeed without doing anything: no payment, no notification and no new status line.
// That sets them apart from a refusal, which returns an error and notifies.
TEST(StoreTickets, PaymentsThatDoNothing) {
  struct Case {
    const char* name;
    std::function<void(TicketStore&)> setUp;
    double amount;
  };
  // Every ordered comparison with NaN is false, so a plain test for "zero or less" lets it
  // through. It needs a case of its own, as a NaN payment would spoil the balance for good.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no active ticket", [](TicketStore& s) { s->closeActiveTicketEditor(); }, 5},
      {"zero", [](TicketStore&) {}, 0},
      {"negative", [](TicketStore&) {}, -5},
      {"not a number", [](TicketStore&) {}, nan},
      {"already paid",
       [](TicketStore& s) {
         // Stays unlocked.
         s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = false; });
         // With e-invoicing on, this payment would lock the ticket and the next one would be
         // refused with a status line. Turning it off first leaves a ticket that is paid but open,
         // which is the state this case is about.
         ASSERT_TRUE(s->addPayment(PaymentType::cash, 5).ok());
       },
       5},
      {"nothing to pay",
       [](TicketStore& s) { ASSERT_TRUE(s->toggleGift(s->activeTicket()->lines.front()).ok()); },
       5},
  };
  for (const Case& c : cases) {
    TicketStore s;
    auto t = s.orderedTicket();
    c.setUp(s);
    // Counted after the setup, because the case that is already paid starts with one payment.
    const std::size_t payments = t->payments.size();
    const QString status = s->settings().backupStatus;
    store_test::NotificationLog log(*s);
    EXPECT_TRUE(s->addPayment(PaymentType::cash, c.amount, 50.0).ok()) << c.name;
    EXPECT_EQ(log.count(), 0) << c.name;
    EXPECT_EQ(t->payments.size(), payments) << c.name;
    EXPECT_EQ(s->settings().backupStatus, status) << c.name;
  }
}

// A remainder of up to 0.001 is treated as paid, so rounding cannot leave a ticket open over an
// amount nobody can pay. 7.5005 - 7.5 leaves 0.0005 and settles; 7.502 - 7.5 leaves 0.002 and does
// not.
TEST(StoreTickets, AThousandthLeftCountsAsPaidInFull) {
  struct Case {
    const char* name;
    double price;
    double pay;
    bool full;
  };
  const Case cases[] = {{"0.0005 left", 7.5005, 7.5, true},
                        {"exactly paid", 7.5, 7.5, true},
                        {"0.002 left", 7.502, 7.5, false},
                        {"half paid", 7.5, 3.75, false}};
  for (const Case& c : cases) {
    TicketStore s;
    // The route has to include reception, or a full payment would queue no receipt and the print
    // check could not tell full from partial.
    s->updateSettings([](models::PosSettings& st) {
      st.salePrintRoutes[SaleType::table] = models::PrintRoute::reception;
    });
    s.editBurger([&c](models::MenuItem& m) {
      m.price = c.price;
      m.ingredients = {ingredient(QStringLiteral("bun"), 1, 0.1)};
    });
    store::internals(*s).insert(stock(QStringLiteral("bun"), 10));
    auto t = s.orderedTicket();
    ASSERT_TRUE(s->addPayment(PaymentType::card, c.pay).ok());
    // All effects of settling switch together: stock goes from 10 to 9, the ticket is locked and
    // one receipt is queued. A partial payment causes none of them. In both cases the ticket stays
    // open and the table occupied, since closing is a separate step.
    EXPECT_EQ(t->stockDeducted, c.full) << c.name;
    EXPECT_DOUBLE_EQ(s->inventory().front()->onHand, c.full ? 9 : 10) << c.name;
    EXPECT_EQ(t->invoiceLocked, c.full) << c.name;
    EXPECT_EQ(s->printJobs().size(), c.full ? 1u : 0u) << c.name;
    EXPECT_EQ(t->status, TicketStatus::open) << c.name;
    EXPECT_EQ(s.table->status, TableStatus::ordered) << c.name;
  }
}

// Printing at reception is what matters: "both" includes it, "kitchen" and "none" do not. The
// payment itself is a full one, 5 for one burger, so the route alone decides.
TEST(StoreTickets, ReceiptIsQueuedOnlyWhenTheRouteIncludesReception) {
  struct Case {
    models::PrintRoute route;
    std::size_t receipts;
  };
  const Case cases[] = {{models::PrintRoute::reception, 1},
                        {models::PrintRoute::both, 1},
                        {models::PrintRoute::kitchen, 0},
                        {models::PrintRoute::none, 0}};
  for (const Case& c : cases) {
    TicketStore s;
    s->updateSettings(
        [&c](models::PosSettings& st) { st.salePrintRoutes[SaleType::table] = c.route; });
    auto t = s.orderedTicket();
    store_test::NotificationLog log(*s);
    ASSERT_TRUE(s->addPayment(PaymentType::card, 5).ok());
    ASSERT_EQ(s->printJobs().size(), c.receipts);
    if (c.receipts) {
      EXPECT_EQ(s->printJobs().front()->type, models::PrintJobType::receipt);
      EXPECT_EQ(s->printJobs().front()->title, "Receipt 1000");
    }
    EXPECT_EQ(log.count(), 1);  // the payment's one notification covers its receipt
  }
}

// A random source that also notes what the store looks like when the e-invoice draws its UUID.
class WatchingRandom final : public core::SecureRandom {
 public:
  // Left empty, the source simply returns its fixed value, so it can be installed before there is
  // anything to watch.
  std::function<void()> onFirstDraw;
  std::uint32_t bounded(std::uint32_t bound) override {
    // The callback is taken out before it is run. It therefore fires once, even if the callback
    // itself led to another draw. The result is the same on every call and stays below the bound,
    // which must not be 0.
    if (onFirstDraw) std::exchange(onFirstDraw, nullptr)();
    return 7 % bound;
  }
};

// Records the state of the ticket at two moments inside one payment. The order is: payment
// recorded, stock deducted, e-invoice made, receipt queued, WhatsApp receipt marked, and last the
// notification. A listener that reads the store on that signal then finds the finished state.
TEST(StoreTickets, SettlingPaymentRunsItsStepsInOrder) {
  TicketStore s;
  auto random = std::make_shared<WatchingRandom>();
  // Replaces the store that the fixture built, since the random source can only be given at
  // creation. The clock is passed on, so time checks against the fixture still hold.
  s.store = store::InMemoryPosStore::seeded({.clock = s.clock, .ids = nullptr, .random = random});
  // The burger and the table go into the new store; the burger with its recipe.
  s.burger->ingredients = {ingredient(QStringLiteral("bun"), 1, 0.1)};
  store::internals(*s).insert(s.burger);
  store::internals(*s).insert(s.table);
  s->updateSettings([](models::PosSettings& st) {
    st.whatsAppNotificationsEnabled = true;
    st.whatsAppSendReceiptAfterPayment = true;
  });
  store::internals(*s).insert(stock(QStringLiteral("bun"), 10));
  auto t = s.orderedTicket();
  // The number has enough digits and consent is given, so the receipt notice really is due;
  // otherwise its status could not show when that step runs.
  s->updateTicketWhatsApp(t, true, QStringLiteral("+968 9123 4567"));

  struct Seen {
    const char* when;
    bool deducted;
    bool invoiced;
    std::size_t printJobs;
    WhatsAppDeliveryStatus receiptNotice;
    std::size_t payments;
  };
  std::vector<Seen> seen;
  auto look = [&](const char* when) {
    seen.push_back({when, t->stockDeducted, !t->invoiceUuid.isEmpty(), s->printJobs().size(),
                    t->receiptNotificationStatus, t->payments.size()});
  };
  // Set at the very end of the setup, because the callback is used up by the first draw, whatever
  // causes it. Connecting to the signal just as late keeps the notifications of the setup out of
  // the list.
  random->onFirstDraw = [&] { look("e-invoice"); };
  QObject::connect(s.store.get(), &store::InMemoryPosStore::changed, [&] { look("notify"); });

  ASSERT_TRUE(s->addPayment(PaymentType::cash, 5, 5.0).ok());

  const auto waiting = WhatsAppDeliveryStatus::waitingForConnection;
  const auto notRequested = WhatsAppDeliveryStatus::notRequested;
  // Exactly two looks. A third would mean that a step inside the payment, such as queuing the
  // receipt, sent a notification of its own.
  ASSERT_EQ(seen.size(), 2u);
  // The stock is deducted before the e-invoice is made, and the receipt queued after it ...
  EXPECT_STREQ(seen[0].when, "e-invoice");
  EXPECT_TRUE(seen[0].deducted);
  EXPECT_EQ(seen[0].printJobs, 0u);
  EXPECT_EQ(seen[0].payments, 1u);
  EXPECT_EQ(seen[0].receiptNotice, notRequested);
  // ... and the one notification comes when all is done: the receipt queued (it does not notify
  // on its own) and the WhatsApp receipt marked.
  EXPECT_STREQ(seen[1].when, "notify");
  EXPECT_TRUE(seen[1].invoiced);
  EXPECT_EQ(seen[1].printJobs, 1u);
  EXPECT_EQ(seen[1].receiptNotice, waiting);
  EXPECT_EQ(t->receiptNotificationQueuedAt, s.clock->now());
  // The receipt text is made when the job is queued, so it has to come after the payment was
  // recorded in order to show it.
  EXPECT_TRUE(s->printJobs().front()->content.contains(QStringLiteral("Paid")));
}

// ---------------------------------------------------------------- locked tickets and status

TEST(StoreTickets, LockedTicketsRefuseEditsWithAStatusLineAndANotification) {
  // Each case tries one change on a ticket locked by full payment. All of them must give the same
  // refusal code and leave the ticket alone, but they still notify, because the sentence appears
  // in the status line.
  struct Case {
    const char* name;
    std::function<core::Result<>(TicketStore&, const std::shared_ptr<const Ticket>&)> act;
    QString sentence;
  };
  const Case cases[] = {
      {"add item", [](TicketStore& s, const auto&) { return s->addItem(s.burger); }, kEditRefusal},
      {"more", [](TicketStore& s, const auto& t) { return s->changeQuantity(t->lines[0], 1); },
       kEditRefusal},
      {"to zero", [](TicketStore& s, const auto& t) { return s->changeQuantity(t->lines[0], -1); },
       kEditRefusal},
      {"gift", [](TicketStore& s, const auto& t) { return s->toggleGift(t->lines[0]); },
       kEditRefusal},
      {"return", [](TicketStore& s, const auto& t) { return s->toggleReturn(t->lines[0]); },
       kEditRefusal},
      {"cancel",
       [](TicketStore& s, const auto& t) {
         return s->updateTicketStatus(t, TicketStatus::cancelled);
       },
       kCancelRefusal},
      {"payment", [](TicketStore& s, const auto&) { return s->addPayment(PaymentType::cash, 1); },
       kPaymentRefusal},
  };
  for (const Case& c : cases) {
    TicketStore s;
    auto t = s.lockedTicket();
    // Copying the ticket copies the pointers to its lines, not the lines. A change to a line would
    // show in this copy as well, so the line is copied by value next to it and used for the line
    // checks.
    const Ticket before = *t;
    const auto line = *t->lines[0];
    store_test::NotificationLog log(*s);
    const core::Result<> result = c.act(s, t);
    EXPECT_TRUE(result.refusedFor(TicketRefusal::kTicketLocked)) << c.name;
    EXPECT_EQ(result.sentence(), c.sentence) << c.name;
    EXPECT_EQ(s->settings().backupStatus, c.sentence) << c.name;
    ASSERT_EQ(log.count(), 1) << c.name;
    // The refusal tells of the status line, and of no ticket.
    EXPECT_TRUE(log.seen[0].change.touches(store::RecordKind::statusLine)) << c.name;
    EXPECT_FALSE(log.seen[0].change.touches(store::RecordKind::ticket)) << c.name;
    ASSERT_EQ(t->lines.size(), 1u) << c.name;
    EXPECT_EQ(t->lines[0]->quantity, line.quantity) << c.name;
    EXPECT_EQ(t->lines[0]->gifted, line.gifted) << c.name;
    EXPECT_EQ(t->lines[0]->returned, line.returned) << c.name;
    EXPECT_EQ(t->payments.size(), before.payments.size()) << c.name;
    EXPECT_EQ(t->status, before.status) << c.name;
    EXPECT_TRUE(s->isOrderPersisted(*t)) << c.name;
  }

  // Closing stays possible.
  TicketStore s;
  auto t = s.lockedTicket();
  // The lock guards the contents of the issued receipt, not the ticket's way through the shop: a
  // locked ticket can be closed, which also empties the editor.
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed).ok());
  EXPECT_EQ(t->status, TicketStatus::closed);
  EXPECT_EQ(s->activeTicket(), nullptr);
}

// There are two moments at which an invoice can be prepared: on full payment, and on closing for a
// ticket that was paid while the setting was off. This test takes the second.
TEST(StoreTickets, ClosingAPaidTicketPreparesItsEInvoiceOnce) {
  TicketStore s;
  s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = false; });
  auto t = s.orderedTicket();
  ASSERT_TRUE(s->addPayment(PaymentType::cash, 5).ok());
  EXPECT_FALSE(t->invoiceLocked);  // paid while e-invoicing was off

  s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = true; });
  store_test::NotificationLog log(*s);
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed));
  EXPECT_EQ(log.count(), 1);
  EXPECT_TRUE(t->invoiceLocked);
  EXPECT_EQ(t->invoiceSequence, 1);
  EXPECT_EQ(s->activeTicket(), nullptr);
  const QString uuid = t->invoiceUuid;

  // A locked ticket may be reopened and closed again. The second closing finds the invoice and
  // keeps its UUID; a new one would give a single sale two invoices.
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::open));
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed));
  EXPECT_EQ(t->invoiceUuid, uuid);

  EXPECT_TRUE(
      s->updateTicketStatus(t, TicketStatus::cancelled).refusedFor(TicketRefusal::kTicketLocked));
  EXPECT_EQ(s->settings().backupStatus, kCancelRefusal);
  EXPECT_EQ(t->status, TicketStatus::closed);

  // Closing an unpaid ticket prepares nothing and keeps it open to cancelling; a ticket that
  // is not the active one leaves the editor alone.
  TicketStore u;
  auto unpaid = u.orderedTicket();
  auto other = u->openQuickSale();
  // Here the active ticket is the quick sale, so closing the other one must not close the editor.
  // Without an invoice there is no lock, and the closed ticket can still be cancelled.
  EXPECT_TRUE(u->updateTicketStatus(unpaid, TicketStatus::closed));
  EXPECT_FALSE(unpaid->invoiceLocked);
  EXPECT_EQ(u->activeTicket(), other);
  EXPECT_TRUE(u->updateTicketStatus(unpaid, TicketStatus::cancelled));
  EXPECT_EQ(unpaid->status, TicketStatus::cancelled);
  EXPECT_TRUE(u->isOrderPersisted(*unpaid));  // cancelled tickets stay listed
}

// ------------------------------------------------------------------------------- stock

TEST(StoreTickets, IngredientDeduction) {
  // One ticket that covers each way a line can act on stock: a normal sale takes ingredients out,
  // a return puts them back, and a gift still takes them out because the food is made.
  TicketStore s;
  auto fries = store_test::menuItem(QStringLiteral("fries"), 2, 0);
  auto soup = store_test::menuItem(QStringLiteral("soup"), 3, 0);
  // "gone" has no stock item. It is passed over without a movement and must not keep the patty
  // after it from being deducted.
  s.editBurger([](models::MenuItem& m) {
    m.ingredients = {ingredient(QStringLiteral("bun"), 1, 0.1),
                     ingredient(QStringLiteral("gone"), 1, 0.1),
                     ingredient(QStringLiteral("patty"), 0.15, 1.2)};
  });
  fries->ingredients = {ingredient(QStringLiteral("potato"), 0.2, 0.5)};
  soup->ingredients = {ingredient(QStringLiteral("patty"), 1, 1.2)};
  // The patty of the other branch goes in first, so a search by id alone would find it before the
  // right one. The order here is also the order in which the stock is checked further down.
  for (const auto& item : {stock(QStringLiteral("patty"), 5, QStringLiteral("branch-2")),
                           stock(QStringLiteral("bun"), 20), stock(QStringLiteral("patty"), 5),
                           stock(QStringLiteral("potato"), 4)}) {
    store::internals(*s).insert(item);
  }
  auto t = s.orderedTicket(2);
  ASSERT_TRUE(s->addItem(fries).ok());
  ASSERT_TRUE(s->addItem(soup).ok());
  ASSERT_TRUE(s->toggleReturn(t->lines[1]).ok());  // fries come back
  ASSERT_TRUE(s->toggleGift(t->lines[2]).ok());    // the soup is on the house, and still made

  // The step, in the transaction of the operation that takes it.
  const auto deduct = [&s, &t] {
    auto tx = s->transaction();
    // Editing through the transaction gives a writable ticket and puts it into the same commit as
    // the stock items and movements.
    store::internals(*s)._deductTicketIngredients(tx.edit(t));
  };
  store_test::CommitLog commits(*s);
  deduct();
  EXPECT_TRUE(t->stockDeducted);
  EXPECT_DOUBLE_EQ(s->inventory()[0]->onHand, 5);  // other branch untouched
  EXPECT_DOUBLE_EQ(s->inventory()[1]->onHand, 18);
  // Two burgers take 2 × 0.15 = 0.3 and the soup takes 1, so 3.7 remain. The bun goes from 20 to
  // 18, and the returned fries lift the potatoes from 4 to 4.2.
  EXPECT_DOUBLE_EQ(s->inventory()[2]->onHand, 5 - 0.3 - 1);
  EXPECT_DOUBLE_EQ(s->inventory()[3]->onHand, 4.2);

  struct Expected {
    QString itemName;
    models::StockMovementType type;
    double quantity;
    double unitCost;
    QString note;
    QString lineId;
    QString stockId;
  };
  using models::StockMovementType;
  // A movement's sign follows its direction: negative when stock goes out, positive for a return.
  // The quantity is the recipe's times the line's, such as -0.3 for the patties, and the unit cost
  // comes from the recipe.
  const Expected expected[] = {
      // newest first
      {QStringLiteral("Stock patty"), StockMovementType::adjustmentOut, -1, 1.2,
       QStringLiteral("Auto deduction from order 1000 - soup"), t->lines[2]->id,
       QStringLiteral("patty")},
      {QStringLiteral("Stock potato"), StockMovementType::adjustmentIn, 0.2, 0.5,
       QStringLiteral("Return/exchange from order 1000 - fries"), t->lines[1]->id,
       QStringLiteral("potato")},
      {QStringLiteral("Stock patty"), StockMovementType::adjustmentOut, -0.3, 1.2,
       QStringLiteral("Auto deduction from order 1000 - burger"), t->lines[0]->id,
       QStringLiteral("patty")},
      {QStringLiteral("Stock bun"), StockMovementType::adjustmentOut, -2, 0.1,
       QStringLiteral("Auto deduction from order 1000 - burger"), t->lines[0]->id,
       QStringLiteral("bun")},
  };
  ASSERT_EQ(s->stockMovements().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& m = *s->stockMovements()[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.note.toStdString());
    EXPECT_EQ(m.itemName, e.itemName);
    EXPECT_EQ(m.type, e.type);
    EXPECT_DOUBLE_EQ(m.quantity, e.quantity);
    EXPECT_DOUBLE_EQ(m.unitCost, e.unitCost);
    EXPECT_EQ(m.note, e.note);
    EXPECT_EQ(m.createdAt, s.clock->now());
    EXPECT_EQ(m.branchId, "branch-main");
    EXPECT_TRUE(m.id.startsWith(QStringLiteral("stock-")));
    // Line id and stock id together tell apart the two movements of one line (bun and patty) as
    // well as the two movements of the patty (burger and soup).
    EXPECT_TRUE(m.id.endsWith(QStringLiteral("-") + e.lineId + QStringLiteral("-") + e.stockId))
        << m.id.toStdString();
  }
  // One commit: the ticket, the three stock items of this branch and their four movements.
  ASSERT_EQ(commits.commits.size(), 1u);
  const store::StoreChange& change = commits.commits[0];
  EXPECT_EQ(change.ids(store::RecordKind::ticket), QStringList{t->id});
  // The patty is moved by two lines but is listed once, so three stock items stand against four
  // movements.
  EXPECT_EQ(
      change.ids(store::RecordKind::inventoryItem),
      (QStringList{QStringLiteral("bun"), QStringLiteral("patty"), QStringLiteral("potato")}));
  EXPECT_EQ(change.ids(store::RecordKind::stockMovement, store::ChangeAction::added).size(), 4);

  // Once per ticket, whatever changes later.
  s->updateRecord(t, [](Ticket& r) { r.lines[0]->quantity = 10; });
  deduct();
  EXPECT_EQ(s->stockMovements().size(), std::size(expected));
  EXPECT_DOUBLE_EQ(s->inventory()[1]->onHand, 18);
}

// ----------------------------------------------------------------------------- WhatsApp

TEST(StoreTickets, PlausibleWhatsAppNumbers) {
  struct Case {
    QString number;
    bool plausible;
  };
  // The rule counts digits and ignores signs, blanks and hyphens; 8 to 15 digits pass. The cases
  // sit on both edges: 7 and 8, 15 and 16. Full-width or Arabic digits are not counted, though
  // Qt's own digit test would accept them.
  const Case cases[] = {{QStringLiteral("+968 9123-4567"), true},  // 11 digits
                        {QStringLiteral("1234567"), false},
                        {QStringLiteral("12345678"), true},
                        {QStringLiteral("123456789012345"), true},
                        {QStringLiteral("1234567890123456"), false},
                        {QStringLiteral("٩٦٨٩١٢٣٤٥٦٧"), false},  // only ASCII digits count
                        {QString(), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(store::StoreInternals::_isPlausibleWhatsAppNumber(c.number), c.plausible)
        << c.number.toStdString();
  }
}

TEST(StoreTickets, WhatsAppConsent) {
  TicketStore s;
  auto t = s.orderedTicket();
  s->updateTicketWhatsApp(t, true, QStringLiteral("  +968 9123 4567 "));
  EXPECT_EQ(t->whatsAppNumber, "+968 9123 4567");
  EXPECT_TRUE(t->whatsAppConsent);
  EXPECT_EQ(t->whatsAppConsentAt, s.clock->now());
  EXPECT_EQ(t->whatsAppConsentSource, "pos_ticket");

  // Gives both notices a status and a time, so that withdrawing consent has something to clear.
  // Sent and waiting are both reset, so the reset does not depend on how far a notice had come.
  s->updateRecord(t, [&s](Ticket& r) {
    r.readyNotificationStatus = WhatsAppDeliveryStatus::sent;
    r.readyNotificationQueuedAt = s.clock->now();
    r.receiptNotificationStatus = WhatsAppDeliveryStatus::waitingForConnection;
    r.receiptNotificationQueuedAt = s.clock->now();
  });
  store_test::NotificationLog log(*s);
  // The number is stored as typed even without consent and even though it is too short to be
  // reached. Its length matters only when a notice is to be queued.
  s->updateTicketWhatsApp(t, false, QStringLiteral("99"));
  EXPECT_EQ(log.count(), 1);
  EXPECT_EQ(t->whatsAppNumber, "99");
  EXPECT_FALSE(t->whatsAppConsent);
  EXPECT_FALSE(t->whatsAppConsentAt.has_value());
  EXPECT_EQ(t->whatsAppConsentSource, "");
  EXPECT_EQ(t->readyNotificationStatus, WhatsAppDeliveryStatus::notRequested);
  EXPECT_FALSE(t->readyNotificationQueuedAt.has_value());
  EXPECT_EQ(t->receiptNotificationStatus, WhatsAppDeliveryStatus::notRequested);
  EXPECT_FALSE(t->receiptNotificationQueuedAt.has_value());

  // Consent without a number is none.
  s->updateTicketWhatsApp(t, true, QStringLiteral("   "));
  EXPECT_FALSE(t->whatsAppConsent);
  EXPECT_FALSE(t->whatsAppConsentAt.has_value());
  EXPECT_EQ(t->whatsAppConsentSource, "");
}

// A notice that is due ends either as waiting or as not requested, depending on whether the guest
// can be reached. The setting for automatic notices decides earlier whether a change to ready
// considers one at all, and a direct request goes round that setting, but not round the check of
// the number.
TEST(StoreTickets, ReadyNotices) {
  struct Case {
    const char* name;
    bool notificationsOn;
    bool autoReady;
    QString number;
    bool forced;
    WhatsAppDeliveryStatus status;
  };
  const auto waiting = WhatsAppDeliveryStatus::waitingForConnection;
  const auto notRequested = WhatsAppDeliveryStatus::notRequested;
  // Starting from "failed" separates two outcomes that would look alike from the default: a status
  // set to not requested, and a status that nobody wrote.
  const auto untouched = WhatsAppDeliveryStatus::failed;  // the status each case starts from
  const QString good = QStringLiteral("+968 9123 4567");
  const Case cases[] = {
      {"automatic", true, true, good, false, waiting},
      {"number too short", true, true, QStringLiteral("1234567"), false, notRequested},
      {"notifications off", false, true, good, false, notRequested},
      {"automatic notices off", true, false, good, false, untouched},
      {"forced while automatic notices are off", true, false, good, true, waiting},
      {"forced, number too short", true, false, QStringLiteral("1234567"), true, notRequested},
  };
  for (const Case& c : cases) {
    TicketStore s;
    s->updateSettings([&c](models::PosSettings& st) {
      st.whatsAppNotificationsEnabled = c.notificationsOn;
      st.whatsAppAutoNotifyWhenReady = c.autoReady;
    });
    auto t = s.orderedTicket();
    s->updateTicketWhatsApp(t, true, c.number);
    s->updateRecord(t, [untouched](Ticket& r) { r.readyNotificationStatus = untouched; });
    store_test::NotificationLog log(*s);
    if (c.forced) {
      // Asks for the notice directly and leaves the ticket's own status alone, while the other
      // branch reaches it through the change to ready. Both must notify just once.
      s->queueWhatsAppReadyNotification(t);
    } else {
      EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::ready));
    }
    EXPECT_EQ(log.count(), 1) << c.name;
    EXPECT_EQ(t->readyNotificationStatus, c.status) << c.name;
    // The queue time goes with the waiting status; a notice that could not be queued has none.
    EXPECT_EQ(t->readyNotificationQueuedAt.has_value(), c.status == waiting) << c.name;
  }
}

// The receipt notice belongs to full payment. The burger costs 5: the first 2 leave the notice
// alone, and the next 3 settle the ticket and mark it, provided that the setting is on and the
// guest agreed.
TEST(StoreTickets, ReceiptNoticeNeedsTheSettingAndAReachableGuest) {
  struct Case {
    const char* name;
    bool sendReceipt;
    bool consent;
    WhatsAppDeliveryStatus status;
  };
  const Case cases[] = {
      {"on, consented", true, true, WhatsAppDeliveryStatus::waitingForConnection},
      {"setting off", false, true, WhatsAppDeliveryStatus::notRequested},
      {"no consent", true, false, WhatsAppDeliveryStatus::notRequested},
  };
  for (const Case& c : cases) {
    TicketStore s;
    s->updateSettings([&c](models::PosSettings& st) {
      st.whatsAppNotificationsEnabled = true;
      st.whatsAppSendReceiptAfterPayment = c.sendReceipt;
    });
    auto t = s.orderedTicket();
    s->updateTicketWhatsApp(t, c.consent, QStringLiteral("+968 9123 4567"));
    EXPECT_TRUE(s->addPayment(PaymentType::cash, 2));
    EXPECT_EQ(t->receiptNotificationStatus, WhatsAppDeliveryStatus::notRequested) << c.name;
    EXPECT_TRUE(s->addPayment(PaymentType::cash, 3));
    EXPECT_EQ(t->receiptNotificationStatus, c.status) << c.name;
  }
}

}  // namespace

// -------------------------------------------------------------------- items as sold, mends

namespace {

// An update of a menu item takes a whole set of details. Category, name and cost are copied from
// the current item so that the price is the one thing that changes.
store::InMemoryPosStore::MenuItemDetails detailsWithPrice(const models::MenuItem& item,
                                                          double price) {
  store::InMemoryPosStore::MenuItemDetails d;
  d.categoryId = item.categoryId;
  d.name = item.name;
  d.price = price;
  d.cost = item.cost;
  return d;
}

}  // namespace

// A line follows the menu until its ticket has a payment or an invoice. From then on it points at
// a copy of the item as sold, so later edits of price and tax cannot alter what the guest has
// already paid for.
TEST(StoreTickets, PriceAndTaxEditsReachOnlyTicketsWithoutPaymentOrInvoice) {
  TicketStore s;
  auto invoiced = s.lockedTicket();  // paid 5.000 in full, e-invoice prepared
  auto partly = s->openQuickSale();
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_TRUE(s->addPayment(PaymentType::cash, 2));
  auto unpaid = s->openQuickSale();
  EXPECT_TRUE(s->addItem(s.burger));
  // Two settled tickets of an unchanged item share one copy of it, not the menu's record.
  EXPECT_NE(invoiced->lines[0]->item, s.burger);
  // Copies are shared as long as the item is unchanged, so many settled tickets do not each hold
  // their own. The unpaid ticket still points at the menu's record, which is why edits reach it.
  EXPECT_EQ(invoiced->lines[0]->item, partly->lines[0]->item);
  EXPECT_EQ(unpaid->lines[0]->item, s.burger);

  s->updateMenuItem(s.burger, detailsWithPrice(*s.burger, 7));
  // The rate is given in percent here, unlike the fraction kept on an item. The unpaid ticket
  // comes to 7 × 1.1 = 7.7, while the other two stay at 5.0, and the partly paid one still owes 5
  // - 2 = 3.
  s->updateVatRate(10);
  EXPECT_DOUBLE_EQ(invoiced->total(), 5.0);
  EXPECT_NEAR(invoiced->balance(), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(partly->total(), 5.0);
  EXPECT_DOUBLE_EQ(partly->balance(), 3.0);
  EXPECT_DOUBLE_EQ(unpaid->total(), 7.7);
  EXPECT_EQ(s->menuItems().front(), s.burger);  // the menu keeps its own record

  // More of the item on the partly paid ticket is sold at today's price, on a line of its own.
  s->selectTicket(partly);
  // The first line holds the copy at 5.0 and the menu now says 7.0, so the items differ and the
  // lines cannot merge. Merging would sell the second burger at the old price.
  EXPECT_TRUE(s->addItem(s.burger));
  ASSERT_EQ(partly->lines.size(), 2u);
  EXPECT_EQ(partly->lines[0]->quantity, 1);
  EXPECT_DOUBLE_EQ(partly->lines[1]->subtotal(), 7.0);
  EXPECT_NE(partly->lines[1]->item, s.burger);  // and kept as sold from now on
  // The new line was frozen at once because its ticket has a payment. A third burger at the same
  // price still merges with it, so a frozen copy is compared by what it holds and not by its
  // address.
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_EQ(partly->lines[1]->quantity, 2);

  // Paying the unpaid ticket now keeps its item at 7.000 and 10 %.
  s->selectTicket(unpaid);
  // The payment freezes the line at 7.0 and 10 %. The price of 9 set next does not reach it;
  // otherwise a settled ticket would suddenly owe money.
  EXPECT_TRUE(s->addPayment(PaymentType::card, unpaid->total()));
  s->updateMenuItem(s.burger, detailsWithPrice(*s.burger, 9));
  EXPECT_DOUBLE_EQ(unpaid->total(), 7.7);
  EXPECT_NEAR(unpaid->balance(), 0.0, 1e-9);
}

// Closing does not settle anything: 10 less the 4 paid leaves 6 owed, so no invoice is made and no
// lock is set. A lock here would make it impossible to collect the rest.
TEST(StoreTickets, ClosingAPartlyPaidTicketKeepsItsBalanceOpen) {
  TicketStore s;
  auto t = s.orderedTicket(2);
  EXPECT_TRUE(s->addPayment(PaymentType::cash, 4));
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed));
  EXPECT_EQ(t->status, TicketStatus::closed);
  EXPECT_FALSE(t->invoiceLocked);
  EXPECT_TRUE(t->invoiceUuid.isEmpty());
  EXPECT_DOUBLE_EQ(t->balance(), 6.0);

  // The rest can still be paid, and then the invoice is prepared.
  s->selectTicket(t);
  // A closed ticket can still be selected and paid. The invoice follows from the balance reaching
  // zero, not from the status.
  EXPECT_TRUE(s->addPayment(PaymentType::card, 6));
  EXPECT_NEAR(t->balance(), 0.0, 1e-9);
  EXPECT_TRUE(t->invoiceLocked);
  EXPECT_EQ(t->invoiceSequence, 1);
}

// Stock is normally moved by the payment that settles a ticket. A ticket of returns has a negative
// total and so never gets such a payment, which leaves closing as the moment to put its stock
// back.
TEST(StoreTickets, ClosingATicketOfReturnsPutsTheirStockBackOnce) {
  TicketStore s;
  s.editBurger(
      [](models::MenuItem& m) { m.ingredients = {ingredient(QStringLiteral("bun"), 1, 0.1)}; });
  store::internals(*s).insert(stock(QStringLiteral("bun"), 10));
  auto t = s.orderedTicket(2);
  EXPECT_TRUE(s->toggleReturn(t->lines[0]));
  EXPECT_DOUBLE_EQ(t->total(), -10.0);
  // The total is -10 for two returned burgers. The payment is accepted as a call but records
  // nothing, and therefore settles nothing.
  EXPECT_TRUE(s->addPayment(PaymentType::cash, 10));  // nothing to pay
  EXPECT_TRUE(t->payments.empty());

  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed));
  EXPECT_TRUE(t->stockDeducted);
  // Two buns come back on top of 10. Reopening and closing again below must leave it at 12, which
  // the ticket's flag ensures.
  EXPECT_DOUBLE_EQ(s->inventory()[0]->onHand, 12);
  ASSERT_EQ(s->stockMovements().size(), 1u);
  EXPECT_EQ(s->stockMovements()[0]->type, models::StockMovementType::adjustmentIn);
  EXPECT_EQ(s->stockMovements()[0]->note, "Return/exchange from order 1000 - burger");

  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::open));
  EXPECT_TRUE(s->updateTicketStatus(t, TicketStatus::closed));
  EXPECT_DOUBLE_EQ(s->inventory()[0]->onHand, 12);
  EXPECT_EQ(s->stockMovements().size(), 1u);

  // A ticket that still owes money is not finished by closing it.
  TicketStore u;
  u.editBurger(
      [](models::MenuItem& m) { m.ingredients = {ingredient(QStringLiteral("bun"), 1, 0.1)}; });
  store::internals(*u).insert(stock(QStringLiteral("bun"), 10));
  auto sale = u.orderedTicket();
  // This ticket owes 5, so closing takes no stock; that happens once it is paid.
  EXPECT_TRUE(u->updateTicketStatus(sale, TicketStatus::closed));
  EXPECT_FALSE(sale->stockDeducted);
  EXPECT_DOUBLE_EQ(u->inventory()[0]->onHand, 10);
}

// An emptied online sale leaves the ticket list but its draft record stays. When the ticket is
// refilled and stored again, it has to find that record instead of adding another, or one order
// would be listed twice.
TEST(StoreTickets, AnOnlineSaleEmptiedAndRefilledKeepsOneDraftRecord) {
  TicketStore s;
  auto t = s->createOnlineSale();
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_TRUE(s->changeQuantity(t->lines.front(), -1));
  EXPECT_FALSE(s->isOrderPersisted(*t));
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_TRUE(s->isOrderPersisted(*t));
  EXPECT_EQ(s->onlineOrderDrafts().size(), 1u);
  // Another online sale has a draft of its own.
  s->createOnlineSale();
  EXPECT_TRUE(s->addItem(s.burger));
  EXPECT_EQ(s->onlineOrderDrafts().size(), 2u);
}

// A number is the counter, followed by the installation's place when that is 2 or higher. If a
// stored ticket holds the result, the counter moves on and the next one is tried. The counter is
// then left one past the number used.
TEST(StoreTickets, OrderNumbersAre64BitAndNeverOnesAStoredTicketHas) {
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::int64_t counter;
    std::vector<QString> held;  // numbers of stored tickets
    QString number;
    // The counter expected after the sale. At the top of the range it restarts at 1000, because
    // adding 1 there would overflow.
    std::int64_t next;
    int installation = 0;  // the installation's place among the restaurant's
  };
  // The comparison is on the whole number with its suffix: "1105" held by another ticket does not
  // block "1105-2", but "1105-2" does, and the sale gets "1106-2" with 1107 next. The two held
  // numbers are listed in falling order, so the search cannot rely on the order of the tickets.
  const Case cases[] = {
      {"past the 32-bit range", 2147483647, {}, QStringLiteral("2147483647"), 2147483648},
      // The first installation keeps the plain numbers; a later one adds its place, so that two
      // counters apart never give one number twice.
      {"the first installation", 1105, {}, QStringLiteral("1105"), 1106, 1},
      {"the second installation",
       1105,
       {QStringLiteral("1105")},
       QStringLiteral("1105-2"),
       1106,
       2},
      {"the second installation, its number held",
       1105,
       {QStringLiteral("1105-2")},
       QStringLiteral("1106-2"),
       1107,
       2},
      {"a number that an imported order holds",
       1000,
       {QStringLiteral("1000")},
       QStringLiteral("1001"),
       1002},
      {"several held",
       1000,
       {QStringLiteral("1001"), QStringLiteral("1000")},
       QStringLiteral("1002"),
       1003},
      {"the top of the range", top, {}, QString::number(top), 1000},
      {"the top taken: starting over", top, {QString::number(top)}, QStringLiteral("1000"), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TicketStore s;
    for (const QString& number : c.held) {
      auto held = store_test::ticket(QStringLiteral("t-") + number);
      held->number = number;
      // Inserted directly, so these tickets do not move the counter, as with orders that came from
      // elsewhere.
      store::internals(*s).insert(held);
    }
    // Counter and installation must be set before the first item, since that is when the number is
    // drawn.
    store::internals(*s).setTicketCounter(c.counter);
    s->adoptInstallationNumber(c.installation);
    auto t = s->openQuickSale();
    EXPECT_TRUE(s->addItem(s.burger));
    EXPECT_EQ(t->number, c.number);
    EXPECT_EQ(s->ticketCounter(), c.next);
  }
}

TEST(StoreTickets, NoLineHoldsMoreThan9999) {
  const QString refusal = QStringLiteral("A line can hold at most 9999 of an item.");
  TicketStore s;
  auto t = s.orderedTicket();
  auto line = t->lines.front();
  // 1 + 9998 lands exactly on the limit, which is still allowed.
  ASSERT_TRUE(s->changeQuantity(line, 9998).ok());
  EXPECT_EQ(line->quantity, 9999);

  store_test::NotificationLog log(*s);
  // The burger is refused rather than put on a second line, so the limit cannot be passed by
  // tapping the item again.
  EXPECT_TRUE(s->addItem(s.burger).refusedFor(TicketRefusal::kLineQuantity));
  EXPECT_EQ(line->quantity, 9999);
  EXPECT_EQ(t->lines.size(), 1u);
  EXPECT_EQ(s->settings().backupStatus, refusal);
  EXPECT_EQ(log.count(), 1);

  // Clears the sentence left by the refusal above, so that the check at the end sees one written
  // by the calls that follow.
  s->updateBackupStatus(QString());
  EXPECT_TRUE(s->changeQuantity(line, 1).refusedFor(TicketRefusal::kLineQuantity));
  // 9999 plus the largest int does not fit into an int, and signed overflow is undefined. The sum
  // has to be judged in a wider type, or it could turn negative and remove the line.
  EXPECT_TRUE(s->changeQuantity(line, std::numeric_limits<int>::max())
                  .refusedFor(TicketRefusal::kLineQuantity));
  EXPECT_EQ(line->quantity, 9999);
  EXPECT_EQ(s->settings().backupStatus, refusal);

  // A stored line above the limit may still go down; far below zero it simply leaves.
  const auto setQuantity = [&s, &t](int quantity) {
    // Goes past the limit on purpose by editing the record directly, as stored data might hold
    // such a value.
    s->updateRecord(t, [quantity](Ticket& r) { r.lines.front()->quantity = quantity; });
  };
  setQuantity(std::numeric_limits<int>::max());
  // The result is still far above 9999, yet it is accepted because the quantity falls. Refusing it
  // would leave no way to bring such a line down step by step.
  ASSERT_TRUE(s->changeQuantity(line, -1).ok());
  EXPECT_EQ(line->quantity, std::numeric_limits<int>::max() - 1);
  setQuantity(std::numeric_limits<int>::min() + 1);
  // The same care at the other end: the lowest int plus itself and 1 lies below the range of int.
  // Wrapped round, it would come out as 1 and keep the line; judged properly it is below zero and
  // the line goes.
  ASSERT_TRUE(s->changeQuantity(line, std::numeric_limits<int>::min()).ok());
  EXPECT_TRUE(t->lines.empty());
}
