/*
 * Drives one restaurant's card through clicks and typed text while the emulators answer, then
 * compares what the dialog, the snack bar, the local store and the cloud documents say. The
 * fixture signs an operator in, creates and publishes a restaurant and hosts its card, so a test
 * starts from a record that exists both locally and in the cloud. What the card does runs as
 * whoever `auth()` holds, and the tests change that user midway to provoke refusals; `admin` seeds
 * and reads documents whoever is signed in. The order of steps within a test therefore matters.
 */
#include "ui/screens/restaurant_card.h"

#include <QClipboard>
#include <QGuiApplication>

#include "cloud/restaurant_cloud_identity_service.h"
#include "cloud/restaurant_user_auth_service.h"
#include "console/card_test_support.h"
#include "emulator/emulator_support.h"
#include "identity/restaurant_codes.h"
#include "support/screen_fixture.h"

// The restaurant card against the emulators, with the rules file in force: the operator edits a
// restaurant, resets its admin PIN, creates its owner's login and deletes it, and finds each
// change in the cloud.
namespace {

using cardtest::click;
using cardtest::dialog;
using cardtest::text;
using cardtest::type;
using cloud::testing::await;
using cloud::testing::runUntil;

class RestaurantCardEmulatorTest : public cloud::testing::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here, or the steps below would run without what the base prepares.
    if (IsSkipped() || HasFatalFailure()) return;
    f.scope().setCloudContextProvider([this] { return context(); });
    addOperator();
    signInAsOperator();
    grill = f.store().createAdminRestaurantFromPanel("Grill House", "Salim", "owner@grill.test",
                                                     "+968 9000 0000", "Muscat", "");
    // A fatal failure in SetUp also keeps gtest from running the test body, so no test meets a
    // null `grill` or `host`.
    ASSERT_TRUE(grill);
    // The key of this restaurant's cloud documents, derived from the record so that the paths in
    // the tests follow it.
    slug = identity::cloudRestaurantSlug(*grill);
    // As the console's create dialog leaves it: published.
    await(cloud::RestaurantCloudIdentityService(context()).saveRestaurantRecord(*grill));
    host = std::make_unique<cardtest::CardHost>(f.scope(), *grill);
  }

  // Members are destroyed only after TearDown has run, so the card is dropped by hand while the
  // base class's cloud side is still up.
  void TearDown() override {
    host.reset();
    EmulatorTest::TearDown();
  }

  // Ends any session first, so it also works in the middle of a test. The assertion returns from
  // this function only; the caller goes on.
  void signInAsOperator() {
    await(auth().signOut());
    ASSERT_FALSE(
        await(auth().signInWithPassword("boss@quorvel.test", "operator-pass")).uid.isEmpty());
  }

  // Reads the document anew on each call, so a check after a click sees the present state and not
  // an earlier copy.
  cloud::ValueMap cloudRecord() { return await(admin->get("restaurantClients/" + slug)).data; }

  // Waits for the dialog to close (true) or to show an error line (false).
  bool finishes(ui::FormDialog* d) {
    // Waiting runs the event loop, in which a closed dialog may be deleted; the guarded pointer
    // then turns null, which counts as closed. Running out of the 20 seconds also returns false,
    // so a test that expects a refusal checks the error text as well.
    QPointer<ui::FormDialog> guard(d);
    runUntil([&] { return !guard || !guard->isVisible() || !guard->error().isEmpty(); }, 20'000);
    return !guard || !guard->isVisible();
  }

  // Declared before `host`, so it is destroyed after it: the card works on this fixture's scope.
  testsupport::ScreenFixture f;
  std::shared_ptr<const models::AdminRestaurantRecord> grill;
  QString slug;
  std::unique_ptr<cardtest::CardHost> host;
};

TEST_F(RestaurantCardEmulatorTest, EditResetPinAndOwnerLoginReachTheCloud) {
  // Edit: the store first, then the cloud record.
  click(host->card, "editDetailsButton");
  ui::FormDialog* edit = dialog(*host, "editRestaurantDialog");
  ASSERT_TRUE(edit);
  type(edit, "restaurantName", "Grill House Seeb");
  type(edit, "phone", "+968 9111 1111");
  click(edit, "dialogSave");
  EXPECT_FALSE(edit->acceptButton()->isEnabled());  // busy until the cloud answers
  ASSERT_TRUE(finishes(edit)) << edit->error().toStdString();
  EXPECT_EQ(cardtest::snackBar(host->window), "Restaurant details updated online.");
  EXPECT_EQ(host->stored()->restaurantName, "Grill House Seeb");
  EXPECT_EQ(cloudRecord()["restaurantName"], cloud::Value("Grill House Seeb"));
  EXPECT_EQ(cloudRecord()["phone"], cloud::Value("+968 9111 1111"));
  // The name is kept in a second document as well, so one edit has to reach both.
  EXPECT_EQ(await(admin->get("publicRestaurantStatus/" + slug)).data["restaurantName"],
            cloud::Value("Grill House Seeb"));
  EXPECT_EQ(text(host->card, "restaurantCardTitle"), "Grill House Seeb");

  // Admin PIN reset: a pending reset in the cloud record, never the PIN itself.
  click(host->card, "resetAdminPinButton");
  ui::FormDialog* pin = dialog(*host, "resetAdminPinDialog");
  ASSERT_TRUE(pin);
  type(pin, "pin", "4826");
  type(pin, "confirmPin", "4826");
  click(pin, "dialogSave");
  ASSERT_TRUE(finishes(pin)) << pin->error().toStdString();
  EXPECT_EQ(cardtest::snackBar(host->window),
            "Temporary admin PIN published for Grill House Seeb.");
  // One snapshot serves the four checks below, so they all speak of the same moment.
  const cloud::ValueMap record = cloudRecord();
  EXPECT_FALSE(record["adminPinResetHash"].toText().isEmpty());
  EXPECT_NE(record["adminPinResetHash"].toText(), "4826");
  EXPECT_FALSE(record["adminPinResetIssuedAt"].textForm().isEmpty());
  // An issue time without an applied time is the state that the card shows as "Pending since".
  EXPECT_TRUE(record["adminPinResetAppliedAt"].textForm().isEmpty());
  EXPECT_TRUE(text(host->card, "info_AdminPINReset").startsWith("Pending since "));

  // Owner login: then the owner signs in with it.
  click(host->card, "createOwnerLoginButton");
  ui::FormDialog* owner = dialog(*host, "createOwnerLoginDialog");
  ASSERT_TRUE(owner);
  type(owner, "ownerEmail", " Owner@Grill.test ");
  type(owner, "ownerPassword", "grill-owner-1");
  click(owner, "dialogSave");
  // Has to be read before finishes(), which waits until the dialog has closed or failed.
  EXPECT_EQ(owner->acceptButton()->text(), "Creating...");
  ASSERT_TRUE(finishes(owner)) << owner->error().toStdString();
  EXPECT_EQ(cardtest::snackBar(host->window), "Owner cloud login created.");
  const cloud::RestaurantUserAuthService logins(context());
  // Ends the operator's session, so that the login stands on the owner's password alone. The owner
  // stays signed in afterwards, and the refusal below depends on it.
  await(logins.signOut());
  const cloud::RestaurantUserAuthResult login =
      await(logins.login("owner@grill.test", "grill-owner-1", slug));
  ASSERT_TRUE(login.ok()) << login.sentence().toStdString();
  EXPECT_EQ(login->role, "owner");
  f.saveScreenshots(host->window, "restaurant_card_emulator_after_changes");

  // The owner is no operator: a second owner login is refused in the dialog.
  click(host->card, "createOwnerLoginButton");
  owner = dialog(*host, "createOwnerLoginDialog");
  ASSERT_TRUE(owner);
  type(owner, "ownerPassword", "another-pass");
  click(owner, "dialogSave");
  EXPECT_FALSE(finishes(owner));
  EXPECT_EQ(owner->error(), "Sign in as Super Admin to create owner logins.");
  // After a refusal the button has to be usable again, so that the user can retry without
  // reopening the dialog.
  EXPECT_TRUE(owner->acceptButton()->isEnabled());
  f.saveScreenshots(*owner, "restaurant_card_emulator_owner_login_refused");
  click(owner, "dialogCancel");

  // Signed out, the rules refuse the publish.
  await(auth().signOut());
  click(host->card, "editDetailsButton");
  edit = dialog(*host, "editRestaurantDialog");
  ASSERT_TRUE(edit);
  type(edit, "address", "Sohar");
  click(edit, "dialogSave");
  EXPECT_FALSE(finishes(edit));
  EXPECT_EQ(edit->error(),
            "The changes were saved only in this browser. Cloud publishing failed; see the "
            "message below.");
  // The dialog says what was kept, the snack bar why publishing failed. A refusal by the rules
  // must not be worded as a cancellation.
  const QString snack = cardtest::snackBar(host->window);
  EXPECT_TRUE(snack.startsWith("Cannot save restaurant details online: ")) << snack.toStdString();
  EXPECT_FALSE(snack.contains("cancelled")) << snack.toStdString();
  // The store is saved first and is not rolled back: it holds "Sohar" while the cloud keeps
  // "Muscat" from SetUp.
  EXPECT_EQ(host->stored()->address, "Sohar");
  EXPECT_EQ(cloudRecord()["address"], cloud::Value("Muscat"));
  EXPECT_TRUE(edit->acceptButton()->isEnabled());
  f.saveScreenshots(*edit, "restaurant_card_emulator_publish_failed");
  click(edit, "dialogCancel");
}

TEST_F(RestaurantCardEmulatorTest, LinksAreCopied) {
  const struct {
    const char* button;
    const char* value;
    const char* snack;
  } copies[] = {
      {"copyRestaurantWebLink", "RestaurantWebLinkValue", "Restaurant Web Link copied"},
      {"copyQuorvelLink", "QuorvelLinkValue", "Quorvel Link copied"},
  };
  for (const auto& c : copies) {
    click(host->card, c.button);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text(host->card, c.value));
    // If the card showed "-" in place of a link, the comparison above would still pass, so that
    // text is ruled out separately.
    EXPECT_NE(QGuiApplication::clipboard()->text(), "-");
    EXPECT_EQ(cardtest::snackBar(host->window), c.snack);
  }
  // Looks at what the last round of the loop copied, so the second row has to stay last in the
  // table.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("restaurant=" + slug));
  click(host->card, "copyLoginHtmlButton");
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("<html"));
  EXPECT_EQ(cardtest::snackBar(host->window), "Quorvel login.html copied");
}

TEST_F(RestaurantCardEmulatorTest, DeleteRemovesTheCloudDocumentsFirstThenTheRecord) {
  // An order of another restaurant, which must survive: the delete may not reach beyond its own
  // slug.
  const QString other = "restaurants/other-place/orders/o-1";
  await(admin->set("restaurants/" + slug + "/orders/o-1", cloud::ValueMap{{"total", 2.5}}));
  await(
      admin->set("restaurants/" + slug + "/publicMenuItems/m-1", cloud::ValueMap{{"name", "Tea"}}));
  await(admin->set(other, cloud::ValueMap{{"total", 1.0}}));

  // A refused delete (no operator signed in) changes nothing locally.
  await(auth().signOut());
  click(host->card, "deleteRestaurantIcon");
  ui::FormDialog* d = dialog(*host, "deleteRestaurantDialog");
  ASSERT_TRUE(d);
  // The button says it is busy as it is pressed, before any answer can come back.
  QTest::mouseClick(d->acceptButton(), Qt::LeftButton);
  EXPECT_EQ(d->acceptButton()->text(), "Deleting...");
  EXPECT_FALSE(d->cancelButton()->isEnabled());
  EXPECT_FALSE(finishes(d));
  EXPECT_TRUE(d->error().startsWith("Restaurant delete failed: ")) << d->error().toStdString();
  EXPECT_FALSE(d->error().contains("cancelled")) << d->error().toStdString();
  EXPECT_TRUE(host->stored());
  EXPECT_TRUE(await(admin->get("restaurantClients/" + slug)).exists);
  f.saveScreenshots(*d, "restaurant_card_emulator_delete_failed");

  // The failed dialog is still open, so the same one is pressed again, now with a session that the
  // rules accept.
  signInAsOperator();
  click(d, "dialogSave");
  QPointer<ui::RestaurantCard> card = host->card;
  // The card goes away once the delete has succeeded, so its disappearance is what the test waits
  // for. `d` is read only if that does not happen.
  ASSERT_TRUE(runUntil([&] { return !card; }, 20'000)) << d->error().toStdString();
  EXPECT_EQ(cardtest::snackBar(host->window), "Restaurant deleted from cloud and admin panel.");
  EXPECT_FALSE(await(admin->get("restaurantClients/" + slug)).exists);
  EXPECT_FALSE(await(admin->get("publicRestaurantStatus/" + slug)).exists);
  // Firestore keeps the documents under a deleted parent, so the nested ones are checked by their
  // own paths.
  EXPECT_FALSE(await(admin->get("restaurants/" + slug + "/orders/o-1")).exists);
  EXPECT_FALSE(await(admin->get("restaurants/" + slug + "/publicMenuItems/m-1")).exists);
  EXPECT_TRUE(await(admin->get(other)).exists);
  EXPECT_TRUE(f.store().adminRestaurantRecords().empty());
  // The record has left the list, but its id is remembered as deleted; `grill` shares ownership,
  // so the id can still be read here.
  EXPECT_TRUE(f.store().deletedAdminRestaurantIds().contains(grill->id));
}

}  // namespace
