/*
 * Drives the admin screen through its real widgets, against an in-memory store, and checks both
 * what the store holds afterwards and what the screen shows. A test seeds the users, clicks or
 * types into a user card or a dialog, saves, and then reads the user objects, the dialog's error
 * or the snack bar. Staff logins go to a fake whose future stays pending until the test answers
 * it, which makes the state between request and answer observable. The fixture shares one store
 * between the test and the screen, so a change made directly in the store has to settle before the
 * cards are read.
 */
#include "ui/screens/admin_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>

#include "app/pos_store_scope.h"
#include "back_office_test_support.h"
#include "store/pos_store.h"
#include "support/screen_fixture.h"
#include "support/store_internals.h"
#include "ui/widgets/chips.h"
#include "ui/widgets/switch_tile.h"

namespace {

using backoffice_test::click;
using backoffice_test::openDialog;
using backoffice_test::save;
using backoffice_test::typeInto;
using testsupport::ScreenFixture;

// Staff logins that answer when the test says so.
class FakeStaffLogins final : public app::StaffLoginService {
 public:
  // Records the request as one space-joined line and returns a future that stays unfinished until
  // answer() is called. Each call replaces the promise, so answer() completes only the latest
  // request.
  QFuture<app::StaffLoginResult> createStaffLogin(const QString& email, const QString& password,
                                                  const models::AdminRestaurantRecord& record,
                                                  const models::AppUser& user) override {
    asked.append(email + " " + password + " " + record.restaurantName + " " + user.id);
    promise = std::make_shared<QPromise<app::StaffLoginResult>>();
    promise->start();
    return promise->future();
  }
  // Needs an earlier createStaffLogin(), because the promise is null until then. The events are
  // pumped several times after finishing so that continuations queued on the future have run
  // before the caller checks their effects.
  void answer(app::StaffLoginResult result) {
    promise->addResult(result);
    promise->finish();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // One entry per request, in the form "email password restaurantName userId"; its size shows
  // whether the cloud was asked at all.
  QStringList asked;
  // QPromise cannot be copied, so it sits behind a pointer that each new request can replace.
  std::shared_ptr<QPromise<app::StaffLoginResult>> promise;
};

class AdminScreenTest : public ::testing::Test {
 protected:
  // The screen has to be shown before each test, since isVisible() is false for any child of a
  // window that is hidden.
  void SetUp() override { backoffice_test::showAtCounterSize(screen); }

  store::InMemoryPosStore& store() { return f.store(); }
  // Gives the account a restaurant name: the cloud profile the staff logins are made for.
  void nameRestaurant(const QString& name) {
    // Works on a copy of the whole account and writes it back, so the fields other than the name
    // keep their values.
    models::RestaurantAccount account = store().restaurantAccount();
    account.restaurantName = name;
    store::internals(store()).setRestaurantAccount(account);
  }

  // An administrator "Owner" (PIN 1111), signed in, and a waiter "Sara" who may manage users.
  void seedUsers() {
    ASSERT_TRUE(store().createFirstAdmin("Owner", "1111"));
    // Taken before Sara is added, while the first administrator is the only user in the list.
    owner = store().users().front();
    auto added = store().addUser({.name = "Sara", .pin = "2222", .rights = {"users", "orders"}});
    ASSERT_TRUE(added.ok());
    sara = added.value();
    ScreenFixture::settle();
  }

  // Finds the card by the user's id at each call instead of keeping a pointer to it.
  QWidget* row(const std::shared_ptr<const models::AppUser>& user) {
    return ScreenFixture::child<QWidget>(screen, "userRow_" + user->id);
  }
  // Gives an empty string both for a missing label and for one hidden within its row, so comparing
  // with "" means "no such line is shown". Visibility is judged relative to the row, not to the
  // window.
  QString rowText(const std::shared_ptr<const models::AppUser>& user, const char* label) {
    auto* l = ScreenFixture::child<QLabel>(*row(user), QString::fromLatin1(label));
    return l && l->isVisibleTo(row(user)) ? l->text() : QString();
  }
  // A click flips the chip, so the same call grants a right the user lacks and withdraws one the
  // user has.
  void clickRight(const std::shared_ptr<const models::AppUser>& user, const QString& key) {
    auto* chips = ScreenFixture::child<ui::ChipGroup>(*row(user), "rights");
    QTest::mouseClick(chips->chip(key), Qt::LeftButton);
    QApplication::processEvents();
  }
  // Empty when there is no bar or it is hidden. It uses findChild directly because having no bar
  // is a normal outcome here.
  QString snackBar() {
    auto* bar = screen.findChild<QLabel*>("snackBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  ui::FormDialog* openAdd() {
    click(screen, "addUser");
    return openDialog(screen, "userDialog");
  }
  // Flips one chip in a dialog; calling it twice with the same key restores the first state.
  void toggleChip(QWidget& dialog, const char* group, const QString& key) {
    auto* chips = ScreenFixture::child<ui::ChipGroup>(dialog, QString::fromLatin1(group));
    QTest::mouseClick(chips->chip(key), Qt::LeftButton);
  }

  // Declared first because the members below are built from it in order: the scope takes its store
  // and services, and the screen takes the scope. Destruction runs the other way, so the screen
  // goes before the store.
  ScreenFixture f;
  // Shared with the scope, so the test can answer the very object the screen asks.
  std::shared_ptr<FakeStaffLogins> logins = std::make_shared<FakeStaffLogins>();
  app::PosStoreScope scope{
      f.store(),
      {},
      app::AppServices{.linkOpener = f.links, .imageFetcher = f.images, .staffLogins = logins}};
  ui::AdminScreen screen{scope};
  // Const for the tests, but edits made through the store show up in these same objects. A test
  // that needs the earlier value of a field must copy it first.
  std::shared_ptr<const models::AppUser> owner, sara;
};

TEST_F(AdminScreenTest, AUserAddedWithAPinAndRightsThenTheirRightsChanged) {
  seedUsers();
  ui::FormDialog* dialog = openAdd();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Add user");
  auto* pin = ScreenFixture::child<QLineEdit>(*dialog, "pin");
  EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->helperOf(pin)->text(), "Used for login keypad");
  EXPECT_EQ(dialog->helperOf(ScreenFixture::child<QLineEdit>(*dialog, "cloudPassword"))->text(),
            "At least 8 characters");
  // The blanks around the three values check trimming: the name is stored as "Omar", the cashier
  // number as "3", and the PIN later logs in as "4826".
  typeInto(*dialog, "username", " Omar ");
  typeInto(*dialog, "pin", " 4826 ");
  typeInto(*dialog, "cashierNumber", " 3 ");
  toggleChip(*dialog, "rightChips", "kitchen");
  toggleChip(*dialog, "rightChips", "orders");
  toggleChip(*dialog, "rightChips", "menu");
  toggleChip(*dialog, "rightChips", "menu");  // and off again

  // Limited to branches: the active branch is selected, and the last one cannot be deselected.
  auto* branches = ScreenFixture::child<ui::ChipGroup>(*dialog, "branchChips");
  EXPECT_FALSE(branches->isVisible());
  QTest::mouseClick(ScreenFixture::child<ui::SwitchButton>(*dialog, "allBranches"), Qt::LeftButton);
  EXPECT_TRUE(branches->isVisible());
  EXPECT_EQ(branches->selectedKeys(), QStringList{"branch-main"});
  // The click would empty the selection, so it has no effect and the branch stays selected.
  toggleChip(*dialog, "branchChips", "branch-main");
  EXPECT_EQ(branches->selectedKeys(), QStringList{"branch-main"});
  backoffice_test::saveDialogScreenshots(f, *dialog, "admin_add_user_dialog", 760);
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "userDialog"), nullptr);

  ASSERT_EQ(store().users().size(), 3u);
  const auto omar = store().users().back();
  EXPECT_EQ(omar->name, "Omar");
  // The stored PIN carries a scheme prefix rather than being the typed digits, so only a login
  // further down can prove which digits were saved.
  EXPECT_TRUE(omar->pin.startsWith("local-v3:"));
  EXPECT_EQ(omar->cashierNumber, "3");
  EXPECT_EQ(omar->cloudRole, "staff");
  EXPECT_EQ(QStringList(omar->rights.begin(), omar->rights.end()),
            (QStringList{"kitchen", "orders"}));
  EXPECT_EQ(QStringList(omar->branchIds.begin(), omar->branchIds.end()),
            QStringList{"branch-main"});
  EXPECT_EQ(rowText(omar, "avatar"), "O");
  EXPECT_EQ(rowText(omar, "userEmail"), "Local PIN only");
  EXPECT_EQ(rowText(omar, "userBranches"), "Branches: Main Branch");
  EXPECT_EQ(rowText(omar, "userCashier"), "Cash Counter #3");
  EXPECT_EQ(rowText(owner, "userBranches"), "Branches: all");
  EXPECT_EQ(rowText(owner, "userCashier"), "");

  // The PIN is the one typed: Omar signs in with it.
  store().logout();
  EXPECT_TRUE(store().login("4826"));
  EXPECT_EQ(store().currentUser(), omar);
  // Back to the owner, so that the edits below are made by an administrator.
  EXPECT_TRUE(store().login("1111"));

  // Rights change at once from the card's chips.
  clickRight(omar, "cash");
  clickRight(omar, "kitchen");
  // Traced: {kitchen, orders} plus cash gives {kitchen, orders, cash}, and taking kitchen away
  // leaves {orders, cash}. The order is not alphabetical, or cash would come first.
  EXPECT_EQ(QStringList(omar->rights.begin(), omar->rights.end()), (QStringList{"orders", "cash"}));
  auto* chips = ScreenFixture::child<ui::ChipGroup>(*row(omar), "rights");
  EXPECT_EQ(chips->selectedKeys(), (QStringList{"orders", "cash"}));
  EXPECT_EQ(chips->keys().size(), 12);
  EXPECT_EQ(chips->chip("staff_orders")->text(), "Staff orders");
  EXPECT_EQ(chips->chip("orders")->text(), "POS orders");
  f.saveScreenshots(screen, "admin_users");

  // Edited with an empty PIN: the PIN stays; with admin the role is "manager".
  const QString pinHash = omar->pin;
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(omar), "editUser"), Qt::LeftButton);
  dialog = openDialog(screen, "userDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit user");
  EXPECT_EQ(ScreenFixture::child<QLineEdit>(*dialog, "username")->text(), "Omar");
  EXPECT_EQ(dialog->helperOf(ScreenFixture::child<QLineEdit>(*dialog, "pin"))->text(),
            "Leave blank to keep current PIN");
  EXPECT_TRUE(ScreenFixture::child<ui::ChipGroup>(*dialog, "branchChips")->isVisible());
  toggleChip(*dialog, "rightChips", "admin");
  // Omar was limited to one branch, so this click turns the limit off. Access to every branch is
  // stored as an empty set of ids, not as a list of all of them.
  QTest::mouseClick(ScreenFixture::child<ui::SwitchButton>(*dialog, "allBranches"), Qt::LeftButton);
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "userDialog"), nullptr);
  EXPECT_EQ(omar->pin, pinHash);
  EXPECT_EQ(omar->cloudRole, "manager");
  EXPECT_TRUE(omar->branchIds.empty());
  EXPECT_TRUE(omar->rights.contains("admin"));
}

// The refused cases reuse one open dialog, which shows that a refusal leaves it usable for the
// next attempt.
TEST_F(AdminScreenTest, TheDialogsCheckNameAndPin) {
  seedUsers();
  struct Case {
    QString name, pin, error;
  };
  // The nameless case has a valid PIN, so only the name can cause its error. The others cover a
  // missing PIN, three and seven digits, a letter, and Arabic-Indic digits, which are Unicode
  // digits but not accepted ones. "1234567" is refused only if the field keeps all seven
  // characters; cut to six it would pass.
  const Case cases[] = {
      {"", "1234", "Enter a username."},
      {"Ali", "", "PIN must be 4 to 6 digits."},
      {"Ali", "123", "PIN must be 4 to 6 digits."},
      {"Ali", "1234567", "PIN must be 4 to 6 digits."},
      {"Ali", "12a4", "PIN must be 4 to 6 digits."},
      {"Ali", QString::fromUtf8("١٢٣٤"), "PIN must be 4 to 6 digits."},
  };
  ui::FormDialog* dialog = openAdd();
  ASSERT_NE(dialog, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin.toStdString());
    typeInto(*dialog, "username", c.name);
    auto* pin = ScreenFixture::child<QLineEdit>(*dialog, "pin");
    pin->setText(c.pin);
    save(*dialog);
    ASSERT_EQ(openDialog(screen, "userDialog"), dialog);
    EXPECT_EQ(dialog->error(), c.error);
    EXPECT_EQ(dialog->acceptButton()->text(), "Save");
    EXPECT_EQ(store().users().size(), 2u);
  }
  // Five digits, then six with blanks around them: eight characters typed, six after trimming. The
  // PIN is put in the name so that the two users are called differently.
  for (const QString& valid : {QStringLiteral("98765"), QStringLiteral(" 123456 ")}) {
    typeInto(*dialog, "username", "Ali " + valid.trimmed());
    ScreenFixture::child<QLineEdit>(*dialog, "pin")->setText(valid);
    save(*dialog);
    EXPECT_EQ(openDialog(screen, "userDialog"), nullptr) << valid.toStdString();
    dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
  }
  dialog->reject();
  // Two seeded users plus the two valid ones; the dialog that was dismissed adds nobody.
  EXPECT_EQ(store().users().size(), 4u);

  // Reset PIN: the same rule, at most six characters.
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(sara), "resetPin"), Qt::LeftButton);
  dialog = openDialog(screen, "resetPinDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Reset PIN for Sara");
  auto* pin = ScreenFixture::child<QLineEdit>(*dialog, "newPin");
  EXPECT_EQ(pin->maxLength(), 6);
  // Copied so that the refused and the accepted reset can both be compared with the old value.
  const QString before = sara->pin;
  typeInto(*dialog, "newPin", "12");
  save(*dialog);
  EXPECT_EQ(dialog->error(), "PIN must be 4 to 6 digits.");
  EXPECT_EQ(sara->pin, before);
  backoffice_test::saveDialogScreenshots(f, *dialog, "admin_reset_pin_refused", 300);
  typeInto(*dialog, "newPin", "7070");
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "resetPinDialog"), nullptr);
  EXPECT_NE(sara->pin, before);
  store().logout();
  EXPECT_TRUE(store().login("7070"));
  EXPECT_EQ(store().currentUser(), sara);
}

TEST_F(AdminScreenTest, ANonAdminIsRefusedWhenChangingAnAdminAndTheLastAdminIsKept) {
  seedUsers();
  store().logout();
  ASSERT_TRUE(store().login("2222"));  // Sara: users, not admin
  // A copy of the rights, as owner itself would show a change on both sides of the comparison.
  const auto ownerRights = owner->rights;

  clickRight(owner, "menu");
  const QString onlyAdmins = "Only an administrator can change administrator rights or PINs.";
  EXPECT_EQ(snackBar(), onlyAdmins);
  EXPECT_EQ(owner->rights.size(), ownerRights.size());
  // The click itself flips the chip, so finding it checked means the card went back to the stored
  // rights after the refusal.
  EXPECT_TRUE(
      ScreenFixture::child<ui::ChipGroup>(*row(owner), "rights")->chip("menu")->isChecked());
  f.saveScreenshots(screen, "admin_non_admin_refused");

  // Nor may she make herself an administrator, in the dialog or on her card.
  clickRight(sara, "admin");
  EXPECT_FALSE(sara->rights.contains("admin"));
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(sara), "editUser"), Qt::LeftButton);
  ui::FormDialog* dialog = openDialog(screen, "userDialog");
  ASSERT_NE(dialog, nullptr);
  toggleChip(*dialog, "rightChips", "admin");
  save(*dialog);
  // A refused save keeps the same dialog open, with its button ready for another try.
  ASSERT_EQ(openDialog(screen, "userDialog"), dialog);
  EXPECT_EQ(dialog->error(), onlyAdmins);
  EXPECT_EQ(dialog->acceptButton()->text(), "Save");
  EXPECT_TRUE(dialog->acceptButton()->isEnabled());
  backoffice_test::saveDialogScreenshots(f, *dialog, "admin_user_dialog_refused", 760);
  dialog->reject();
  EXPECT_FALSE(sara->rights.contains("admin"));

  // Nor reset the administrator's PIN.
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(owner), "resetPin"), Qt::LeftButton);
  dialog = openDialog(screen, "resetPinDialog");
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "newPin", "9999");
  save(*dialog);
  ASSERT_EQ(openDialog(screen, "resetPinDialog"), dialog);
  EXPECT_EQ(dialog->error(), onlyAdmins);
  dialog->reject();
  // The login fails because the refused PIN was never stored.
  EXPECT_FALSE(store().login("9999"));

  // The administrator, signed in, cannot remove herself as the last one, nor drop her right.
  ASSERT_TRUE(store().login("1111"));
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(owner), "removeUser"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(store().users().size(), 2u);
  EXPECT_EQ(snackBar(), "The last administrator must keep the admin right.");
  clickRight(owner, "admin");
  EXPECT_TRUE(owner->rights.contains("admin"));
  EXPECT_TRUE(
      ScreenFixture::child<ui::ChipGroup>(*row(owner), "rights")->chip("admin")->isChecked());

  // Removing someone else works at once.
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(sara), "removeUser"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(store().users().size(), 1u);
  // Widgets released with deleteLater() can outlive processEvents(), so their deletion is forced
  // here; otherwise the removed card could still be found. The id stays readable because the test
  // holds its own reference to the user.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(screen.findChild<QWidget*>("userRow_" + sara->id), nullptr);
}

// Follows one user through a missing cloud profile, a refused login and an accepted one. The local
// save comes first each time, so a cloud failure never loses the user, and the open dialog
// remembers whom it created.
TEST_F(AdminScreenTest, TheCloudLoginComesAfterTheLocalSaveAndARetryEditsTheSameUser) {
  seedUsers();

  // An e-mail without a password: stored, no cloud login.
  ui::FormDialog* dialog = openAdd();
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "username", "Lina");
  typeInto(*dialog, "pin", "3030");
  typeInto(*dialog, "cloudEmail", " Lina@Example.COM ");
  save(*dialog);
  EXPECT_EQ(openDialog(screen, "userDialog"), nullptr);
  // The address is stored trimmed and in lower case.
  EXPECT_EQ(store().users().back()->cloudEmail, "lina@example.com");
  EXPECT_EQ(rowText(store().users().back(), "userEmail"), "lina@example.com");
  EXPECT_TRUE(logins->asked.isEmpty());

  // With a password but no cloud profile of this restaurant: the user is saved all the same.
  dialog = openAdd();
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "username", "Huda");
  typeInto(*dialog, "pin", "4040");
  typeInto(*dialog, "cloudEmail", "huda@example.com");
  typeInto(*dialog, "cloudPassword", "secret-pass");
  save(*dialog);
  ASSERT_EQ(openDialog(screen, "userDialog"), dialog);
  EXPECT_EQ(dialog->error(), "Restaurant cloud profile is not loaded.");
  EXPECT_EQ(dialog->acceptButton()->text(), "Save");
  // Owner, Sara, Lina and Huda: the user exists although the dialog reports an error.
  ASSERT_EQ(store().users().size(), 4u);
  const auto huda = store().users().back();
  EXPECT_EQ(huda->name, "Huda");
  EXPECT_NE(screen.findChild<QWidget*>("userRow_" + huda->id), nullptr);

  // Saved again once the profile is there: the same user is edited, and the cloud is asked.
  nameRestaurant("Souq Grill");
  typeInto(*dialog, "username", "Huda A.");
  save(*dialog);
  // Still four: had the second save added instead of edited, there would be five.
  EXPECT_EQ(store().users().size(), 4u);
  EXPECT_EQ(huda->name, "Huda A.");
  EXPECT_EQ(dialog->acceptButton()->text(), "Saving...");
  // The button stays disabled while the login is pending, so the dialog cannot be saved twice for
  // one request.
  EXPECT_FALSE(dialog->acceptButton()->isEnabled());
  ASSERT_EQ(logins->asked.size(), 1);
  EXPECT_EQ(logins->asked[0], "huda@example.com secret-pass Souq Grill " + huda->id);
  logins->answer(core::Refusal{app::StaffLoginService::kFailed, "This email already has a login."});
  ASSERT_EQ(openDialog(screen, "userDialog"), dialog);
  EXPECT_EQ(dialog->error(), "This email already has a login.");
  EXPECT_EQ(dialog->acceptButton()->text(), "Save");
  EXPECT_TRUE(dialog->acceptButton()->isEnabled());
  backoffice_test::saveDialogScreenshots(f, *dialog, "admin_cloud_login_failed", 760);

  // Nothing is retyped: the e-mail and password left in the dialog are sent again.
  save(*dialog);
  ASSERT_EQ(logins->asked.size(), 2);
  logins->answer(app::StaffLogin{.uid = " uid-77 ", .sessionRole = "staff"});
  EXPECT_EQ(openDialog(screen, "userDialog"), nullptr);
  EXPECT_EQ(store().users().size(), 4u);
  // The uid from the answer is trimmed before it is stored.
  EXPECT_EQ(huda->cloudUid, "uid-77");
  EXPECT_EQ(huda->cloudEmail, "huda@example.com");
  EXPECT_TRUE(huda->cloudActive);

  // Closed while the login runs: the answer is still stored on the user.
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(sara), "editUser"), Qt::LeftButton);
  dialog = openDialog(screen, "userDialog");
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "cloudEmail", "sara@example.com");
  typeInto(*dialog, "cloudPassword", "another-pass");
  save(*dialog);
  // The dialog is dismissed while the future is still pending, so storing the result must not
  // depend on the dialog being open.
  dialog->reject();
  logins->answer(app::StaffLogin{.uid = "uid-88", .sessionRole = "manager"});
  EXPECT_EQ(sara->cloudUid, "uid-88");
  // The role comes from the answer: Sara has no admin right, which by itself would give "staff".
  EXPECT_EQ(sara->cloudRole, "manager");
}

TEST_F(AdminScreenTest, WithoutACloudLinkTheDialogSaysSo) {
  seedUsers();
  // Uses the same store as the fixture but passes only the first two services, leaving the staff
  // logins at their default instead of the fake.
  app::PosStoreScope offline{f.store(), {}, app::AppServices{f.links, f.images}};
  ui::AdminScreen local{offline};
  local.resize(testsupport::kCounter.width, testsupport::kCounter.height);
  local.show();
  // The name is set so that the missing profile cannot be the reason for the error below.
  nameRestaurant("Souq Grill");
  click(local, "addUser");
  ui::FormDialog* dialog = openDialog(local, "userDialog");
  ASSERT_NE(dialog, nullptr);
  typeInto(*dialog, "username", "Noor");
  typeInto(*dialog, "pin", "5050");
  typeInto(*dialog, "cloudEmail", "noor@example.com");
  typeInto(*dialog, "cloudPassword", "secret-pass");
  save(*dialog);
  ASSERT_EQ(openDialog(local, "userDialog"), dialog);
  EXPECT_EQ(dialog->error(), app::StaffLoginService::notConnectedMessage());
  // The user is stored locally even though no login can be made.
  EXPECT_EQ(store().users().back()->name, "Noor");
}

TEST_F(AdminScreenTest, BranchAccessLabels) {
  seedUsers();
  store().addBranch({.name = "Souq"});
  const auto souq = store().branches().back();
  store().addBranch({.name = "Airport"});
  const auto airport = store().branches().back();
  ASSERT_TRUE(store().selectBranch("branch-main"));
  ASSERT_TRUE(store().deactivateBranch(airport));
  struct Case {
    models::KeySet ids;
    QString label;
  };
  // An empty set means every branch. Names follow the store's order, not the order of the ids:
  // {Souq, Main} reads "Main Branch, Souq". A deactivated branch is still named, while an id the
  // store does not know falls back to "selected".
  const Case cases[] = {
      {{}, "Branches: all"},
      {{souq->id, "branch-main"}, "Branches: Main Branch, Souq"},
      {{airport->id}, "Branches: Airport"},
      {{"branch-gone"}, "Branches: selected"},
  };
  for (const Case& c : cases) {
    // The label depends on the branch ids alone, so a user who is not in the store will do.
    models::AppUser user;
    user.branchIds = c.ids;
    EXPECT_EQ(ui::branchAccessLabel(store(), user), c.label);
  }
  // The dialog offers the active branches only.
  QTest::mouseClick(ScreenFixture::child<QPushButton>(*row(sara), "editUser"), Qt::LeftButton);
  ui::FormDialog* dialog = openDialog(screen, "userDialog");
  ASSERT_NE(dialog, nullptr);
  // Airport is missing because it was deactivated, although the label above can still name it.
  EXPECT_EQ(ScreenFixture::child<ui::ChipGroup>(*dialog, "branchChips")->keys(),
            (QStringList{"branch-main", souq->id}));
  dialog->reject();

  // A cashier number of blanks shows no cashier line.
  ASSERT_TRUE(
      store().updateUser(sara, {.name = "Sara", .rights = sara->rights, .cashierNumber = "   "}));
  // The user was changed directly in the store, not by a click, so the card is given time to
  // follow.
  ScreenFixture::settle();
  EXPECT_EQ(rowText(sara, "userCashier"), "");
  // A right without a label of its own is shown by its key.
  EXPECT_EQ(ui::rightLabel("custom_key"), "custom_key");
}

}  // namespace
