#pragma once

#include <QString>
#include <vector>

#include "models/enums.h"
#include "store/pos_store.h"

namespace books {

// Profit and loss of the active branch by calendar month, and the figures of its chart.

// "Last month", "3 months", "6 months", "1 year"; and 1, 3, 6, 12.
QString profitLossRangeLabel(models::ProfitLossRange range);
int profitLossRangeMonths(models::ProfitLossRange range);

struct ProfitLossBucket {
  QString label;           // "3/2025"
  double revenue = 0;      // the month's ticket totals less their tax
  double costOfGoods = 0;  // their lines' cost: gifts at full cost, returns taken back
  double expenses = 0;     // operating expenses paid from the drawer in the month

  double profit() const { return revenue - costOfGoods - expenses; }
};

// One bucket per month of the range, oldest first, ending with the store clock's current month.
// A paid ticket counts wholly in the month of its first payment; drawer expenses in the month
// they were paid. Stock bought with cash and bill payments are no expenses.
std::vector<ProfitLossBucket> profitLossBuckets(const store::InMemoryPosStore& store,
                                                models::ProfitLossRange range);

// The one sentence under the profit-and-loss view that says what it counts, beside the journal,
// which books the same business on other days and counts more.
QString profitLossBasisText();

// The sums over the buckets, as the profit-and-loss view shows them.
struct ProfitLossTotals {
  double revenue = 0;
  double costOfGoods = 0;
  double grossProfit = 0;  // revenue - cost
  double expenses = 0;
  double netProfit = 0;  // revenue - cost - expenses
};
ProfitLossTotals profitLossTotals(const std::vector<ProfitLossBucket>& buckets);

// "3/2025: +OMR 12.500", "3/2025: -OMR 1.000"; a profit of 0 counts as a profit.
QString profitLossBucketText(const ProfitLossBucket& bucket, const QString& currency);
// "Profit OMR 0.000", "Loss OMR 3.250".
QString profitLossPeriodText(double netProfit, const QString& currency);

// One bar per month on a chart `width` wide and `height` high: profits rise from the baseline,
// losses hang below it, the largest reaching 0.36 of the height; every bar is at least 2 high
// and 18 wide (and may then run past the right edge).
struct ProfitLossBar {
  QString label;
  double profit = 0;
  bool gain = true;  // a profit of 0 or more
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double labelTop = 0;    // the label's top edge, under the bar at `left`
  double labelWidth = 0;  // the most its one line may take
};
struct ProfitLossChart {
  double baseline = 0;              // y of the axis line
  std::vector<ProfitLossBar> bars;  // empty: "No data" is shown instead
};
ProfitLossChart profitLossChart(const std::vector<ProfitLossBucket>& buckets, double width,
                                double height);

}  // namespace books
