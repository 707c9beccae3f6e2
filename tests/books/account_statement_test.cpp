// The account statement: money in and out of the active branch with its running balance, within
// calendar days.

#include "books/account_statement.h"

#include <gtest/gtest.h>

#include "books_test_support.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using models::CashMovementType;
using models::PaymentType;
using store_test::line;
using store_test::menuItem;
using store_test::payment;
using store_test::SeededStore;
using store_test::ticket;

// All times fall in March 2025, so a test line only needs to give the day and the clock time.
core::DateTime at(int day, int hour, int minute = 0, int second = 0) {
  return core::DateTime::fromFields(2025, 3, day, hour, minute, second);
}

// Overwrites the time the fixture gave the payment, because the statement orders and filters
// payments by paidAt.
std::shared_ptr<models::TicketPayment> paidAt(PaymentType type, double amount,
                                              const core::DateTime& when) {
  auto p = payment(type, amount);
  p->paidAt = when;
  return p;
}

// Covers which movements become lines: payments of any type count as credits, while the zero
// cashIn, the drawerOpen with an amount of 3 and the payment of the other branch leave no line and
// do not touch the balance.
TEST(AccountStatement, LinesOfPaymentsAndTheDrawer) {
  SeededStore s;
  auto table =
      ticket("t", "branch-main", {line(menuItem("meal", 5, 0), 1)},
             {paidAt(PaymentType::cash, 5, at(10, 9)), paidAt(PaymentType::card, 2, at(10, 10))});
  table->number = "1001";
  auto cancelled = ticket("c", "branch-main", {}, {paidAt(PaymentType::voucher, 1, at(10, 11))});
  cancelled->number = "1002";
  cancelled->saleType = models::SaleType::driveThru;
  cancelled->status = models::TicketStatus::cancelled;  // its payment still moved money
  auto elsewhere = ticket("e", "branch-2", {}, {paidAt(PaymentType::cash, 99, at(10, 9))});
  for (const auto& t : {table, cancelled, elsewhere}) store::internals(*s).insert(t);
  auto movement = [&s](CashMovementType type, double amount, const char* note,
                       const core::DateTime& when) {
    // The clock has to be set first, since addCashMovement takes no time of its own and the
    // movement is dated by the store's clock.
    s.clock->set(when);
    EXPECT_TRUE(s->addCashMovement(type, note, amount));
  };
  movement(CashMovementType::opening, 50, "Float", at(10, 8));
  movement(CashMovementType::cashOut, 2, "Expense: Ice", at(10, 12));
  movement(CashMovementType::cashIn, 0, "nothing", at(10, 13));
  movement(CashMovementType::drawerOpen, 3, "No sale", at(10, 14));
  movement(CashMovementType::closing, 20, "Till count", at(10, 22));

  // The columns are date, reference, description, debit, credit and balance. Balances build up
  // from the bottom line: 50 + 5 + 2 + 1 = 58, less 2 for ice is 56, less 20 at closing is 36. The
  // closing amount is therefore booked as money out, not as a count that resets the balance.
  const std::vector<std::string> expected = {
      "2025-03-10 22:00\tclosing\tTill count\t20.000\t0.000\t36.000",
      "2025-03-10 12:00\tcashOut\tExpense: Ice\t2.000\t0.000\t56.000",
      "2025-03-10 11:00\tOrder 1002\tDrive Thru sale - voucher\t0.000\t1.000\t58.000",
      "2025-03-10 10:00\tOrder 1001\tTable sale - card\t0.000\t2.000\t57.000",
      "2025-03-10 09:00\tOrder 1001\tTable sale - cash\t0.000\t5.000\t55.000",
      "2025-03-10 08:00\topening\tFloat\t0.000\t50.000\t50.000",
  };
  EXPECT_EQ(books_test::rows(books::accountStatement(*s, std::nullopt, std::nullopt)), expected);
}

TEST(AccountStatement, DaysInRangeCarryTheEarlierBalance) {
  SeededStore s;
  auto t = ticket("t", "branch-main", {}, {});
  t->number = "1001";
  // The payments sit on both sides of each midnight around the 10th, and their running balances
  // are 1, 3, 7 and 15. Since each amount is a different power of two, a wrongly included or
  // dropped payment always shows in the sum.
  for (const auto& [amount, when] : std::vector<std::pair<double, core::DateTime>>{
           {1, at(9, 23, 59)}, {2, at(10, 0)}, {4, at(10, 23, 59, 59)}, {8, at(11, 0)}}) {
    t->payments.push_back(paidAt(PaymentType::cash, amount, when));
  }
  store::internals(*s).insert(t);
  struct Case {
    const char* name;
    std::optional<core::DateTime> from, to;
    std::vector<double> credits;  // newest first
    double newestBalance;
  };
  // Both ends are whole days: a start of 18:00 on the 10th still includes the payment at 00:00,
  // and an end of 06:00 still includes the one at 23:59:59. A start after the end gives an empty
  // list, not an error.
  const std::vector<Case> cases = {
      {"open both ends", std::nullopt, std::nullopt, {8, 4, 2, 1}, 15},
      {"from the 10th, the time of day aside", at(10, 18), std::nullopt, {8, 4, 2}, 15},
      {"up to the 10th", std::nullopt, at(10, 6), {4, 2, 1}, 7},
      {"the 10th alone", at(10, 23), at(10, 0), {4, 2}, 7},
      {"from after to", at(11, 0), at(10, 0), {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = books::accountStatement(*s, c.from, c.to);
    std::vector<double> credits;
    for (const auto& e : entries) credits.push_back(e.credit);
    EXPECT_EQ(credits, c.credits);
    // An empty list has no front or back to look at, so the balance of 0 in the last case is not
    // compared.
    if (!entries.empty()) {
      EXPECT_EQ(entries.front().balance, c.newestBalance);
      // The oldest line shown counts every earlier line of the branch too.
      double before = 0;
      // For the 10th alone the oldest line is the payment of 2; the 1 paid on the 9th comes before
      // it, so its balance must be 1 + 2 = 3.
      for (const auto& p : t->payments) {
        if (p->paidAt < entries.back().date) before += p->amount;
      }
      EXPECT_EQ(entries.back().balance, before + entries.back().credit);
    }
  }
}

TEST(AccountStatement, LinesOfTheSameInstantKeepTheirOrder) {
  SeededStore s;
  // The same instant as the payment below, so time cannot order the three lines and only the order
  // in which they are gathered is left.
  s.clock->set(at(10, 9));
  auto t = ticket("t", "branch-main", {}, {paidAt(PaymentType::cash, 5, at(10, 9))});
  t->number = "1001";
  store::internals(*s).insert(t);
  EXPECT_TRUE(s->addCashMovement(CashMovementType::cashOut, "first", 1));
  EXPECT_TRUE(s->addCashMovement(CashMovementType::cashOut, "second", 1));
  const auto entries = books::accountStatement(*s, std::nullopt, std::nullopt);
  ASSERT_EQ(entries.size(), 3u);
  // Payments before drawer movements, the drawer in its own (newest first) order; the list is
  // then shown newest first.
  EXPECT_EQ(entries[2].reference, u"Order 1001");
  EXPECT_EQ(entries[1].description, u"second");
  // The movement added first ends up on top because its order is reversed twice, once by the
  // drawer's newest-first list and once by the statement.
  EXPECT_EQ(entries[0].description, u"first");
  // 5 - 1 - 1 = 3. Both withdrawals are equal, so the balance would be the same either way round;
  // the descriptions above are what pin the order.
  EXPECT_EQ(entries[0].balance, 3);
}

// A missing bound leaves that end open. The bounds carry odd hours on purpose: 00:00 on the 10th
// is in range from 15:00 that day, and the end day runs up to the next midnight, also across the
// end of a month, where 1 April 00:00 is already outside.
TEST(AccountStatement, DateInRange) {
  struct Case {
    core::DateTime date;
    std::optional<core::DateTime> from, to;
    bool in;
  };
  const core::DateTime tenth = at(10, 15);
  const std::vector<Case> cases = {
      {at(9, 23, 59, 59), tenth, std::nullopt, false},
      {at(10, 0), tenth, std::nullopt, true},
      {at(10, 23, 59, 59), std::nullopt, tenth, true},
      {at(11, 0), std::nullopt, tenth, false},
      {at(1, 0), std::nullopt, std::nullopt, true},
      {core::DateTime::fromFields(2025, 3, 31, 23, 59), std::nullopt, at(31, 1), true},
      {core::DateTime::fromFields(2025, 4, 1, 0, 0), std::nullopt, at(31, 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(books::dateInRange(c.date, c.from, c.to), c.in) << c.date.toIso8601().toStdString();
  }
  EXPECT_EQ(books::startOfDay(tenth), at(10, 0));
}

}  // namespace
