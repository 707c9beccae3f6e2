// The books of a busy month (busy_month.h) must balance after every day and for
// every reference of every day, its ledger's stock must follow the stock screen, and its profit
// and loss and statement must agree with the chart's own queries and the journal.

#include "busy_month.h"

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

using books_test::BusyMonth;
using models::CashMovementType;
using models::PaymentType;
using models::StockMovementType;
using store::InMemoryPosStore;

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
