#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/pos_store.h"
#include "support/qstring_print.h"
#include "support/store_fixtures.h"

namespace {

using models::Ticket;
using models::TicketStatus;
using store_test::SeededStore;

std::shared_ptr<Ticket> bareTicket(const QString& id) {
  auto t = std::make_shared<Ticket>();
  t->id = id;
  t->branchId = QStringLiteral("branch-main");
  return t;
}

QString idOf(const std::shared_ptr<Ticket>& t) { return t ? t->id : QStringLiteral("<none>"); }

// The index answers as a walk of the list would, whichever way the list was changed between
// lookups: every step changes the list and then compares both answers for every id in play.
TEST(StoreLookups, TicketIndexFollowsEveryKindOfChange) {
  SeededStore s;
  auto& list = s->tickets;
  const QStringList ids = {"a", "b", "c", "d", "e", "x"};
  auto walk = [&list](const QString& id) -> std::shared_ptr<Ticket> {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& t) { return t->id == id; });
    return it == list.end() ? nullptr : *it;
  };
  auto expectSame = [&](const char* step) {
    for (const QString& id : ids) {
      const auto found = s->ticketById(id);
      EXPECT_EQ(found, walk(id)) << step << ": " << id.toStdString() << " gave "
                                 << idOf(found).toStdString();
    }
  };

  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"empty", [] {}},
      {"appended",
       [&] {
         list.push_back(bareTicket("a"));
         list.push_back(bareTicket("b"));
       }},
      {"appended again", [&] { list.push_back(bareTicket("c")); }},
      {"a repeated id: the first stays", [&] { list.push_back(bareTicket("a")); }},
      {"removed from the middle", [&] { list.erase(list.begin() + 1); }},
      {"inserted at the front", [&] { list.insert(list.begin(), bareTicket("d")); }},
      {"removed the last and appended one",
       [&] {
         list.pop_back();
         list.push_back(bareTicket("e"));
       }},
      {"the last replaced in place", [&] { list.back() = bareTicket("b"); }},
      {"the first replaced by another of its id", [&] { list.front() = bareTicket("d"); }},
      {"two swapped", [&] { std::swap(list[0], list[1]); }},
      {"the list replaced whole",
       [&] {
         list = {bareTicket("x"), bareTicket("c")};
       }},
      {"cleared", [&] { list.clear(); }},
      {"refilled",
       [&] {
         list = {bareTicket("e"), bareTicket("a")};
       }},
  };
  for (const auto& [name, change] : steps) {
    change();
    expectSame(name);
  }
}

TEST(StoreLookups, MenuItemsUsersAndTablesByIdAndANewStoresOwnRecords) {
  SeededStore s;
  s->menuItems.push_back(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  s->menuItems.push_back(store_test::menuItem(QStringLiteral("m2"), 3, 1));
  s->addTable(s->selectedLocationId, QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  ASSERT_TRUE(s->createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));

  EXPECT_EQ(s->menuItemById(QStringLiteral("m2")), s->menuItems[1]);
  EXPECT_EQ(s->menuItemById(QStringLiteral("m3")), nullptr);
  EXPECT_EQ(s->tableById(s->tables.front()->id), s->tables.front());
  EXPECT_EQ(s->userById(s->users.front()->id), s->users.front());

  // Removed through the store's own operation.
  s->removeMenuItem(s->menuItems.front());
  EXPECT_EQ(s->menuItemById(QStringLiteral("m1")), nullptr);
  EXPECT_EQ(s->menuItemById(QStringLiteral("m2")), s->menuItems.front());

  // A store made from records, as a load or an import makes one, indexes its own records.
  store::StoreContents contents{.categories = s->categories,
                                .customers = {},
                                .inventory = {},
                                .locations = s->locations,
                                .menuItems = {store_test::menuItem(QStringLiteral("m2"), 3, 1)},
                                .modifierGroups = {},
                                .settings = {},
                                .tables = {},
                                .users = {},
                                .branches = {},
                                .printers = {},
                                .selectedBranchId = {}};
  store::InMemoryPosStore read(std::move(contents));
  EXPECT_EQ(read.menuItemById(QStringLiteral("m2")), read.menuItems.front());
  EXPECT_NE(read.menuItemById(QStringLiteral("m2")), s->menuItems.front());
  EXPECT_EQ(read.userById(s->users.front()->id), nullptr);
}

// Opening a table finds its unfinished ticket without walking every ticket, also after the
// ticket was closed and opened again, and after the list was changed behind the store's back.
TEST(StoreLookups, OpeningATableFindsItsUnfinishedTicket) {
  SeededStore s;
  s->menuItems.push_back(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  s->addTable(s->selectedLocationId, QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  const QString table = s->tables.front()->id;

  auto first = s->openTicket(table);
  s->addItem(s->menuItems.front());
  EXPECT_EQ(s->openTicket(table), first);

  s->updateTicketStatus(first, TicketStatus::closed);
  auto second = s->openTicket(table);
  EXPECT_NE(second, first);
  s->addItem(s->menuItems.front());
  s->updateTicketStatus(second, TicketStatus::cancelled);

  // The first is opened again: it is the table's ticket once more.
  s->updateTicketStatus(first, TicketStatus::open);
  EXPECT_EQ(s->openTicket(table), first);

  // A ticket put on the table by hand, ahead of it in the list, comes first, as in a walk.
  auto byHand = bareTicket(QStringLiteral("by-hand"));
  byHand->tableId = table;
  s->tickets.insert(s->tickets.begin(), byHand);
  EXPECT_EQ(s->openTicket(table), byHand);
  s->tickets.erase(s->tickets.begin());
  EXPECT_EQ(s->openTicket(table), first);

  // Closed again, and a closed ticket appended as a cloud order would be, then reopened.
  s->updateTicketStatus(first, TicketStatus::closed);
  auto imported = bareTicket(QStringLiteral("imported"));
  imported->tableId = table;
  imported->status = TicketStatus::closed;
  s->tickets.push_back(imported);
  s->updateTicketStatus(imported, TicketStatus::ready);
  EXPECT_EQ(s->openTicket(table), imported);
}

// The invoice chain continues from the right ticket whichever way tickets came and went.
TEST(StoreLookups, InvoiceChainFollowsTheTicketList) {
  SeededStore s;
  s->menuItems.push_back(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  auto pay = [&s] {
    s->openQuickSale();
    s->addItem(s->menuItems.front());
    auto t = s->activeTicket;
    s->addPayment(models::PaymentType::cash, t->total());
    return t;
  };
  auto t1 = pay();
  auto t2 = pay();
  EXPECT_EQ(t1->invoiceSequence, 1);
  EXPECT_EQ(t2->invoiceSequence, 2);
  EXPECT_EQ(t2->previousInvoiceHash, t1->invoiceHash);

  // The last invoice removed by hand: the chain goes on from the one before.
  s->tickets.erase(std::find(s->tickets.begin(), s->tickets.end(), t2));
  auto t3 = pay();
  EXPECT_EQ(t3->invoiceSequence, 2);
  EXPECT_EQ(t3->previousInvoiceHash, t1->invoiceHash);

  // An invoiced ticket from elsewhere appended with a higher number.
  auto imported = bareTicket(QStringLiteral("imported"));
  imported->invoiceSequence = 9;
  imported->invoiceHash = QStringLiteral("feed");
  s->tickets.push_back(imported);
  auto t4 = pay();
  EXPECT_EQ(t4->invoiceSequence, 10);
  EXPECT_EQ(t4->previousInvoiceHash, QStringLiteral("feed"));

  // The whole list replaced, as a load does.
  s->tickets = {t1};
  auto t5 = pay();
  EXPECT_EQ(t5->invoiceSequence, 2);
  EXPECT_EQ(t5->previousInvoiceHash, t1->invoiceHash);
}

}  // namespace
