// The posting rules of the journal and the running balances of the ledger, one rule at a time,
// over records put straight into a store.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "books/journal.h"
#include "books/profit_loss.h"
#include "books_test_support.h"
#include "core/amount.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::CashMovementType;
using models::PaymentType;
using store_test::line;
using store_test::menuItem;
using store_test::payment;
using store_test::SeededStore;
using store_test::ticket;

// Noon keeps the payments that openedTicket stamps five minutes later on the same calendar day. A
// payment made after midnight would take a different route, through 1100, as the late table test
// shows.
const core::DateTime kOpened = core::DateTime::fromFields(2025, 3, 7, 12, 0);

// "code D amount" or "code C amount", in journal order.
std::vector<std::string> postings(const std::vector<books::JournalLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // A negative debit still counts as a debit, so a return reads "1100 D -10.500" instead of
    // switching sides. A line with nothing on either side would read as "D 0.000", and one with
    // both would show its debit alone.
    const bool debit = l.debit != 0 || l.credit == 0;
    out.push_back((l.accountCode + QString::fromUtf8(debit ? " D " : " C ") +
                   core::amountText(debit ? l.debit : l.credit))
                      .toStdString());
  }
  return out;
}

// A ticket opened at kOpened and paid five minutes later. Its dishes carry a cost but take no
// stock, so its sale books none.
std::shared_ptr<models::Ticket> openedTicket(
    std::vector<std::shared_ptr<models::TicketLine>> lines,
    std::vector<std::shared_ptr<models::TicketPayment>> pays) {
  auto t = ticket("1001", "branch-main", std::move(lines), std::move(pays));
  t->openedAt = kOpened;
  // The later stamp puts the payment's line at the front of the newest-first journal, ahead of the
  // sale lines dated at opening. The expected lists depend on that order.
  for (const auto& p : t->payments) p->paidAt = kOpened.addSeconds(300);
  t->stockDeducted = true;
  return t;
}

TEST(JournalRules, Tickets) {
  const auto meal = menuItem("meal", 10, 3, 0.05);  // 10.000 + 0.500 tax, cost 3
  const auto plain = menuItem("plain", 20, 0, 0);
  struct Case {
    const char* name;
    std::shared_ptr<models::Ticket> ticket;
    std::vector<std::string> expected;
  };
  auto cancelled = openedTicket({line(meal, 1)}, {payment(PaymentType::cash, 10.5)});
  cancelled->status = models::TicketStatus::cancelled;
  // The meal is 10.500 with tax and the returned dish takes off 20.000, so the ticket comes to
  // -9.500. With 10.500 already paid, the receivable is -9.500 - 10.500 = -20.000, and sales are
  // 10 - 20 = -10.
  auto overpaid = openedTicket({line(meal, 1), line(plain, 1, /*returned=*/true)},
                               {payment(PaymentType::card, 10.5)});
  // The sale is 20 + 2 - 1 = 21, which the voucher covers exactly, so no receivable line is
  // expected. The service charge and the discount both land in 4000 with no lines of their own.
  auto discounted = openedTicket({line(plain, 1)}, {payment(PaymentType::voucher, 21)});
  discounted->serviceCharge = 2;
  discounted->discount = 1;
  auto partlyPaid = openedTicket({line(meal, 1)}, {payment(PaymentType::cash, 4)});
  // Clearing the flag that openedTicket sets changes nothing in the expected postings: there is
  // still no 5000 line. What remains is the split of 10.500 into 4.000 paid and 6.500 owed.
  partlyPaid->stockDeducted = false;
  const std::vector<Case> cases = {
      {"paid in cash: a dish with no stock behind it books no cost",
       openedTicket({line(meal, 1)}, {payment(PaymentType::cash, 10.5)}),
       {"1000 D 10.500", "4000 C 10.000", "2100 C 0.500"}},
      {"part paid", partlyPaid, {"1000 D 4.000", "1100 D 6.500", "4000 C 10.000", "2100 C 0.500"}},
      {"unpaid, untaxed, no cost",
       openedTicket({line(plain, 1)}, {}),
       {"1100 D 20.000", "4000 C 20.000"}},
      {"a payment of nothing posts nothing",
       openedTicket({line(plain, 1)}, {payment(PaymentType::cash, 0)}),
       {"1100 D 20.000", "4000 C 20.000"}},
      {"cancelled after a payment: no sale, the money owed back",
       cancelled,
       {"1000 D 10.500", "1100 C 10.500"}},
      {"cancelled unpaid",
       [&] {
         // The status has to be set after the ticket is built, so a lambda called on the spot does
         // both inside the initializer list.
         auto t = openedTicket({line(meal, 1)}, {});
         t->status = models::TicketStatus::cancelled;
         return t;
       }(),
       {}},
      {"a payment without lines is owed back too",
       openedTicket({}, {payment(PaymentType::cash, 5)}),
       {"1000 D 5.000", "1100 C 5.000"}},
      {"only a return: the sale and its tax go negative",
       openedTicket({line(meal, 1, /*returned=*/true)}, {}),
       {"1100 D -10.500", "4000 C -10.000", "2100 C -0.500"}},
      {"returned after payment: the receivable goes negative",
       overpaid,
       {"1010 D 10.500", "1100 D -20.000", "4000 C -10.000", "2100 C 0.500"}},
      {"a gift sells nothing", openedTicket({line(meal, 1, false, /*gifted=*/true)}, {}), {}},
      {"service charge and discount are sales", discounted, {"1020 D 21.000", "4000 C 21.000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    // The ticket goes in as it stands, without passing through the store's own sale calls, so the
    // fields set by hand above are what the journal works from.
    store::internals(*s).insert(c.ticket);
    const auto journal = books::journalLines(*s, std::nullopt);
    // The payment is the newest line; the rest share the opening time and keep their order.
    EXPECT_EQ(postings(journal), c.expected);
    // The sums are signed, so the check also holds for tickets that go negative: the overpaid one
    // has 10.5 - 20 = -9.5 in debits and -10 + 0.5 = -9.5 in credits.
    EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::debit),
                books_test::sumOf(journal, &books::JournalLine::credit), 0.001);
  }
}

TEST(JournalRules, MemosReferencesAndDates) {
  SeededStore s;
  // The name of account 2100 follows this setting, which is why "IVA" is expected below as an
  // account name while the memo keeps its fixed wording.
  s->updateSettings([](models::PosSettings& st) { st.taxLabel = "IVA"; });
  // Paying 4 of 10.500 leaves 6.500 owed, so a single ticket yields both a payment line and an
  // unpaid balance line next to the sale and its tax.
  auto t = openedTicket({line(menuItem("meal", 10, 3, 0.05), 1)}, {payment(PaymentType::cash, 4)});
  t->saleType = models::SaleType::staffOrders;
  store::internals(*s).insert(t);
  const auto journal = books::journalLines(*s, std::nullopt);
  // This must stop the test on a mismatch, because the loop below uses the journal's index to read
  // the expected list and a longer journal would run past its end.
  ASSERT_EQ(journal.size(), 4u);
  const std::vector<std::tuple<const char*, const char*, const char*>> expected = {
      {"1000", "Cash on Hand", "Staff Orders payment"},
      {"1100", "Accounts Receivable", "Staff Orders unpaid balance"},
      {"4000", "Food & Beverage Sales", "Staff Orders sale"},
      {"2100", "IVA", "Sales tax collected"},
  };
  for (std::size_t i = 0; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].reference, u"Order 1001");
    EXPECT_EQ(journal[i].accountCode.toStdString(), std::get<0>(expected[i]));
    EXPECT_EQ(journal[i].accountName.toStdString(), std::get<1>(expected[i]));
    EXPECT_EQ(journal[i].memo.toStdString(), std::get<2>(expected[i]));
    EXPECT_EQ(journal[i].date, i == 0 ? kOpened.addSeconds(300) : kOpened);
  }
}

// A sale costs what the stock its recipes took off stood at when the store took it, whatever the
// menu says the dish costs: gifts take stock too, a ticket of returns puts it back when it is
// closed, a new price revalues the stock already there, and a cancelled ticket's stock is used
// all the same. A sale-type filter leaves the other types' costs out.
TEST(JournalRules, ASaleCostsTheStockItTookOff) {
  using models::StockMovementType;
  SeededStore s;
  s->updateSettings([](models::PosSettings& st) { st.eInvoiceAutoQueueEnabled = false; });
  auto at = [&](int minutes) { s.clock->set(kOpened.addSeconds(60 * minutes)); };
  at(0);
  const auto beef = s->addInventoryItem("Beef", models::InventoryUnit::kg, 10, 1, 3).value();
  store::InMemoryPosStore::MenuItemDetails d;
  d.categoryId = "cat-food";
  d.name = "Burger";
  d.price = 2;
  // Order 1000 is the one that tells recipe cost from menu cost: two burgers are 0.6 kg at 3, or
  // 1.800, where the menu would give 2.400. Once beef costs 4, 0.3 kg comes to 1.2 as well and the
  // two agree.
  d.cost = 1.2;  // the recipe takes 0.3 kg: 0.9 at 3
  d.ingredients = {std::make_shared<models::MenuIngredient>(
      models::MenuIngredient{beef->id, beef->name, 0.3, 3})};
  s->addMenuItem(d);
  const auto burger = s->menuItems().back();
  // The same details object is used again, so the tea keeps the burger's category and price. The
  // ingredients must be cleared, or the tea would take beef too and raise the cost of order 1000.
  d.name = "Tea";
  d.cost = 0.1;
  d.ingredients.clear();
  s->addMenuItem(d);
  const auto tea = s->menuItems().back();
  auto pay = [&] { EXPECT_TRUE(s->addPayment(PaymentType::cash, s->activeTicket()->balance())); };

  at(10);  // 1000: two burgers on the house, and a tea that takes no stock
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(burger));
  EXPECT_TRUE(s->addItem(burger));
  // A gift gives up the price but not the stock, so the beef for both burgers still counts in the
  // cost of this order.
  EXPECT_TRUE(s->toggleGift(s->activeTicket()->lines.back()));
  EXPECT_TRUE(s->addItem(tea));
  pay();
  at(20);  // beef at 4 a kg from now on
  // The two gifts have left 9.4 kg. Raising its price from 3 to 4 adds 9.4 to the stock's value,
  // and that gain is the -9.400 booked on 5000 under the reference "purchase". The new kilo itself
  // comes in at 4 and adds no cost.
  EXPECT_TRUE(s->addStockMovement(beef, "", StockMovementType::purchase, 1, 4));
  at(30);  // 1001
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(burger));
  pay();
  at(40);  // 1002, at the drive-through
  s->openDriveThruSale();
  EXPECT_TRUE(s->addItem(burger));
  pay();
  at(50);  // 1003: a burger brought back
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(burger));
  EXPECT_TRUE(s->toggleReturn(s->activeTicket()->lines.back()));
  // No payment is made here, so closing the ticket is the step that puts the 0.3 kg back. At 4 a
  // kg that is the -1.200 expected for order 1003.
  EXPECT_TRUE(s->updateTicketStatus(s->activeTicket(), models::TicketStatus::closed));
  at(60);  // 1004: paid, then cancelled
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(burger));
  pay();
  // Cancelling does not return the beef: order 1004 keeps its cost of 1.200, and the closing 9.8
  // kg counts this burger as used.
  ASSERT_TRUE(s->updateTicketStatus(s->activeTicket(), models::TicketStatus::cancelled).ok());

  auto costs = [&](std::optional<models::SaleType> type) {
    std::map<std::string, std::string> out;
    for (const auto& l : books::journalLines(*s, type)) {
      if (l.accountCode != u"5000") continue;
      // This joins text and does not add numbers. A second 5000 line under the same reference
      // would give something like "0.9000.900" and fail the comparison, so the map also checks
      // that each reference has a single cost line.
      out[l.reference.toStdString()] += core::amountText(l.debit - l.credit).toStdString();
    }
    return out;
  };
  EXPECT_EQ(costs(std::nullopt), (std::map<std::string, std::string>{{"Order 1000", "1.800"},
                                                                     {"Order 1001", "1.200"},
                                                                     {"Order 1002", "1.200"},
                                                                     {"Order 1003", "-1.200"},
                                                                     {"Order 1004", "1.200"},
                                                                     {"purchase", "-9.400"}}));
  auto quick = costs(models::SaleType::quick);
  EXPECT_EQ(quick.count("Order 1002"), 0u);
  // The five are orders 1000, 1001, 1003 and 1004 plus the revaluation under "purchase". That last
  // one belongs to no sale, so the sale-type filter leaves it in.
  EXPECT_EQ(quick.size(), 5u);

  const auto journal = books::journalLines(*s);
  for (const auto& l : journal) {
    if (l.reference != u"Order 1001" || (l.accountCode != u"5000" && l.accountCode != u"1200")) {
      continue;
    }
    EXPECT_EQ(l.date, kOpened.addSeconds(60 * 30));  // taken off with the payment
    EXPECT_EQ(l.memo, l.accountCode == u"5000" ? u"Recipe cost deduction" : u"Inventory consumed");
  }
  // 9.8 kg at 4.
  EXPECT_NEAR(s->inventoryValueAtCost(), 39.2, 1e-9);
  // The books must reach the same value by their postings: 30 - 1.8 + 9.4 + 4 - 1.2 - 1.2 + 1.2 -
  // 1.2 = 39.2. The row is picked by position, not by code, so a new account placed ahead of the
  // stock account would break this check.
  EXPECT_NEAR(books::accountingAccounts(*s, journal)[4].balance, 39.2, 1e-9);
}

TEST(JournalRules, BillsAndTheirPayments) {
  SeededStore s;
  s.clock->set(kOpened);
  const auto vendor = s->addVendor("Acme").value();
  const auto billDate = core::DateTime::fromFields(2025, 3, 1);
  // The bill comes to 100 + 5 tax = 105, of which 15 is paid on entry. The bill posts on its own
  // date, 1 March, but the 15 posts at the clock's time on 7 March, so the two parts sit apart in
  // the journal.
  const auto bill =
      s->addPurchaseBill(billDate, "B-1", std::nullopt, "", vendor, 15, 100, 5).value();
  s.clock->advanceSeconds(3600);
  // The method is a cheque, yet the postings below still expect the 25 to leave 1000.
  EXPECT_TRUE(s->payPurchaseBill(bill, "cheque", 25));
  // A bill of another branch is not in these books.
  store::internals(*s).insert(store_test::branch("branch-2"));
  // If the switch failed, B-2 would be entered in the main branch and the postings below would be
  // wrong for another reason, so the test stops here.
  ASSERT_TRUE(s->selectBranch("branch-2"));
  EXPECT_TRUE(s->addPurchaseBill(billDate, "B-2", std::nullopt, "", vendor, 0, 7, 0));
  ASSERT_TRUE(s->selectBranch("branch-main"));
  // Taken after the main branch is selected again and before the rename, so the two journals
  // compared differ only by the vendor's change.
  const auto before = books_test::rows(books::journalLines(*s));
  // Renaming the vendor a day later moves no payment: each is booked when it was made.
  s.clock->advanceSeconds(86400);
  ASSERT_TRUE(s->updateVendor(vendor, "Acme Trading", "", "", "", "", 0, true).ok());

  const auto journal = books::journalLines(*s);
  EXPECT_EQ(
      books_test::referencedPostings(journal),
      (std::vector<std::string>{"B-1: 2000 D 25.000", "B-1: 1000 C 25.000", "B-1: 2000 D 15.000",
                                "B-1: 1000 C 15.000", "B-1: 6000 D 100.000", "B-1: 2200 D 5.000",
                                "B-1: 2000 C 105.000"}));
  EXPECT_EQ(journal[0].date, kOpened.addSeconds(3600));
  // The payment was made while the vendor was still called Acme, but the memo carries the new
  // name. The rename reaches the wording of old lines and leaves their dates alone.
  EXPECT_EQ(journal[0].memo, u"Payment to Acme Trading");
  EXPECT_EQ(journal[2].date, kOpened);
  EXPECT_EQ(journal[4].date, billDate);
  EXPECT_EQ(journal[4].memo, u"Acme Trading");
  std::vector<std::string> dates;
  for (const auto& l : journal) dates.push_back(books_test::dateAndTime(l.date).toStdString());
  std::vector<std::string> datesBefore;
  // The first 16 characters are the date and time, as in "2025-03-07 13:00". Cutting there leaves
  // out the memos, which the rename does change.
  for (const auto& row : before) datesBefore.push_back(row.substr(0, 16));
  EXPECT_EQ(dates, datesBefore);
}

// What a bill meets of the stock received without a drawer payment goes to 5100, where that
// stock waits; the rest of it is an expense. Only stock received by the time the bill was entered
// counts, and what one bill met no later bill meets again.
TEST(JournalRules, BillsMeetTheStockReceivedBeforeThem) {
  using models::StockMovementType;
  SeededStore s;
  s.clock->set(kOpened);
  // With the drawer deduction off, a purchase posts against 5100 and not 1000, which is what gives
  // the bills below something to meet.
  s->toggleStockCashDeduction(false);
  const auto vendor = s->addVendor("Gulf Meat").value();
  const auto beef = s->addInventoryItem("Beef", models::InventoryUnit::kg, 0, 1, 3).value();
  auto at = [&](int minutes) { s.clock->set(kOpened.addSeconds(60 * minutes)); };
  auto addBill = [&](const QString& number, double subtotal) {
    // Each bill is dated kOpened, before the first stock arrives at minute 1, and B-1 still meets
    // that stock. The moment of entry on the store's clock decides, not the date on the bill.
    EXPECT_TRUE(s->addPurchaseBill(kOpened, number, std::nullopt, "", vendor, 0, subtotal, 0));
  };
  at(1);
  EXPECT_TRUE(s->addStockMovement(beef, "", StockMovementType::purchase, 4, 3));  // 12 waiting
  at(2);
  addBill("B-1", 5);  // meets 5 of it
  at(3);
  addBill("B-2", 10);  // meets the other 7; 3 of it is an expense
  at(4);
  addBill("B-3", 2);  // nothing waits: an expense
  at(5);
  EXPECT_TRUE(
      s->addStockMovement(beef, "", StockMovementType::purchase, 1, 3));  // waits for a bill

  std::vector<std::string> bills;
  double waiting = 0;
  for (const auto& l : books::ledgerLines(books::journalLines(*s))) {
    // Receipts carry the reference "purchase", so this prefix keeps just the bills' own lines.
    // Amounts are debit less credit, so what is owed on 2000 comes out negative.
    if (l.reference.startsWith(u"B-")) {
      bills.push_back(
          (l.reference + u' ' + l.accountCode + u' ' + core::amountText(l.debit - l.credit))
              .toStdString());
    }
  }
  for (const auto& row : books::accountingAccounts(*s)) {
    if (row.code == u"5100") waiting = row.balance;
  }
  // Sorting makes the comparison independent of the journal's order, which is not what this test
  // is about.
  std::sort(bills.begin(), bills.end());
  EXPECT_EQ(bills, (std::vector<std::string>{"B-1 2000 -5.000", "B-1 5100 5.000",
                                             "B-2 2000 -10.000", "B-2 5100 7.000", "B-2 6000 3.000",
                                             "B-3 2000 -2.000", "B-3 6000 2.000"}));
  // Receipts credit 5100 with 12 + 3 = 15 and the bills debit it with 5 + 7 = 12. The account
  // grows with debits, so stock still waiting for its bill shows as a negative balance.
  EXPECT_NEAR(waiting, -3, 1e-9);  // the last 3 received, not billed yet
}

TEST(JournalRules, DrawerMovements) {
  struct Case {
    CashMovementType type;
    double amount;
    // The note does three jobs: it labels the case, it is stored with the movement, and it is the
    // memo expected on the lines.
    const char* note;
    std::vector<std::string> expected;
  };
  // The type sets the direction, and for money taken out the wording of the note picks the other
  // account: stock purchases go to 1200, vendor payments to 2000 and the rest to 6000. The match
  // minds upper and lower case. A negative cash-in keeps its sides and turns both amounts
  // negative.
  const std::vector<Case> cases = {
      {CashMovementType::opening, 50, "Float", {"1000 D 50.000", "3000 C 50.000"}},
      {CashMovementType::cashIn, 5, "", {"1000 D 5.000", "3000 C 5.000"}},
      {CashMovementType::cashIn, -5, "a correction", {"1000 D -5.000", "3000 C -5.000"}},
      {CashMovementType::cashOut, 2, "Operating expense", {"6000 D 2.000", "1000 C 2.000"}},
      {CashMovementType::cashOut, 6, "Stock purchase: Rice", {"1200 D 6.000", "1000 C 6.000"}},
      {CashMovementType::cashOut,
       6,
       "Initial stock purchase: Rice",
       {"1200 D 6.000", "1000 C 6.000"}},
      {CashMovementType::cashOut,
       6,
       "stock purchase: lower case",
       {"6000 D 6.000", "1000 C 6.000"}},
      // A bill payment without its bill is still money paid to a vendor.
      {CashMovementType::cashOut,
       3,
       "Vendor payment: Acme - B-1",
       {"2000 D 3.000", "1000 C 3.000"}},
      {CashMovementType::cashIn, 3, "Vendor payment: refund", {}},
      {CashMovementType::cashOut, 0, "nothing", {}},
      {CashMovementType::cashOut, 0.001, "a thousandth", {}},
      {CashMovementType::drawerOpen, 4, "No sale", {}},
      // The till count taken out goes to the owner.
      {CashMovementType::closing, 10, "Till count", {"3000 D 10.000", "1000 C 10.000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    SeededStore s;
    EXPECT_TRUE(s->addCashMovement(c.type, c.note, c.amount));
    const auto journal = books::journalLines(*s, {});
    EXPECT_EQ(postings(journal), c.expected);
    for (const auto& l : journal) {
      // Drawer lines have no document number, so the name of the movement type stands in as their
      // reference.
      EXPECT_EQ(l.reference, core::enumName(c.type));
      EXPECT_EQ(l.memo, QString::fromUtf8(c.note));
    }
  }
}

TEST(JournalRules, StockMovements) {
  using models::InventoryUnit;
  using models::StockMovementType;
  using Store = store::InMemoryPosStore;
  struct Case {
    const char* name;
    // Each function runs on a new store and does all the setup of its case, including switching
    // the drawer deduction off where the case needs it.
    std::function<void(Store&)> make;
    std::vector<std::string> expected;
    const char* firstMemo;
  };
  auto rice = [](Store& st) {
    // Rice starts with no quantity at a cost of 0.5, so adding it posts nothing, as the last case
    // confirms. The expected lines therefore come from the movement alone.
    return st.addInventoryItem("Rice", InventoryUnit::kg, 0, 0, 0.5).value();
  };
  const std::vector<Case> cases = {
      {"bought from the drawer: its cash-out is the receipt",
       [&](Store& st) {
         // The receipt is valued at the price paid, 4 x 1.5 = 6.000, and not at the item's cost of
         // 0.5. It posts once, under the cash-out, with no second pair under "purchase".
         EXPECT_TRUE(st.addStockMovement(rice(st), "Souq", StockMovementType::purchase, 4, 1.5));
       },
       {"cashOut: 1200 D 6.000", "cashOut: 1000 C 6.000"},
       "Stock purchase: Rice - Souq"},
      {"bought without the drawer: received against 5100, where its bill meets it",
       [&](Store& st) {
         st.toggleStockCashDeduction(false);
         EXPECT_TRUE(st.addStockMovement(rice(st), "", StockMovementType::purchase, 4, 1.5));
       },
       {"purchase: 1200 D 6.000", "purchase: 5100 C 6.000"},
       "Stock received: Rice"},
      {"bought at no price: received at its last cost",
       [&](Store& st) {
         // The drawer deduction is still on, but a price of 0 takes no cash out, so the stock goes
         // against 5100. Its value falls back on the item's cost: 4 x 0.5 = 2.000.
         EXPECT_TRUE(st.addStockMovement(rice(st), "", StockMovementType::purchase, 4, 0));
       },
       {"purchase: 1200 D 2.000", "purchase: 5100 C 2.000"},
       "Stock received: Rice"},
      {"added with stock paid from the drawer",
       [](Store& st) { EXPECT_TRUE(st.addInventoryItem("Salt", InventoryUnit::each, 4, 0, 0.25)); },
       {"cashOut: 1200 D 1.000", "cashOut: 1000 C 1.000"},
       "Initial stock purchase: Salt"},
      {"added with stock not paid from the drawer: the owner's, against 3000",
       [](Store& st) {
         st.toggleStockCashDeduction(false);
         EXPECT_TRUE(st.addInventoryItem("Salt", InventoryUnit::each, 4, 0, 0.25));
       },
       {"Initial stock: 1200 D 1.000", "Initial stock: 3000 C 1.000"},
       "Initial stock: Salt"},
      {"wasted",
       [&](Store& st) {
         // The item holds no stock and the waste is booked all the same, at 2 x 0.5 = 1.000. The
         // price of 0 passed here does not make the loss free.
         EXPECT_TRUE(st.addStockMovement(rice(st), "spoilt", StockMovementType::waste, 2, 0));
       },
       {"waste: 5000 D 1.000", "waste: 1200 C 1.000"},
       "Stock wasted: Rice - spoilt"},
      {"moved out",
       [&](Store& st) {
         EXPECT_TRUE(st.addStockMovement(rice(st), "", StockMovementType::transfer, 2, 0));
       },
       {"transfer: 5000 D 1.000", "transfer: 1200 C 1.000"},
       "Stock transferred: Rice"},
      {"counted down",
       [&](Store& st) {
         EXPECT_TRUE(st.addStockMovement(rice(st), "", StockMovementType::adjustmentOut, 2, 0));
       },
       {"adjustmentOut: 5000 D 1.000", "adjustmentOut: 1200 C 1.000"},
       "Stock adjusted: Rice"},
      {"counted up at a price of its own",
       [&](Store& st) {
         // A price given with the count wins over the item's cost: 2 x 0.8 = 1.600, where 0.5
         // would have given 1.000.
         EXPECT_TRUE(st.addStockMovement(rice(st), "", StockMovementType::adjustmentIn, 2, 0.8));
       },
       {"adjustmentIn: 1200 D 1.600", "adjustmentIn: 5000 C 1.600"},
       "Stock adjusted: Rice"},
      {"an item added with nothing, never moved", [&](Store& st) { rice(st); }, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    c.make(*s);
    const auto journal = books::journalLines(*s, {});
    EXPECT_EQ(books_test::referencedPostings(journal), c.expected);
    // The last case expects an empty journal, and calling front() on an empty vector is undefined.
    if (!journal.empty()) {
      EXPECT_EQ(journal.front().memo, QString::fromUtf8(c.firstMemo));
    }
  }
}

// Debits less credits of each calendar day the journal shows.
std::map<QString, double> imbalanceByDate(const std::vector<books::JournalLine>& journal) {
  std::map<QString, double> out;
  // A new day starts at zero and keeps its entry even when its lines cancel out, so the size of
  // the map is the number of days with postings.
  for (const auto& l : journal) out[books::formatDate(l.date)] += l.debit - l.credit;
  return out;
}

TEST(JournalRules, EachDayBalancesWhenATicketIsPaidAfterMidnight) {
  // A late table: opened at 23:50 on 30 November, part paid before midnight, the rest at 00:10.
  SeededStore s;
  const auto meal = menuItem("meal", 10, 3, 0.05);  // 10.000 + 0.500 tax, cost 3
  s.clock->set(core::DateTime::fromFields(2025, 11, 30, 23, 50));
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(meal));
  EXPECT_TRUE(s->addItem(meal));
  // The pointer is kept because a second sale is opened later and becomes the active ticket, while
  // the late payment and the balance check belong to this one.
  const auto t = s->activeTicket();
  ASSERT_TRUE(t);
  s.clock->set(core::DateTime::fromFields(2025, 11, 30, 23, 55));
  // Two meals come to 21.000, so 16.000 is still owed at midnight. That sum is debited to 1100 on
  // 30 November and cleared by the card payment on 1 December, which lets each day balance by
  // itself.
  EXPECT_TRUE(s->addPayment(PaymentType::cash, 5));
  s.clock->set(core::DateTime::fromFields(2025, 12, 1, 0, 10));
  EXPECT_TRUE(s->addPayment(PaymentType::card, t->balance()));
  ASSERT_NEAR(t->balance(), 0, 1e-9);
  // A ticket paid on its own day posts as before, straight to the money it was paid in.
  s.clock->set(core::DateTime::fromFields(2025, 12, 1, 12, 0));
  s->openQuickSale();
  EXPECT_TRUE(s->addItem(meal));
  EXPECT_TRUE(s->addPayment(PaymentType::cash, s->activeTicket()->balance()));

  const auto journal = books::journalLines(*s, std::nullopt);
  EXPECT_EQ(postings(journal),
            (std::vector<std::string>{
                // 1 December: the second ticket, then the late payment clearing what was owed.
                "1000 D 10.500", "4000 C 10.000", "2100 C 0.500", "1010 D 16.000", "1100 C 16.000",
                // 30 November: what was paid that night, and the rest owed at midnight.
                "1000 D 5.000", "1100 D 16.000", "4000 C 20.000", "2100 C 1.000"}));
  const auto byDate = imbalanceByDate(journal);
  ASSERT_EQ(byDate.size(), 2u);
  for (const auto& [date, imbalance] : byDate) {
    EXPECT_NEAR(imbalance, 0, 1e-9) << date.toStdString();
  }

  // Every account ends where it did when the sale and its payments shared the ticket's day.
  std::map<QString, double> balance;
  // The ledger runs newest first and try_emplace keeps the first value it is given, so each
  // account ends up with its closing balance. Plain assignment would leave the oldest one.
  for (const auto& l : books::ledgerLines(journal)) balance.try_emplace(l.accountCode, l.balance);
  // 1000 holds 5 + 10.5, 1100 is back at 16 - 16 = 0, 2100 has 1 + 0.5 of tax and 4000 has 20 + 10
  // of sales.
  const std::map<QString, double> expected = {
      {"1000", 15.5}, {"1010", 16}, {"1100", 0}, {"2100", 1.5}, {"4000", 30}};
  ASSERT_EQ(balance.size(), expected.size());
  for (const auto& [code, value] : expected) {
    EXPECT_NEAR(balance.at(code), value, 1e-9) << code.toStdString();
  }
  // The profit and loss and the statement read the tickets and payments themselves: the late
  // ticket counts in November, the month of its first payment.
  const auto months = books::profitLossBuckets(*s, models::ProfitLossRange::threeMonths);
  ASSERT_EQ(months.size(), 3u);
  // The buckets run from the oldest month to the current one, so with the clock on 1 December
  // index 1 is November and index 2 is December.
  EXPECT_EQ(months[1].label, u"11/2025");
  EXPECT_NEAR(months[1].revenue, 20, 1e-9);
  // This is the menu cost of two meals, 2 x 3, though the journal has no 5000 line for them, since
  // they took no stock.
  EXPECT_NEAR(months[1].costOfGoods, 6, 1e-9);
  EXPECT_NEAR(months[2].revenue, 10, 1e-9);
  // The last column is a running total that builds from the bottom row up: 5, then 5 + 16 = 21,
  // then 21 + 10.5 = 31.5.
  EXPECT_EQ(books_test::rows(books::accountStatement(*s, std::nullopt, std::nullopt)),
            (std::vector<std::string>{
                "2025-12-01 12:00\tOrder 1001\tQuick sale - cash\t0.000\t10.500\t31.500",
                "2025-12-01 00:10\tOrder 1000\tQuick sale - card\t0.000\t16.000\t21.000",
                "2025-11-30 23:55\tOrder 1000\tQuick sale - cash\t0.000\t5.000\t5.000",
            }));
}

TEST(JournalRules, LedgerRunsEachAccountOnItsOwn) {
  SeededStore s;
  s.clock->set(kOpened);
  store::internals(*s).insert(
      openedTicket({line(menuItem("plain", 10, 0), 1)}, {payment(PaymentType::cash, 10)}));
  s.clock->advanceSeconds(3600);
  const auto vendor = s->addVendor("Acme").value();
  EXPECT_TRUE(
      s->addPurchaseBill(kOpened.addSeconds(-60), "B-1", std::nullopt, "", vendor, 4, 100, 5));

  const auto ledger = books::ledgerLines(books::journalLines(*s, {}));
  auto balances = [&ledger](const char* code) {
    std::vector<double> out;  // oldest first
    // The ledger is newest first, so walking it backwards gives the balances in the order they
    // built up. The amounts are whole numbers, which doubles hold exactly, so plain equality is
    // enough.
    for (auto it = ledger.rbegin(); it != ledger.rend(); ++it) {
      if (it->accountCode == QLatin1String(code)) out.push_back(it->balance);
    }
    return out;
  };
  EXPECT_EQ(balances("1000"), (std::vector<double>{10, 6}));  // the sale, then the payment
  EXPECT_EQ(balances("2000"), (std::vector<double>{105, 101}));
  EXPECT_EQ(balances("2200"), (std::vector<double>{5}));  // input tax grows with debits
  EXPECT_EQ(balances("4000"), (std::vector<double>{10}));
  EXPECT_EQ(balances("6000"), (std::vector<double>{100}));   // no stock came with the bill
  EXPECT_EQ(ledger.front().date, kOpened.addSeconds(3600));  // newest first
}

TEST(JournalRules, DebitNormalAccounts) {
  for (const char* code :
       {"1000", "1010", "1020", "1100", "1200", "2200", "5000", "5100", "6000"}) {
    // The side an account grows on sets the sign of its running balance. That is why input tax on
    // 2200 shows as a positive 5, and stock waiting on 5100 as a negative amount.
    EXPECT_TRUE(books::isDebitNormal(code)) << code;
  }
  for (const char* code : {"2000", "2100", "3000", "4000"}) {
    EXPECT_FALSE(books::isDebitNormal(code)) << code;
  }
}

TEST(JournalRules, FiltersAndTotals) {
  SeededStore s;
  const auto item = menuItem("plain", 10, 0);
  auto online = ticket("o", "branch-main", {line(item, 1)}, {payment(PaymentType::card, 10)});
  online->saleType = models::SaleType::online;
  // No sale type is set on this ticket or the ones after it, and the filter below finds them under
  // table, so that is the type the helper leaves them with.
  auto table = ticket("t", "branch-main", {line(item, 2)}, {payment(PaymentType::cash, 5)});
  auto unpaid = ticket("u", "branch-main", {line(item, 1)});
  auto cancelledPaid = ticket("c", "branch-main", {line(item, 1)}, {payment(PaymentType::cash, 1)});
  cancelledPaid->status = models::TicketStatus::cancelled;
  auto elsewhere = ticket("e", "branch-2", {line(item, 1)}, {payment(PaymentType::cash, 10)});
  for (const auto& t : {online, table, unpaid, cancelledPaid, elsewhere}) {
    store::internals(*s).insert(t);
  }

  auto ids = [](const store::RecordList<models::Ticket>& list) {
    // Joining the one-letter ids checks the order of the list as well as its members, in a single
    // comparison.
    std::string out;
    for (const auto& t : list) out += t->id.toStdString();
    return out;
  };
  // Business tickets leave out the cancelled one and keep the unpaid one. The paid list further
  // down does the reverse: it asks for a payment and keeps the cancelled ticket. Neither includes
  // the ticket of the other branch.
  EXPECT_EQ(ids(books::filteredBusinessTickets(*s, std::nullopt)), "otu");
  EXPECT_EQ(ids(books::filteredBusinessTickets(*s, models::SaleType::table)), "tu");
  EXPECT_EQ(ids(books::filteredPaidTickets(*s, std::nullopt)), "otc");
  EXPECT_EQ(ids(books::filteredPaidTickets(*s, models::SaleType::online)), "o");

  const auto paid = books::filteredPaidTickets(*s, std::nullopt);
  const auto bySale = books::saleTypeTotals(paid);
  ASSERT_EQ(bySale.size(), 6u);
  // These are the tickets' totals, not the money received: 20 for the two dishes on t plus 10 for
  // the cancelled c, although only 5 and 1 were paid.
  EXPECT_EQ(bySale.at(models::SaleType::table), 30);
  EXPECT_EQ(bySale.at(models::SaleType::online), 10);
  // Types with no tickets are present with zero, so at() finds them and does not throw. The same
  // holds for the voucher entry among the payments.
  EXPECT_EQ(bySale.at(models::SaleType::driveThru), 0);
  const auto byPayment = books::paymentTotals(paid);
  ASSERT_EQ(byPayment.size(), 3u);
  // Here the money received is what counts: 5 on t and 1 on the cancelled c.
  EXPECT_EQ(byPayment.at(PaymentType::cash), 6);
  EXPECT_EQ(byPayment.at(PaymentType::card), 10);
  EXPECT_EQ(byPayment.at(PaymentType::voucher), 0);
}

}  // namespace
