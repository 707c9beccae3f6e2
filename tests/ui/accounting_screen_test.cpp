/*
 * Drives the accounting screen as a user would, over the store of a ScreenFixture, and compares
 * what it shows with worked figures. Tests put sales, bills or cash into the store, build the
 * screen on the fixture's scope, click to a view and read tiles, labels and table rows as text.
 * Dialogs go the other way: they are filled and saved, then the store's records and the tiles are
 * checked. TradingDay supplies a shared set of sales, and chooseView and clickPay carry out
 * repeated clicks. The fixture is declared first in each test, so the screen is destroyed before
 * it.
 */
#include "ui/screens/accounting_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>

#include "books/book_texts.h"
#include "books/profit_loss.h"
#include "books_screens_support.h"
#include "support/qstring_print.h"
#include "ui/screens/accounting_screen_dialogs.h"
#include "ui/widgets/switch_tile.h"

namespace {

using namespace books_screens;
using models::PaymentType;
using models::SaleType;
using testsupport::at;  // named here: another file's `at` may sit in this namespace too
using ui::AccountingScreen;

// A quick sale of two burgers (2.000 each, cost 0.800, 5 % tax: 4.200) paid in cash, a drive-thru
// sale of one burger (2.100) left unpaid, an online sale of one burger paid by card.
struct TradingDay {
  // The order of the three sales matters: tests rely on the drive-thru being ticket 1001 and the
  // online sale 1002. The burger must exist before the first of them.
  explicit TradingDay(ScreenFixture& f) {
    burger = addBooksMenuItem(f.store(), QStringLiteral("Burger"), 2, 0.8);
    quick = sale(f, SaleType::quick, at(8, 8, 9, 0), burger, 2, {{PaymentType::cash, 4.2}});
    // The empty payment list is what makes this sale a receivable: 2.000 plus 0.100 tax, all still
    // owed.
    driveThru = sale(f, SaleType::driveThru, at(8, 8, 10, 0), burger, 1, {});
    online = sale(f, SaleType::online, at(8, 8, 11, 0), burger, 1, {{PaymentType::card, 2.1}});
  }
  std::shared_ptr<const models::MenuItem> burger;
  std::shared_ptr<const models::Ticket> quick;
  std::shared_ptr<const models::Ticket> driveThru;
  std::shared_ptr<const models::Ticket> online;
};

// The key is the name under which `click` finds the entry of the view selector, for example
// "journal" or "purchases". It is not the caption a user reads.
void chooseView(AccountingScreen& screen, const char* key) {
  click(screen, QString::fromLatin1(key));
}

TEST(AccountingScreen, EmptyBooksShowZerosAndEmptyTexts) {
  ScreenFixture f;
  AccountingScreen screen(f.scope());
  // The tile's name is streamed into the failure message, because six identical comparisons in a
  // loop could not be told apart otherwise.
  for (const char* tile : {"netSalesTile", "netProfitTile", "accountsPayableTile",
                           "accountsReceivableTile", "taxPayableTile", "cashExpectedTile"}) {
    EXPECT_EQ(tileValue(screen, tile), "OMR 0.000") << tile;
  }
  const auto chart = tableRows(screen, "chartOfAccountsTable");
  ASSERT_EQ(chart.size(), 12u);
  EXPECT_EQ(chart[0], "1000 | Cash on Hand | Asset | OMR 0.000");
  EXPECT_EQ(chart[8], "2100 | VAT | Liability | OMR 0.000");
  f.saveScreenshots(screen, "accounting_empty");

  // Pairs a view with a label that has to be seen there. "purchases" appears twice because that
  // one page holds both the vendors and the bills, each with its own text.
  const std::pair<const char*, const char*> empties[] = {{"journal", "journalEmpty"},
                                                         {"ledger", "ledgerEmpty"},
                                                         {"purchases", "vendorsEmpty"},
                                                         {"purchases", "purchaseBillsEmpty"},
                                                         {"receivables", "receivablesEmpty"}};
  // isVisible is true only when the window itself is shown, so without this the checks in the loop
  // would fail on every page.
  screen.show();
  for (const auto& [view, empty] : empties) {
    chooseView(screen, view);
    auto* label = f.child<QLabel>(screen, empty);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible()) << empty;
  }
  EXPECT_EQ(f.child<QLabel>(screen, "journalEmpty")->text(), "No accounting entries yet.");
  EXPECT_EQ(f.child<QLabel>(screen, "ledgerEmpty")->text(), "No ledger movement yet.");
  EXPECT_EQ(f.child<QLabel>(screen, "vendorsEmpty")->text(),
            "Add vendors before recording supplier bills.");
  EXPECT_EQ(f.child<QLabel>(screen, "purchaseBillsEmpty")->text(),
            "No supplier purchase bills have been entered.");
  EXPECT_EQ(f.child<QLabel>(screen, "receivablesEmpty")->text(), "No unpaid customer balances.");
}

TEST(AccountingScreen, FiguresOfADay) {
  ScreenFixture f;
  TradingDay day(f);
  AccountingScreen screen(f.scope());
  // Paid: 4.200 + 2.100 gross, 0.300 tax, 2.400 cost.
  EXPECT_EQ(tileValue(screen, "netSalesTile"), "OMR 6.000");
  // Net sales less the cost of what was sold: 6.000 - 2.400 = 3.600, where the cost is three
  // burgers at 0.800. The unpaid burger adds neither revenue nor cost.
  EXPECT_EQ(tileValue(screen, "netProfitTile"), "OMR 3.600");
  // 5 % of the 6.000 paid for. The 0.100 of tax in the unpaid drive-thru sale is not in it.
  EXPECT_EQ(tileValue(screen, "taxPayableTile"), "OMR 0.300");
  EXPECT_EQ(tileValue(screen, "accountsReceivableTile"), "OMR 2.100");
  // The card payment of 2.100 is sales but not drawer money, so the quick sale's 4.200 is all the
  // cash expected.
  EXPECT_EQ(tileValue(screen, "cashExpectedTile"), "OMR 4.200");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentTotal-cashValue")->text(), "OMR 4.200");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentTotal-cardValue")->text(), "OMR 2.100");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentTotal-voucherValue")->text(), "OMR 0.000");
  EXPECT_EQ(f.child<QLabel>(screen, "saleTypeTotal-quickValue")->text(), "OMR 4.200");
  // These totals follow the payments and not the tickets: the drive-thru ticket exists, yet it
  // shows zero until it is paid.
  EXPECT_EQ(f.child<QLabel>(screen, "saleTypeTotal-driveThruValue")->text(), "OMR 0.000");
  f.saveScreenshots(screen, "accounting_overview");

  chooseView(screen, "receivables");
  // The last three columns are total, paid and balance. The two paid sales must not appear, so the
  // whole table is compared and not just searched.
  EXPECT_EQ(tableRows(screen, "receivablesTable"),
            (std::vector<std::string>{
                "1001 | 2026-08-08 10:00 | Drive Thru | - | OMR 2.100 | OMR 0.000 | OMR 2.100"}));
  chooseView(screen, "journal");
  f.saveScreenshots(screen, "accounting_journal");
  saveScreenshotsShowing(f, screen, "accountsViewSelector", "accounting_journal_table");
}

// One balance per account: each row of the chart is the newest balance of its account in the
// ledger view, and Cash on Hand and Accounts Payable are the figures above them, with a till
// count, a vendor's opening balance, a bill paid from the drawer and stock on the books.
TEST(AccountingScreen, TheChartShowsTheLedgersBalances) {
  ScreenFixture f;
  TradingDay day(f);
  store::InMemoryPosStore& st = f.store();
  // Sets the hour after the last sale at 11:00, so that the movements below come later in the
  // ledger than the sales.
  f.clock->set(at(8, 8, 12, 0));
  EXPECT_TRUE(st.addOpeningCash(QStringLiteral("Float"), 30));
  const auto vendor = st.addVendor(QStringLiteral("Gulf Meat"), {}, {}, {}, {}, 25).value();
  // Off while the stock is bought, so the 4 kg at 3.500 do not come out of the drawer. Cash is
  // then 30 + 4.200 from the quick sale - 6 paid on the bill - 10 at the closing = 18.200, the
  // balance in the example further down.
  st.toggleStockCashDeduction(false);
  const auto beef = st.addInventoryItem(QStringLiteral("Beef"), models::InventoryUnit::kg, 2, 1, 3);
  EXPECT_TRUE(st.addStockMovement(beef.value(), {}, models::StockMovementType::purchase, 4, 3.5));
  // The three numbers at the end are paid, subtotal and tax: 16 + 0.8 - 6 leaves 10.800 owed,
  // which with the vendor's opening 25 makes 35.800 payable.
  EXPECT_TRUE(st.addPurchaseBill(at(8, 8, 0, 0), QStringLiteral("GM-1"), std::nullopt, {}, vendor,
                                 6, 16, 0.8));
  st.toggleStockCashDeduction(true);
  f.clock->set(at(8, 8, 22, 0));
  EXPECT_TRUE(
      st.addCashMovement(models::CashMovementType::closing, QStringLiteral("Till count"), 10));

  AccountingScreen screen(f.scope());
  screen.show();
  const auto chart = tableRows(screen, "chartOfAccountsTable");
  chooseView(screen, "ledger");
  std::map<std::string, std::string> newest;  // "1000 Cash on Hand" -> "OMR 18.200"
  // The ledger lists the newest movement first, and try_emplace keeps the first entry for a key,
  // so each account ends up with its newest balance. Plain assignment would leave the oldest one.
  for (const auto& row : tableRows(screen, "ledgerTable")) {
    const auto account = row.substr(0, row.find(" | "));
    // The running balance is the last column; the 3 steps over the separator " | ".
    newest.try_emplace(account, row.substr(row.rfind(" | ") + 3));
  }
  ASSERT_EQ(chart.size(), 12u);
  for (const auto& row : chart) {
    SCOPED_TRACE(row);
    const auto code = row.substr(0, 4);
    // The code takes 4 characters and the separator 3, so the name begins at 7. For "1000 | Cash
    // on Hand | Asset" the next separator is at 19, which gives 12 characters.
    const auto name = row.substr(7, row.find(" | ", 7) - 7);
    const auto it = newest.find(code + " " + name);
    // An account that never moved has no ledger row at all, and the chart must then show zero.
    EXPECT_EQ(row.substr(row.rfind(" | ") + 3), it == newest.end() ? "OMR 0.000" : it->second);
  }
  // Rows 0 and 5 of the chart are Cash on Hand and Accounts Payable. The tiles have to agree with
  // them, so the same balance is checked in three places.
  EXPECT_EQ(chart[0].substr(chart[0].rfind(" | ") + 3),
            tileValue(screen, "cashExpectedTile").toStdString());
  EXPECT_EQ(chart[5].substr(chart[5].rfind(" | ") + 3),
            tileValue(screen, "accountsPayableTile").toStdString());
  // The 2 kg on hand at first and the 4 kg bought make 6, and the whole quantity is valued at the
  // purchase's 3.500, giving 21.000.
  EXPECT_EQ(chart[4], "1200 | Inventory at Cost | Asset | OMR 21.000");  // 6 kg at 3.500
  chooseView(screen, "overview");
  f.saveScreenshots(screen, "accounting_chart_is_the_ledger");
}

TEST(AccountingScreen, SaleTypeFilterNarrowsTicketFiguresOnly) {
  ScreenFixture f;
  TradingDay day(f);
  EXPECT_TRUE(f.store().addOpeningCash(QStringLiteral("Float"), 20));
  AccountingScreen screen(f.scope());
  // Chart and payable are read before filtering, to be compared as they were afterwards; expected
  // values written out would hide a change that the filter caused.
  const auto chartBefore = tableRows(screen, "chartOfAccountsTable");
  const QString payable = tileValue(screen, "accountsPayableTile");

  chooseComboEntry(screen, "accountingFilter", QStringLiteral("Online sales"));
  ASSERT_EQ(screen.saleTypeFilter(), SaleType::online);
  // The online sale alone: 2.100 less 0.100 tax is 2.000, and less 0.800 cost is the 1.200 of
  // profit on the next tile.
  EXPECT_EQ(tileValue(screen, "netSalesTile"), "OMR 2.000");
  EXPECT_EQ(tileValue(screen, "netProfitTile"), "OMR 1.200");
  EXPECT_EQ(tileValue(screen, "taxPayableTile"), "OMR 0.100");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentTotal-cashValue")->text(), "OMR 0.000");
  EXPECT_EQ(f.child<QLabel>(screen, "paymentTotal-cardValue")->text(), "OMR 2.100");
  EXPECT_EQ(f.child<QLabel>(screen, "saleTypeTotal-quickValue")->text(), "OMR 0.000");
  EXPECT_EQ(f.child<QLabel>(screen, "saleTypeTotal-onlineValue")->text(), "OMR 2.100");
  // The branch-wide figures stay.
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), payable);
  EXPECT_EQ(tileValue(screen, "accountsReceivableTile"), "OMR 2.100");
  // The float of 20 plus the quick sale's 4.200. The drawer holds that money whichever sale type
  // is being looked at.
  EXPECT_EQ(tileValue(screen, "cashExpectedTile"), "OMR 24.200");
  EXPECT_EQ(tableRows(screen, "chartOfAccountsTable"), chartBefore);

  chooseView(screen, "journal");
  // The lines of the other tickets must go, while a cash movement, which has no sale type, stays.
  // That is why the opening float is looked for in the same table just below.
  for (const auto& row : tableRows(screen, "journalTable")) {
    EXPECT_EQ(row.find("Quick"), std::string::npos) << row;
    EXPECT_EQ(row.find("Drive Thru"), std::string::npos) << row;
  }
  const auto journal = tableRows(screen, "journalTable");
  EXPECT_NE(std::find(journal.begin(), journal.end(),
                      "2026-08-08 | opening | 1000 Cash on Hand | Float | OMR 20.000 | OMR 0.000"),
            journal.end());
  EXPECT_NE(std::find(journal.begin(), journal.end(),
                      "2026-08-08 | Order 1002 | 1010 Card Clearing | Online payment | OMR 2.100 "
                      "| OMR 0.000"),
            journal.end());
  chooseView(screen, "receivables");
  EXPECT_EQ(tableRows(screen, "receivablesTable").size(), 1u);  // the drive-thru, unfiltered

  chooseComboEntry(screen, "accountingFilter", QStringLiteral("All sale types"));
  // "All sale types" is an empty optional, not a sale type of its own, and the figures return to
  // those of the full day.
  EXPECT_FALSE(screen.saleTypeFilter().has_value());
  EXPECT_EQ(tileValue(screen, "netSalesTile"), "OMR 6.000");
}

TEST(AccountingScreen, CashOnHandAndExpenseDialogsMoveTheCash) {
  ScreenFixture f;
  AccountingScreen screen(f.scope());
  screen.show();

  click(screen, "addCashOnHand");
  QDialog* cash = openDialog("openingCashDialog");
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->windowTitle(), "Add Cash on Hand");
  // The note comes filled in and is left alone here, so the saved movement must carry this very
  // text.
  EXPECT_EQ(f.child<QLineEdit>(*cash, "cashNote")->text(), "Opening cash balance");
  typeInto(*cash, "cashAmount", "50");
  click(*cash, "dialogSave");
  EXPECT_FALSE(dialogOpen("openingCashDialog"));
  ASSERT_EQ(f.store().cashMovements().size(), 1u);
  EXPECT_EQ(f.store().cashMovements()[0]->note, "Opening cash balance");
  EXPECT_EQ(tileValue(screen, "cashExpectedTile"), "OMR 50.000");

  click(screen, "addExpense");
  QDialog* expense = openDialog("expenseDialog");
  ASSERT_NE(expense, nullptr);
  // The blanks around the number are deliberate: they are accepted and do not end up as an error.
  typeInto(*expense, "expenseAmount", " 12.5 ");
  typeInto(*expense, "expenseReason", "Gas");
  click(*expense, "dialogSave");
  EXPECT_FALSE(dialogOpen("expenseDialog"));
  // Cash movements are kept newest first, so index 0 is the expense and no longer the float. The
  // reason typed is stored behind the prefix "Expense: ".
  EXPECT_EQ(f.store().cashMovements()[0]->note, "Expense: Gas");
  EXPECT_EQ(tileValue(screen, "cashExpectedTile"), "OMR 37.500");
  // With no sales on the books the expense is the whole result, so the profit goes below zero: 0 -
  // 12.500. The cash tile fell by the same amount, from 50.000.
  EXPECT_EQ(tileValue(screen, "netProfitTile"), "OMR -12.500");

  // 0 records nothing and closes; Cancel changes nothing.
  click(screen, "addExpense");
  expense = openDialog("expenseDialog");
  typeInto(*expense, "expenseAmount", "0");
  click(*expense, "dialogSave");
  EXPECT_FALSE(dialogOpen("expenseDialog"));
  click(screen, "addCashOnHand");
  cash = openDialog("openingCashDialog");
  typeInto(*cash, "cashAmount", "9");
  click(*cash, "dialogCancel");
  EXPECT_FALSE(dialogOpen("openingCashDialog"));
  // Still the float and the expense: neither the zero amount nor the cancelled 9 left a movement.
  EXPECT_EQ(f.store().cashMovements().size(), 2u);
}

TEST(AccountingScreen, AnAmountThatIsNotANumberKeepsTheDialogOpen) {
  ScreenFixture f;
  // With a vendor present the bill dialog offers the list instead of asking for a new name, so its
  // missing name cannot be the error that shows up. The count of 1 at the end also proves that the
  // vendor case saved nothing.
  EXPECT_TRUE(f.store().addVendor(QStringLiteral("Fresh Farms")));
  AccountingScreen screen(f.scope());
  screen.show();
  struct Case {
    const char* chip;
    const char* dialog;
    const char* field;
    const char* text;
    const char* error;
  };
  // The comma is not taken as a decimal point, trailing words are not ignored, and "1e999" is well
  // formed but too large for a double. The error names the field by its label, which is why each
  // case carries its own text.
  const Case cases[] = {
      {"addExpense", "expenseDialog", "expenseAmount", "1,5",
       "Amount must be a number, such as 12.500."},
      {"addCashOnHand", "openingCashDialog", "cashAmount", "ten",
       "Amount must be a number, such as 12.500."},
      {"addVendor", "vendorDialog", "vendorOpeningBalance", "5 OMR",
       "Opening payable balance must be a number, such as 12.500."},
      {"addPurchaseBill", "purchaseBillDialog", "billTax", "0,5",
       "Tax / VAT must be a number, such as 12.500."},
      {"addPurchaseBill", "purchaseBillDialog", "billPaid", "1e999",
       "Paid now must be a number, such as 12.500."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    click(screen, c.chip);
    QDialog* dialog = openDialog(c.dialog);
    ASSERT_NE(dialog, nullptr);
    // Fills the other required field, so that the bad number is the sole reason for the refusal.
    if (QString::fromLatin1(c.dialog) == "vendorDialog") typeInto(*dialog, "vendorName", "Souq");
    if (QString::fromLatin1(c.dialog) == "purchaseBillDialog") {
      typeInto(*dialog, "billSubtotal", "10");
    }
    typeInto(*dialog, c.field, c.text);
    click(*dialog, "dialogSave");
    // Ends the test if the dialog has closed, because the lines after it go on using the pointer.
    ASSERT_TRUE(dialogOpen(c.dialog));
    auto* error = f.child<QLabel>(*dialog, "dialogError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), c.error);
    // A refusal must leave what was typed, so the user can correct it, and mark the field through
    // its "error" property.
    EXPECT_EQ(f.child<QLineEdit>(*dialog, c.field)->text(), c.text);
    EXPECT_TRUE(f.child<QLineEdit>(*dialog, c.field)->property("error").toBool());
    // Closes the dialog before the next case clicks its button; the events are processed so that
    // the next openDialog meets no leftover of this one.
    dialog->reject();
    QApplication::processEvents();
  }
  EXPECT_TRUE(f.store().cashMovements().empty());
  EXPECT_EQ(f.store().vendors().size(), 1u);
  EXPECT_TRUE(f.store().purchaseBills().empty());
}

TEST(AccountingScreen, VendorDialogAddsAndEdits) {
  ScreenFixture f;
  AccountingScreen screen(f.scope());
  screen.show();
  chooseView(screen, "purchases");

  click(screen, "addVendor");
  QDialog* dialog = openDialog("vendorDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Add vendor");
  // A new vendor starts active, so the switch is offered when editing and is absent here.
  EXPECT_EQ(dialog->findChild<QCheckBox*>("vendorActive"), nullptr);
  click(*dialog, "dialogSave");  // no name
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(), "Vendor name is required.");
  EXPECT_TRUE(f.store().vendors().empty());
  typeInto(*dialog, "vendorName", "  Fresh Farms ");
  typeInto(*dialog, "vendorPhone", " 9123 ");
  typeInto(*dialog, "vendorOpeningBalance", "20");
  click(*dialog, "dialogSave");
  EXPECT_FALSE(dialogOpen("vendorDialog"));
  ASSERT_EQ(f.store().vendors().size(), 1u);
  // Held on to through the edit below: the later checks read the new name and state from this same
  // pointer, so saving has to change the vendor in a way this record shows.
  const auto vendor = f.store().vendors()[0];
  EXPECT_EQ(vendor->name, "Fresh Farms");
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 20.000");
  // Tiles are named after the vendor's id and not its name, so renaming the vendor below does not
  // change the tile's name.
  QWidget* tile = f.child<QWidget>(screen, "vendorTile-" + vendor->id);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(f.child<QLabel>(*tile, "vendorSubtitle")->text(), "9123 - OMR 20.000 payable");
  EXPECT_EQ(f.child<QLabel>(*tile, "vendorState")->text(), "Active");
  EXPECT_EQ(f.child<QToolButton>(*tile, "editVendor")->toolTip(), "Edit vendor");
  EXPECT_EQ(f.child<QToolButton>(*tile, "deactivateVendor")->toolTip(), "Deactivate vendor");

  click(*tile, "editVendor");
  dialog = openDialog("vendorDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Edit vendor");
  // Money comes back into the field with three decimals, although "20" was typed.
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "vendorOpeningBalance")->text(), "20.000");
  auto* active = f.child<QCheckBox>(*dialog, "vendorActive");
  ASSERT_NE(active, nullptr);
  EXPECT_TRUE(active->isChecked());
  EXPECT_NE(qobject_cast<ui::SwitchButton*>(active), nullptr);  // a switch, as every on/off
  typeInto(*dialog, "vendorName", "Farms & Co");
  // An emptied opening balance counts as zero, not as an error, and the payable tile drops from
  // 20.000 to 0.000.
  typeInto(*dialog, "vendorOpeningBalance", "");
  active->click();
  click(*dialog, "dialogSave");
  EXPECT_FALSE(dialogOpen("vendorDialog"));
  EXPECT_EQ(vendor->name, "Farms & Co");
  EXPECT_FALSE(vendor->active);
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 0.000");
  // Read through the tile found before the edit, so the screen has to update that tile and may not
  // replace it with a new one.
  EXPECT_EQ(f.child<QLabel>(*tile, "vendorState")->text(), "Inactive");
  EXPECT_FALSE(f.child<QToolButton>(*tile, "deactivateVendor")->isEnabled());
}

TEST(AccountingScreen, PurchaseBillDialog) {
  ScreenFixture f;
  AccountingScreen screen(f.scope());
  screen.show();
  chooseView(screen, "purchases");

  // Without vendors the dialog asks for a new one's name.
  click(screen, "addPurchaseBill");
  QDialog* dialog = openDialog("purchaseBillDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QComboBox*>("billVendor"), nullptr);
  // The suggested number counts on from the bills already there: PB-1 with none, PB-2 once one is
  // saved.
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billNumber")->text(), "PB-1");
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billDate")->text(), "2026-08-08");
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billDueDate")->text(), "2026-08-08");
  // With the subtotal filled in, the missing vendor name is the one thing left to refuse.
  typeInto(*dialog, "billSubtotal", "100");
  click(*dialog, "dialogSave");
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(), "Vendor name is required.");
  EXPECT_TRUE(f.store().vendors().empty());

  // A cleared bill date is refused and the fields stay.
  typeInto(*dialog, "billNewVendor", "Souq");
  typeInto(*dialog, "billDate", "");
  click(*dialog, "dialogSave");
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(),
            "Enter a valid bill date and subtotal.");
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billSubtotal")->text(), "100");
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billNewVendor")->text(), "Souq");
  // Has the shape of a date but no such day exists, and it gets a refusal of its own, unlike the
  // blank field above.
  typeInto(*dialog, "billDate", "2026-02-30");
  click(*dialog, "dialogSave");
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(), books::kNoSuchDateRefusal);
  // The name "Souq" was already filled in for both refused saves, yet no vendor may be left behind
  // by a bill that was not saved.
  EXPECT_TRUE(f.store().vendors().empty());

  // The vendor is created first, then its bill; a due date that is no date falls on the bill
  // date.
  typeInto(*dialog, "billDate", "2026-08-01");
  typeInto(*dialog, "billDueDate", "soon");
  typeInto(*dialog, "billTax", "5");
  typeInto(*dialog, "billPaid", "40");
  click(*dialog, "dialogSave");
  EXPECT_FALSE(dialogOpen("purchaseBillDialog"));
  ASSERT_EQ(f.store().vendors().size(), 1u);
  ASSERT_EQ(f.store().purchaseBills().size(), 1u);
  const auto bill = f.store().purchaseBills()[0];
  EXPECT_EQ(bill->vendorId, f.store().vendors()[0]->id);
  EXPECT_EQ(bill->billNo, "PB-1");
  EXPECT_EQ(bill->dueDate, bill->billDate);
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 65.000");
  // Nothing was put in the drawer first, so paying 40 takes the expected cash below zero. What
  // stays owed is 100 + 5 - 40 = 65.000.
  EXPECT_EQ(tileValue(screen, "cashExpectedTile"), "OMR -40.000");
  EXPECT_EQ(tableRows(screen, "purchaseBillsTable"),
            (std::vector<std::string>{"PB-1 | Souq | 2026-08-01 | 2026-08-01 | OMR 105.000 | "
                                      "OMR 40.000 | OMR 65.000 | Partial | Pay"}));

  // With a vendor the dialog offers the list and numbers the next bill.
  click(screen, "addPurchaseBill");
  dialog = openDialog("purchaseBillDialog");
  ASSERT_NE(dialog, nullptr);
  auto* vendors = f.child<QComboBox>(*dialog, "billVendor");
  ASSERT_NE(vendors, nullptr);
  EXPECT_EQ(vendors->currentText(), "Souq");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("billNewVendor"), nullptr);
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "billNumber")->text(), "PB-2");
  // Zero is a number, but a bill needs a subtotal above it. This is the same refusal as for a
  // missing date, not the one for text that is not a number.
  typeInto(*dialog, "billSubtotal", "0");
  click(*dialog, "dialogSave");
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(),
            "Enter a valid bill date and subtotal.");
  typeInto(*dialog, "billSubtotal", "8");
  typeInto(*dialog, "billDueDate", "");
  click(*dialog, "dialogSave");
  EXPECT_FALSE(dialogOpen("purchaseBillDialog"));
  ASSERT_EQ(f.store().purchaseBills().size(), 2u);
  EXPECT_EQ(f.store().purchaseBills()[0]->dueDate, f.store().purchaseBills()[0]->billDate);
  EXPECT_EQ(f.store().vendors().size(), 1u);
  // The second bill adds its 8.000, without tax and with nothing paid, to the 65.000 still open on
  // the first.
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 73.000");
}

// Clicks the "Pay" cell of a bill's row.
void clickPay(QWidget& screen, int row) {
  auto* view = ScreenFixture::child<ui::RecordTableView>(screen, "purchaseBillsTable");
  // An ASSERT in a helper leaves the helper only; the calling test goes on and fails at its own
  // check that the dialog opened.
  ASSERT_NE(view, nullptr);
  // Column 8 is the last one and holds the button; the status is in column 7 and the balance in
  // column 6.
  const QModelIndex index = view->model()->index(row, 8);
  // The click goes to a point in the viewport, so the cell has to be scrolled into it first or the
  // point would lie outside.
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  QApplication::processEvents();
}

TEST(AccountingScreen, PayBillDialogPaysTheBalance) {
  ScreenFixture f;
  auto vendor = f.store().addVendor(QStringLiteral("Fresh Farms")).value();
  auto bill = f.store()
                  .addPurchaseBill(f.store().now(), QStringLiteral("B-7"), std::nullopt, QString(),
                                   vendor, 3, 10, 0.5)
                  .value();
  AccountingScreen screen(f.scope());
  // A fixed size gives the table a known layout, which clickPay needs since it clicks at
  // coordinates.
  screen.resize(1366, 768);
  screen.show();
  chooseView(screen, "purchases");
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 7.500");

  clickPay(screen, 0);
  QDialog* dialog = openDialog("payBillDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Pay B-7");
  // The amount starts as the full balance: 10 + 0.5 - 3 already paid = 7.500.
  EXPECT_EQ(f.child<QLineEdit>(*dialog, "payAmount")->text(), "7.500");
  EXPECT_EQ(f.child<QLabel>(*dialog, "payBalanceCaption")->text(), "Balance OMR 7.500");
  click(*dialog, "dialogCancel");
  EXPECT_FALSE(dialogOpen("payBillDialog"));
  // The lambda opens the dialog anew for the screenshots. This has to come before the payment,
  // because the button of a settled bill no longer opens it.
  saveDialogScreenshots(f, screen, "payBillDialog", "accounting_pay_bill_dialog",
                        [&] { clickPay(screen, 0); });

  clickPay(screen, 0);
  dialog = openDialog("payBillDialog");
  // More than is owed on purpose. The payment is held to the balance, so the bill's paid amount
  // becomes 3 + 7.5 = 10.5 and the cash movement is 7.5, not 50.
  typeInto(*dialog, "payAmount", "50");
  typeInto(*dialog, "payNote", " cash ");
  click(*dialog, "dialogPay");
  EXPECT_FALSE(dialogOpen("payBillDialog"));
  EXPECT_DOUBLE_EQ(bill->paid, 10.5);
  // The stored note is put together from the vendor, the bill number and the typed note, whose
  // outer blanks are gone.
  EXPECT_EQ(f.store().cashMovements()[0]->note, "Vendor payment: Fresh Farms - B-7 - cash");
  EXPECT_DOUBLE_EQ(f.store().cashMovements()[0]->amount, 7.5);
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 0.000");
  auto* model = tableModel(screen, "purchaseBillsTable");
  EXPECT_EQ(model->cellText(0, 7), "Paid");
  EXPECT_FALSE(model->cellEnabled(0, 8));
  clickPay(screen, 0);  // a settled bill's button does nothing
  EXPECT_FALSE(dialogOpen("payBillDialog"));
}

TEST(AccountingScreen, ADialogClosesWhenTheStoreIsReplaced) {
  ScreenFixture f;
  auto vendor = f.store().addVendor(QStringLiteral("Fresh Farms")).value();
  EXPECT_TRUE(f.store().addPurchaseBill(f.store().now(), QStringLiteral("B-7"), std::nullopt,
                                        QString(), vendor, 0, 10, 0));
  AccountingScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  chooseView(screen, "purchases");
  clickPay(screen, 0);
  ASSERT_TRUE(dialogOpen("payBillDialog"));
  // The open dialog belongs to a bill of the old store. The new store shares the fixture's clock,
  // so the time does not jump along with the data.
  f.replaceStore(
      store::InMemoryPosStore::seeded({.clock = f.clock, .ids = nullptr, .random = nullptr}));
  EXPECT_FALSE(dialogOpen("payBillDialog"));
  // The new store has no movements, which shows that closing the dialog did not pay anything into
  // it.
  EXPECT_TRUE(f.store().cashMovements().empty());
  EXPECT_TRUE(f.child<QLabel>(screen, "purchaseBillsEmpty")->isVisible());
  EXPECT_EQ(tileValue(screen, "accountsPayableTile"), "OMR 0.000");
}

TEST(AccountingScreen, BillStatusAtTheEdges) {
  ScreenFixture f;
  auto vendor = f.store().addVendor(QStringLiteral("Fresh Farms")).value();
  // Balances 0.001 (paid), 0.002 with nothing paid (unpaid), 5 of 10 paid (partial).
  EXPECT_TRUE(f.store().addPurchaseBill(at(8, 1, 9, 0), QStringLiteral("A"), std::nullopt,
                                        QString(), vendor, 9.999, 10, 0));
  EXPECT_TRUE(f.store().addPurchaseBill(at(8, 2, 9, 0), QStringLiteral("B"), std::nullopt,
                                        QString(), vendor, 0, 0.002, 0));
  EXPECT_TRUE(f.store().addPurchaseBill(at(8, 3, 9, 0), QStringLiteral("C"), std::nullopt,
                                        QString(), vendor, 5, 10, 0));
  AccountingScreen screen(f.scope());
  chooseView(screen, "purchases");
  auto* model = tableModel(screen, "purchaseBillsTable");
  ASSERT_EQ(model->rowCount(), 3);
  // Newest bill date first.
  EXPECT_EQ(model->cellText(0, 0), "C");
  EXPECT_EQ(model->cellText(0, 7), "Partial");
  EXPECT_EQ(model->cellColor(0, 7), QColor(0xFFFB8C00));
  EXPECT_TRUE(model->cellEnabled(0, 8));
  // A balance of 0.002 is still owed, while 0.001 counts as settled, so the limit lies between the
  // two. The button follows the same limit.
  EXPECT_EQ(model->cellText(1, 7), "Unpaid");
  EXPECT_EQ(model->cellColor(1, 7), QColor(0xFFE53935));
  EXPECT_TRUE(model->cellEnabled(1, 8));
  EXPECT_EQ(model->cellText(2, 7), "Paid");
  EXPECT_EQ(model->cellColor(2, 7), QColor(0xFF43A047));
  EXPECT_FALSE(model->cellEnabled(2, 8));
  // A bill that counts as paid still shows its remaining 0.001 instead of a rounded zero.
  EXPECT_EQ(model->cellText(2, 6), "OMR 0.001");
  f.saveScreenshots(screen, "accounting_purchases");
  saveScreenshotsShowing(f, screen, "accountsViewSelector", "accounting_purchases_tables");
}

TEST(AccountingScreen, VendorWithUnpaidBillsStaysActive) {
  ScreenFixture f;
  auto vendor = f.store().addVendor(QStringLiteral("Fresh Farms")).value();
  auto bill = f.store()
                  .addPurchaseBill(f.store().now(), QStringLiteral("B-1"), std::nullopt, QString(),
                                   vendor, 0, 10, 0)
                  .value();
  AccountingScreen screen(f.scope());
  screen.show();
  chooseView(screen, "purchases");
  QWidget* tile = f.child<QWidget>(screen, "vendorTile-" + vendor->id);
  ASSERT_NE(tile, nullptr);
  click(*tile, "deactivateVendor");
  // The refusal is told in the snack bar, which is looked up from the screen's window and not
  // among the vendor tile's children.
  EXPECT_TRUE(vendor->active);
  auto* snack = screen.window()->findChild<QLabel*>("snackBar");
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->text(), "Vendor has unpaid bills and cannot be deactivated.");

  // The dialog's switch is held to the same test.
  click(*tile, "editVendor");
  QDialog* dialog = openDialog("vendorDialog");
  ASSERT_NE(dialog, nullptr);
  f.child<QCheckBox>(*dialog, "vendorActive")->click();
  click(*dialog, "dialogSave");
  // The dialog stays open on a refusal, so it has to be rejected by hand before the tile is used
  // again.
  EXPECT_TRUE(dialogOpen("vendorDialog"));
  EXPECT_EQ(f.child<QLabel>(*dialog, "dialogError")->text(),
            "Vendor has unpaid bills and cannot be deactivated.");
  EXPECT_TRUE(vendor->active);
  dialog->reject();

  // Pays the full 10 directly in the store. The same button that was refused above must now work,
  // so the test looks at the bills as they are and not at the earlier answer.
  EXPECT_TRUE(f.store().payPurchaseBill(bill, QString(), 10));
  click(*tile, "deactivateVendor");
  EXPECT_FALSE(vendor->active);
}

TEST(AccountingScreen, ProfitAndLossView) {
  ScreenFixture f;
  TradingDay day(f);
  // Noon puts the expense after the day's sales. The clock is then set back to the fixture's start
  // before the screen opens.
  f.clock->set(at(8, 8, 12, 0));
  EXPECT_TRUE(f.store().addExpense(QStringLiteral("Gas"), 1));
  f.clock->set(ScreenFixture::start());
  AccountingScreen screen(f.scope());
  chooseView(screen, "profitLoss");
  EXPECT_EQ(screen.profitLossRange(), models::ProfitLossRange::oneYear);
  EXPECT_TRUE(f.child<QComboBox>(screen, "profitLossRange")->currentText().endsWith("1 year"));
  EXPECT_EQ(f.child<QLabel>(screen, "plRevenueValue")->text(), "OMR 6.000");
  EXPECT_EQ(f.child<QLabel>(screen, "plCostValue")->text(), "OMR 2.400");
  EXPECT_EQ(f.child<QLabel>(screen, "plGrossProfitValue")->text(), "OMR 3.600");
  EXPECT_EQ(f.child<QLabel>(screen, "plExpensesValue")->text(), "OMR 1.000");
  // 6.000 revenue - 2.400 cost leaves 3.600 gross, and the expense of 1.000 brings it to 2.600.
  EXPECT_EQ(f.child<QLabel>(screen, "plNetProfitValue")->text(), "OMR 2.600");
  // Under the figures, the one sentence of what they count beside the journal.
  auto* basis = f.child<QLabel>(screen, "plBasisNote");
  ASSERT_NE(basis, nullptr);
  // Ties the label to the text of the books module, so the two cannot drift apart; the check after
  // it pins how that text begins.
  EXPECT_EQ(basis->text(), books::profitLossBasisText());
  EXPECT_TRUE(
      basis->text().startsWith("This P&L counts each paid ticket in the month of its first"));
  auto trend = tableRows(screen, "monthlyTrendTable");
  // A year is twelve calendar months with the current one last: 9/2025 to 8/2026. Months without
  // sales keep a row of zeros.
  ASSERT_EQ(trend.size(), 12u);
  EXPECT_EQ(trend.front(), "9/2025 | OMR 0.000 | OMR 0.000 | OMR 0.000 | OMR 0.000");
  EXPECT_EQ(trend.back(), "8/2026 | OMR 6.000 | OMR 2.400 | OMR 1.000 | OMR 2.600");

  chooseComboEntry(screen, "profitLossRange", QStringLiteral("3 months"));
  EXPECT_EQ(screen.profitLossRange(), models::ProfitLossRange::threeMonths);
  trend = tableRows(screen, "monthlyTrendTable");
  ASSERT_EQ(trend.size(), 3u);
  // Three months ending in 8/2026 start at 6/2026, so the current month counts as one of the
  // three.
  EXPECT_EQ(trend.front().substr(0, 6), "6/2026");
  f.saveScreenshots(screen, "accounting_profit_loss");
  saveScreenshotsShowing(f, screen, "accountsViewSelector", "accounting_profit_loss_tables");
}

TEST(AccountingScreen, CloseChecklistAndPrintedSummary) {
  ScreenFixture f;
  TradingDay day(f);
  AccountingScreen screen(f.scope());
  screen.show();
  chooseView(screen, "close");
  auto* progress = f.child<QProgressBar>(screen, "closeProgress");
  for (int i = 0; i < 5; ++i) {
    auto* check = f.child<QCheckBox>(screen, QStringLiteral("closeCheck%1").arg(i));
    EXPECT_EQ(check->text(), AccountingScreen::closeChecklist()[i]);
    check->click();
  }
  EXPECT_EQ(screen.tickedCloseItems().size(), 5u);
  EXPECT_EQ(progress->value(), progress->maximum());
  // A second click takes the tick back: the bar falls from 5 to 4, and the index 2 leaves the set
  // while the others stay.
  f.child<QCheckBox>(screen, "closeCheck2")->click();
  EXPECT_EQ(progress->value(), 4);
  EXPECT_EQ(screen.tickedCloseItems(), (std::set<int>{0, 1, 3, 4}));
  f.saveScreenshots(screen, "accounting_close");

  // A screen opened afresh starts with the overview and no ticks.
  AccountingScreen again(f.scope());
  EXPECT_EQ(again.view(), AccountingScreen::View::overview);
  EXPECT_TRUE(again.tickedCloseItems().empty());

  // Counted beforehand, because the test is about the one job added by the button. Print jobs are
  // kept newest first, so that job is then at the front.
  const auto jobs = f.store().printJobs().size();
  click(screen, "printAccounting");
  ASSERT_EQ(f.store().printJobs().size(), jobs + 1);
  const auto& job = f.store().printJobs().front();
  EXPECT_EQ(job->title, "Accounting Report");
  // The printed lines are the figures of the day: net 6.000 less cost 2.400 gives 3.600, and the
  // unpaid drive-thru is the 2.100 of AR.
  EXPECT_EQ(job->content, "Net 6.000\nVAT 0.300\nCOGS 2.400\nProfit 3.600\nAP 0.000\nAR 2.100");
}

TEST(AccountingScreen, JournalRowsChangeInPlace) {
  ScreenFixture f;
  TradingDay day(f);
  AccountingScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  chooseView(screen, "journal");
  auto* view = f.child<ui::RecordTableView>(screen, "journalTable");
  auto* model = view->recordModel();
  const int before = model->rowCount();
  ASSERT_GT(before, 5);
  view->selectRow(4);
  // Account and description together stand for the row, so the test can tell afterwards whether
  // the same line is still selected.
  const QString selected = model->cellText(4, 2) + model->cellText(4, 3);
  // Both spies are created after the table is filled, so they count nothing but the effect of the
  // expense.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);

  // An expense later in the day: two new lines at the top, the rest stay where they were.
  f.clock->set(at(8, 8, 23, 0));
  EXPECT_TRUE(f.store().addExpense(QStringLiteral("Gas"), 3));
  ScreenFixture::settle();
  EXPECT_EQ(model->rowCount(), before + 2);
  // A reset would give the right rows too, but would lose the selection and the scroll position;
  // the two lines must arrive in a single insertion.
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserts.count(), 1);
  EXPECT_EQ(model->cellText(0, 2), "6000 Operating Expenses");
  EXPECT_EQ(model->cellText(1, 2), "1000 Cash on Hand");
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  // The selection moves with its line: row 4 plus the two lines inserted above it is row 6.
  EXPECT_EQ(rows[0].row(), 6);
  EXPECT_EQ(model->cellText(6, 2) + model->cellText(6, 3), selected);

  chooseView(screen, "ledger");
  const auto ledger = tableRows(screen, "ledgerTable");
  ASSERT_EQ(ledger.size(), static_cast<std::size_t>(before + 2));
  // Looks at the first two rows only, since the order of the pair within the ledger is not fixed
  // here. The range ends at the third row, so that position means not found.
  EXPECT_NE(std::find(ledger.begin(), ledger.begin() + 2,
                      "6000 Operating Expenses | 2026-08-08 | cashOut | OMR 3.000 | OMR 0.000 | "
                      "OMR 3.000"),
            ledger.begin() + 2);
}

}  // namespace
