// Books that tie out, a few days per case made by the store's own operations: at the end of every
// day the ledger's 1200 is the stock screen's value at cost, every row of the chart of accounts
// is the ledger's balance of its account (and Cash on Hand and Accounts Payable are the screen's
// Cash Expected and Accounts Payable), and no later day changes an earlier day's lines.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "books/journal.h"
#include "books_test_support.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace tie_out {

using models::InventoryUnit;
using models::PaymentType;
using models::StockMovementType;
using store::InMemoryPosStore;

// Fixes year and month so that a case names only its day: on(2, 9, 0) is 09:00 on 2 December 2025.
core::DateTime on(int day, int hour, int minute) {
  return core::DateTime::fromFields(2025, 12, day, hour, minute);
}

// The store of one case, its clock and the readings taken at each day's end. `st` is bound to the
// store that `s` holds, so `s` has to stay declared first, and a copied Days would still work on
// the first one's store.
struct Days {
  store_test::SeededStore s;
  InMemoryPosStore& st = *s.store;

  // What the screens, the chart and the journal showed at one day's end. endOfDay fills it by
  // position, so the order of the fields matters: two swapped doubles would still compile.
  struct DayEnd {
    core::DateTime at;
    double stockValue = 0;
    double cashExpected = 0;
    double payable = 0;
    std::vector<books::AccountingAccount> chart;
    std::vector<books::JournalLine> journal;
  };
  std::vector<DayEnd> ends;

  void at(int day, int hour, int minute) { s.clock->set(on(day, hour, minute)); }
  // Takes the readings while the store still stands at that day, since later steps change them.
  // Call it after the day's last step: at 23:59 the day's own lines are dated at or before the
  // reading and the next day's after it.
  void endOfDay(int day) {
    at(day, 23, 59);
    ends.push_back({st.now(), st.inventoryValueAtCost(), st.cashExpected(),
                    st.accountsPayableOutstanding(), books_test::chartOf(st),
                    books_test::wholeJournal(st)});
  }

  // The menu cost and the recipe are given apart, so that they can disagree. The ingredient takes
  // the item's lastCost at this moment, so the stock must have its cost before the dish is made.
  // The result is read from the back of the menu, where the new dish stands.
  std::shared_ptr<const models::MenuItem> dish(
      const QString& name, double price, double cost,
      const std::shared_ptr<const models::InventoryItem>& stock = nullptr, double quantity = 0) {
    InMemoryPosStore::MenuItemDetails d;
    d.categoryId = "cat-food";
    d.name = name;
    d.price = price;
    d.cost = cost;
    // Without stock the dish has no ingredients, and its sale posts neither 5000 nor 1200,
    // whatever its menu cost.
    if (stock) {
      d.ingredients = {std::make_shared<models::MenuIngredient>(
          models::MenuIngredient{stock->id, stock->name, quantity, stock->lastCost})};
    }
    st.addMenuItem(d);
    return st.menuItems().back();
  }
  // A quick sale of the dishes, paid in full five minutes later.
  void sell(const std::vector<std::shared_ptr<const models::MenuItem>>& dishes,
            PaymentType type = PaymentType::cash) {
    st.openQuickSale();
    for (const auto& d : dishes) EXPECT_TRUE(st.addItem(d));
    // Counts from the time the caller set, so a sale begun at 12:00 is paid at 12:05.
    s.clock->advanceSeconds(300);
    // The balance is read once all dishes are on the ticket and includes the tax: dishes of 2, 2
    // and 1 are paid with 5.250.
    EXPECT_TRUE(st.addPayment(type, st.activeTicket()->balance()));
    st.closeActiveTicketEditor();
  }
  // Takes subtotal, tax, paid, while addPurchaseBill wants the paid part first. The bill is dated
  // at the start of the day, so its own lines stand below that day's deliveries and payments in a
  // newest-first journal, even when it was entered after them.
  std::shared_ptr<const models::PurchaseBill> bill(const std::shared_ptr<const models::Vendor>& v,
                                                   const QString& number, double subtotal,
                                                   double tax, double paid) {
    // The calendar day is the local one; read in another zone, a time near midnight could give the
    // neighbouring date.
    const core::DateTime today = st.now().toLocal();
    return st
        .addPurchaseBill(core::DateTime::fromFields(today.year(), today.month(), today.day()),
                         number, std::nullopt, "", v, paid, subtotal, tax)
        .value();
  }
};

struct Case {
  const char* name;
  std::function<void(Days&)> build;
  // Each entry reads as reference, account, D for debit or C for credit, and the amount to three
  // decimals.
  std::vector<std::string> journal;  // the last day's whole journal, newest first
};

// Built once, on the first call. The build functions capture nothing and work only on the Days
// they are handed, so no case leaves anything to the next.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a dish whose cost differs from its recipe, and a dish with no stock behind it",
       [](Days& d) {
         d.at(1, 8, 0);
         // 5 kg at 3 leave the drawer as 15.000, because stock is paid in cash until a case
         // switches that off.
         const auto beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 5, 1, 3).value();
         // The recipe takes 0.9 of beef; the menu says the burger costs 1.2.
         const auto burger = d.dish("Burger", 2, 1.2, beef, 0.3);
         const auto kunafa = d.dish("Kunafa", 1, 0.5);
         d.at(1, 12, 0);
         // Cost follows the recipe: 2 x 0.3 kg x 3 = 1.800, not the menu's 2 x 1.2, and the
         // kunafa's 0.5 is not posted. Stock falls from 15 to 13.2.
         d.sell({burger, burger, kunafa});
         d.endOfDay(1);
         d.at(2, 12, 0);
         d.sell({burger}, PaymentType::card);
         d.endOfDay(2);
       },
       {"Order 1001: 1010 D 2.100", "Order 1001: 5000 D 0.900", "Order 1001: 1200 C 0.900",
        "Order 1001: 4000 C 2.000", "Order 1001: 2100 C 0.100", "Order 1000: 1000 D 5.250",
        "Order 1000: 5000 D 1.800", "Order 1000: 1200 C 1.800", "Order 1000: 4000 C 5.000",
        "Order 1000: 2100 C 0.250", "cashOut: 1200 D 15.000", "cashOut: 1000 C 15.000"}},

      {"stock bought again at a new price, higher and then lower",
       [](Days& d) {
         d.at(1, 8, 0);
         EXPECT_TRUE(d.st.addOpeningCash("Float", 50));
         d.at(1, 8, 10);
         const auto rice = d.st.addInventoryItem("Rice", InventoryUnit::kg, 10, 2, 0.5).value();
         d.endOfDay(1);
         d.at(2, 9, 0);
         // The new price also revalues what was there: 10 x (0.8 - 0.5) = 3.000 goes to 1200
         // against 5000. With the 3.200 paid, stock is 5 + 3 + 3.2 = 11.2, which is 14 x 0.8.
         EXPECT_TRUE(d.st.addStockMovement(rice, "Souq", StockMovementType::purchase, 4, 0.8));
         d.endOfDay(2);
         d.at(3, 9, 0);
         // The same downwards: 14 x (0.6 - 0.8) takes 2.800 off, 1.200 is bought, and 16 x 0.6 =
         // 9.6 remains.
         EXPECT_TRUE(d.st.addStockMovement(rice, "", StockMovementType::purchase, 2, 0.6));
         d.endOfDay(3);
       },
       {"cashOut: 1200 D 1.200", "cashOut: 1000 C 1.200", "purchase: 5000 D 2.800",
        "purchase: 1200 C 2.800", "cashOut: 1200 D 3.200", "cashOut: 1000 C 3.200",
        "purchase: 1200 D 3.000", "purchase: 5000 C 3.000", "cashOut: 1200 D 5.000",
        "cashOut: 1000 C 5.000", "opening: 1000 D 50.000", "opening: 3000 C 50.000"}},

      {"stock entered without the drawer, wasted, then bought at another price",
       [](Days& d) {
         d.at(1, 8, 0);
         // With the drawer left out, the first 10 of stock is posted against 3000 instead of 1000.
         d.st.toggleStockCashDeduction(false);
         const auto flour = d.st.addInventoryItem("Flour", InventoryUnit::kg, 10, 2, 1).value();
         d.endOfDay(1);
         d.at(2, 15, 0);
         // A price of 0 does not make the waste free; it is valued at the item's last cost, here
         // 1.
         EXPECT_TRUE(d.st.addStockMovement(flour, "spoilt", StockMovementType::waste, 1, 0));
         d.endOfDay(2);
         d.at(3, 9, 0);
         d.st.toggleStockCashDeduction(true);
         // Only the 9 left after the waste are revalued, by 9 x (2 - 1); with the 10.000 paid,
         // stock is 14 x 2 = 28.
         EXPECT_TRUE(d.st.addStockMovement(flour, "", StockMovementType::purchase, 5, 2));
         d.endOfDay(3);
       },
       {"cashOut: 1200 D 10.000", "cashOut: 1000 C 10.000", "purchase: 1200 D 9.000",
        "purchase: 5000 C 9.000", "waste: 5000 D 1.000", "waste: 1200 C 1.000",
        "Initial stock: 1200 D 10.000", "Initial stock: 3000 C 10.000"}},

      {"an item stored before the cost it was added with was kept, bought at another price",
       [](Days& d) {
         d.at(1, 8, 0);
         // Put straight into the store, so neither a stock movement nor a cash movement goes with
         // it. The id carries 08:00 of day 1, the only time this record is given.
         store::internals(d.st).insert(
             std::make_shared<models::InventoryItem>(models::InventoryItem{
                 .id = "inv-" + QString::number(on(1, 8, 0).microsecondsSinceEpoch()),
                 .name = "Sugar",
                 .branchId = "branch-main",
                 .onHand = 10,
                 .lastCost = 1}));
         d.endOfDay(1);
         d.at(2, 9, 0);
         // The purchase changes the item's last cost from 1 to 2, yet day 1 must still show 10 x 1
         // as its initial stock. The rise of 10.000 belongs to day 2.
         EXPECT_TRUE(
             d.st.addStockMovement(d.st.inventory().back(), "", StockMovementType::purchase, 5, 2));
         d.endOfDay(2);
       },
       {"cashOut: 1200 D 10.000", "cashOut: 1000 C 10.000", "purchase: 1200 D 10.000",
        "purchase: 5000 C 10.000", "Initial stock: 1200 D 10.000", "Initial stock: 3000 C 10.000"}},

      {"stock counted up and down, and up at a new price",
       [](Days& d) {
         d.at(1, 8, 0);
         const auto oil = d.st.addInventoryItem("Oil", InventoryUnit::litre, 10, 2, 1.5).value();
         d.at(1, 9, 0);
         EXPECT_TRUE(d.st.addStockMovement(oil, "count", StockMovementType::adjustmentIn, 2, 0));
         d.at(1, 10, 0);
         // A negative count up is posted as a count down: 1 x 1.5 from 1200 to 5000.
         EXPECT_TRUE(d.st.addStockMovement(oil, "", StockMovementType::adjustmentIn, -1, 0));
         d.endOfDay(1);
         d.at(2, 10, 0);
         EXPECT_TRUE(d.st.addStockMovement(oil, "", StockMovementType::adjustmentOut, 0.5, 0));
         d.at(2, 11, 0);
         // A count with a price of its own revalues like a purchase, but without cash: 10.5 x (2 -
         // 1.5) = 5.250 for the old stock and 2 x 2 = 4.000 for the new, together 12.5 x 2 = 25.
         EXPECT_TRUE(d.st.addStockMovement(oil, "", StockMovementType::adjustmentIn, 2, 2));
         d.endOfDay(2);
       },
       {"adjustmentIn: 1200 D 4.000", "adjustmentIn: 5000 C 4.000", "adjustmentIn: 1200 D 5.250",
        "adjustmentIn: 5000 C 5.250", "adjustmentOut: 5000 D 0.750", "adjustmentOut: 1200 C 0.750",
        "adjustmentIn: 5000 D 1.500", "adjustmentIn: 1200 C 1.500", "adjustmentIn: 1200 D 3.000",
        "adjustmentIn: 5000 C 3.000", "cashOut: 1200 D 15.000", "cashOut: 1000 C 15.000"}},

      {"a vendor with an opening balance, and a bill for stock paid on two days",
       [](Days& d) {
         d.at(1, 8, 0);
         const auto meat = d.st.addVendor("Gulf Meat", "", "", "", "", 25).value();
         d.at(1, 8, 30);
         d.st.toggleStockCashDeduction(false);
         const auto beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 0, 1, 3).value();
         d.at(1, 9, 0);
         EXPECT_TRUE(d.st.addStockMovement(beef, "Gulf Meat", StockMovementType::purchase, 4, 3));
         d.at(1, 9, 30);
         // The bill's 12 on 5100 clears the credit the delivery left there, so the stock is not
         // counted twice. Payable ends the day at 25 + 12.6 - 5 = 32.6.
         const auto gm7 = d.bill(meat, "GM-7", 12, 0.6, 5);
         d.endOfDay(1);
         d.at(2, 10, 0);
         EXPECT_TRUE(d.st.payPurchaseBill(gm7, "", 7.6));
         d.endOfDay(2);
       },
       {"GM-7: 2000 D 7.600", "GM-7: 1000 C 7.600", "GM-7: 2000 D 5.000", "GM-7: 1000 C 5.000",
        "purchase: 1200 D 12.000", "purchase: 5100 C 12.000", "Opening balance: 3000 D 25.000",
        "Opening balance: 2000 C 25.000", "GM-7: 5100 D 12.000", "GM-7: 2200 D 0.600",
        "GM-7: 2000 C 12.600"}},

      {"a bill for a service",
       [](Days& d) {
         d.at(1, 8, 0);
         const auto pest = d.st.addVendor("Pest Co").value();
         d.at(1, 8, 10);
         // No delivery stands behind this bill, so its subtotal goes to 6000. The payment next day
         // moves only 2000 and 1000.
         const auto pc1 = d.bill(pest, "PC-1", 25, 1.25, 0);
         d.endOfDay(1);
         d.at(2, 10, 0);
         EXPECT_TRUE(d.st.payPurchaseBill(pc1, "", 26.25));
         d.endOfDay(2);
       },
       {"PC-1: 2000 D 26.250", "PC-1: 1000 C 26.250", "PC-1: 6000 D 25.000", "PC-1: 2200 D 1.250",
        "PC-1: 2000 C 26.250"}},

      {"stock received before its bill, which also bills the delivery",
       [](Days& d) {
         d.at(1, 8, 0);
         d.st.toggleStockCashDeduction(false);
         const auto beef = d.st.addInventoryItem("Beef", InventoryUnit::kg, 0, 1, 3).value();
         d.at(1, 9, 0);
         EXPECT_TRUE(d.st.addStockMovement(beef, "", StockMovementType::purchase, 4, 3));
         d.endOfDay(1);
         d.at(2, 9, 0);
         // Of the 14, 12 meets the delivery still open on 5100 and the other 2 becomes an expense.
         // The bill comes a day later, so day 1 has to keep its open credit.
         d.bill(d.st.addVendor("Gulf Meat").value(), "GM-8", 14, 0, 0);
         d.endOfDay(2);
       },
       {"GM-8: 5100 D 12.000", "GM-8: 6000 D 2.000", "GM-8: 2000 C 14.000",
        "purchase: 1200 D 12.000", "purchase: 5100 C 12.000"}},

      {"a drawer closed at night",
       [](Days& d) {
         const auto tea = d.dish("Tea", 4, 0);
         d.at(1, 8, 0);
         EXPECT_TRUE(d.st.addOpeningCash("Float", 50));
         d.at(1, 12, 0);
         d.sell({tea});
         d.at(1, 22, 0);
         // Closing takes the counted 30 out of the books' cash: 50 + 4.2 - 30 leaves 24.2, and the
         // next morning's float brings it to 54.2.
         EXPECT_TRUE(d.st.addCashMovement(models::CashMovementType::closing, "Till count", 30));
         d.endOfDay(1);
         d.at(2, 8, 0);
         EXPECT_TRUE(d.st.addOpeningCash("Float", 30));
         d.endOfDay(2);
       },
       {"opening: 1000 D 30.000", "opening: 3000 C 30.000", "closing: 3000 D 30.000",
        "closing: 1000 C 30.000", "Order 1000: 1000 D 4.200", "Order 1000: 4000 C 4.000",
        "Order 1000: 2100 C 0.200", "opening: 1000 D 50.000", "opening: 3000 C 50.000"}},

      {"an order cancelled after it took money",
       [](Days& d) {
         const auto tea = d.dish("Tea", 4, 0);
         d.at(1, 12, 0);
         d.st.openQuickSale();
         EXPECT_TRUE(d.st.addItem(tea));
         d.at(1, 12, 5);
         EXPECT_TRUE(d.st.addPayment(PaymentType::cash, 2));
         d.at(1, 12, 10);
         // Cancelling removes the sale and its tax but not the 2.000 already taken, which stays in
         // cash and stands as a credit on 1100.
         EXPECT_TRUE(d.st.updateTicketStatus(d.st.activeTicket(), models::TicketStatus::cancelled));
         d.endOfDay(1);
       },
       {"Order 1000: 1000 D 2.000", "Order 1000: 1100 C 2.000"}},
  };
  return all;
}

// Each account's balance in the ledger as it stood at `time`.
std::map<QString, double> balancesAt(const std::vector<books::LedgerLine>& ledger,
                                     const core::DateTime& time) {
  // try_emplace keeps the first line met for each account, so the ledger must list an account's
  // newest lines first. A line dated exactly at `time` counts; an account with no line yet is left
  // out of the map.
  std::map<QString, double> out;
  for (const auto& l : ledger) {
    if (!(time < l.date)) out.try_emplace(l.accountCode, l.balance);
  }
  return out;
}

std::vector<std::string> linesUpTo(const std::vector<books::JournalLine>& journal,
                                   const core::DateTime& end) {
  std::vector<books::JournalLine> kept;
  for (const auto& l : journal) {
    if (!(end < l.date)) kept.push_back(l);
  }
  return books_test::rows(kept);
}

}  // namespace tie_out

namespace {

// Each case runs to its end first. The final journal and ledger are then cut back to every day's
// end and held against what was read at that time, which shows any later step that rewrote an
// earlier day.
TEST(BooksTieOut, EveryDayEnd) {
  using tie_out::Days;
  for (const tie_out::Case& c : tie_out::cases()) {
    SCOPED_TRACE(c.name);
    Days d;
    c.build(d);
    // Without a day's end the loop below would check nothing and still pass.
    ASSERT_FALSE(d.ends.empty());
    const auto journal = books_test::wholeJournal(d.st);
    EXPECT_EQ(books_test::referencedPostings(journal), c.journal);
    const auto ledger = books::ledgerLines(journal);

    for (const Days::DayEnd& end : d.ends) {
      SCOPED_TRACE(books::formatDate(end.at).toStdString());
      const auto balance = tie_out::balancesAt(ledger, end.at);
      auto ledgerOf = [&balance](const QString& code) {
        const auto it = balance.find(code);
        // An account without postings so far has a balance of 0 and must match a zero row of the
        // chart.
        return it == balance.end() ? 0.0 : it->second;
      };
      EXPECT_NEAR(ledgerOf("1200"), end.stockValue, 0.001);
      // The count is checked first, since a short or empty chart would pass the row loop
      // unnoticed.
      ASSERT_EQ(end.chart.size(), 12u);
      for (const auto& row : end.chart) {
        EXPECT_NEAR(row.balance, ledgerOf(row.code), 0.001) << row.code.toStdString();
      }
      EXPECT_NEAR(ledgerOf("1000"), end.cashExpected, 0.001);
      EXPECT_NEAR(ledgerOf("2000"), end.payable, 0.001);
      // The days that had ended then read as they did.
      EXPECT_EQ(tie_out::linesUpTo(journal, end.at), books_test::rows(end.journal));
    }

    // Every reference balances on every day.
    std::map<std::pair<QString, QString>, double> byReference;
    for (const auto& l : journal) {
      // Summed by day and reference, because a total over the whole journal could hide two errors
      // that cancel out. GM-7, for one, must balance on the day of the bill and again on the day
      // of its second payment.
      byReference[{books::formatDate(l.date), l.reference}] += l.debit - l.credit;
    }
    for (const auto& [key, imbalance] : byReference) {
      EXPECT_NEAR(imbalance, 0, 1e-9) << key.first.toStdString() << " " << key.second.toStdString();
    }
  }
}

}  // namespace
