/*
 * Builds a store from fixed records, puts it into the test's ScreenFixture and drives the floor
 * with mouse and key events. The small builders make single records, counterContents() joins them
 * by their ids, and Counter swaps the result into the fixture, signs in the first user and only
 * then creates the floor. Its helpers look widgets up by object name below the page stack and
 * settle after acting, so a test can read the outcome straight away.
 */
#pragma once

// A counter ready for service, for the floor and ticket editor tests: a hall and a terrace of
// tables, a menu with a recipe item, an item with sizes and a temperature choice, and an open
// price category, stock for the recipes, a signed-in cashier; the floor shown in the window's
// page stack, as the program shows it.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/screens/floor_screen.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/widgets/page_stack.h"

namespace countertest {

inline std::shared_ptr<models::MenuCategory> category(const char* id, const char* name,
                                                      bool fixedPrice, std::uint32_t color) {
  auto c = std::make_shared<models::MenuCategory>();
  c->id = QString::fromLatin1(id);
  c->name = QString::fromLatin1(name);
  c->fixedPrice = fixedPrice;
  c->color = color;
  return c;
}

// Takes the fields as one aggregate, so the calls below can name just those they set and leave the
// others at their defaults.
inline std::shared_ptr<models::MenuItem> item(models::MenuItemFields fields) {
  return std::make_shared<models::MenuItem>(std::move(fields));
}

// The inventory id doubles as the ingredient's name, so a recipe line reads "inv-beef" and not
// "Beef".
inline std::shared_ptr<models::MenuIngredient> ingredient(const char* inventoryId, double quantity,
                                                          double unitCost) {
  auto i = std::make_shared<models::MenuIngredient>();
  i->inventoryItemId = QString::fromLatin1(inventoryId);
  i->name = QString::fromLatin1(inventoryId);
  i->quantity = quantity;
  i->unitCost = unitCost;
  return i;
}

inline std::shared_ptr<models::MenuItemSizeOption> size(const char* id, const char* name,
                                                        double price) {
  auto s = std::make_shared<models::MenuItemSizeOption>();
  s->id = QString::fromLatin1(id);
  s->name = QString::fromLatin1(name);
  s->price = price;
  return s;
}

// The branch is fixed to branch-main, the one the locations and stock below use too; only the
// location can vary, and it is loc1 unless given.
inline std::shared_ptr<models::DiningTable> table(const char* id, const char* name,
                                                  const char* section, int seats,
                                                  const char* location = "loc1") {
  auto t = std::make_shared<models::DiningTable>();
  t->id = QString::fromLatin1(id);
  t->name = QString::fromLatin1(name);
  t->section = QString::fromLatin1(section);
  t->seats = seats;
  t->locationId = QString::fromLatin1(location);
  t->branchId = QStringLiteral("branch-main");
  return t;
}

// Records refer to each other by plain id strings: items to categories, modifier groups and stock,
// tables to locations. Nothing here checks them, so an id changed in one place has to be changed
// in the others.
inline store::StoreContents counterContents() {
  store::StoreContents c;
  // The third argument is fixedPrice; cat-open is the one category without it.
  c.categories = {category("cat-food", "Food", true, 0xFF2563EB),
                  category("cat-drinks", "Drinks", true, 0xFF059669),
                  category("cat-open", "Open Price", false, 0xFFDB2777)};
  auto hot = std::make_shared<models::ModifierOption>(
      models::ModifierOption{QStringLiteral("opt-hot"), QStringLiteral("Hot"), 0});
  auto iced = std::make_shared<models::ModifierOption>(
      models::ModifierOption{QStringLiteral("opt-iced"), QStringLiteral("Iced"), 0.2});
  auto temperature = std::make_shared<models::ModifierGroup>();
  temperature->id = QStringLiteral("grp-temp");
  temperature->name = QStringLiteral("Temperature");
  temperature->options = {hot, iced};
  c.modifierGroups = {temperature};
  // The burger's recipe comes to 0.2 × 3 = 0.6 while its own cost is 1, so a test can tell the two
  // figures apart. The coffee's small size costs the same 1.2 as the item itself. The two
  // open-price items differ in their starting price, 0 and 2.5.
  c.menuItems = {
      item({.id = QStringLiteral("menu-burger"),
            .categoryId = QStringLiteral("cat-food"),
            .name = QStringLiteral("Beef Burger"),
            .nameAr = QStringLiteral("برجر لحم"),
            .description = QStringLiteral("Grilled beef, cheddar and pickles"),
            .descriptionAr = QStringLiteral("لحم مشوي وجبن وخيار مخلل"),
            .price = 2.5,
            .cost = 1,
            .ingredients = {ingredient("inv-beef", 0.2, 3)},
            .taxRate = 0.05}),
      item({.id = QStringLiteral("menu-fries"),
            .categoryId = QStringLiteral("cat-food"),
            .name = QStringLiteral("Fries"),
            .nameAr = QStringLiteral("بطاطس"),
            .price = 0.9,
            .cost = 0.2,
            .taxRate = 0.05}),
      item({.id = QStringLiteral("menu-coffee"),
            .categoryId = QStringLiteral("cat-drinks"),
            .name = QStringLiteral("Coffee"),
            .nameAr = QStringLiteral("قهوة"),
            .description = QStringLiteral("Fresh espresso with milk"),
            .price = 1.2,
            .cost = 0.3,
            .ingredients = {ingredient("inv-milk", 0.1, 0.8)},
            .taxRate = 0.05,
            .modifierGroupIds = {QStringLiteral("grp-temp")},
            .sizeOptions = {size("s", "Small", 1.2), size("l", "Large", 1.8)}}),
      item({.id = QStringLiteral("menu-catering"),
            .categoryId = QStringLiteral("cat-open"),
            .name = QStringLiteral("Catering tray"),
            .nameAr = QStringLiteral("صينية ضيافة"),
            .price = 0,
            .cost = 0,
            .taxRate = 0}),
      item({.id = QStringLiteral("menu-cake"),
            .categoryId = QStringLiteral("cat-open"),
            .name = QStringLiteral("Cake by weight"),
            .price = 2.5,
            .cost = 0,
            .taxRate = 0}),
  };
  // The ids match those named by the burger and coffee recipes, which is what ties a sale to this
  // stock.
  auto beef = std::make_shared<models::InventoryItem>();
  beef->id = QStringLiteral("inv-beef");
  beef->name = QStringLiteral("Beef");
  beef->unit = models::InventoryUnit::kg;
  beef->branchId = QStringLiteral("branch-main");
  beef->onHand = 10;
  auto milk = std::make_shared<models::InventoryItem>();
  milk->id = QStringLiteral("inv-milk");
  milk->name = QStringLiteral("Milk");
  milk->unit = models::InventoryUnit::litre;
  milk->branchId = QStringLiteral("branch-main");
  milk->onHand = 5;
  c.inventory = {beef, milk};
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = QStringLiteral("loc1");
  location->name = QStringLiteral("Main Location");
  location->branchId = QStringLiteral("branch-main");
  auto terrace = std::make_shared<models::BusinessLocation>();
  terrace->id = QStringLiteral("loc2");
  terrace->name = QStringLiteral("Terrace");
  terrace->branchId = QStringLiteral("branch-main");
  c.locations = {location, terrace};
  // Ids and names do not run in step: table-3 is W1 and table-4 is T3. The last table is the only
  // one at loc2; the others take the default loc1.
  c.tables = {table("table-1", "T1", "Hall", 4), table("table-2", "T2", "Hall", 2),
              table("table-3", "W1", "Window", 6), table("table-4", "T3", "Hall", 1),
              table("table-5", "P1", "Patio", 4, "loc2")};
  // Counter signs in the first user of the list, so this one is the cashier in every test that
  // keeps these contents.
  auto cashier = std::make_shared<models::AppUser>();
  cashier->id = QStringLiteral("user-cashier");
  cashier->name = QStringLiteral("Mona");
  cashier->rights = {QStringLiteral("orders"), QStringLiteral("cash")};
  c.users = {cashier};
  return c;
}

// The fixture's scope over a counter store, and the floor in a window's page stack.
class Counter {
 public:
  // The contents are taken by value and moved into the store, so a test can start from
  // counterContents(), change a few records and pass the result.
  explicit Counter(testsupport::ScreenFixture& f, store::StoreContents contents = counterContents())
      : f_(f) {
    // The store has to be replaced before the floor is built, because the floor gets its scope
    // from the fixture. Sharing f.clock lets a test move the store's time through the fixture.
    f.replaceStore(std::make_unique<store::InMemoryPosStore>(
        std::move(contents),
        store::StoreServices{.clock = f.clock, .ids = nullptr, .random = nullptr}));
    // The user is set directly, with no PIN entry. Contents passed in by a test need at least one
    // user, as front() is taken unchecked.
    store::internals(store()).setCurrentUser(store().users().front());
    floor_ = new ui::FloorScreen(f.scope());
    // The floor is handed to the stack and is not deleted here; floor_ stays as a plain pointer
    // for the accessors.
    stack_ = std::make_unique<ui::PageStack>(floor_);
    stack_->resize(1366, 768);
    stack_->show();
    QApplication::processEvents();
  }

  store::InMemoryPosStore& store() { return f_.store(); }
  ui::PageStack& window() { return *stack_; }
  ui::FloorScreen& floor() { return *floor_; }
  // Asked of the floor on each call and not kept, so that no stale pointer is held once the floor
  // changes its editor.
  ui::TicketEditorScreen* editor() { return floor_->editor(); }

  void resize(int width, int height) {
    stack_->resize(width, height);
    settle();
  }

  // processEvents() alone does not carry out deleteLater() calls made at this level, so those are
  // sent explicitly, for all objects since the receiver is null. The last pass handles whatever
  // the deletions themselves have posted.
  static void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  template <typename T>
  T* find(const QString& name) {
    return testsupport::ScreenFixture::child<T>(*stack_, name);
  }

  // A click on a disabled button would do nothing and the test would fail later for no clear
  // reason, so that state is reported here with the button's name. A failed ASSERT leaves only
  // this helper; the test itself runs on.
  void click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }

  void tapTable(const char* tableId) { click(QStringLiteral("tableCard-") + tableId); }

  // Taps the category's chip, then the item's card in the grid.
  void tapItem(const char* categoryId, const char* itemId) {
    // The category comes first, because the grid is then searched for the item's row.
    click(QStringLiteral("category-") + categoryId);
    auto* grid = find<QListView>(QStringLiteral("menuItemGrid"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      // The item's id is read from the role Qt::UserRole + 1, so the grid's model has to keep it
      // there.
      if (model->data(index, Qt::UserRole + 1).toString() != QString::fromLatin1(itemId)) continue;
      // visualRect is only worth clicking once the row lies inside the viewport, so the grid is
      // scrolled and settled before the rectangle is read.
      grid->scrollTo(index);
      settle();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
      settle();
      return;
    }
    ADD_FAILURE() << "no card for " << itemId;
  }

  // The open dialog of that name (the newest), or null.
  template <typename T = QDialog>
  T* dialog(const char* name) {
    // Siblings are listed in the order they were added, so the walk from the end meets the newest
    // first. Hidden ones are passed over, since a closed dialog may still await deletion.
    const auto dialogs = stack_->findChildren<T*>(QString::fromLatin1(name));
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
      if ((*it)->isVisible()) return *it;
    }
    return nullptr;
  }

  // A null root is reported as a failure, so the result of dialog() can be passed in directly.
  void clickIn(QWidget* root, const char* name) {
    ASSERT_NE(root, nullptr);
    auto* button = root->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }

  // The old text is removed by selecting it and pressing Backspace, so an empty `text` leaves the
  // field empty. Real key events also pass through the field's validator and signals, which
  // setText() would partly bypass.
  void typeIn(QWidget* root, const char* name, const QString& text) {
    ASSERT_NE(root, nullptr);
    auto* field = root->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(field, nullptr) << name;
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    settle();
  }

  // A line's menu entry: "giftItem" or "returnItem".
  void lineMenu(const QString& lineId, const char* entry) {
    auto* button = find<QToolButton>(QStringLiteral("line-menu-") + lineId);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // The action is triggered without showing the menu, so no popup has to be opened or closed. If
    // no action has that name, nothing is triggered.
    for (QAction* action : button->menu()->actions()) {
      if (action->objectName() == QString::fromLatin1(entry)) action->trigger();
    }
    settle();
  }

  // A missing label and an empty one both give an empty string.
  QString text(const QString& name) {
    auto* label = find<QLabel>(name);
    return label ? label->text() : QString();
  }

  // A bar that exists but is hidden counts as no message, so text left from an earlier one is not
  // returned.
  QString snackBar() {
    auto* bar = stack_->findChild<QLabel*>(QStringLiteral("snackBar"));
    return bar && bar->isVisible() ? bar->text() : QString();
  }

 private:
  // Only a reference is held, so the fixture has to outlive the Counter.
  testsupport::ScreenFixture& f_;
  ui::FloorScreen* floor_;
  std::unique_ptr<ui::PageStack> stack_;
};

}  // namespace countertest
