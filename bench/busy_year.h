#pragma once

// The books of a busy year for the benchmarks: 10,000 tickets and 1,000 purchase bills with
// their drawer movements, made by the store's own operations (a shared header of the books and
// the accounting screens benchmarks).

#include <memory>

#include "core/clock.h"
#include "steps.h"
#include "store/pos_store.h"

namespace bench_books {

using store::InMemoryPosStore;

constexpr int kTickets = 10000;
constexpr int kBills = 1000;

struct BusyYear {
  std::shared_ptr<core::FixedClock> clock =
      std::make_shared<core::FixedClock>(core::DateTime::fromFields(2025, 1, 1, 8, 0));
  std::unique_ptr<InMemoryPosStore> store =
      InMemoryPosStore::seeded({.clock = clock, .ids = nullptr, .random = nullptr});

  BusyYear() {
    InMemoryPosStore& st = *store;
    // Neither receipts nor e-invoices are what is measured here.
    st.updateSettings([](models::PosSettings& s) { s.eInvoiceAutoQueueEnabled = false; });
    st.updateSalePrintRoute(models::SaleType::quick, models::PrintRoute::none);
    st.updateSalePrintRoute(models::SaleType::driveThru, models::PrintRoute::none);
    for (int i = 0; i < 40; ++i) {
      InMemoryPosStore::MenuItemDetails d;
      d.categoryId = QStringLiteral("cat-food");
      d.name = QStringLiteral("Dish %1").arg(i);
      d.price = 0.5 + 0.125 * i;
      d.cost = 0.2 + 0.04 * i;
      st.addMenuItem(d);
    }
    const auto item =
        st.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 50, 10, 3.25)
            .value();
    const auto vendor = st.addVendor(QStringLiteral("Fresh Farms")).value();

    // About 28 tickets a day over a year, with a bill every third day or so.
    for (int t = 0; t < kTickets; ++t) {
      clock->advanceSeconds(3137);
      t % 4 == 0 ? st.openDriveThruSale() : st.openQuickSale();
      for (int l = 0; l < 1 + t % 4; ++l)
        bench::step(st.addItem(st.menuItems()[(t * 7 + l * 13) % 40]));
      const auto ticket = st.activeTicket();
      if (t % 11 == 0) bench::step(st.toggleReturn(ticket->lines.front()));
      if (t % 13 == 0) bench::step(st.toggleGift(ticket->lines.back()));
      if (t % 9 != 0) {
        bench::step(st.addPayment(static_cast<models::PaymentType>(t % 3), ticket->balance()));
      }
      st.closeActiveTicketEditor();
      if (t % 10 == 0) {
        const int b = t / 10;
        bench::step(st.addPurchaseBill(clock->now(), QString(), std::nullopt, QString(), vendor,
                                       b % 3 ? 5 : 0, 20 + b % 50, 1 + b % 3));
        if (b % 4 == 0) bench::step(st.payPurchaseBill(st.purchaseBills().front(), QString(), 6));
      }
      if (t % 30 == 0) bench::step(st.addExpense(QStringLiteral("Gas"), 4.5));
      if (t % 45 == 0) {
        bench::step(
            st.addStockMovement(item, QString(), models::StockMovementType::purchase, 3, 3.25));
      }
    }
  }
};

}  // namespace bench_books
