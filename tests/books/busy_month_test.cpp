// A busy month made by the store's own operations from a fixed random sequence: sales of every
// kind with gifts, returns, split, partial and late payments and cancellations; bills paid in
// parts, for stock and for services; drawer movements; stock used by recipes, bought from the
// drawer and on bills, wasted; a second branch. Its books must balance after every day and for
// every reference of every day, its ledger's stock must follow the stock screen, and its profit
// and loss and statement must agree with the chart's own queries and the journal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "books/account_statement.h"
#include "books/journal.h"
#include "books/profit_loss.h"
#include "books_test_support.h"
#include "support/store_fixtures.h"

namespace {

using models::CashMovementType;
using models::PaymentType;
using models::StockMovementType;
using store::InMemoryPosStore;

struct BusyMonth {
  store_test::SeededStore s;
  InMemoryPosStore& st = *s.store;
  std::mt19937 rng{20250301};
  std::vector<std::shared_ptr<const models::MenuItem>> menu;
  std::vector<std::shared_ptr<const models::InventoryItem>> stock;
  std::vector<std::shared_ptr<const models::Vendor>> vendors;
  std::vector<QString> tableIds;
  std::vector<std::shared_ptr<const models::Ticket>> owing;  // left unpaid, some paid on later days
  std::vector<double> imbalanceAfterDay;
  // The stock screen's value at cost at the end of each day.
  std::vector<std::pair<core::DateTime, double>> stockValueAfterDay;
  core::DateTime dayEnd;  // the last operation of the day

  // A step the store may refuse, as it refuses a cashier (an order whose receipt is issued, a
  // payment of nothing): the month checks its books, whatever each step came to.
  template <typename T>
  static void step(const core::Result<T>& result) {
    static_cast<void>(result);
  }
  // Stock received without a drawer payment, at cost: with its bill, or not yet billed; and the
  // stock items were added with that no drawer paid for (the owner's).
  double receivedOnCredit = 0;
  double openingStock = 0;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  double amount(double low, double high) {  // three decimals, as the money is
    return std::round(std::uniform_real_distribution<double>(low, high)(rng) * 1000) / 1000;
  }
  void minutes(int n) { s.clock->advanceSeconds(60 * n); }

  double imbalance() {
    const auto journal = books::journalLines(st, std::nullopt);
    return books_test::sumOf(journal, &books::JournalLine::debit) -
           books_test::sumOf(journal, &books::JournalLine::credit);
  }

  BusyMonth() {
    s.clock->set(core::DateTime::fromFields(2025, 3, 1, 7, 0));
    // Stock first: beef and bread bought from the drawer, tea and oranges already in the kitchen.
    stock.push_back(st.addInventoryItem("Beef", models::InventoryUnit::kg, 12, 3, 3.25).value());
    stock.push_back(
        st.addInventoryItem("Bread", models::InventoryUnit::each, 100, 20, 0.045).value());
    st.toggleStockCashDeduction(false);
    stock.push_back(st.addInventoryItem("Tea", models::InventoryUnit::pack, 8, 2, 1.2).value());
    stock.push_back(
        st.addInventoryItem("Oranges", models::InventoryUnit::each, 150, 40, 0.12).value());
    st.toggleStockCashDeduction(true);
    openingStock = 8 * 1.2 + 150 * 0.12;
    // Then the menu: each dish costs what its recipe takes from stock (kunafa and fries use
    // nothing the stock keeps).
    const std::vector<std::pair<const char*, std::vector<std::pair<int, double>>>> dishes = {
        {"Burger", {{0, 0.15}, {1, 1}}},
        {"Shawarma", {{0, 0.12}, {1, 1}}},
        {"Karak", {{2, 0.02}}},
        {"Juice", {{3, 3}}},
        {"Kunafa", {}},
        {"Fries", {}}};
    for (const auto& [name, recipe] : dishes) {
      InMemoryPosStore::MenuItemDetails d;
      d.categoryId = "cat-food";
      d.name = name;
      d.price = amount(0.3, 4.5);
      for (const auto& [index, quantity] : recipe) {
        const auto& item = stock[static_cast<std::size_t>(index)];
        d.ingredients.push_back(std::make_shared<models::MenuIngredient>(
            models::MenuIngredient{item->id, item->name, quantity, item->lastCost}));
        d.cost += quantity * item->lastCost;
      }
      st.addMenuItem(d);
      menu.push_back(st.menuItems().back());
    }
    for (int i = 0; i < 4; ++i) {
      st.addTable("loc1", QStringLiteral("T%1").arg(i + 1), 4, "Hall");
      tableIds.push_back(st.tables().back()->id);
    }
    for (const char* v : {"Fresh Farms", "Gulf Meat", "Paper Co"}) {
      vendors.push_back(st.addVendor(v, "", "", "", "", chance(50) ? amount(0, 30) : 0).value());
    }

    for (int d = 1; d <= 31; ++d) {
      s.clock->set(core::DateTime::fromFields(2025, 3, d, 8, 0));
      day(d);
      imbalanceAfterDay.push_back(imbalance());
      stockValueAfterDay.emplace_back(dayEnd, st.inventoryValueAtCost());
    }
  }

  // Stock running low is bought again at its cost: from the drawer, or on a bill every fourth
  // day; while the drawer switch is off, received without a bill yet.
  void restock(int d) {
    const double lowAt[] = {8, 60, 1, 150};
    const double batch[] = {12, 120, 4, 200};
    for (std::size_t i = 0; i < stock.size(); ++i) {
      const auto& item = stock[i];
      if (item->onHand >= lowAt[i]) continue;
      const double value = batch[i] * item->lastCost;
      const bool onBill = d % 4 == 0;
      const bool switchOn = st.deductStockPurchasesFromCash();
      const bool fromDrawer = switchOn && !onBill;
      if (onBill) st.toggleStockCashDeduction(false);
      step(st.addStockMovement(item, chance(50) ? "Souq" : "", StockMovementType::purchase,
                               batch[i], item->lastCost));
      if (onBill) {
        st.toggleStockCashDeduction(switchOn);
        const auto date = books::readTypedDate(QStringLiteral("2025-03-%1").arg(d)).date;
        step(st.addPurchaseBill(*date, QString(), std::nullopt, "", vendors[1],
                                chance(50) ? value : 0, value, std::round(value * 50) / 1000));
      }
      if (!fromDrawer) receivedOnCredit += value;
    }
  }

  void sale() {
    const int kind = pick(10);
    if (kind < 4) {
      st.openQuickSale();
    } else if (kind < 6) {
      st.openDriveThruSale();
    } else if (kind < 8) {
      st.openTicket(tableIds[pick(4)]);
    } else {
      st.createOnlineSale();
    }
    for (int n = 1 + pick(5); n > 0; --n) step(st.addItem(menu[pick(6)]));
    if (!st.activeTicket() || st.activeTicket()->lines.empty()) return;
    const auto ticket = st.activeTicket();
    if (chance(10))
      step(st.toggleGift(ticket->lines[pick(static_cast<int>(ticket->lines.size()))]));
    if (chance(12))
      step(st.toggleReturn(ticket->lines[pick(static_cast<int>(ticket->lines.size()))]));
    if (chance(8)) step(st.changeQuantity(ticket->lines.front(), 1));
    minutes(2 + pick(15));

    const int pay = pick(100);
    if (pay < 55) {
      step(st.addPayment(static_cast<PaymentType>(pick(3)), ticket->balance() + 1,
                         ticket->balance() + 1));
    } else if (pay < 70) {
      step(st.addPayment(PaymentType::cash, std::round(ticket->balance() * 400) / 1000));
      step(st.addPayment(PaymentType::card, ticket->balance()));
    } else if (pay < 80) {
      step(st.addPayment(PaymentType::voucher, std::round(ticket->balance() * 300) / 1000));
      owing.push_back(ticket);
    } else if (pay < 93) {
      owing.push_back(ticket);
    } else {
      step(st.updateTicketStatus(ticket, models::TicketStatus::cancelled));
    }
    if (!ticket->payments.empty() && chance(40)) {
      step(st.updateTicketStatus(ticket, models::TicketStatus::closed));
    }
    st.closeActiveTicketEditor();
  }

  void day(int d) {
    step(st.addOpeningCash(chance(80) ? "Float" : "", amount(20, 60)));
    for (int n = 20 + pick(20); n > 0; --n) {
      minutes(5 + pick(20));
      sale();
      if (chance(3)) step(st.addCashMovement(CashMovementType::drawerOpen, "No sale", 0));
    }
    // Some guests come back to pay what they owed.
    for (int n = pick(4); n > 0 && !owing.empty(); --n) {
      const auto ticket = owing[pick(static_cast<int>(owing.size()))];
      st.selectTicket(ticket);
      step(st.addPayment(PaymentType::cash, ticket->balance()));
      st.closeActiveTicketEditor();
    }
    minutes(10);
    for (int n = pick(3); n > 0; --n) step(st.addExpense(chance(50) ? "Gas" : "", amount(0.5, 12)));
    if (chance(30))
      step(st.addCashMovement(CashMovementType::cashIn, "Change from bank", amount(5, 20)));

    restock(d);
    if (chance(40)) {
      step(st.addStockMovement(stock[pick(4)], "spoilt", StockMovementType::waste, 1 + pick(3), 0));
    }
    if (chance(15)) {
      step(st.addStockMovement(stock[pick(4)], "count", StockMovementType::adjustmentIn,
                               chance(50) ? 1 : -1, 0));
    }
    if (d == 10) st.toggleStockCashDeduction(false);
    if (d == 12) st.toggleStockCashDeduction(true);

    // A bill for a service: nothing comes into stock for it.
    if (d % 2 == 0) {
      const auto date = books::readTypedDate(QStringLiteral("2025-03-%1").arg(d)).date;
      const double subtotal = amount(5, 120);
      const double tax = chance(70) ? std::round(subtotal * 50) / 1000 : 0;
      step(st.addPurchaseBill(*date, chance(30) ? QStringLiteral("INV-%1").arg(d) : QString(),
                              chance(50) ? date->addDays(30) : std::optional<core::DateTime>{}, "",
                              vendors[pick(3)], chance(40) ? amount(0, subtotal) : 0, subtotal,
                              tax));
    }
    if (!st.purchaseBills().empty() && chance(50)) {
      const auto bill = st.purchaseBills()[pick(static_cast<int>(st.purchaseBills().size()))];
      step(st.payPurchaseBill(bill, chance(50) ? "cheque" : "", amount(1, 60)));
    }
    if (d == 20) step(st.updateVendor(vendors[0], "Fresh Farms LLC", "", "", "", "", 0, true));

    // A second branch opens mid-month: its business stays in its own books.
    if (d == 15) {
      st.addBranch({.name = "Harbour"});
      st.openQuickSale();
      step(st.addItem(menu[0]));
      step(st.addPayment(PaymentType::cash, 100));
      step(st.addExpense("Harbour rent", 40));
      step(st.selectBranch("branch-main"));
    }
    // A busy day's last sales run past the till count's hour.
    const core::DateTime latest = st.now();
    s.clock->set(core::DateTime::fromFields(2025, 3, d, 23, 0));
    step(st.addCashMovement(CashMovementType::closing, "Till count", amount(5, 40)));
    dayEnd = std::max(latest, st.now());
  }
};

class BusyMonthBooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { month_ = new BusyMonth(); }
  static void TearDownTestSuite() {
    delete month_;
    month_ = nullptr;
  }
  static BusyMonth* month_;
};
BusyMonth* BusyMonthBooks::month_ = nullptr;

TEST_F(BusyMonthBooks, TheMonthIsBusy) {
  const auto& st = month_->st;
  EXPECT_GT(st.activeBranchTickets().size(), 700u);
  EXPECT_GT(st.paidTickets().size(), 500u);
  EXPECT_GT(st.activeBranchPurchaseBills().size(), 10u);
  EXPECT_GT(st.activeBranchCashMovements().size(), 80u);
  EXPECT_GT(st.accountsReceivableOutstanding(), 0);
  EXPECT_NE(st.activeBranchTickets().size(), st.tickets().size());  // the other branch has sales
}

TEST_F(BusyMonthBooks, DebitsEqualCreditsAfterEveryDay) {
  ASSERT_EQ(month_->imbalanceAfterDay.size(), 31u);
  for (std::size_t d = 0; d < 31; ++d) {
    EXPECT_LE(std::fabs(month_->imbalanceAfterDay[d]), 0.001) << "day " << d + 1;
  }
  // And each date on its own, tickets paid on a later day than they were opened included.
  const auto journal = books::journalLines(month_->st, std::nullopt);
  std::map<QString, double> byDate;
  for (const auto& l : journal) byDate[books::formatDate(l.date)] += l.debit - l.credit;
  EXPECT_EQ(byDate.size(), 31u);
  for (const auto& [date, imbalance] : byDate) {
    EXPECT_LE(std::fabs(imbalance), 0.001) << date.toStdString();
  }
  std::size_t paidLater = 0;
  for (const auto& ticket : books::filteredBusinessTickets(month_->st, std::nullopt)) {
    for (const auto& p : ticket->payments) {
      if (books::formatDate(p->paidAt) != books::formatDate(ticket->openedAt)) ++paidLater;
    }
  }
  EXPECT_GT(paidLater, 10u);
  // Each sale type on its own too: every ticket balances by itself.
  for (const auto& [type, name] : core::EnumInfo<models::SaleType>::values) {
    const auto journal = books::journalLines(month_->st, type);
    EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::debit),
                books_test::sumOf(journal, &books::JournalLine::credit), 0.001);
  }
}

TEST_F(BusyMonthBooks, TheLedgerClosesToZero) {
  const auto journal = books::journalLines(month_->st, std::nullopt);
  const auto ledger = books::ledgerLines(journal);
  ASSERT_EQ(ledger.size(), journal.size());
  // The newest line of each account holds its balance; debit balances equal credit balances.
  std::map<QString, double> last;
  for (const auto& line : ledger) last.try_emplace(line.accountCode, line.balance);
  double debitSide = 0;
  double creditSide = 0;
  for (const auto& [code, balance] : last) {
    (books::isDebitNormal(code) ? debitSide : creditSide) += balance;
  }
  EXPECT_GE(last.size(), 11u);
  EXPECT_NEAR(debitSide, creditSide, 0.001);
  // Bills and their payments leave in the payable what the chart says is still owed on bills.
  double owed = 0;
  for (const auto& bill : month_->st.activeBranchPurchaseBills()) owed += bill->balance();
  for (const auto& vendor : month_->st.activeBranchVendors()) owed += vendor->openingBalance;
  EXPECT_NEAR(last.at("2000"), owed, 1e-6);
  EXPECT_NEAR(last.at("2200"), month_->st.purchaseTaxTotal(), 1e-6);
}

TEST_F(BusyMonthBooks, EveryReferenceOfEveryDayBalances) {
  const auto journal = books::journalLines(month_->st, std::nullopt);
  std::map<std::pair<QString, QString>, double> byReference;
  for (const auto& l : journal) {
    byReference[{books::formatDate(l.date), l.reference}] += l.debit - l.credit;
  }
  EXPECT_GT(byReference.size(), 800u);
  for (const auto& [key, imbalance] : byReference) {
    EXPECT_LE(std::fabs(imbalance), 0.001)
        << key.first.toStdString() << " " << key.second.toStdString();
  }
}

TEST_F(BusyMonthBooks, TheLedgersStockFollowsTheStockScreen) {
  const auto& st = month_->st;
  const auto ledger = books::ledgerLines(books::journalLines(st, std::nullopt));
  ASSERT_EQ(month_->stockValueAfterDay.size(), 31u);
  for (const auto& [when, value] : month_->stockValueAfterDay) {
    const double inLedger = books_test::ledgerBalanceAt(ledger, "1200", when.addSeconds(60));
    EXPECT_NEAR(inLedger, value, 0.001) << books::formatDate(when).toStdString();
    EXPECT_GT(value, 0);
  }
  for (const auto& item : st.activeBranchInventory())
    EXPECT_GE(item->onHand, 0) << item->name.toStdString();
  // Stock was bought from the drawer, on bills and without a bill yet, used, wasted and counted.
  std::map<models::StockMovementType, int> kinds;
  for (const auto& m : st.activeBranchStockMovements()) ++kinds[m->type];
  EXPECT_GT(kinds[StockMovementType::purchase], 15);
  EXPECT_GT(kinds[StockMovementType::adjustmentOut], 1000);
  EXPECT_GT(kinds[StockMovementType::waste], 5);
  EXPECT_GT(month_->receivedOnCredit, 0);
}

// The chart of accounts is the ledger's last balance of each account, and the screen's own figures
// are those balances: the drawer's expected cash (till counts taken out), the card and voucher
// takings, what is owed to vendors (opening balances too) and the input tax.
TEST_F(BusyMonthBooks, TheChartIsTheLedger) {
  const auto& st = month_->st;
  const auto journal = books::journalLines(st);
  std::map<QString, double> last;
  for (const auto& l : books::ledgerLines(journal)) last.try_emplace(l.accountCode, l.balance);
  const auto chart = books::accountingAccounts(st, journal);
  ASSERT_EQ(chart.size(), 12u);
  for (const auto& row : chart) {
    EXPECT_NEAR(row.balance, last[row.code], 1e-6) << row.code.toStdString();
  }
  double closings = 0;
  double ownerMoney = 0;
  for (const auto& m : st.activeBranchCashMovements()) {
    if (m->type == CashMovementType::closing) closings += m->amount;
    if (m->type == CashMovementType::opening || m->type == CashMovementType::cashIn) {
      ownerMoney += m->amount;
    }
  }
  double vendorOpenings = 0;
  for (const auto& v : st.activeBranchVendors()) vendorOpenings += v->openingBalance;
  EXPECT_GT(closings, 0);
  const auto takings = st.paymentTotals();
  EXPECT_NEAR(last.at("1000"), st.cashExpected(), 1e-6);
  EXPECT_NEAR(last.at("1010"), takings.at(PaymentType::card), 1e-6);
  EXPECT_NEAR(last.at("1020"), takings.at(PaymentType::voucher), 1e-6);
  EXPECT_NEAR(last.at("1200"), st.inventoryValueAtCost(), 1e-6);
  EXPECT_NEAR(last.at("2000"), st.accountsPayableOutstanding(), 1e-6);
  EXPECT_NEAR(last.at("2200"), st.purchaseTaxTotal(), 1e-6);
  EXPECT_NEAR(last.at("3000"), ownerMoney - closings + vendorOpenings + month_->openingStock, 1e-6);
  // Bills met the stock received without the drawer; the rest of them, and the drawer's
  // expenses, are operating expenses.
  EXPECT_NEAR(last.at("5100") + last.at("6000"),
              st.operatingExpensesTotal() + st.purchaseSubtotalTotal() - month_->receivedOnCredit,
              1e-6);
  EXPECT_GT(last.at("6000"), st.operatingExpensesTotal());
}

// The journal's income statement less the P&L's net profit, worked out from the records: the
// sales of tickets not paid yet, less the cost of paid tickets whose stock is not taken off
// yet, with stock counted or written off, less the bills beyond the stock received.
TEST_F(BusyMonthBooks, TheJournalsProfitIsTheProfitAndLoss) {
  const auto& st = month_->st;
  const auto journal = books::journalLines(st, std::nullopt);
  double unpaidSales = 0;
  double costNotTaken = 0;
  for (const auto& t : books::filteredBusinessTickets(st, std::nullopt)) {
    if (t->payments.empty()) {
      unpaidSales += t->total() - t->tax();
      if (t->stockDeducted) costNotTaken -= InMemoryPosStore::ticketCostOfGoods(*t);
    } else if (!t->stockDeducted) {
      costNotTaken += InMemoryPosStore::ticketCostOfGoods(*t);
    }
  }
  EXPECT_GT(unpaidSales, 0);
  EXPECT_GT(costNotTaken, 0);  // part paid, the rest still owed
  double counted = 0;
  for (const auto& m : st.activeBranchStockMovements()) {
    if (m->type == StockMovementType::purchase || m->note.contains(" from order ")) continue;
    for (const auto& item : st.activeBranchInventory()) {
      if (item->name == m->itemName) counted += m->quantity * item->lastCost;
    }
  }
  EXPECT_LT(counted, 0);
  // The stock items were added with is the owner's, no income.
  const double billedBeyondStock = st.purchaseSubtotalTotal() - month_->receivedOnCredit;

  for (const auto& [range, name] : core::EnumInfo<models::ProfitLossRange>::values) {
    const auto [from, to] =
        books_test::profitLossSpan(st.now(), books::profitLossRangeMonths(range));
    const double pnl = books::profitLossTotals(books::profitLossBuckets(st, range)).netProfit;
    EXPECT_NEAR(books_test::journalIncome(journal, from, to) - pnl,
                unpaidSales + costNotTaken + counted - billedBeyondStock, 1e-6);
  }
}

TEST_F(BusyMonthBooks, ProfitAndLossOfTheMonth) {
  auto& st = month_->st;
  const auto year = books::profitLossBuckets(st, models::ProfitLossRange::oneYear);
  ASSERT_EQ(year.size(), 12u);
  for (std::size_t i = 0; i + 1 < year.size(); ++i) {
    EXPECT_EQ(year[i].revenue + year[i].costOfGoods + year[i].expenses, 0) << i;
  }
  const auto& march = year.back();
  EXPECT_EQ(march.label, u"3/2025");
  // Every paid ticket was first paid in March: the month holds the branch's whole figures.
  EXPECT_NEAR(march.revenue, st.netSales(), 1e-6);
  EXPECT_NEAR(march.costOfGoods, st.costOfGoodsSold(), 1e-6);
  EXPECT_NEAR(march.expenses, st.operatingExpensesTotal(), 1e-6);
  EXPECT_GT(march.revenue, 0);
  EXPECT_GT(march.expenses, 0);

  const auto last = books::profitLossBuckets(st, models::ProfitLossRange::lastMonth);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].revenue, march.revenue);
  EXPECT_EQ(last[0].expenses, march.expenses);
  EXPECT_NEAR(books::profitLossTotals(year).netProfit, march.profit(), 1e-9);
}

TEST_F(BusyMonthBooks, StatementOfTheMonth) {
  auto& st = month_->st;
  const auto all = books::accountStatement(st, std::nullopt, std::nullopt);
  std::size_t expectedLines = 0;
  for (const auto& t : st.paidTickets()) expectedLines += t->payments.size();
  for (const auto& m : st.activeBranchCashMovements()) {
    if (m->amount != 0 && m->type != CashMovementType::drawerOpen) ++expectedLines;
  }
  ASSERT_EQ(all.size(), expectedLines);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    ASSERT_GE(all[i].date, all[i + 1].date);
    EXPECT_NEAR(all[i].balance, all[i + 1].balance + all[i].credit - all[i].debit, 1e-9);
  }
  // Money in less money out: the drawer's expected cash with the card and voucher takings.
  const auto takings = st.paymentTotals();
  EXPECT_NEAR(all.front().balance,
              st.cashExpected() + takings.at(PaymentType::card) + takings.at(PaymentType::voucher),
              1e-6);

  // Ten days of it carry the balance brought forward.
  const auto from = core::DateTime::fromFields(2025, 3, 10, 15, 0);
  const auto to = core::DateTime::fromFields(2025, 3, 20, 1, 0);
  const auto part = books::accountStatement(st, from, to);
  std::vector<books::AccountStatementEntry> expected;
  for (const auto& e : all) {
    if (books::dateInRange(e.date, from, to)) expected.push_back(e);
  }
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(books_test::rows(part), books_test::rows(expected));
  EXPECT_EQ(books::formatDate(part.back().date), u"2025-03-10");
  EXPECT_EQ(books::formatDate(part.front().date), u"2025-03-20");
}

}  // namespace
