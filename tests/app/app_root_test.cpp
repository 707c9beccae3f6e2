/*
 * Drives the application's root widget over a real app state, with its SQLite file and loopback
 * server, and checks what a user would see. A test builds its start options, starts state and root
 * together, then acts by mouse, keyboard, store calls or HTTP requests, and reads the outcome from
 * widgets looked up by object name. Loading, saving and serving go on through the event loop, so
 * the tests poll with waitUntil or let it turn with pump before they look. The root is built on
 * the app state by reference, which sets the order: state first when starting, root first when
 * tearing down. The window geometry test stands apart and needs neither.
 */
#include "ui/app_root.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include "app_fixture.h"
#include "identity/restaurant_codes.h"
#include "support/screenshots.h"
#include "ui/pos_app.h"
#include "ui/screens/quorvel_portal_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/wrapping_text.h"

namespace {

using apptest::pump;
using apptest::waitUntil;

class AppRootTest : public apptest::AppFixture {
 protected:
  // Starts the app state behind a root view, as the program does.
  void startRoot(app::AppStateOptions o) {
    // The root is built and shown before start(), because the loading page is there to be checked
    // only until the store arrives.
    state_ = std::make_unique<app::AppState>(std::move(o));
    root_ = std::make_unique<ui::AppRoot>(*state_);
    root_->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    root_->show();
    EXPECT_EQ(root_->page()->objectName(), "appLoadingPage");
    state_->start();
    // A failed ASSERT in a helper returns from the helper only; the test that called it goes on
    // with the failure recorded.
    ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }));
    pump(50);
  }
  // options() has set the launch to "/", so the route is written over it afterwards. A call
  // without arguments comes here too and starts at "/".
  void startRoot(const char* route = "/") {
    auto o = options();
    o.launch = app::LaunchLocation::fromText(QString::fromUtf8(route));
    startRoot(std::move(o));
  }
  // The root goes first because it holds a reference to the state. The interface language is set
  // through a free function and not kept in the fixture, so it is put back for the next test,
  // which compares English sentences.
  void TearDown() override {
    root_.reset();
    state_.reset();
    ui::applyInterfaceLanguage(QStringLiteral("en"));
  }

  // Searches all descendants of the root by name and by type, so a widget of the right name but
  // another class counts as missing. The failure is recorded without ending the test and null is
  // returned; a caller that can't go on without the widget has to check.
  template <typename T = QWidget>
  T* find(const char* name) {
    T* found = root_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_TRUE(found) << "no widget named " << name;
    return found;
  }
  // Records no failure for a missing widget, unlike find(), so it can be polled and used to expect
  // absence. isVisibleTo() asks whether the widget or a parent below the root is hidden, whatever
  // the state of the root's own window.
  bool shows(const char* name) {
    auto* w = root_->findChild<QWidget*>(QString::fromUtf8(name));
    return w && w->isVisibleTo(root_.get());
  }
  void click(const char* name) {
    auto* button = find<QPushButton>(name);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Presses the on-screen keys one by one: "4321" clicks pinKey4, pinKey3, pinKey2 and pinKey1.
  // The temporary byte array behind constData() lives until the click has returned.
  void typePin(const QString& pin) {
    for (const QChar digit : pin) click(("pinKey" + QString(digit)).toUtf8().constData());
  }
  // Goes through the store's settings, as a change by the user would, and then gives the widgets a
  // few turns to take up the new texts. It needs a loaded store.
  void setLanguage(const QString& code) {
    store().updateSettings([&](models::PosSettings& s) { s.languageCode = code; });
    pump(20);
  }
  // The root as it is now, at both sizes, in English and in Arabic.
  void pictures(const QString& name) {
    // Two languages by two sizes make four pictures. While no store is loaded the language can't
    // be switched, so the "_en" and "_ar" pictures then show the same language.
    for (const char* language : {"en", "ar"}) {
      if (state_->store()) setLanguage(QString::fromLatin1(language));
      for (const auto& size : {testsupport::kPhone, testsupport::kCounter}) {
        EXPECT_FALSE(testsupport::saveScreenshot(*root_, name + "_" + language, size).isEmpty());
      }
    }
    // Leaves English and the counter size behind, whatever was set before. A test that works at
    // the phone size must resize again after calling this.
    if (state_->store()) setLanguage(QStringLiteral("en"));
    root_->resize(testsupport::kCounter.width, testsupport::kCounter.height);
  }

  // As a member of the derived class it is destroyed before the fixture's state_, so the order
  // holds even without the resets in TearDown.
  std::unique_ptr<ui::AppRoot> root_;
};

// Walks through a whole first day: an empty data folder has no user, so the setup form comes
// first; creating the administrator also signs in, and only after a logout does the PIN pad
// appear.
TEST_F(AppRootTest, FirstStartCreatesTheFirstAdminThenThePinPadSignsIn) {
  startRoot();
  ASSERT_TRUE(shows("firstAdminSetup"));
  pictures(QStringLiteral("app_first_start"));

  QTest::keyClicks(find<QLineEdit>("adminName"), QStringLiteral("Owner"));
  QTest::keyClicks(find<QLineEdit>("adminPin"), QStringLiteral("4321"));
  QTest::keyClicks(find<QLineEdit>("adminPinConfirm"), QStringLiteral("4321"));
  click("createAdmin");
  ASSERT_TRUE(waitUntil([&] { return shows("counter"); }));
  ASSERT_TRUE(store().currentUser());
  EXPECT_EQ(store().currentUser()->name, "Owner");
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Quorvel");
  EXPECT_EQ(find<QPushButton>("logoutButton")->toolTip(), "Logout");
  pictures(QStringLiteral("app_counter"));

  click("logoutButton");
  ASSERT_TRUE(waitUntil([&] { return shows("pinPad"); }));
  EXPECT_FALSE(store().currentUser());
  typePin(QStringLiteral("4321"));
  click("pinSignIn");
  ASSERT_TRUE(waitUntil([&] { return shows("counter"); }));
  EXPECT_EQ(store().currentUser()->name, "Owner");

  // The administrator is on disk for the next start.
  ASSERT_TRUE(waitUntil([&] {
    // The file is polled because the save runs apart from the click that caused it. Until a
    // snapshot can be read `stored` is empty and the wait goes on; one user means just the
    // administrator created above.
    const auto stored = apptest::storedSnapshot(dbPath());
    return stored && (*stored)["users"].size() == 1;
  }));
}

TEST_F(AppRootTest, TheLayoutModeCapsTheTextOfEveryPageAndFollowsTheWindow) {
  startRoot();
  ASSERT_TRUE(shows("firstAdminSetup"));
  auto* error = find<QLabel>("setupError");   // body text, 14 px at full size
  auto* name = find<QLineEdit>("adminName");  // the application font, 14 px
  struct Case {
    models::DeviceLayoutMode mode;
    testsupport::ScreenSize window;
    double scale;
    int bodyPixels;
  };
  using Mode = models::DeviceLayoutMode;
  // The automatic mode follows the window, while phone and tablet keep their scale at either size.
  // The pixels are rounded: 14 * 0.9 = 12.6 gives 13, and 14 * 0.98 = 13.72 gives 14. Tablet and
  // full size therefore look alike in pixels, and only textScale() tells them apart. The last row
  // repeats the first to show that the text grows back.
  const Case cases[] = {
      {Mode::auto_, testsupport::kCounter, 1.0, 14},
      {Mode::auto_, testsupport::kPhone, 0.9, 13},
      {Mode::tablet, testsupport::kPhone, 0.98, 14},
      {Mode::phone, testsupport::kCounter, 0.9, 13},
      {Mode::tablet, testsupport::kCounter, 0.98, 14},
      {Mode::auto_, testsupport::kCounter, 1.0, 14},
  };
  for (const Case& c : cases) {
    // The two widgets were looked up once before the loop, so the cases also require that a page
    // already on the screen is restyled in place.
    store().updateSettings([&](models::PosSettings& s) { s.deviceLayoutMode = c.mode; });
    root_->resize(c.window.width, c.window.height);
    pump(20);
    EXPECT_DOUBLE_EQ(ui::textScale(), c.scale) << c.window.name;
    EXPECT_EQ(error->font().pixelSize(), c.bodyPixels) << c.window.name;
    EXPECT_EQ(name->font().pixelSize(), c.bodyPixels) << c.window.name;
  }

  // At the phone size the first-admin form still fits the width, its button in full view.
  root_->resize(testsupport::kPhone.width, testsupport::kPhone.height);
  pump(20);
  auto* create = find<QPushButton>("createAdmin");
  // mapTo() gives the button's corner in the root's coordinates; its own geometry() would be
  // relative to its parent and couldn't be compared with the root's rectangle.
  const QRect button(create->mapTo(root_.get(), QPoint(0, 0)), create->size());
  EXPECT_TRUE(root_->rect().contains(button)) << button.x() << "," << button.y();
  // A layout short of room may squeeze a button below its hint and cut its label, which the
  // rectangle check alone would let pass.
  EXPECT_GE(create->width(), create->sizeHint().width());
  // This call ends at the counter size, which is why the phone size is set once more below.
  pictures(QStringLiteral("app_text_scale_phone"));

  // Without the root, pages are drawn at their own size again.
  root_->resize(testsupport::kPhone.width, testsupport::kPhone.height);
  pump(20);
  EXPECT_DOUBLE_EQ(ui::textScale(), 0.9);
  root_.reset();
  EXPECT_DOUBLE_EQ(ui::textScale(), 1.0);
}

TEST_F(AppRootTest, AWrongPinIsRefusedAndTenLockTheLoginWithTheStoresSentence) {
  startRoot();
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  // Creating the administrator signs in at once, so the PIN pad is reached only by logging out.
  store().logout();
  ASSERT_TRUE(waitUntil([&] { return shows("pinPad"); }));

  typePin(QStringLiteral("1111"));
  click("pinSignIn");
  EXPECT_EQ(find<QLabel>("pinError")->text(), "PIN not recognized");
  EXPECT_FALSE(store().currentUser());
  pictures(QStringLiteral("app_wrong_pin"));

  // Counting starts at 2 because the attempt above was the first, so the loop ends with the tenth
  // wrong PIN. Each round presses backspace five times for four digits; the spare press meets an
  // empty entry.
  for (int attempt = 2; attempt <= 10; ++attempt) {
    click("pinBackspace");  // the wrong PIN stays typed; clear it digit by digit
    for (int i = 0; i < 4; ++i) click("pinBackspace");
    typePin(QStringLiteral("1111"));
    click("pinSignIn");
  }
  // Only the beginning is compared, since the sentence ends with the time left.
  EXPECT_TRUE(find<QLabel>("pinError")->text().startsWith("Too many wrong PINs. Try again in "))
      << find<QLabel>("pinError")->text().toStdString();
  // Locked: even the right PIN is refused.
  for (int i = 0; i < 6; ++i) click("pinBackspace");
  typePin(QStringLiteral("4321"));
  click("pinSignIn");
  EXPECT_FALSE(store().currentUser());
  EXPECT_TRUE(shows("pinPad"));
  pictures(QStringLiteral("app_pin_locked"));
}

TEST_F(AppRootTest, ExportImportAndResetThroughTheScopeKeepTheCounterOnTheCurrentStore) {
  startRoot();
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  ASSERT_TRUE(waitUntil([&] { return shows("counter"); }));
  // The same reference is used for the export, the import and the reset, so the test relies on the
  // scope staying in place while the store behind it is replaced.
  const auto& callbacks = state_->scope()->callbacks();

  // Export into the file the (fake) dialog chose.
  const QString exported = data_.path() + QStringLiteral("/counter-backup.json");
  dialogs_->answer = exported;
  // The callback runs once, when the capture is initialised; the wait then polls the returned
  // future. Polling keeps the event loop turning, which blocking on the future would not.
  ASSERT_TRUE(waitUntil([f = callbacks.onExportBackup()] { return f.isFinished(); }));
  EXPECT_TRUE(QFileInfo::exists(exported));
  EXPECT_EQ(find<QWidget>("syncStatusLight")->toolTip(), "Backup export saved: " + exported);

  // Import another restaurant's backup: the counter follows the new store at once.
  auto other = store::InMemoryPosStore::seeded();
  other->updateSettings(
      [](models::PosSettings& st) { st.businessName = QStringLiteral("Harbour Grill"); });
  // The other restaurant gets this store's users, so the person signed in exists in the imported
  // data too. That is what lets the counter stay open after the import.
  store::internals(*other).rewriteList<models::AppUser>(
      [&](store::RecordList<models::AppUser>& users) { users = store().users(); });
  // The one fake answer serves both directions: it was the file to write for the export and is now
  // the file to read.
  dialogs_->answer = writeBackupFile(*other, QStringLiteral("harbour.json"));
  ASSERT_TRUE(waitUntil([f = callbacks.onImportBackup()] { return f.isFinished(); }));
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Harbour Grill");
  EXPECT_TRUE(shows("counter"));  // still signed in
  // The data the import replaced was kept in a backup file first, which the status line names.
  EXPECT_TRUE(find<QWidget>("syncStatusLight")
                  ->toolTip()
                  .startsWith("Backup import completed. The data it replaced was saved in "))
      << find<QWidget>("syncStatusLight")->toolTip().toStdString();

  // A local reset keeps the account and the user.
  ASSERT_TRUE(waitUntil([f = callbacks.onResetLocalDatabase()] { return f.isFinished(); }));
  EXPECT_EQ(find<ui::AppBar>("counterAppBar")->title(), "Harbour Grill");
  EXPECT_TRUE(shows("counter"));
  EXPECT_EQ(find<QWidget>("syncStatusLight")->toolTip(), "Local database reset completed");
  pictures(QStringLiteral("app_counter_after_reset"));
}

TEST_F(AppRootTest, EachRouteOfTheTableOpensItsScreen) {
  struct Case {
    QString launch;
    const char* page;  // the objectName of the root's page
  };
  // The rows fix the matching rules: a legal route allows a closing slash but not another case
  // ("/Terms" is the counter), "customer-display" counts as a segment anywhere in the path, a
  // route may stand behind "#", and an unknown one falls back to the counter. The two console
  // routes differ only in their last character, so the whole token has to match.
  const std::vector<Case> cases = {
      {"/", "posApp"},
      {"/pos", "posApp"},
      {"/app", "posApp"},
      {"/ar", "posApp"},
      {"/unknown/route", "posApp"},
      {"/Terms", "posApp"},
      {"/terms", "legalPage"},
      {"/terms/", "legalPage"},
      {"/privacy", "legalPage"},
      {"/refund-policy", "legalPage"},
      {"/subscription-policy", "legalPage"},
      {"/customer-display", "customerDisplayScreen"},
      {"/customer-display/", "customerDisplayScreen"},
      {"/a/customer-display/b", "customerDisplayScreen"},
      {"/quorvel", "quorvelPortalScreen"},
      {"/#/quorvel?mac=aa:bb", "quorvelPortalScreen"},
      // A phone-menu link of a restaurant this device does not hold waits behind the guard.
      {"/#/quorvel?r=abc", "restaurantProfileMessage"},
      {"/qv-admin_abcDEF0123456789", "superAdminPanelScreen"},
      {"/qv-admin_abcDEF0123456780", "posApp"},  // another token
      // A restaurant link without a cloud link waits on its message page.
      {"/r/grill", "restaurantProfileMessage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch.toStdString());
    // Fresh options in each pass bring a fresh free port. The data folder belongs to the test, so
    // later rows start over the database that earlier ones left.
    auto o = options();
    o.launch = app::LaunchLocation::fromText(c.launch);
    o.settings.consoleAccessToken = QStringLiteral("abcDEF0123456789");
    startRoot(std::move(o));
    EXPECT_EQ(root_->page()->objectName(), c.page);
    // Both are dropped before the next pass makes new ones, the root first because it refers to
    // the state.
    root_.reset();
    state_.reset();
  }
}

TEST_F(AppRootTest, TheConsolesPosButtonOpensTheCounter) {
  auto o = options();
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/qv-admin_abcDEF0123456789"));
  o.settings.consoleAccessToken = QStringLiteral("abcDEF0123456789");
  startRoot(std::move(o));
  ASSERT_EQ(root_->page()->objectName(), "superAdminPanelScreen");
  // Emits the page's signal by name, so the console's class need not be known here. Sender and
  // caller share a thread, so the call is made directly and the new page can be checked on the
  // next line.
  QMetaObject::invokeMethod(root_->page(), "posRequested");
  EXPECT_EQ(root_->page()->objectName(), "posApp");
  EXPECT_EQ(root_->shownRoute(), "/");
}

TEST_F(AppRootTest, ThePhoneMenuRouteOpensThePhoneMenuOfThisRestaurant) {
  // The address and device id in the query choose no restaurant; only an "r" code does, as in the
  // route table above, where it leads to the guard's message page.
  startRoot("/quorvel?ip=10.0.0.7&mac=aa:bb");
  auto* portal = qobject_cast<ui::QuorvelPortalScreen*>(root_->page());
  ASSERT_TRUE(portal);
  EXPECT_TRUE(portal->restaurant().known);  // no code: this device's own restaurant
  EXPECT_TRUE(shows("portalClosed"));       // until the phone menu is switched on
  pictures(QStringLiteral("app_phone_menu_route"));
}

// The phone menu on the screen and the local server's menu are the same store's: neither offers
// what the other does not.
TEST_F(AppRootTest, OnThePhoneMenuRouteTheScreenAndTheLocalServerOfferTheSameMenu) {
  startRoot("/quorvel");
  // An answer that isn't JSON becomes an empty object, so the comparison of "enabled" fails with a
  // readable message.
  auto menuOfServer = [&] {
    return core::parseJson(apptest::httpRequest("GET", url("/api/menu-items")).body)
        .value_or(core::Json::object());
  };
  EXPECT_TRUE(shows("portalClosed"));
  EXPECT_EQ(menuOfServer()["enabled"], false);

  // Two things are needed for a menu to be offered: the phone menu switched on and an item to
  // sell. Screen and server are then both asked, without a restart of either.
  store().updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
  store::internals(store()).insert(apptest::burger());
  pump(50);
  EXPECT_FALSE(shows("portalClosed"));
  const core::Json served = menuOfServer();
  EXPECT_EQ(served["enabled"], true);
  ASSERT_EQ(served["items"].size(), 1u);
  EXPECT_EQ(served["items"][0]["id"], "burger");
}

TEST_F(AppRootTest, AGuestOrderPostedToTheLocalServerShowsTheBannerAndSoundsOnce) {
  auto sounds = std::make_shared<testsupport::FakeAlertSoundLog>();
  auto o = options();
  // The app owns the sound object it is given, while the shared log stays with the test, so plays
  // can be counted from outside.
  o.services.createOrderAlertSound = [sounds]() -> std::unique_ptr<app::OrderAlertSound> {
    return std::make_unique<testsupport::FakeOrderAlertSound>(sounds);
  };
  startRoot(std::move(o));
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Owner"), QStringLiteral("4321")));
  store().updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
  store::internals(store()).insert(apptest::burger());
  // The counter has to be up before the order is posted, since the absence of the banner just
  // below would mean nothing on another page.
  ASSERT_TRUE(waitUntil([&] { return shows("counter"); }));
  EXPECT_FALSE(shows("incomingOrderBanner"));

  const auto answer =
      apptest::httpRequest("POST", url("/api/orders"), apptest::guestOrderBody("burger", "7"));
  ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
  ASSERT_TRUE(waitUntil([&] { return shows("incomingOrderBanner"); }, 1000));
  const QString text = find<QLabel>("bannerText")->property("fullText").toString();
  // The newest order is at the front of the ticket list, so its number is the one that the banner
  // must name.
  EXPECT_TRUE(
      text.startsWith("New Quorvel order " + store().tickets().front()->number + " - 2 item(s)"))
      << text.toStdString();
  ASSERT_TRUE(waitUntil([&] { return sounds->plays == 1; }, 1000));
  EXPECT_EQ(find<QPushButton>("newOrdersButton")->text(), "1 new orders");
  pictures(QStringLiteral("app_counter_guest_order"));
  // The wait above stops at the first play; these further turns give a wrongly repeated sound time
  // to show up in the count.
  pump(100);
  EXPECT_EQ(sounds->plays, 1);

  click("bannerKitchen");
  EXPECT_FALSE(shows("incomingOrderBanner"));
  EXPECT_TRUE(shows("kitchenScreen"));
}

TEST_F(AppRootTest, LegalRoutesShowTheirDocumentWithTheCountryOfTheAddress) {
  struct Case {
    const char* launch;
    const char* title;
    const char* country;
    const char* picture;
  };
  // The country is accepted as a code or as a name, in either case ("KSA", "uae", "bahrain"), and
  // a missing one gives Oman. A null title means that the title isn't checked for that row.
  const std::vector<Case> cases = {
      {"/terms?country=KSA", "Terms of Service", "Saudi Arabia / السعودية", "app_terms_ksa"},
      {"/terms", "Terms of Service", "Oman / سلطنة عمان", "app_terms_oman"},
      {"/#/privacy?country=uae", "Privacy Policy", "United Arab Emirates / الإمارات",
       "app_privacy_uae"},
      {"/privacy?country=qa", "Privacy Policy", "Qatar / قطر", "app_privacy_qatar"},
      {"/refund-policy?country=kw", nullptr, "Kuwait / الكويت", "app_refund_kuwait"},
      {"/subscription-policy?country=bahrain", nullptr, "Bahrain / البحرين",
       "app_subscription_bahrain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    startRoot(c.launch);
    ASSERT_EQ(root_->page()->objectName(), "legalPage");
    if (c.title) {
      EXPECT_EQ(find<QLabel>("legalTitle")->text(), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(find<QLabel>("countryNoteHeading")->text(),
              "Country policy note: " + QString::fromUtf8(c.country));
    pictures(QString::fromLatin1(c.picture));
    root_.reset();
    state_.reset();
  }
}

TEST_F(AppRootTest, HomeOnALegalPageOpensTheStartPage) {
  startRoot();
  // Here the legal page is opened from a running root. The second half launches on one instead,
  // where the app's own launch location names the document, so going home must not fall back to
  // that location.
  root_->openRoute(QStringLiteral("/privacy"));
  ASSERT_EQ(root_->page()->objectName(), "legalPage");
  click("legalHome");
  EXPECT_EQ(root_->page()->objectName(), "posApp");
  // Launched on a legal route, "Home" leaves the page too (it showed the document again).
  root_.reset();
  state_.reset();
  startRoot("/terms");
  ASSERT_EQ(root_->page()->objectName(), "legalPage");
  click("legalHome");
  EXPECT_EQ(root_->page()->objectName(), "posApp");
  EXPECT_EQ(root_->shownRoute(), "/");
}

TEST(MainWindow, OpensWithinTheScreensAvailableAreaAndMaximisedOnASmallOne) {
  struct Case {
    QRect available;
    QRect expected;
    bool maximised;
  };
  // A window that fits is centred: (1920 - 1366) / 2 = 277 and (1040 - 768) / 2 = 136. If either
  // side is too short, as with a height of 728 or a width of 390, the whole available area is
  // taken, its offset of 24 included, and the window opens maximised. An exact fit counts as
  // fitting, so the last row is not maximised.
  for (const Case& c : {Case{QRect(0, 0, 1920, 1040), QRect(277, 136, 1366, 768), false},
                        Case{QRect(0, 0, 1366, 728), QRect(0, 0, 1366, 728), true},
                        Case{QRect(0, 24, 390, 820), QRect(0, 24, 390, 820), true},
                        Case{QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 768), false}}) {
    EXPECT_EQ(ui::mainWindowGeometry({1366, 768}, c.available), c.expected) << c.available.width();
    EXPECT_EQ(ui::opensMaximised({1366, 768}, c.available), c.maximised);
  }
}

TEST_F(AppRootTest, ARestaurantLinkShowsTheWaitingAndErrorPagesOfItsGuard) {
  // No cloud link: the link cannot be served.
  startRoot("/r/harbour-grill");
  EXPECT_EQ(root_->page()->objectName(), "restaurantProfileMessage");
  EXPECT_EQ(find<QLabel>("messageTitle")->text(), "Online profile is not connected");
  EXPECT_EQ(find<QLabel>("messageText")->text(),
            "This restaurant link needs the online database. Please check internet and Firebase "
            "connection.");
  pictures(QStringLiteral("app_restaurant_not_connected"));
  root_.reset();
  state_.reset();

  // With a cloud link the page waits for the restaurant's profile, until the cloud says it is
  // missing.
  auto o = options();
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/r/harbour-grill"));
  // Only says that a cloud link exists; no profile ever arrives in this test, so the loading page
  // stays until the next step.
  o.cloudAvailable = [] { return true; };
  startRoot(std::move(o));
  EXPECT_EQ(root_->page()->objectName(), "restaurantProfileLoading");
  pictures(QStringLiteral("app_restaurant_loading"));
  // Plays the cloud's answer by hand. The page is checked right after it without a pump, so the
  // root must change pages within this call.
  state_->setRestaurantProfileMissing(QStringLiteral("harbour-grill"));
  EXPECT_EQ(root_->page()->objectName(), "restaurantProfileMessage");
  EXPECT_EQ(find<QLabel>("messageTitle")->text(), "Restaurant profile not found");
  pictures(QStringLiteral("app_restaurant_not_found"));
}

TEST_F(AppRootTest, ARestaurantLinkOpensTheCounterWhenTheLocalDataIsThatRestaurant) {
  // Kept outside the block because the slug names the storage, the link and the expected
  // namespace, while the store that produced it is gone before the app starts.
  QString slug;
  {
    auto grill = store::InMemoryPosStore::seeded();
    models::RestaurantAccount account = grill->restaurantAccount();
    account.restaurantName = QStringLiteral("Harbour Grill");
    account.email = QStringLiteral("owner@harbour.example");
    store::internals(*grill).setRestaurantAccount(account);
    // Taken after the account is set, so the slug comes from the record with the new name and
    // address, by the same function for the stored data and for the link.
    slug = identity::cloudRestaurantSlug(*grill->currentAdminRestaurantRecord());
    // The temporary persistence object lives to the end of this whole statement, so the save has
    // finished before it is destroyed and before the app opens the same namespace.
    persistence::LocalPosPersistence(
        persistence::createLocalStateStorage(QStringLiteral("restaurant-") + slug))
        .save(*grill)
        .waitForFinished();
  }
  startRoot(("/r/" + slug).toUtf8().constData());  // no cloud link
  EXPECT_EQ(state_->persistenceNamespace(), "restaurant-" + slug);
  EXPECT_EQ(root_->page()->objectName(), "posApp");
  // The saved store has no administrator, so opening the right data shows the setup form inside
  // the counter's page.
  EXPECT_TRUE(shows("firstAdminSetup"));
}

// Answers each check at once with the same prepared result, so the tests don't depend on a network
// or on the version that is really installed.
class ScriptedUpdates final : public app::AppUpdateService {
 public:
  explicit ScriptedUpdates(app::AppUpdateInfo info) : info_(std::move(info)) {}
  bool canCheckAppUpdates() const override { return true; }
  QFuture<std::optional<app::AppUpdateInfo>> checkAppUpdate() override {
    // The optional is spelled out because makeReadyFuture() takes the future's type from its
    // argument; a bare info_ would give a future of another type.
    return QtFuture::makeReadyFuture(std::optional<app::AppUpdateInfo>(info_));
  }

 private:
  app::AppUpdateInfo info_;
};

TEST_F(AppRootTest, ARequiredUpdateReplacesTheWholeApp) {
  app::AppUpdateInfo info;
  info.updateRequired = true;
  info.installedVersion = QStringLiteral("v0.1.13+16");
  info.latestVersion = QStringLiteral("v0.2.0+20");
  info.minimumRequiredVersion = QStringLiteral("v0.2.0+20");
  info.downloadUrl = QStringLiteral("https://quorvel.example/download");
  auto o = options();
  o.updateService = std::make_shared<ScriptedUpdates>(info);
  // Launched away from the counter on purpose: the required update must cover the other routes as
  // well.
  o.launch = app::LaunchLocation::fromText(QStringLiteral("/customer-display"));
  startRoot(std::move(o));
  // The root may show its normal page first, as the result of the check is handled apart from the
  // loading of the store.
  ASSERT_TRUE(waitUntil([&] { return root_->page()->objectName() == "appUpdateRequired"; }));
  pictures(QStringLiteral("app_update_required"));
  click("downloadUpdate");
  // The fake opener records the address and opens no browser.
  EXPECT_EQ(links_->opened, QStringList{"https://quorvel.example/download"});
}

TEST_F(AppRootTest, AnAvailableUpdateIsOfferedOnceOverTheCounter) {
  app::AppUpdateInfo info;
  info.updateAvailable = true;
  info.installedVersion = QStringLiteral("v0.1.13+16");
  info.latestVersion = QStringLiteral("v0.2.0+20");
  auto o = options();
  o.updateService = std::make_shared<ScriptedUpdates>(info);
  startRoot(std::move(o));
  QDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The pointer is kept outside the lambda so that the dialog found by the last poll can be
    // clicked below.
    dialog = root_->findChild<QDialog*>(QStringLiteral("updateAvailableDialog"));
    return dialog && dialog->isVisible();
  }));
  EXPECT_TRUE(shows("firstAdminSetup"));  // the app goes on behind it
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("updateLater")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    auto* d = root_->findChild<QDialog*>(QStringLiteral("updateAvailableDialog"));
    // A closed dialog may be deleted or merely hidden, and both count as gone.
    return !d || !d->isVisible();
  }));
  // A change of the store makes the app refresh itself, which would bring the offer back if its
  // dismissal weren't remembered. The pump gives a second dialog the time to appear.
  store().updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Again"); });
  pump(100);
  auto* again = root_->findChild<QDialog*>(QStringLiteral("updateAvailableDialog"));
  EXPECT_TRUE(!again || !again->isVisible());
}

}  // namespace

namespace {

// A load that takes long says so under the spinner, whole and readable at both sizes, until the
// data is there.
TEST_F(AppRootTest, ASlowLoadSaysUnderTheSpinnerThatItIsStillReading) {
  // Reading takes 2000 ms and the time-out is 400 ms, so the message has about 1600 ms in which to
  // be seen. startRoot() can't be used here: it returns only after the store is loaded, when the
  // message is already over.
  state_ = std::make_unique<app::AppState>(
      slowLoad(std::chrono::milliseconds(2'000), std::chrono::milliseconds(400)));
  root_ = std::make_unique<ui::AppRoot>(*state_);
  root_->resize(testsupport::kCounter.width, testsupport::kCounter.height);
  root_->show();
  state_->start();
  ASSERT_TRUE(waitUntil([&] { return shows("appLoadingMessage"); }));
  pump(20);
  auto* message = find<QLabel>("appLoadingMessage");
  EXPECT_EQ(message->text(),
            "Still reading the local data. Quorvel waits for it as long as the reading gets on.");
  for (const auto& size : {testsupport::kCounter, testsupport::kPhone}) {
    SCOPED_TRACE(size.name);
    root_->resize(size.width, size.height);
    pump(20);
    // The whole sentence fits its label, which lies inside the window under the spinner.
    const QRect room = message->contentsRect();
    // Measures the sentence as wrapped to the label's width. A result higher than the label's room
    // would mean that lines are cut off.
    const QRect text = message->fontMetrics().boundingRect(room, Qt::TextWordWrap | Qt::AlignCenter,
                                                           message->text());
    EXPECT_LE(text.height(), room.height());
    EXPECT_LE(text.width(), room.width());
    const QRect box(message->mapTo(root_.get(), QPoint(0, 0)), message->size());
    EXPECT_TRUE(root_->rect().contains(box)) << box.x() << "," << box.y();
    const QRect spinner(find<QWidget>("spinner")->mapTo(root_.get(), QPoint(0, 0)),
                        find<QWidget>("spinner")->size());
    EXPECT_GE(box.top(), spinner.bottom());
  }
  // The store is still missing at this point, so the pictures are taken without a language switch.
  pictures(QStringLiteral("app_still_reading"));
  ASSERT_TRUE(waitUntil([&] { return state_->store() != nullptr; }, 10'000));
  pump(20);
  EXPECT_FALSE(shows("appLoadingMessage"));
}

// A database file that is no database: the first screen says what happened and where the file
// went, over the page, until it is dismissed.
TEST_F(AppRootTest, AStartThatCouldNotReadTheDataSaysSoOverTheFirstScreen) {
  // The app hasn't run yet, so its state folder must be made before a file can be put there.
  QDir().mkpath(data_.stateDir());
  QFile garbage(dbPath());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  // SQLite recognises a database by the header at its start, which 4096 equal letters don't have.
  garbage.write(QByteArray(4096, 'z'));
  garbage.close();
  startRoot();
  ASSERT_TRUE(shows("firstAdminSetup"));
  ASSERT_TRUE(shows("startupNotice"));
  EXPECT_TRUE(find<ui::WrappingText>("startupNoticeText")
                  ->value()
                  .startsWith("The local database file could not be read as a database. It was "
                              "kept in " +
                              data_.stateDir() + "/quorvel_pos_local.rescue-"));
  // The banner lies inside the window, above the page, and its text is whole; its path, which
  // has no blank to break at, does not make the window wider than a phone.
  const QRect banner = find<QWidget>("startupNotice")->geometry();
  EXPECT_GE(banner.top(), 0);
  EXPECT_LE(banner.bottom(), root_->page()->geometry().top());
  // Checked on the minimum width because a widget that can't shrink would force the whole window
  // wider, however the banner looks at the counter size.
  EXPECT_LE(find<QWidget>("startupNotice")->minimumSizeHint().width(), 390);
  pictures(QStringLiteral("app_startup_notice"));
  click("startupNoticeDismiss");
  pump(20);
  EXPECT_FALSE(shows("startupNotice"));
  EXPECT_TRUE(shows("firstAdminSetup"));
}

// Another program holds the local server's port: the counter works on, and says over its first
// screen that guests' phones cannot reach it, with the port and the system's reason.
TEST_F(AppRootTest, APortThatAnotherProgramHoldsIsSaidOverTheFirstScreen) {
  // Listening on port 0 lets the system pick a free port. The holder is a local of the test and
  // keeps that port until the end, so the app can't get it.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  auto o = options();
  // Replaces the free port chosen by options() with the occupied one.
  o.settings.localServerPort = holder.serverPort();
  startRoot(std::move(o));
  EXPECT_FALSE(state_->localServer()->running());
  ASSERT_TRUE(shows("startupNotice"));
  // The sentence goes on with the system's own reason, whose wording differs between platforms, so
  // only the part up to the port is compared.
  const QString expected =
      QStringLiteral("Local Quorvel server could not start on port %1. ").arg(holder.serverPort());
  EXPECT_TRUE(find<ui::WrappingText>("startupNoticeText")->value().startsWith(expected))
      << find<ui::WrappingText>("startupNoticeText")->value().toStdString();
  EXPECT_TRUE(shows("firstAdminSetup"));
  pictures(QStringLiteral("app_port_taken_notice"));
  click("startupNoticeDismiss");
  pump(20);
  EXPECT_FALSE(shows("startupNotice"));
}

}  // namespace
