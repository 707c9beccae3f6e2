// Every screen and dialog of the back office and the books, opened as a manager opens them, at
// both sizes and in both languages: nothing cut, nothing outside the window, nothing on top of
// something else.

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "screen_guard.h"
#include "store/pos_store.h"
#include "support/layout_check.h"
#include "ui/screens/accounting_screen.h"
#include "ui/screens/admin_screen.h"
#include "ui/screens/inventory_screen.h"
#include "ui/screens/locations_screen.h"
#include "ui/screens/menu_management_screen.h"
#include "ui/screens/nfc_payment_settings_screen.h"
#include "ui/screens/printer_settings_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/tax_einvoicing_settings_screen.h"

namespace {

using screenguard::counterShell;
using screenguard::GuardedScreen;
using screenguard::openModule;
using screenguard::settle;
using screenguard::useCounterStore;
using testsupport::ScreenFixture;

// These numbers go to openModule as they stand, so they have to follow the shell's own numbering
// of its modules; otherwise the entries below would open a different module under the same name.
constexpr int kAccountingModule = 3;
constexpr int kStocksModule = 5;
constexpr int kReportsModule = 6;
constexpr int kSettingsModule = 7;

// A restaurant a few days in: stock with a movement, a vendor with a part-paid bill, drawer
// movements, paid and open orders, an integration, a second user.
void backOfficeStore(ScreenFixture& f) {
  // The reference is taken after useCounterStore, so that it refers to the store which that call
  // leaves in the fixture.
  useCounterStore(f);
  auto& s = f.store();
  // Both movements below need the new item's id, so it is unwrapped here.
  const auto flour = s.addInventoryItem(QStringLiteral("Flour (Italian 00, 25 kg sacks)"),
                                        models::InventoryUnit::kg, 40, 10, 0.85)
                         .value();
  EXPECT_TRUE(s.addStockMovement(flour, QStringLiteral("Souq Al Khudar"),
                                 models::StockMovementType::purchase, 5, 0.9));
  // The quantity is negative although the type is adjustmentIn: the sign goes to the store as
  // written, and the store has to accept it.
  EXPECT_TRUE(s.addStockMovement(flour, QStringLiteral("recount"),
                                 models::StockMovementType::adjustmentIn, -2, 0.9));
  const auto vendor = s.addVendor(QStringLiteral("Gulf Fresh Farms LLC"), QStringLiteral("+968 9"),
                                  QStringLiteral("orders@gulffresh.example"))
                          .value();
  // The bill needs the vendor made just above. Its last figure is 5 % of the one before it: 84.2 ×
  // 0.05 = 4.21.
  EXPECT_TRUE(s.addPurchaseBill(s.now(), QStringLiteral("INV-2291"), std::nullopt, QString(),
                                vendor, 12.5, 84.2, 4.21));
  EXPECT_TRUE(s.addOpeningCash(QStringLiteral("Float"), 50));
  EXPECT_TRUE(s.addExpense(QStringLiteral("Gas cylinder"), 6.5));
  // The list is taken once, before the loop starts adding sales to the same store.
  const store::RecordList<models::MenuItem> items = s.menuItems();
  for (const auto& item : items) {
    // addItem gets nothing but the item here, with no size and no entered price, so items that
    // would need either are left out. It also keeps the card payment below above zero.
    if (!item->sizeOptions.empty() || item->price <= 0) continue;
    s.openQuickSale();
    EXPECT_TRUE(s.addItem(item));
    // The total is read once the item is on the ticket, so this one payment covers the ticket in
    // full.
    EXPECT_TRUE(s.addPayment(models::PaymentType::card, s.activeTicket()->total()));
    s.closeActiveTicketEditor();
  }
  // This ticket gets an item but no payment, which leaves an open order on table-1 beside the paid
  // ones. The menu must not be empty, as front() is taken unchecked.
  s.openTicket(QStringLiteral("table-1"));
  EXPECT_TRUE(s.addItem(s.menuItems().front()));
  s.closeActiveTicketEditor();
  s.addApiIntegration(QStringLiteral("Talabat"), QStringLiteral("https://api.talabat.example/v2"),
                      QString());
  EXPECT_TRUE(s.addUser({.name = QStringLiteral("Salim Al-Busaidi"),
                         .pin = QStringLiteral("2468"),
                         .rights = {QStringLiteral("orders"), QStringLiteral("kitchen")},
                         .cashierNumber = QStringLiteral("2")}));
}

// The store is filled before the shell is built, so its screens have records to show from the
// start. The caller owns the returned window.
std::unique_ptr<QWidget> backOffice(ScreenFixture& f) {
  backOfficeStore(f);
  return counterShell(f);
}

// The settings hub as an administrator opens it, on its first page (its other pages are guarded
// on their own below).
void openSettings(ScreenFixture&, QWidget& window) {
  openModule(window, kSettingsModule);
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
  ASSERT_NE(tabs, nullptr);
  // The table below has entries for seven settings pages: general, printer, tax, NFC, users, menu
  // and locations. A page added to the hub fails here, a reminder to give it an entry as well.
  EXPECT_EQ(tabs->count(), 7);
  // The first page is chosen outright, so the result does not depend on the tab the hub opens
  // with.
  tabs->setCurrentIndex(0);
  settle();
}

// A page of the settings hub (or a module) on its own in the window: the hub builds all seven of
// its pages, which would make each run several times slower, and a page or a dialog fits the
// window the same whatever stands around it.
template <typename Page>
std::function<std::unique_ptr<QWidget>(ScreenFixture&)> page() {
  // Page is fixed by the template argument, so the function needs no captures. Each call fills the
  // store of the fixture it is given and builds a fresh, parentless page that the caller owns.
  return [](ScreenFixture& f) -> std::unique_ptr<QWidget> {
    backOfficeStore(f);
    return std::make_unique<Page>(f.scope());
  };
}

// The buttons are clicked in the order given, so a later one may sit in the dialog that an earlier
// one opened: addItemButton first, then startTimeButton. The lambda keeps its own copy of the list
// because it runs after this function has returned.
std::function<void(ScreenFixture&, QWidget&)> clicking(std::vector<QString> buttons) {
  return [buttons](ScreenFixture&, QWidget& window) {
    for (const QString& button : buttons) screenguard::click(window, button);
  };
}

// Like clicking(), but for the whole shell: the module is opened first, and its buttons are looked
// for only then. An empty list leaves the module as it opens.
std::function<void(ScreenFixture&, QWidget&)> inModule(int module,
                                                       std::vector<QString> buttons = {}) {
  return [module, buttons](ScreenFixture&, QWidget& window) {
    openModule(window, module);
    for (const QString& button : buttons) screenguard::click(window, button);
  };
}

// Clicks an action in the first row of the stock table. The place of the button is computed from
// the cell instead of being looked up as a widget by name, so the click follows the same geometry
// as InventoryScreen.
void stockAction(QWidget& window, ui::InventoryScreen::RowAction action) {
  openModule(window, kStocksModule);
  auto* view = window.findChild<QTableView*>(QStringLiteral("inventoryTable"));
  ASSERT_NE(view, nullptr);
  const QRect cell = view->visualRect(view->model()->index(0, ui::InventoryScreen::kActionsColumn));
  // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
  // view. Passing the layout direction lets the rectangle follow the mirrored layout in Arabic.
  QTest::mouseClick(
      view->viewport(), Qt::LeftButton, {},
      ui::InventoryScreen::actionButtonRect(cell, action, view->layoutDirection()).center());
  settle();
}

// Each entry holds a name, a function that builds the window and, where needed, the steps that
// bring it to the state to be checked. Entries without steps are checked as built. Steps that call
// openModule, through inModule, openSettings or stockAction, are paired with backOffice, since a
// page on its own has no modules to open.
std::vector<GuardedScreen> backOfficeScreens() {
  return {
      {"stocks", backOffice, inModule(kStocksModule)},
      {"stocks_add_item", page<ui::InventoryScreen>(), clicking({QStringLiteral("addStockItem")})},
      {"stocks_adjust", backOffice,
       [](ScreenFixture&, QWidget& window) {
         stockAction(window, ui::InventoryScreen::RowAction::adjust);
       }},
      {"settings_general", backOffice, openSettings},
      {"settings_api_dialog", page<ui::SettingsScreen>(),
       clicking({QStringLiteral("addApiButton")})},
      {"settings_reset_dialog", page<ui::SettingsScreen>(),
       clicking({QStringLiteral("resetLocalDatabaseButton")})},
      {"settings_printer", page<ui::PrinterSettingsScreen>()},
      {"settings_printer_dialog", page<ui::PrinterSettingsScreen>(),
       clicking({QStringLiteral("addPrinterButton")})},
      {"settings_tax", page<ui::TaxEInvoicingSettingsScreen>()},
      {"settings_nfc", page<ui::NfcPaymentSettingsScreen>()},
      {"settings_users", page<ui::AdminScreen>()},
      {"settings_user_dialog", page<ui::AdminScreen>(), clicking({QStringLiteral("addUser")})},
      {"settings_reset_pin", page<ui::AdminScreen>(), clicking({QStringLiteral("resetPin")})},
      {"settings_menu", page<ui::MenuManagementScreen>()},
      {"settings_category_dialog", page<ui::MenuManagementScreen>(),
       clicking({QStringLiteral("addCategoryButton")})},
      {"settings_delete_category", page<ui::MenuManagementScreen>(),
       clicking({QStringLiteral("deleteCategory-cat-food")})},
      {"settings_item_editor", page<ui::MenuManagementScreen>(),
       clicking({QStringLiteral("addItemButton")})},
      {"settings_item_time_picker", page<ui::MenuManagementScreen>(),
       clicking({QStringLiteral("addItemButton"), QStringLiteral("startTimeButton")})},
      {"settings_item_rider_price", page<ui::MenuManagementScreen>(),
       clicking({QStringLiteral("addItemButton"), QStringLiteral("addRiderButton")})},
      {"settings_locations", page<ui::LocationsScreen>()},
      {"settings_branch_dialog", page<ui::LocationsScreen>(),
       clicking({QStringLiteral("addBranch")})},
      {"settings_counter_dialog", page<ui::LocationsScreen>(),
       clicking({QStringLiteral("addCounter")})},
      {"settings_location_dialog", page<ui::LocationsScreen>(),
       clicking({QStringLiteral("addLocation")})},
      {"settings_table_dialog", page<ui::LocationsScreen>(),
       clicking({QStringLiteral("addTable")})},
      {"accounting", backOffice, inModule(kAccountingModule)},
      {"accounting_journal", backOffice, inModule(kAccountingModule, {QStringLiteral("journal")})},
      {"accounting_profit_loss", backOffice,
       inModule(kAccountingModule, {QStringLiteral("profitLoss")})},
      {"accounting_purchases", backOffice,
       inModule(kAccountingModule, {QStringLiteral("purchases")})},
      {"accounting_close", backOffice, inModule(kAccountingModule, {QStringLiteral("close")})},
      {"accounting_cash_dialog", page<ui::AccountingScreen>(),
       clicking({QStringLiteral("addCashOnHand")})},
      {"accounting_vendor_dialog", page<ui::AccountingScreen>(),
       clicking({QStringLiteral("addVendor")})},
      {"accounting_bill_dialog", page<ui::AccountingScreen>(),
       clicking({QStringLiteral("addPurchaseBill")})},
      {"reports", backOffice, inModule(kReportsModule)},
      {"reports_date_picker", page<ui::ReportsScreen>(),
       clicking({QStringLiteral("fromDateButton")})},
  };
}

// All entries run within this one test, so a new screen needs only a line in the table.
TEST(ScreenGuard, BackOffice) { screenguard::guardScreens(backOfficeScreens()); }

}  // namespace
