/*
 * Drives the orders list the way a counter user does and checks it against the in-memory store
 * behind it. Tests put orders into the store at chosen times of the fixture's clock, build the
 * screen on the fixture's scope, then click, pick dates or change the store directly. They read
 * the result from the table's model, the count tiles and the tickets themselves. Since the screen
 * opens on the clock's current day, the clock has to stand on 8 August when a screen is built. The
 * later tests measure columns, to keep words whole on narrow screens.
 */
#include "ui/screens/orders_screen.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>

#include "core/amount.h"
#include "models/ticket.h"
#include "order_screens_support.h"
#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "support/screenshots.h"
#include "ui/widgets/ticket_table.h"

namespace {

using order_screens::addMenuItem;
using order_screens::at;
using order_screens::chooseEntry;
using order_screens::chooseStatus;
using order_screens::counterOrder;
using order_screens::pay;
using order_screens::shownNumbers;
using testsupport::pickDate;
using testsupport::ScreenFixture;

// Reads the number from the tile's "count" property and not from its text, so the check does not
// depend on wording. The tile has to exist, as the result of the lookup is used unchecked.
int countOf(const QWidget& screen, const char* tile) {
  return ScreenFixture::child<QWidget>(screen, QString::fromLatin1(tile))
      ->property("count")
      .toInt();
}

// A day of orders around today (8 August): the edges of the range and each paid state.
struct DayOfOrders {
  // The store numbers orders as they are made, starting at 1000, so the order of these calls fixes
  // the numbers that the tests expect. Changing or inserting a call shifts them.
  explicit DayOfOrders(ScreenFixture& f) {
    auto& s = f.store();
    auto burger = addMenuItem(s, QStringLiteral("Burger"), 2.5);
    lastMinuteBefore = counterOrder(f, at(7, 23, 59), {{burger, 1}});  // 1000
    firstMinute = counterOrder(f, at(8, 0, 0), {{burger, 2}});         // 1001
    partlyPaid = counterOrder(f, at(8, 12, 0), {{burger, 1}});         // 1002
    lastMinute = counterOrder(f, at(8, 23, 59), {{burger, 4}});        // 1003
    nextDay = counterOrder(f, at(9, 0, 0), {{burger, 1}});             // 1004
    // Payments come before the status changes, so the last-minute order is already paid when it is
    // closed. Each amount is derived from the ticket's own total, which keeps the remainders exact
    // whatever tax the total includes.
    pay(s, firstMinute, firstMinute->total());                         // paid
    pay(s, partlyPaid, partlyPaid->total() - 0.002);                   // 0.002 left: partial
    pay(s, lastMinute, lastMinute->total() - 0.0005);  // 0.0005 left: counts as paid
    EXPECT_TRUE(s.updateTicketStatus(partlyPaid, models::TicketStatus::ready));
    EXPECT_TRUE(s.updateTicketStatus(lastMinute, models::TicketStatus::closed));
    EXPECT_TRUE(s.updateTicketStatus(nextDay, models::TicketStatus::cancelled));
    // Making the orders has left the clock at midnight on 9 August. Without this step a screen
    // would open on the wrong day.
    f.clock->set(ScreenFixture::start());
  }
  std::shared_ptr<const models::Ticket> lastMinuteBefore, firstMinute, partlyPaid, lastMinute,
      nextDay;
};

// The table obeys both the day range and the filter, while the tiles obey the range alone. That is
// why the rows for today differ in their numbers but repeat the counts 1, 2, 1, 0.
TEST(OrdersScreen, FiltersByDaysAndStatusWhileTheTilesCountTheWholeRange) {
  struct Case {
    const char* name;
    QDate from;
    QDate to;
    ui::TicketFilter filter;
    QStringList numbers;  // newest first
    // Paid overlaps with the statuses, so the counts need not add up to the number of orders.
    // Today 1001 is open and paid, 1003 is closed and paid, and 1002 is ready, which none of the
    // status tiles counts.
    int open, paid, closed, cancelled;
  };
  const QDate today(2026, 8, 8);
  const std::vector<Case> cases = {
      {"today", today, today, ui::TicketFilter::all, {"1003", "1002", "1001"}, 1, 2, 1, 0},
      {"paid in full, 0.0005 left included",
       today,
       today,
       ui::TicketFilter::paid,
       {"1003", "1001"},
       1,
       2,
       1,
       0},
      {"unpaid takes the partly paid",
       today,
       today,
       ui::TicketFilter::unpaid,
       {"1002"},
       1,
       2,
       1,
       0},
      {"ready", today, today, ui::TicketFilter::ready, {"1002"}, 1, 2, 1, 0},
      {"closed", today, today, ui::TicketFilter::closed, {"1003"}, 1, 2, 1, 0},
      {"open", today, today, ui::TicketFilter::open, {"1001"}, 1, 2, 1, 0},
      {"cancelled ones are of another day",
       today,
       today,
       ui::TicketFilter::cancelled,
       {},
       1,
       2,
       1,
       0},
      {"three whole days",
       today.addDays(-1),
       today.addDays(1),
       ui::TicketFilter::all,
       {"1004", "1003", "1002", "1001", "1000"},
       2,
       2,
       1,
       1},
      {"the next day starts at midnight",
       today.addDays(1),
       today.addDays(1),
       ui::TicketFilter::cancelled,
       {"1004"},
       0,
       0,
       0,
       1},
      {"from after to: nothing", today.addDays(1), today, ui::TicketFilter::all, {}, 0, 0, 0, 0},
  };
  // Each case gets a new store and screen, so no date or filter carries over from the case before.
  // The fixture is declared first and so outlives the screen that uses its scope.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f;
    DayOfOrders orders(f);
    ui::OrdersScreen screen(f.scope());
    screen.resize(1366, 768);
    screen.show();
    EXPECT_EQ(screen.fromDate(), today);
    EXPECT_EQ(screen.toDate(), today);
    // Dates are picked only where they differ from the default. The cases for today therefore also
    // prove that the screen opens on today's range without any input.
    if (c.from != today) pickDate(screen, "fromDateButton", c.from);
    if (c.to != today) pickDate(screen, "toDateButton", c.to);
    // The filter's enum value is used as the index in the drop-down, so the entries must stay in
    // the order of the enum.
    chooseEntry(*f.child<QComboBox>(screen, "orderFilter"), static_cast<int>(c.filter));

    auto* table = f.child<ui::TicketTableView>(screen, "ordersTable");
    EXPECT_EQ(shownNumbers(*table), c.numbers);
    EXPECT_EQ(countOf(screen, "openCountTile"), c.open);
    EXPECT_EQ(countOf(screen, "paidCountTile"), c.paid);
    EXPECT_EQ(countOf(screen, "closedCountTile"), c.closed);
    EXPECT_EQ(countOf(screen, "cancelledCountTile"), c.cancelled);
    // The notice follows the filtered rows and not the tiles: with the cancelled filter today it
    // shows although the tiles still count orders.
    EXPECT_EQ(f.child<QLabel>(screen, "noOrdersFound")->isVisible(), c.numbers.isEmpty());
    EXPECT_EQ(f.child<QPushButton>(screen, "fromDateButton")->text(),
              QStringLiteral("From ") + c.from.toString(Qt::ISODate));
    EXPECT_EQ(f.child<QPushButton>(screen, "toDateButton")->text(),
              QStringLiteral("To ") + c.to.toString(Qt::ISODate));
  }
}

TEST(OrdersScreen, RowsShowTheTicketAndTheChipsFollowItsState) {
  ScreenFixture f;
  DayOfOrders orders(f);
  auto& s = f.store();
  // A guest's order from a car, and an order without lines.
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 0.5, QStringLiteral("شاي"));
  // The clock gives the guest's order its opening time. At 13:05 it falls between 1002 at noon and
  // 1003 at 23:59.
  f.clock->set(at(8, 13, 5));
  std::vector<models::MenuOrderSelection> cart{{tea, 3, nullptr, std::nullopt}};
  auto guest = s.createQuorvelOrder(QStringLiteral("#ff0000"), QStringLiteral("abc 123"), {}, {},
                                    QStringLiteral("abc 123"), {}, cart, {}, {});
  auto empty = s.openQuickSale();
  EXPECT_TRUE(s.addItem(tea));
  // The only line has quantity 1, so taking one away leaves the ticket without lines.
  EXPECT_TRUE(s.changeQuantity(empty->lines.front(), -1));  // the store drops it: not listed
  s.closeActiveTicketEditor();

  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  auto* table = f.child<ui::TicketTableView>(screen, "ordersTable");
  const auto* model = table->ticketModel();
  // Rows are sorted by opening time and not by number: 1005 was made last but stands below 1003.
  // Row 1 is therefore the guest's order in the checks that follow.
  EXPECT_EQ(shownNumbers(*table), (QStringList{"1003", "1005", "1002", "1001"}));
  using C = ui::TicketTableModel;
  EXPECT_EQ(model->cellText(1, C::dateColumn), "08-08 13:05");
  EXPECT_EQ(model->cellText(1, C::detailsColumn), "3 x Tea");  // the counter's language
  EXPECT_EQ(model->cellText(1, C::saleTypeColumn), "Quorvel");
  // The plate was entered in lower case and the colour as a hex code; the cell shows capitals and
  // a colour name. The line break is part of the cell's text.
  EXPECT_EQ(model->cellText(1, C::vehicleColumn), "Plate ABC 123\nRed");
  // Three teas at 0.500 make 1.500, and the tax of 0.075 brings that to 1.575.
  EXPECT_EQ(model->cellText(1, C::totalColumn), "OMR 1.575");  // with 5% VAT
  EXPECT_EQ(model->cellText(1, C::statusColumn), "Open\nUnpaid");
  EXPECT_EQ(model->cellText(0, C::vehicleColumn), "-");
  EXPECT_EQ(model->cellText(0, C::statusColumn), "Close\nPaid");
  EXPECT_EQ(model->cellText(2, C::statusColumn), "Ready\nPartial");
  EXPECT_EQ(model->cellText(3, C::detailsColumn), "2 x Burger");
  EXPECT_EQ(model->cellText(3, C::numberColumn), "1001");
  EXPECT_TRUE(guest);

  // A ticket without lines shows "No items".
  models::Ticket bare;
  // Called directly because the list leaves out orders without lines, so this wording cannot be
  // reached through a row above.
  EXPECT_EQ(ui::ticketOrderDetails(bare, QStringLiteral("en")), "No items");
  f.saveScreenshots(screen, "orders_list");
}

// An order whose guest was told that it could not be saved is marked for the staff, until the
// guest is given its number after all.
TEST(OrdersScreen, AnOrderNotConfirmedToTheGuestIsMarked) {
  ScreenFixture f;
  auto& s = f.store();
  auto item = addMenuItem(s, QStringLiteral("Tea"), 1);
  auto order = counterOrder(f, at(8, 8, 0), {{item, 2}});
  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  QCoreApplication::processEvents();
  const auto* model = f.child<ui::TicketTableView>(screen, "ordersTable")->ticketModel();
  using C = ui::TicketTableModel;
  EXPECT_EQ(model->cellText(0, C::detailsColumn), "2 x Tea");
  // The answer is recorded by order id after the screen is up, so the mark has to appear on a row
  // that is already shown. The second answer below has to take it away again.
  s.recordGuestAnswer(order->id, false);
  f.settle();
  EXPECT_EQ(model->cellText(0, C::detailsColumn), "2 x Tea\nnot confirmed to the guest");
  f.saveScreenshots(screen, "orders_list_not_confirmed");
  s.recordGuestAnswer(order->id, true);
  f.settle();
  EXPECT_EQ(model->cellText(0, C::detailsColumn), "2 x Tea");
}

// Each move taps the status chip and a menu entry, then checks that the ticket, its table, the
// editor's active ticket and the tiles agree. The last move chooses the status the order already
// has, which must leave it as it is.
TEST(OrdersScreen, EachStatusMoveGoesThroughTheStore) {
  struct Move {
    models::TicketStatus from;
    const char* entry;
    models::TicketStatus to;
    const char* chip;
  };
  using S = models::TicketStatus;
  // The menu entry, the resulting status and the chip's text are listed separately because the
  // words differ from the enum: "Close" is both the entry and the chip of a closed order.
  const std::vector<Move> moves = {
      {S::open, "Ready", S::ready, "Ready"},   {S::ready, "Close", S::closed, "Close"},
      {S::closed, "Open", S::open, "Open"},    {S::open, "Cancelled", S::cancelled, "Cancelled"},
      {S::cancelled, "Open", S::open, "Open"}, {S::ready, "Cancelled", S::cancelled, "Cancelled"},
      {S::open, "Close", S::closed, "Close"},  {S::open, "Open", S::open, "Open"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.entry);
    ScreenFixture f;
    auto& s = f.store();
    // A ticket at a table is used, not a quick sale, so that the effect of a status on the table
    // can be seen.
    s.addTable(QStringLiteral("loc1"), QStringLiteral("T1"), 4, QString());
    auto table = s.tables().back();
    auto ticket = s.openTicket(table->id);
    EXPECT_TRUE(s.addItem(addMenuItem(s, QStringLiteral("Soup"), 1.5)));
    EXPECT_TRUE(s.updateTicketStatus(ticket, m.from));
    // The ticket stays open in the editor while the list moves it.
    s.selectTicket(ticket);

    ui::OrdersScreen screen(f.scope());
    screen.resize(1366, 768);
    screen.show();
    auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
    // The store holds a single ticket, so it is row 0.
    chooseStatus(*view, 0, QString::fromLatin1(m.entry));

    EXPECT_EQ(ticket->status, m.to);
    EXPECT_EQ(view->ticketModel()->cellText(0, ui::TicketTableModel::statusColumn),
              QString::fromLatin1(m.chip) + QStringLiteral("\nUnpaid"));
    // Closed and cancelled are the two statuses that end an order. They clear the active ticket
    // and free the table; with open or ready the ticket stays active and the table stays ordered.
    const bool finished = m.to == S::closed || m.to == S::cancelled;
    EXPECT_EQ(s.activeTicket() == nullptr, finished);
    EXPECT_EQ(table->status,
              finished ? models::TableStatus::available : models::TableStatus::ordered);
    EXPECT_EQ(countOf(screen, "closedCountTile"), m.to == S::closed ? 1 : 0);
    EXPECT_EQ(countOf(screen, "cancelledCountTile"), m.to == S::cancelled ? 1 : 0);
    // A move to ready leaves the three tiles at 0, as it has no tile here.
    EXPECT_EQ(countOf(screen, "openCountTile"), m.to == S::open ? 1 : 0);
  }
}

// What locks an order is the receipt, issued when it is closed after full payment; being closed is
// not enough. The three orders differ only in how much was paid: nothing, a part and the whole
// total.
TEST(OrdersScreen, ClosingAPaidOrderIssuesItsReceiptWhichCannotBeCancelled) {
  ScreenFixture f;
  auto& s = f.store();
  auto cake = addMenuItem(s, QStringLiteral("Cake"), 3);
  auto unpaid = counterOrder(f, at(8, 9, 0), {{cake, 1}});
  auto partly = counterOrder(f, at(8, 9, 30), {{cake, 1}});
  pay(s, partly, 2);
  auto paid = counterOrder(f, at(8, 9, 45), {{cake, 1}});
  pay(s, paid, paid->total());
  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
  // The newest is on top, so row 2 is the unpaid order, row 1 the partly paid and row 0 the paid
  // one. A status change does not move a row under the "all" filter, so these indexes hold to the
  // end of the test.
  ASSERT_EQ(shownNumbers(*view), (QStringList{"1002", "1001", "1000"}));

  // Without payments closing issues nothing, and the order can still be cancelled.
  chooseStatus(*view, 2, QStringLiteral("Close"));
  EXPECT_EQ(unpaid->status, models::TicketStatus::closed);
  EXPECT_FALSE(unpaid->invoiceLocked);
  chooseStatus(*view, 2, QStringLiteral("Cancelled"));
  EXPECT_EQ(unpaid->status, models::TicketStatus::cancelled);

  // A part payment issues no receipt either: the order stays open to being cancelled.
  chooseStatus(*view, 1, QStringLiteral("Close"));
  EXPECT_EQ(partly->status, models::TicketStatus::closed);
  EXPECT_FALSE(partly->invoiceLocked);

  // Paid in full, closing issues the receipt; cancelling is then refused by the store.
  chooseStatus(*view, 0, QStringLiteral("Close"));
  EXPECT_TRUE(paid->invoiceLocked);
  chooseStatus(*view, 0, QStringLiteral("Cancelled"));
  EXPECT_EQ(paid->status, models::TicketStatus::closed);
  // The refusal is not an error return here: the store leaves its reason in this settings text,
  // and the order keeps its status.
  EXPECT_EQ(s.settings().backupStatus,
            "Issued receipts cannot be cancelled. Create a refund or credit note instead.");
  EXPECT_EQ(view->ticketModel()->cellText(0, ui::TicketTableModel::statusColumn), "Close\nPaid");
  // The two closed orders are the partly paid and the paid one; the cancelled one is the unpaid
  // order, which was closed first and then cancelled.
  EXPECT_EQ(countOf(screen, "closedCountTile"), 2);
  EXPECT_EQ(countOf(screen, "cancelledCountTile"), 1);
}

TEST(OrdersScreen, ATappedRowBecomesTheActiveTicketButTheChipTakesItsOwnTaps) {
  ScreenFixture f;
  auto& s = f.store();
  auto item = addMenuItem(s, QStringLiteral("Tea"), 1);
  auto first = counterOrder(f, at(8, 9, 0), {{item, 1}});
  auto second = counterOrder(f, at(8, 10, 0), {{item, 2}});
  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");

  // Row 1 is the older order, since the one of 10:00 stands above it. Making the orders closed the
  // editor each time, so no ticket is active before the tap.
  const QRect chip = view->statusChipRect(1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chip.center());
  EXPECT_EQ(s.activeTicket(), nullptr);
  ASSERT_NE(view->statusMenu(), nullptr);
  // The menu is put away first, so that the next click is a plain tap on the row.
  view->statusMenu()->close();

  // The details column is tapped because it is well away from the chip. The whole row becomes
  // selected, not just the cell.
  const QRect details =
      view->visualRect(view->model()->index(1, ui::TicketTableModel::detailsColumn));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, details.center());
  EXPECT_EQ(s.activeTicket(), first);
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 1);
  (void)second;
}

// During service a tap on an order's status chip lands on that order while new orders arrive
// at the top: the rows wait until the press ends and the menu it opens closes.
TEST(OrdersScreen, APressedOrderStaysUnderTheFingerWhileThreeOrdersArrive) {
  // The shared scene makes its own fixture and orders. The false says that this screen must show
  // its orders as a table and not as cards.
  order_screens::pressAnOrderWhileThreeArrive<ui::OrdersScreen>(
      QSize(1366, 768), "ordersTable", false, "orders_list_pressed_while_orders_arrive");
}

// Follows one list through a status change, a new order, a payment, a renamed item and an order
// leaving the filter. Each must reach the view as the smallest model signal, because a model reset
// would lose the selection and the scroll position.
TEST(OrdersScreen, ChangesAndNewOrdersUpdateRowsInPlaceKeepingScrollAndSelection) {
  ScreenFixture f;
  auto& s = f.store();
  auto item = addMenuItem(s, QStringLiteral("Tea"), 1);
  std::vector<std::shared_ptr<const models::Ticket>> tickets;
  // The orders open one minute apart, from 8:00 to 9:59. With the newest on top, tickets[i] is at
  // row 119 - i, and at row 120 - i once another order has arrived.
  for (int i = 0; i < 120; ++i)
    tickets.push_back(counterOrder(f, at(8, 8, 0).addSeconds(i * 60), {{item, 1}}));
  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
  auto* model = view->ticketModel();
  ASSERT_EQ(model->rowCount(), 120);

  // Halfway down there are rows above and below the visible ones, so a row inserted at the top
  // would push them down if the view did not correct its position.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
  QCoreApplication::processEvents();
  const int topRow = view->rowAt(0);
  const auto topTicket = model->ticketAt(topRow);
  // The pixel position is kept as well as the ticket, to catch a shift smaller than one row.
  const int topOffset = view->rowViewportPosition(topRow);
  const int pickedRow = topRow + 2;
  const auto picked = model->ticketAt(pickedRow);
  view->selectRow(pickedRow);

  // The spies start after the list is filled and scrolled, so they count only what the following
  // steps cause.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removes(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

  // A status change elsewhere: one row reports a change.
  EXPECT_TRUE(s.updateTicketStatus(tickets[5], models::TicketStatus::ready));
  f.settle();
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(changes.front().at(0).toModelIndex().row(), model->rowOfTicket(tickets[5].get()));
  // A new order at the top: one row is inserted above, the rows on screen stay where they are.
  auto fresh = counterOrder(f, at(8, 20, 0), {{item, 3}});
  f.clock->set(ScreenFixture::start());
  f.settle();
  EXPECT_EQ(resets.size(), 0);
  ASSERT_EQ(inserts.size(), 1);
  // Argument 1 of rowsInserted is the first new row; argument 0 is the parent.
  EXPECT_EQ(inserts.front().at(1).toInt(), 0);
  EXPECT_EQ(model->ticketAt(0), fresh);
  QCoreApplication::processEvents();
  // The ticket and its offset are compared, not the row number, which has grown by one.
  EXPECT_EQ(model->ticketAt(view->rowAt(0)), topTicket);
  EXPECT_EQ(view->rowViewportPosition(view->rowAt(0)), topOffset);
  ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
  // Selection is checked by ticket too: the same order must still be selected although its row
  // number has changed.
  EXPECT_EQ(model->ticketAt(view->selectionModel()->selectedRows().front().row()), picked);

  // A payment changes its row only; a new name of the item changes every row that holds it,
  // except the order with a payment, which keeps the item as it was sold.
  changes.clear();
  pay(s, tickets[9], 0.5);
  f.settle();
  ASSERT_EQ(changes.size(), 1);
  // tickets[9] is now at row 111, that is 120 - 9.
  const int paidRow = model->rowOfTicket(tickets[9].get());
  EXPECT_EQ(changes.front().at(0).toModelIndex().row(), paidRow);
  changes.clear();
  store::InMemoryPosStore::MenuItemDetails renamed;
  renamed.categoryId = item->categoryId;
  renamed.name = QStringLiteral("Karak tea");
  renamed.price = item->price;
  s.updateMenuItem(item, renamed);
  f.settle();
  // One rename gives two blocks of changed rows, 0 to 110 and 112 to 120. The paid order at row
  // 111 between them reports nothing. Arguments 0 and 1 of dataChanged are the first and last cell
  // of a block.
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
  EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), paidRow - 1);
  EXPECT_EQ(changes.at(1).at(0).toModelIndex().row(), paidRow + 1);
  EXPECT_EQ(changes.at(1).at(1).toModelIndex().row(), 120);
  EXPECT_EQ(model->cellText(1, ui::TicketTableModel::detailsColumn), "1 x Karak tea");
  EXPECT_EQ(model->cellText(paidRow, ui::TicketTableModel::detailsColumn), "1 x Tea");

  // An order that leaves the filter is removed in place.
  chooseEntry(*f.child<QComboBox>(screen, "orderFilter"), static_cast<int>(ui::TicketFilter::open));
  // Choosing the filter rebuilds the list in a way this test does not judge, so the spies are
  // cleared afterwards. Only the closing of tickets[7] is counted.
  resets.clear();
  removes.clear();
  EXPECT_TRUE(s.updateTicketStatus(tickets[7], models::TicketStatus::closed));
  f.settle();
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(removes.size(), 1);
  // -1 means that the ticket has no row. The order picked earlier is still open, so it has to stay
  // selected through the filter change and this removal.
  EXPECT_EQ(model->rowOfTicket(tickets[7].get()), -1);
  ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(model->ticketAt(view->selectionModel()->selectedRows().front().row()), picked);
}

// The list's scroll bar skips the drawings that would look the same (a new order moves its handle
// by less than a pixel); whatever moves the handle or changes its size must still draw it again.
TEST(OrdersScreen, TheScrollBarIsDrawnAgainWhenItsHandleMovesOrResizes) {
  ScreenFixture f;
  auto& s = f.store();
  auto item = addMenuItem(s, QStringLiteral("Tea"), 1);
  std::vector<std::shared_ptr<const models::Ticket>> tickets;
  for (int i = 0; i < 120; ++i) {
    tickets.push_back(counterOrder(f, at(8, 8, 0).addSeconds(i * 60), {{item, 1}}));
  }
  ui::OrdersScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = f.child<ui::TicketTableView>(screen, "ordersTable")->verticalScrollBar();
  // Without room to scroll the steps below could not move the handle.
  ASSERT_GT(bar->maximum(), 0);

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      // The comparison adds 1 for a paint event and 0 for others. Returning false lets the event
      // go on to the bar, so counting does not stop the drawing.
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  // The counter is declared after the screen and so is destroyed before it; Qt then drops it from
  // the bar's filters.
  bar->installEventFilter(&counter);
  // Asks the style where the handle lies for the bar's present state. The option is filled by hand
  // because the scroll bar's own function for that is protected. A range, page step or position
  // left out would give a wrong rectangle.
  const auto handle = [bar] {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        bar);
  };
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  // The steps build on each other and must run in this order. The third makes 60 of the 120 orders
  // ready and then shows only open ones, so the handle changes with the shorter list; the last
  // needs the bar to be away from the top.
  const std::vector<Step> steps = {
      {"scrolled to the middle", [bar] { bar->setValue(bar->maximum() / 2); }},
      {"scrolled to the end", [bar] { bar->setValue(bar->maximum()); }},
      {"half the orders leave the filter",
       [&] {
         for (int i = 0; i < 60; ++i)
           EXPECT_TRUE(s.updateTicketStatus(tickets[i], models::TicketStatus::ready));
         chooseEntry(*f.child<QComboBox>(screen, "orderFilter"),
                     static_cast<int>(ui::TicketFilter::open));
       }},
      {"back at the top", [bar] { bar->setValue(0); }},
  };
  for (const Step& step : steps) {
    const QRect before = handle();
    counter.paints = 0;
    step.run();
    QCoreApplication::processEvents();
    // Proves that the step really moved or resized the handle. Otherwise the paint count after it
    // would say nothing.
    ASSERT_NE(handle(), before) << step.name;
    // At least one, because Qt may merge repaints or add some of its own.
    EXPECT_GE(counter.paints, 1) << step.name;
  }
}

TEST(OrdersScreen, TheTableIsCompactBelow760AndTodayResetsTheRangeAndFilter) {
  ScreenFixture f;
  counterOrder(f, at(8, 9, 0), {{addMenuItem(f.store(), QStringLiteral("Tea"), 1), 1}});
  f.clock->set(ScreenFixture::start());
  ui::OrdersScreen screen(f.scope());
  screen.resize(1000, 700);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
  // The limit applies to the table's own width, not the window's. This is the width taken up by
  // what surrounds the table, added back below so that the table is exactly 759 or 760 wide.
  const int around = screen.width() - view->width();
  for (const auto& [width, compact] : {std::pair{759, true}, std::pair{760, false}}) {
    screen.resize(width + around, 700);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->width(), width);
    EXPECT_EQ(view->isCompact(), compact) << width;
    EXPECT_EQ(view->metrics().gap, compact ? 8 : 14);
    EXPECT_EQ(view->metrics().font.pixelSize(), compact ? 11 : 12);
  }

  pickDate(screen, "fromDateButton", QDate(2026, 8, 1));
  pickDate(screen, "toDateButton", QDate(2026, 8, 2));
  chooseEntry(*f.child<QComboBox>(screen, "orderFilter"), static_cast<int>(ui::TicketFilter::paid));
  // The order of 8 August is outside 1 to 2 August and is not paid either, so both the range and
  // the filter have to be reset before it shows again.
  EXPECT_EQ(view->ticketModel()->rowCount(), 0);
  QTest::mouseClick(f.child<QPushButton>(screen, "todayChip"), Qt::LeftButton);
  EXPECT_EQ(screen.fromDate(), QDate(2026, 8, 8));
  EXPECT_EQ(screen.toDate(), QDate(2026, 8, 8));
  EXPECT_EQ(screen.filter(), ui::TicketFilter::all);
  EXPECT_EQ(f.child<QComboBox>(screen, "orderFilter")->currentText(), "All Orders");
  EXPECT_EQ(view->ticketModel()->rowCount(), 1);
}

// The limits follow the clock's year: 2026 - 5 gives 1 January 2021 and 2026 + 1 gives 1 January
// 2027.
TEST(OrdersScreen, ThePickerOffersFiveYearsBackToNextNewYearAndCancelChangesNothing) {
  ScreenFixture f;
  ui::OrdersScreen screen(f.scope());
  screen.show();
  QTest::mouseClick(f.child<QPushButton>(screen, "toDateButton"), Qt::LeftButton);
  // The click returns while the dialog is still open, so the test can find it among the screen's
  // children and operate it.
  auto* picker = f.child<QDialog>(screen, "datePicker");
  ASSERT_NE(picker, nullptr);
  auto* calendar = f.child<QCalendarWidget>(*picker, "datePickerCalendar");
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 8, 8));
  EXPECT_EQ(calendar->minimumDate(), QDate(2021, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2027, 1, 1));
  // A date within the limits and different from the current one, so that an accepted choice would
  // show up in the checks after Cancel.
  calendar->setSelectedDate(QDate(2026, 12, 31));
  QTest::mouseClick(f.child<QPushButton>(*picker, "datePickerCancel"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.toDate(), QDate(2026, 8, 8));
  EXPECT_EQ(f.child<QPushButton>(screen, "toDateButton")->text(), "To 2026-08-08");
}

TEST(OrdersScreen, EmptyListPicture) {
  ScreenFixture f;
  ui::OrdersScreen screen(f.scope());
  EXPECT_TRUE(f.child<QLabel>(screen, "noOrdersFound") != nullptr);
  f.saveScreenshots(screen, "orders_list_empty");
}

}  // namespace

namespace {

// Where the first row's text goes in a column of the table.
QRect firstRowContent(const ui::TicketTableView& view, int column) {
  const QRect section(view.columnViewportPosition(column), view.rowViewportPosition(0),
                      view.columnWidth(column), view.rowHeight(0));
  return view.cellContent(section, column, Qt::LeftToRight);
}

// Beside the floor on a counter the table is about 660 wide: rows fit it, a total stays on one
// line and the payment badge is whole.
TEST(OrdersScreen, TheCompactTableFitsHalfACounterWithTotalsAndBadgesWhole) {
  ScreenFixture f;
  auto& s = f.store();
  auto platter = addMenuItem(s, QStringLiteral("Mixed grill platter for four"), 11.8);
  auto ticket = counterOrder(f, at(8, 9, 0), {{platter, 1}});
  pay(s, ticket, ticket->total());
  f.clock->set(ScreenFixture::start());
  // Each width is below 760, so the table is compact in each pass. A new screen is built for each
  // one, so no column width is left over from the pass before.
  for (int width : {490, 560, 660, 759}) {
    SCOPED_TRACE(width);
    ui::OrdersScreen screen(f.scope());
    screen.resize(width, 700);
    screen.show();
    QCoreApplication::processEvents();
    auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
    ASSERT_TRUE(view->isCompact());
    // A maximum of 0 means that there is nothing to scroll sideways: the columns fit the viewport.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics(view->metrics().font);
    const auto content = [view](int column) { return firstRowContent(*view, column); };
    const QString total = QStringLiteral("OMR ") + core::amountText(ticket->total());
    EXPECT_LE(metrics.horizontalAdvance(total), content(ui::TicketTableModel::totalColumn).width())
        << total.toStdString();
    EXPECT_LE(content(ui::TicketTableModel::statusColumn).right(), view->viewport()->width());
    const QFontMetrics bold(view->metrics().boldFont);
    // The row itself is open and paid. Measuring "Cancelled" in bold makes sure that the column
    // has room for this word too, not just for the text now in it.
    EXPECT_LE(bold.horizontalAdvance(QStringLiteral("Cancelled")),
              content(ui::TicketTableModel::statusColumn).width());
  }
}

// Beside the floor of a 1024 px counter a car's plate keeps its one word whole ("CAR00" over
// "2"), once its order is listed and when it arrives later, wider than the plates before it.
TEST(OrdersScreen, ACarPlateIsNeverBrokenInsideItsWord) {
  ScreenFixture f;
  auto& s = f.store();
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 0.5);
  const std::vector<models::MenuOrderSelection> cart{{tea, 1, nullptr, std::nullopt}};
  f.clock->set(at(8, 9, 0));
  s.createQuorvelOrder(QStringLiteral("#FF0000"), QStringLiteral("CAR002"), {}, {},
                       QStringLiteral("CAR002"), {}, cart, {}, {});
  f.clock->set(ScreenFixture::start());
  ui::OrdersScreen screen(f.scope());
  // About half of 1024, as the list shares the counter's width with the floor.
  screen.resize(511, 700);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
  // A plate needs 14 + 7 = 21 pixels in addition to its text. Fonts and column width are read
  // again on each call, so the same check works after the table has changed its layout.
  const auto plateFits = [view](const QString& plate) {
    const QFontMetrics vehicle(view->metrics().vehicleFont);
    return 14 + 7 + vehicle.horizontalAdvance(plate) <=
           firstRowContent(*view, ui::TicketTableModel::vehicleColumn).width();
  };
  EXPECT_TRUE(plateFits(QStringLiteral("CAR002")));
  // The later order is the newest and so becomes row 0. Its longer plate needs a wider column than
  // the one laid out for CAR002.
  f.clock->set(at(8, 9, 30));
  s.createQuorvelOrder(QStringLiteral("#FF0000"), QStringLiteral("MWX40721"), {}, {},
                       QStringLiteral("MWX40721"), {}, cart, {}, {});
  f.clock->set(ScreenFixture::start());
  // The column may widen some time after the order arrives, so the check is repeated for up to
  // five seconds. The table must still fit without scrolling sideways.
  EXPECT_TRUE(QTest::qWaitFor([&] { return plateFits(QStringLiteral("MWX40721")); }, 5000));
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
}

// On a phone the table scrolls sideways, and the words of a sale type and of a vehicle's label
// stay whole instead of breaking inside ("Quorv" over "el").
TEST(OrdersScreen, OnAPhoneTheSaleTypeAndVehicleWordsAreWhole) {
  ScreenFixture f;
  auto& s = f.store();
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 0.5);
  counterOrder(f, at(8, 9, 0), {{tea, 1}});
  f.clock->set(ScreenFixture::start());
  ui::OrdersScreen screen(f.scope());
  screen.resize(390, 844);
  screen.show();
  QCoreApplication::processEvents();
  auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
  ASSERT_TRUE(view->isCompact());
  const auto content = [view](int column) { return firstRowContent(*view, column); };
  const QFontMetrics metrics(view->metrics().font);
  // The only order is a counter sale without a vehicle, so these words are measured against the
  // columns directly. The columns must have room for them whichever rows are listed.
  for (const char* word : {"Quorvel", "Orders", "Online"}) {
    EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(word)),
              content(ui::TicketTableModel::saleTypeColumn).width())
        << word;
  }
  const QFontMetrics vehicle(view->metrics().vehicleFont);
  EXPECT_LE(14 + 7 + vehicle.horizontalAdvance(QStringLiteral("Plate")),
            content(ui::TicketTableModel::vehicleColumn).width());
}

}  // namespace

namespace {

// The words of a text, split where the table may wrap it.
QStringList wordsOf(const QString& text) {
  QStringList words;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    words += line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  return words;
}

// On a phone, in English and in Arabic, the details of a guest's order that was not confirmed to
// the guest keep each word whole ("confirm" over "ed" in Arabic), as do its item names and the
// time.
TEST(OrdersScreen, OnAPhoneTheDetailsAndTheTimeKeepTheirWordsWhole) {
  ScreenFixture f;
  auto& s = f.store();
  auto shawarma = addMenuItem(s, QStringLiteral("Shawarma"), 1.2, QStringLiteral("شاورما"));
  auto juice = addMenuItem(s, QStringLiteral("Lemonade"), 0.8, QStringLiteral("ليمون بالنعناع"));
  const std::vector<models::MenuOrderSelection> cart{{shawarma, 2, nullptr, std::nullopt},
                                                     {juice, 1, nullptr, std::nullopt}};
  f.clock->set(at(8, 9, 0));
  auto ticket =
      s.createQuorvelOrder({}, QStringLiteral("7"), {}, {}, QStringLiteral("7"), {}, cart, {}, {});
  // Recorded before a screen exists, so the note is there from the first layout on.
  s.recordGuestAnswer(ticket->id, false);
  f.clock->set(ScreenFixture::start());
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(language.toStdString());
    // The language is set before the screen is built, so each pass lays out its columns in that
    // language from the start.
    f.setLanguage(language);
    ui::OrdersScreen screen(f.scope());
    screen.resize(testsupport::kPhone.width, testsupport::kPhone.height);
    screen.show();
    QCoreApplication::processEvents();
    auto* view = f.child<ui::TicketTableView>(screen, "ordersTable");
    auto* model = view->ticketModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QString details = model->cellText(0, ui::TicketTableModel::detailsColumn);
    // The note is expected in these words in both passes. Without it the loop below would not
    // measure the long words this test is about.
    ASSERT_TRUE(details.contains(QStringLiteral("not confirmed to the guest")))
        << details.toStdString();
    const QFontMetrics metrics(view->metrics().font);
    for (const int column :
         {ui::TicketTableModel::detailsColumn, ui::TicketTableModel::dateColumn}) {
      // Each word is compared alone with the full content width: a wrap between words is fine, but
      // a word wider than this would be split.
      const int width = firstRowContent(*view, column).width();
      for (const QString& word : wordsOf(model->cellText(0, column))) {
        EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
      }
    }
  }
  // The last pass left Arabic on, so English is restored before the pictures are taken with a new
  // screen.
  f.setLanguage(QStringLiteral("en"));
  ui::OrdersScreen screen(f.scope());
  f.saveScreenshots(screen, "orders_not_confirmed_to_the_guest");
}

}  // namespace
