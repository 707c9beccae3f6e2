#include <gtest/gtest.h>

#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using store::insertAll;

using models::CashMovementType;
using models::PaymentType;
using store_test::cash;
using store_test::line;
using store_test::payment;
using store_test::SeededStore;
using store_test::ticket;

std::shared_ptr<models::InventoryItem> stockItem(double onHand, double lastCost,
                                                 const QString& branchId = "branch-main") {
  auto item = std::make_shared<models::InventoryItem>();
  item->onHand = onHand;
  item->lastCost = lastCost;
  item->branchId = branchId;
  return item;
}

std::shared_ptr<models::Vendor> vendor(double openingBalance, bool active,
                                       const QString& branchId = "branch-main") {
  return std::make_shared<models::Vendor>(models::VendorFields{
      .id = "vendor-1", .openingBalance = openingBalance, .branchId = branchId, .active = active});
}

std::shared_ptr<models::PurchaseBill> bill(double subtotal, double tax, double paid) {
  return std::make_shared<models::PurchaseBill>(
      models::PurchaseBillFields{.id = "purchase-1",
                                 .subtotal = subtotal,
                                 .tax = tax,
                                 .paid = paid,
                                 .branchId = "branch-main"});
}

// A small branch worked out by hand; a second branch holds records that must not count.
struct BooksFixture : SeededStore {
  BooksFixture() {
    store::internals(*store).insert(store_test::branch("branch-2"));
    store->updateSettings([](models::PosSettings& st) { st.taxLabel = "IVA"; });
    auto a = store_test::menuItem("A", 10, 4, 0.05);
    auto b = store_test::menuItem("B", 2, 1, 0.0);
    // Open and part paid: subtotal 20 - 2 = 18, tax 1.0, total 19, paid 18, cost 8 - 1 = 7.
    auto t1 = ticket("t1", "branch-main", {line(a, 2), line(b, 1, /*returned=*/true)},
                     {payment(PaymentType::cash, 15), payment(PaymentType::card, 3)});
    // Cancelled without payments: counts nowhere.
    auto t2 = ticket("t2", "branch-main", {line(a, 1)});
    t2->status = models::TicketStatus::cancelled;
    // Paid by voucher, with a gift at full cost: total 10.5, cost 1 + 4 = 5.
    auto t3 = ticket("t3", "branch-main", {line(b, 1, false, /*gifted=*/true), line(a, 1)},
                     {payment(PaymentType::voucher, 10.5)});
    t3->status = models::TicketStatus::closed;
    auto t4 = ticket("t4", "branch-2", {line(a, 9)}, {payment(PaymentType::cash, 100)});
    insertAll(*store, {t1, t2, t3, t4});

    insertAll(*store, {
                          cash(CashMovementType::opening, 50),
                          cash(CashMovementType::cashIn, 5),
                          cash(CashMovementType::cashOut, 7, "Stock purchase: Flour"),
                          cash(CashMovementType::cashOut, 3, "Vendor payment: Acme - PB-1"),
                          cash(CashMovementType::cashOut, 2, "Rent"),
                          cash(CashMovementType::cashOut, 0, "Nothing"),
                          cash(CashMovementType::closing, 10),
                          cash(CashMovementType::drawerOpen, 99),
                          cash(CashMovementType::cashOut, 4, "stock purchase: lower case"),
                          cash(CashMovementType::cashIn, 1000, "", "branch-2"),
                      });
    insertAll(*store, {stockItem(3, 2.5), stockItem(-1, 2), stockItem(100, 1, "branch-2")});
    insertAll(*store, {vendor(20, true), vendor(5, false), vendor(100, true, "branch-2")});
    insertAll(*store, {bill(10, 0.5, 4), bill(8, 0.4, 12)});
  }
};

TEST(Accounting, QueriesOfTheActiveBranch) {
  BooksFixture f;
  EXPECT_EQ(f->paidTickets().size(), 2u);
  EXPECT_DOUBLE_EQ(f->grossSales(), 29.5);
  EXPECT_DOUBLE_EQ(f->totalTax(), 1.5);
  EXPECT_DOUBLE_EQ(f->netSales(), 28);
  EXPECT_DOUBLE_EQ(f->costOfGoodsSold(), 12);
  const auto payments = f->paymentTotals();
  ASSERT_EQ(payments.size(), 3u);
  EXPECT_EQ(payments.begin()->first, PaymentType::cash);
  EXPECT_DOUBLE_EQ(payments.at(PaymentType::cash), 15);
  EXPECT_DOUBLE_EQ(payments.at(PaymentType::card), 3);
  EXPECT_DOUBLE_EQ(payments.at(PaymentType::voucher), 10.5);
  // 15 cash paid + 50 + 5 - 7 - 3 - 2 - 0 - 10 - 4; the drawer opening counts nothing.
  EXPECT_DOUBLE_EQ(f->cashExpected(), 44);
  ASSERT_EQ(f->receivableTickets().size(), 1u);
  EXPECT_DOUBLE_EQ(f->accountsReceivableOutstanding(), 1);
  EXPECT_DOUBLE_EQ(f->inventoryValueAtCost(), 5.5);
  EXPECT_DOUBLE_EQ(f->accountsPayableOutstanding(), 20 + 5 + 6.5);
  EXPECT_DOUBLE_EQ(f->purchaseSubtotalTotal(), 18);
  EXPECT_DOUBLE_EQ(f->purchaseTaxTotal(), 0.9);
  EXPECT_DOUBLE_EQ(f->stockCashPurchaseTotal(), 7);
  EXPECT_DOUBLE_EQ(f->operatingExpensesTotal(), 2 + 4);
  EXPECT_EQ(f->activeBranchVendors().size(), 2u);
  EXPECT_EQ(f->activeBranchActiveVendors().size(), 1u);
}

// The chart of accounts is the ledger's: tests/books.

TEST(Accounting, ReceivableNeedsMoreThanATenthOfACent) {
  struct Case {
    double price;
    bool receivable;
  };
  for (const Case& c : {Case{1.001, false}, Case{1.0011, true}}) {
    SeededStore s;
    auto item = store_test::menuItem("C", c.price, 0);
    store::internals(*s).insert(
        ticket("t", "branch-main", {line(item, 1)}, {payment(PaymentType::card, 1.0)}));
    EXPECT_EQ(s->receivableTickets().size(), c.receivable ? 1u : 0u) << c.price;
  }
  SeededStore s;
  auto noLines = ticket("t0");
  noLines->discount = -5;  // a balance without lines is not a receivable
  store::internals(*s).insert(noLines);
  EXPECT_TRUE(s->receivableTickets().empty());
}

TEST(Accounting, CashMovementClassification) {
  struct Case {
    CashMovementType type;
    double amount;
    const char* note;
    bool stock;
    bool expense;
  };
  const std::vector<Case> cases = {
      {CashMovementType::cashOut, 5, "Stock purchase: Rice", true, false},
      {CashMovementType::cashOut, 5, "Initial stock purchase: Rice", true, false},
      {CashMovementType::cashOut, 0, "Stock purchase: Rice", true, false},
      {CashMovementType::cashOut, 5, " Stock purchase: Rice", false, true},
      {CashMovementType::cashOut, 5, "Vendor payment: Acme - PB-1", false, false},
      {CashMovementType::cashOut, 5, "Rent", false, true},
      {CashMovementType::cashOut, -1, "Rent", false, false},
      {CashMovementType::cashIn, 5, "Stock purchase: Rice", false, false},
  };
  for (const auto& c : cases) {
    const auto m = cash(c.type, c.amount, c.note);
    EXPECT_EQ(store::StoreInternals::_isStockPurchaseCashMovement(*m), c.stock) << c.note;
    EXPECT_EQ(store::StoreInternals::_isOperatingExpense(*m), c.expense) << c.note;
  }
}

}  // namespace
