// Every form dialog opens with the keyboard focus in its first field: what a manager types at
// once lands there instead of being lost.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>

#include "screen_guard.h"
#include "store/pos_store.h"
#include "ui/screens/accounting_screen.h"
#include "ui/screens/admin_screen.h"
#include "ui/screens/inventory_screen.h"
#include "ui/screens/locations_screen.h"
#include "ui/screens/menu_management_screen.h"
#include "ui/screens/printer_settings_screen.h"
#include "ui/screens/settings_screen.h"

namespace {

using testsupport::ScreenFixture;

// Builds any screen that needs only the scope, and returns it as a plain widget. Every screen type
// thus gives a function of the same shape, which the table of cases can hold.
template <typename Screen>
std::unique_ptr<QWidget> make(ScreenFixture& f) {
  return std::make_unique<Screen>(f.scope());
}

// One row of the table below. Apart from the title, which only names the case in a failure, the
// texts are object names and must match those set in the screens.
struct Case {
  const char* title;
  std::function<std::unique_ptr<QWidget>(ScreenFixture&)> screen;
  const char* button;  // opens the dialog
  const char* dialog;
  const char* field;  // the first field
};

TEST(DialogFocus, EveryFormDialogOpensInItsFirstField) {
  const Case cases[] = {
      {"Add Cash on Hand", make<ui::AccountingScreen>, "addCashOnHand", "openingCashDialog",
       "cashAmount"},
      {"Add expense", make<ui::AccountingScreen>, "addExpense", "expenseDialog", "expenseAmount"},
      {"Add vendor", make<ui::AccountingScreen>, "addVendor", "vendorDialog", "vendorName"},
      {"Add purchase bill", make<ui::AccountingScreen>, "addPurchaseBill", "purchaseBillDialog",
       "billNewVendor"},
      {"Add category", make<ui::MenuManagementScreen>, "addCategoryButton", "categoryDialog",
       "categoryNameField"},
      {"Add menu item", make<ui::MenuManagementScreen>, "addItemButton", "menuItemEditor",
       "itemNameEnglish"},
      {"Add delivery channel", make<ui::SettingsScreen>, "addApiButton", "apiDialog", "apiName"},
      {"Reset local database", make<ui::SettingsScreen>, "resetLocalDatabaseButton",
       "resetDatabaseDialog", "resetConfirmField"},
      {"Add printer", make<ui::PrinterSettingsScreen>, "addPrinterButton", "printerDialog",
       "printerNameField"},
      {"Add location", make<ui::LocationsScreen>, "addLocation", "locationDialog", "name"},
      {"Add branch", make<ui::LocationsScreen>, "addBranch", "branchDialog", "name"},
      {"Add cash counter", make<ui::LocationsScreen>, "addCounter", "cashCounterDialog", "counter"},
      {"Add stock item", make<ui::InventoryScreen>, "addStockItem", "addStockItemDialog",
       "itemName"},
      {"Add user", make<ui::AdminScreen>, "addUser", "userDialog", "username"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case gets its own store and screen, so neither records nor an open dialog carry over to
    // the next.
    ScreenFixture f;
    screenguard::useCounterStore(f);
    auto screen = c.screen(f);
    screen->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    screen->show();
    // Keyboard focus belongs to the active window. Without this, QApplication::focusWidget could
    // be null and the typing check further down would be skipped.
    QApplication::setActiveWindow(screen.get());
    screenguard::settle();
    screenguard::click(*screen, QString::fromLatin1(c.button));
    screenguard::settle();
    auto* dialog = screen->findChild<QDialog*>(QString::fromLatin1(c.dialog));
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace above
    // tells which title it stopped at.
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    auto* field = dialog->findChild<QWidget*>(QString::fromLatin1(c.field));
    ASSERT_NE(field, nullptr);
    // A dialog remembers its focus widget even while its window is not active, so this check holds
    // without real keyboard focus. When it fails, the message names the widget that had the focus
    // instead.
    EXPECT_EQ(dialog->focusWidget(), field)
        << (dialog->focusWidget() ? dialog->focusWidget()->objectName().toStdString() : "none");
    // Typed at once, with no click first, the text lands in the field.
    if (auto* line = qobject_cast<QLineEdit*>(field); line && QApplication::focusWidget()) {
      // Some fields may open with a value, so it is removed first. The keys then go to whatever
      // widget has the application's focus, not to this field by name, and "12" is valid both as a
      // name and as an amount.
      line->clear();
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
      EXPECT_EQ(line->text(), QStringLiteral("12"));
    }
    // Closes the dialog without saving before the screen and the store are destroyed at the end of
    // this round.
    dialog->reject();
  }
}

// Enter in the last field of a form presses its main button, never "Cancel".
TEST(DialogFocus, EnterInTheLastFieldSaves) {
  ScreenFixture f;
  screenguard::useCounterStore(f);
  ui::PrinterSettingsScreen screen(f.scope());
  screen.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  screen.show();
  QApplication::setActiveWindow(&screen);
  screenguard::settle();
  // Counted before the dialog opens, as the prepared store may already hold printers.
  const std::size_t before = f.store().printers().size();
  screenguard::click(screen, QStringLiteral("addPrinterButton"));
  screenguard::settle();
  auto* dialog = screen.findChild<QDialog*>(QStringLiteral("printerDialog"));
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("printerNameField")),
                   QStringLiteral("Bar"));
  auto* system = dialog->findChild<QLineEdit*>(QStringLiteral("systemPrinterEdit"));
  // The focus is moved by hand, because the dialog opens in its name field.
  system->setFocus();
  QTest::keyClicks(system, QStringLiteral("EPSON TM-T20"));
  QTest::keyClick(system, Qt::Key_Return);
  screenguard::settle();
  // Exactly one more printer rules out saving twice on one key press; the search for "Bar" then
  // shows that the new one carries the typed name.
  ASSERT_EQ(f.store().printers().size(), before + 1);
  EXPECT_TRUE(std::any_of(f.store().printers().begin(), f.store().printers().end(),
                          [](const auto& p) { return p->name == QStringLiteral("Bar"); }));
}

}  // namespace
