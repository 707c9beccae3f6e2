// The books of a small day worked out by hand: tickets with a gift and returns, a bill paid in
// two parts, cash put in and taken out, stock bought with cash, the drawer opened and closed.

#include "small_day.h"

#include <gtest/gtest.h>

#include "books/account_statement.h"
#include "books/accounting_figures.h"
#include "books/journal.h"
#include "books/profit_loss.h"
#include "books_test_support.h"
#include "support/store_internals.h"

namespace {

using books_test::fixtureRows;
using books_test::rows;
using books_test::SmallDay;

void expectSameRows(const std::vector<std::string>& actual,
                    const std::vector<std::string>& expected) {
  ASSERT_FALSE(expected.empty()) << "fixture missing";
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "(none)",
              i < expected.size() ? expected[i] : "(none)")
        << "row " << i;
  }
}

TEST(SmallDay, JournalLineByLine) {
  SmallDay day;
  const auto journal = books::journalLines(day.st, std::nullopt);
  expectSameRows(rows(journal), fixtureRows("small_day_journal.tsv"));
  EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::debit), 160.9, 1e-9);
  EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::credit), 160.9, 1e-9);
  // The same store gives the same journal at every rebuild.
  EXPECT_EQ(rows(books::journalLines(day.st, {})), rows(journal));
}

TEST(SmallDay, LedgerLineByLine) {
  SmallDay day;
  const auto journal = books::journalLines(day.st, std::nullopt);
  expectSameRows(rows(books::ledgerLines(journal)), fixtureRows("small_day_ledger.tsv"));
}

// The chart of accounts of the day, worked out by hand: each row is its account's ledger balance.
TEST(SmallDay, ChartOfAccounts) {
  SmallDay day;
  day.st.updateSettings([](models::PosSettings& st) { st.taxLabel = "IVA"; });
  struct Row {
    const char* code;
    const char* name;
    const char* type;
    double balance;
  };
  const std::vector<Row> expected = {
      {"1000", "Cash on Hand", "Asset", 3.7},  // the screen's Cash Expected
      {"1010", "Card Clearing", "Asset", 3},
      {"1020", "Voucher Clearing", "Asset", 0},
      // 1001 owes 2.250; 1.050 is owed back for the juice brought back on 1002.
      {"1100", "Accounts Receivable", "Asset", 1.2},
      {"1200", "Inventory at Cost", "Asset", 12},
      {"2000", "Accounts Payable", "Liability", 12},
      {"4000", "Food & Beverage Sales", "Income", 8},
      {"5000", "Cost of Goods Sold", "Expense", 0},
      {"2100", "IVA", "Liability", 0.4},
      {"2200", "Input Tax / Purchase VAT", "Asset", 2},
      {"5100", "Purchases / Stock Receipts", "Expense", 0},
      {"6000", "Operating Expenses", "Expense", 43.5},
  };
  const auto chart = books::accountingAccounts(day.st);
  ASSERT_EQ(chart.size(), expected.size());
  for (std::size_t i = 0; i < chart.size(); ++i) {
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(chart[i].code, expected[i].code);
    EXPECT_EQ(chart[i].name, expected[i].name);
    EXPECT_EQ(chart[i].type, expected[i].type);
    EXPECT_NEAR(chart[i].balance, expected[i].balance, 1e-9);
  }
  EXPECT_NEAR(day.st.cashExpected(), 3.7, 1e-9);
  EXPECT_NEAR(day.st.accountsPayableOutstanding(), 12, 1e-9);
  EXPECT_NEAR(day.st.inventoryValueAtCost(), 12, 1e-9);

  // A branch without records has twelve zero rows; the other branch's records are its own.
  store::internals(day.st).insert(store_test::branch("branch-2"));
  ASSERT_TRUE(day.st.selectBranch("branch-2").ok());
  const auto other = books::accountingAccounts(day.st);
  ASSERT_EQ(other.size(), 12u);
  for (const auto& row : other) EXPECT_EQ(row.balance, 0.0) << row.code.toStdString();
  EXPECT_EQ(other[8].name, u"IVA");
}

TEST(SmallDay, StatementLineByLine) {
  SmallDay day;
  // The drawer opened for no sale at 17:00 moved no money and has no line.
  expectSameRows(rows(books::accountStatement(day.st, std::nullopt, std::nullopt)),
                 fixtureRows("small_day_statement.tsv"));
}

TEST(SmallDay, FiguresAndProfitAndLoss) {
  SmallDay day;
  // Paid tickets are 1000 (4.200, tax 0.200, cost 1.900) and 1001 (5.250, tax 0.250, cost 2.100);
  // the only operating expense is the gas.
  const auto f = books::accountingFigures(day.st, std::nullopt);
  EXPECT_NEAR(f.grossSales, 9.45, 1e-9);
  EXPECT_NEAR(f.tax, 0.45, 1e-9);
  EXPECT_NEAR(f.netSales, 9, 1e-9);
  EXPECT_NEAR(f.costOfGoods, 4, 1e-9);
  EXPECT_NEAR(f.expenses, 3.5, 1e-9);
  EXPECT_NEAR(f.netProfit, 1.5, 1e-9);
  EXPECT_NEAR(f.paymentTotals.at(models::PaymentType::cash), 4.2, 1e-9);
  EXPECT_NEAR(f.saleTypeTotals.at(models::SaleType::driveThru), 5.25, 1e-9);

  const auto buckets = books::profitLossBuckets(day.st, models::ProfitLossRange::lastMonth);
  ASSERT_EQ(buckets.size(), 1u);
  EXPECT_EQ(buckets[0].label, u"3/2025");
  EXPECT_NEAR(buckets[0].revenue, 9, 1e-9);
  EXPECT_NEAR(buckets[0].costOfGoods, 4, 1e-9);
  EXPECT_NEAR(buckets[0].expenses, 3.5, 1e-9);
  EXPECT_EQ(books::profitLossBucketText(buckets[0], "OMR"), u"3/2025: +OMR 1.500");

  // The figures of the books agree with the chart of accounts where both count the same.
  EXPECT_NEAR(day.st.netSales(), f.netSales, 1e-9);
  EXPECT_NEAR(day.st.costOfGoodsSold(), f.costOfGoods, 1e-9);
  EXPECT_NEAR(day.st.stockCashPurchaseTotal(), 12, 1e-9);
  EXPECT_NEAR(day.st.accountsPayableOutstanding(), 12, 1e-9);  // 42 billed, 30 paid
}

TEST(SmallDay, ASaleTypeFilterNarrowsTheTicketsOnly) {
  SmallDay day;
  const auto journal = books::journalLines(day.st, models::SaleType::driveThru);
  int orderLines = 0;
  for (const auto& line : journal) {
    if (line.reference.startsWith(u"Order ")) {
      EXPECT_EQ(line.reference, u"Order 1001");
      ++orderLines;
    }
  }
  EXPECT_EQ(orderLines, 4);
  EXPECT_EQ(journal.size(), 27u - 3u - 3u);  // the two quick sales leave; bills and cash stay
}

}  // namespace
