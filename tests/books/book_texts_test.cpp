// Dates and amounts of the books' tables, and dates typed into their forms.

#include "books/book_texts.h"

#include <gtest/gtest.h>

#include "books/accounting_figures.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

// Checks how the books print dates and amounts, how they read typed dates, and the figures they
// derive from bills, tickets and expenses. The text tests call pure conversions on fixed inputs.
// The figure tests each build their own seeded store, put records in through its operations or
// straight into its internals, then compare totals small enough to work out by hand. No state
// passes from one test to another.
TEST(BookTexts, DatesAndMoney) {
  EXPECT_EQ(books::formatDate(core::DateTime::fromFields(2025, 3, 7, 23, 59)), u"2025-03-07");
  // Month and day are padded to two digits, but a year below 1000 keeps its three.
  EXPECT_EQ(books::formatDate(core::DateTime::fromFields(987, 12, 1)), u"987-12-01");
  // A time held in UTC is shown on its local calendar day.
  const auto local = core::DateTime::fromFields(2025, 1, 1, 0, 30);
  EXPECT_EQ(books::formatDate(local.toUtc()), u"2025-01-01");
  EXPECT_EQ(books::moneyText("OMR", 10.5), u"OMR 10.500");
  EXPECT_EQ(books::moneyText("OMR", -2), u"OMR -2.000");
  // 0.0625 is exact in binary, so this is a true tie at the third decimal: it must round up to
  // 0.063, where rounding half to even would give 0.062.
  EXPECT_EQ(books::moneyText("AED", 0.0625), u"AED 0.063");
}

TEST(BookTexts, TypedDates) {
  struct Case {
    const char* text;
    std::optional<core::DateTime> date;
    bool refused;
  };
  using core::DateTime;
  // Three outcomes are told apart: a date, text that is blank or not in the expected form (no date
  // and no refusal), and a well-formed date or time with an impossible field (no date, but a
  // refusal).
  const std::vector<Case> cases = {
      {"2025-03-07", DateTime::fromFields(2025, 3, 7), false},
      {"  2025-3-7 ", DateTime::fromFields(2025, 3, 7), false},
      {"2025-03-07 14:30", DateTime::fromFields(2025, 3, 7, 14, 30), false},
      {"2025-03-07T14:30:05", DateTime::fromFields(2025, 3, 7, 14, 30, 5), false},
      {"2024-02-29", DateTime::fromFields(2024, 2, 29), false},
      {"", std::nullopt, false},
      {"   ", std::nullopt, false},
      {"soon", std::nullopt, false},
      {"07/03/2025", std::nullopt, false},
      {"2025-03-07Z", std::nullopt, false},
      // Days the calendar does not have are refused, never carried into the next month.
      {"2025-02-31", std::nullopt, true},
      {"2025-02-29", std::nullopt, true},
      {"2025-04-31", std::nullopt, true},
      {"2025-13-01", std::nullopt, true},
      {"2025-00-10", std::nullopt, true},
      {"2025-03-00", std::nullopt, true},
      {"2025-03-07 24:00", std::nullopt, true},
      {"2025-03-07 12:60", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto typed = books::readTypedDate(c.text);
    EXPECT_EQ(typed.date, c.date);
    EXPECT_EQ(typed.refusal, c.refused ? books::kNoSuchDateRefusal : QString());
  }
  EXPECT_EQ(books::kNoSuchDateRefusal, u"Enter a date that exists on the calendar.");
}

TEST(BookFigures, BillStatusAndVendorBalance) {
  struct Case {
    double subtotal, tax, paid;
    models::PurchaseBillStatus status;
  };
  using S = models::PurchaseBillStatus;
  // The thresholds sit at a thousandth: 9.9995 paid of 10 leaves 0.0005 and counts as paid, while
  // 0.001 paid is still unpaid and 0.002 is partial. A bill of only 0.002 with nothing paid must
  // not pass as settled, and overpaying stays paid.
  for (const Case c :
       {Case{10, 0.5, 10.5, S::paid}, Case{10, 0, 9.9995, S::paid}, Case{10, 0, 0, S::unpaid},
        Case{0.002, 0, 0, S::unpaid}, Case{10, 0, 0.001, S::unpaid}, Case{10, 0, 0.002, S::partial},
        Case{10, 0, 12, S::paid}}) {
    const models::PurchaseBill bill(
        models::PurchaseBillFields{.subtotal = c.subtotal, .tax = c.tax, .paid = c.paid});
    EXPECT_EQ(books::purchaseBillStatus(bill), c.status) << c.subtotal << " " << c.paid;
  }

  store_test::SeededStore s;
  store::internals(*s).insert(store_test::branch("branch-2"));
  const auto acme = s->addVendor("Acme", "", "", "", "", 12.5).value();
  const auto other = s->addVendor("Other").value();
  const auto day = s.clock->now();
  // The last three arguments are paid, subtotal and tax, so 10 - 3 leaves 7.
  EXPECT_TRUE(s->addPurchaseBill(day, "", std::nullopt, "", acme, 3, 10, 0));   // owes 7
  EXPECT_TRUE(s->addPurchaseBill(day, "", std::nullopt, "", acme, 20, 20, 0));  // settled
  EXPECT_TRUE(s->addPurchaseBill(day, "", std::nullopt, "", other, 0, 99, 0));
  ASSERT_TRUE(s->selectBranch("branch-2"));
  EXPECT_TRUE(
      s->addPurchaseBill(day, "", std::nullopt, "", acme, 0, 50, 0));  // another branch's books
  ASSERT_TRUE(s->selectBranch("branch-main"));
  // The opening 12.5 plus the 7 still owed makes 19.5; the other vendor's 99 and the second
  // branch's 50 must stay out.
  EXPECT_DOUBLE_EQ(books::vendorBalance(*s, *acme), 12.5 + 7);
}

TEST(BookFigures, TheSaleTypeFilterLeavesExpensesAlone) {
  store_test::SeededStore s;
  const auto meal = store_test::menuItem("meal", 10, 4, 0.1);
  auto online = store_test::ticket("o", "branch-main", {store_test::line(meal, 1)},
                                   {store_test::payment(models::PaymentType::card, 11)});
  online->saleType = models::SaleType::online;
  // Two meals sold and one returned net to one meal: 10 plus 1 tax, matching the 11 paid in cash.
  auto table = store_test::ticket(
      "t", "branch-main", {store_test::line(meal, 2), store_test::line(meal, 1, /*returned=*/true)},
      {store_test::payment(models::PaymentType::cash, 11)});
  store::internals(*s).insert(online);
  store::internals(*s).insert(table);
  EXPECT_TRUE(s->addExpense("Gas", 3));

  const auto all = books::accountingFigures(*s, std::nullopt);
  EXPECT_DOUBLE_EQ(all.grossSales, 22);
  EXPECT_DOUBLE_EQ(all.tax, 2);
  EXPECT_DOUBLE_EQ(all.netSales, 20);
  EXPECT_DOUBLE_EQ(all.costOfGoods, 8);  // the returned meal's cost comes back
  EXPECT_DOUBLE_EQ(all.expenses, 3);
  // Net sales 20 less cost 8 and expenses 3.
  EXPECT_DOUBLE_EQ(all.netProfit, 9);

  const auto onlineOnly = books::accountingFigures(*s, models::SaleType::online);
  EXPECT_DOUBLE_EQ(onlineOnly.netSales, 10);
  EXPECT_DOUBLE_EQ(onlineOnly.costOfGoods, 4);
  EXPECT_DOUBLE_EQ(onlineOnly.expenses, 3);
  // The expense has no sale type, so it is still taken off in full: 10 - 4 - 3 = 3.
  EXPECT_DOUBLE_EQ(onlineOnly.netProfit, 3);
  // The cash entry must exist even when no online ticket was paid in cash, because at() throws on
  // a missing key.
  EXPECT_DOUBLE_EQ(onlineOnly.paymentTotals.at(models::PaymentType::cash), 0);
  EXPECT_DOUBLE_EQ(onlineOnly.saleTypeTotals.at(models::SaleType::online), 11);
}

}  // namespace
