#include "ui/screens/reports_screen.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "books_screens_support.h"
#include "support/qstring_print.h"
#include "support/screen_steps.h"
#include "ui/theme/theme.h"
#include "ui/widgets/profit_loss_graph.h"

namespace {

using namespace books_screens;
using models::PaymentType;
using models::SaleType;
using testsupport::at;  // named here: another file's `at` may sit in this namespace too
using testsupport::pickDate;
using ui::ReportsScreen;

// Four tickets of a burger (2.000 + 5 % tax): a quick sale paid in cash on 7 August, a drive-thru
// sale paid half by card and half in cash on 8 August, an online order left open on 8 August and
// a quick sale opened late on 8 August and cancelled.
struct Week {
  explicit Week(ScreenFixture& f) {
    // The books' item, with a cost: the order screens' one of that name takes an Arabic name.
    burger = books_screens::addBooksMenuItem(f.store(), QStringLiteral("Burger"), 2, 0.5);
    cash = sale(f, SaleType::quick, at(8, 7, 12, 0), burger, 1, {{PaymentType::cash, 2.1}});
    split = sale(f, SaleType::driveThru, at(8, 8, 9, 0), burger, 2,
                 {{PaymentType::card, 2.1}, {PaymentType::cash, 2.1}});
    online = sale(f, SaleType::online, at(8, 8, 10, 0), burger, 1, {});
    cancelled = sale(f, SaleType::quick, at(8, 8, 23, 59), burger, 1, {});
    EXPECT_TRUE(f.store().updateTicketStatus(cancelled, models::TicketStatus::cancelled));
  }
  std::shared_ptr<const models::MenuItem> burger;
  std::shared_ptr<const models::Ticket> cash, split, online, cancelled;
};

TEST(ReportsScreen, WithoutFiltersEveryTicketCounts) {
  ScreenFixture f;
  Week week(f);
  ReportsScreen screen(f.scope());
  // 2.1 + 4.2 + 2.1 + 2.1, open and cancelled tickets included; two of them paid.
  EXPECT_EQ(tileValue(screen, "grossSalesTile"), "OMR 10.500");
  EXPECT_EQ(tileValue(screen, "paidOrdersTile"), "2");
  EXPECT_EQ(tileValue(screen, "taxCollectedTile"), "0.500");
  EXPECT_EQ(tileValue(screen, "discountsTile"), "0.000");
  EXPECT_EQ(tileValue(screen, "onlineSalesTile"), "OMR 2.100");
  EXPECT_EQ(
      tableRows(screen, "reportOrdersTable"),
      (std::vector<std::string>{
          "1000 | System | open | 2.100 | 0.000", "1001 | System | open | 4.200 | 0.000",
          "1002 | System | open | 2.100 | 2.100", "1003 | System | cancelled | 2.100 | 2.100"}));
  EXPECT_EQ(tableRows(screen, "saleTypeTotalsTable"),
            (std::vector<std::string>{"Table | OMR 0.000", "Quick | OMR 4.200",
                                      "Online | OMR 2.100", "Quorvel | OMR 0.000",
                                      "Staff Orders | OMR 0.000", "Drive Thru | OMR 4.200"}));
  // Statement: newest first, the balance running over every line.
  EXPECT_EQ(tableRows(screen, "statementTable"),
            (std::vector<std::string>{
                "2026-08-08 | Order 1001 | Drive Thru sale - cash | - | 2.100 | 6.300",
                "2026-08-08 | Order 1001 | Drive Thru sale - card | - | 2.100 | 4.200",
                "2026-08-07 | Order 1000 | Quick sale - cash | - | 2.100 | 2.100"}));
  EXPECT_EQ(f.child<QLabel>(screen, "paymentMixAmount-cash")->text(), "OMR 4.200");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentMixAmount-card")->text(), "OMR 2.100");
  EXPECT_EQ(tableRows(screen, "reportAccountsTable").size(), 12u);
  f.saveScreenshots(screen, "reports_week");
  saveScreenshotsShowing(f, screen, "statementTitle", "reports_week_tables");
}

TEST(ReportsScreen, SaleTypeAndPaymentFilters) {
  ScreenFixture f;
  Week week(f);
  ReportsScreen screen(f.scope());
  screen.show();

  chooseComboEntry(screen, "reportSaleType", QStringLiteral("Quick"));
  EXPECT_EQ(screen.saleTypeFilter(), SaleType::quick);
  EXPECT_EQ(tileValue(screen, "grossSalesTile"), "OMR 4.200");
  EXPECT_EQ(tileValue(screen, "paidOrdersTile"), "1");
  EXPECT_EQ(tableRows(screen, "reportOrdersTable").size(), 2u);
  // The statement, the accounts and the graph follow none of these filters.
  EXPECT_EQ(tableRows(screen, "statementTable").size(), 3u);

  chooseComboEntry(screen, "reportSaleType", QStringLiteral("All sale types"));
  chooseComboEntry(screen, "reportPayment", QStringLiteral("Card"));
  EXPECT_EQ(screen.paymentFilter(), PaymentType::card);
  EXPECT_EQ(tileValue(screen, "grossSalesTile"), "OMR 4.200");
  EXPECT_EQ(tableRows(screen, "reportOrdersTable"),
            (std::vector<std::string>{"1001 | System | open | 4.200 | 0.000"}));
  // The card ticket brings its cash payment to the mix too.
  EXPECT_EQ(f.child<QLabel>(screen, "paymentMixAmount-cash")->text(), "OMR 2.100");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentMixAmount-card")->text(), "OMR 2.100");
  EXPECT_FALSE(f.child<QWidget>(screen, "paymentMix-voucher")->isVisible());
  EXPECT_TRUE(f.child<QWidget>(screen, "paymentMix-cash")->isVisible());

  chooseComboEntry(screen, "reportPayment", QStringLiteral("Voucher"));
  EXPECT_EQ(tileValue(screen, "grossSalesTile"), "OMR 0.000");
  EXPECT_TRUE(tableRows(screen, "reportOrdersTable").empty());
  EXPECT_TRUE(f.child<QWidget>(screen, "paymentMix-card")->isVisible());
  EXPECT_FALSE(f.child<QWidget>(screen, "paymentMix-voucher")->isVisible());
}

TEST(ReportsScreen, DateRangeNarrowsTicketsAndStatement) {
  ScreenFixture f;
  Week week(f);
  sale(f, SaleType::quick, at(8, 9, 0, 0), week.burger, 1, {{PaymentType::voucher, 2.1}});
  ReportsScreen screen(f.scope());
  screen.show();
  EXPECT_EQ(f.child<QPushButton>(screen, "fromDateButton")->text(), "From Date");
  EXPECT_EQ(f.child<QPushButton>(screen, "toDateButton")->text(), "To Date");
  EXPECT_TRUE(f.child<QWidget>(screen, "paymentMix-voucher")->isVisible());

  // The picker's bounds and its start at today.
  click(screen, "toDateButton");
  auto* picker = f.child<QDialog>(screen, "datePicker");
  ASSERT_NE(picker, nullptr);
  auto* calendar = f.child<QCalendarWidget>(*picker, "datePickerCalendar");
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 8, 8));
  EXPECT_EQ(calendar->minimumDate(), QDate(2021, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2027, 1, 1));
  calendar->setSelectedDate(QDate(2026, 12, 1));
  click(*picker, "datePickerCancel");
  EXPECT_FALSE(screen.toDate().has_value());
  // On a phone too, the six weeks of the month are shown whole.
  screen.resize(390, 844);
  QApplication::processEvents();
  click(screen, "fromDateButton");
  picker = f.child<QDialog>(screen, "datePicker");
  ASSERT_NE(picker, nullptr);
  picker->adjustSize();
  QApplication::processEvents();
  auto* days = f.child<QCalendarWidget>(*picker, "datePickerCalendar")->findChild<QTableView*>();
  ASSERT_NE(days, nullptr);
  EXPECT_LE(days->rowViewportPosition(6) + days->rowHeight(6), days->viewport()->height());
  EXPECT_GE(days->rowHeight(6), QFontMetrics(days->font()).height());
  click(*picker, "datePickerCancel");
  saveDialogScreenshots(f, screen, "datePicker", "reports_date_picker",
                        [&] { click(screen, "fromDateButton"); });

  // 8 August only: the 23:59 ticket is in, the midnight one after it is not.
  pickDate(screen, "fromDateButton", QDate(2026, 8, 8));
  pickDate(screen, "toDateButton", QDate(2026, 8, 8));
  EXPECT_EQ(f.child<QPushButton>(screen, "fromDateButton")->text(), "From 2026-08-08");
  EXPECT_EQ(f.child<QPushButton>(screen, "toDateButton")->text(), "To 2026-08-08");
  const auto orders = tableRows(screen, "reportOrdersTable");
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders.front().substr(0, 4), "1001");
  EXPECT_EQ(orders.back().substr(0, 4), "1003");
  EXPECT_EQ(tileValue(screen, "grossSalesTile"), "OMR 8.400");
  // The statement's first line shown carries the day before.
  EXPECT_EQ(tableRows(screen, "statementTable"),
            (std::vector<std::string>{
                "2026-08-08 | Order 1001 | Drive Thru sale - cash | - | 2.100 | 6.300",
                "2026-08-08 | Order 1001 | Drive Thru sale - card | - | 2.100 | 4.200"}));
  EXPECT_FALSE(f.child<QWidget>(screen, "paymentMix-voucher")->isVisible());
  f.saveScreenshots(screen, "reports_one_day");

  // A from date after the to date leaves nothing.
  pickDate(screen, "fromDateButton", QDate(2026, 8, 9));
  EXPECT_TRUE(tableRows(screen, "reportOrdersTable").empty());
  EXPECT_TRUE(tableRows(screen, "statementTable").empty());

  // Clearing the filters keeps the graph's range.
  chooseComboEntry(screen, "graphFilter", QStringLiteral("3 months"));
  chooseComboEntry(screen, "reportSaleType", QStringLiteral("Online"));
  click(screen, "clearFilters");
  EXPECT_FALSE(screen.fromDate().has_value());
  EXPECT_FALSE(screen.toDate().has_value());
  EXPECT_FALSE(screen.saleTypeFilter().has_value());
  EXPECT_EQ(screen.profitLossRange(), models::ProfitLossRange::threeMonths);
  EXPECT_EQ(f.child<QPushButton>(screen, "fromDateButton")->text(), "From Date");
  EXPECT_EQ(tableRows(screen, "reportOrdersTable").size(), 5u);
}

TEST(ReportsScreen, ProfitLossGraph) {
  ScreenFixture f;
  Week week(f);
  // A loss in June: an expense with no sales.
  f.clock->set(at(6, 15, 12, 0));
  EXPECT_TRUE(f.store().addExpense(QStringLiteral("Repairs"), 5));
  f.clock->set(ScreenFixture::start());
  ReportsScreen screen(f.scope());
  EXPECT_EQ(screen.profitLossRange(), models::ProfitLossRange::sixMonths);
  auto* chart = f.child<ui::ProfitLossChartView>(screen, "profitLossChart");
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->buckets().size(), 6u);
  EXPECT_EQ(chart->buckets().front().label, "3/2026");
  EXPECT_EQ(chart->height(), 240);
  // August: 6.3 paid less 0.3 tax, less 1.5 cost; June: the expense.
  EXPECT_EQ(f.child<QLabel>(screen, "graphPeriodText")->text(), "Loss OMR 0.500");
  EXPECT_EQ(f.child<QLabel>(screen, "monthChip3")->text(), "6/2026: -OMR 5.000");
  EXPECT_EQ(f.child<QLabel>(screen, "monthChip4")->text(), "7/2026: +OMR 0.000");
  EXPECT_EQ(f.child<QLabel>(screen, "monthChip5")->text(), "8/2026: +OMR 4.500");
  f.saveScreenshots(screen, "reports_graph");
  saveScreenshotsShowing(f, screen, "profitLossGraphCard", "reports_graph_card");

  chooseComboEntry(screen, "graphFilter", QStringLiteral("Last month"));
  EXPECT_EQ(chart->buckets().size(), 1u);
  EXPECT_EQ(screen.findChild<QLabel*>("monthChip1"), nullptr);
  EXPECT_EQ(f.child<QLabel>(screen, "graphPeriodText")->text(), "Profit OMR 4.500");
  chooseComboEntry(screen, "graphFilter", QStringLiteral("3 months"));
  EXPECT_EQ(chart->buckets().size(), 3u);
  EXPECT_EQ(f.child<QLabel>(screen, "graphPeriodText")->text(), "Loss OMR 0.500");
  // The graph ignores the other filters.
  chooseComboEntry(screen, "reportSaleType", QStringLiteral("Online"));
  EXPECT_EQ(f.child<QLabel>(screen, "graphPeriodText")->text(), "Loss OMR 0.500");
}

// A year on a phone: the months keep their labels whole, the chart scrolls sideways and opens on
// the current month; the month chips run the way the bars do in Arabic too.
TEST(ReportsScreen, AYearOfMonthsOnAPhoneShowsTheNewestWhole) {
  ScreenFixture f;
  Week week(f);
  ReportsScreen screen(f.scope());
  chooseComboEntry(screen, "graphFilter", QStringLiteral("1 year"));
  auto* chart = f.child<ui::ProfitLossChartView>(screen, "profitLossChart");
  auto* scroll = f.child<QScrollArea>(screen, "profitLossChartScroll");
  ASSERT_EQ(chart->buckets().size(), 12u);
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(language.toStdString());
    f.setLanguage(language);
    for (const int width : {390, 1366}) {
      screen.resize(width, 844);
      screen.show();
      QApplication::processEvents();
      QApplication::processEvents();
      const auto bars = books::profitLossChart(chart->buckets(), chart->width(), chart->height());
      ASSERT_EQ(bars.bars.size(), 12u);
      const QFontMetrics metrics(ui::sizedTextFont(10, 600));
      for (const auto& bar : bars.bars) {
        EXPECT_LE(metrics.horizontalAdvance(bar.label), bar.labelWidth) << bar.label.toStdString();
      }
      // The newest bar and its label lie wholly inside what the chart shows.
      const auto& newest = bars.bars.back();
      EXPECT_EQ(newest.label, "8/2026");
      const int shownFrom = scroll->horizontalScrollBar()->value();
      const int shownTo = shownFrom + scroll->viewport()->width();
      EXPECT_GE(newest.left, shownFrom) << width;
      EXPECT_LE(newest.left + newest.labelWidth, shownTo) << width;
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum() > 0, width == 390);
      // Oldest chip first, on the left, as the oldest bar.
      auto* first = f.child<QWidget>(screen, "monthChip0");
      auto* second = f.child<QWidget>(screen, "monthChip1");
      EXPECT_LT(first->mapToGlobal(QPoint()).x(), second->mapToGlobal(QPoint()).x()) << width;
    }
  }
  f.setLanguage(QStringLiteral("en"));
  saveScreenshotsShowing(f, screen, "profitLossGraphCard", "reports_graph_year");
}

TEST(ReportsScreen, OnlineDetailsStockAndPrint) {
  ScreenFixture f;
  ReportsScreen screen(f.scope());
  click(screen, "printReport");
  ASSERT_FALSE(f.store().printJobs().empty());
  EXPECT_EQ(f.store().printJobs().front()->title, "Sales Report");
  EXPECT_EQ(f.store().printJobs().front()->content, "Filtered total OMR 0.000\nOrders 0");
  EXPECT_EQ(f.child<QLabel>(screen, "graphPeriodText")->text(), "Profit OMR 0.000");
  EXPECT_FALSE(f.child<QWidget>(screen, "paymentMix-voucher")->isVisible());
  f.saveScreenshots(screen, "reports_empty");

  Week week(f);
  // A phone-menu guest order without a source name shows its session token.
  f.store().updateRecord(week.online, [](models::Ticket& t) {
    t.onlineSourceName.clear();
    t.portalSessionToken = QStringLiteral("tok-42");
  });
  auto beef = f.store()
                  .addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 5, 1, 3)
                  .value();
  EXPECT_TRUE(f.store().addStockMovement(beef, QStringLiteral("Spoiled"),
                                         models::StockMovementType::waste, 1.5, 3));
  ScreenFixture::settle();
  EXPECT_EQ(tableRows(screen, "onlineDetailsTable"),
            (std::vector<std::string>{"1002 | Online | tok-42 | 2.100 | open"}));
  EXPECT_EQ(tableRows(screen, "stockMovementTable"),
            (std::vector<std::string>{"Beef | waste | -1.50 | -4.500"}));
  click(screen, "printReport");
  EXPECT_EQ(f.store().printJobs().front()->content, "Filtered total OMR 10.500\nOrders 4");
}

}  // namespace
