/*
 * Drives the counter's shell, and the free functions behind its titles, rights, layout and banner
 * text, against an in-memory store. Most shell tests sign a user in by writing to the store, run
 * the event loop so that the shell refreshes itself, then click widgets found by object name and
 * read back labels, visibility or the shown module. The store is the shared state: users, settings
 * and orders changed there reach the window as events are pumped. The fixture's sound counters and
 * a fake process runner let the tests see alert sounds and decide how print jobs end.
 */
#include "ui/pos_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <set>

#include "core/amount.h"
#include "order_screens_support.h"
#include "print/fake_process_runner.h"
#include "print/print_dispatch_service.h"
#include "store/pos_store.h"
#include "support/qstring_print.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/counter_modules.h"
#include "ui/screens/customer_display_screen.h"
#include "ui/screens/dashboard_screen.h"
#include "ui/screens/pos_module_screen.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/store_watch.h"

namespace {

using testsupport::ScreenFixture;

// The id comes from the lower-cased name: "Sam" becomes "user-sam", so two users of one name in
// the same store share an id. Callers pass the returned user to signIn to make it current.
std::shared_ptr<const models::AppUser> makeUser(store::InMemoryPosStore& s, const QString& name,
                                                const std::vector<const char*>& rights) {
  auto user = std::make_shared<models::AppUser>();
  user->id = QStringLiteral("user-") + name.toLower();
  user->name = name;
  for (const char* r : rights) user->rights.insert(QString::fromLatin1(r));
  return store::internals(s).insert(user);
}

// Signs a user in as the PIN pad would leave the store.
void signIn(store::InMemoryPosStore& s, const std::shared_ptr<const models::AppUser>& user) {
  // No PIN is checked on this path. A null user ends the session, which the phone display test
  // uses between its two languages.
  store::internals(s).setCurrentUser(user);
}

// One pass may only queue more work: a store change leads to a shell refresh, and the alert sound
// follows a pass after the banner. Three passes let such chains settle before a test looks.
void pumpEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A guest's phone order of one burger for a table; it raises an incoming-order alert.
std::shared_ptr<const models::Ticket> guestOrder(store::InMemoryPosStore& s, const QString& table,
                                                 const QString& plate = {}) {
  // The first order in an empty menu adds the burger; later orders reuse the front menu item, so
  // repeated calls do not fill the menu with burgers.
  auto burger = s.menuItems().empty() ? order_screens::addMenuItem(s, QStringLiteral("Burger"), 2)
                                      : s.menuItems().front();
  std::vector<models::MenuOrderSelection> cart{{burger, 2, nullptr, std::nullopt}};
  // A non-empty plate takes both places the table would fill and adds a colour, so the table
  // passed along with it is ignored.
  if (!plate.isEmpty()) {
    return s.createQuorvelOrder(QStringLiteral("#ff0000"), plate, {}, {}, plate, {}, cart, {}, {});
  }
  return s.createQuorvelOrder({}, table, {}, {}, table, {}, cart, {}, {});
}

// Each test gets a new store fixture and a shell at counter size, shown before anyone signs in.
// The tests therefore see the shell react to a sign-in instead of starting with one.
class PosAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<ui::PosApp>(f.scope());
    app->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    app->show();
    pumpEvents();
  }
  // The shell goes before the fixture whose scope it was built on. The order of the members below
  // gives the same result, since app is declared after f; keep it that way.
  void TearDown() override { app.reset(); }

  template <typename T = QWidget>
  T* find(const char* name) {
    return ScreenFixture::child<T>(*app, QString::fromLatin1(name));
  }
  // A missing widget counts as not shown, so a test can ask about widgets the shell has not built.
  // isVisibleTo follows the parents up to the shell and does not depend on the shell's own window
  // being on screen.
  bool shows(const char* name) {
    auto* w = app->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisibleTo(app.get());
  }
  // The assertion returns from this helper only: the failure is recorded, but the calling test
  // goes on. Pumping afterwards lets the refreshes set off by the click run before the next check.
  void click(const char* name) {
    auto* w = find<QWidget>(name);
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton);
    pumpEvents();
  }
  // An empty string means that no message is up. The old text of a hidden label is not returned,
  // so it cannot pass for a new message.
  QString snack() {
    auto* label = app->findChild<QLabel*>(QStringLiteral("snackBar"));
    return label && label->isVisible() ? label->text() : QString();
  }
  // Reads the card's own property, not QWidget::isEnabled. A property that was never set gives an
  // invalid variant, which toBool turns into false.
  bool cardEnabled(int index) {
    return find<QWidget>(qPrintable(QStringLiteral("moduleCard%1").arg(index)))
        ->property("moduleEnabled")
        .toBool();
  }

  ScreenFixture f;
  std::unique_ptr<ui::PosApp> app;
};

// ----------------------------------------------------------------------------- rules of the shell

TEST(CounterModules, EachRightOpensExactlyItsModules) {
  // The numbers are module indexes: 0 POS, 1 staff orders, 2 customer display, 3 accounting, 4
  // kitchen, 5 stocks, 6 reports and 7 settings.
  struct Case {
    std::vector<const char*> rights;
    std::set<int> open;
  };
  // Staff orders (1) is open to everyone.
  const std::vector<Case> cases = {
      {{}, {1}},
      {{"orders"}, {0, 1, 2, 4}},
      {{"cash"}, {0, 1, 2}},
      {{"kitchen"}, {1, 4}},
      {{"accounting"}, {1, 3}},
      {{"inventory"}, {1, 5}},
      {{"reports"}, {1, 6}},
      {{"settings"}, {1, 7}},
      {{"users"}, {1, 7}},
      {{"menu"}, {1, 7}},
      {{"staff_orders"}, {1}},
      {{"print"}, {1}},
      {{"admin"}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{"cash", "reports"}, {0, 1, 2, 6}},
  };
  // Rights add up: cash opens 0, 1 and 2, reports adds 6, and together they open 0, 1, 2 and 6. A
  // new fixture per case keeps users with the same id out of one another's store.
  for (const Case& c : cases) {
    ScreenFixture f;
    signIn(f.store(), makeUser(f.store(), QStringLiteral("Sam"), c.rights));
    std::set<int> open;
    // Whole sets are compared afterwards, so a module opened in excess fails just as a missing one
    // does.
    for (const ui::CounterModule& m : ui::counterModules()) {
      if (ui::moduleAllowed(f.store(), m)) open.insert(m.index);
    }
    QStringList names;
    for (const char* r : c.rights) names << QString::fromLatin1(r);
    EXPECT_EQ(open, c.open) << names.join(',').toStdString();
  }
  // Nobody signed in: no right at all.
  ScreenFixture f;
  EXPECT_FALSE(ui::hasRight(f.store(), QStringLiteral("orders")));
}

TEST(CounterModules, TheTableKeepsItsOrderTitlesAndScreens) {
  const ui::AppText en(QStringLiteral("en"));
  const ui::AppText ar(QStringLiteral("ar"));
  // Titles are compared as one list, so a module inserted or swapped fails here. Other tests reach
  // modules by number and depend on this order.
  QStringList titles;
  for (const ui::CounterModule& m : ui::counterModules()) titles << m.title(en);
  EXPECT_EQ(titles, (QStringList{"POS", "Staff orders", "Customer Display", "Accounting", "Kitchen",
                                 "Stocks", "Reports", "Settings"}));
  // The staff orders subtitle reads in English even with the Arabic text, while the kitchen title
  // is translated.
  EXPECT_EQ(ui::counterModules()[1].subtitle(ar), "Staff order entry");
  EXPECT_EQ(ui::counterModules()[4].title(ar), "المطبخ");
  // Availability is separate from rights: a user may be allowed into a module whose card still
  // stays faded because it has no screen yet.
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(ui::counterModules()[i].available()) << i;
}

TEST(PosAppRules, RightsSummary) {
  ScreenFixture f;
  auto& s = f.store();
  EXPECT_EQ(ui::rightsSummary(s), "No rights");  // nobody signed in
  struct Case {
    std::vector<const char*> rights;
    const char* summary;
  };
  // Admin wins over the count: cash with admin reads "Admin rights", not "2 rights". The word
  // stays plural for a single right. Each case inserts user-sam into the same store again and
  // signs in the new object, so the summary must follow the current user.
  for (const Case& c : std::vector<Case>{{{}, "No rights"},
                                         {{"orders"}, "1 rights"},
                                         {{"orders", "cash", "kitchen"}, "3 rights"},
                                         {{"cash", "admin"}, "Admin rights"}}) {
    signIn(s, makeUser(s, QStringLiteral("Sam"), c.rights));
    EXPECT_EQ(ui::rightsSummary(s), c.summary);
  }
}

TEST(PosAppRules, AppTitle) {
  ScreenFixture f;
  auto& s = f.store();
  s.updateSettings(
      [](models::PosSettings& p) { p.businessName = QStringLiteral("Harbour Grill"); });
  EXPECT_EQ(ui::appTitle(s), "Harbour Grill");
  EXPECT_EQ(ui::appTitle(s, QStringLiteral("Kitchen")), "Harbour Grill - Kitchen");
  s.addBranch({.name = QStringLiteral("Seafront")});
  // The name is read back from the store, so the test does not depend on the added branch becoming
  // the active one. The parts keep the order business, branch, module.
  const QString active = s.activeBranch()->name;
  EXPECT_EQ(ui::appTitle(s), "Harbour Grill - " + active);
  EXPECT_EQ(ui::appTitle(s, QStringLiteral("POS")), "Harbour Grill - " + active + " - POS");
}

TEST(PosAppRules, PhoneShellBySettingAndShorterSide) {
  ScreenFixture f;
  auto& s = f.store();
  using M = models::DeviceLayoutMode;
  struct Case {
    M mode;
    QSize window;
    bool phone;
  };
  // Automatic mode compares the shorter side with 600: 1366 by 599 is a phone, 600 by 900 is not.
  // The phone and tablet modes ignore the window, so 390 by 844 stays a tablet.
  for (const Case& c : std::vector<Case>{{M::auto_, {599, 900}, true},
                                         {M::auto_, {600, 900}, false},
                                         {M::auto_, {1366, 599}, true},
                                         {M::auto_, {1366, 768}, false},
                                         {M::phone, {1366, 768}, true},
                                         {M::tablet, {390, 844}, false}}) {
    s.updateSettings([&](models::PosSettings& p) { p.deviceLayoutMode = c.mode; });
    EXPECT_EQ(ui::usePhoneShell(s, c.window), c.phone)
        << static_cast<int>(c.mode) << " " << c.window.width() << "x" << c.window.height();
  }
}

TEST(PosAppRules, DashboardColumnsByModeAndWidth) {
  using M = models::DeviceLayoutMode;
  struct Case {
    M mode;
    int width;
    int columns;
  };
  // Each limit is tried on both sides. Automatic mode gives 1 column below 600, 2 up to 820, 3 up
  // to 1100, 5 up to 1280 and 6 beyond, with no step of 4. Tablet mode goes from 2 to 3 after 980,
  // and phone mode keeps one column even at 1900.
  for (const Case& c : std::vector<Case>{{M::phone, 1900, 1},
                                         {M::tablet, 980, 2},
                                         {M::tablet, 981, 3},
                                         {M::auto_, 599, 1},
                                         {M::auto_, 600, 2},
                                         {M::auto_, 820, 2},
                                         {M::auto_, 821, 3},
                                         {M::auto_, 1100, 3},
                                         {M::auto_, 1101, 5},
                                         {M::auto_, 1280, 5},
                                         {M::auto_, 1281, 6}}) {
    EXPECT_EQ(ui::dashboardColumns(c.mode, c.width), c.columns)
        << static_cast<int>(c.mode) << " " << c.width;
  }
}

TEST(PosAppRules, BannerText) {
  // The alert is filled by hand because the text needs no store: it is built from the alert, the
  // waiting count and the currency alone.
  models::IncomingOrderAlert alert;
  alert.id = QStringLiteral("alert-1");
  alert.ticketId = QStringLiteral("ticket-9");
  alert.ticketNumber = QStringLiteral("1004");
  alert.sourceLabel = QStringLiteral("Quorvel");
  alert.itemCount = 3;
  alert.total = 4.5;
  EXPECT_EQ(ui::incomingOrderBannerText(alert, 1, QStringLiteral("OMR")),
            "New Quorvel order 1004 - 3 item(s) - OMR 4.500");
  alert.vehicleLabel = QStringLiteral("ABC 123 - Red");
  // The waiting part appears at a count of 2 and is absent at 1. The count includes the order
  // named at the start of the text.
  EXPECT_EQ(ui::incomingOrderBannerText(alert, 2, QStringLiteral("OMR")),
            "New Quorvel order 1004 - 3 item(s) - OMR 4.500 - ABC 123 - Red  |  2 new orders "
            "waiting");
  alert.ticketNumber.clear();
  alert.vehicleLabel.clear();
  // Without a ticket number the ticket id takes its place, and an empty vehicle label leaves no
  // separator behind. The amount has three decimals for this currency too: 4.5 becomes 4.500.
  EXPECT_EQ(ui::incomingOrderBannerText(alert, 1, QStringLiteral("SAR")),
            "New Quorvel order ticket-9 - 3 item(s) - SAR 4.500");
}

TEST(PosAppRules, SyncTooltipNamesTheLastSuccess) {
  ScreenFixture f;
  auto& s = f.store();
  s.updateBackupStatus(QStringLiteral("Online database is already up to date."));
  // Before any successful sync the tooltip is the status message alone, without a second line.
  EXPECT_EQ(ui::syncStatusTooltip(s), "Online database is already up to date.");
  store::internals(s).setLastSuccessfulSyncAt(
      core::DateTime::fromFields(2026, 3, 5, 14, 7, 9, 250));
  EXPECT_EQ(ui::syncStatusTooltip(s),
            "Online database is already up to date.\nLast synced: 2026-03-05 14:07:09.250");
  // The last two fields are milliseconds and microseconds: 250 alone prints as .250, and 17 more
  // microseconds widen the fraction to six digits, .250017.
  store::internals(s).setLastSuccessfulSyncAt(
      core::DateTime::fromFields(2026, 3, 5, 14, 7, 9, 250, 17));
  EXPECT_TRUE(ui::syncStatusTooltip(s).endsWith("14:07:09.250017"));
}

// ------------------------------------------------------------------------------------ the shell

TEST_F(PosAppTest, NobodySignedInShowsOnlyTheLogin) {
  // Either sign-in page is accepted; what matters here is that nothing of the signed-in shell
  // shows beside it.
  EXPECT_TRUE(shows("pinPad") || shows("firstAdminSetup"));
  EXPECT_FALSE(shows("counterAppBar"));
  EXPECT_FALSE(shows("incomingOrderBanner"));
  guestOrder(f.store(), QStringLiteral("T1"));
  pumpEvents();
  EXPECT_FALSE(shows("incomingOrderBanner"));
  EXPECT_EQ(f.sounds->plays, 0);
}

TEST_F(PosAppTest, AUserWithoutRightsSeesLockedCardsButStaffOrders) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Nadia"), {}));
  pumpEvents();
  ASSERT_TRUE(shows("dashboard"));
  EXPECT_EQ(find<QLabel>("userRightsLabel")->text(), "Nadia - No rights");
  // Staff orders, index 1, needs no right, so it is the one card of the eight expected to be
  // enabled.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cardEnabled(i), i == 1) << i;
  auto* locked = find<QWidget>("moduleCard0");
  EXPECT_EQ(ScreenFixture::child<QLabel>(*locked, "moduleSubtitle")->text(), "No right assigned");
  EXPECT_EQ(ScreenFixture::child<ui::IconView>(*locked, "moduleIcon")->iconName(), "lock");
  click("moduleCard0");  // a faded card does not react
  EXPECT_FALSE(app->shownModule());
  // This call goes past the card, so the shell has to check the rights here as well. The refusal
  // is on the snack bar at once, without events being pumped.
  app->openModule(0);
  EXPECT_EQ(snack(), "This user does not have rights for that module.");
  f.saveScreenshots(*app, "shell_no_rights");
}

TEST_F(PosAppTest, AnAdministratorOpensAModuleAndGoesBack) {
  auto& s = f.store();
  s.updateSettings(
      [](models::PosSettings& p) { p.businessName = QStringLiteral("Harbour Grill"); });
  signIn(s, makeUser(s, QStringLiteral("Owner"), {"admin"}));
  pumpEvents();
  EXPECT_EQ(find<QLabel>("userRightsLabel")->text(), "Owner - Admin rights");
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Harbour Grill");
  EXPECT_FALSE(shows("moduleBack"));
  // Every module is open to an administrator; one whose screen is still to come is faded and
  // says so.
  for (const ui::CounterModule& m : ui::counterModules()) {
    EXPECT_EQ(cardEnabled(m.index), m.available()) << m.index;
    EXPECT_EQ(find<QWidget>(qPrintable(QStringLiteral("moduleCard%1").arg(m.index)))->toolTip(),
              m.available() ? "" : "Not available yet")
        << m.index;
  }
  f.saveScreenshots(*app, "shell_dashboard_admin");

  click("moduleCard4");
  ASSERT_EQ(app->shownModule(), 4);
  EXPECT_TRUE(shows("kitchenScreen") || app->findChild<QWidget*>("kitchenScreen"));
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Harbour Grill - Kitchen");
  EXPECT_TRUE(shows("moduleBack"));
  EXPECT_EQ(find<QWidget>("moduleBack")->toolTip(), "Dashboard");
  // The way back has to undo both effects of opening: the shown module is cleared and the module's
  // name leaves the title.
  click("moduleBack");
  EXPECT_FALSE(app->shownModule());
  EXPECT_TRUE(shows("dashboard"));
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Harbour Grill");
}

TEST_F(PosAppTest, LogoutReturnsToThePinPadAndTheNextUserOnlySeesWhatTheirRightsOpen) {
  auto& s = f.store();
  // Creating the first administrator also signs them in, so the kitchen card can be clicked
  // without a call to signIn.
  ASSERT_TRUE(s.createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  pumpEvents();
  click("moduleCard4");
  ASSERT_EQ(app->shownModule(), 4);
  EXPECT_EQ(find<QWidget>("logoutButton")->toolTip(), "Logout");
  click("logoutButton");
  EXPECT_FALSE(s.currentUser());
  EXPECT_TRUE(shows("pinPad"));
  EXPECT_FALSE(shows("counterAppBar"));
  // No module is reported while signed out, although the choice is remembered, as the end of this
  // test shows.
  EXPECT_FALSE(app->shownModule());

  // A cashier without the kitchen: the dashboard, not the kitchen left open before.
  signIn(s, makeUser(s, QStringLiteral("Cashier"), {"cash"}));
  pumpEvents();
  EXPECT_FALSE(app->shownModule());
  EXPECT_TRUE(shows("dashboard"));
  // The owner again: the kitchen chosen before shows once more.
  signIn(s, s.users().front());
  pumpEvents();
  // Module 4 outlived the cashier's session: their rights held it back without erasing it. The
  // sign-in above relies on the owner being the first user in the store.
  EXPECT_EQ(app->shownModule(), 4);
}

TEST_F(PosAppTest, ACashierOpensThePosModuleWhichHasNoPosRightsForThem) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Cashier"), {"cash"}));
  pumpEvents();
  EXPECT_TRUE(cardEnabled(0));
  click("moduleCard0");
  // Two checks follow each other: the cash right gets the user into module 0, then the POS screen
  // applies its own rights and has only a message to show.
  ASSERT_EQ(app->shownModule(), 0);
  EXPECT_TRUE(shows("noPosRights"));
  EXPECT_EQ(find<QLabel>("noPosRights")->text(), "No POS rights assigned.");
}

TEST_F(PosAppTest, APhoneWindowGetsThePhoneShell) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Owner"), {"admin"}));
  guestOrder(f.store(), QStringLiteral("T1"));
  // The shorter side decides: 599 is just below the limit of 600, and the later resize to 600 is
  // just outside it. The resize alone must switch the shell, without a change in the store.
  app->resize(599, 900);
  pumpEvents();
  EXPECT_TRUE(app->phoneShell());
  EXPECT_FALSE(shows("userRightsLabel"));
  EXPECT_TRUE(shows("newOrdersButton"));
  // The phone bar drops the button's text, and the count moves to the tooltip.
  EXPECT_EQ(find<QPushButton>("newOrdersButton")->text(), "");
  EXPECT_EQ(find<QPushButton>("newOrdersButton")->toolTip(), "1 new orders");
  app->resize(600, 900);
  pumpEvents();
  EXPECT_FALSE(app->phoneShell());
  EXPECT_TRUE(shows("userRightsLabel"));
  EXPECT_EQ(find<QPushButton>("newOrdersButton")->text(), "1 new orders");
  // The setting wins over the window.
  f.store().updateSettings(
      [](models::PosSettings& s) { s.deviceLayoutMode = models::DeviceLayoutMode::phone; });
  // The window is still 600 by 900, so only the settings change can have switched the shell.
  pumpEvents();
  EXPECT_TRUE(app->phoneShell());
}

// ------------------------------------------------------------------------- alerts and the sound

TEST_F(PosAppTest, ABannerForEachNewOrderAndOneSoundPerAlert) {
  auto& s = f.store();
  signIn(s, makeUser(s, QStringLiteral("Owner"), {"admin"}));
  pumpEvents();
  EXPECT_FALSE(shows("incomingOrderBanner"));
  EXPECT_EQ(f.sounds->made, 0);  // made at its first use

  auto first = guestOrder(s, QStringLiteral("T4"));
  // The banner comes with the shell's refresh at the next turn of the event loop.
  QCoreApplication::processEvents();
  // One pass brings the banner but not yet the sound. pumpEvents would have run both here and
  // hidden their order.
  ASSERT_TRUE(shows("incomingOrderBanner"));
  // The table closes the text, in the place where a vehicle label stands in the banner text test.
  EXPECT_EQ(find<QLabel>("bannerText")->property("fullText").toString().toStdString(),
            ("New Quorvel order " + first->number + " - 2 item(s) - OMR 4.200 - T4").toStdString());
  EXPECT_EQ(f.sounds->plays, 0);  // after the frame
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 1);
  // Rebuilt for a change it shows: no second sound.
  auto* watcher = app->findChild<ui::StoreWatcher*>(QString(), Qt::FindDirectChildrenOnly);
  // Only direct children are searched, so a watcher that belongs to a nested screen is not taken
  // for the shell's own.
  ASSERT_NE(watcher, nullptr);
  // The refresh count proves that the shell did refresh. Without it, an unchanged number of sounds
  // could simply mean that nothing had happened.
  const int refreshes = watcher->refreshCount();
  s.updateBackupStatus(QStringLiteral("Local backup saved."));
  pumpEvents();
  EXPECT_GT(watcher->refreshCount(), refreshes);
  EXPECT_EQ(f.sounds->plays, 1);
  EXPECT_EQ(find<QPushButton>("newOrdersButton")->text(), "1 new orders");

  // Two together: one sound; the banner counts them.
  guestOrder(s, QStringLiteral("T5"));
  guestOrder(s, {}, QStringLiteral("ABC123"));
  pumpEvents();
  // Both orders arrive before events run, so the sounds go from 1 to 2, not to 3. The first order
  // is still unread, which makes three waiting.
  EXPECT_EQ(f.sounds->plays, 2);
  EXPECT_TRUE(find<QLabel>("bannerText")
                  ->property("fullText")
                  .toString()
                  .endsWith("  |  3 new orders waiting"));
  f.saveScreenshots(*app, "shell_incoming_orders");

  // Cleared: no banner and no bell; a new one after it sounds once.
  click("bannerClear");
  EXPECT_FALSE(shows("incomingOrderBanner"));
  EXPECT_FALSE(shows("newOrdersButton"));
  // Clearing has to mark the alerts in the store; hiding the banner alone would let the next
  // refresh bring it back.
  EXPECT_EQ(s.activeBranchUnreadOrderAlertCount(), 0);
  guestOrder(s, QStringLiteral("T6"));
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 3);

  // Cleared before the frame: silent.
  guestOrder(s, QStringLiteral("T7"));
  // The alert is marked seen before any event runs, so the sound that would follow the banner
  // finds nothing left to announce.
  s.markOrderAlertsSeen();
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 3);
  // Three plays came from one player: it is made at the first alert and then reused.
  EXPECT_EQ(f.sounds->made, 1);
}

TEST_F(PosAppTest, NoSoundWhileSignedOutAndNoRepeatAfterTheNextLogin) {
  auto& s = f.store();
  auto owner = makeUser(s, QStringLiteral("Owner"), {"admin"});
  signIn(s, owner);
  guestOrder(s, QStringLiteral("T1"));
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 1);
  s.logout();
  pumpEvents();
  // The shell lives on through the logout and has to remember which alert it has sounded; a new
  // sign-in by itself is no reason to play.
  signIn(s, owner);
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 1);  // already sounded

  s.logout();
  // Two alerts pile up while nobody is signed in. The next sign-in brings one sound for both, so
  // the total becomes 2, not 3.
  guestOrder(s, QStringLiteral("T2"));
  guestOrder(s, QStringLiteral("T3"));
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 1);
  signIn(s, owner);
  pumpEvents();
  EXPECT_EQ(f.sounds->plays, 2);  // the newest, once
}

TEST_F(PosAppTest, TheKitchenButtonClearsTheAlertsAndOpensTheKitchenWhenAllowed) {
  auto& s = f.store();
  signIn(s, makeUser(s, QStringLiteral("Chef"), {"kitchen"}));
  guestOrder(s, QStringLiteral("T1"));
  pumpEvents();
  click("bannerKitchen");
  EXPECT_EQ(app->shownModule(), ui::kKitchenModule);
  EXPECT_EQ(s.activeBranchUnreadOrderAlertCount(), 0);
  EXPECT_FALSE(shows("incomingOrderBanner"));
  // Returns to the dashboard first, so that a module left open by the chef cannot be mistaken for
  // one opened by the next user's click.
  click("moduleBack");

  // A user the kitchen is closed to: the alerts are cleared, the dashboard stays.
  signIn(s, makeUser(s, QStringLiteral("Bookkeeper"), {"accounting"}));
  guestOrder(s, QStringLiteral("T2"));
  pumpEvents();
  // This time the app bar's button is pressed, not the banner's. Accounting opens modules 1 and 3
  // only, so the alerts are cleared but no kitchen follows.
  click("newOrdersButton");
  EXPECT_EQ(s.activeBranchUnreadOrderAlertCount(), 0);
  EXPECT_FALSE(app->shownModule());
  EXPECT_TRUE(shows("dashboard"));
}

TEST_F(PosAppTest, APrintThatCameOutElsewhereOrNowhereIsSaidOnTheSnackBar) {
  auto& s = f.store();
  // The test keeps its own hold on the runner it hands to the service, so that it can count the
  // started runs and choose how each one ends.
  auto runner = std::make_shared<print_test::FakeProcessRunner>();
  s.setPrintDispatch(
      std::make_shared<print::SystemPrintJobDispatchService>(runner, QStringLiteral("qv-print")));
  // With no backup printer configured, a different printer in the message can only come from the
  // print service's answer.
  s.updateSettings([](models::PosSettings& p) {
    p.kitchenPrinter = QStringLiteral("Kitchen");
    p.kitchenBackupPrinter = QString();
  });
  signIn(s, makeUser(s, QStringLiteral("Owner"), {"admin"}));
  pumpEvents();

  // The computer has no "Kitchen": the print service printed on its default printer.
  s.queueTestPrint(models::PrintJobType::kitchen);
  ASSERT_EQ(runner->started.size(), 1u);
  // The output names the printer that was used; its line end must not reach the message. A
  // successful run still needs a message when that name differs from the printer asked for.
  runner->succeed(0, QStringLiteral("Front Counter\n"));
  pumpEvents();
  EXPECT_EQ(snack(),
            "Kitchen test print printed on Front Counter because Kitchen is not available.");

  s.queueTestPrint(models::PrintJobType::kitchen);
  ASSERT_EQ(runner->started.size(), 2u);
  runner->fail(1, 1, QStringLiteral("The print service could not be reached."));
  pumpEvents();
  EXPECT_EQ(snack(),
            "Kitchen test print was not printed: The print service could not be reached. It stays "
            "in the print queue.");
  f.saveScreenshots(*app, "shell_print_not_printed");
}

TEST_F(PosAppTest, TheSoundTestRunsOnceHoweverOftenItIsPressed) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Owner"), {"admin"}));
  pumpEvents();
  EXPECT_EQ(find<QWidget>("soundTestButton")->toolTip(), "Test alert sound");
  // Holding the unlock keeps the first run unfinished while the second click arrives. That click
  // is ignored, so the count stays at 1 and no message shows until the run ends.
  f.sounds->holdUnlocks = true;
  click("soundTestButton");
  click("soundTestButton");
  EXPECT_EQ(f.sounds->unlocks, 1);
  EXPECT_EQ(snack(), "");
  f.sounds->finishUnlocks();
  pumpEvents();
  EXPECT_EQ(snack(), "Alert sound enabled.");
  // The guard lasts only as long as the run: this press starts a new one and the count becomes 2.
  click("soundTestButton");
  pumpEvents();
  EXPECT_EQ(f.sounds->unlocks, 2);

  // On a phone the button gives way to a progress indicator while it runs.
  app->resize(testsupport::kPhone.width, testsupport::kPhone.height);
  pumpEvents();
  f.sounds->holdUnlocks = true;
  click("soundTestButton");
  EXPECT_FALSE(shows("soundTestButton"));
  EXPECT_TRUE(shows("soundTestBusy"));
  f.sounds->finishUnlocks();
  pumpEvents();
  EXPECT_TRUE(shows("soundTestButton"));
  EXPECT_FALSE(shows("soundTestBusy"));
}

TEST_F(PosAppTest, ShellInArabicIsRightToLeftWithArabicTitles) {
  auto& s = f.store();
  signIn(s, makeUser(s, QStringLiteral("Owner"), {"admin"}));
  f.setLanguage(QStringLiteral("ar"));
  pumpEvents();
  // This pointer is used again after the next language change, so the shell must put new text on
  // its existing cards; replacing them would leave the pointer dangling.
  auto* card = find<QWidget>("moduleCard0");
  EXPECT_EQ(ScreenFixture::child<QLabel>(*card, "moduleTitle")->text(), "نقاط البيع");
  EXPECT_EQ(app->layoutDirection(), Qt::RightToLeft);
  // The first card stands at the right edge.
  EXPECT_GT(card->geometry().left(), find<QWidget>("moduleCard1")->geometry().left());
  // The language code is matched with its case: "AR" does not count as Arabic, and the shell falls
  // back to English, left to right.
  f.setLanguage(QStringLiteral("AR"));
  pumpEvents();
  EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(ScreenFixture::child<QLabel>(*card, "moduleTitle")->text(), "POS");
}

// ------------------------------------------------------------------------------ the POS module

TEST(PosModuleScreen, ArrangesTheFloorAndTheOrdersByWidth) {
  using A = ui::PosArrangement;
  // Neighbouring widths pin the limits: below 700 the floor stands alone, from 700 to 979 the
  // parts are stacked, and from 980 they stand side by side.
  EXPECT_EQ(ui::posArrangementForWidth(699), A::floorOnly);
  EXPECT_EQ(ui::posArrangementForWidth(700), A::stacked);
  EXPECT_EQ(ui::posArrangementForWidth(979), A::stacked);
  EXPECT_EQ(ui::posArrangementForWidth(980), A::sideBySide);

  ScreenFixture f;
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Waiter"), {"orders"}));
  // The screen is built without the shell, so the width given to resize is the width it arranges
  // itself by.
  ui::PosModuleScreen pos(f.scope());
  pos.resize(1366, 700);
  pos.show();
  pumpEvents();
  auto* floor = ScreenFixture::child<QWidget>(pos, "posFloor");
  auto* orders = ScreenFixture::child<QWidget>(pos, "posOrders");
  EXPECT_TRUE(floor->isVisible());
  EXPECT_TRUE(orders->isVisible());
  // The tolerance is needed because the divider takes one pixel: 1366 less 1 leaves 1365, which
  // cannot be split into equal halves.
  EXPECT_NEAR(floor->width(), orders->width(), 2);
  EXPECT_EQ(ScreenFixture::child<QWidget>(pos, "posDivider")->width(), 1);
  pos.resize(800, 900);
  pumpEvents();
  // Once stacked, the orders take 420 pixels of the height, and the divider lies across, one pixel
  // high instead of one pixel wide.
  EXPECT_EQ(orders->height(), 420);
  EXPECT_EQ(ScreenFixture::child<QWidget>(pos, "posDivider")->height(), 1);
  EXPECT_LT(floor->geometry().bottom(), orders->geometry().top());
  pos.resize(390, 800);
  pumpEvents();
  EXPECT_TRUE(floor->isVisible());
  // The orders list is hidden, not destroyed: the same pointer serves in all three arrangements.
  EXPECT_FALSE(orders->isVisible());
}

TEST_F(PosAppTest, ThePosModuleInTheShell) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Owner"), {"admin"}));
  pumpEvents();
  click("moduleCard0");
  ASSERT_EQ(app->shownModule(), 0);
  EXPECT_TRUE(shows("posFloor"));
  f.saveScreenshots(*app, "shell_pos_module");
}

}  // namespace

namespace {
TEST_F(PosAppTest, TheShellFitsAPhone) {
  signIn(f.store(), makeUser(f.store(), QStringLiteral("Owner"), {"admin"}));
  guestOrder(f.store(), QStringLiteral("T1"));
  guestOrder(f.store(), QStringLiteral("T2"));
  pumpEvents();
  for (const char* language : {"en", "ar"}) {
    f.setLanguage(QString::fromLatin1(language));
    app->resize(testsupport::kPhone.width, testsupport::kPhone.height);
    pumpEvents();
    EXPECT_EQ(app->width(), testsupport::kPhone.width);
    EXPECT_TRUE(app->phoneShell());
    // A minimum hint wider than the phone could push the window wider or cut its content, so the
    // hint is checked besides the actual width.
    EXPECT_LE(app->minimumSizeHint().width(), testsupport::kPhone.width) << language;
    for (auto* w : app->findChildren<QWidget*>()) {
      // Names the widgets to blame: each one shown that asks for more than 300 pixels is reported
      // with its width, and the loop goes on to find others. Unnamed widgets are passed over, as
      // the report could not identify them.
      if (w->isVisibleTo(app.get()) && w->minimumSizeHint().width() > 300 &&
          !w->objectName().isEmpty())
        ADD_FAILURE() << w->objectName().toStdString() << " " << w->minimumSizeHint().width();
    }
  }
}
}  // namespace

namespace {

// Each card lies wholly in the part of the dashboard that shows, at a size that reads.
void expectCardsInView(ui::PosApp& app, std::size_t visibleCards) {
  auto* scroll = app.findChild<QWidget*>(QStringLiteral("dashboardScroll"));
  ASSERT_NE(scroll, nullptr);
  // Both rectangles are in global coordinates, since the cards lie inside the scrolled content and
  // have other parents than the scroll area.
  const QRect view(scroll->mapToGlobal(QPoint()), scroll->size());
  std::size_t inView = 0;
  for (int i = 0; i < 8; ++i) {
    auto* card = app.findChild<QWidget*>(QStringLiteral("moduleCard%1").arg(i));
    ASSERT_NE(card, nullptr);
    const QRect r(card->mapToGlobal(QPoint()), card->size());
    EXPECT_GE(r.width(), 150) << i;
    // Only a card that lies wholly inside counts; one cut by the edge does not. The caller's
    // number is a minimum, so more cards in view are fine.
    if (view.contains(r)) ++inView;
  }
  EXPECT_GE(inView, visibleCards);
}

// The window of a new run: shown first, then the PIN sign-in (or, on a first start, the first
// administrator's setup), and no resize afterwards.
TEST(Dashboard, LaysItsCardsOutAtTheFirstSignInOfARunWithoutAResize) {
  // Two starts, two sizes and two languages make eight runs. Each builds its own store and window,
  // because a window that has been laid out before would not show how the first layout goes.
  for (const bool firstStart : {false, true}) {
    for (const auto size : {testsupport::kCounter, testsupport::kPhone}) {
      for (const char* language : {"en", "ar"}) {
        // The checks sit in a shared helper, so a failure there would point to the same place in
        // all eight runs; the trace adds which one it was.
        SCOPED_TRACE(testing::Message() << (firstStart ? "first administrator " : "PIN ")
                                        << size.name << " " << language);
        ScreenFixture f;
        f.setLanguage(QString::fromLatin1(language));
        std::shared_ptr<const models::AppUser> owner;
        // For the PIN case the user is stored before the window is built. On a first start nobody
        // exists until createFirstAdmin, which signs the owner in as well.
        if (!firstStart) owner = makeUser(f.store(), QStringLiteral("Owner"), {"admin"});
        ui::PosApp app(f.scope());
        app.resize(size.width, size.height);
        app.show();
        // The window must be on screen before the sign-in, so that the dashboard is added to a
        // window already shown at its final size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        pumpEvents();
        if (firstStart) {
          ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
        } else {
          signIn(f.store(), owner);
        }
        pumpEvents();
        // 6 columns on the counter: all eight cards; one column on a phone: the first two.
        expectCardsInView(app, size.width > 1000 ? 8 : 2);
      }
    }
  }
}

// The ticket editor stays inside the POS module: the app bar, the order banner and the orders
// list beside it remain in view while a guest's order comes in.
TEST(PosModuleScreen, TheTicketEditorKeepsTheAppBarTheBannerAndTheOrdersListInView) {
  ScreenFixture f;
  auto owner = makeUser(f.store(), QStringLiteral("Owner"), {"admin"});
  // The burger is added first, so guestOrder reuses it and the menu does not change while the
  // editor is open.
  order_screens::addMenuItem(f.store(), QStringLiteral("Burger"), 2);
  ui::PosApp app(f.scope());
  app.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  app.show();
  pumpEvents();
  signIn(f.store(), owner);
  pumpEvents();
  app.openModule(0);
  pumpEvents();
  // The sale is opened in the store, not by a click: the POS module has to bring up the editor
  // from that change, and only then does the guest's order come in.
  f.store().openQuickSale();
  pumpEvents();
  guestOrder(f.store(), QStringLiteral("T4"));
  pumpEvents();
  // Stricter than the fixture's helper of this name: a widget clipped away or wholly covered by
  // opaque siblings has an empty visible region and counts as not shown.
  auto shows = [&](const char* name) {
    auto* w = app.findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisibleTo(&app) && !w->visibleRegion().isEmpty();
  };
  EXPECT_TRUE(shows("ticketEditor"));
  EXPECT_TRUE(shows("counterAppBar"));
  EXPECT_TRUE(shows("newOrdersButton"));
  EXPECT_TRUE(shows("incomingOrderBanner"));
  EXPECT_TRUE(shows("posOrders"));
  auto* editor = app.findChild<QWidget*>(QStringLiteral("ticketEditor"));
  auto* orders = app.findChild<QWidget*>(QStringLiteral("posOrders"));
  // Global rectangles are compared because the two widgets need not share a parent. Both being
  // visible would not rule out a partial overlap.
  EXPECT_FALSE(QRect(editor->mapToGlobal(QPoint()), editor->size())
                   .intersects(QRect(orders->mapToGlobal(QPoint()), orders->size())));
  f.saveScreenshots(app, "shell_pos_module_editor");
}

}  // namespace

namespace {

// The pixels of a widget, within its window's picture, drawn in light ink.
int lightPixels(QWidget& window, const QWidget& widget) {
  // The window is rendered to an image, so the count rests on what is painted. Widget coordinates
  // index the image directly, which holds at a device pixel ratio of 1.
  const QImage image = window.grab().toImage();
  const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
  int light = 0;
  // QRect's bottom and right are the last rows and columns inside it, so the loops include them.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // Lightness runs from 0 to 255. Above 150 are white strokes and their brighter edges, while
      // a dark background stays below.
      if (image.pixelColor(x, y).lightness() > 150) ++light;
    }
  }
  return light;
}

// Opened on a phone, the display module is built narrow: its welcome header still names the
// restaurant, the branch and "Customer Display" in white on the navy (they were drawn dark).
TEST(CustomerDisplayModule, OnAPhoneTheWelcomeHeaderIsWhiteOnTheNavy) {
  ScreenFixture f;
  auto owner = makeUser(f.store(), QStringLiteral("Owner"), {"admin"});
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(language.toStdString());
    f.setLanguage(language);
    // A new window per language makes the display module be built narrow each time, not resized or
    // translated from an earlier one.
    ui::PosApp app(f.scope());
    app.resize(testsupport::kPhone.width, testsupport::kPhone.height);
    app.show();
    signIn(f.store(), owner);
    pumpEvents();
    app.openModule(2);
    pumpEvents();
    auto* idle = app.findChild<QWidget*>(QStringLiteral("customerDisplayIdle"));
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(idle->isVisible());
    // The compact sizes: the names 18 bold and 13, the title 20 extra bold.
    const struct {
      const char* name;
      int pixelSize;
      int weight;
    } labels[] = {
        {"displayBusinessName", 18, 700}, {"displayBranchName", 13, 400}, {"idleTitle", 20, 800}};
    for (const auto& expected : labels) {
      auto* label = idle->findChild<QLabel*>(QString::fromLatin1(expected.name));
      ASSERT_NE(label, nullptr) << expected.name;
      // The palette gives the colour asked for, the pixel count below the colour painted. Both are
      // checked because a style sheet can override the palette.
      EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), 200) << expected.name;
      EXPECT_GT(lightPixels(app, *label), 30) << expected.name;
      // The expected size goes through the app's text scaling, so the plain numbers in the table
      // are sizes before scaling.
      EXPECT_EQ(label->font().pixelSize(), ui::scaledTextSize(expected.pixelSize)) << expected.name;
      EXPECT_EQ(label->font().weight(), expected.weight) << expected.name;
    }
    testsupport::saveScreenshot(app, QStringLiteral("customer_display_module_phone_") + language,
                                testsupport::kPhone);
    // The store outlives this window, so the owner is signed out to let the next round start at
    // the login as the first did.
    signIn(f.store(), nullptr);
  }
  f.setLanguage(QStringLiteral("en"));
}

// The guest's display in a window of its own follows the order the counter works on; the
// counter goes on in the POS module meanwhile.
TEST(CustomerDisplayModule, OpensTheDisplayInAWindowOfItsOwnThatFollowsTheActiveTicket) {
  ScreenFixture f;
  auto owner = makeUser(f.store(), QStringLiteral("Owner"), {"admin"});
  auto burger = order_screens::addMenuItem(f.store(), QStringLiteral("Burger"), 2);
  ui::PosApp app(f.scope());
  app.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  app.show();
  signIn(f.store(), owner);
  pumpEvents();
  app.openModule(2);
  pumpEvents();
  auto* open = app.findChild<QPushButton*>(QStringLiteral("openDisplayWindow"));
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  pumpEvents();
  // The display is found among the shell's children although it is a window: in Qt a window can
  // have a parent, which also destroys it in the end.
  auto* display =
      app.findChild<ui::CustomerDisplayScreen*>(QStringLiteral("customerDisplayWindow"));
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(display->isWindow());
  EXPECT_TRUE(display->isVisible());
  // No ticket has been opened yet, so the display has no order to follow.
  EXPECT_FALSE(display->showsOrder());
  // Pressed again, the same window comes forward.
  QTest::mouseClick(open, Qt::LeftButton);
  pumpEvents();
  EXPECT_EQ(
      app.findChildren<ui::CustomerDisplayScreen*>(QStringLiteral("customerDisplayWindow")).size(),
      1);

  // The counter opens an order and adds to it: the display shows each step.
  app.openModule(0);
  pumpEvents();
  f.store().openQuickSale();
  EXPECT_TRUE(f.store().addItem(burger));
  pumpEvents();
  EXPECT_EQ(app.shownModule(), 0);
  // The button that opened the display belongs to module 2; leaving that module for the POS must
  // not close the window.
  EXPECT_TRUE(display->isVisible());
  EXPECT_TRUE(display->showsOrder());
  // The expected text is built from the store's currency and the ticket's own total, so the check
  // holds whatever the burger comes to.
  EXPECT_EQ(ScreenFixture::child<QLabel>(*display, QStringLiteral("totalAmount"))->text(),
            f.store().settings().currency + QStringLiteral(" ") +
                core::amountText(f.store().activeTicket()->total()));
  // Closing the editor is enough for the display to let go of the order; no payment is needed.
  f.store().closeActiveTicketEditor();
  pumpEvents();
  EXPECT_FALSE(display->showsOrder());
}

}  // namespace
