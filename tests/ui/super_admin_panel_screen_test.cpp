/*
 * Drives the super admin screen through simulated clicks and key presses against an in-memory
 * cloud, and checks the labels, the local store and the cloud documents afterwards. The fixture
 * ties a store and its scope to one backend and one shared clock. A test seeds accounts and the
 * system/superAdmin document, builds the screen, acts on widgets found by name, then lets the
 * event loop run so that the cloud's answers arrive. What is checked before that pause is the busy
 * state, and what is checked after it is the result. The tests go from login, setup and reset
 * through restored sessions to the restaurant lists and the create dialog.
 */
#include "ui/screens/super_admin_panel_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>

#include "cloud/memory_backend.h"
#include "core/json.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/screens/restaurant_card.h"
#include "ui/screens/super_admin_panel_screen_dialogs.h"
#include "ui/widgets/chips.h"

// The console over an in-memory cloud (no access rules; those are tested against the emulators).
namespace {

using testsupport::ScreenFixture;
using View = ui::SuperAdminPanelScreen::View;

// Three separate facts make up a sign-in here: the flag kept in the store, the confirmation held
// by the scope and the session in the cloud's auth. The tests set them apart on purpose, so a
// helper that changes one of them must not quietly change another.
class SuperAdminPanelTest : public ::testing::Test {
 protected:
  SuperAdminPanelTest() {
    // The seeded store's own restaurant would be one more directory record.
    store::internals(f.store()).setRestaurantAccount({});
    // The lambda keeps a pointer to the fixture and hands out the address of backend. The
    // constructor body runs after all members are built, so backend exists by then although it is
    // declared after f.
    f.scope().setCloudContextProvider([this] {
      return cloud::CloudContext{&backend, {}, f.clock};
    });
  }

  // The screen goes first, and events still queued are then delivered while the backend and the
  // store are alive. Left to the member destructors alone, nothing would run the event loop
  // between the two.
  ~SuperAdminPanelTest() override {
    screen.reset();
    QCoreApplication::processEvents();
  }

  // Returns after the check that the screen makes at its start has been answered. A test that
  // wants to see the state during that check has to build the screen itself.
  void open() {
    screen = std::make_unique<ui::SuperAdminPanelScreen>(f.scope());
    screen->resize(testsupport::kCounter.width, testsupport::kCounter.height);
    screen->show();
    settle();
  }

  // The operator exists in the cloud, is signed in there and confirmed by the console.
  void openSignedIn() {
    // The account and the document carry different names, Boss and Nora. The document's uid must
    // be that of the account, and the session must exist before open(), because the screen looks
    // for it when it starts.
    operatorUid = backend.addAccount("boss@quorvel.test", "operator-pass", "Boss");
    backend.putDocument("system/superAdmin",
                        cloud::ValueMap{{"uid", operatorUid}, {"name", "Nora"}});
    wait(backend.defaultApp().auth().signInWithPassword("boss@quorvel.test", "operator-pass"));
    open();
    ASSERT_TRUE(consoleShown());
  }

  // Runs the event loop until the future is finished, for at most five seconds. A fatal gtest
  // assertion needs a function returning void and leaves that function alone, so the calling test
  // goes on after a timeout with the failure recorded.
  template <typename T>
  void wait(QFuture<T> future) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
  }
  // Lets the in-memory cloud's answers (a later turn of the event loop) arrive.
  static void settle() {
    // One answer can lead to another call whose answer needs a further turn, so a single pass
    // would not be enough. The 20 ms in the middle let short timers fire, and the second round
    // handles what they queued.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QTest::qWait(20);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  template <typename T = QWidget>
  T* child(const char* name) {
    // Dereferences screen, so the lookup helpers built on this one may be used only after a screen
    // has been made.
    return ScreenFixture::child<T>(*screen, QString::fromLatin1(name));
  }
  QPushButton* button(const char* name) { return child<QPushButton>(name); }
  // A button's text without the invisible mark that keeps its end punctuation in Arabic.
  QString buttonText(const char* name) { return button(name)->text().remove(QChar(0x200E)); }
  QLineEdit* field(const char* name) { return child<QLineEdit>(name); }
  // The click is delivered before this returns, so the button's handler has already run, but cloud
  // answers have not arrived. Tests use that gap to check the busy texts before they call
  // settle().
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
  void type(const char* name, const QString& text) {
    // Clearing first makes a second call replace the text instead of adding to it, and an empty
    // text leaves the field empty. The local f hides the fixture's member f inside this helper.
    QLineEdit* f = field(name);
    f->clear();
    QTest::keyClicks(f, text);
  }
  // An empty result stands for a missing label, a hidden one or one without text. Qt counts a
  // label as hidden when any parent is hidden, so a message on a page that is not showing also
  // reads as empty.
  QString shownText(const char* name) {
    auto* label = child<QLabel>(name);
    return label && label->isVisible() ? label->text() : QString();
  }
  bool shown(const char* name) { return child<QWidget>(name)->isVisible(); }
  bool consoleShown() { return screen->findChild<QWidget*>("adminConsolePage")->isVisible(); }

  // The shown cards, from the top.
  std::vector<ui::RestaurantCard*> visibleCards() {
    settle();  // laid out
    std::vector<ui::RestaurantCard*> cards;
    for (auto* card : screen->findChildren<ui::RestaurantCard*>())
      if (card->isVisible()) cards.push_back(card);
    // The cards are compared by their height within the screen, since a card's own y is relative
    // to its parent. findChildren gives no promise about the order on screen.
    std::sort(cards.begin(), cards.end(), [&](QWidget* a, QWidget* b) {
      return a->mapTo(screen.get(), QPoint()).y() < b->mapTo(screen.get(), QPoint()).y();
    });
    return cards;
  }
  // Hidden cards are found as well, so a result says that the record has a card, not that the
  // current view shows it. Null means that no card carries the id.
  ui::RestaurantCard* cardOf(const QString& id) {
    for (auto* card : screen->findChildren<ui::RestaurantCard*>())
      if (card->recordId() == id) return card;
    return nullptr;
  }
  // The bar is looked up from the top-level window, which is the screen itself here because it has
  // no parent. The text is returned whether or not the bar is visible.
  QString snackBar() {
    auto* bar = screen->window()->findChild<QLabel*>("snackBar");
    return bar ? bar->text() : QString();
  }

  void addRestaurant(const QString& name, const QString& email) {
    // The clock moves on a minute before each record, so no two of them are made at the same
    // reading and a newest-first order can be told apart.
    f.clock->advanceSeconds(60);
    f.store().createAdminRestaurantFromPanel(name, "Owner", email, "+968 1", "Muscat", "");
  }

  // The order of these members matters. backend is built from f.clock and so must follow f, and
  // screen stands last so that it is destroyed before the backend and the store it works with.
  ScreenFixture f;
  cloud::MemoryBackend backend{f.clock};
  QString operatorUid;
  std::unique_ptr<ui::SuperAdminPanelScreen> screen;
};

TEST_F(SuperAdminPanelTest, LoginRefusalsAndTheSwitchToTheConsole) {
  backend.addAccount("cook@grill.test", "cook-pass");
  operatorUid = backend.addAccount("boss@quorvel.test", "operator-pass");
  backend.putDocument("system/superAdmin", cloud::ValueMap{{"uid", operatorUid}});
  open();
  // No session at start: a clean login form.
  EXPECT_TRUE(shown("superAdminLogin"));
  EXPECT_EQ(shownText("loginMessage"), "");

  // The three cases are empty fields, a wrong password and a valid account that is not the
  // operator. They share one message, so the form does not reveal which part was wrong.
  const struct {
    const char* username;
    const char* password;
    const char* message;
  } refused[] = {
      {"", "", "Username and password is incorrect."},
      {"boss@quorvel.test", "wrong-pass", "Username and password is incorrect."},
      {"cook@grill.test", "cook-pass", "Username and password is incorrect."},
  };
  for (const auto& c : refused) {
    type("loginUsername", c.username);
    type("loginPassword", c.password);
    click("loginButton");
    // These three checks must come before settle(), as the busy state lasts only until the answer
    // arrives.
    EXPECT_EQ(buttonText("loginButton"), "Checking...");
    EXPECT_FALSE(button("loginButton")->isEnabled());
    EXPECT_FALSE(button("forgotPasswordButton")->isEnabled());
    settle();
    EXPECT_EQ(shownText("loginMessage"), c.message) << c.username;
    EXPECT_EQ(buttonText("loginButton"), "Login");
    EXPECT_FALSE(f.store().superAdminSignedIn());
    // The cook's password is right, so the cloud does sign that account in. Its uid is not the one
    // in system/superAdmin, and the session must be gone again once the login is refused.
    EXPECT_FALSE(backend.defaultApp().auth().currentUser()) << c.username;
  }
  f.saveScreenshots(*screen, "super_admin_login_refused");

  // Two quick presses send one sign-in: the second finds the form busy.
  type("loginUsername", " Boss@Quorvel.test ");
  type("loginPassword", "operator-pass");
  // The count is compared as a difference, because the attempts above may have made document calls
  // of their own.
  const int before = backend.documentCalls().size();
  click("loginButton");
  click("loginButton");
  settle();
  EXPECT_EQ(backend.documentCalls().size() - before, 1);  // one read of the operator document
  EXPECT_TRUE(f.store().superAdminSignedIn());
  EXPECT_TRUE(f.scope().operatorConfirmed());
  EXPECT_EQ(f.store().settings().superAdminEmail, "boss@quorvel.test");
  EXPECT_TRUE(consoleShown());
  EXPECT_EQ(field("loginUsername")->text(), "");
  EXPECT_EQ(field("loginPassword")->text(), "");

  // Logging out has to undo all three parts of the sign-in: the stored flag, the scope's
  // confirmation and the cloud session.
  click("logoutButton");
  settle();
  EXPECT_FALSE(f.store().superAdminSignedIn());
  EXPECT_FALSE(f.scope().operatorConfirmed());
  EXPECT_FALSE(backend.defaultApp().auth().currentUser());
  EXPECT_TRUE(shown("superAdminLogin"));
}

TEST_F(SuperAdminPanelTest, SetupAndResetForms) {
  open();
  type("loginUsername", "typed@quorvel.test");
  type("loginPassword", "typed-pass");
  click("openSetupButton");
  // The setup form starts without what was typed on the login form.
  EXPECT_TRUE(shown("superAdminSetup"));
  EXPECT_EQ(field("setupUsername")->text(), "");
  EXPECT_EQ(field("loginPassword")->text(), "");

  type("setupName", "Nora");
  type("setupUsername", "boss@quorvel.test");
  // Both entries match and have five characters, so the length alone causes the refusal.
  type("setupPassword", "short");
  type("setupConfirm", "short");
  click("setupButton");
  settle();
  EXPECT_EQ(shownText("setupMessage"),
            "Enter name, username, and matching password of at least 8 characters.");
  f.saveScreenshots(*screen, "super_admin_setup_refused");

  // An operator exists already: back on the login form with the reason under the password.
  const QString uid = backend.addAccount("first@quorvel.test", "first-pass");
  backend.putDocument("system/superAdmin", cloud::ValueMap{{"uid", uid}});
  // Name and username are still in the form after the refusal, so only the passwords are typed
  // again. At nine characters they pass the length rule, and the refusal that follows comes from
  // the operator document.
  type("setupPassword", "password1");
  type("setupConfirm", "password1");
  EXPECT_EQ(field("loginPassword")->text(), "password1");  // one password for both forms
  click("setupButton");
  EXPECT_EQ(buttonText("setupButton"), "Creating...");
  settle();
  EXPECT_TRUE(shown("superAdminLogin"));
  EXPECT_EQ(shownText("loginMessage"),
            "Super Admin account already exists. Use Login or Forgot password.");
  // The refused setup must leave the first operator's document as it was.
  EXPECT_EQ((*backend.document("system/superAdmin"))["uid"], cloud::Value(uid));
  EXPECT_FALSE(f.store().superAdminSignedIn());

  // Password reset: refused, then sent, then locked until "Back to login".
  click("forgotPasswordButton");
  EXPECT_TRUE(shown("superAdminReset"));
  EXPECT_EQ(shownText("loginMessage"), "");
  EXPECT_EQ(shownText("resetLine"),
            "Enter the Super Admin username to receive a password reset email.");
  click("resetButton");
  settle();
  EXPECT_EQ(shownText("resetMessage"), "Username is incorrect.");
  type("resetUsername", " First@Quorvel.test ");
  click("resetButton");
  settle();
  // Exactly one address is listed, so the refused attempt before it sent nothing, and the typed
  // name was trimmed and put in lower case.
  EXPECT_EQ(backend.passwordResetEmails(), QStringList{"first@quorvel.test"});
  EXPECT_EQ(shownText("resetMessage"),
            "Password reset email sent. Open your email to set a new password.");
  EXPECT_EQ(shownText("resetLine"), "Check your email and open the reset link.");
  EXPECT_TRUE(shown("resetSentBox"));
  EXPECT_EQ(buttonText("resetButton"), "Email Sent");
  EXPECT_FALSE(button("resetButton")->isEnabled());
  EXPECT_FALSE(field("resetUsername")->isEnabled());
  f.saveScreenshots(*screen, "super_admin_reset_sent");
  click("resetBackButton");
  click("forgotPasswordButton");
  EXPECT_EQ(field("resetUsername")->text(), "");
  EXPECT_TRUE(field("resetUsername")->isEnabled());
  EXPECT_FALSE(shown("resetSentBox"));
  EXPECT_EQ(buttonText("resetButton"), "Send Reset Email");
}

// Without an operator document, setup creates the account and the document and leaves the new
// operator signed in. The document must name the uid of the session that is now open, and the name
// is stored without its outer spaces.
TEST_F(SuperAdminPanelTest, TheFirstSetupSignsTheOperatorIn) {
  open();
  click("openSetupButton");
  type("setupName", " Nora ");
  type("setupUsername", "Boss@Quorvel.test");
  type("setupPassword", "password1");
  type("setupConfirm", "password1");
  click("setupButton");
  settle();
  ASSERT_TRUE(consoleShown());
  const auto doc = backend.document("system/superAdmin");
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["uid"], cloud::Value(backend.defaultApp().auth().currentUser()->uid));
  EXPECT_EQ(f.store().settings().superAdminName, "Nora");
  EXPECT_TRUE(f.scope().operatorConfirmed());
}

// The stored flag alone opens nothing: without a cloud session the login form shows the reason.
TEST_F(SuperAdminPanelTest, AStoredSignInWithoutASessionShowsTheLogin) {
  f.store().applyOnlineSuperAdminProfile("boss@quorvel.test", "Nora");
  ASSERT_FALSE(f.scope().operatorConfirmed());
  // Built by hand instead of through open(), which would settle and be past the checking state
  // before the first expectation.
  screen = std::make_unique<ui::SuperAdminPanelScreen>(f.scope());
  screen->show();
  // While the session is checked the console stays closed.
  EXPECT_FALSE(consoleShown());
  EXPECT_EQ(buttonText("loginButton"), "Checking...");
  settle();
  EXPECT_FALSE(f.store().superAdminSignedIn());
  EXPECT_FALSE(consoleShown());
  EXPECT_EQ(shownText("loginMessage"), "No active Super Admin session.");
  EXPECT_EQ(buttonText("loginButton"), "Login");
}

// The screen is shown before the cloud link answered: a kept sign-in is not refused then, it is
// checked once the link answers (and restored when the cloud has the operator's session).
TEST_F(SuperAdminPanelTest, AKeptSignInIsCheckedOnceTheCloudAnswers) {
  operatorUid = backend.addAccount("boss@quorvel.test", "operator-pass", "Boss");
  backend.putDocument("system/superAdmin", cloud::ValueMap{{"uid", operatorUid}, {"name", "Nora"}});
  wait(backend.defaultApp().auth().signInWithPassword("boss@quorvel.test", "operator-pass"));
  f.store().applyOnlineSuperAdminProfile("boss@quorvel.test", "Nora");
  // The cloud is cut off after the sign-in, so the session still exists behind it. Unlike a
  // missing session, an unreachable cloud must not clear the stored flag.
  backend.setAvailable(false);
  open();
  EXPECT_TRUE(f.store().superAdminSignedIn());
  EXPECT_FALSE(consoleShown());
  EXPECT_EQ(shownText("loginMessage"), "Firebase is not connected yet.");

  backend.setAvailable(true);
  f.scope().notifyCloudLinkChanged();
  settle();
  EXPECT_TRUE(consoleShown());
  EXPECT_TRUE(f.scope().operatorConfirmed());
  EXPECT_EQ(shownText("loginMessage"), "");
}

// A logout while the start's check is still under way: its answer changes nothing.
TEST_F(SuperAdminPanelTest, LogoutDropsARestoreStillUnderWay) {
  openSignedIn();
  // A second screen over the same scope meets the confirmation left by the first one, so it shows
  // the console at once, before its own check is answered. The logout has to be clicked without a
  // settle() before it, or that check would already be over.
  screen.reset();
  f.store().applyOnlineSuperAdminProfile("boss@quorvel.test", "Nora");
  screen = std::make_unique<ui::SuperAdminPanelScreen>(f.scope());
  screen->show();
  ASSERT_TRUE(consoleShown());  // confirmed earlier in this run
  click("logoutButton");
  settle();
  EXPECT_FALSE(f.store().superAdminSignedIn());
  EXPECT_TRUE(shown("superAdminLogin"));
  EXPECT_EQ(shownText("loginMessage"), "");
}

TEST_F(SuperAdminPanelTest, ViewsEmptyTextsAndNavigation) {
  openSignedIn();
  EXPECT_EQ(shownText("adminHeaderTitle"), "Dashboard");
  EXPECT_EQ(shownText("metricRegisteredCount"), "0");
  EXPECT_EQ(shownText("listHeading"), "Latest Restaurants");
  EXPECT_EQ(shownText("emptyText"), "No restaurant registrations yet.");
  const struct {
    const char* chip;
    const char* title;
    const char* heading;
    const char* empty;
  } views[] = {
      {"navQuorvel", "Quorvel Restaurants", "Restaurants With Quorvel (0)",
       "No restaurants with Quorvel enabled."},
      {"navRegistered", "Registered Restaurants", "Registered Restaurants (0)",
       "No registered restaurants yet."},
      {"navDashboard", "Dashboard", "Latest Restaurants", "No restaurant registrations yet."},
  };
  // The dashboard comes last in the table, which leaves it open for the metric and card checks
  // further down.
  for (const auto& v : views) {
    click(v.chip);
    EXPECT_EQ(shownText("adminHeaderTitle"), v.title);
    EXPECT_EQ(shownText("listHeading"), v.heading);
    EXPECT_EQ(shownText("emptyText"), v.empty);
    // The chip name is wrapped in a QString because comparing two char pointers would compare
    // addresses.
    EXPECT_EQ(shown("adminMetrics"), QString(v.chip) == "navDashboard");
  }

  for (int i = 1; i <= 10; ++i)
    addRestaurant(QStringLiteral("Place %1").arg(i), QStringLiteral("owner%1@place.test").arg(i));
  // A sign-up request: listed, but without the phone menu.
  f.store().importPublicRegistrationRequests({core::Json{{"restaurantName", "Late Cafe"},
                                                         {"email", "late@cafe.test"},
                                                         {"requestedAt", "2026-01-01T10:00:00"}}});
  // Ten created restaurants and one request make eleven registered, while the request does not
  // count as a Quorvel restaurant. Of the eleven the dashboard shows four, from owner10 at the top
  // to owner7 at the bottom.
  EXPECT_EQ(shownText("metricRegisteredCount"), "11");
  EXPECT_EQ(shownText("metricQuorvelCount"), "10");
  std::vector<ui::RestaurantCard*> cards = visibleCards();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0]->recordId(), "owner10@place.test");  // newest first
  EXPECT_EQ(cards[3]->recordId(), "owner7@place.test");
  EXPECT_FALSE(shown("emptyPanel"));
  f.saveScreenshots(*screen, "super_admin_dashboard");

  // The metric tiles also work as links to the two lists, and the chip selection below has to
  // follow them.
  QTest::mouseClick(child("metricQuorvel"), Qt::LeftButton);
  EXPECT_EQ(shownText("listHeading"), "Restaurants With Quorvel (10)");
  EXPECT_EQ(visibleCards().size(), 10u);
  EXPECT_EQ(cardOf("late@cafe.test")->isVisible(), false);
  QTest::mouseClick(child("metricRegistered"), Qt::LeftButton);
  EXPECT_EQ(shownText("listHeading"), "Registered Restaurants (11)");
  EXPECT_EQ(visibleCards().size(), 11u);
  EXPECT_EQ(child<ui::ChipGroup>("adminNavigation")->selectedKey(), "navRegistered");

  // Cards stay the same widgets across store changes, and go with their records.
  ui::RestaurantCard* card = cardOf("owner3@place.test");
  f.store().updateAdminRestaurantDetails(f.store().adminRestaurantRecords().back(), "Renamed",
                                         "Owner", "late@cafe.test", "+968 1", "Muscat", "",
                                         "restaurants/late");
  EXPECT_EQ(cardOf("owner3@place.test"), card);
  EXPECT_EQ(cardOf("late@cafe.test")->record().restaurantName, "Renamed");
  // The record is copied because the card that holds it goes away as a result of this call. The
  // card pointer must not be used after the settle() below.
  f.store().deleteAdminRestaurant(std::make_shared<models::AdminRestaurantRecord>(card->record()));
  settle();  // the card goes later, after the notification
  EXPECT_EQ(cardOf("owner3@place.test"), nullptr);
  EXPECT_EQ(shownText("listHeading"), "Registered Restaurants (10)");
}

TEST_F(SuperAdminPanelTest, CreateRestaurantDialog) {
  openSignedIn();
  click("createRestaurantButton");
  auto* dialog = screen->findChild<ui::CreateRestaurantDialog*>("createRestaurantDialog");
  ASSERT_TRUE(dialog);
  auto fill = [&](const char* name, const QString& text) {
    QLineEdit* f = ScreenFixture::child<QLineEdit>(*dialog, QString::fromLatin1(name));
    f->clear();
    QTest::keyClicks(f, text);
  };
  auto create = [&] {
    QTest::mouseClick(ScreenFixture::child<QPushButton>(*dialog, "dialogSave"), Qt::LeftButton);
  };
  const auto before = f.store().adminRestaurants().size();
  // The domain is filled in alone to show that it does not stand in for the required fields. The
  // second attempt then lacks nothing but the address.
  fill("createDomain", "https://menu.example");
  create();
  EXPECT_EQ(dialog->error(), "Restaurant name, owner, email, phone, and address are required.");
  EXPECT_EQ(f.store().adminRestaurants().size(), before);
  fill("createRestaurantName", "Grill House");
  fill("createOwnerName", "Salim");
  fill("createEmail", "Owner@Grill.test");
  fill("createPhone", "+968 9000");
  create();
  EXPECT_EQ(dialog->error(), "Restaurant name, owner, email, phone, and address are required.");
  f.saveScreenshots(*dialog, "super_admin_create_dialog");

  auto* address = ScreenFixture::child<QPlainTextEdit>(*dialog, "createAddress");
  QTest::keyClicks(address, "Way 12, Muscat");
  // The QPointer turns null when the dialog is destroyed, so the check after settle() holds for a
  // hidden dialog and for a deleted one without touching freed memory.
  QPointer<ui::CreateRestaurantDialog> open(dialog);
  create();
  EXPECT_TRUE(open);  // open while the record is published
  settle();
  EXPECT_FALSE(open && open->isVisible());
  EXPECT_EQ(screen->view(), View::registered);
  EXPECT_EQ(snackBar(), "Grill House created online.");
  ASSERT_EQ(f.store().adminRestaurants().size(), before + 1);
  const auto record = f.store().adminRestaurants().front();
  EXPECT_EQ(record->id, "owner@grill.test");
  // The slug is what follows the "restaurants/" prefix of the record's path. Publishing uses that
  // same slug as the document name in two further collections.
  const QString slug = record->firestorePath.mid(QStringLiteral("restaurants/").size());
  EXPECT_TRUE(backend.document("restaurantClients/" + slug));
  EXPECT_TRUE(backend.document("publicRestaurantStatus/" + slug));
  ASSERT_TRUE(cardOf("owner@grill.test"));
  EXPECT_TRUE(cardOf("owner@grill.test")->isVisible());

  // A failed publish keeps the local record and says why.
  const struct {
    // With a failure set, the cloud can be reached but one call is refused, and the message shows
    // the reason without its "Bad state: " prefix. Without one, the cloud is unavailable and the
    // sentence ends with no reason.
    std::optional<cloud::CloudError> failure;
    bool available;
    const char* snack;
  } failures[] = {
      {cloud::CloudError::documents("failed-precondition", "Bad state: no access"), true,
       "Cafe was created locally, but cloud publishing failed: no access"},
      {{}, false, "Cafe was created locally, but cloud publishing failed."},
  };
  for (const auto& c : failures) {
    f.clock->advanceSeconds(1);  // a new suffix for the e-mail used again
    backend.setAvailable(c.available);
    // The failure has to be armed before the dialog is saved, since it applies to the next
    // document call.
    if (c.failure) backend.failNextDocumentCall(*c.failure);
    auto* d = screen->showCreateRestaurantDialog();
    for (auto [name, text] : {std::pair{"createRestaurantName", "Cafe"},
                              {"createOwnerName", "Mona"},
                              {"createEmail", "owner@grill.test"},
                              {"createPhone", "1"}}) {
      QLineEdit* f = ScreenFixture::child<QLineEdit>(*d, QString::fromLatin1(name));
      QTest::keyClicks(f, QString::fromLatin1(text));
    }
    QTest::keyClicks(ScreenFixture::child<QPlainTextEdit>(*d, "createAddress"), "Sur");
    QTest::mouseClick(ScreenFixture::child<QPushButton>(*d, "dialogSave"), Qt::LeftButton);
    settle();
    EXPECT_EQ(snackBar(), c.snack);
  }
  backend.setAvailable(true);
  // The same e-mail twice: both records are listed, the second with a suffixed id.
  EXPECT_EQ(f.store().adminRestaurants().size(), before + 3);
  // The newest record stands at the front. The three added are Grill House and the two Cafes,
  // which were kept although their publishing failed.
  EXPECT_TRUE(f.store().adminRestaurants().front()->id.startsWith("owner@grill.test-"));
  EXPECT_EQ(visibleCards().size(), 3u);
  f.saveScreenshots(*screen, "super_admin_registered");
}

}  // namespace
