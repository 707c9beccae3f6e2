// How often each screen of the counter refreshes for one change of the store: every module
// screen and the app bar built over one store, each on screen, and for a guest order, a menu
// price edit and a cash payment the screens that show what changed refresh once, the others not
// at all. Then the watcher itself: one refresh per turn, none for kinds it does not watch, a
// narrowed kind by id, and a hidden view that waits until it is shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"
#include "ui/counter_modules.h"
#include "ui/pos_app.h"
#include "ui/screens/accounting_screen.h"
#include "ui/screens/customer_display_screen.h"
#include "ui/screens/floor_screen.h"
#include "ui/screens/kitchen_screen.h"
#include "ui/screens/orders_screen.h"
#include "ui/screens/pos_module_screen.h"
#include "ui/screens/reports_screen.h"
#include "ui/screens/settings_module_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/staff_orders_screen.h"
#include "ui/screens/ticket_editor_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/record_table.h"
#include "ui/widgets/store_watch.h"

namespace {

using store::RecordKind;
using testsupport::ScreenFixture;

constexpr int kWidth = 1366;
constexpr int kHeight = 768;

// A menu item of the food category, without a recipe.
std::shared_ptr<const models::MenuItem> addPlainMenuItem(store::InMemoryPosStore& store,
                                                         const QString& name, double price) {
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = QStringLiteral("cat-food");
  details.name = name;
  details.price = price;
  store.addMenuItem(details);
  return store.menuItems().back();
}

// A guest's phone order of two of the item, for table 4.
std::shared_ptr<const models::Ticket> guestOrder(
    store::InMemoryPosStore& store, const std::shared_ptr<const models::MenuItem>& item) {
  const std::vector<models::MenuOrderSelection> cart{{item, 2, nullptr, std::nullopt}};
  return store.createQuorvelOrder({}, QStringLiteral("T4"), {}, {}, QStringLiteral("T4"), {}, cart,
                                  {}, {});
}

// The item's details as its editor would give them back, with another price.
store::InMemoryPosStore::MenuItemDetails withPrice(const models::MenuItem& item, double price) {
  store::InMemoryPosStore::MenuItemDetails details;
  details.categoryId = item.categoryId;
  details.name = item.name;
  details.nameAr = item.nameAr;
  details.description = item.description;
  details.descriptionAr = item.descriptionAr;
  details.price = price;
  details.cost = item.cost;
  details.localImagePath = item.localImagePath;
  details.ingredients = item.ingredients;
  details.sizeOptions = item.sizeOptions;
  details.externalOrderingEnabled = item.externalOrderingEnabled;
  details.externalOrderingWeekdays = item.externalOrderingWeekdays;
  details.externalOrderingStartTime = item.externalOrderingStartTime;
  details.externalOrderingEndTime = item.externalOrderingEndTime;
  details.channelOverrides = item.channelOverrides;
  details.deliveryRiderPrices = item.deliveryRiderPrices;
  details.branchIds = item.branchIds;
  return details;
}

// The screens counted, each with the refreshes of the watchers under it that belong to no
// screen nearer to them (a screen may have several watchers in its children: they add up).
class RefreshCounter {
 public:
  void add(std::string name, const QWidget* screen) {
    ASSERT_NE(screen, nullptr) << name;
    rows_.push_back({std::move(name), screen});
  }

  int refreshesOf(const std::string& name) const {
    for (const Row& row : rows_) {
      if (row.name == name) return refreshesOf(row.screen);
    }
    ADD_FAILURE() << "no screen " << name;
    return -1;
  }

  std::vector<int> counts() const {
    std::vector<int> all;
    for (const Row& row : rows_) all.push_back(refreshesOf(row.screen));
    return all;
  }

  const std::string& nameAt(std::size_t i) const { return rows_.at(i).name; }

  // Every watcher of every screen has a row to count it.
  int watchersOf(const std::string& name) const {
    for (const Row& row : rows_) {
      if (row.name == name) return static_cast<int>(watchersOf(row.screen).size());
    }
    return 0;
  }

 private:
  struct Row {
    std::string name;
    const QWidget* screen;
  };

  bool counted(const QObject* object) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [object](const Row& row) { return row.screen == object; });
  }

  std::vector<const ui::StoreWatcher*> watchersOf(const QWidget* screen) const {
    std::vector<const ui::StoreWatcher*> mine;
    for (const ui::StoreWatcher* watcher : screen->findChildren<ui::StoreWatcher*>()) {
      const QObject* owner = watcher->parent();
      while (owner && !counted(owner)) owner = owner->parent();
      if (owner == screen) mine.push_back(watcher);
    }
    return mine;
  }

  int refreshesOf(const QWidget* screen) const {
    int sum = 0;
    for (const ui::StoreWatcher* watcher : watchersOf(screen)) sum += watcher->refreshCount();
    return sum;
  }

  std::vector<Row> rows_;
};

// The counter as a manager has it open: every module screen over the one store, each shown at
// the counter's size, and the app bar, with an administrator signed in.
class ScreenRefreshCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    store::InMemoryPosStore& s = f.store();
    ASSERT_TRUE(s.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1111")));
    ASSERT_TRUE(s.currentUser());
    tea = addPlainMenuItem(s, QStringLiteral("Tea"), 0.5);
    coffee = addPlainMenuItem(s, QStringLiteral("Coffee"), 1.2);

    for (const ui::CounterModule& module : ui::counterModules()) {
      ASSERT_TRUE(module.available()) << module.titleKey.toStdString();
      std::unique_ptr<QWidget> screen(module.factory(f.scope()));
      screen->resize(kWidth, kHeight);
      screen->show();
      modules.push_back(std::move(screen));
    }
    app = std::make_unique<ui::PosApp>(f.scope());
    app->resize(kWidth, kHeight);
    app->show();
    // The floor makes its ticket editor on the first idle turn.
    ScreenFixture::settle();

    QWidget& pos = *modules.at(ui::kPosModule);
    counter.add("app bar", app.get());
    counter.add("POS module", &pos);
    counter.add("POS floor", pos.findChild<ui::FloorScreen*>());
    counter.add("POS ticket editor", pos.findChild<ui::TicketEditorScreen*>());
    counter.add("POS orders list", pos.findChild<ui::OrdersScreen*>());
    counter.add("staff orders", modules.at(1).get());
    counter.add("customer display", modules.at(2).get());
    counter.add("accounting", modules.at(3).get());
    counter.add("kitchen", modules.at(ui::kKitchenModule).get());
    counter.add("stocks", modules.at(5).get());
    counter.add("reports", modules.at(6).get());
    QWidget& settings = *modules.at(7);
    counter.add("settings", &settings);
    auto* tabs = settings.findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 7);
    for (int i = 0; i < tabs->count(); ++i) {
      counter.add("settings: " + tabs->widget(i)->objectName().toStdString(), tabs->widget(i));
    }
  }

  // The refreshes of each screen since the last call.
  std::vector<int> refreshesSinceLast() {
    const std::vector<int> now = counter.counts();
    std::vector<int> since(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      since[i] = now[i] - (i < last_.size() ? last_[i] : 0);
    }
    last_ = now;
    return since;
  }

  ScreenFixture f;
  std::shared_ptr<const models::MenuItem> tea, coffee;
  std::vector<std::unique_ptr<QWidget>> modules;
  std::unique_ptr<ui::PosApp> app;
  RefreshCounter counter;

 private:
  std::vector<int> last_;
};

TEST_F(ScreenRefreshCounts, EachChangeRefreshesTheScreensThatShowItOnce) {
  // Every screen follows the store through a watcher of its own.
  for (const char* name : {"app bar", "POS module", "POS floor", "POS ticket editor",
                           "POS orders list", "staff orders", "customer display", "accounting",
                           "kitchen", "stocks", "reports", "settings", "settings: general",
                           "settings: printer", "settings: taxEInvoicing", "settings: nfcPayment",
                           "settings: usersRoles", "settings: menu", "settings: locationsTables"}) {
    EXPECT_GE(counter.watchersOf(name), 1) << name;
  }
  refreshesSinceLast();

  // (a) A guest's phone order: a new unpaid ticket, its alert and the order counter. It concerns
  // the lists of orders, the kitchen, the customer display, the app bar (the new-order count),
  // the books (a receivable) and the database card of the general settings (the number of
  // orders), and nothing of the menu, the stock, the floor or the other settings.
  const auto order = guestOrder(f.store(), tea);
  ASSERT_TRUE(order);
  ScreenFixture::settle();
  const std::vector<int> guest = refreshesSinceLast();

  // (b) A menu price edit of an item no order holds: the screens that show the menu's items.
  f.store().updateMenuItem(coffee, withPrice(*coffee, 1.5));
  ScreenFixture::settle();
  const std::vector<int> menu = refreshesSinceLast();

  // (c) The order opened in the editor, then paid in cash: the editor, the lists of orders and
  // the customer display show it paid, the books take its receipt, and the settings count it
  // paid and prepared for the e-invoice. It stays open in the editor and is on no table: the
  // app bar, the floor and the POS module are not concerned.
  f.store().selectTicket(order);
  ScreenFixture::settle();
  refreshesSinceLast();
  ASSERT_TRUE(f.store().addPayment(models::PaymentType::cash, order->total()));
  EXPECT_NEAR(order->balance(), 0, 1e-9);
  ScreenFixture::settle();
  const std::vector<int> payment = refreshesSinceLast();

  struct Expected {
    const char* screen;
    int guestOrder;
    int menuEdit;
    int cashPayment;
  };
  // clang-format off
  const std::vector<Expected> table{
      // screen                      guest  menu  paid
      {"app bar",                      1,    0,    0},
      {"POS module",                   0,    0,    0},
      {"POS floor",                    0,    0,    0},
      {"POS ticket editor",            0,    1,    1},
      {"POS orders list",              1,    1,    1},
      {"staff orders",                 0,    1,    0},
      {"customer display",             1,    1,    1},
      {"accounting",                   1,    0,    1},
      {"kitchen",                      1,    1,    1},
      {"stocks",                       0,    0,    0},
      {"reports",                      1,    0,    1},
      {"settings",                     0,    0,    0},
      {"settings: general",            1,    1,    1},
      {"settings: printer",            0,    0,    0},
      {"settings: taxEInvoicing",      0,    0,    1},
      {"settings: nfcPayment",         0,    0,    0},
      {"settings: usersRoles",         0,    0,    0},
      {"settings: menu",               0,    1,    0},
      {"settings: locationsTables",    0,    0,    0},
  };
  // clang-format on
  ASSERT_EQ(table.size(), guest.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Expected& row = table[i];
    ASSERT_EQ(counter.nameAt(i), row.screen);
    EXPECT_EQ(guest[i], row.guestOrder) << row.screen << ": guest order";
    EXPECT_EQ(menu[i], row.menuEdit) << row.screen << ": menu edit";
    EXPECT_EQ(payment[i], row.cashPayment) << row.screen << ": cash payment";
  }
}

// The books show every unpaid ticket as a receivable, so they follow new orders while they are
// on screen; behind another page a guest order costs them nothing until they are shown again,
// and then one refresh however many orders came.
TEST(BooksScreensBehindAPage, RefreshOnceWhenShownAgain) {
  ScreenFixture f;
  ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1111")));
  const auto tea = addPlainMenuItem(f.store(), QStringLiteral("Tea"), 0.5);
  struct Case {
    const char* name;
    QWidget* (*make)(app::PosStoreScope&);
  };
  const Case cases[] = {
      {"accounting", [](app::PosStoreScope& s) -> QWidget* { return new ui::AccountingScreen(s); }},
      {"reports", [](app::PosStoreScope& s) -> QWidget* { return new ui::ReportsScreen(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* books = c.make(f.scope());
    ui::PageStack stack(books);
    stack.resize(kWidth, kHeight);
    stack.show();
    ScreenFixture::settle();
    const auto refreshes = [books] {
      int sum = 0;
      for (const ui::StoreWatcher* w : books->findChildren<ui::StoreWatcher*>()) {
        sum += w->refreshCount();
      }
      return sum;
    };
    ASSERT_FALSE(books->findChildren<ui::StoreWatcher*>().isEmpty());
    const int shown = refreshes();

    auto* cover = new QLabel(QStringLiteral("Another page"));
    stack.pushPage(cover);
    ASSERT_FALSE(books->isVisible());
    ASSERT_TRUE(guestOrder(f.store(), tea));
    ASSERT_TRUE(guestOrder(f.store(), tea));
    ScreenFixture::settle();
    EXPECT_EQ(refreshes(), shown);

    stack.popPage(cover);
    ScreenFixture::settle();
    ASSERT_TRUE(books->isVisible());
    EXPECT_EQ(refreshes(), shown + 1);
    // On screen again, the next order refreshes it at once.
    ASSERT_TRUE(guestOrder(f.store(), tea));
    ScreenFixture::settle();
    EXPECT_EQ(refreshes(), shown + 2);
  }
}

// With the books on show over a store of many paid tickets, a guest order is kept in their
// figures and tables without any of them walking a list of the store: what they read follows the
// order, not the tickets kept. The Settings screen's database card counts them the same way.
TEST(BooksScreensOnShow, AGuestOrderWalksNoListOfTheStore) {
  ScreenFixture f;
  ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("1111")));
  const auto tea = addPlainMenuItem(f.store(), QStringLiteral("Tea"), 0.5);
  f.store().setQuorvelEnabledFromPos(true);
  constexpr int kTickets = 10000;
  store::internals(f.store()).rewriteList<models::Ticket>([&](auto& tickets) {
    for (int i = 0; i < kTickets; ++i) {
      auto t = store_test::ticket(QStringLiteral("paid-%1").arg(i), QStringLiteral("branch-main"),
                                  {}, {store_test::payment(models::PaymentType::cash, 1.5)});
      t->openedAt = f.store().now().addSeconds(-60 * i);
      tickets.push_back(std::move(t));
    }
  });
  ui::ReportsScreen reports(f.scope());
  ui::AccountingScreen accounting(f.scope());
  ui::SettingsScreen settings(f.scope());
  for (QWidget* screen : {static_cast<QWidget*>(&reports), static_cast<QWidget*>(&accounting),
                          static_cast<QWidget*>(&settings)}) {
    screen->resize(kWidth, kHeight);
    screen->show();
  }
  testsupport::click(accounting, QStringLiteral("journal"));
  ScreenFixture::settle();
  auto* journal = f.child<ui::RecordTableView>(accounting, "journalTable")->recordModel();
  auto* orders = f.child<ui::RecordTableView>(reports, "reportOrdersTable")->recordModel();
  const int journalRows = journal->rowCount();
  ASSERT_EQ(orders->rowCount(), kTickets);

  const std::uint64_t listed = f.store().recordsListed();
  ASSERT_TRUE(guestOrder(f.store(), tea));
  ScreenFixture::settle();
  EXPECT_LT(f.store().recordsListed() - listed, 50u) << "a list of the store was walked";
  // What they show followed the order.
  EXPECT_EQ(orders->rowCount(), kTickets + 1);
  EXPECT_GT(journal->rowCount(), journalRows);
}

// ------------------------------------------------------------------------------ the watcher

// A view with a watcher of its own, counting what each refresh was told.
struct WatchedView {
  explicit WatchedView(app::PosStoreScope& scope, std::initializer_list<RecordKind> kinds) {
    watcher = ui::watchStore(scope, &view, kinds,
                             [this](const store::StoreChange& change) { told.push_back(change); });
  }
  QWidget view;
  ui::StoreWatcher* watcher;
  std::vector<store::StoreChange> told;
};

TEST(StoreWatcher, CommitsOfOneTurnGiveOneRefreshWithAllTheyChanged) {
  ScreenFixture f;
  WatchedView v(f.scope(), {RecordKind::cashMovement});
  EXPECT_EQ(v.watcher, v.view.findChild<ui::StoreWatcher*>());
  ASSERT_TRUE(f.store().addOpeningCash(QStringLiteral("Float"), 20));
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Gas"), 3));
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Ice"), 1));
  // Nothing runs before the turn ends.
  EXPECT_EQ(v.watcher->refreshCount(), 0);
  EXPECT_TRUE(v.watcher->pending());
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 1);
  EXPECT_FALSE(v.watcher->pending());
  ASSERT_EQ(v.told.size(), 1u);
  EXPECT_EQ(v.told[0].ids(RecordKind::cashMovement, store::ChangeAction::added).size(), 3);

  // flush() runs a waiting refresh at once, and the turn then has nothing left to do.
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Water"), 2));
  v.watcher->flush();
  EXPECT_EQ(v.watcher->refreshCount(), 2);
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 2);
}

TEST(StoreWatcher, AChangeOfAKindNotWatchedGivesNoRefresh) {
  ScreenFixture f;
  WatchedView v(f.scope(), {RecordKind::inventoryItem, RecordKind::stockMovement});
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Gas"), 3));
  f.store().updateSettings([](models::PosSettings& s) { s.currency = QStringLiteral("SAR"); });
  addPlainMenuItem(f.store(), QStringLiteral("Tea"), 0.5);
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 0);
  EXPECT_FALSE(v.watcher->pending());

  // A store replaced (a backup import) may have changed anything.
  f.replaceStore(
      store::InMemoryPosStore::seeded({.clock = f.clock, .ids = nullptr, .random = nullptr}));
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 1);
  ASSERT_EQ(v.told.size(), 1u);
  EXPECT_TRUE(v.told[0].isEverything());
}

TEST(StoreWatcher, WatchOnlyNarrowsAKindToTheIdsShown) {
  ScreenFixture f;
  const auto tea = addPlainMenuItem(f.store(), QStringLiteral("Tea"), 0.5);
  const auto coffee = addPlainMenuItem(f.store(), QStringLiteral("Coffee"), 1.2);
  ScreenFixture::settle();
  WatchedView v(f.scope(), {RecordKind::menuItem, RecordKind::settings});
  v.watcher->watchOnly(RecordKind::menuItem, [&tea](const QString& id) { return id == tea->id; });

  f.store().updateMenuItem(coffee, withPrice(*coffee, 1.5));
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 0);  // not the item shown

  f.store().updateMenuItem(tea, withPrice(*tea, 0.6));
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 1);

  // The other kinds it watches are not narrowed by it.
  f.store().updateSettings([](models::PosSettings& s) { s.currency = QStringLiteral("SAR"); });
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 2);

  // Narrowed to nothing again: every item counts.
  v.watcher->watchOnly(RecordKind::menuItem, nullptr);
  f.store().updateMenuItem(coffee, withPrice(*coffee, 1.7));
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 3);
}

TEST(StoreWatcher, AViewHiddenAfterItWasShownRefreshesOnceWhenShownAgain) {
  ScreenFixture f;
  WatchedView v(f.scope(), {RecordKind::cashMovement});
  v.view.show();
  ScreenFixture::settle();
  v.view.hide();
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Gas"), 3));
  ASSERT_TRUE(f.store().addExpense(QStringLiteral("Ice"), 1));
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 0);

  v.view.show();
  EXPECT_EQ(v.watcher->refreshCount(), 1);  // before it is painted
  ASSERT_EQ(v.told.size(), 1u);
  EXPECT_EQ(v.told[0].ids(RecordKind::cashMovement).size(), 2);
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 1);

  // Hidden with nothing new, it is not refreshed when shown.
  v.view.hide();
  v.view.show();
  ScreenFixture::settle();
  EXPECT_EQ(v.watcher->refreshCount(), 1);
}

}  // namespace
