#pragma once

// A busy month made by the store's own operations from a fixed random sequence: sales of every
// kind with gifts, returns, split, partial and late payments and cancellations; bills paid in
// parts, for stock and for services; drawer movements; stock used by recipes, bought from the
// drawer and on bills, wasted; a second branch.
//
//   BusyMonth month;                               // the whole month
//   BusyMonth month(BusyMonth::Start::empty);      // the stock, menu, tables and vendors only,
//   month.runDays(1, 31, [&](int day) { ... });    // then the days, with a look after each

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "books/book_texts.h"
#include "books/journal.h"
#include "books_test_support.h"
#include "support/store_fixtures.h"

namespace books_test {

using models::CashMovementType;
using models::PaymentType;
using models::StockMovementType;
using store::InMemoryPosStore;

struct BusyMonth {
  store_test::SeededStore s;
  InMemoryPosStore& st = *s.store;
  std::mt19937 rng{20250301};
  std::vector<std::shared_ptr<const models::MenuItem>> menu;
  std::vector<std::shared_ptr<const models::InventoryItem>> stock;
  std::vector<std::shared_ptr<const models::Vendor>> vendors;
  std::vector<QString> tableIds;
  std::vector<std::shared_ptr<const models::Ticket>> owing;  // left unpaid, some paid on later days
  std::vector<double> imbalanceAfterDay;
  // The stock screen's value at cost at the end of each day.
  std::vector<std::pair<core::DateTime, double>> stockValueAfterDay;
  core::DateTime dayEnd;  // the last operation of the day

  // A step the store may refuse, as it refuses a cashier (an order whose receipt is issued, a
  // payment of nothing): the month checks its books, whatever each step came to.
  template <typename T>
  static void step(const core::Result<T>& result) {
    static_cast<void>(result);
  }
  // Stock received without a drawer payment, at cost: with its bill, or not yet billed; and the
  // stock items were added with that no drawer paid for (the owner's).
  double receivedOnCredit = 0;
  double openingStock = 0;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  double amount(double low, double high) {  // three decimals, as the money is
    return std::round(std::uniform_real_distribution<double>(low, high)(rng) * 1000) / 1000;
  }
  void minutes(int n) { s.clock->advanceSeconds(60 * n); }

  double imbalance() {
    const auto journal = books::journalLines(st, std::nullopt);
    return books_test::sumOf(journal, &books::JournalLine::debit) -
           books_test::sumOf(journal, &books::JournalLine::credit);
  }

  enum class Start { wholeMonth, empty };
  explicit BusyMonth(Start start = Start::wholeMonth) {
    s.clock->set(core::DateTime::fromFields(2025, 3, 1, 7, 0));
    // Stock first: beef and bread bought from the drawer, tea and oranges already in the kitchen.
    stock.push_back(st.addInventoryItem("Beef", models::InventoryUnit::kg, 12, 3, 3.25).value());
    stock.push_back(
        st.addInventoryItem("Bread", models::InventoryUnit::each, 100, 20, 0.045).value());
    st.toggleStockCashDeduction(false);
    stock.push_back(st.addInventoryItem("Tea", models::InventoryUnit::pack, 8, 2, 1.2).value());
    stock.push_back(
        st.addInventoryItem("Oranges", models::InventoryUnit::each, 150, 40, 0.12).value());
    st.toggleStockCashDeduction(true);
    openingStock = 8 * 1.2 + 150 * 0.12;
    // Then the menu: each dish costs what its recipe takes from stock (kunafa and fries use
    // nothing the stock keeps).
    const std::vector<std::pair<const char*, std::vector<std::pair<int, double>>>> dishes = {
        {"Burger", {{0, 0.15}, {1, 1}}},
        {"Shawarma", {{0, 0.12}, {1, 1}}},
        {"Karak", {{2, 0.02}}},
        {"Juice", {{3, 3}}},
        {"Kunafa", {}},
        {"Fries", {}}};
    for (const auto& [name, recipe] : dishes) {
      InMemoryPosStore::MenuItemDetails d;
      d.categoryId = "cat-food";
      d.name = name;
      d.price = amount(0.3, 4.5);
      for (const auto& [index, quantity] : recipe) {
        const auto& item = stock[static_cast<std::size_t>(index)];
        d.ingredients.push_back(std::make_shared<models::MenuIngredient>(
            models::MenuIngredient{item->id, item->name, quantity, item->lastCost}));
        d.cost += quantity * item->lastCost;
      }
      st.addMenuItem(d);
      menu.push_back(st.menuItems().back());
    }
    for (int i = 0; i < 4; ++i) {
      st.addTable("loc1", QStringLiteral("T%1").arg(i + 1), 4, "Hall");
      tableIds.push_back(st.tables().back()->id);
    }
    for (const char* v : {"Fresh Farms", "Gulf Meat", "Paper Co"}) {
      vendors.push_back(st.addVendor(v, "", "", "", "", chance(50) ? amount(0, 30) : 0).value());
    }

    if (start == Start::wholeMonth) runDays(1, 31);
  }

  // The days from `first` to `last` of March 2025; `afterDay` looks at the books after each.
  void runDays(int first, int last, const std::function<void(int)>& afterDay = nullptr) {
    for (int d = first; d <= last; ++d) {
      s.clock->set(core::DateTime::fromFields(2025, 3, d, 8, 0));
      day(d);
      imbalanceAfterDay.push_back(imbalance());
      stockValueAfterDay.emplace_back(dayEnd, st.inventoryValueAtCost());
      if (afterDay) afterDay(d);
    }
  }

  // Stock running low is bought again at its cost: from the drawer, or on a bill every fourth
  // day; while the drawer switch is off, received without a bill yet.
  void restock(int d) {
    const double lowAt[] = {8, 60, 1, 150};
    const double batch[] = {12, 120, 4, 200};
    for (std::size_t i = 0; i < stock.size(); ++i) {
      const auto& item = stock[i];
      if (item->onHand >= lowAt[i]) continue;
      const double value = batch[i] * item->lastCost;
      const bool onBill = d % 4 == 0;
      const bool switchOn = st.deductStockPurchasesFromCash();
      const bool fromDrawer = switchOn && !onBill;
      if (onBill) st.toggleStockCashDeduction(false);
      step(st.addStockMovement(item, chance(50) ? "Souq" : "", StockMovementType::purchase,
                               batch[i], item->lastCost));
      if (onBill) {
        st.toggleStockCashDeduction(switchOn);
        const auto date = books::readTypedDate(QStringLiteral("2025-03-%1").arg(d)).date;
        step(st.addPurchaseBill(*date, QString(), std::nullopt, "", vendors[1],
                                chance(50) ? value : 0, value, std::round(value * 50) / 1000));
      }
      if (!fromDrawer) receivedOnCredit += value;
    }
  }

  void sale() {
    const int kind = pick(10);
    if (kind < 4) {
      st.openQuickSale();
    } else if (kind < 6) {
      st.openDriveThruSale();
    } else if (kind < 8) {
      st.openTicket(tableIds[pick(4)]);
    } else {
      st.createOnlineSale();
    }
    for (int n = 1 + pick(5); n > 0; --n) step(st.addItem(menu[pick(6)]));
    if (!st.activeTicket() || st.activeTicket()->lines.empty()) return;
    const auto ticket = st.activeTicket();
    if (chance(10))
      step(st.toggleGift(ticket->id,
                         ticket->lines[pick(static_cast<int>(ticket->lines.size()))]->id));
    if (chance(12))
      step(st.toggleReturn(ticket->id,
                           ticket->lines[pick(static_cast<int>(ticket->lines.size()))]->id));
    if (chance(8)) step(st.changeQuantity(ticket->id, ticket->lines.front()->id, 1));
    minutes(2 + pick(15));

    const int pay = pick(100);
    if (pay < 55) {
      step(st.addPayment(static_cast<PaymentType>(pick(3)), ticket->balance() + 1,
                         ticket->balance() + 1));
    } else if (pay < 70) {
      step(st.addPayment(PaymentType::cash, std::round(ticket->balance() * 400) / 1000));
      step(st.addPayment(PaymentType::card, ticket->balance()));
    } else if (pay < 80) {
      step(st.addPayment(PaymentType::voucher, std::round(ticket->balance() * 300) / 1000));
      owing.push_back(ticket);
    } else if (pay < 93) {
      owing.push_back(ticket);
    } else {
      step(st.updateTicketStatus(ticket, models::TicketStatus::cancelled));
    }
    if (!ticket->payments.empty() && chance(40)) {
      step(st.updateTicketStatus(ticket, models::TicketStatus::closed));
    }
    st.closeActiveTicketEditor();
  }

  void day(int d) {
    step(st.addOpeningCash(chance(80) ? "Float" : "", amount(20, 60)));
    for (int n = 20 + pick(20); n > 0; --n) {
      minutes(5 + pick(20));
      sale();
      if (chance(3)) step(st.addCashMovement(CashMovementType::drawerOpen, "No sale", 0));
    }
    // Some guests come back to pay what they owed.
    for (int n = pick(4); n > 0 && !owing.empty(); --n) {
      const auto ticket = owing[pick(static_cast<int>(owing.size()))];
      st.selectTicket(ticket);
      step(st.addPayment(PaymentType::cash, ticket->balance()));
      st.closeActiveTicketEditor();
    }
    minutes(10);
    for (int n = pick(3); n > 0; --n) step(st.addExpense(chance(50) ? "Gas" : "", amount(0.5, 12)));
    if (chance(30))
      step(st.addCashMovement(CashMovementType::cashIn, "Change from bank", amount(5, 20)));

    restock(d);
    if (chance(40)) {
      step(st.addStockMovement(stock[pick(4)], "spoilt", StockMovementType::waste, 1 + pick(3), 0));
    }
    if (chance(15)) {
      step(st.addStockMovement(stock[pick(4)], "count", StockMovementType::adjustmentIn,
                               chance(50) ? 1 : -1, 0));
    }
    if (d == 10) st.toggleStockCashDeduction(false);
    if (d == 12) st.toggleStockCashDeduction(true);

    // A bill for a service: nothing comes into stock for it.
    if (d % 2 == 0) {
      const auto date = books::readTypedDate(QStringLiteral("2025-03-%1").arg(d)).date;
      const double subtotal = amount(5, 120);
      const double tax = chance(70) ? std::round(subtotal * 50) / 1000 : 0;
      step(st.addPurchaseBill(*date, chance(30) ? QStringLiteral("INV-%1").arg(d) : QString(),
                              chance(50) ? date->addDays(30) : std::optional<core::DateTime>{}, "",
                              vendors[pick(3)], chance(40) ? amount(0, subtotal) : 0, subtotal,
                              tax));
    }
    if (!st.purchaseBills().empty() && chance(50)) {
      const auto bill = st.purchaseBills()[pick(static_cast<int>(st.purchaseBills().size()))];
      step(st.payPurchaseBill(bill, chance(50) ? "cheque" : "", amount(1, 60)));
    }
    if (d == 20) step(st.updateVendor(vendors[0], "Fresh Farms LLC", "", "", "", "", 0, true));

    // A second branch opens mid-month: its business stays in its own books.
    if (d == 15) {
      st.addBranch({.name = "Harbour"});
      st.openQuickSale();
      step(st.addItem(menu[0]));
      step(st.addPayment(PaymentType::cash, 100));
      step(st.addExpense("Harbour rent", 40));
      step(st.selectBranch("branch-main"));
    }
    // A busy day's last sales run past the till count's hour.
    const core::DateTime latest = st.now();
    s.clock->set(core::DateTime::fromFields(2025, 3, d, 23, 0));
    step(st.addCashMovement(CashMovementType::closing, "Till count", amount(5, 40)));
    dayEnd = std::max(latest, st.now());
  }
};

}  // namespace books_test
