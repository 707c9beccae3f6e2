#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/pos_store.h"
#include "support/qstring_print.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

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

QString idOf(const std::shared_ptr<const Ticket>& t) {
  return t ? t->id : QStringLiteral("<none>");
}

using TicketList = store::RecordList<Ticket>;

// The index answers as a walk of the list would, whichever way the list was changed between
// lookups: every step changes the list in a transaction, noted as the store's operations note
// it (appended, removed, or the list rewritten), and then compares both answers for every id in
// play.
TEST(StoreLookups, TicketIndexFollowsEveryKindOfChange) {
  SeededStore s;
  auto in = store::internals(*s);
  const auto& list = s->tickets();
  const QStringList ids = {"a", "b", "c", "d", "e", "x"};
  auto walk = [&list](const QString& id) -> std::shared_ptr<const Ticket> {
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
         in.insert(bareTicket("a"));
         in.insert(bareTicket("b"));
       }},
      {"appended in one transaction",
       [&] {
         auto tx = s->transaction();
         in.insert(bareTicket("c"));
         in.insert(bareTicket("x"));
       }},
      {"a repeated id: the first stays", [&] { in.insert(bareTicket("a")); }},
      {"removed from the middle", [&] { in.erase(list[1]); }},
      {"appended after a removal", [&] { in.insert(bareTicket("b")); }},
      {"inserted at the front",
       [&] {
         in.rewriteList<Ticket>([](TicketList& l) { l.insert(l.begin(), bareTicket("d")); });
       }},
      {"removed the last and appended one, in one transaction",
       [&] {
         auto tx = s->transaction();
         in.erase(list.back());
         in.insert(bareTicket("e"));
       }},
      {"the last replaced in place",
       [&] { in.rewriteList<Ticket>([](TicketList& l) { l.back() = bareTicket("b"); }); }},
      {"the first replaced by another of its id",
       [&] { in.rewriteList<Ticket>([](TicketList& l) { l.front() = bareTicket("d"); }); }},
      {"two swapped",
       [&] { in.rewriteList<Ticket>([](TicketList& l) { std::swap(l[0], l[1]); }); }},
      {"the list replaced whole",
       [&] {
         in.rewriteList<Ticket>([](TicketList& l) { l = {bareTicket("x"), bareTicket("c")}; });
       }},
      {"appended after the rewrite", [&] { in.insert(bareTicket("a")); }},
      {"cleared", [&] { in.rewriteList<Ticket>([](TicketList& l) { l.clear(); }); }},
      {"refilled",
       [&] {
         in.rewriteList<Ticket>([](TicketList& l) { l = {bareTicket("e"), bareTicket("a")}; });
       }},
  };
  for (const auto& [name, change] : steps) {
    change();
    expectSame(name);
  }
}

TEST(StoreLookups, MenuItemsUsersAndTablesByIdAndANewStoresOwnRecords) {
  SeededStore s;
  store::internals(*s).insert(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  store::internals(*s).insert(store_test::menuItem(QStringLiteral("m2"), 3, 1));
  s->addTable(s->selectedLocationId(), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  ASSERT_TRUE(s->createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1234")));

  EXPECT_EQ(s->menuItemById(QStringLiteral("m2")), s->menuItems()[1]);
  EXPECT_EQ(s->menuItemById(QStringLiteral("m3")), nullptr);
  EXPECT_EQ(s->tableById(s->tables().front()->id), s->tables().front());
  EXPECT_EQ(s->userById(s->users().front()->id), s->users().front());

  // Removed through the store's own operation.
  s->removeMenuItem(s->menuItems().front());
  EXPECT_EQ(s->menuItemById(QStringLiteral("m1")), nullptr);
  EXPECT_EQ(s->menuItemById(QStringLiteral("m2")), s->menuItems().front());

  // A store made from records, as a load or an import makes one, indexes its own records.
  store::StoreContents contents;
  contents.categories = s->categories();
  contents.locations = s->locations();
  contents.menuItems = {store_test::menuItem(QStringLiteral("m2"), 3, 1)};
  store::InMemoryPosStore read(std::move(contents));
  EXPECT_EQ(read.menuItemById(QStringLiteral("m2")), read.menuItems().front());
  EXPECT_NE(read.menuItemById(QStringLiteral("m2")), s->menuItems().front());
  EXPECT_EQ(read.userById(s->users().front()->id), nullptr);
}

// Opening a table finds its unfinished ticket without walking every ticket, also after the
// ticket was closed and opened again, and after tickets were put in and taken out.
TEST(StoreLookups, OpeningATableFindsItsUnfinishedTicket) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  s->addTable(s->selectedLocationId(), QStringLiteral("T1"), 4, QStringLiteral("Hall"));
  const QString table = s->tables().front()->id;

  auto first = s->openTicket(table);
  EXPECT_TRUE(s->addItem(s->menuItems().front()));
  EXPECT_EQ(s->openTicket(table), first);

  EXPECT_TRUE(s->updateTicketStatus(first, TicketStatus::closed));
  auto second = s->openTicket(table);
  EXPECT_NE(second, first);
  EXPECT_TRUE(s->addItem(s->menuItems().front()));
  EXPECT_TRUE(s->updateTicketStatus(second, TicketStatus::cancelled));

  // The first is opened again: it is the table's ticket once more.
  EXPECT_TRUE(s->updateTicketStatus(first, TicketStatus::open));
  EXPECT_EQ(s->openTicket(table), first);

  // A ticket put on the table ahead of it in the list comes first, as in a walk.
  auto byHand = bareTicket(QStringLiteral("by-hand"));
  byHand->tableId = table;
  in.rewriteList<Ticket>([&](TicketList& l) { l.insert(l.begin(), byHand); });
  EXPECT_EQ(s->openTicket(table), byHand);
  in.erase(s->tickets().front());
  EXPECT_EQ(s->openTicket(table), first);

  // Closed again, and a closed ticket appended as a cloud order would be, then reopened.
  EXPECT_TRUE(s->updateTicketStatus(first, TicketStatus::closed));
  auto imported = bareTicket(QStringLiteral("imported"));
  imported->tableId = table;
  imported->status = TicketStatus::closed;
  in.insert(imported);
  EXPECT_TRUE(s->updateTicketStatus(imported, TicketStatus::ready));
  EXPECT_EQ(s->openTicket(table), imported);
}

// The invoice chain continues from the right ticket whichever way tickets came and went.
TEST(StoreLookups, InvoiceChainFollowsTheTicketList) {
  SeededStore s;
  auto in = store::internals(*s);
  in.insert(store_test::menuItem(QStringLiteral("m1"), 2, 1));
  auto pay = [&s] {
    s->openQuickSale();
    EXPECT_TRUE(s->addItem(s->menuItems().front()));
    auto t = s->activeTicket();
    EXPECT_TRUE(s->addPayment(models::PaymentType::cash, t->total()));
    return t;
  };
  auto t1 = pay();
  auto t2 = pay();
  EXPECT_EQ(t1->invoiceSequence, 1);
  EXPECT_EQ(t2->invoiceSequence, 2);
  EXPECT_EQ(t2->previousInvoiceHash, t1->invoiceHash);

  // The last invoice taken out: the chain goes on from the one before.
  in.erase(t2);
  auto t3 = pay();
  EXPECT_EQ(t3->invoiceSequence, 2);
  EXPECT_EQ(t3->previousInvoiceHash, t1->invoiceHash);

  // An invoiced ticket from elsewhere appended with a higher number.
  auto imported = bareTicket(QStringLiteral("imported"));
  imported->invoiceSequence = 9;
  imported->invoiceHash = QStringLiteral("feed");
  in.insert(imported);
  auto t4 = pay();
  EXPECT_EQ(t4->invoiceSequence, 10);
  EXPECT_EQ(t4->previousInvoiceHash, QStringLiteral("feed"));

  // The whole list replaced, as a load does.
  in.rewriteList<Ticket>([&](TicketList& l) { l = {t1}; });
  auto t5 = pay();
  EXPECT_EQ(t5->invoiceSequence, 2);
  EXPECT_EQ(t5->previousInvoiceHash, t1->invoiceHash);
}

}  // namespace
