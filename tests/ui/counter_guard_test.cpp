// Every screen and dialog of the counter, opened as a cashier opens them, at both sizes and in
// both languages: nothing cut, nothing outside the window, nothing on top of something else.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "screen_guard.h"
#include "store/pos_store.h"
#include "support/layout_check.h"
#include "support/store_internals.h"
#include "ui/screens/customer_display_screen.h"
#include "ui/screens/legal_page_screen.h"
#include "ui/screens/quorvel_portal_screen.h"
#include "ui/widgets/menu_tiles.h"
#include "ui/widgets/tile_grid_view.h"

namespace {

using screenguard::counterShell;
using screenguard::GuardedScreen;
using screenguard::openModule;
using screenguard::settle;
using screenguard::tapMenuItem;
using screenguard::useCounterStore;
using testsupport::ScreenFixture;

// Positions handed to openModule. Position 0, written out where it is used below, is the floor
// with its table cards and ticket editor.
constexpr int kStaffOrdersModule = 1;
constexpr int kCustomerDisplayModule = 2;
constexpr int kKitchenModule = 4;

// Searches the store's menu by id and gives null when no item has it. Callers read
// coffee->sizeOptions[1] straight away, so the store must already hold "menu-coffee" with at least
// two sizes; useCounterStore therefore has to run before anything that calls this.
std::shared_ptr<const models::MenuItem> menuItem(ScreenFixture& f, const char* id) {
  for (const auto& item : f.store().menuItems()) {
    if (item->id == QString::fromLatin1(id)) return item;
  }
  return nullptr;
}

// Orders of a busy hour: a guest's phone order with a note, a staff order by car, a paid counter
// order with long item names.
void busyHour(ScreenFixture& f) {
  auto& s = f.store();
  const auto burger = menuItem(f, "menu-burger");
  const auto coffee = menuItem(f, "menu-coffee");
  s.createQuorvelOrder(
      {}, QStringLiteral("12"), {}, {}, QStringLiteral("Quorvel guest"),
      QStringLiteral("no onion, extra sauce on the side"),
      {{burger, 3, nullptr, std::nullopt}, {coffee, 2, coffee->sizeOptions[1], std::nullopt}}, {},
      {});
  s.createQuorvelOrder(QStringLiteral("#FF0000"), QStringLiteral("AB1234"), {}, {},
                       QStringLiteral("Quorvel guest"), {}, {{burger, 1, nullptr, std::nullopt}},
                       {}, {});
  // The staff order and the guest's order are created whole, while this one goes through the
  // active ticket: open it, add to it, pay it, then let go of it.
  s.openTicket(QStringLiteral("table-2"));
  EXPECT_TRUE(s.addItem(burger));
  EXPECT_TRUE(s.addItem(burger));
  // The total is read after both burgers are in, so the payment covers the whole order whatever
  // the menu price is.
  EXPECT_TRUE(s.addPayment(models::PaymentType::cash, s.activeTicket()->total(), 20));
  // Leaves no active ticket behind, so a screen opened afterwards does not start inside this
  // order.
  s.closeActiveTicketEditor();
}

// The counter with an order on table 1: two burgers, a large coffee and a manual amount.
void orderOnTable(ScreenFixture& f, QWidget& window) {
  // The floor has to be open first: the table card clicked next is looked up by name in the
  // window.
  openModule(window, 0);
  screenguard::click(window, QStringLiteral("tableCard-table-1"));
  auto& s = f.store();
  EXPECT_TRUE(s.addItem(menuItem(f, "menu-burger")));
  EXPECT_TRUE(s.addItem(menuItem(f, "menu-burger")));
  const auto coffee = menuItem(f, "menu-coffee");
  EXPECT_TRUE(s.addItem(coffee, std::nullopt, coffee->sizeOptions[1]));
  // The second argument is the amount typed by hand, the third is the size. The coffee above
  // therefore passes nullopt for the amount, and the cake is charged at 4.25.
  EXPECT_TRUE(s.addItem(menuItem(f, "menu-cake"), 4.25));
  settle();
}

// Clicks a button of a menu tile by its place in the view, not by an object name: buttonRect gives
// the rectangle for a row and a button, and the click goes to its centre on the viewport. A
// missing grid ends only this function, so the caller's later steps still run.
void tapTile(QWidget& window, const char* grid, int row, int button) {
  auto* view = window.findChild<ui::TileGridView*>(QString::fromLatin1(grid));
  ASSERT_NE(view, nullptr) << grid;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->buttonRect(row, button).center());
  settle();
}

// Types `text` over the whole text of a field of the one open dialog; the field, or null.
QLineEdit* typeInDialog(QWidget& window, const char* field, const QString& text) {
  // This function returns a value, and the ASSERT macros work only in functions returning void.
  // Each check is therefore an EXPECT followed by an early return of null, which callers have to
  // test.
  auto dialogs = testsupport::openDialogs(window);
  EXPECT_EQ(dialogs.size(), 1u);
  if (dialogs.size() != 1) return nullptr;
  auto* edit = dialogs[0]->findChild<QLineEdit*>(QString::fromLatin1(field));
  EXPECT_NE(edit, nullptr) << field;
  if (!edit) return nullptr;
  // With the old text selected, the first key replaces it; otherwise the digits would be added to
  // an amount already filled in.
  edit->selectAll();
  QTest::keyClicks(edit, text);
  return edit;
}

// The store is filled before the shell is built over it. Turning the two calls round would build
// the shell on a store without users, which is the state of "login_first_admin".
std::unique_ptr<QWidget> counter(ScreenFixture& f) {
  useCounterStore(f);
  return counterShell(f);
}

// The orders come in after the shell exists, so it has to take them up as changes of the store, as
// during a working day.
std::unique_ptr<QWidget> busyCounter(ScreenFixture& f) {
  auto shell = counter(f);
  busyHour(f);
  return shell;
}

// The guest's side of the shop: the portal screen stands alone, without the counter shell. The
// portal is marked as connected before the screen is built.
std::unique_ptr<QWidget> phoneMenu(ScreenFixture& f) {
  useCounterStore(f);
  f.store().updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
  return std::make_unique<ui::QuorvelPortalScreen>(f.scope(), QStringLiteral("/quorvel"));
}

// Each entry has a name, a function that prepares the store and returns the window, and, where
// needed, steps that bring that window to the state to be checked. Entries share nothing but the
// helpers above, so each builds its own orders.
std::vector<GuardedScreen> counterScreens() {
  return {
      {"login_first_admin",
       [](ScreenFixture& f) {
         auto shell = counterShell(f);  // a store without users
         return shell;
       }},
      {"login_pin_pad",
       [](ScreenFixture& f) {
         // With false, nobody is signed in after the store is filled, so the shell stops at the
         // PIN pad.
         useCounterStore(f, false);
         return counterShell(f);
       },
       [](ScreenFixture&, QWidget& window) {
         for (const char* key : {"pinKey1", "pinKey2", "pinKey3"}) {
           screenguard::click(window, QString::fromLatin1(key));
         }
         screenguard::click(window, QStringLiteral("pinSignIn"));  // "PIN not recognized"
       }},
      {"dashboard", counter},
      {"dashboard_without_rights",
       [](ScreenFixture& f) {
         useCounterStore(f, false);
         // Held as its own pointer, because the same user is changed, then made the current user.
         // The rights are emptied before the shell is built, so it opens without them from the
         // start.
         const auto cashier = f.store().users().back();
         f.store().updateRecord(cashier, [](models::AppUser& u) { u.rights.clear(); });
         store::internals(f.store()).setCurrentUser(cashier);
         return counterShell(f);
       }},
      {"dashboard_new_orders", busyCounter},
      {"pos_floor", busyCounter, [](ScreenFixture&, QWidget& window) { openModule(window, 0); }},
      {"pos_ticket_editor", busyCounter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         // A payment of 1 cannot cover the order, whose cake alone is 4.25, so the editor is
         // checked with a payment taken and a balance still open.
         EXPECT_TRUE(f.store().addPayment(models::PaymentType::card, 1));
         settle();
       }},
      {"payment_dialog", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         screenguard::click(window, QStringLiteral("payCash"));
       }},
      {"payment_dialog_short_cash", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         screenguard::click(window, QStringLiteral("payCash"));
         // The cake alone costs 4.25, so 4 is too little whatever the other items cost.
         QLineEdit* received = typeInDialog(window, "cashReceived", QStringLiteral("4"));
         ASSERT_NE(received, nullptr);
         QTest::keyClick(received, Qt::Key_Return);  // "Cash received is less than ..."
         settle();
       }},
      {"split_dialog", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         screenguard::click(window, QStringLiteral("paySplit"));
         // It opens at its content's size: no inner scroll bar hides its last chip or
         // "Change to return".
         auto dialogs = testsupport::openDialogs(window);
         // Ends the steps here when the dialog did not open, since the next line reads the first
         // entry.
         ASSERT_EQ(dialogs.size(), 1u);
         auto* scroll = dialogs[0]->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
         ASSERT_NE(scroll, nullptr);
         // A maximum of 0 means that the content has nothing left to scroll to.
         EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
         EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
       }},
      {"split_dialog_part_payment", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         screenguard::click(window, QStringLiteral("paySplit"));
         // A part of the balance typed, and its exact amount taken: the chips are made anew.
         ASSERT_NE(typeInDialog(window, "paymentAmount", QStringLiteral("3.25")), nullptr);
         // Lets the new chips replace the old ones before the next click looks one up by name.
         settle();
         screenguard::click(window, QStringLiteral("quickAmount-0"));
       }},
      {"item_size_dialog", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         // The coffee comes in sizes, so the tap asks for one instead of adding a line.
         tapMenuItem(window, QStringLiteral("cat-drinks"), QStringLiteral("menu-coffee"));
       }},
      {"item_amount_dialog", counter,
       [](ScreenFixture& f, QWidget& window) {
         orderOnTable(f, window);
         // The cake is sold at an amount entered by hand, so the tap opens the amount dialog.
         tapMenuItem(window, QStringLiteral("cat-open"), QStringLiteral("menu-cake"));
       }},
      {"online_sale_dialog", counter,
       [](ScreenFixture&, QWidget& window) {
         openModule(window, 0);
         screenguard::click(window, QStringLiteral("saleOnline"));
       }},
      {"staff_orders", counter,
       [](ScreenFixture&, QWidget& window) {
         openModule(window, kStaffOrdersModule);
         // Two different tiles are tapped, so the staff order holds two items when it is checked.
         tapTile(window, "staffMenuGrid", 0, ui::MenuTileDelegate::addButton);
         tapTile(window, "staffMenuGrid", 1, ui::MenuTileDelegate::addButton);
       }},
      {"customer_display_module", counter,
       [](ScreenFixture&, QWidget& window) { openModule(window, kCustomerDisplayModule); }},
      {"customer_display_order",
       [](ScreenFixture& f) -> std::unique_ptr<QWidget> {
         useCounterStore(f);
         auto& s = f.store();
         s.openTicket(QStringLiteral("table-3"));
         EXPECT_TRUE(s.addItem(menuItem(f, "menu-burger")));
         const auto coffee = menuItem(f, "menu-coffee");
         EXPECT_TRUE(s.addItem(coffee, std::nullopt, coffee->sizeOptions[1]));
         // Paid in full but not closed: the ticket stays active, so the display keeps the order
         // and thanks the guest instead of going back to the welcome.
         EXPECT_TRUE(s.addPayment(models::PaymentType::cash, s.activeTicket()->total(), 10));
         return std::make_unique<ui::CustomerDisplayScreen>(f.scope());
       }},
      {"kitchen", busyCounter,
       [](ScreenFixture&, QWidget& window) { openModule(window, kKitchenModule); }},
      {"kitchen_in_arabic",
       [](ScreenFixture& f) {
         auto shell = busyCounter(f);
         // Only the kitchen's language changes here, so the kitchen's Arabic texts are also
         // checked inside a counter that is in another language.
         f.store().updateSettings([](models::PosSettings& s) { s.kitchenLanguageCode = "ar"; });
         return shell;
       },
       [](ScreenFixture&, QWidget& window) { openModule(window, kKitchenModule); }},
      {"phone_menu", phoneMenu,
       [](ScreenFixture&, QWidget& window) {
         tapTile(window, "portalMenuGrid", 0, ui::MenuTileDelegate::addButton);
       }},
      {"phone_menu_details", phoneMenu,
       [](ScreenFixture&, QWidget& window) {
         // Something is put in the cart first, so the details step is not reached with an empty
         // order.
         tapTile(window, "portalMenuGrid", 0, ui::MenuTileDelegate::addButton);
         screenguard::click(window, QStringLiteral("portalNext"));
       }},
      {"terms",
       [](ScreenFixture&) -> std::unique_ptr<QWidget> {
         return std::make_unique<ui::LegalPageScreen>(ui::LegalDocument::terms,
                                                      QStringLiteral("file:///terms"));
       }},
  };
}

// One test walks the whole list, so a new screen or dialog is covered by adding an entry to
// counterScreens.
TEST(ScreenGuard, Counter) { screenguard::guardScreens(counterScreens()); }

}  // namespace
