// The kept books follow a busy month commit by commit; after every few days, and after each
// change of the table below, every figure and every row they keep is what the books derive anew
// from the records.

#include "books/kept_books.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "books_test_support.h"
#include "busy_month.h"
#include "core/enum_names.h"
#include "support/store_internals.h"

namespace {

using books::KeptBooks;
using books::SalesFilter;
using books_test::BusyMonth;
using models::PaymentType;
using models::ProfitLossRange;
using models::SaleType;
using store::InMemoryPosStore;

// Doubles added up in a different order can differ in their last bits, so amounts are compared
// within a thousandth. Counts, codes, labels and row ids are compared exactly.
constexpr double kCent = 0.001;

// A typed empty filter. A braced list such as {noType(), std::optional(SaleType::table)} needs one
// element type, which a bare std::nullopt would not give it.
std::optional<SaleType> noType() { return std::nullopt; }

// The sale-type filters of the accounting screen: none, then each type.
std::vector<std::optional<SaleType>> saleTypeFilters() {
  std::vector<std::optional<SaleType>> all{noType()};
  // Read from the enum's own table, so a sale type added there is covered here without an edit.
  for (const auto& [type, name] : core::EnumInfo<SaleType>::values) all.push_back(type);
  return all;
}

// Reports' filters, each narrowing in its own way.
std::vector<SalesFilter> salesFilters() {
  // The filter's fields are, in order, sale type, payment type, first day and last day. The last
  // filter below sets both types and leaves the end of the period open.
  const auto day = [](int d) { return core::DateTime::fromFields(2025, 3, d); };
  return {SalesFilter{}, SalesFilter{SaleType::driveThru, std::nullopt, std::nullopt, std::nullopt},
          SalesFilter{std::nullopt, PaymentType::card, std::nullopt, std::nullopt},
          SalesFilter{std::nullopt, std::nullopt, day(10), day(20)},
          SalesFilter{SaleType::online, PaymentType::cash, day(3), std::nullopt}};
}

// Tickets are told by id and position alone. A ticket whose contents changed but whose place did
// not is caught by the figures, not by these lists.
std::vector<std::string> ids(const std::vector<books::TicketRef>& tickets) {
  std::vector<std::string> out;
  for (const auto& t : tickets) out.push_back(t->id.toStdString());
  return out;
}
std::vector<std::string> ids(const std::vector<books::StockMovementRef>& movements) {
  std::vector<std::string> out;
  for (const auto& m : movements) out.push_back(m->id.toStdString());
  return out;
}

// Two lists of rows, told by their first difference rather than as a whole.
void expectSameRows(const std::vector<std::string>& kept, const std::vector<std::string>& anew,
                    const std::string& what) {
  // Only the rows both lists have are compared one by one, so the shorter list is never read past
  // its end.
  const std::size_t n = std::min(kept.size(), anew.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i] != anew[i]) {
      ADD_FAILURE() << what << ": row " << i << " is\n  " << kept[i] << "\nanew\n  " << anew[i];
      return;
    }
  }
  // Reached only when the common rows agree. Five kept rows against the same five and a sixth fail
  // here, with the two counts as the message.
  EXPECT_EQ(kept.size(), anew.size()) << what;
}

// The sizes are compared first: once they are equal, finding each fresh key in the kept map proves
// that both hold the same keys. A failed ASSERT leaves this helper only, and the caller goes on
// with its next figure.
void expectSameMap(const auto& kept, const auto& anew, const std::string& what) {
  ASSERT_EQ(kept.size(), anew.size()) << what;
  for (const auto& [key, value] : anew) {
    EXPECT_NEAR(kept.at(key), value, kCent) << what << " " << core::enumName(key).toStdString();
  }
}

// The lists a screen would hold, kept from the start.
struct HeldLists {
  // Each list is stored beside the filter it was asked for with, because the comparison has to
  // derive the same list anew. The shared pointers keep the lists alive while the store changes
  // under them.
  std::vector<
      std::pair<std::optional<SaleType>, std::shared_ptr<books::KeptList<books::JournalLine>>>>
      journals;
  std::vector<
      std::pair<std::optional<SaleType>, std::shared_ptr<books::KeptList<books::LedgerLine>>>>
      ledgers;
  std::shared_ptr<books::KeptStatement> statement;
  // Bounded by day(8) and day(15). The comparison must pass these same two days when it derives
  // the statement anew.
  std::shared_ptr<books::KeptStatement> statementOfDays;
  std::vector<std::pair<SalesFilter, std::shared_ptr<books::KeptList<books::TicketRef>>>> sales;
  std::vector<std::pair<SalesFilter, std::shared_ptr<books::KeptList<books::TicketRef>>>> online;
  std::shared_ptr<books::KeptList<books::TicketRef>> receivables;
  std::shared_ptr<books::KeptList<books::StockMovementRef>> stock;

  // Static, so that expectSameAsAnew can build the statement's bounds without an object.
  static core::DateTime day(int d) { return core::DateTime::fromFields(2025, 3, d); }

  // Asks for each list once, before the test makes its changes. The later comparisons read these
  // same objects, so they show whether a list already handed out follows the commits, not whether
  // a new one would be right.
  explicit HeldLists(KeptBooks& kept) {
    // One list without a filter and one with, since a commit may touch the first and leave the
    // second as it was.
    for (const auto type : {noType(), std::optional(SaleType::driveThru)}) {
      journals.emplace_back(type, kept.journal(type));
    }
    for (const auto type : {noType(), std::optional(SaleType::table)}) {
      ledgers.emplace_back(type, kept.ledger(type));
    }
    statement = kept.statement(std::nullopt, std::nullopt);
    statementOfDays = kept.statement(day(8), day(15));
    for (const SalesFilter& filter : salesFilters()) {
      // The flag tells the two lists of one filter apart: false gives the one reported as "orders"
      // in a failure, true the one reported as "online".
      sales.emplace_back(filter, kept.salesTickets(filter, false));
      online.emplace_back(filter, kept.salesTickets(filter, true));
    }
    receivables = kept.receivables();
    stock = kept.stockMovements();
  }
};

// Figures are asked of the kept books at the time of the call, lists are read from those held
// since the start, and both are set against functions that work from the store. The store must be
// the one the kept books were built on. Nothing is changed here, so this can run after any commit.
// An ASSERT that fails ends the whole comparison, while a failed EXPECT lets it go on.
void expectSameAsAnew(const KeptBooks& kept, const HeldLists& held, const InMemoryPosStore& st) {
  // The chart of accounts.
  const auto chart = books::accountingAccounts(st);
  const auto keptChart = kept.accounts();
  // The loop below indexes both charts by one counter, so unequal sizes must stop the comparison
  // here.
  ASSERT_EQ(keptChart.size(), chart.size());
  for (std::size_t i = 0; i < chart.size(); ++i) {
    EXPECT_EQ(keptChart[i].code, chart[i].code);
    EXPECT_EQ(keptChart[i].name, chart[i].name);
    EXPECT_EQ(keptChart[i].type, chart[i].type);
    EXPECT_NEAR(keptChart[i].balance, chart[i].balance, kCent) << chart[i].code.toStdString();
  }
  // The accounting screen's figures, for every sale-type filter.
  for (const auto& type : saleTypeFilters()) {
    // The filter's name goes into each message, as these checks repeat for every sale type.
    const std::string what = type ? core::enumName(*type).toStdString() : "all types";
    const auto anew = books::accountingFigures(st, type);
    const auto k = kept.accountingFigures(type);
    EXPECT_NEAR(k.grossSales, anew.grossSales, kCent) << what;
    EXPECT_NEAR(k.tax, anew.tax, kCent) << what;
    EXPECT_NEAR(k.netSales, anew.netSales, kCent) << what;
    EXPECT_NEAR(k.costOfGoods, anew.costOfGoods, kCent) << what;
    EXPECT_NEAR(k.expenses, anew.expenses, kCent) << what;
    EXPECT_NEAR(k.netProfit, anew.netProfit, kCent) << what;
    expectSameMap(k.paymentTotals, anew.paymentTotals, what + " payments");
    expectSameMap(k.saleTypeTotals, anew.saleTypeTotals, what + " sale types");
  }
  EXPECT_NEAR(kept.cashExpected(), st.cashExpected(), kCent);
  EXPECT_NEAR(kept.accountsReceivable(), st.accountsReceivableOutstanding(), kCent);
  EXPECT_NEAR(kept.operatingExpenses(), st.operatingExpensesTotal(), kCent);
  // Profit and loss by month, for every range.
  for (const auto& [range, name] : core::EnumInfo<ProfitLossRange>::values) {
    const auto anew = books::profitLossBuckets(st, range);
    const auto k = kept.profitLossBuckets(range);
    // Guards the indexing below. The labels are then compared exactly, which also fixes the order
    // of the months.
    ASSERT_EQ(k.size(), anew.size());
    for (std::size_t i = 0; i < anew.size(); ++i) {
      EXPECT_EQ(k[i].label, anew[i].label);
      EXPECT_NEAR(k[i].revenue, anew[i].revenue, kCent) << anew[i].label.toStdString();
      EXPECT_NEAR(k[i].costOfGoods, anew[i].costOfGoods, kCent) << anew[i].label.toStdString();
      EXPECT_NEAR(k[i].expenses, anew[i].expenses, kCent) << anew[i].label.toStdString();
    }
  }
  // The reports' figures, for filters of each kind.
  for (const SalesFilter& filter : salesFilters()) {
    const auto anew = books::salesFigures(st, filter);
    const auto k = kept.salesFigures(filter);
    // Tickets and paid orders are counts, so they must match exactly, unlike the amounts after
    // them.
    EXPECT_EQ(k.tickets, anew.tickets);
    EXPECT_EQ(k.paidOrders, anew.paidOrders);
    EXPECT_NEAR(k.gross, anew.gross, kCent);
    EXPECT_NEAR(k.tax, anew.tax, kCent);
    EXPECT_NEAR(k.discounts, anew.discounts, kCent);
    EXPECT_NEAR(k.onlineTotal, anew.onlineTotal, kCent);
    expectSameMap(k.saleTypeTotals, anew.saleTypeTotals, "report sale types");
    expectSameMap(k.paymentTotals, anew.paymentTotals, "report payments");
  }

  // The lists, row for row.
  for (const auto& [type, journal] : held.journals) {
    expectSameRows(books_test::rows(journal->rows()),
                   books_test::rows(books::journalLines(st, type)), "journal");
  }
  for (const auto& [type, ledger] : held.ledgers) {
    // The fresh ledger is built from the fresh journal of the same filter, so an error in the kept
    // journal cannot hide one in the kept ledger.
    expectSameRows(books_test::rows(ledger->rows()),
                   books_test::rows(books::ledgerLines(books::journalLines(st, type))), "ledger");
  }
  expectSameRows(books_test::rows(held.statement->rows()),
                 books_test::rows(books::accountStatement(st, std::nullopt, std::nullopt)),
                 "statement");
  expectSameRows(
      books_test::rows(held.statementOfDays->rows()),
      books_test::rows(books::accountStatement(st, HeldLists::day(8), HeldLists::day(15))),
      "statement of days");
  for (const auto& [filter, list] : held.sales) {
    expectSameRows(ids(list->rows()), ids(books::salesTickets(st, filter, false)), "orders");
  }
  for (const auto& [filter, list] : held.online) {
    expectSameRows(ids(list->rows()), ids(books::salesTickets(st, filter, true)), "online");
  }
  expectSameRows(ids(held.receivables->rows()), ids(books::receivablesNewestFirst(st)),
                 "receivables");
  // The store's own list of the active branch is the measure here, its order included.
  expectSameRows(ids(held.stock->rows()), ids(st.activeBranchStockMovements()), "stock");
}

// One change of the table: what it does to the month's store.
struct Change {
  const char* name;
  // Returns nothing, as gtest's fatal assertions require. An ASSERT that fails inside ends that
  // change only, and the comparison after it still runs.
  std::function<void(BusyMonth&)> make;
};

// Gives the first match in the order of the active branch's tickets, or null when there is none.
// Each caller asserts that it found one before using it.
std::shared_ptr<const models::Ticket> firstTicketWhere(
    const InMemoryPosStore& st, const std::function<bool(const models::Ticket&)>& test) {
  for (const auto& t : st.activeBranchTickets()) {
    if (test(*t)) return t;
  }
  return nullptr;
}

// Built once and run from top to bottom on one store, so each change works on what the earlier
// ones left behind. A new entry has to hold its ground on such a store, not on a fresh month.
const std::vector<Change>& changes() {
  static const std::vector<Change> table = {
      {"guest order",
       [](BusyMonth& m) {
         m.st.setQuorvelEnabledFromPos(true);
         std::vector<models::MenuOrderSelection> cart{{m.menu[0], 2, nullptr, {}},
                                                      {m.menu[3], 1, nullptr, {}}};
         ASSERT_NE(m.st.createQuorvelOrder({}, "7", {}, {}, "7", {}, cart, {}, {}), nullptr);
       }},
      {"payment of an old order",
       [](BusyMonth& m) {
         const auto owed = firstTicketWhere(m.st, [](const models::Ticket& t) {
           // A balance above 0.5 makes the half paid below more than 0.25, far beyond the
           // tolerance of the comparison, so a payment the books missed would show.
           return t.status != models::TicketStatus::cancelled && !t.lines.empty() &&
                  t.balance() > 0.5;
         });
         ASSERT_NE(owed, nullptr);
         m.st.selectTicket(owed);
         // Only half is paid, so that the ticket goes on owing: of a balance of 8, a payment of 4
         // leaves 4.
         ASSERT_TRUE(m.st.addPayment(PaymentType::card, owed->balance() / 2).ok());
         m.st.closeActiveTicketEditor();
       }},
      {"refund of a paid line",
       [](BusyMonth& m) {
         const auto paid = firstTicketWhere(m.st, [](const models::Ticket& t) {
           // The first line must not be returned yet, because the change toggles its state and
           // would otherwise undo a return instead of making one.
           return !t.payments.empty() && !t.invoiceLocked && !t.lines.empty() &&
                  !t.lines.front()->returned;
         });
         ASSERT_NE(paid, nullptr);
         m.st.selectTicket(paid);
         ASSERT_TRUE(m.st.toggleReturn(paid->id, paid->lines.front()->id).ok());
         m.st.closeActiveTicketEditor();
       }},
      {"menu edit",
       [](BusyMonth& m) {
         // Open orders hold the menu's own item: their totals and costs follow its price.
         m.st.openQuickSale();
         // The item is put on an order before it is edited, so at least one order holds it when
         // its price changes.
         ASSERT_TRUE(m.st.addItem(m.menu[1]).ok());
         m.st.closeActiveTicketEditor();
         InMemoryPosStore::MenuItemDetails d;
         // Category, name and ingredients are carried over from the item, so the edit differs from
         // it only in price and cost.
         d.categoryId = m.menu[1]->categoryId;
         d.name = m.menu[1]->name;
         d.price = m.menu[1]->price + 0.75;
         d.cost = m.menu[1]->cost + 0.2;
         d.ingredients = m.menu[1]->ingredients;
         m.st.updateMenuItem(m.menu[1], d);
       }},
      {"cash movement",
       [](BusyMonth& m) {
         ASSERT_TRUE(m.st.addExpense("Ice", 3.5).ok());
         ASSERT_TRUE(
             m.st.addCashMovement(models::CashMovementType::cashIn, "Float top-up", 20).ok());
       }},
      {"stock purchase",
       [](BusyMonth& m) {
         // From the drawer at a new price (which revalues the stock there), then on credit with
         // its bill.
         ASSERT_TRUE(
             m.st.addStockMovement(m.stock[0], "Souq", models::StockMovementType::purchase, 4, 3.6)
                 .ok());
         // Off for the second purchase alone, and on again before the bill is entered.
         m.st.toggleStockCashDeduction(false);
         ASSERT_TRUE(
             m.st.addStockMovement(m.stock[1], "", models::StockMovementType::purchase, 50, 0.05)
                 .ok());
         m.st.toggleStockCashDeduction(true);
         // The amounts belong to the purchase above: 50 at 0.05 make 2.5, and 0.125 is a twentieth
         // of that.
         ASSERT_TRUE(
             m.st.addPurchaseBill(m.st.now(), "", std::nullopt, "", m.vendors[1], 0, 2.5, 0.125)
                 .ok());
       }},
  };
  return table;
}

// The books and lists are made on an empty store, so everything they show at the end has come to
// them through the month's commits.
TEST(KeptBooks, FollowAMonthOfBusinessAsDerivedAnew) {
  BusyMonth month(BusyMonth::Start::empty);
  KeptBooks kept(month.st);
  HeldLists held(kept);
  month.runDays(1, 31, [&](int day) {
    // Compares after days 6, 12, 18, 24, 30 and 31. Deriving everything anew is the costly part,
    // so the days between are only played.
    if (day % 6 != 0 && day != 31) return;
    SCOPED_TRACE("after day " + std::to_string(day));
    expectSameAsAnew(kept, held, month.st);
  });
  // One derivation in full: the month's commits were each kept at their own cost, the second
  // branch coming and going included.
  EXPECT_LE(kept.derivations(), 3);
}

// Here the month is already full when the books are made, and each change is checked on its own
// under its name.
TEST(KeptBooks, EachChangeKeepsEveryFigureAsDerivedAnew) {
  BusyMonth month;
  KeptBooks kept(month.st);
  HeldLists held(kept);
  // Read after the lists are made, so that whatever their making cost is not charged to the
  // changes.
  const int derivations = kept.derivations();
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    month.minutes(7);
    change.make(month);
    expectSameAsAnew(kept, held, month.st);
  }
  // The count must stand still through the changes and through the reading of figures and lists in
  // between.
  EXPECT_EQ(kept.derivations(), derivations) << "a change was derived in full";
}

}  // namespace

namespace {

// The month's tickets copied (with ids and numbers of their own) until the store holds `count`,
// put in with one commit as a load would.
void growTo(BusyMonth& m, std::size_t count) {
  // A copy of the list's pointers, taken first because the rewrite below appends to the store's
  // own list while it reads these.
  const std::vector<std::shared_ptr<const models::Ticket>> month(m.st.tickets().begin(),
                                                                 m.st.tickets().end());
  // An empty month would make the remainder below a division by zero.
  ASSERT_FALSE(month.empty());
  store::internals(m.st).rewriteList<models::Ticket>([&](auto& tickets) {
    tickets.reserve(count);
    // The counter numbers the copies, while the loop ends on the size of the list. With 300
    // tickets there already, 99,700 copies reach 100,000, going round the month again and again; a
    // list that is long enough gets none.
    for (std::size_t i = 0; tickets.size() < count; ++i) {
      auto copy = std::make_shared<models::Ticket>(*month[i % month.size()]);
      copy->id = QStringLiteral("copy-%1").arg(i);
      copy->number = QString::number(100000 + i);
      tickets.push_back(std::move(copy));
    }
  });
}

// A guest order on a store of 100,000 tickets: the kept books read the records it names, and
// nothing walks the tickets, whatever their number.
TEST(KeptBooks, AGuestOrderCostsTheRecordsItNames) {
  BusyMonth month(BusyMonth::Start::empty);
  // Three days are enough to give growTo tickets to copy.
  month.runDays(1, 3);
  // Grown before the books are made, so that the copies belong to the first derivation and not to
  // the commits measured later.
  growTo(month, 100000);
  KeptBooks kept(month.st);
  HeldLists held(kept);
  ASSERT_GE(kept.recordsVisited(), 100000u);  // the first derivation reads them all
  month.st.setQuorvelEnabledFromPos(true);

  // The three counters are read after all the preparation, the switch above included, so the
  // differences below are the order's alone.
  const std::uint64_t visited = kept.recordsVisited();
  const std::uint64_t listed = month.st.recordsListed();
  const int derivations = kept.derivations();
  std::vector<models::MenuOrderSelection> cart{{month.menu[0], 2, nullptr, {}},
                                               {month.menu[3], 1, nullptr, {}}};
  ASSERT_NE(month.st.createQuorvelOrder({}, "7", {}, {}, "7", {}, cart, {}, "key-1"), nullptr);
  EXPECT_EQ(kept.derivations(), derivations);
  // A small fixed bound against 100,000 tickets: one walk over them would pass it thousands of
  // times over.
  EXPECT_LE(kept.recordsVisited() - visited, 20u);
  // Checked before the last comparison, since deriving the figures anew there reads the store
  // itself and is not part of the order's cost.
  EXPECT_EQ(month.st.recordsListed() - listed, 0u);
  // And what it shows is what the books derive anew.
  EXPECT_NEAR(kept.accountingFigures(std::nullopt).netSales,
              books::accountingFigures(month.st, std::nullopt).netSales, kCent);
}

}  // namespace
