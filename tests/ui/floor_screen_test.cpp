/*
 * Drives the table floor of the counter as staff would, by tapping cards, menu items and buttons,
 * and compares what is shown with what the store holds. Taps change the store, the store's changes
 * redraw the floor, and the active ticket decides whether the tables or the ticket editor are in
 * view. Where a test changes the store directly, it has to call settle before reading the widgets.
 * Several tests go through one sale step by step, so later checks depend on the tables and order
 * numbers left by earlier ones.
 */
#include "counter_fixture.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/widgets/status_badge.h"

namespace {

using countertest::Counter;
using models::TableStatus;
using testsupport::ScreenFixture;

// Finds the sections by the start of their object name and returns their titles in the order in
// which the floor holds them. Visibility is asked relative to the floor, so a section hidden
// inside it is left out while the floor itself need not be on screen.
QStringList sectionTitles(Counter& c) {
  QStringList titles;
  auto* floor = &c.floor();
  for (auto* section : floor->findChildren<QWidget*>()) {
    if (!section->objectName().startsWith(QStringLiteral("floorSection-")) ||
        !section->isVisibleTo(floor)) {
      continue;
    }
    titles << section->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text();
  }
  return titles;
}

// The names of one section's cards, in the order of its grid. The section must exist, as the grid
// is looked up in it without a null check.
QStringList tableNames(Counter& c, const QString& section) {
  QStringList names;
  auto* grid = c.find<QWidget>(QStringLiteral("floorSection-") + section)
                   ->findChild<ui::ResponsiveGrid*>(QStringLiteral("tableGrid"));
  for (QWidget* card : grid->widgets()) {
    names << card->findChild<QLabel*>(QStringLiteral("tableName"))->text();
  }
  return names;
}

// Looks the card up anew on each call, so no pointer is held across a change of the store. It
// returns null when the card or the label is missing; the callers use the result at once, so they
// name only tables that are on the floor.
QLabel* cardLabel(Counter& c, const char* tableId, const char* label) {
  auto* card = c.find<QWidget>(QStringLiteral("tableCard-") + tableId);
  return card ? card->findChild<QLabel*>(QString::fromLatin1(label)) : nullptr;
}

TEST(FloorScreen, ShowsTheSelectedLocationsTablesBySection) {
  ScreenFixture f;
  auto contents = countertest::counterContents();
  // A table of another branch in the same location does not show.
  auto elsewhere = countertest::table("table-x", "X9", "Hall", 2);
  // Its section is the Hall, so if the branch were ignored, "X9" would turn up in the list of the
  // Hall's tables below.
  elsewhere->branchId = QStringLiteral("branch-2");
  contents.tables.push_back(elsewhere);
  Counter c(f, std::move(contents));

  // Sections in the order of their first table; the hall's tables stay together.
  EXPECT_EQ(sectionTitles(c), QStringList({"Hall", "Window"}));
  EXPECT_EQ(tableNames(c, "Hall"), QStringList({"T1", "T2", "T3"}));
  EXPECT_EQ(cardLabel(c, "table-1", "tableSeats")->text(), "4 seats");
  EXPECT_EQ(cardLabel(c, "table-4", "tableSeats")->text(), "1 seats");
  EXPECT_EQ(c.window().findChild<QWidget*>(QStringLiteral("tableCard-table-5")), nullptr);
  EXPECT_EQ(c.window().findChild<QWidget*>(QStringLiteral("tableCard-table-x")), nullptr);

  // Each status shows its own name in its colour.
  struct Badge {
    TableStatus status;
    const char* text;
    QRgb color;
  };
  for (const Badge& b :
       std::initializer_list<Badge>{{TableStatus::available, "available", 0xFF16A34A},
                                    {TableStatus::seated, "seated", 0xFF2563EB},
                                    {TableStatus::ordered, "ordered", 0xFFEA580C},
                                    {TableStatus::needsPayment, "needsPayment", 0xFF9333EA},
                                    {TableStatus::reserved, "reserved", 0xFF64748B}}) {
    // The second table of the store is the one with the id "table-2", whose card is read below.
    // All statuses are set on this one table in turn, so its badge also has to change each time.
    c.store().updateRecord(c.store().tables()[1],
                           [&](models::DiningTable& t) { t.status = b.status; });
    Counter::settle();
    // The label of this name is a StatusBadge; the cast is needed to read its colour.
    auto* badge = static_cast<ui::StatusBadge*>(cardLabel(c, "table-2", "tableStatus"));
    EXPECT_EQ(badge->text(), b.text);
    EXPECT_EQ(badge->color(), QColor(b.color)) << b.text;
  }
  // Puts the table back to available, so that the rest of the test and the screenshots start from
  // a free table.
  c.store().updateRecord(c.store().tables()[1],
                         [](models::DiningTable& t) { t.status = TableStatus::available; });

  // An open order shows its total; a table naming a ticket the branch does not hold shows none.
  c.tapTable("table-3");
  c.tapItem("cat-food", "menu-burger");
  // The last argument is a change, not a new quantity: the tap has made 1, and 4 more give 5.
  ASSERT_TRUE(
      c.store()
          .changeQuantity(c.store().activeTicket()->id, c.store().activeTicket()->lines[0]->id, 4)
          .ok());
  // 5 x 2.5 less the tax
  c.store().updateRecord(c.store().menuItemById(QStringLiteral("menu-burger")),
                         [](models::MenuItem& item) { item.taxRate = 0; });
  c.click(QStringLiteral("closeEditor"));
  // 5 burgers at 2.5 make 12.5. The item's tax rate was set to 0 while the order was open, and the
  // expected total has no tax in it.
  EXPECT_EQ(cardLabel(c, "table-3", "tableAmount")->text(), "OMR 12.500");
  EXPECT_EQ(cardLabel(c, "table-3", "tableStatus")->text(), "ordered");
  // A table can name a ticket that is not there. The amount must then be hidden, not shown as
  // zero.
  c.store().updateRecord(c.store().tables()[0], [](models::DiningTable& t) {
    t.activeTicketId = QStringLiteral("ticket-gone");
  });
  Counter::settle();
  EXPECT_FALSE(cardLabel(c, "table-1", "tableAmount")->isVisible());
  // Takes the false ticket id away again before the screenshots are saved.
  c.store().updateRecord(c.store().tables()[0],
                         [](models::DiningTable& t) { t.activeTicketId.reset(); });
  Counter::settle();
  f.saveScreenshots(c.window(), "floor_screen");
}

TEST(FloorScreen, GridColumnsFollowTheWidth) {
  // The pairs stand on both sides of each limit: 951 gives four columns but 950 three, 621 gives
  // three but 620 two. A width of 300 still gives two, not one.
  for (const auto& [width, columns] : std::initializer_list<std::pair<int, int>>{
           {951, 4}, {950, 3}, {621, 3}, {620, 2}, {300, 2}}) {
    EXPECT_EQ(ui::floorGridColumns(width), columns) << width;
  }
  ScreenFixture f;
  Counter c(f);
  auto* grid = c.find<QWidget>(QStringLiteral("floorSection-Hall"))
                   ->findChild<ui::ResponsiveGrid*>(QStringLiteral("tableGrid"));
  // The same rule seen in a real window: wide enough for four columns first, then as narrow as a
  // phone, with the same grid arranging its cards again.
  c.resize(1366, 768);
  EXPECT_EQ(grid->columns(), 4);
  c.resize(390, 844);
  EXPECT_EQ(grid->columns(), 2);
  // Cards keep their shape: 1.65 times as wide as high.
  QWidget* card = grid->widgets().front();
  // Width and height are whole pixels, so the ratio can only be close to 1.65.
  EXPECT_NEAR(static_cast<double>(card->width()) / card->height(), 1.65, 0.05);
}

TEST(FloorScreen, TheLocationBoxTakesOnlyLocationsOfTheActiveBranch) {
  ScreenFixture f;
  auto contents = countertest::counterContents();
  auto other = std::make_shared<models::BusinessLocation>();
  other->id = QStringLiteral("loc-other");
  other->name = QStringLiteral("Other branch hall");
  other->branchId = QStringLiteral("branch-2");
  // Added after the two locations of the active branch, so it is the third entry of the box and
  // the second press of the down key reaches it.
  contents.locations.push_back(other);
  Counter c(f, std::move(contents));
  auto* box = c.find<QComboBox>(QStringLiteral("floorLocation"));
  ASSERT_EQ(box->count(), 3);  // every location of the store, of any branch
  EXPECT_EQ(box->currentText(), "Main Location");

  box->setFocus();
  // The key moves one entry down, from "Main Location" to "Terrace", which has the id "loc2".
  QTest::keyClick(box, Qt::Key_Down);
  Counter::settle();
  EXPECT_EQ(c.store().selectedLocationId(), "loc2");
  EXPECT_EQ(sectionTitles(c), QStringList({"Patio"}));

  // A location of another branch changes nothing, and the box shows the store's choice again.
  QTest::keyClick(box, Qt::Key_Down);
  Counter::settle();
  EXPECT_EQ(c.store().selectedLocationId(), "loc2");
  // The key press had already moved the box to the other branch's hall, so the box has to be set
  // back when the store keeps its location.
  EXPECT_EQ(box->currentText(), "Terrace");

  // Choosing a location of the branch closes the ticket that was open.
  c.store().openQuickSale();
  Counter::settle();
  // The editor must be seen open here; otherwise its absence after the change of location would
  // prove nothing.
  ASSERT_NE(c.editor(), nullptr);
  c.store().selectLocation(QStringLiteral("loc1"));
  Counter::settle();
  EXPECT_EQ(c.editor(), nullptr);
  EXPECT_EQ(box->currentText(), "Main Location");
}

TEST(FloorScreen, ATableBecomesAvailableAgain) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();

  // Opened and closed without items: nothing is stored, the table stays free.
  c.tapTable("table-2");
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Table Order");
  c.click(QStringLiteral("closeEditor"));
  EXPECT_TRUE(store.tickets().empty());
  // Opening a table does not use up an order number: the counter still stands at its first value,
  // 1000.
  EXPECT_EQ(store.ticketCounter(), 1000);
  EXPECT_EQ(cardLabel(c, "table-2", "tableStatus")->text(), "available");

  // An item orders the table; taking the only line off frees it and drops the number.
  c.tapTable("table-2");
  c.tapItem("cat-food", "menu-fries");
  EXPECT_EQ(store.tables()[1]->status, TableStatus::ordered);
  // The test keeps its own hold on the ticket, so its number can still be read after the store has
  // dropped it.
  const auto ticket = store.activeTicket();
  // Takes the only line off, which is what frees the table; the editor itself stays open with a
  // new, unnumbered order.
  c.click(QStringLiteral("line-delete-") + ticket->lines[0]->id);
  EXPECT_TRUE(store.tickets().empty());
  EXPECT_EQ(ticket->number, "");
  EXPECT_EQ(c.text("ticketEditorTitle"), "New Table Order");
  EXPECT_EQ(store.tables()[1]->status, TableStatus::available);
  c.click(QStringLiteral("closeEditor"));
  EXPECT_EQ(cardLabel(c, "table-2", "tableStatus")->text(), "available");
  EXPECT_FALSE(cardLabel(c, "table-2", "tableAmount")->isVisible());

  // A table with an order opens that same order again.
  c.tapTable("table-2");
  c.tapItem("cat-food", "menu-fries");
  c.click(QStringLiteral("closeEditor"));
  c.tapTable("table-2");
  EXPECT_EQ(store.activeTicket(), store.tickets().front());
  // The number is 1001 because 1000 went to the order that was emptied above, and it is not given
  // out a second time.
  EXPECT_EQ(c.text("ticketEditorTitle"), "Order 1001 - Table");
}

// The editor has no state of its own about being open: a ticket selected by any route brings it
// up, and clearing the active ticket, here by signing out, takes it away.
TEST(FloorScreen, TheEditorFollowsTheActiveTicketWhereverItComesFrom) {
  ScreenFixture f;
  Counter c(f);
  auto& store = c.store();
  c.click(QStringLiteral("saleTable"));  // tables open from their cards
  EXPECT_EQ(store.activeTicket(), nullptr);
  EXPECT_EQ(c.editor(), nullptr);

  c.tapTable("table-1");
  c.tapItem("cat-food", "menu-burger");
  // Held before the editor is closed, because closing it clears the active ticket.
  const auto ticket = store.activeTicket();
  c.click(QStringLiteral("closeEditor"));
  auto* tables = c.find<QWidget>(QStringLiteral("floorScroll"));
  EXPECT_TRUE(tables->isVisible());

  // A row of the orders list selects the ticket: the editor takes the floor's place, inside it,
  // so that what is around the floor stays in view.
  store.selectTicket(ticket);
  Counter::settle();
  ASSERT_NE(c.editor(), nullptr);
  EXPECT_TRUE(c.editor()->isVisible());
  EXPECT_TRUE(c.floor().isAncestorOf(c.editor()));
  // The editor covers the floor's whole area, and the tables under it are hidden rather than
  // removed, so they can come back as they were.
  EXPECT_EQ(c.editor()->geometry(), c.floor().rect());
  EXPECT_FALSE(tables->isVisible());
  // The floor is still the top page, so the editor was not opened as a page of its own on top of
  // it.
  EXPECT_EQ(c.window().topPage(), &c.floor());
  EXPECT_EQ(c.text("ticketEditorTitle"), "Order 1000 - Table");
  // Signing out clears it, and the floor is back.
  store.logout();
  Counter::settle();
  EXPECT_EQ(c.editor(), nullptr);
  EXPECT_TRUE(tables->isVisible());
}

TEST(FloorScreen, OnlineSalesForAManualOrderOrAnActiveChannel) {
  // Builds a delivery partner with only the id, the name and the active flag, which are what the
  // dialog's buttons depend on here.
  auto integration = [](const char* id, const char* name, bool active) {
    auto i = std::make_shared<models::ApiIntegration>();
    i->id = QString::fromLatin1(id);
    i->name = QString::fromLatin1(name);
    i->active = active;
    return i;
  };
  {
    // The case without partners has its own block, so its window and store are gone before the
    // second fixture is made.
    ScreenFixture f;
    Counter c(f);
    c.click(QStringLiteral("saleOnline"));
    auto* dialog = c.dialog("onlineSaleDialog");
    ASSERT_NE(dialog, nullptr);
    QStringList buttons;
    for (auto* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Manual Online Order"}));
    // Cancelling must not leave a ticket behind. The dialog is then opened a second time to take
    // the manual order.
    c.clickIn(dialog, "onlineCancel");
    EXPECT_EQ(c.store().activeTicket(), nullptr);
    c.click(QStringLiteral("saleOnline"));
    c.clickIn(c.dialog("onlineSaleDialog"), "manualOnlineOrder");
    ASSERT_NE(c.store().activeTicket(), nullptr);
    EXPECT_EQ(c.store().activeTicket()->onlineSourceName, "Manual Online");
    EXPECT_EQ(c.text("ticketEditorTitle"), "New Online Order");
  }
  ScreenFixture f;
  Counter c(f);
  for (auto& partner :
       {integration("api-1", "Talabat", true), integration("api-2", "Closed partner", false),
        integration("api-3", "Careem", true)}) {
    // Put into the store directly, before the dialog is opened, so that its buttons are made with
    // the partners present.
    store::internals(c.store()).insert(partner);
  }
  c.click(QStringLiteral("saleOnline"));
  auto* dialog = c.dialog("onlineSaleDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("onlineSaleText"))->text(),
            "Choose Online Delivery or another channel to manually enter the rider order. "
            "Automatic API orders can use the same channel later.");
  QStringList buttons;
  for (auto* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
  // "Closed partner" is not offered because it is inactive. The other two follow the fixed buttons
  // in the order in which they were added.
  EXPECT_EQ(buttons, QStringList({"Cancel", "Manual Online Order", "Talabat", "Careem"}));
  c.clickIn(dialog, "onlineIntegration-api-3");
  // One tap is enough: it closes the dialog and opens an online ticket that carries the partner's
  // name as its source.
  EXPECT_EQ(c.dialog("onlineSaleDialog"), nullptr);
  ASSERT_NE(c.store().activeTicket(), nullptr);
  EXPECT_EQ(c.store().activeTicket()->saleType, models::SaleType::online);
  EXPECT_EQ(c.store().activeTicket()->onlineSourceName, "Careem");
  ASSERT_NE(c.editor(), nullptr);
}

}  // namespace
