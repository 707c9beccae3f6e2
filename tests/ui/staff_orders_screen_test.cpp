/*
 * Drives the staff order screen with real key presses and clicks against an in-memory store, then
 * checks the resulting ticket, the print jobs and the form after sending. A StaffFixture seeds the
 * user, the menu and a fake print runner, and open() must run before child(), grid(), snackText()
 * or send(), because those look inside the open screen. When a test changes the signed-in user or
 * the menu while the screen is open, it calls settle() before it reads the widgets again. The
 * expected totals are worked out from the seeded prices, so changing a seed breaks them.
 */
#include "ui/screens/staff_orders_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "print/fake_process_runner.h"
#include "print/print_dispatch_service.h"
#include "support/screen_fixture.h"
#include "ui/ordering_test_support.h"
#include "ui/widgets/car_color_selector.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/menu_item_dialog.h"

namespace {

using ordering_test::addItem;
using ordering_test::NewItem;
using ordering_test::tapTile;
using ordering_test::tileQuantity;
using testsupport::ScreenFixture;
using ui::MenuTileDelegate;

// A signed-in administrator, a small menu, and prints going to a fake printing process.
struct StaffFixture {
  StaffFixture() {
    // This also leaves Sara signed in: no login follows, yet the tests find the order form visible
    // and her name on the ticket.
    EXPECT_TRUE(store().createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
    burger = addItem(store(), {QStringLiteral("Burger"), 2.5, QStringLiteral("cat-food")});
    juice = addItem(store(), {QStringLiteral("Orange juice"), 1.2, QStringLiteral("cat-drinks")});
    // The price lies only in the sizes, so adding a pizza goes through the size dialog, while
    // burger and juice go straight into the cart. The order of the sizes matters: Small is index 0
    // and Large is index 1 in the chip names.
    pizza = addItem(store(), {QStringLiteral("Pizza"),
                              0,
                              QStringLiteral("cat-food"),
                              {{QStringLiteral("Small"), 3.0}, {QStringLiteral("Large"), 4.5}}});
    // Shared between the fixture and the print service, so a test can inspect the started prints
    // and report their success itself.
    runner = std::make_shared<print_test::FakeProcessRunner>();
    store().setPrintDispatch(
        std::make_shared<print::SystemPrintJobDispatchService>(runner, QStringLiteral("qv-print")));
  }

  store::InMemoryPosStore& store() { return f.store(); }

  // Calling it again destroys the earlier screen, and with it every widget pointer taken from it.
  // Events are processed once after show() so that the layout is settled before a test clicks.
  ui::StaffOrdersScreen& open(QSize size = {1366, 768}) {
    screen = std::make_unique<ui::StaffOrdersScreen>(f.scope());
    screen->resize(size);
    screen->show();
    QApplication::processEvents();
    return *screen;
  }

  template <typename T>
  T* child(const char* name) {
    return ScreenFixture::child<T>(*screen, QString::fromLatin1(name));
  }
  ui::TileGridView* grid() { return child<ui::TileGridView>("staffMenuGrid"); }
  QString snackText() {
    // Looked up directly because there may be no snack bar yet; that case gives an empty text
    // instead of a null dereference.
    auto* bar = screen->findChild<QLabel*>(QStringLiteral("snackBar"));
    return bar ? bar->text() : QString();
  }
  // Goes through the button, so a disabled button sends nothing, as it would for a user.
  void send() { QTest::mouseClick(child<QPushButton>("staffSendOrder"), Qt::LeftButton); }

  // Must stay declared before the screen: members are destroyed in reverse order, so the screen
  // goes first, while the scope and store it was built on still exist.
  ScreenFixture f;
  std::shared_ptr<const models::MenuItem> burger, juice, pizza;
  std::shared_ptr<print_test::FakeProcessRunner> runner;
  std::unique_ptr<ui::StaffOrdersScreen> screen;
};

// Title and printer name reach the printing process as environment variables, so they are read
// from the recorded request.
QString printed(const print_test::FakeProcessRunner::Started& s, const char* variable) {
  return print_test::FakeProcessRunner::env(s.request, QString::fromLatin1(variable));
}

// One screen stays open while the user changes, so this checks that it reacts to logout and login
// as well as to the rights. Lina logs in straight over Omar, with no logout between them.
TEST(StaffOrdersScreen, OnlyUsersWithTheStaffOrdersRightSeeTheForm) {
  StaffFixture t;
  EXPECT_TRUE(t.store().addUser({.name = QStringLiteral("Omar"),
                                 .pin = QStringLiteral("5678"),
                                 .rights = {QStringLiteral("orders")}}));
  EXPECT_TRUE(t.store().addUser({.name = QStringLiteral("Lina"),
                                 .pin = QStringLiteral("4321"),
                                 .rights = {QStringLiteral("staff_orders")}}));
  auto& screen = t.open();
  // Both widgets exist for the whole test and are only shown or hidden, so these pointers remain
  // usable after each change of user.
  auto* noRight = t.child<QLabel>("staffNoRight");
  auto* send = t.child<QPushButton>("staffSendOrder");
  EXPECT_TRUE(send->isVisible());  // the administrator

  t.store().logout();
  t.f.settle();
  EXPECT_TRUE(noRight->isVisible());
  EXPECT_EQ(noRight->text(), QStringLiteral("No Staff Orders right assigned."));
  EXPECT_FALSE(send->isVisible());
  t.f.saveScreenshots(screen, QStringLiteral("staff_orders_no_right"));

  ASSERT_TRUE(t.store().login(QStringLiteral("5678")).ok());  // orders only
  t.f.settle();
  EXPECT_TRUE(noRight->isVisible());
  ASSERT_TRUE(t.store().login(QStringLiteral("4321")).ok());  // staff_orders
  t.f.settle();
  EXPECT_TRUE(send->isVisible());
}

// Both orders are sent from the same screen, so the second one also proves that the reset after
// the first left a usable form.
TEST(StaffOrdersScreen, TableAndCarOrdersLandAsStaffTicketsAndPrintByTheirRoute) {
  StaffFixture t;
  // The route belongs to the sale type in the store, not to the screen. It is switched again
  // further down with the screen still open, and the next order follows the new value.
  t.store().updateSalePrintRoute(models::SaleType::staffOrders, models::PrintRoute::kitchen);
  auto& screen = t.open();
  auto* grid = t.grid();

  // A table order: two burgers and a note.
  QTest::keyClicks(t.child<QLineEdit>("staffReference"), QStringLiteral(" T4 "));
  tapTile(grid, t.burger->id, MenuTileDelegate::addButton);
  tapTile(grid, t.burger->id, MenuTileDelegate::addButton);
  QTest::keyClicks(t.child<QPlainTextEdit>("staffNotes"), QStringLiteral("no onion"));
  // Two burgers at 2.5 make 5.000; amounts are shown with three decimals.
  EXPECT_EQ(t.child<QLabel>("staffSummary")->text(), QStringLiteral("2 item(s)\nOMR 5.000"));
  t.send();

  // Has to be an ASSERT: back() on an empty list is undefined, so the test must stop here if
  // nothing was sent.
  ASSERT_EQ(t.store().tickets().size(), 1u);
  const auto table = t.store().tickets().back();
  EXPECT_EQ(table->saleType, models::SaleType::staffOrders);
  // The blanks typed around the reference are trimmed. The table number travels in the same field
  // as a car's plate, and for a table the colour stays empty.
  EXPECT_EQ(table->carPlate, QStringLiteral("T4"));
  EXPECT_EQ(table->carColorHex, QString());
  EXPECT_EQ(table->onlineSourceName, QStringLiteral("Sara"));
  // The parts are joined with " - " and absent ones are left out: the car order below has no
  // notes, so its note ends with the staff name.
  EXPECT_EQ(table->note, QStringLiteral("Staff order - Table T4 - Staff: Sara - Notes: no onion"));
  // Two taps on the same item raise the quantity of one line instead of making two lines.
  ASSERT_EQ(table->lines.size(), 1u);
  EXPECT_EQ(table->lines[0]->item, t.burger);
  EXPECT_EQ(table->lines[0]->quantity, 2);
  EXPECT_EQ(t.snackText(),
            QStringLiteral("Order ") + table->number + QStringLiteral(" sent to kitchen."));
  // The kitchen route: one kitchen ticket, handed to the printing process on the kitchen printer.
  ASSERT_EQ(t.runner->started.size(), 1u);
  EXPECT_EQ(printed(t.runner->started[0], "QV_PRINT_TITLE"),
            QStringLiteral("Kitchen ") + table->number);
  EXPECT_EQ(printed(t.runner->started[0], "QV_PRINTER_NAME"), t.store().settings().kitchenPrinter);
  EXPECT_TRUE(t.runner->started[0].fileText.contains(QStringLiteral("T4")));
  // Success is reported by hand, and the store must then hold no print job.
  t.runner->succeed(0, QStringLiteral("Kitchen"));
  EXPECT_TRUE(t.store().printJobs().empty());

  // The form is back to a table, "All", white, with an empty cart and empty fields.
  EXPECT_TRUE(t.screen->cart().empty());
  EXPECT_TRUE(t.child<QLineEdit>("staffReference")->text().isEmpty());
  EXPECT_TRUE(t.child<QPlainTextEdit>("staffNotes")->toPlainText().isEmpty());
  EXPECT_TRUE(t.child<QPushButton>("staffModeTable")->isChecked());
  EXPECT_EQ(tileQuantity(grid, t.burger->id), 0);

  // A car order with the guest's WhatsApp consent, on the route that prints both.
  t.store().updateSalePrintRoute(models::SaleType::staffOrders, models::PrintRoute::both);
  QTest::mouseClick(t.child<QPushButton>("staffModeCar"), Qt::LeftButton);
  EXPECT_EQ(t.child<QLabel>("staffSummary")->text(), QStringLiteral("0 item(s)\nOMR 0.000"));
  QTest::keyClicks(t.child<QLineEdit>("staffReference"), QStringLiteral("ABC123"));
  QTest::mouseClick(t.child<QAbstractButton>("carColor-#FF0000"), Qt::LeftButton);
  tapTile(grid, t.juice->id, MenuTileDelegate::addButton);
  QTest::keyClicks(t.child<QLineEdit>("staffWhatsApp"), QStringLiteral("+968 9123 4567"));
  QTest::mouseClick(t.child<QCheckBox>("staffWhatsAppConsent"), Qt::LeftButton);
  t.f.saveScreenshots(screen, QStringLiteral("staff_orders_car_form"));
  t.send();

  ASSERT_EQ(t.store().tickets().size(), 2u);
  const auto car = t.store().tickets().back();
  EXPECT_EQ(car->saleType, models::SaleType::staffOrders);
  EXPECT_EQ(car->carPlate, QStringLiteral("ABC123"));
  EXPECT_EQ(car->carColorHex, QStringLiteral("#FF0000"));
  // The ticket keeps the colour as hex, while the note spells it out: #FF0000 becomes Red.
  EXPECT_EQ(car->note, QStringLiteral("Staff order - Plate ABC123 - Color Red - Staff: Sara"));
  EXPECT_TRUE(car->whatsAppConsent);
  // The number is stored as typed, with its plus sign and spaces.
  EXPECT_EQ(car->whatsAppNumber, QStringLiteral("+968 9123 4567"));
  EXPECT_EQ(car->whatsAppConsentSource, QStringLiteral("staff_order"));
  // The runner's list spans both orders. Index 0 is the table's kitchen ticket, so the route that
  // prints both adds index 1 for the kitchen and index 2 for the receipt, in that order.
  ASSERT_EQ(t.runner->started.size(), 3u);
  EXPECT_EQ(printed(t.runner->started[1], "QV_PRINT_TITLE"),
            QStringLiteral("Kitchen ") + car->number);
  EXPECT_EQ(printed(t.runner->started[2], "QV_PRINT_TITLE"),
            QStringLiteral("Receipt ") + car->number);
  EXPECT_EQ(printed(t.runner->started[2], "QV_PRINTER_NAME"), t.store().settings().receiptPrinter);
  EXPECT_TRUE(t.child<QPushButton>("staffModeTable")->isChecked());
  EXPECT_EQ(t.child<ui::CarColorSelector>("staffCarColors")->color(), QStringLiteral("#FFFFFF"));
  // Consent belongs to one guest, so it must not carry over to the next order.
  EXPECT_FALSE(t.child<QCheckBox>("staffWhatsAppConsent")->isChecked());
}

// The two conditions are handled differently: an empty cart disables the button, whereas a missing
// reference leaves it enabled and is answered with a message on sending.
TEST(StaffOrdersScreen, AnEmptyReferenceOrCartSendsNothing) {
  StaffFixture t;
  t.open();
  auto* send = t.child<QPushButton>("staffSendOrder");
  EXPECT_FALSE(send->isEnabled());  // nothing in the cart
  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  EXPECT_TRUE(send->isEnabled());

  // Three blanks count as no reference, in line with the trimming of the reference on a ticket.
  QTest::keyClicks(t.child<QLineEdit>("staffReference"), QStringLiteral("   "));
  t.send();
  EXPECT_EQ(t.snackText(), QStringLiteral("Enter table number."));
  // The mode alone picks the wording of the message; no text is typed for the car, so the
  // reference is still missing.
  QTest::mouseClick(t.child<QPushButton>("staffModeCar"), Qt::LeftButton);
  t.send();
  EXPECT_EQ(t.snackText(), QStringLiteral("Enter car plate number."));
  EXPECT_TRUE(t.store().tickets().empty());
  EXPECT_EQ(t.screen->cart().count(), 1);  // the cart stays
}

TEST(StaffOrdersScreen, CartLinesFollowItemsSizesAndTheirButtons) {
  StaffFixture t;
  t.open();
  auto* grid = t.grid();
  tapTile(grid, t.burger->id, MenuTileDelegate::addButton);
  tapTile(grid, t.burger->id, MenuTileDelegate::addButton);
  ASSERT_EQ(t.screen->cart().entries().size(), 1u);  // one line of two
  EXPECT_EQ(tileQuantity(grid, t.burger->id), 2);

  // Sizes come from the dialog: Large, then Small, then Large again.
  const auto addSize = [&](const char* sizeIndex) {
    // The handler must be in place before the tap below, because it picks the size and confirms in
    // the dialog which that tap opens. Each added pizza registers its own handler.
    ordering_test::whenDialogOpens([sizeIndex](QDialog& dialog) {
      auto* chips =
          ScreenFixture::child<ui::ChipGroup>(dialog, QStringLiteral("menuItemSizeChips"));
      QTest::mouseClick(chips->chip(QStringLiteral("Pizza-size-") + QLatin1String(sizeIndex)),
                        Qt::LeftButton);
      QTest::mouseClick(ScreenFixture::child<QPushButton>(dialog, QStringLiteral("menuItemAdd")),
                        Qt::LeftButton);
    });
    tapTile(grid, t.pizza->id, MenuTileDelegate::addButton);
  };
  addSize("1");
  addSize("0");
  addSize("1");
  const auto& lines = t.screen->cart().entries();
  ASSERT_EQ(lines.size(), 3u);
  // Lines stand in the order in which each size first came in: burger, Large, Small. The second
  // Large raises lines[1] to 2 instead of adding a fourth line.
  EXPECT_EQ(lines[1].size->name, QStringLiteral("Large"));
  EXPECT_EQ(lines[1].quantity, 2);
  EXPECT_EQ(lines[2].size->name, QStringLiteral("Small"));
  // The tile counts all sizes together, 2 Large + 1 Small = 3. The summary adds the burgers: 2 x
  // 2.5 + 2 x 4.5 + 3.0 = 17.000 for 5 items.
  EXPECT_EQ(tileQuantity(grid, t.pizza->id), 3);
  EXPECT_EQ(t.child<QLabel>("staffSummary")->text(), QStringLiteral("5 item(s)\nOMR 17.000"));

  // "Remove" takes one from the size added last; "Delete item" removes every size.
  tapTile(grid, t.pizza->id, MenuTileDelegate::removeButton);
  // The newest line loses one, not the size tapped last: Large was tapped last, yet Small goes.
  // Its quantity falls from 1 to 0 and its line disappears, leaving burger and Large.
  EXPECT_EQ(tileQuantity(grid, t.pizza->id), 2);
  EXPECT_EQ(t.screen->cart().entries().size(), 2u);
  tapTile(grid, t.pizza->id, MenuTileDelegate::deleteButton);
  EXPECT_EQ(tileQuantity(grid, t.pizza->id), 0);
  // The two burgers remain, so deleting an item touches no other item's lines.
  EXPECT_EQ(t.screen->cart().count(), 2);

  // A cancelled dialog adds nothing.
  ordering_test::whenDialogOpens([](QDialog& dialog) {
    QTest::mouseClick(ScreenFixture::child<QPushButton>(dialog, QStringLiteral("menuItemCancel")),
                      Qt::LeftButton);
  });
  tapTile(grid, t.pizza->id, MenuTileDelegate::addButton);
  EXPECT_EQ(tileQuantity(grid, t.pizza->id), 0);
}

TEST(StaffOrdersScreen, CategoryChipsFilterTheOfferedItems) {
  StaffFixture t;
  // Items of a manual-amount category are not offered; an item without a known category is food.
  EXPECT_TRUE(t.store().updateMenuCategory(t.store().categories()[3], 0xff64748b, false,
                                           QStringLiteral("Other")));
  auto manual = addItem(t.store(), {QStringLiteral("Open price"), 0, QStringLiteral("cat-other")});
  auto loose = addItem(t.store(), {QStringLiteral("Water"), 0.2, QStringLiteral("cat-gone")});
  t.open();
  auto* chips = t.child<ui::ChipGroup>("staffCategoryChips");
  // The category "Other" exists but gets no chip, because its item is not offered here.
  EXPECT_EQ(chips->keys(),
            (QStringList{QStringLiteral("All"), QStringLiteral("Food"), QStringLiteral("Drinks")}));
  EXPECT_EQ(chips->selectedKey(), QStringLiteral("All"));
  // -1 means the grid has no tile for the item, whereas 0 means a tile with nothing in the cart.
  EXPECT_EQ(tileQuantity(t.grid(), manual->id), -1);

  QTest::mouseClick(chips->chip(QStringLiteral("Food")), Qt::LeftButton);
  auto* model = qobject_cast<ui::MenuTileModel*>(t.grid()->model());
  QStringList shown;
  // Reading the model's rows shows that the filter takes items out of the grid's data.
  for (const auto& row : model->rows()) shown << row.name;
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Burger"), QStringLiteral("Pizza"),
                                QStringLiteral("Water")}));

  // The drinks' only item stops being offered on the staff channel: back to "All".
  QTest::mouseClick(chips->chip(QStringLiteral("Drinks")), Qt::LeftButton);
  // Category, name and price are copied from the juice so that the update leaves them alone and
  // only the channel override differs.
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = t.juice->categoryId;
  details.name = t.juice->name;
  details.price = t.juice->price;
  details.channelOverrides.insert(
      {QStringLiteral("staffOrders"), models::MenuChannelOverride{false}});
  t.store().updateMenuItem(t.juice, details);
  t.f.settle();
  // The selected chip itself is gone, so the selection has to move to one that still exists.
  EXPECT_EQ(chips->selectedKey(), QStringLiteral("All"));
  EXPECT_FALSE(chips->keys().contains(QStringLiteral("Drinks")));
}

// The cart keeps an item after it has left the menu; the check against the menu shows in what is
// sent.
TEST(StaffOrdersScreen, ItemsNoLongerOfferedAreLeftOutOfTheOrder) {
  StaffFixture t;
  t.open();
  QTest::keyClicks(t.child<QLineEdit>("staffReference"), QStringLiteral("7"));
  tapTile(t.grid(), t.juice->id, MenuTileDelegate::addButton);
  t.store().removeMenuItem(t.juice);
  t.f.settle();
  t.send();
  EXPECT_TRUE(t.store().tickets().empty());  // nothing left: nothing sent
  EXPECT_EQ(t.screen->cart().count(), 1);

  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  // The reference "7" is not typed again, so the refused attempt must have left it in place. The
  // cart now holds juice and burger, but only the burger reaches the ticket.
  t.send();
  ASSERT_EQ(t.store().tickets().size(), 1u);
  ASSERT_EQ(t.store().tickets()[0]->lines.size(), 1u);
  EXPECT_EQ(t.store().tickets()[0]->lines[0]->item, t.burger);
}

TEST(StaffOrdersScreen, LongTextsAreCutAsTheLocalServerCutsThem) {
  StaffFixture t;
  t.open();
  auto* reference = t.child<QLineEdit>("staffReference");
  QTest::keyClicks(reference, QString(30, QLatin1Char('9')));
  // The field itself stops at 24 characters, so the cut is visible while typing and not only on
  // the ticket.
  EXPECT_EQ(reference->text().size(), 24);
  t.child<QPlainTextEdit>("staffNotes")->setPlainText(QString(600, QLatin1Char('n')));
  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  t.send();
  ASSERT_EQ(t.store().tickets().size(), 1u);
  EXPECT_EQ(t.store().tickets()[0]->carPlate, QString(24, QLatin1Char('9')));
  // Including the "Notes: " label pins the length to exactly 500: with one character more or less
  // the label would not stand at that distance from the end.
  EXPECT_TRUE(t.store().tickets()[0]->note.endsWith(QStringLiteral("Notes: ") +
                                                    QString(500, QLatin1Char('n'))));
}

TEST(StaffOrdersScreen, GridColumnsFollowTheWidth) {
  // The cases sit on both sides of each step: 1120, 820 and 560 are the smallest widths for 4, 3
  // and 2 columns, and one pixel less drops a column.
  const std::pair<int, int> cases[] = {{1366, 4}, {1120, 4}, {1119, 3}, {820, 3},
                                       {819, 2},  {560, 2},  {559, 1},  {358, 1}};
  for (const auto& [width, columns] : cases) {
    EXPECT_EQ(ui::StaffOrdersScreen::gridColumnsForWidth(width), columns) << width;
  }
  StaffFixture t;
  t.open({390, 844});
  EXPECT_EQ(t.grid()->columns(), 1);
  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  t.f.saveScreenshots(*t.screen, QStringLiteral("staff_orders_cart"));
  // The item grid itself: the page kept scrolled to its end.
  auto* bar = t.child<QScrollArea>("staffScroll")->verticalScrollBar();
  // The range can change while the picture is taken, which would leave the page short of its end,
  // so each change moves the bar to the new maximum. The setValue() below covers a range that does
  // not change.
  QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                   [bar](int, int max) { bar->setValue(max); });
  bar->setValue(bar->maximum());
  t.f.saveScreenshots(*t.screen, QStringLiteral("staff_orders_menu"));
}

}  // namespace

namespace {

// On a counter the order form stands beside the menu: the first tiles' item names are in view
// without scrolling, in the room the counter's window leaves under its app bar too.
TEST(StaffOrdersScreen, OnACounterTheItemNamesOfTheFirstTilesAreInView) {
  // A new fixture for each height keeps the two layouts independent of each other.
  for (const int height : {768, 640}) {
    StaffFixture t;
    t.open({1366, height});
    auto* scroll = t.child<QWidget>("staffScroll");
    // The scroll area and the grid's viewport have different origins, so both rectangles are
    // mapped to global coordinates before they are compared.
    const QRect view(scroll->mapToGlobal(QPoint()), scroll->size());
    ASSERT_GE(t.grid()->columns(), 3) << height;
    // Row numbers run through the tiles one by one, so 0 to columns - 1 is the top line: with four
    // columns, rows 0 to 3.
    for (int row = 0; row < t.grid()->columns(); ++row) {
      const QRect name = t.grid()->titleRect(row);
      // An empty rectangle would say nothing about whether a name can be seen, so it fails first.
      ASSERT_FALSE(name.isEmpty());
      const QRect shown(t.grid()->viewport()->mapToGlobal(name.topLeft()), name.size());
      // contains() needs the whole name inside the view; one that is cut off at the bottom edge
      // fails.
      EXPECT_TRUE(view.contains(shown))
          << height << " row " << row << ": " << shown.y() << " in " << view.bottom();
    }
  }
}

}  // namespace
