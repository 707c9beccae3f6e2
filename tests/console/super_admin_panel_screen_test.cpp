/*
 * Runs the operator console's login, first-time setup and restaurant creation through its widgets,
 * and checks the outcome in the session, the store, the scope and the cloud documents. Each test
 * prepares accounts, opens the console, waits for settled() and only then types and clicks;
 * answers come later, so results are awaited with runUntil(). The console may show only when the
 * signed-in account is the operator named in the cloud, and the refusal cases check that the
 * session, the stored sign-in and the confirmed flag are all cleared together.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "cloud/super_admin_auth_service.h"
#include "console_test_support.h"
#include "ui/screens/restaurant_card.h"
#include "ui/screens/super_admin_panel_screen_dialogs.h"

// The operator console against the emulators, with the rules file in force.
namespace consoletest {
namespace {

using cloud::Value;
using cloud::ValueMap;
using cloud::testing::await;
using cloud::testing::runUntil;

class SuperAdminConsoleTest : public ConsoleEmulatorTest {
 protected:
  // Writes as the user who is signed in, so the rules apply, and turns a refusal into its code. An
  // empty string means that the write went through.
  QString writeCode(const QString& path, ValueMap data) {
    try {
      await(docs().set(path, std::move(data)));
    } catch (const cloud::CloudError& e) {
      return e.code();
    }
    return QString();
  }
};

TEST_F(SuperAdminConsoleTest, AnAccountThatIsNotTheOperatorIsRefused) {
  addOperator();
  createAccount("cook@grill.test", "cook-pass");
  openConsole();
  ASSERT_TRUE(settled());
  type("loginUsername", "cook@grill.test");
  type("loginPassword", "cook-pass");
  click("loginButton");
  ASSERT_TRUE(runUntil([&] { return !shownText("loginMessage").isEmpty(); }, 20'000));
  // The password was right; the account is refused for not being the operator, yet the text is the
  // one for wrong credentials.
  EXPECT_EQ(shownText("loginMessage"), "Username and password is incorrect.");
  // Signing in had opened a session for the cook, so the refusal has to end it again.
  EXPECT_FALSE(auth().currentUser());
  EXPECT_FALSE(f.store().superAdminSignedIn());
  EXPECT_FALSE(f.scope().operatorConfirmed());
  EXPECT_FALSE(consoleShown());
}

// On an empty project the setup form makes the operator; the document is then never replaced.
TEST_F(SuperAdminConsoleTest, TheSetupOnAnEmptyProject) {
  // The rules let an account name only itself, and only while no operator exists.
  createAccount("sneaky@quorvel.test", "sneaky-pass");
  await(auth().signInWithPassword("sneaky@quorvel.test", "sneaky-pass"));
  // The uid differs from the signed-in account's own, which is enough for a refusal even while no
  // operator exists.
  EXPECT_EQ(writeCode("system/superAdmin", ValueMap{{"uid", "someone-else"}}), "permission-denied");
  // The console has to open without a session, or it would start with this account.
  await(auth().signOut());

  openConsole();
  ASSERT_TRUE(settled());
  click("openSetupButton");
  type("setupName", "Nora");
  type("setupUsername", " Boss@Quorvel.test ");
  type("setupPassword", "password1");
  type("setupConfirm", "password1");
  click("setupButton");
  ASSERT_TRUE(runUntil([&] { return consoleShown(); }, 20'000))
      << shownText("setupMessage").toStdString();
  const QString uid = auth().currentUser()->uid;
  const cloud::DocumentSnapshot doc = await(admin->get("system/superAdmin"));
  ASSERT_TRUE(doc.exists);
  EXPECT_EQ(doc.data["uid"], Value(uid));
  EXPECT_EQ(doc.data["email"], Value("boss@quorvel.test"));
  EXPECT_EQ(doc.data["authMode"], Value("email-password-admin-panel"));
  EXPECT_TRUE(f.store().superAdminSignedIn());
  EXPECT_TRUE(f.scope().operatorConfirmed());

  // Not even the operator rewrites it, and a second setup changes nothing.
  EXPECT_EQ(writeCode("system/superAdmin", ValueMap{{"uid", uid}, {"name", "New"}}),
            "permission-denied");
  click("logoutButton");
  // Logging out finishes later, so the second setup waits until the first operator's session is
  // gone.
  ASSERT_TRUE(runUntil([&] { return !auth().currentUser(); }));
  click("openSetupButton");
  type("setupName", "Intruder");
  type("setupUsername", "other@quorvel.test");
  type("setupPassword", "password2");
  type("setupConfirm", "password2");
  click("setupButton");
  // This refusal appears on the login form and not in the setup form's own message.
  ASSERT_TRUE(runUntil([&] { return !shownText("loginMessage").isEmpty(); }, 20'000));
  EXPECT_EQ(shownText("loginMessage"),
            "Super Admin account already exists. Use Login or Forgot password.");
  EXPECT_FALSE(auth().currentUser());
  EXPECT_FALSE(f.store().superAdminSignedIn());
  // The uid is still the first operator's, so the second attempt replaced nothing.
  EXPECT_EQ(await(admin->get("system/superAdmin")).data["uid"], Value(uid));
}

TEST_F(SuperAdminConsoleTest, CreateARestaurantAndFindItsRecords) {
  addOperator();
  openConsole();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(signInThroughTheForm());
  click("createRestaurantButton");
  auto* dialog = screen->findChild<ui::CreateRestaurantDialog*>("createRestaurantDialog");
  ASSERT_TRUE(dialog);
  // Only the first entry names std::pair: the list's element type is deduced from it, and the
  // other entries convert to it.
  for (auto [name, text] : {std::pair{"createRestaurantName", "Grill House"},
                            {"createOwnerName", "Salim"},
                            {"createEmail", "Owner@Grill.test"},
                            {"createPhone", "+968 9000 0000"}})
    QTest::keyClicks(testsupport::ScreenFixture::child<QLineEdit>(*dialog, name),
                     QString::fromLatin1(text));
  // The address is a multi-line field of another widget class, so it cannot join the loop above.
  QTest::keyClicks(testsupport::ScreenFixture::child<QPlainTextEdit>(*dialog, "createAddress"),
                   "Way 12, Muscat");
  QTest::mouseClick(testsupport::ScreenFixture::child<QPushButton>(*dialog, "dialogSave"),
                    Qt::LeftButton);
  // Looked up on each call, because the label does not exist until there is a message to show.
  auto snack = [&]() -> QLabel* { return screen->window()->findChild<QLabel*>("snackBar"); };
  ASSERT_TRUE(runUntil([&] { return snack() != nullptr; }, 20'000));
  EXPECT_EQ(snack()->text(), "Grill House created online.");

  ASSERT_FALSE(f.store().adminRestaurants().empty());
  const auto record = f.store().adminRestaurants().front();
  EXPECT_EQ(record->id, "owner@grill.test");
  // Cuts the leading "restaurants/" off the path; what is left names the restaurant's documents in
  // the other collections.
  const QString slug = record->firestorePath.mid(QStringLiteral("restaurants/").size());
  ASSERT_FALSE(slug.isEmpty());
  const cloud::DocumentSnapshot published = await(admin->get("restaurantClients/" + slug));
  ASSERT_TRUE(published.exists);
  EXPECT_EQ(published.data["restaurantName"], Value("Grill House"));
  EXPECT_EQ(published.data["email"], Value("Owner@Grill.test"));
  const cloud::DocumentSnapshot status = await(admin->get("publicRestaurantStatus/" + slug));
  ASSERT_TRUE(status.exists);
  EXPECT_EQ(status.data["restaurantName"], Value("Grill House"));
  EXPECT_EQ(status.data["quorvelEnabled"], Value(true));

  EXPECT_EQ(screen->view(), ui::SuperAdminPanelScreen::View::registered);
  EXPECT_EQ(shownText("listHeading"), "Registered Restaurants (1)");
  bool cardShown = false;
  // Finding the card is not enough, since a hidden one would be found too; it has to be visible as
  // well.
  for (auto* card : screen->findChildren<ui::RestaurantCard*>())
    cardShown |= card->recordId() == "owner@grill.test" && card->isVisible();
  EXPECT_TRUE(cardShown);
}

// A sign-in kept in the store opens nothing by itself: without a session, or with a session of
// an account that is not the operator, the login form shows why and the store is signed out.
TEST_F(SuperAdminConsoleTest, AStoredSignInWithoutAnOperatorSessionShowsTheLogin) {
  addOperator();
  createAccount("cook@grill.test", "cook-pass");
  // A null account stands for no session at all.
  const struct {
    const char* account;
    const char* message;
  } cases[] = {
      {nullptr, "No active Super Admin session."},
      {"cook@grill.test", "Username and password is incorrect."},
  };
  for (const auto& c : cases) {
    if (c.account) await(auth().signInWithPassword(c.account, "cook-pass"));
    // Set again in each round, because the refusal in the round before signed the store out.
    f.store().applyOnlineSuperAdminProfile("boss@quorvel.test", "Nora");
    openConsole();
    // Checked before and after settling: the console must not appear even briefly while the
    // session is still being looked at.
    EXPECT_FALSE(consoleShown());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(consoleShown());
    EXPECT_FALSE(f.store().superAdminSignedIn());
    EXPECT_FALSE(f.scope().operatorConfirmed());
    EXPECT_EQ(shownText("loginMessage"), c.message);
    // The screen goes before the session ends, so the old console does not react to the sign-out
    // and the next round starts afresh.
    screen.reset();
    await(auth().signOut());
  }
}

}  // namespace
}  // namespace consoletest
