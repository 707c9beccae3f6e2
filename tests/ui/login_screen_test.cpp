#include "ui/screens/login_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "support/screen_fixture.h"

namespace {

using testsupport::ScreenFixture;

class LoginScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.resize(testsupport::kCounter.width, testsupport::kCounter.height);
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

  void type(const QString& digits) {
    for (const QChar d : digits) {
      QTest::mouseClick(button(qPrintable(QStringLiteral("pinKey") + d)), Qt::LeftButton);
    }
  }
  void signIn() { QTest::mouseClick(button("pinSignIn"), Qt::LeftButton); }
  QString pinError() {
    return label("pinError")->isVisible() ? label("pinError")->text() : QString();
  }

  void fillSetup(const QString& name, const QString& pin, const QString& confirmation) {
    for (auto [fieldName, text] :
         {std::pair{"adminName", name}, {"adminPin", pin}, {"adminPinConfirm", confirmation}}) {
      QLineEdit* f = field(fieldName);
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
    ASSERT_TRUE(f.store().createFirstAdmin(QStringLiteral("Salim"), QStringLiteral("2468")));
    f.store().logout();
  }

  ScreenFixture f;
  ui::LoginScreen screen{f.scope()};
  QSignalSpy signedIn{&screen, &ui::LoginScreen::signedIn};
};

TEST_F(LoginScreenTest, AFirstStartAsksForTheFirstAdminAndSignsThemIn) {
  ASSERT_TRUE(f.store().users.empty());
  EXPECT_TRUE(showsSetup());
  EXPECT_FALSE(showsPinPad());

  struct Case {
    QString name, pin, confirmation, error;
  };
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
    EXPECT_TRUE(f.store().users.empty());
  }
  // The PIN fields take at most six characters, so a seventh digit never reaches the store.
  QTest::keyClicks(field("adminPin"), QStringLiteral("1234567"));
  EXPECT_EQ(field("adminPin")->text().size(), 6);
  f.saveScreenshots(screen, QStringLiteral("login_first_admin_setup_error"));

  fillSetup(QStringLiteral("  Salim  "), QStringLiteral(" 2468 "), QStringLiteral("2468"));
  EXPECT_EQ(setupError(), QString());
  ASSERT_EQ(f.store().users.size(), 1u);
  EXPECT_EQ(f.store().users.front()->name, QStringLiteral("Salim"));
  EXPECT_EQ(f.store().currentUser, f.store().users.front());
  EXPECT_TRUE(f.store().users.front()->can(QStringLiteral("admin")));
  EXPECT_EQ(signedIn.count(), 1);
  // The form forgets the PIN; with a user the screen turns to the PIN pad.
  EXPECT_TRUE(field("adminPin")->text().isEmpty());
  EXPECT_TRUE(showsPinPad());
}

TEST_F(LoginScreenTest, ThePinPadSignsInWithTheRightPin) {
  withAdmin();
  EXPECT_TRUE(showsPinPad());
  EXPECT_EQ(label("businessName")->text(), f.store().settings.businessName);

  QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);  // nothing to remove
  EXPECT_EQ(screen.typedPin(), QString());
  type(QStringLiteral("1234567"));  // the seventh digit is ignored
  EXPECT_EQ(screen.typedPin(), QStringLiteral("123456"));
  EXPECT_EQ(field("pinField")->displayText(), QString(6, QChar(0x2022)));
  QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12345"));

  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  EXPECT_EQ(screen.typedPin(), QStringLiteral("12345"));  // the typed PIN stays
  EXPECT_EQ(f.store().currentUser, nullptr);
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad_wrong_pin"));

  type(QStringLiteral("1"));  // typing clears the error
  EXPECT_EQ(pinError(), QString());
  for (int i = 0; i < 6; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  type(QStringLiteral("246"));  // three digits are never a PIN
  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("PIN not recognized"));
  type(QStringLiteral("8"));
  signIn();
  EXPECT_EQ(pinError(), QString());
  ASSERT_NE(f.store().currentUser, nullptr);
  EXPECT_EQ(f.store().currentUser->name, QStringLiteral("Salim"));
  EXPECT_EQ(signedIn.count(), 1);
  EXPECT_EQ(screen.typedPin(), QString());  // nothing left for the next person
}

TEST_F(LoginScreenTest, WrongPinsLockTheLoginAndThePadSaysForHowLong) {
  withAdmin();
  for (int attempt = 0; attempt < 10; ++attempt) {
    type(QStringLiteral("1111"));
    signIn();
    for (int i = 0; i < 4; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  }
  EXPECT_TRUE(f.store().loginLocked());
  type(QStringLiteral("1111"));
  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("Too many wrong PINs. Try again in 60 seconds."));

  // Even the right PIN is refused while the lock lasts.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  f.clock->advanceSeconds(45);
  type(QStringLiteral("2468"));
  signIn();
  EXPECT_EQ(pinError(), QStringLiteral("Too many wrong PINs. Try again in 15 seconds."));
  EXPECT_EQ(f.store().currentUser, nullptr);
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad_locked"));

  f.clock->advanceSeconds(16);
  EXPECT_FALSE(f.store().loginLocked());
  signIn();
  EXPECT_EQ(pinError(), QString());
  EXPECT_NE(f.store().currentUser, nullptr);
}

TEST_F(LoginScreenTest, AStoreChangeKeepsWhatIsBeingTyped) {
  QLineEdit* name = field("adminName");
  QApplication::setActiveWindow(&screen);
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Sal"));
  name->setCursorPosition(1);
  f.store().updateSettings([](models::PosSettings& s) { s.businessName = QStringLiteral("Cafe"); });
  EXPECT_EQ(name->text(), QStringLiteral("Sal"));
  EXPECT_EQ(name->cursorPosition(), 1);
  EXPECT_TRUE(name->hasFocus());
  EXPECT_EQ(label("businessName")->text(), QStringLiteral("Cafe"));
  f.saveScreenshots(screen, QStringLiteral("login_first_admin_setup"));
}

TEST_F(LoginScreenTest, AReplacedStoreWithUsersShowsThePinPad) {
  EXPECT_TRUE(showsSetup());
  auto imported =
      store::InMemoryPosStore::seeded({.clock = f.clock, .ids = nullptr, .random = nullptr});
  ASSERT_TRUE(imported->createFirstAdmin(QStringLiteral("Huda"), QStringLiteral("13579")));
  imported->logout();
  imported->updateSettings(
      [](models::PosSettings& s) { s.businessName = QStringLiteral("Huda's Grill"); });
  f.replaceStore(std::move(imported));
  EXPECT_TRUE(showsPinPad());
  EXPECT_EQ(label("businessName")->text(), QStringLiteral("Huda's Grill"));
  type(QStringLiteral("13579"));
  signIn();
  EXPECT_EQ(f.store().currentUser->name, QStringLiteral("Huda"));
  for (int i = 0; i < 5; ++i) QTest::mouseClick(button("pinBackspace"), Qt::LeftButton);
  f.store().logout();
  type(QStringLiteral("1357"));
  f.saveScreenshots(screen, QStringLiteral("login_pin_pad"));
}

TEST(IsValidPin, FourToSixAsciiDigits) {
  for (const char* pin : {"1234", "12345", "000000"})
    EXPECT_TRUE(ui::isValidPin(QString::fromLatin1(pin)));
  for (const char* pin : {"", "123", "1234567", "12a4", " 1234", "12 34"}) {
    EXPECT_FALSE(ui::isValidPin(QString::fromLatin1(pin))) << pin;
  }
  EXPECT_FALSE(ui::isValidPin(QStringLiteral("١٢٣٤")));  // Arabic-Indic digits are not ASCII
}

}  // namespace
