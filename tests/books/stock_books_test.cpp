// Stock in the books, one small day per case made by the store's own operations: bought on a
// bill or from the drawer, used by a sale, wasted, counted up and down; a bill for a service; a
// guest's order whose stock goes as it comes in; a ticket paid after midnight. Each day's journal
// is worked out by hand; the ledger's 1200 is held against the stock screen's value after every
// step, and the journal's income statement against the profit and loss of every range it offers.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "books/journal.h"
#include "books/profit_loss.h"
#include "books_test_support.h"
#include "support/store_fixtures.h"

namespace {

using models::InventoryUnit;
using models::PaymentType;
using models::ProfitLossRange;
using models::StockMovementType;
using store::InMemoryPosStore;

core::DateTime on(int month, int day, int hour, int minute) {
  return core::DateTime::fromFields(2025, month, day, hour, minute);
}

struct StockDay {
  store_test::SeededStore s;
  InMemoryPosStore& st = *s.store;
  // The stock screen's value at cost after each step.
  std::vector<std::pair<core::DateTime, double>> stockValues;

  void step(const core::DateTime& when, const std::function<void()>& change) {
    s.clock->set(when);
    change();
    stockValues.emplace_back(when, st.inventoryValueAtCost());
  }

  // Burger 2.000 (5 % tax), whose recipe takes 0.3 kg of the beef: its cost is what that costs.
  std::shared_ptr<const models::MenuItem> burger(
      const std::shared_ptr<const models::InventoryItem>& beef) {
    InMemoryPosStore::MenuItemDetails d;
    d.categoryId = "cat-food";
    d.name = "Burger";
    d.price = 2;
    d.cost = 0.3 * beef->lastCost;
    d.ingredients = {std::make_shared<models::MenuIngredient>(
        models::MenuIngredient{beef->id, beef->name, 0.3, beef->lastCost})};
    st.addMenuItem(d);
    return st.menuItems().back();
  }
  std::shared_ptr<const models::PurchaseBill> bill(const QString& vendorName, const QString& number,
                                                   double paid, double subtotal, double tax) {
    const auto vendor = st.addVendor(vendorName).value();
    const core::DateTime now = st.now().toLocal();
    return st
        .addPurchaseBill(core::DateTime::fromFields(now.year(), now.month(), now.day()), number,
                         std::nullopt, "", vendor, paid, subtotal, tax)
        .value();
  }
};

struct Case {
  const char* name;
  std::function<void(StockDay&)> build;
  std::vector<std::string> journal;  // newest first
  double lastMonthDifference;        // journal's income less the P&L's net profit, last month
  double longerDifference;           // the same over 3 months, 6 months and a year
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a bill for stock, then a sale that uses it",
       [](StockDay& d) {
         std::shared_ptr<const models::InventoryItem> beef;
         d.step(on(11, 30, 8, 0), [&] {
           d.st.toggleStockCashDeduction(false);  // the butcher sends a bill
           beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 0, 1, 3).value();
         });
         d.step(on(11, 30, 8, 1), [&] {
           EXPECT_TRUE(d.st.addStockMovement(beef, "Delivery", StockMovementType::purchase, 4, 3));
         });
         d.step(on(11, 30, 8, 2), [&] { d.bill("Gulf Meat", "GM-7", 0, 12, 0.6); });
         const auto burger = d.burger(beef);
         d.step(on(11, 30, 12, 0), [&] {
           d.st.openQuickSale();
           EXPECT_TRUE(d.st.addItem(burger));
           EXPECT_TRUE(d.st.addItem(burger));
         });
         d.step(on(11, 30, 12, 5), [&] { EXPECT_TRUE(d.st.addPayment(PaymentType::cash, 4.2)); });
       },
       {"Order 1000: 1000 D 4.200", "Order 1000: 5000 D 1.800", "Order 1000: 1200 C 1.800",
        "Order 1000: 4000 C 4.000", "Order 1000: 2100 C 0.200", "purchase: 1200 D 12.000",
        "purchase: 5100 C 12.000", "GM-7: 5100 D 12.000", "GM-7: 2200 D 0.600",
        "GM-7: 2000 C 12.600"},
       0,
       0},
      {"stock bought from the drawer, some of it wasted",
       [](StockDay& d) {
         std::shared_ptr<const models::InventoryItem> rice;
         d.step(on(11, 30, 8, 0), [&] { EXPECT_TRUE(d.st.addOpeningCash("Float", 20)); });
         d.step(on(11, 30, 8, 1), [&] {
           rice = d.st.addInventoryItem("Rice", InventoryUnit::kg, 0, 2, 0.5).value();
         });
         d.step(on(11, 30, 8, 2), [&] {
           EXPECT_TRUE(d.st.addStockMovement(rice, "Souq", StockMovementType::purchase, 10, 0.5));
         });
         d.step(on(11, 30, 15, 0), [&] {
           EXPECT_TRUE(d.st.addStockMovement(rice, "spoilt", StockMovementType::waste, 2, 0));
         });
       },
       {"waste: 5000 D 1.000", "waste: 1200 C 1.000", "cashOut: 1200 D 5.000",
        "cashOut: 1000 C 5.000", "opening: 1000 D 20.000", "opening: 3000 C 20.000"},
       -1,
       -1},
      {"stock counted up and down",
       [](StockDay& d) {
         std::shared_ptr<const models::InventoryItem> oil;
         d.step(on(11, 30, 8, 0), [&] {
           oil =
               d.st.addInventoryItem("Oil", InventoryUnit::litre, 10, 2, 1.5).value();  // paid: 15
         });
         d.step(on(11, 30, 9, 0), [&] {
           EXPECT_TRUE(d.st.addStockMovement(oil, "count", StockMovementType::adjustmentIn, 2, 0));
         });
         d.step(on(11, 30, 10, 0), [&] {
           EXPECT_TRUE(d.st.addStockMovement(oil, "", StockMovementType::adjustmentOut, 0.5, 0));
         });
         // "Adjust" with a negative quantity takes it off.
         d.step(on(11, 30, 11, 0), [&] {
           EXPECT_TRUE(d.st.addStockMovement(oil, "", StockMovementType::adjustmentIn, -1, 0));
         });
       },
       {"adjustmentIn: 5000 D 1.500", "adjustmentIn: 1200 C 1.500", "adjustmentOut: 5000 D 0.750",
        "adjustmentOut: 1200 C 0.750", "adjustmentIn: 1200 D 3.000", "adjustmentIn: 5000 C 3.000",
        "cashOut: 1200 D 15.000", "cashOut: 1000 C 15.000"},
       0.75,
       0.75},
      {"a bill that is an operating expense",
       [](StockDay& d) {
         d.step(on(11, 30, 8, 0), [&] { d.bill("Clean Co", "CC-1", 10, 30, 1.5); });
         d.step(on(11, 30, 9, 0), [&] { EXPECT_TRUE(d.st.addExpense("Gas", 2)); });
       },
       {"cashOut: 6000 D 2.000", "cashOut: 1000 C 2.000", "CC-1: 2000 D 10.000",
        "CC-1: 1000 C 10.000", "CC-1: 6000 D 30.000", "CC-1: 2200 D 1.500", "CC-1: 2000 C 31.500"},
       -30,
       -30},
      {"a guest's phone order, paid at the counter later",
       [](StockDay& d) {
         std::shared_ptr<const models::InventoryItem> beef;
         d.step(on(11, 30, 8, 0),
                [&] { beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 5, 1, 3).value(); });
         const auto burger = d.burger(beef);
         std::shared_ptr<const models::Ticket> order;
         // Its stock is taken off as it comes in.
         d.step(on(11, 30, 12, 0), [&] {
           order = d.st.createQuorvelOrder("", "T4", "", "", "Guest", "",
                                           {{.item = burger, .quantity = 2}}, "", "");
         });
         d.step(on(11, 30, 12, 40), [&] {
           d.st.selectTicket(order);
           EXPECT_TRUE(d.st.addPayment(PaymentType::cash, 4.2));
         });
       },
       {"Order 1000: 1000 D 4.200", "Order 1000: 4000 C 4.000", "Order 1000: 2100 C 0.200",
        "Order 1000: 5000 D 1.800", "Order 1000: 1200 C 1.800", "cashOut: 1200 D 15.000",
        "cashOut: 1000 C 15.000"},
       0,
       0},
      {"a ticket paid after midnight",
       [](StockDay& d) {
         std::shared_ptr<const models::InventoryItem> beef;
         d.step(on(11, 30, 8, 0),
                [&] { beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 5, 1, 3).value(); });
         const auto burger = d.burger(beef);
         d.step(on(11, 30, 23, 50), [&] {
           d.st.openQuickSale();
           EXPECT_TRUE(d.st.addItem(burger));
           EXPECT_TRUE(d.st.addItem(burger));
         });
         d.step(on(11, 30, 23, 55), [&] { EXPECT_TRUE(d.st.addPayment(PaymentType::cash, 2)); });
         // Its stock is taken off with the payment that settles it.
         d.step(on(12, 1, 0, 10), [&] { EXPECT_TRUE(d.st.addPayment(PaymentType::card, 2.2)); });
       },
       {"Order 1000: 1010 D 2.200", "Order 1000: 1100 C 2.200", "Order 1000: 5000 D 1.800",
        "Order 1000: 1200 C 1.800", "Order 1000: 1000 D 2.000", "Order 1000: 1100 D 2.200",
        "Order 1000: 4000 C 4.000", "Order 1000: 2100 C 0.200", "cashOut: 1200 D 15.000",
        "cashOut: 1000 C 15.000"},
       // December holds the cost; the P&L takes the ticket wholly in November, the month of
       // its first payment.
       -1.8,
       0},
  };
  return all;
}

TEST(StockInTheBooks, SmallDays) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    StockDay day;
    c.build(day);
    ASSERT_FALSE(day.stockValues.empty());
    day.s.clock->set(day.stockValues.back().first.addSeconds(3600));
    const auto journal = books::journalLines(day.st, std::nullopt);
    EXPECT_EQ(books_test::referencedPostings(journal), c.journal);

    std::map<QString, double> byDate;
    for (const auto& l : journal) byDate[books::formatDate(l.date)] += l.debit - l.credit;
    for (const auto& [date, imbalance] : byDate) {
      EXPECT_NEAR(imbalance, 0, 1e-9) << date.toStdString();
    }

    // The ledger's stock is the stock screen's at every step of the day, and never below zero.
    const auto ledger = books::ledgerLines(journal);
    for (const auto& [when, value] : day.stockValues) {
      const double inLedger = books_test::ledgerBalanceAt(ledger, "1200", when.addSeconds(30));
      EXPECT_NEAR(inLedger, value, 0.001) << books_test::dateAndTime(when).toStdString();
      EXPECT_GE(inLedger, -0.001);
    }
    EXPECT_NEAR(books_test::ledgerBalanceAt(ledger, "1200", day.st.now()),
                day.st.inventoryValueAtCost(), 0.001);

    for (const auto& [range, name] : core::EnumInfo<ProfitLossRange>::values) {
      const auto [from, to] =
          books_test::profitLossSpan(day.st.now(), books::profitLossRangeMonths(range));
      const double pnl = books::profitLossTotals(books::profitLossBuckets(day.st, range)).netProfit;
      const double expected =
          range == ProfitLossRange::lastMonth ? c.lastMonthDifference : c.longerDifference;
      EXPECT_NEAR(books_test::journalIncome(journal, from, to) - pnl, expected, 1e-9)
          << QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())).toStdString();
    }
  }
}

}  // namespace
