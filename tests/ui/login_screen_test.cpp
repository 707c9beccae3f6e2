/*
 * Drives the login screen through its faces: the form for the first administrator, the PIN pad,
 * and the restaurant's cloud login with its progress face. Which face is on show follows from the
 * store's users, the cloud session and the device connection, and it can change a moment after the
 * state behind it does, so the tests settle or wait before they look. The first fixture needs no
 * cloud; the second puts a cloud in memory behind the screen's scope. Time comes from the
 * fixture's clock, which lets the lock test move a minute ahead at once.
 */
#include "ui/screens/login_screen.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "cloud/firestore_device_auth_service.h"
#include "cloud/memory_backend.h"
#include "cloud/restaurant_cloud_identity_service.h"
#include "identity/restaurant_codes.h"
#include "support/screen_fixture.h"
#include "ui/widgets/spinner.h"

namespace {

using testsupport::ScreenFixture;

// Starts from a store without users, so the screen opens on the form for the first administrator.
// Tests of the PIN pad call withAdmin() first.
class LoginScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.resize(testsupport::kCounter.width, testsupport::kCounter.height);
    // The faces are told apart with isVisible(), which is false for the children of a window that
    // has not been shown.
    screen.show();
  }

  QPushButton* button(const char* name) {
    return ScreenFixture::child<QPushButton>(screen, QString::fromLatin1(name));
  }
  QLineEdit* field(const char* name) {
    return ScreenFixture::child<QLineEdit>(screen, QString::fromLatin1(name));
  }
  QLabel* label(const char* name) {
    return ScreenFixture::child<QLabel>(screen, QString::fromLatin1(name));
  }
  bool showsPinPad() { return ScreenFixture::child<QWidget>(screen, "pinPad")->isVisible(); }
  bool showsSetup() {
    return ScreenFixture::child<QWidget>(screen, "firstAdminSetup")->isVisible();
  }

  // Clicks the pad's own keys, found as "pinKey" plus the digit, so the text may hold digits only.
  void type(const QString& digits) {
    for (const QChar d : digits) {
      QTest::mouseClick(button(qPrintable(QStringLiteral("pinKey") + d)), Qt::LeftButton);
    }
  }
  void signIn() { QTest::mouseClick(button("pinSignIn"), Qt::LeftButton); }
  QString pinError() {
    // A hidden error line counts as no error, whatever text the label still holds.
    return label("pinError")->isVisible() ? label("pinError")->text() : QString();
  }

  void fillSetup(const QString& name, const QString& pin, const QString& confirmation) {
    // The first entry names std::pair so that the type of the list can be deduced; the other two
    // are converted to it.
    for (auto [fieldName, text] :
         {std::pair{"adminName", name}, {"adminPin", pin}, {"adminPinConfirm", confirmation}}) {
      QLineEdit* f = field(fieldName);
      // Refused input may still be in the form, so each field is emptied before it is typed again.
      f->clear();
      QTest::keyClicks(f, text);
    }
    QTest::mouseClick(button("createAdmin"), Qt::LeftButton);
  }
  QString setupError() {
    return label("setupError")->isVisible() ? label("setupError")->text() : QString();
  }

  // A store with an administrator whose PIN is 2468, signed out.
  void withAdmin() {
    // Creating the first admin also signs them in, so a logout has to follow before the login can
    // be tested.
    ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Salim"), QStringLiteral("2468")));
    f.store().logout();
    // The turn from the form to the PIN pad happens at the screen's refresh, which this waits for.
    f.settle();
  }

  // The order matters: the screen is built from the fixture's scope and the spy from the screen,
  // and they are destroyed the other way round.
  ScreenFixture f;
  ui::LoginScreen screen{f.scope()};
  QSignalSpy signedIn{&screen, &ui::LoginScreen::signedIn};
};

TEST_F(LoginScreenTest, AFirstStartAsksForTheFirstAdminAndSignsThemIn) {
  ASSERT_TRUE(f.store().users().empty());
  EXPECT_TRUE(showsSetup());
  EXPECT_FALSE(showsPinPad());

  struct Case {
    QString name, pin, confirmation, error;
  };
  // Each row breaks one rule and keeps the others. "12a4" has the right length but holds a letter,
  // "123" has only digits but is too short, and "2469" is a valid PIN that differs from "2468" in
  // its last digit.
  const Case refusals[] = {
      {QStringLiteral("   "), QStringLiteral("1234"), QStringLiteral("1234"),
       QStringLiteral("Enter the admin name.")},
      {QStringLiteral("Salim"), QStringLiteral("12a4"), QStringLiteral("12a4"),
       QStringLiteral("PIN must be 4 to 6 digits.")},
      {QStringLiteral("Salim"), QStringLiteral("123"), QStringLiteral("123"),
       QStringLiteral("PIN must be 4 to 6 digits.")},
      {QStringLiteral("Salim"), QStringLiteral("2468"), QStringLiteral("2469"),
       QStringLiteral("PIN confirmation does not match.")},
  };
  for (const Case& c : refusals) {
    fillSetup(c.name, c.pin, c.confirmation);
    EXPECT_EQ(setupError(), c.error) << c.pin.toStdString();
    // A refusal must leave the store without a user; otherwise the form would give way to the PIN
    // pad and the next row could not be tried.
    EXPECT_TRUE(f.store().users().empty());
  }
  // The PIN fields take at most six characters, so a seventh digit never reaches the store.
  QTest::keyClicks(field("adminPin"), QStringLiteral("1234567"));
  // Seven keys were typed, perhaps after digits left by the last refusal; either way the field
  // stops at six.
  EXPECT_EQ(field("adminPin")->text().size(), 6);
  f.saveScreenshots(screen, QStringLiteral("login_first_admin_setup_error"));

  // The name and the PIN are trimmed before they are checked. " 2468 " is exactly six characters,
  // so it still fits the field, and once trimmed it equals the confirmation.
  fillSetup(QStringLiteral("  Salim  "), QStringLiteral(" 2468 "), QStringLiteral("2468"));
  EXPECT_EQ(setupError(), QString());
  ASSERT_EQ(f.store().users().size(), 1u);
  EXPECT_EQ(f.store().users().front()->name, QStringLiteral("Salim"));
  // The new admin is signed in at once and need not enter the PIN a second time.
  EXPECT_EQ(f.store().currentUser(), f.store().users().front());
  EXPECT_TRUE(f.store().users().front()->can(QStringLiteral("admin")));
  EXPECT_EQ(signedIn.count(), 1);
  // The form forgets the PIN; with a user the screen turns to the PIN pad (at its refresh).
  EXPECT_TRUE(field("adminPin")->text().isEmpty());
  f.settle();
  EXPECT_TRUE(showsPinPad());
}

TEST_F(LoginScreenTest, ThePinPadSignsInWithTheRightPin) {
  withAdmin();
  EXPECT_TRUE(showsPinPad());
  EXPECT_EQ(label("businessName")->text(), f.store().settings().businessName);

  QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);  // nothing to remove
  EXPECT_EQ(screen.typedPin(), QString());
  type(QStringLiteral("1234567"));  // the seventh digit is ignored
  EXPECT_EQ(screen.typedPin(), QStringLiteral("123456"));
  // The field shows one bullet per digit, so the number of digits can be seen but not their
  // values.
  EXPECT_EQ(field("pinField")->displayText(), QString(6, QChar(0x2022)));
  QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12345"));

  // The keys stay where they are when the error line comes and goes.
  const auto keyAt = [&] { return button("pinKey5")->mapTo(&screen, QPoint()); };
  // The position is taken while no error is shown, then compared with the error visible and again
  // after it is gone.
  const QPoint before = keyAt();
  signIn();
  // Lets a pending layout run first; a key that did move would otherwise still report its old
  // place.
  QCoreApplication::processEvents();
  EXPECT_EQ(keyAt(), before);
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12345"));  // the typed PIN stays
  EXPECT_EQ(f.store().currentUser(), nullptr);
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad_wrong_pin"));

  type(QStringLiteral("1"));  // typing clears the error
  EXPECT_EQ(pinError(), QString());
  QCoreApplication::processEvents();
  EXPECT_EQ(keyAt(), before);
  // The pad holds "123451" by now, six digits, so six presses empty it.
  for (int i = 0; i < 6; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  type(QStringLiteral("246"));  // three digits are never a PIN
  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  // The refused "246" is still there, so this one digit completes 2468.
  type(QStringLiteral("8"));
  signIn();
  EXPECT_EQ(pinError(), QString());
  ASSERT_NE(f.store().currentUser(), nullptr);
  EXPECT_EQ(f.store().currentUser()->name, QStringLiteral("Salim"));
  // The refused attempts before this one must not have sent the signal.
  EXPECT_EQ(signedIn.count(), 1);
  EXPECT_EQ(screen.typedPin(), QString());  // nothing left for the next person
}

TEST_F(LoginScreenTest, WrongPinsLockTheLoginAndThePadSaysForHowLong) {
  withAdmin();
  for (int attempt = 0; attempt < 10; ++attempt) {
    type(QStringLiteral("1111"));
    signIn();
    // A wrong PIN stays on the pad, so its four digits are removed before the next attempt.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  }
  EXPECT_TRUE(f.store().loginLocked());
  type(QStringLiteral("1111"));
  signIn();
  // The ten wrong PINs set the lock. This further attempt meets it, and since the test clock has
  // not moved the full 60 seconds remain.
  EXPECT_EQ(pinError(), QStringLiteral("Too many wrong PINs. Try again in 60 seconds."));

  // Even the right PIN is refused while the lock lasts.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  // 60 - 45 leaves the 15 seconds that the message must name. The remaining time is worked out
  // when sign-in is pressed.
  f.clock->advanceSeconds(45);
  type(QStringLiteral("2468"));
  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("Too many wrong PINs. Try again in 15 seconds."));
  EXPECT_EQ(f.store().currentUser(), nullptr);
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad_locked"));

  // 45 + 16 = 61 seconds, just past the end of the lock.
  f.clock->advanceSeconds(16);
  EXPECT_FALSE(f.store().loginLocked());
  // Nothing is typed again: the refused 2468 is still on the pad and is accepted now.
  signIn();
  EXPECT_EQ(pinError(), QString());
  EXPECT_NE(f.store().currentUser(), nullptr);
}

TEST_F(LoginScreenTest, AStoreChangeKeepsWhatIsBeingTyped) {
  QLineEdit* name = field("adminName");
  // Widgets get the keyboard focus only in the active window, and hasFocus() is checked below.
  QApplication::setActiveWindow(&screen);
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Sal"));
  // Put away from the end on purpose: setting the field's text again would move the cursor, even
  // if the text stayed the same.
  name->setCursorPosition(1);
  f.store().updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Cafe"); });
  f.settle();
  EXPECT_EQ(name->text(), QStringLiteral("Sal"));
  EXPECT_EQ(name->cursorPosition(), 1);
  EXPECT_TRUE(name->hasFocus());
  // The new name shows that the refresh really ran, so the untouched field is not just the result
  // of nothing having happened.
  EXPECT_EQ(label("businessName")->text(), QStringLiteral("Cafe"));
  f.saveScreenshots(screen, QStringLiteral("login_first_admin_setup"));
}

TEST_F(LoginScreenTest, AReplacedStoreWithUsersShowsThePinPad) {
  EXPECT_TRUE(showsSetup());
  // The second store shares the fixture's clock, so both stores count time alike.
  auto imported =
      store::InMemoryPosStore::seeded({.clock = f.clock, .ids = nullptr, .random = nullptr});
  ASSERT_TRUE(imported->createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("13579")));
  // Signed out before the swap, so that the new store arrives with nobody signed in and the PIN is
  // needed.
  imported->logout();
  imported->updateSettings(
      [](models::PosSettings& s) { s.businessName = QStringLiteral("Huda's Grill"); });
  // Ownership moves to the fixture, so imported must not be used after this line.
  f.replaceStore(std::move(imported));
  f.settle();
  EXPECT_TRUE(showsPinPad());
  EXPECT_EQ(label("businessName")->text(), QStringLiteral("Huda's Grill"));
  type(QStringLiteral("13579"));
  signIn();
  EXPECT_EQ(f.store().currentUser()->name, QStringLiteral("Huda"));
  for (int i = 0; i < 5; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  f.store().logout();
  // Typed but not submitted, so that the picture shows a partly filled pad without an error.
  type(QStringLiteral("1357"));
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad"));
}

// A keyboard-only cashier: what is typed goes where the screen put the focus, no click first.
TEST_F(LoginScreenTest, AKeyboardWorksThePadAsItsKeysDo) {
  withAdmin();
  QApplication::setActiveWindow(&screen);
  QApplication::processEvents();
  // The focus is taken as the screen left it; looking up a field by name would hide a wrong
  // starting focus.
  QWidget* typed = QApplication::focusWidget();
  ASSERT_NE(typed, nullptr);
  // The focus may rest on a widget inside the pad or on one that contains it; either way the keys
  // must reach the pad.
  EXPECT_TRUE(ScreenFixture::child<QWidget>(screen, "pinPad")->isAncestorOf(typed) ||
              typed->isAncestorOf(ScreenFixture::child<QWidget>(screen, "pinPad")));

  QTest::keyClicks(typed, QStringLiteral("123"));
  EXPECT_EQ(screen.typedPin(), QStringLiteral("123"));
  QTest::keyClick(typed, Qt::Key_Backspace);
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12"));
  // Return does what the sign-in key does, and two digits are refused like any unknown PIN.
  QTest::keyClick(typed, Qt::Key_Return);
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  QTest::keyClick(typed, Qt::Key_A);  // letters are no PIN and leave the error alone
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12"));
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  QTest::keyClick(typed, Qt::Key_Backspace);
  QTest::keyClick(typed, Qt::Key_Backspace);
  EXPECT_EQ(pinError(), QString());

  // The number row, the keypad and an Arabic keyboard's digits (٢٤) all type digits.
  QTest::keyClick(typed, Qt::Key_2);
  for (const QChar arabic : {QChar(0x0664), QChar(0x0666)}) {
    // The event carries no key code, just the text, so the pad has to read the digit from the
    // text. U+0664 and U+0666 are the Arabic-Indic 4 and 6, the middle of 2468.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(arabic));
    QApplication::sendEvent(typed, &press);
  }
  QTest::keyClick(typed, Qt::Key_8, Qt::KeypadModifier);
  EXPECT_EQ(screen.typedPin(), QStringLiteral("2468"));
  // The keypad's Enter is a different key code from Return, so it is tried separately.
  QTest::keyClick(typed, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_NE(f.store().currentUser(), nullptr);
  EXPECT_EQ(f.store().currentUser()->name, QStringLiteral("Salim"));
  EXPECT_EQ(signedIn.count(), 1);
}

TEST_F(LoginScreenTest, TheFirstAdminIsCreatedFromTheKeyboard) {
  ASSERT_TRUE(showsSetup());
  QApplication::setActiveWindow(&screen);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), field("adminName"));
  for (const char* text : {"Salim", "2468", "2468"}) {
    // The focused widget is asked for anew on each round, because Return moves the focus from the
    // name to the PIN and then to the confirmation. The third Return submits the form.
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
  EXPECT_EQ(setupError(), QString());
  ASSERT_EQ(f.store().users().size(), 1u);
  EXPECT_EQ(f.store().users().front()->name, QStringLiteral("Salim"));
  EXPECT_EQ(signedIn.count(), 1);
  // The Enter that created the admin is not typed at the pad that takes the form's place.
  EXPECT_EQ(f.store().currentUser(), f.store().users().front());
  // If that last Return had reached the pad as well, it would have been a sign-in with no digits
  // and would have left an error here.
  EXPECT_EQ(pinError(), QString());
}

// In Arabic the texts around the pad read right to left, but the keys keep a phone's keypad:
// 1 2 3 on top from the left, Backspace 0 Sign-in at the bottom.
TEST_F(LoginScreenTest, ArabicKeepsTheKeypadOrder) {
  withAdmin();
  f.setLanguage(QStringLiteral("ar"));
  QApplication::processEvents();
  ASSERT_EQ(screen.layoutDirection(), Qt::RightToLeft);
  const auto at = [&](const char* key) { return button(key)->mapTo(&screen, QPoint()); };
  // A right-to-left layout would normally be mirrored, placing 1 to the right of 2. Smaller x
  // values for smaller digits show that the pad is exempt.
  EXPECT_LT(at("pinKey1").x(), at("pinKey2").x());
  EXPECT_LT(at("pinKey2").x(), at("pinKey3").x());
  EXPECT_LT(at("pinKey1").y(), at("pinKey4").y());
  EXPECT_LT(at("pinKey4").y(), at("pinKey7").y());
  EXPECT_LT(at("pinBackspace").x(), at("pinKey0").x());
  EXPECT_LT(at("pinKey0").x(), at("pinSignIn").x());
  EXPECT_EQ(at("pinKey1").x(), at("pinBackspace").x());
  f.setLanguage(QStringLiteral("en"));
}

// The face that asks for the restaurant's cloud account, switched on for the test, over the
// cloud in memory. The store runs the restaurant of `code` (from its cloud path).
class RestaurantCloudLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scope asks this function for the cloud, so a screen opened later talks to the backend in
    // memory.
    f.scope().setCloudContextProvider([this] {
      return cloud::CloudContext{&backend, {}, f.clock};
    });
    f.store().updateSettings([this](models::PosSettings& s) {
      s.businessName = QStringLiteral("Counter Cafe");
      // The store derives the restaurant's code from this path, and the last line of SetUp
      // confirms it. Logins and the published record must carry the same code to match.
      s.firestoreRestaurantPath = QStringLiteral("restaurants/") + code;
    });
    ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Salim"), QStringLiteral("2468")));
    f.store().logout();
    ASSERT_EQ(f.store().currentRestaurantAuthSlug(), code);
  }

  // The screen is made here and not in SetUp, so a test can first add logins, a record or a
  // session, which the screen meets as soon as it opens.
  void open(ui::LoginScreen::CloudLogin cloudLogin = ui::LoginScreen::CloudLogin::required) {
    screen = std::make_unique<ui::LoginScreen>(f.scope(), cloudLogin);
    screen->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    screen->show();
  }

  // A cloud login bound to a restaurant; its password is "cloud-pass-1".
  QString addLogin(const QString& email, const QString& slug = QString(), bool active = true) {
    // A login has two parts: the account that checks the password, and a restaurantUsers document
    // under the same uid that says which restaurant it belongs to and whether it is active. An
    // empty slug stands for this test's own restaurant.
    const QString uid = backend.addAccount(email, QStringLiteral("cloud-pass-1"));
    backend.putDocument(QStringLiteral("restaurantUsers/") + uid,
                        cloud::ValueMap{{"uid", uid},
                                        {"email", email},
                                        {"restaurantSlug", slug.isEmpty() ? code : slug},
                                        {"role", QStringLiteral("owner")},
                                        {"rights", cloud::ValueList{cloud::Value("admin")}},
                                        {"active", active}});
    return uid;
  }

  // The restaurant's record as its own device published it, with one cloud user.
  void publishRestaurant() {
    models::AdminRestaurantRecord record;
    record.id = QStringLiteral("rest-grill");
    record.restaurantName = QStringLiteral("Grill House");
    record.ownerName = QStringLiteral("Huda");
    record.email = QStringLiteral("owner@grill.test");
    record.firestorePath = QStringLiteral("restaurants/") + code;
    cloud::ValueMap doc = cloud::restaurantRecordDocument(record);
    // Stored under the restaurant's code, which is the path that an accepted login reads.
    backend.putDocument(QStringLiteral("restaurantClients/") + code, doc);
  }

  template <typename T>
  T* child(const char* name) {
    return ScreenFixture::child<T>(*screen, QString::fromLatin1(name));
  }
  bool shows(const char* name) {
    // Uses findChild directly, so that a face that does not exist counts as not shown.
    auto* w = screen->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible();
  }
  bool waitForFace(const char* name) {
    // The cloud answers through the event loop, so the wait keeps events running and gives up
    // after five seconds.
    return QTest::qWaitFor([&] { return shows(name); }, 5000);
  }
  void fillIn(const QString& email, const QString& password) {
    child<QLineEdit>("cloudEmail")->clear();
    QTest::keyClicks(child<QLineEdit>("cloudEmail"), email);
    child<QLineEdit>("cloudPassword")->clear();
    QTest::keyClicks(child<QLineEdit>("cloudPassword"), password);
  }
  void pressLogin() { QTest::mouseClick(child<QPushButton>("loginRestaurant"), Qt::LeftButton); }
  bool waitUntilIdle() {
    // The button is disabled as soon as a login starts, so its being enabled again means that the
    // answer has been dealt with.
    return QTest::qWaitFor([&] { return child<QPushButton>("loginRestaurant")->isEnabled(); },
                           5000);
  }
  QString message() {
    return shows("cloudLoginMessage") ? child<QLabel>("cloudLoginMessage")->text() : QString();
  }

  // The restaurant's public code, which its cloud path, its record and its logins name.
  const QString code =
      identity::restaurantPublicCode(QStringLiteral("owner@grill.test"),
                                     QStringLiteral("rest-grill"), QStringLiteral("Grill House"));
  // The store's path uses code, the backend uses the fixture's clock and the screen uses both, so
  // the screen comes last and is destroyed first.
  ScreenFixture f;
  cloud::MemoryBackend backend{f.clock};
  std::unique_ptr<ui::LoginScreen> screen;
};

TEST_F(RestaurantCloudLoginTest, TheStoresSwitchKeepsThePinPadWithoutAskingTheCloud) {
  EXPECT_FALSE(f.store().requiresRestaurantCloudLogin());
  addLogin(QStringLiteral("owner@grill.test"));
  open(ui::LoginScreen::CloudLogin::asStoreSays);
  EXPECT_TRUE(shows("pinPad"));
  // Gives a request that might have been queued the time to start, so that the empty list of calls
  // below means something.
  QTest::qWait(20);
  EXPECT_TRUE(shows("pinPad"));
  EXPECT_TRUE(backend.documentCalls().isEmpty());
}

TEST_F(RestaurantCloudLoginTest, AnAcceptedLoginAppliesTheRestaurantAndOpensThePinPad) {
  addLogin(QStringLiteral("owner@grill.test"));
  publishRestaurant();
  open();
  // The session of the restaurant is checked first: nobody is signed in.
  ASSERT_TRUE(waitForFace("restaurantCloudLogin"));
  EXPECT_EQ(child<QLabel>("cloudRestaurantName")->text(), QStringLiteral("Counter Cafe"));
  f.saveScreenshots(*screen, QStringLiteral("login_restaurant_cloud"));

  // Capitals and outer spaces in the username must not matter; the account was added in lower case
  // without spaces.
  fillIn(QStringLiteral(" Owner@Grill.test "), QStringLiteral("cloud-pass-1"));
  pressLogin();
  // Busy until the cloud answers: the button waits, and a second press starts nothing.
  auto* button = child<QPushButton>("loginRestaurant");
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->text(), QStringLiteral("Please wait..."));
  EXPECT_TRUE(child<ui::Spinner>("loginRestaurantProgress")->isVisible());
  // A second submit while the first is running. The single read of the record, counted below,
  // shows that it was ignored.
  QTest::keyClick(child<QLineEdit>("cloudPassword"), Qt::Key_Return);

  ASSERT_TRUE(waitForFace("pinPad"))
      << message().toStdString() << " " << f.store().currentRestaurantAuthSlug().toStdString();
  EXPECT_EQ(f.store().restaurantAccount().restaurantName, QStringLiteral("Grill House"));
  EXPECT_EQ(f.store().restaurantAccount().ownerName, QStringLiteral("Huda"));
  // The password is cleared once it has been accepted, unlike after a refusal, where it stays for
  // correction.
  EXPECT_TRUE(child<QLineEdit>("cloudPassword")->text().isEmpty());
  EXPECT_EQ(message(), QString());
  EXPECT_EQ(button->text(), QStringLiteral("Login Restaurant"));
  EXPECT_TRUE(button->isEnabled());
  // Setting up documents with putDocument is not listed among these calls, so the one entry is the
  // login's own read.
  EXPECT_EQ(backend.documentCalls().filter(QStringLiteral("restaurantClients/") + code).size(), 1)
      << backend.documentCalls().join(QLatin1Char('\n')).toStdString();
  // The cloud account leaves the operator to the PIN pad.
  EXPECT_FALSE(f.store().currentUser());
}

TEST_F(RestaurantCloudLoginTest, ARefusedLoginShowsTheServicesSentence) {
  addLogin(QStringLiteral("owner@grill.test"));
  // The password is right for this login and the next, but one belongs to another restaurant and
  // the other is switched off. Both get the same sentence.
  addLogin(QStringLiteral("staff@other.test"), QStringLiteral("other"));
  addLogin(QStringLiteral("gone@grill.test"), code, false);
  publishRestaurant();
  open();
  ASSERT_TRUE(waitForFace("restaurantCloudLogin"));
  struct Case {
    QString email, password, message;
  };
  const Case cases[] = {
      {"owner@grill.test", "wrong-pass", "Restaurant username or password is incorrect."},
      {"staff@other.test", "cloud-pass-1", "This user is not active for this restaurant."},
      {"gone@grill.test", "cloud-pass-1", "This user is not active for this restaurant."},
      {"", "cloud-pass-1", "Restaurant username and password are required."},
  };
  for (const Case& c : cases) {
    fillIn(c.email, c.password);
    pressLogin();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(message(), c.message) << c.email.toStdString();
    EXPECT_TRUE(shows("restaurantCloudLogin"));
    // The password stays in the field after a refusal.
    EXPECT_EQ(child<QLineEdit>("cloudPassword")->text(), c.password);
  }
  EXPECT_EQ(f.store().restaurantAccount().restaurantName, QString());
  // The last row of the table left the username empty, so a wrong password is entered once more
  // for the picture.
  fillIn(QStringLiteral("owner@grill.test"), QStringLiteral("wrong-pass"));
  pressLogin();
  ASSERT_TRUE(waitUntilIdle());
  f.saveScreenshots(*screen, QStringLiteral("login_restaurant_cloud_refused"));
}

TEST_F(RestaurantCloudLoginTest, WithoutTheRestaurantsRecordTheLoginIsSignedOutAgain) {
  addLogin(QStringLiteral("owner@grill.test"));
  open();
  ASSERT_TRUE(waitForFace("restaurantCloudLogin"));
  fillIn(QStringLiteral("owner@grill.test"), QStringLiteral("cloud-pass-1"));
  pressLogin();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(message(),
            QStringLiteral("Restaurant profile could not be loaded after login. Check Firestore "
                           "rules and approval."));
  // The password was accepted, so a session did exist; it has to be ended when the record cannot
  // be read, or the next start would find it active.
  EXPECT_FALSE(backend.defaultApp().auth().currentUser());
  EXPECT_TRUE(shows("restaurantCloudLogin"));
  EXPECT_EQ(f.store().restaurantAccount().restaurantName, QString());
}

TEST_F(RestaurantCloudLoginTest, AnActiveSessionGoesStraightToThePinPad) {
  addLogin(QStringLiteral("owner@grill.test"));
  // The session is set up and finished before the screen exists, as if it remained from an earlier
  // login.
  QFuture<cloud::CloudUser> signIn = backend.defaultApp().auth().signInWithPassword(
      QStringLiteral("owner@grill.test"), QStringLiteral("cloud-pass-1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return signIn.isFinished(); }, 5000));
  open();
  // While the session is being checked a progress face is shown, so neither the login form nor the
  // pad appears too early.
  EXPECT_TRUE(shows("cloudSessionProgress"));
  ASSERT_TRUE(waitForFace("pinPad"));
  EXPECT_FALSE(shows("restaurantCloudLogin"));
}

// An installation whose device the restaurant has not bound: the app state says so through the
// scope; the face asks once, and its login connects the device instead of signing a user in.
TEST_F(RestaurantCloudLoginTest, AnUnboundDeviceIsConnectedThroughTheFace) {
  QStringList asked;
  QString answer = QStringLiteral("Owner or manager username or password is incorrect.");
  // Stands in for the service that binds devices: it notes what it was asked and replies at once,
  // with a refusal while answer holds text and with success when it is empty.
  f.scope().setDeviceConnector([&](const QString& email, const QString& password) {
    asked << email + QLatin1Char('/') + password;
    return QtFuture::makeReadyFuture(
        answer.isEmpty()
            ? core::Result<>::done()
            : core::Result<>::refused(cloud::DevicePairingRefusal::kCredentialsIncorrect, answer));
  });
  // While the connection is still being checked the face must wait; the form is due only when the
  // state becomes needed.
  f.scope().setDeviceConnection(app::DeviceConnection::checking);
  open(ui::LoginScreen::CloudLogin::asStoreSays);
  EXPECT_TRUE(shows("cloudSessionProgress"));
  f.scope().setDeviceConnection(app::DeviceConnection::needed);
  ASSERT_TRUE(waitForFace("restaurantCloudLogin"));
  f.saveScreenshots(*screen, QStringLiteral("login_connect_device"));

  fillIn(QStringLiteral("owner@grill.test"), QStringLiteral("wrong"));
  pressLogin();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(message(), answer);
  EXPECT_TRUE(shows("restaurantCloudLogin"));

  answer.clear();
  fillIn(QStringLiteral("owner@grill.test"), QStringLiteral("cloud-pass-1"));
  pressLogin();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(message(), QString());
  EXPECT_TRUE(child<QLineEdit>("cloudPassword")->text().isEmpty());
  // Two presses, two requests, in order: the refused one was not repeated behind the scenes.
  EXPECT_EQ(asked, (QStringList{"owner@grill.test/wrong", "owner@grill.test/cloud-pass-1"}));
  // Bound: the app state says no more connecting is needed, and the PIN pad follows. No user
  // was signed in on the way.
  f.scope().setDeviceConnection(app::DeviceConnection::notNeeded);
  EXPECT_TRUE(waitForFace("pinPad"));
  // The login went through the connector alone: no cloud document was touched and no user session
  // was opened.
  EXPECT_TRUE(backend.documentCalls().isEmpty());
  EXPECT_FALSE(backend.defaultApp().auth().currentUser());
}

TEST(IsValidPin, FourToSixAsciiDigits) {
  // Both ends of the allowed length are covered, 4 and 6, and a PIN of zeros counts like any
  // other.
  for (const char* pin : {"1234", "12345", "000000"})
    EXPECT_TRUE(ui::isValidPin(QString::fromLatin1(pin)));
  // Spaces are not trimmed here, so " 1234" fails. The setup form accepts " 2468 " because it
  // trims before it checks.
  for (const char* pin : {"", "123", "1234567", "12a4", " 1234", "12 34"}) {
    EXPECT_FALSE(ui::isValidPin(QString::fromLatin1(pin))) << pin;
  }
  EXPECT_FALSE(ui::isValidPin(QStringLiteral("١٢٣٤")));  // Arabic-Indic digits are not ASCII
}

}  // namespace
