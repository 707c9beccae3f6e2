#pragma once

// One small day of a restaurant, made by the store's own operations at fixed times, whose books
// are worked out by hand in the fixtures under fixtures/books/.

#include "books/book_texts.h"
#include "support/store_fixtures.h"

namespace books_test {

inline core::DateTime at(int hour, int minute) {
  return core::DateTime::fromFields(2025, 3, 7, hour, minute);
}

struct SmallDay {
  store_test::SeededStore s;
  store::InMemoryPosStore& st = *s.store;
  std::shared_ptr<const models::PurchaseBill> bill;

  void setTime(int hour, int minute) { s.clock->set(at(hour, minute)); }

  std::shared_ptr<const models::MenuItem> addMenuItem(const QString& categoryId,
                                                      const QString& name, double price,
                                                      double cost) {
    store::InMemoryPosStore::MenuItemDetails details;
    details.categoryId = categoryId;
    details.name = name;
    details.price = price;
    details.cost = cost;
    st.addMenuItem(details);
    return st.menuItems().back();
  }

  SmallDay() {
    setTime(7, 0);
    // Burger 2.000 (cost 0.800) and juice 1.000 (cost 0.300), both taxed at the default 5 %.
    const auto burgerItem = addMenuItem("cat-food", "Burger", 2, 0.8);
    const auto juiceItem = addMenuItem("cat-drinks", "Juice", 1, 0.3);

    setTime(8, 0);
    EXPECT_TRUE(st.addOpeningCash("Float", 50));
    setTime(8, 30);
    const auto beef = st.addInventoryItem("Beef", models::InventoryUnit::kg, 0, 1, 3).value();
    setTime(9, 0);
    EXPECT_TRUE(st.addStockMovement(beef, "Souq", models::StockMovementType::purchase, 4,
                                    3));  // 12 in cash

    // A bill of 40 + 2 tax dated today, 10 paid at once and 20 later.
    setTime(9, 30);
    const auto farms = st.addVendor("Fresh Farms").value();
    const auto billDate = books::readTypedDate("2025-03-07").date;
    bill = st.addPurchaseBill(*billDate, "", std::nullopt, "Vegetables", farms, 10, 40, 2).value();

    // 1000: two burgers and a juice on the house, paid in cash.
    setTime(11, 0);
    st.openQuickSale();
    EXPECT_TRUE(st.addItem(burgerItem));
    EXPECT_TRUE(st.addItem(burgerItem));
    EXPECT_TRUE(st.addItem(juiceItem));
    EXPECT_TRUE(st.toggleGift(st.activeTicket()->lines.back()));
    setTime(11, 5);
    EXPECT_TRUE(st.addPayment(models::PaymentType::cash, 4.2, 5));

    // 1001: three burgers and a returned juice, 3.000 paid by card, the rest still owed.
    setTime(12, 0);
    st.openDriveThruSale();
    EXPECT_TRUE(st.addItem(burgerItem));
    EXPECT_TRUE(st.addItem(burgerItem));
    EXPECT_TRUE(st.addItem(burgerItem));
    EXPECT_TRUE(st.addItem(juiceItem));
    EXPECT_TRUE(st.toggleReturn(st.activeTicket()->lines.back()));
    setTime(12, 10);
    EXPECT_TRUE(st.addPayment(models::PaymentType::card, 3));

    setTime(13, 0);
    EXPECT_TRUE(st.payPurchaseBill(bill, "Second part", 20));

    // 1002: a juice brought back, nothing sold.
    setTime(14, 0);
    st.openQuickSale();
    EXPECT_TRUE(st.addItem(juiceItem));
    EXPECT_TRUE(st.toggleReturn(st.activeTicket()->lines.back()));
    st.closeActiveTicketEditor();

    setTime(15, 0);
    EXPECT_TRUE(st.addCashMovement(models::CashMovementType::cashIn, "Change from bank", 5));
    setTime(16, 0);
    EXPECT_TRUE(st.addExpense("Gas refill", 3.5));
    setTime(17, 0);
    EXPECT_TRUE(st.addCashMovement(models::CashMovementType::drawerOpen, "No sale", 1));
    setTime(22, 0);
    EXPECT_TRUE(st.addCashMovement(models::CashMovementType::closing, "Till count", 10));
    setTime(23, 0);
  }
};

}  // namespace books_test
