/*
 * Clicks the card's buttons and types into its dialogs, then reads back labels, clipboard, snack
 * bar and stored record. Most tests put a record in the fixture's store with addGrill and build a
 * CardHost on it, which gives the card, its window and the stored record. A dialog test opens the
 * dialog from the card, fills it, clicks dialogSave and reads the error line. A refused or failed
 * save leaves the dialog open, so one pointer serves several attempts until Cancel.
 */
#include "ui/screens/restaurant_card.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "console/card_test_support.h"
#include "support/qstring_print.h"
#include "support/screen_fixture.h"
#include "ui/screens/restaurant_card_dialogs.h"

// The restaurant card without a cloud link: its texts, links and buttons, the dialogs' checks,
// and what edit, PIN reset, owner login and delete do when Firestore is not connected.
namespace {

using cardtest::click;
using cardtest::dialog;
using cardtest::text;
using cardtest::type;
using testsupport::ScreenFixture;

// GoogleTest builds a new object of this class for each test, so every test starts with its own
// fixture and store. The delete test relies on that when it expects exactly one record.
class RestaurantCardTest : public ::testing::Test {
 protected:
  // A restaurant of the directory (not this device's own), with its links as the store makes
  // them.
  std::shared_ptr<const models::AdminRestaurantRecord> addGrill() {
    auto r = f.store().createAdminRestaurantFromPanel("Grill House", "Salim", "owner@grill.test",
                                                      "+968 9000 0000", "Muscat", "");
    EXPECT_TRUE(r);
    return r;
  }

  QString errorLine(ui::FormDialog* d) { return d ? d->error() : QStringLiteral("<none>"); }

  // A member, so it outlives the CardHost that each test body creates from its scope.
  ScreenFixture f;
};

TEST_F(RestaurantCardTest, ShowsTheRecordAndCopiesItsLinks) {
  auto grill = addGrill();
  // Set before the host is built, since the chip and the "Active" text below depend on it.
  f.store().updateRecord(grill, [](models::AdminRestaurantRecord& r) { r.quorvelEnabled = true; });
  cardtest::CardHost host(f.scope(), *grill);
  ui::RestaurantCard* card = host.card;
  EXPECT_EQ(text(card, "restaurantCardTitle"), "Grill House");
  EXPECT_EQ(text(card, "restaurantCardSubtitle"), "owner@grill.test");
  EXPECT_TRUE(cardtest::find<QWidget>(card, "quorvelChip")->isVisible());
  EXPECT_EQ(text(card, "info_Restaurant"), "Grill House");
  EXPECT_EQ(text(card, "info_Requested"), "08/08/2026 14:03");
  EXPECT_EQ(text(card, "info_AdminPINReset"), "Not requested");
  EXPECT_EQ(text(card, "info_Quorvel"), "Active");

  const QString web = text(card, "RestaurantWebLinkValue");
  const QString menu = text(card, "QuorvelLinkValue");
  EXPECT_TRUE(web.startsWith("https://quorvel.app/r/")) << web.toStdString();
  EXPECT_TRUE(menu.contains("/quorvel?restaurant=") && menu.contains("&tokenHash="))
      << menu.toStdString();
  // Each click overwrites the clipboard, so a row is checked before the next button is pressed.
  // The expected text is what the card itself displays, which ties the copy to the visible link.
  const struct {
    const char* button;
    QString clip;
    const char* snack;
  } copies[] = {
      {"copyRestaurantWebLink", web, "Restaurant Web Link copied"},
      {"copyQuorvelLink", menu, "Quorvel Link copied"},
  };
  for (const auto& c : copies) {
    click(card, c.button);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clip) << c.button;
    EXPECT_EQ(cardtest::snackBar(host.window), c.snack);
  }
  click(card, "copyLoginHtmlButton");
  // section('?', 0, 0) keeps what stands before the first question mark:
  // "host/quorvel?restaurant=a" gives "host/quorvel". The copied page has to contain that base;
  // the query is not compared.
  EXPECT_TRUE(
      QGuiApplication::clipboard()->text().contains(grill->customerMenuLink.section('?', 0, 0)));
  EXPECT_EQ(cardtest::snackBar(host.window), "Quorvel login.html copied");

  // Collapsing keeps the card's line; a new record value shows at once.
  click(card, "restaurantCardExpand");
  EXPECT_FALSE(card->isExpanded());
  // A changed copy handed straight to the card; the record in the store keeps its name and flag. A
  // name of two spaces counts as empty and shows as "-".
  models::AdminRestaurantRecord next = *grill;
  next.restaurantName = "  ";
  next.quorvelEnabled = false;
  card->setRecord(next);
  EXPECT_EQ(text(card, "restaurantCardTitle"), "-");
  // isVisibleTo(card) leaves aside whether the card and its window are shown, so false means that
  // the chip, or a parent inside the card, is hidden.
  EXPECT_FALSE(cardtest::find<QWidget>(card, "quorvelChip")->isVisibleTo(card));
  EXPECT_EQ(text(card, "info_Quorvel"), "Disabled");
  card->setExpanded(true);
  f.saveScreenshots(host.window, "restaurant_card_expanded");
}

TEST_F(RestaurantCardTest, ARecordWithoutPhoneMenuLinkOrPendingReset) {
  // Built by hand and not added to the store. The email and the phone-menu link stay unset, which
  // gives the "-" texts and the disabled copy buttons.
  models::AdminRestaurantRecord r;
  r.id = "cafe";
  r.restaurantName = "Cafe";
  r.firestorePath = "restaurants/cafe";
  r.adminPinResetIssuedAt = core::DateTime::fromFields(2026, 3, 5, 9, 7);
  cardtest::CardHost host(f.scope(), r);
  EXPECT_EQ(text(host.card, "QuorvelLinkValue"), "-");
  EXPECT_FALSE(cardtest::find<QWidget>(host.card, "copyQuorvelLink")->isEnabled());
  EXPECT_TRUE(cardtest::find<QWidget>(host.card, "copyRestaurantWebLink")->isEnabled());
  EXPECT_FALSE(cardtest::find<QWidget>(host.card, "copyLoginHtmlButton")->isEnabled());
  EXPECT_EQ(text(host.card, "info_AdminPINReset"), "Pending since 05/03/2026 09:07");
  EXPECT_EQ(text(host.card, "info_Email"), "-");
  // An issue time alone reads as pending; with the later applied time set as well, the line
  // changes to "Applied" and shows that second time.
  r.adminPinResetAppliedAt = core::DateTime::fromFields(2026, 3, 6, 18, 30);
  host.card->setRecord(r);
  EXPECT_EQ(text(host.card, "info_AdminPINReset"), "Applied 06/03/2026 18:30");

  // A phone-menu link that is no web address gives no router page to copy.
  r.customerMenuLink = "javascript:alert(1)//quorvel?token=abc";
  // The link does contain "/quorvel?token=", so looking at the path alone would accept it; the
  // scheme has to be checked too.
  host.card->setRecord(r);
  EXPECT_FALSE(cardtest::find<QWidget>(host.card, "copyLoginHtmlButton")->isEnabled());
}

TEST_F(RestaurantCardTest, ResetPinChecksThenKeepsTheResetLocallyWithoutFirestore) {
  auto grill = addGrill();
  cardtest::CardHost host(f.scope(), *grill);
  click(host.card, "resetAdminPinButton");
  ui::FormDialog* d = dialog(host, "resetAdminPinDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title(), "Reset Admin PIN for Grill House");
  // Only digits go into the fields.
  type(d, "pin", "12ab34");
  // The letters are dropped one by one and the digits around them stay; the input is not refused
  // as a whole.
  EXPECT_EQ(cardtest::find<QLineEdit>(d, "pin")->text(), "1234");
  // The first two rows have matching confirmations, so only the length (3 and 7 digits) can be
  // refused. The last has a valid length and differs only in the confirmation.
  const struct {
    const char* pin;
    const char* confirm;
    const char* error;
  } refusals[] = {
      {"123", "123", "PIN must be 4 to 6 digits."},
      {"1234567", "1234567", "PIN must be 4 to 6 digits."},
      {"1234", "1235", "PIN confirmation does not match."},
  };
  for (const auto& c : refusals) {
    type(d, "pin", c.pin);
    type(d, "confirmPin", c.confirm);
    click(d, "dialogSave");
    EXPECT_EQ(errorLine(d), c.error) << c.pin;
    // The checks run before anything is stored, so a refused PIN leaves no issue time behind.
    EXPECT_FALSE(host.stored()->adminPinResetIssuedAt) << c.pin;
  }
  f.saveScreenshots(*d, "restaurant_card_reset_pin_error");

  type(d, "pin", "2468");
  type(d, "confirmPin", "2468");
  click(d, "dialogSave");
  EXPECT_EQ(cardtest::snackBar(host.window), "Cannot reset admin PIN: Firestore is not connected.");
  EXPECT_EQ(errorLine(d),
            "The PIN was saved only in this browser. Cloud publishing failed; see the message "
            "below.");
  // The reset is stored although publishing failed, and the card shows it as pending, stamped with
  // the fixture's clock.
  EXPECT_TRUE(host.stored()->hasPendingAdminPinReset());
  EXPECT_EQ(text(host.card, "info_AdminPINReset"), "Pending since 08/08/2026 14:03");
  EXPECT_TRUE(d->isVisible());
}

TEST_F(RestaurantCardTest, EditChecksThenKeepsTheChangeLocallyWithoutFirestore) {
  auto grill = addGrill();
  cardtest::CardHost host(f.scope(), *grill);
  click(host.card, "editDetailsButton");
  ui::FormDialog* d = dialog(host, "editRestaurantDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title(), "Edit Grill House");
  EXPECT_EQ(cardtest::find<QLineEdit>(d, "email")->text(), "owner@grill.test");
  // Blanks one field per pass with spaces, which count as empty. The old text is put back at the
  // end; otherwise a later pass would be refused because of an earlier field.
  for (const char* field : {"restaurantName", "ownerName", "email", "phone", "address"}) {
    const QString before = cardtest::fieldText(d, field);
    type(d, field, "   ");
    click(d, "dialogSave");
    EXPECT_EQ(errorLine(d), "Restaurant name, owner, email, phone, and address are required.")
        << field;
    EXPECT_EQ(host.stored()->restaurantName, "Grill House");
    type(d, field, before);
  }
  f.saveScreenshots(*d, "restaurant_card_edit_error");

  type(d, "restaurantName", "Grill House Two ");
  click(d, "dialogSave");
  EXPECT_EQ(cardtest::snackBar(host.window),
            "Cannot save restaurant details: Firestore is not connected.");
  EXPECT_EQ(errorLine(d),
            "The changes were saved only in this browser. Cloud publishing failed; see the "
            "message below.");
  // The trailing space typed above is trimmed before the name is stored.
  EXPECT_EQ(host.stored()->restaurantName, "Grill House Two");
  EXPECT_EQ(text(host.card, "restaurantCardTitle"), "Grill House Two");
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->acceptButton()->isEnabled());
  EXPECT_TRUE(d->cancelButton()->isEnabled());

  // Cancel closes and changes nothing more.
  click(d, "dialogCancel");
  cardtest::pump();
  // findChild also returns hidden children, so null means that the dialog is gone from the card,
  // not just closed.
  EXPECT_FALSE(host.card->findChild<ui::FormDialog*>("editRestaurantDialog"));
}

TEST_F(RestaurantCardTest, OwnerLoginChecksThePasswordThenAsksTheService) {
  auto grill = addGrill();
  cardtest::CardHost host(f.scope(), *grill);
  click(host.card, "createOwnerLoginButton");
  ui::FormDialog* d = dialog(host, "createOwnerLoginDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title(), "Create owner login for Grill House");
  EXPECT_EQ(cardtest::find<QLineEdit>(d, "ownerEmail")->text(), "owner@grill.test");
  EXPECT_EQ(cardtest::find<QLineEdit>(d, "ownerPassword")->echoMode(), QLineEdit::Password);
  // Nine characters as typed but seven once trimmed, so the length is taken without the outer
  // spaces.
  type(d, "ownerPassword", " 1234567 ");
  click(d, "dialogSave");
  EXPECT_EQ(errorLine(d), "Owner email and password of at least 8 characters are required.");
  f.saveScreenshots(*d, "restaurant_card_owner_login_error");
  // Now the password is long enough and the email is blank, so the same message comes from the
  // other half of the check.
  type(d, "ownerEmail", "  ");
  type(d, "ownerPassword", "12345678");
  click(d, "dialogSave");
  EXPECT_EQ(errorLine(d), "Owner email and password of at least 8 characters are required.");
  // With eight characters the service answers (here: no cloud link).
  type(d, "ownerEmail", "owner@grill.test");
  click(d, "dialogSave");
  ASSERT_TRUE(cardtest::find<ui::FormDialog>(host.card, "createOwnerLoginDialog"));
  cardtest::pump(20);
  // The exact answer is left open: it only has to be some text other than the form's own refusal.
  EXPECT_NE(errorLine(d), "Owner email and password of at least 8 characters are required.");
  EXPECT_FALSE(errorLine(d).isEmpty());
  EXPECT_TRUE(d->acceptButton()->isEnabled());
  EXPECT_EQ(d->acceptButton()->text(), "Create Owner Login");
}

TEST_F(RestaurantCardTest, DeleteWithoutFirestoreKeepsTheRecord) {
  auto grill = addGrill();
  cardtest::CardHost host(f.scope(), *grill);
  // Both buttons open a dialog of the same name. Cancel and pump end each pass, so the second
  // lookup does not meet the first dialog.
  for (const char* opener : {"deleteRestaurantIcon", "deleteButton"}) {
    click(host.card, opener);
    ui::FormDialog* d = dialog(host, "deleteRestaurantDialog");
    ASSERT_TRUE(d) << opener;
    EXPECT_EQ(d->title(), "Delete Grill House?");
    click(d, "dialogSave");
    cardtest::pump(20);
    EXPECT_EQ(errorLine(d), "Cloud database is not connected. Restaurant was not deleted.");
    EXPECT_TRUE(host.stored());
    EXPECT_TRUE(d->acceptButton()->isEnabled());
    if (QString(opener) == "deleteButton") f.saveScreenshots(*d, "restaurant_card_delete_error");
    click(d, "dialogCancel");
    cardtest::pump();
  }
  // Counted after both attempts: neither failed delete removed the local record.
  EXPECT_EQ(f.store().adminRestaurantRecords().size(), 1u);
}

}  // namespace
