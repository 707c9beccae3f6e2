/*
 * Drives the inventory screen with simulated clicks and keys over an in-memory store, then checks
 * both what the store recorded and what the screen shows. The helpers open a dialog, fill it and
 * save, then hand back the dialog if it is still open, so null stands for an accepted entry and
 * non-null for a refusal whose message can be read. Reads of the table, list and tiles first let
 * pending refreshes run, since the widgets catch up with the store later. Every test gets its own
 * store and screen, so no stock or cash carries over.
 */
#include "ui/screens/inventory_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTest>

#include "back_office_test_support.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/widgets/summary_tile.h"
#include "ui/widgets/switch_tile.h"

namespace {

using backoffice_test::openDialog;
using backoffice_test::save;
using backoffice_test::typeInto;
using models::StockMovementType;
using testsupport::ScreenFixture;
using Action = ui::InventoryScreen::RowAction;

class InventoryScreenTest : public ::testing::Test {
 protected:
  // The screen must be on show before a test starts: the helpers click at cell rectangles, and
  // isVisible() is true only when the parents are shown too.
  void SetUp() override { backoffice_test::showAtCounterSize(screen); }

  store::InMemoryPosStore& store() { return f.store(); }
  // The screen's parts, once the refreshes of the last store changes have run.
  QTableView* table() {
    ScreenFixture::settle();
    return ScreenFixture::child<QTableView>(screen, "inventoryTable");
  }
  QListView* movements() {
    ScreenFixture::settle();
    return ScreenFixture::child<QListView>(screen, "stockMovementsList");
  }
  // Goes through table(), so each call settles the screen again and a check placed right after a
  // store change reads the new text.
  QString cell(int row, int column) {
    return table()->model()->index(row, column).data().toString();
  }
  QString tile(const char* name) {
    ScreenFixture::settle();
    return ScreenFixture::child<ui::SummaryTile>(screen, QString::fromLatin1(name))->value();
  }
  // The movement list as it reads: title | subtitle | value, newest first.
  QStringList movementLines() {
    // The three texts come from custom item roles, not the display role, so a change of role
    // numbers in the list's model has to be repeated here.
    QStringList lines;
    auto* model = movements()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex i = model->index(row, 0);
      lines.append(i.data(Qt::UserRole + 2).toString() + " | " +
                   i.data(Qt::UserRole + 3).toString() + " | " +
                   i.data(Qt::UserRole + 4).toString());
    }
    return lines;
  }

  // Null has two causes: the entry was accepted, or the dialog never opened. The second also
  // records a failure, so a test that expects null cannot pass by mistake.
  ui::FormDialog* addItem(const QString& name, int unitIndex, const QString& onHand,
                          const QString& reorderAt, const QString& cost) {
    QTest::mouseClick(ScreenFixture::child<QPushButton>(screen, "addStockItem"), Qt::LeftButton);
    ui::FormDialog* dialog = openDialog(screen, "addStockItemDialog");
    if (!dialog) {
      ADD_FAILURE() << "no add-item dialog";
      return nullptr;
    }
    typeInto(*dialog, "itemName", name);
    // The unit is chosen by its position in the box. The tests rely on 0 for each, 1 for kg and 2
    // for litre, so reordering the entries breaks them.
    ScreenFixture::child<QComboBox>(*dialog, "unit")->setCurrentIndex(unitIndex);
    typeInto(*dialog, "onHand", onHand);
    typeInto(*dialog, "reorderAt", reorderAt);
    typeInto(*dialog, "cost", cost);
    save(*dialog);
    return openDialog(screen, "addStockItemDialog");  // still open after a refusal
  }

  // The action buttons are found by geometry: the cell's rectangle, the action and the layout
  // direction give the button's place, which moves when the layout is mirrored.
  ui::FormDialog* openMovement(int row, Action action) {
    QTableView* view = table();
    const QRect cellRect =
        view->visualRect(view->model()->index(row, ui::InventoryScreen::kActionsColumn));
    const QRect button =
        ui::InventoryScreen::actionButtonRect(cellRect, action, view->layoutDirection());
    // visualRect() works in viewport coordinates, so the click goes to the viewport and not to the
    // view itself. The row has to be scrolled into sight for it to land.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    return openDialog(screen, "stockMovementDialog");
  }

  // Opens the movement dialog, types and saves; the dialog when it stayed open.
  ui::FormDialog* record(int row, Action action, const QString& quantity,
                         std::optional<QString> cost, const QString& note) {
    ui::FormDialog* dialog = openMovement(row, action);
    if (!dialog) {
      ADD_FAILURE() << "no movement dialog";
      return nullptr;
    }
    typeInto(*dialog, "quantity", quantity);
    // No value leaves the cost that the dialog filled in, while an empty string clears the field.
    // The two are separate cases, and the tests use both.
    if (cost) typeInto(*dialog, "cost", *cost);
    typeInto(*dialog, "note", note);
    save(*dialog);
    return openDialog(screen, "stockMovementDialog");
  }

  // Clicks the reorder cell in column 2 to open its editor and types over the old level. The
  // ASSERT inside ends this helper only; the calling test goes on to its next check.
  void submitReorder(int row, const QString& text, bool enter = true) {
    QTableView* view = table();
    const QModelIndex index = view->model()->index(row, 2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QLineEdit* editor = nullptr;  // closed editors wait for their deletion
    for (auto* e : view->findChildren<QLineEdit*>("reorderEditor")) {
      if (e->isVisible()) editor = e;
    }
    ASSERT_NE(editor, nullptr);
    // Selecting first makes the typed text replace the old level; otherwise the keys would be
    // added to what the field already holds.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    if (enter) {
      QTest::keyClick(editor, Qt::Key_Return);
    } else {
      // Leaving the field for another cell.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                        view->visualRect(view->model()->index(row, 0)).center());
    }
    // Lets the events queued by the key or click run, so the editor's closing is dealt with before
    // the caller looks at the store.
    QApplication::processEvents();
  }

  // The fixture has to stay above the screen: members are built in this order and destroyed in
  // reverse, so the scope handed to the screen comes from a fixture that outlives it.
  ScreenFixture f;
  ui::InventoryScreen screen{f.scope()};
};

TEST_F(InventoryScreenTest, StockBoughtAdjustedWastedAndTransferredWithTheirMovementsAndCash) {
  // The blanks around the name are there on purpose: the stored name below must come out without
  // them.
  ASSERT_EQ(addItem("  Flour ", 1, "10", "4", "0.5"), nullptr);
  ASSERT_EQ(store().inventory().size(), 1u);
  const auto flour = store().inventory().front();
  EXPECT_EQ(flour->name, "Flour");
  EXPECT_EQ(flour->unit, models::InventoryUnit::kg);
  EXPECT_EQ(flour->branchId, "branch-main");
  EXPECT_EQ(flour->onHand, 10);
  EXPECT_EQ(flour->reorderAt, 4);
  EXPECT_EQ(flour->lastCost, 0.5);
  // The first quantity is paid from the drawer and is no stock movement.
  ASSERT_EQ(store().cashMovements().size(), 1u);
  EXPECT_EQ(store().cashMovements().front()->note, "Initial stock purchase: Flour");
  // 10 kg at 0.5 each makes 5.0.
  EXPECT_EQ(store().cashMovements().front()->amount, 5.0);
  EXPECT_TRUE(store().stockMovements().empty());
  EXPECT_EQ(cell(0, 0), "Flour");
  EXPECT_EQ(cell(0, 1), "10.0 kg");
  EXPECT_EQ(cell(0, 2), "4.0");
  EXPECT_EQ(cell(0, 3), "0.500");
  EXPECT_EQ(cell(0, 4), "OK");

  // Bought: the dialog offers the last cost, and the cost becomes the item's.
  ui::FormDialog* dialog = openMovement(0, Action::purchase);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "purchase - Flour");
  // The item's last cost of 0.5 is offered with three decimals, while the quantity starts empty
  // and has to be typed.
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "cost")->text(), "0.500");
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "quantity")->text(), "");
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "note")->accessibleName(), "Supplier / note");
  backoffice_test::saveDialogScreenshots(f, *dialog, "inventory_purchase_dialog", 460);
  typeInto(*dialog, "quantity", "5");
  typeInto(*dialog, "cost", "2");
  typeInto(*dialog, "note", " Miller ");
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "stockMovementDialog"), nullptr);
  EXPECT_EQ(flour->onHand, 15);
  // The new cost replaces the old one and is not averaged: 10 at 0.5 and 5 at 2 would average 1.0,
  // but 2.0 is stored.
  EXPECT_EQ(flour->lastCost, 2.0);
  ASSERT_EQ(store().cashMovements().size(), 2u);
  // Cash movements are read newest first, so front() is now this purchase of 5 x 2 = 10 and no
  // longer the initial stock.
  EXPECT_EQ(store().cashMovements().front()->type, models::CashMovementType::cashOut);
  EXPECT_EQ(store().cashMovements().front()->amount, 10.0);
  EXPECT_EQ(store().cashMovements().front()->note, "Stock purchase: Flour - Miller");

  // Adjusted: a cleared cost takes the last cost; no cash moves.
  EXPECT_EQ(record(0, Action::adjust, "3", QString(), ""), nullptr);
  // Wasted, with its reason.
  dialog = openMovement(0, Action::waste);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "waste - Flour");
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "note")->accessibleName(), "Waste reason");
  // Closed without saving. The count of five movements further down also shows that this dialog
  // left no record.
  dialog->reject();
  EXPECT_EQ(record(0, Action::waste, "2", std::nullopt, "burnt"), nullptr);
  // Transferred: the screen has no action for it; the store records it and the list shows it.
  EXPECT_TRUE(
      store().addStockMovement(flour, "To Souq branch", StockMovementType::transfer, 1, 2.0));
  // A count that comes out lower is an adjustment with a negative quantity.
  EXPECT_EQ(record(0, Action::adjust, "-2", std::nullopt, "recount"), nullptr);

  EXPECT_EQ(flour->onHand, 15 + 3 - 2 - 1 - 2);
  EXPECT_EQ(store().cashMovements().size(), 2u);  // only the purchases pay from the drawer
  ASSERT_EQ(store().stockMovements().size(), 5u);
  // With the newest at index 0, the order is recount, transfer, waste, adjustment, purchase, so
  // index 3 is the adjustment of 3. Its unit cost of 2.0 is the last cost, taken because the field
  // was cleared.
  const auto& adjusted = *store().stockMovements()[3];
  EXPECT_EQ(adjusted.type, StockMovementType::adjustmentIn);
  EXPECT_EQ(adjusted.quantity, 3);
  EXPECT_EQ(adjusted.unitCost, 2.0);
  EXPECT_EQ(store().stockMovements()[0]->type, StockMovementType::adjustmentIn);
  EXPECT_EQ(store().stockMovements()[0]->quantity, -2);
  // Waste and transfer are entered as positive amounts and listed as negative, while an adjustment
  // keeps the sign typed. The last number is quantity times unit cost, as in -2 x 2.000 = -4.000,
  // and an empty note still leaves its dash.
  EXPECT_EQ(movementLines(), (QStringList{
                                 "Flour - adjustmentIn | -2.00 x 2.000 - recount | -4.000",
                                 "Flour - transfer | -1.00 x 2.000 - To Souq branch | -2.000",
                                 "Flour - waste | -2.00 x 2.000 - burnt | -4.000",
                                 "Flour - adjustmentIn | 3.00 x 2.000 -  | 6.000",
                                 "Flour - purchase | 5.00 x 2.000 - Miller | 10.000",
                             }));
  EXPECT_TRUE(movements()->isVisible());
  EXPECT_FALSE(ScreenFixture::child<QWidget>(screen, "noStockMovements")->isVisible());
  EXPECT_EQ(cell(0, 1), "13.0 kg");
  EXPECT_EQ(cell(0, 3), "2.000");

  // Milk has 2 on hand and a level of 2, which already counts as low. Flour, with 13 against a
  // level of 4, does not, so the low-stock tile shows 1 of 2 items.
  addItem("Milk", 2, "2", "2", "0.4");
  EXPECT_EQ(cell(1, 1), "2.0 litre");
  EXPECT_EQ(cell(1, 4), "Reorder");
  EXPECT_EQ(tile("inventoryItemsTile"), "2");
  EXPECT_EQ(tile("lowStockTile"), "1");
  f.saveScreenshots(screen, "inventory_with_movements");
}

TEST_F(InventoryScreenTest, QuantitiesAndCostsTheStoreRefusesStayInTheDialog) {
  EXPECT_TRUE(store().addInventoryItem("Rice", models::InventoryUnit::kg, 0, 0, 1.25));
  struct Case {
    Action action;
    QString quantity;
    std::optional<QString> cost;
    QString error;
  };
  // Text that is not a number counts as 0, so it meets the same refusal as an empty field. The two
  // cost cases carry a valid quantity, which leaves the cost as the sole reason to refuse.
  const Case cases[] = {
      {Action::purchase, "", std::nullopt, "A stock purchase needs a quantity above zero."},
      {Action::purchase, "none", std::nullopt, "A stock purchase needs a quantity above zero."},
      {Action::purchase, "-4", std::nullopt, "A stock purchase needs a quantity above zero."},
      {Action::adjust, "0", std::nullopt, "A stock adjustment needs a quantity other than zero."},
      {Action::adjust, "", std::nullopt, "A stock adjustment needs a quantity other than zero."},
      {Action::adjust, "-1e999", std::nullopt,
       "A stock adjustment needs a quantity other than zero."},  // no number: 0
      {Action::purchase, "3", "-1", "A stock cost cannot be below zero."},
      {Action::waste, "1", "-0.5", "A stock cost cannot be below zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity.toStdString());
    ui::FormDialog* dialog = record(0, c.action, c.quantity, c.cost, "");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->error(), c.error);
    EXPECT_TRUE(store().stockMovements().empty());
    // Closes the refused dialog so that the next case starts with a new one and not with the text
    // of this case.
    dialog->reject();
  }
  ui::FormDialog* dialog = record(0, Action::adjust, "0", std::nullopt, "");
  ASSERT_NE(dialog, nullptr);
  backoffice_test::saveDialogScreenshots(f, *dialog, "inventory_adjust_refused", 460);
  // Corrected in the same dialog, it saves and closes.
  typeInto(*dialog, "quantity", "2");
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "stockMovementDialog"), nullptr);
  ASSERT_EQ(store().stockMovements().size(), 1u);
  EXPECT_EQ(store().stockMovements().front()->quantity, 2);
  // No cost was typed, so 1.25 is the item's last cost as the dialog offered it.
  EXPECT_EQ(store().stockMovements().front()->unitCost, 1.25);

  // A new item below cost is refused too; empty numbers are zeros, in the unit "each".
  dialog = addItem("Salt", 0, "5", "", "-1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->error(), "A stock cost cannot be below zero.");
  typeInto(*dialog, "onHand", "");
  typeInto(*dialog, "cost", "");
  save(*dialog);
  // Rice and Salt make two, so the refused attempt added nothing. New items go to the back of this
  // list, unlike movements, which are read from the front.
  ASSERT_EQ(store().inventory().size(), 2u);
  const auto& salt = *store().inventory().back();
  EXPECT_EQ(salt.unit, models::InventoryUnit::each);
  EXPECT_EQ(salt.onHand, 0);
  EXPECT_EQ(salt.reorderAt, 0);
  EXPECT_EQ(salt.lastCost, 0);
  EXPECT_EQ(cell(1, 4), "Reorder");  // nothing on hand is at the level
}

// Someone who keeps the stock but does not handle the drawer cannot pay for stock out of it: the
// dialog says why and the drawer keeps its cash; with the drawer switch off the stock comes in.
TEST_F(InventoryScreenTest, StockIsPaidFromTheDrawerOnlyWithTheCashRight) {
  EXPECT_TRUE(store().addOpeningCash("Float", 19.175));
  const auto beef = store().addInventoryItem("Beef", models::InventoryUnit::kg, 0, 1, 3).value();
  auto keeper = std::make_shared<models::AppUser>();
  keeper->id = "user-keeper";
  keeper->name = "Keeper";
  // These rights cover orders and stock but not cash, which is what separates this user from the
  // one the other tests run as.
  keeper->rights = {"orders", "inventory"};
  store::internals(store()).setCurrentUser(keeper);

  // The cost of 1 x 500 is far above the float of 19.175, yet the message expected is the one
  // about the missing right.
  ui::FormDialog* dialog = record(0, Action::purchase, "1", "500", "");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->error(), store::InMemoryPosStore::kStockCashRightRefusal);
  // Compared with a tolerance because 19.175 has no exact binary form and a total built from such
  // amounts can differ in its last digits.
  EXPECT_NEAR(store().cashExpected(), 19.175, 1e-9);
  EXPECT_EQ(beef->onHand, 0);
  EXPECT_TRUE(store().stockMovements().empty());
  backoffice_test::saveDialogScreenshots(f, *dialog, "inventory_purchase_needs_cash_right", 460);
  dialog->reject();

  // The switch starts on, so one click turns it off. The same purchase is then accepted: stock
  // goes from 0 to 1 and the cash stays the same.
  QTest::mouseClick(ScreenFixture::child<ui::SwitchButton>(screen, "deductStockPurchases"),
                    Qt::LeftButton);
  EXPECT_EQ(record(0, Action::purchase, "1", "500", ""), nullptr);
  EXPECT_EQ(beef->onHand, 1);
  EXPECT_NEAR(store().cashExpected(), 19.175, 1e-9);
}

TEST_F(InventoryScreenTest, TheReorderFieldCommitsOnlyOnEnter) {
  EXPECT_TRUE(store().addInventoryItem("Eggs", models::InventoryUnit::pack, 6, 6, 1));
  EXPECT_EQ(cell(0, 4), "Reorder");  // at the level counts as low
  EXPECT_EQ(tile("lowStockTile"), "1");

  // With 6 on hand, a level of 5 is no longer reached, so the status turns to OK and the tile
  // drops from 1 to 0.
  submitReorder(0, "5");
  EXPECT_EQ(store().inventory().front()->reorderAt, 5);
  EXPECT_EQ(cell(0, 4), "OK");
  EXPECT_EQ(tile("lowStockTile"), "0");

  submitReorder(0, "lots");  // no number: the level stays
  EXPECT_EQ(store().inventory().front()->reorderAt, 5);
  submitReorder(0, "-3");  // below zero: stored as 0
  EXPECT_EQ(store().inventory().front()->reorderAt, 0);
  EXPECT_EQ(cell(0, 2), "0.0");

  submitReorder(0, "9", /*enter=*/false);  // left without Enter
  EXPECT_EQ(store().inventory().front()->reorderAt, 0);
  // The cell shows the stored level again, not the 9 that was typed and abandoned.
  EXPECT_EQ(cell(0, 2), "0.0");
}

TEST_F(InventoryScreenTest, ListsFollowTheActiveBranchAndTheDrawerSwitch) {
  EXPECT_EQ(table()->model()->rowCount(), 0);
  EXPECT_EQ(tile("inventoryItemsTile"), "0");
  EXPECT_EQ(tile("lowStockTile"), "0");
  EXPECT_TRUE(ScreenFixture::child<QWidget>(screen, "noStockMovements")->isVisible());
  EXPECT_FALSE(movements()->isVisible());
  f.saveScreenshots(screen, "inventory_empty");

  const auto here = store().addInventoryItem("Beef", models::InventoryUnit::kg, 4, 1, 3).value();
  EXPECT_TRUE(store().addStockMovement(here, "", StockMovementType::waste, 1, 0));
  // Adding a branch also makes it the active one: the table is empty straight after, and the Tea
  // added next belongs to Souq.
  store().addBranch({.name = "Souq"});
  EXPECT_EQ(table()->model()->rowCount(), 0);
  EXPECT_TRUE(ScreenFixture::child<QWidget>(screen, "noStockMovements")->isVisible());
  EXPECT_TRUE(store().addInventoryItem("Tea", models::InventoryUnit::pack, 0, 0, 0));
  EXPECT_EQ(cell(0, 0), "Tea");
  ASSERT_TRUE(store().selectBranch("branch-main"));
  EXPECT_EQ(table()->model()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "Beef");
  EXPECT_EQ(movementLines().size(), 1);

  // The switch decides whether a purchase leaves the drawer.
  auto* drawer = ScreenFixture::child<ui::SwitchButton>(screen, "deductStockPurchases");
  EXPECT_TRUE(drawer->isChecked());
  QTest::mouseClick(drawer, Qt::LeftButton);
  EXPECT_FALSE(store().deductStockPurchasesFromCash());
  // Counted here and not assumed to be zero, because stock added with an opening quantity can
  // already have paid from the drawer.
  const auto cashBefore = store().cashMovements().size();
  EXPECT_EQ(record(0, Action::purchase, "2", "3", ""), nullptr);
  EXPECT_EQ(store().cashMovements().size(), cashBefore);
  // 4 at the start, less 1 wasted, plus 2 bought makes 5: the stock comes in even though no cash
  // leaves.
  EXPECT_EQ(here->onHand, 5);
  // Here the setting is changed in the store and not by a click, to check that the switch also
  // follows the store.
  store().toggleStockCashDeduction(true);
  ScreenFixture::settle();
  EXPECT_TRUE(drawer->isChecked());
}

}  // namespace
