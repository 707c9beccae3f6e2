// The books of a small day worked out by hand: tickets with a gift and returns, a bill paid in
// two parts, cash put in and taken out, stock bought with cash, the drawer opened and closed.

#include "small_day.h"

#include <gtest/gtest.h>

#include "books/account_statement.h"
#include "books/accounting_figures.h"
#include "books/journal.h"
#include "books/profit_loss.h"
#include "books_test_support.h"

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
  const auto journal =
      books::journalLines(day.st, books::filteredBusinessTickets(day.st, std::nullopt));
  expectSameRows(rows(journal), fixtureRows("small_day_journal.tsv"));
  EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::debit), 152.8, 1e-9);
  EXPECT_NEAR(books_test::sumOf(journal, &books::JournalLine::credit), 152.8, 1e-9);
  // The same store gives the same journal at every rebuild.
  EXPECT_EQ(rows(books::journalLines(day.st, books::filteredBusinessTickets(day.st, {}))),
            rows(journal));
}

TEST(SmallDay, LedgerLineByLine) {
  SmallDay day;
  const auto journal =
      books::journalLines(day.st, books::filteredBusinessTickets(day.st, std::nullopt));
  expectSameRows(rows(books::ledgerLines(journal)), fixtureRows("small_day_ledger.tsv"));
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
  const auto journal = books::journalLines(
      day.st, books::filteredBusinessTickets(day.st, models::SaleType::driveThru));
  int orderLines = 0;
  for (const auto& line : journal) {
    if (line.reference.startsWith(u"Order ")) {
      EXPECT_EQ(line.reference, u"Order 1001");
      ++orderLines;
    }
  }
  EXPECT_EQ(orderLines, 4);
  EXPECT_EQ(journal.size(), 25u - 5u - 3u);  // the two quick sales leave; bills and cash stay
}

}  // namespace
