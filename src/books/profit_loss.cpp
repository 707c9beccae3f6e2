/*
 * Derives monthly profit and loss from the store and turns it into texts and bar geometry.
 * profitLossBuckets spreads paid tickets and operating expenses over local calendar months; its
 * buckets then feed the totals, the bucket text and the chart, which work from their arguments
 * alone and keep nothing between calls.
 */
#include "books/profit_loss.h"

#include <algorithm>
#include <cmath>

#include "books/book_texts.h"
#include "core/amount.h"

namespace books {

using models::ProfitLossRange;

QString profitLossRangeLabel(ProfitLossRange range) {
  switch (range) {
    case ProfitLossRange::lastMonth:
      return QStringLiteral("Last month");
    case ProfitLossRange::threeMonths:
      return QStringLiteral("3 months");
    case ProfitLossRange::sixMonths:
      return QStringLiteral("6 months");
    case ProfitLossRange::oneYear:
      // Leaves the switch for the shared return below, so a value outside the enumerators also
      // gets the one-year label instead of running off the end of the function.
      break;
  }
  return QStringLiteral("1 year");
}

int profitLossRangeMonths(ProfitLossRange range) {
  switch (range) {
    case ProfitLossRange::lastMonth:
      return 1;
    case ProfitLossRange::threeMonths:
      return 3;
    case ProfitLossRange::sixMonths:
      return 6;
    case ProfitLossRange::oneYear:
      break;
  }
  return 12;
}

std::vector<ProfitLossBucket> profitLossBuckets(const store::InMemoryPosStore& store,
                                                ProfitLossRange range) {
  const int n = profitLossRangeMonths(range);
  const core::DateTime today = store.now().toLocal();
  // Months are counted as one running number, year * 12 + month - 1, so stepping back crosses a
  // year without special cases. In March 2025 with six months: 24302 - 5 = 24297, which is October
  // 2024.
  const int firstMonthIndex = today.year() * 12 + (today.month() - 1) - (n - 1);

  // The months as instants: starts[i] is local midnight on the 1st of month i, starts[n] that
  // of the month after the current one. A time finds its month by a search over n + 1 values.
  std::vector<ProfitLossBucket> buckets(n);
  std::vector<core::DateTime> starts;
  starts.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    const int index = firstMonthIndex + i;
    // Integer division rounds toward zero, so a negative index needs its own form to round down
    // and keep the month within 1 to 12. Index -1 gives year -1 and month 12.
    const int year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int month = index - year * 12 + 1;
    starts.push_back(core::DateTime::fromFields(year, month, 1));
    if (i < n) buckets[i].label = QString::number(month) + u'/' + QString::number(year);
  }
  auto bucketOf = [&](const core::DateTime& time) -> ProfitLossBucket* {
    // The months cover a half-open span: the first start belongs to it, the last does not. This
    // check must come before the search, as it keeps the index below within 0 to n - 1.
    if (time < starts.front() || !(time < starts.back())) return nullptr;
    const auto after = std::upper_bound(starts.begin(), starts.end(), time);
    // upper_bound finds the first start later than the time, so the month is the one before it. A
    // time at exactly midnight on the 1st falls in the month that begins then.
    return &buckets[static_cast<std::size_t>(after - starts.begin() - 1)];
  };

  for (const auto& ticket : store.paidTickets()) {
    // A paid ticket may hold no payments; it is then dated by its opening, since front() needs at
    // least one. The first payment is the first in the list, not the earliest found by a search.
    const core::DateTime& date =
        ticket->payments.empty() ? ticket->openedAt : ticket->payments.front()->paidAt;
    ProfitLossBucket* bucket = bucketOf(date);
    if (!bucket) continue;
    bucket->revenue += ticket->total() - ticket->tax();
    bucket->costOfGoods += store::InMemoryPosStore::ticketCostOfGoods(*ticket);
  }
  for (const auto& movement : store.activeBranchCashMovements()) {
    if (!store::InMemoryPosStore::isOperatingExpense(*movement)) continue;
    if (ProfitLossBucket* bucket = bucketOf(movement->createdAt)) {
      bucket->expenses += movement->amount;
    }
  }
  return buckets;
}

QString profitLossBasisText() {
  return QStringLiteral(
      "This P&L counts each paid ticket in the month of its first payment, at its menu items' "
      "costs. The journal books a sale on the day it was opened and its cost at the value of the "
      "stock it took off, and also counts stock written off, counted or revalued, and supplier "
      "bills for other than stock.");
}

ProfitLossTotals profitLossTotals(const std::vector<ProfitLossBucket>& buckets) {
  ProfitLossTotals t;
  for (const auto& b : buckets) {
    t.revenue += b.revenue;
    t.costOfGoods += b.costOfGoods;
    t.expenses += b.expenses;
  }
  t.grossProfit = t.revenue - t.costOfGoods;
  t.netProfit = t.revenue - t.costOfGoods - t.expenses;
  return t;
}

QString profitLossBucketText(const ProfitLossBucket& bucket, const QString& currency) {
  const double profit = bucket.profit();
  // The sign is written here and the amount passed without it, so that the sign stands before the
  // currency.
  return bucket.label + QStringLiteral(": ") + (profit >= 0 ? u'+' : u'-') +
         moneyText(currency, std::fabs(profit));
}

QString profitLossPeriodText(double netProfit, const QString& currency) {
  // A negative zero passes the >= 0 test; fabs strips its sign before the amount is formatted.
  return netProfit >= 0 ? QStringLiteral("Profit ") + moneyText(currency, std::fabs(netProfit))
                        : QStringLiteral("Loss ") + moneyText(currency, -netProfit);
}

ProfitLossChart profitLossChart(const std::vector<ProfitLossBucket>& buckets, double width,
                                double height) {
  ProfitLossChart chart;
  // Set before the early return, so an empty chart still has its axis in place.
  chart.baseline = 0.55 * height;
  if (buckets.empty()) return chart;

  double largest = 0.0;
  for (const auto& b : buckets) largest = std::max(largest, std::fabs(b.profit()));
  // Height per unit of money. With a height of 200 and a largest profit or loss of 500 it is
  // 0.144, so a profit of 250 rises 36. When every month is 0 the scale is 0, which avoids a
  // division by zero.
  const double scale = largest > 0 ? 0.36 * height / largest : 0.0;
  const double gap = std::max(10.0, 0.015 * width);
  const double n = static_cast<double>(buckets.size());
  // n bars share the width with n + 1 gaps, one at each edge. Twelve bars in 600 have gaps of 10
  // and are about 39 wide; in 300 they would be about 14, so the minimum of 18 applies and the
  // last ends at 336.
  const double barWidth = std::max(18.0, (width - (n + 1) * gap) / n);

  for (std::size_t i = 0; i < buckets.size(); ++i) {
    ProfitLossBar bar;
    bar.label = buckets[i].label;
    bar.profit = buckets[i].profit();
    bar.gain = bar.profit >= 0;
    const double rise = std::fabs(bar.profit) * scale;
    bar.left = static_cast<double>(i) * (barWidth + gap) + gap;
    // y grows downward: a gain starts above the baseline by its rise, a loss starts on it.
    bar.top = bar.gain ? chart.baseline - rise : chart.baseline;
    bar.width = barWidth;
    bar.height = std::max(2.0, rise);
    bar.labelTop = height - 22;
    bar.labelWidth = barWidth + 4;
    chart.bars.push_back(bar);
  }
  return chart;
}

}  // namespace books
