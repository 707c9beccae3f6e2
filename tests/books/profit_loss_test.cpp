// Profit and loss by calendar month, its totals, texts and chart bars.

#include "books/profit_loss.h"

#include <gtest/gtest.h>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::CashMovementType;
using models::PaymentType;
using models::ProfitLossRange;
using store_test::line;
using store_test::menuItem;
using store_test::payment;
using store_test::SeededStore;
using store_test::ticket;

// Noon by default, well away from either midnight. Cases about the edge of a month pass hour 0 or
// 23 themselves.
core::DateTime day(int year, int month, int d, int hour = 12) {
  return core::DateTime::fromFields(year, month, d, hour);
}

std::vector<std::string> labels(const std::vector<books::ProfitLossBucket>& buckets) {
  std::vector<std::string> out;
  for (const auto& b : buckets) out.push_back(b.label.toStdString());
  return out;
}

// The buckets run from the oldest month to the month of the clock, which counts as one of the
// range. A year seen from March 2025 therefore starts at 4/2024, not 3/2024.
TEST(ProfitLoss, MonthsEndWithTheCurrentOne) {
  struct Case {
    core::DateTime today;
    ProfitLossRange range;
    std::vector<std::string> labels;
  };
  // The first hour and the last of March must give the same three months, and the January cases
  // step back over the new year.
  const std::vector<Case> cases = {
      {day(2025, 3, 1, 0), ProfitLossRange::threeMonths, {"1/2025", "2/2025", "3/2025"}},
      {day(2025, 3, 31, 23), ProfitLossRange::threeMonths, {"1/2025", "2/2025", "3/2025"}},
      {day(2025, 1, 15), ProfitLossRange::threeMonths, {"11/2024", "12/2024", "1/2025"}},
      {day(2025, 1, 15), ProfitLossRange::lastMonth, {"1/2025"}},
      {day(2025, 6, 2),
       ProfitLossRange::sixMonths,
       {"1/2025", "2/2025", "3/2025", "4/2025", "5/2025", "6/2025"}},
      {day(2025, 3, 7),
       ProfitLossRange::oneYear,
       {"4/2024", "5/2024", "6/2024", "7/2024", "8/2024", "9/2024", "10/2024", "11/2024", "12/2024",
        "1/2025", "2/2025", "3/2025"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today.toIso8601().toStdString());
    // A new store for each case, with no business in it; only the clock decides which months come
    // out.
    SeededStore s;
    s.clock->set(c.today);
    const auto buckets = books::profitLossBuckets(*s, c.range);
    EXPECT_EQ(labels(buckets), c.labels);
    // The range's own count of months must agree with the buckets made for it.
    EXPECT_EQ(static_cast<int>(buckets.size()), books::profitLossRangeMonths(c.range));
    for (const auto& b : buckets) {  // months without business still have their bucket
      EXPECT_EQ(b.revenue, 0);
      EXPECT_EQ(b.costOfGoods, 0);
      EXPECT_EQ(b.expenses, 0);
    }
  }
}

// A ticket's whole revenue and cost go to one month. Neither the day it was opened nor a later
// payment moves or splits them, and without a payment it counts nowhere.
TEST(ProfitLoss, ATicketCountsInTheMonthOfItsFirstPayment) {
  const auto meal = menuItem("meal", 10, 4, 0.05);  // revenue 10 and cost 4 per meal
  struct Case {
    const char* name;
    core::DateTime opened;
    // The times of the payments, earliest first; empty for a ticket that is not paid.
    std::vector<core::DateTime> paid;
    std::vector<double> revenueByMonth;  // January, February, March
  };
  const std::vector<Case> cases = {
      {"opened in February, paid in March", day(2025, 2, 27), {day(2025, 3, 2)}, {0, 0, 10}},
      {"paid in two months",
       day(2025, 1, 31),
       {day(2025, 1, 31, 23), day(2025, 2, 1, 1)},
       {10, 0, 0}},
      {"first paid on the 1st at midnight", day(2025, 1, 5), {day(2025, 2, 1, 0)}, {0, 10, 0}},
      {"just before midnight",
       day(2025, 1, 5),
       {core::DateTime::fromFields(2025, 1, 31, 23, 59, 59, 999, 999)},
       {10, 0, 0}},
      {"paid before the first month", day(2024, 12, 31), {day(2024, 12, 31, 23)}, {0, 0, 0}},
      {"paid after the current month", day(2025, 3, 20), {day(2025, 4, 1, 0)}, {0, 0, 0}},
      {"not paid at all", day(2025, 2, 1), {}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeededStore s;
    // With the clock in March the three buckets are January to March, so 31 December falls before
    // them and 1 April after.
    s.clock->set(day(2025, 3, 20));
    auto t = ticket("t", "branch-main", {line(meal, 1)});
    t->openedAt = c.opened;
    for (const auto& when : c.paid) {
      // The amount paid does not set the revenue: one payment of 5.25 brings in the full 10, and
      // two of them still bring 10, not 10.50.
      auto p = payment(PaymentType::cash, 5.25);
      p->paidAt = when;
      t->payments.push_back(p);
    }
    // Put straight into the store, with the times of opening and payment set above.
    store::internals(*s).insert(t);
    const auto buckets = books::profitLossBuckets(*s, ProfitLossRange::threeMonths);
    ASSERT_EQ(buckets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(buckets[i].revenue, c.revenueByMonth[i], 1e-9) << buckets[i].label.toStdString();
      // The meal costs 4 for every 10 of revenue, so the expected cost follows from the same
      // column: 10 gives 4 and 0 gives 0.
      EXPECT_NEAR(buckets[i].costOfGoods, c.revenueByMonth[i] * 0.4, 1e-9);
    }
  }
}

// A returned line is taken off, not merely left out: 20 for the meals less 3 for the soup is 17,
// and the gift adds nothing to revenue. The costs are 8 for the meals, less 1 for the return, plus
// 1 for the gift.
TEST(ProfitLoss, ReturnsGiftsAndOtherBranches) {
  SeededStore s;
  s.clock->set(day(2025, 3, 20));
  const auto meal = menuItem("meal", 10, 4, 0.05);
  const auto soup = menuItem("soup", 3, 1, 0.05);
  auto t = ticket("t", "branch-main",
                  {line(meal, 2), line(soup, 1, /*returned=*/true), line(soup, 1, false, true)},
                  {payment(PaymentType::card, 1)});
  t->payments[0]->paidAt = day(2025, 3, 3);
  // Paid on the same day but in another branch. If it counted, its five meals would add 50 to the
  // revenue.
  auto other = ticket("o", "branch-2", {line(meal, 5)}, {payment(PaymentType::card, 1)});
  other->payments[0]->paidAt = day(2025, 3, 3);
  store::internals(*s).insert(t);
  store::internals(*s).insert(other);
  const auto b = books::profitLossBuckets(*s, ProfitLossRange::lastMonth).at(0);
  EXPECT_NEAR(b.revenue, 20 - 3, 1e-9);         // the return lowers the revenue
  EXPECT_NEAR(b.costOfGoods, 8 - 1 + 1, 1e-9);  // and the cost; the gift costs in full
  EXPECT_NEAR(b.profit(), 17 - 8, 1e-9);
}

// Both the type and the note decide. Money out for stock or to a vendor is no operating expense,
// and a note that reads like an expense does not make one of money coming in.
TEST(ProfitLoss, OnlyOperatingExpensesOfTheDrawer) {
  struct Case {
    CashMovementType type;
    double amount;
    const char* note;
    double expense;
  };
  const std::vector<Case> cases = {
      {CashMovementType::cashOut, 2.5, "Expense: Gas", 2.5},
      {CashMovementType::cashOut, 2.5, "Stock purchase: Rice", 0},
      {CashMovementType::cashOut, 2.5, "Initial stock purchase: Rice", 0},
      {CashMovementType::cashOut, 2.5, "Vendor payment: Acme - PB-1", 0},
      {CashMovementType::cashOut, 0, "Expense: nothing", 0},
      {CashMovementType::cashIn, 2.5, "Expense: Gas", 0},
      {CashMovementType::closing, 2.5, "Till", 0},
      {CashMovementType::drawerOpen, 2.5, "No sale", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    SeededStore s;
    s.clock->set(day(2025, 3, 20));
    EXPECT_TRUE(s->addCashMovement(c.type, c.note, c.amount));
    // If this second movement counted as well, the gas would come to 5 instead of 2.5.
    s.clock->set(day(2025, 2, 20));  // a month earlier: outside lastMonth
    EXPECT_TRUE(s->addCashMovement(c.type, c.note, c.amount));
    // The range follows the clock, so it has to be back in March for the March bucket to be the
    // one read.
    s.clock->set(day(2025, 3, 21));
    const auto buckets = books::profitLossBuckets(*s, ProfitLossRange::lastMonth);
    EXPECT_EQ(buckets.at(0).expenses, c.expense);
  }
}

TEST(ProfitLoss, TotalsAndTexts) {
  // Each bucket is label, revenue, cost and expenses. The amounts have exact binary forms, so the
  // sums can be compared without a tolerance: 110 less 48 is 62, and less 15.25 is 46.75.
  const std::vector<books::ProfitLossBucket> buckets = {
      {"1/2025", 100, 40, 10}, {"2/2025", 10, 8, 5.25}, {"3/2025", 0, 0, 0}};
  const auto t = books::profitLossTotals(buckets);
  EXPECT_EQ(t.revenue, 110);
  EXPECT_EQ(t.costOfGoods, 48);
  EXPECT_EQ(t.grossProfit, 62);
  EXPECT_EQ(t.expenses, 15.25);
  EXPECT_EQ(t.netProfit, 46.75);

  // A month's text shows its profit after expenses, 100 - 40 - 10 = 50, with the sign ahead of the
  // currency and three decimals. The next month comes to 10 - 8 - 5.25 = -3.25, and a month at
  // zero takes the plus.
  EXPECT_EQ(books::profitLossBucketText(buckets[0], "OMR"), u"1/2025: +OMR 50.000");
  EXPECT_EQ(books::profitLossBucketText(buckets[1], "OMR"), u"2/2025: -OMR 3.250");
  EXPECT_EQ(books::profitLossBucketText(buckets[2], "AED"), u"3/2025: +AED 0.000");
  EXPECT_EQ(books::profitLossPeriodText(0, "OMR"), u"Profit OMR 0.000");
  // Negative zero must read as a plain zero profit, with no minus sign. For a real loss the word
  // takes the place of the sign.
  EXPECT_EQ(books::profitLossPeriodText(-0.0, "OMR"), u"Profit OMR 0.000");
  EXPECT_EQ(books::profitLossPeriodText(-3.25, "OMR"), u"Loss OMR 3.250");
  EXPECT_EQ(books::profitLossPeriodText(12.5, "SAR"), u"Profit SAR 12.500");

  EXPECT_EQ(books::profitLossRangeLabel(ProfitLossRange::lastMonth), u"Last month");
  EXPECT_EQ(books::profitLossRangeLabel(ProfitLossRange::threeMonths), u"3 months");
  EXPECT_EQ(books::profitLossRangeLabel(ProfitLossRange::sixMonths), u"6 months");
  EXPECT_EQ(books::profitLossRangeLabel(ProfitLossRange::oneYear), u"1 year");
}

TEST(ProfitLoss, ChartBars) {
  // Profits 10, -5 and 0 on 600 x 240: baseline 132, the largest bar 0.36 x 240 = 86.4 high,
  // gaps of 10 and bars of (600 - 40) / 3 wide.
  const std::vector<books::ProfitLossBucket> buckets = {
      {"1/2025", 10, 0, 0}, {"2/2025", 0, 5, 0}, {"3/2025", 0, 0, 0}};
  const auto chart = books::profitLossChart(buckets, 600, 240);
  // The baseline lies at 0.55 of the height: 132 of 240 here, and 55 of 100 in the flat chart
  // below.
  EXPECT_DOUBLE_EQ(chart.baseline, 132);
  ASSERT_EQ(chart.bars.size(), 3u);
  // Three bars have four gaps of 10 around them, which leaves 560 of the 600 to share.
  const double w = 560.0 / 3;
  struct Bar {
    bool gain;
    double left, top, height;
  };
  // Each bar starts one width and one gap after the last. The gain ends at the baseline, the loss
  // starts there, and its 5 is half of the largest 10, so it is 43.2 high. The month at zero
  // counts as a gain, yet its bar of 2 starts at the baseline.
  const Bar expected[] = {
      {true, 10, 132 - 86.4, 86.4}, {false, 20 + w, 132, 43.2}, {true, 30 + 2 * w, 132, 2}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& bar = chart.bars[i];
    EXPECT_EQ(bar.gain, expected[i].gain);
    EXPECT_NEAR(bar.left, expected[i].left, 1e-9);
    EXPECT_NEAR(bar.top, expected[i].top, 1e-9);
    EXPECT_NEAR(bar.height, expected[i].height, 1e-9);
    EXPECT_NEAR(bar.width, w, 1e-9);
    // All labels sit on one line, 22 above the bottom edge, whichever way their bar points.
    EXPECT_DOUBLE_EQ(bar.labelTop, 218);
    EXPECT_NEAR(bar.labelWidth, w + 4, 1e-9);
    EXPECT_EQ(bar.label, buckets[i].label);
  }

  // All months at 0: flat bars of 2 on the baseline. Many months on a narrow chart: the
  // smallest width, running past the edge. No months: no bars.
  const auto flat = books::profitLossChart({{"1/2025", 0, 0, 0}}, 300, 100);
  // With every profit at zero there is no largest bar to scale by, and the bar still gets its
  // height of 2.
  ASSERT_EQ(flat.bars.size(), 1u);
  EXPECT_DOUBLE_EQ(flat.bars[0].top, 55);
  EXPECT_DOUBLE_EQ(flat.bars[0].height, 2);
  // Twelve bars and thirteen gaps of 10 would leave under 6 for each bar, so the smallest width of
  // 18 applies. With a step of 28 the last bar starts at 318, beyond the chart's 200.
  const auto narrow = books::profitLossChart(std::vector<books::ProfitLossBucket>(12), 200, 240);
  EXPECT_DOUBLE_EQ(narrow.bars.back().width, 18);
  EXPECT_DOUBLE_EQ(narrow.bars.back().left, 11 * 28 + 10);
  EXPECT_TRUE(books::profitLossChart({}, 600, 240).bars.empty());
}

}  // namespace
