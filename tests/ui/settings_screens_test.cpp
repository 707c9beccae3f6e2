/*
 * Works the settings hub and its general, printer, tax and NFC pages as an operator would, and
 * checks what arrives in the store, the print jobs, the cloud publisher and the backup callbacks.
 * A test opens a page over a store scope, finds controls by object name, acts on them and reads
 * back the store or the labels. Controls write to the store, and the pages follow the store on a
 * later turn of the event loop, so label checks need a settle first. The answer to a dialog is
 * registered with whenDialogOpens before the click that opens it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/app_fixture.h"
#include "print/fake_process_runner.h"
#include "print/print_dispatch_service.h"
#include "support/screen_fixture.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"
#include "ui/ordering_test_support.h"
#include "ui/screens/nfc_payment_settings_screen.h"
#include "ui/screens/printer_settings_screen.h"
#include "ui/screens/settings_module_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/settings_widgets.h"
#include "ui/screens/tax_einvoicing_settings_screen.h"
#include "ui/widgets/switch_tile.h"

namespace {

using ordering_test::whenDialogOpens;
using testsupport::ScreenFixture;

template <typename T>
T* child(const QWidget& root, const QString& name) {
  // Takes any widget as the root, so the same lookup serves a page and an open dialog.
  return ScreenFixture::child<T>(root, name);
}

// Gives the account a restaurant name: this device's own directory record.
void nameRestaurant(store::InMemoryPosStore& store, const QString& name) {
  // The account is copied, changed and set back whole, so its other fields keep their values.
  models::RestaurantAccount account = store.restaurantAccount();
  account.restaurantName = name;
  store::internals(store).setRestaurantAccount(account);
}

// Shows a screen at the counter size and lets it lay out.
template <typename Screen>
std::unique_ptr<Screen> open(app::PosStoreScope& scope) {
  // The scope is passed on by reference, so it has to be declared before the screen and outlive
  // it.
  auto screen = std::make_unique<Screen>(scope);
  screen->resize(1366, 768);
  screen->show();
  QApplication::processEvents();
  return screen;
}

// setCurrentIndex alone does not send activated, which Qt keeps for a choice made by the user, so
// the signal is emitted by hand. The text must match an entry exactly, including its case;
// findText gives -1 when there is none and the helper stops there.
void chooseComboText(QComboBox* box, const QString& text) {
  ASSERT_NE(box, nullptr);
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
  Q_EMIT box->activated(index);
  ScreenFixture::settle();  // the screens follow the store on the next turn
}

// Replaces a field's text by typing, as the user would.
void retype(QLineEdit* field, const QString& text) {
  // Real key events are used because setText would not send textEdited. A field that stores while
  // it is typed in therefore passes through each step: "45" over an old text gives an empty field,
  // then "4", then "45". An empty text stops after the Backspace.
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  if (!text.isEmpty()) QTest::keyClicks(field, text);
}

// Gives an empty string both when no message bar was ever made and when the bar is hidden, so a
// caller can't tell these two apart.
QString snackText(const QWidget& window) {
  auto* bar = window.findChild<QLabel*>(QStringLiteral("snackBar"));
  return bar && bar->isVisible() ? bar->text() : QString();
}

// The ASSERT leaves this helper and not the calling test, which goes on after a missing button has
// been reported.
void click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ScreenFixture::settle();
}

// Clicks the button that opens a dialog (which does not block) and waits until the answer given
// to whenDialogOpens has closed it.
void clickAndAnswer(QAbstractButton* button) {
  // Register the answer with whenDialogOpens first. If the answer leaves the dialog open, the wait
  // gives up after 3 seconds and the failure is reported here.
  click(button);
  ASSERT_TRUE(
      apptest::waitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
  QApplication::processEvents();
}

// ------------------------------------------------------------------------------------- hub

TEST(SettingsModuleScreen, TabsFollowTheUsersRights) {
  // One hub stays open while users sign in and out, so the tabs must follow the store and can't be
  // settled once when the screen is built.
  ScreenFixture f;
  auto& store = f.store();
  ASSERT_TRUE(store.createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
  auto screen = open<ui::SettingsModuleScreen>(f.scope());
  const QStringList all{"general",    "printer", "taxEInvoicing",  "nfcPayment",
                        "usersRoles", "menu",    "locationsTables"};
  EXPECT_EQ(screen->tabKeys(), all);
  EXPECT_EQ(screen->tabLabels().at(0), QStringLiteral("General"));
  EXPECT_EQ(screen->tabLabels().at(2), QStringLiteral("Tax & E-Invoicing"));
  f.saveScreenshots(*screen, QStringLiteral("settings_hub_admin"));

  // A set of rights and the tab keys it should give, in tab order.
  struct Case {
    QStringList rights;
    QStringList tabs;
  };
  // The "settings" right opens five tabs but neither the users tab nor the menu tab, which have
  // rights of their own. "admin" opens all seven whatever stands beside it, and "orders" opens
  // none, which brings up the message instead.
  const std::vector<Case> cases{
      {{"menu"}, {"menu"}},
      {{"users"}, {"usersRoles"}},
      {{"settings"}, {"general", "printer", "taxEInvoicing", "nfcPayment", "locationsTables"}},
      {{"admin", "menu"}, all},
      {{"orders"}, {}},
  };
  // Counted up before use, so the five users get the PINs 2001 to 2005, none of which equals
  // another or the administrator's 1234.
  int pin = 2000;
  for (const Case& c : cases) {
    const QString code = QString::number(++pin);
    models::KeySet rights;
    for (const QString& r : c.rights) rights.insert(r);
    ASSERT_TRUE(store.login(QStringLiteral("1234")));  // granting rights needs the admin
    auto user = store.addUser({.name = QStringLiteral("U") + code, .pin = code, .rights = rights});
    ASSERT_TRUE(user.ok()) << code.toStdString();
    ASSERT_TRUE(store.login(code));
    // The hub rebuilds its tabs on the next turn, so reading them before this would show those of
    // the previous user.
    ScreenFixture::settle();
    EXPECT_EQ(screen->tabKeys(), c.tabs) << c.rights.join(',').toStdString();
    // The message and the tabs exclude each other: it is visible exactly when the case expects no
    // tabs.
    EXPECT_EQ(child<QLabel>(*screen, "settingsNoRights")->isVisible(), c.tabs.isEmpty());
  }

  // With nobody signed in the hub looks as it does for a user without any settings right.
  store.logout();
  ScreenFixture::settle();
  EXPECT_TRUE(child<QLabel>(*screen, "settingsNoRights")->isVisible());
  EXPECT_EQ(child<QLabel>(*screen, "settingsNoRights")->text(),
            QStringLiteral("No settings rights assigned."));
  f.saveScreenshots(*screen, QStringLiteral("settings_hub_no_rights"));
}

TEST(SettingsModuleScreen, LosingTheSettingsRightDropsItsTabsAndArabicKeepsTheFixedLabels) {
  ScreenFixture f;
  auto& store = f.store();
  ASSERT_TRUE(store.createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
  // The three rights together give all seven tabs, which is why the menu tab can be picked by
  // index 5 further down.
  auto manager = store
                     .addUser({.name = QStringLiteral("Omar"),
                               .pin = QStringLiteral("5678"),
                               .rights = {QStringLiteral("settings"), QStringLiteral("menu"),
                                          QStringLiteral("users")}})
                     .value();
  ASSERT_TRUE(store.login(QStringLiteral("5678")));
  auto screen = open<ui::SettingsModuleScreen>(f.scope());
  auto* tabs = child<QTabWidget>(*screen, "settingsTabs");
  tabs->setCurrentIndex(5);  // Menu

  // The language is changed with the hub open, so its labels have to be made anew. Two of them are
  // the same in both languages.
  f.setLanguage(QStringLiteral("ar"));
  EXPECT_EQ(screen->tabLabels().at(0), QStringLiteral("عام"));
  EXPECT_EQ(screen->tabLabels().at(2), QStringLiteral("Tax & E-Invoicing"));
  EXPECT_EQ(screen->tabLabels().at(3), QStringLiteral("NFC Payment"));
  EXPECT_EQ(screen->tabLabels().at(5), QStringLiteral("القائمة"));
  // Back to English before the rights change, so the rest of the test runs in the language it
  // began with.
  f.setLanguage(QStringLiteral("en"));

  // A user who may change users gives up their own settings right.
  ASSERT_TRUE(store.toggleRight(manager, QStringLiteral("settings")));
  ScreenFixture::settle();
  // Five of the seven tabs go with the right, while the two that rest on "users" and "menu" stay.
  EXPECT_EQ(screen->tabKeys(), (QStringList{QStringLiteral("usersRoles"), QStringLiteral("menu")}));
  // The open tab survives although its index moves from 5 to 1, so it is checked by its object
  // name and not by its number.
  EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("menu"));
}

// ------------------------------------------------------------------------ general settings

TEST(SettingsScreen, EveryControlReachesTheSettings) {
  ScreenFixture f;
  auto& store = f.store();
  auto screen = open<ui::SettingsScreen>(f.scope());
  // A reference and not a copy: the checks below read it after each act and need the store's
  // current values.
  const auto& s = store.settings();

  // One control: the act works it, and the check then tells whether its value arrived in the
  // store.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> stored;
  };
  // The order matters, since all cases share one page and one store. The language is put back
  // before the later texts are read, and notifications are switched on before the two message
  // switches, which are disabled without them.
  const std::vector<Case> cases{
      {"language", [&] { chooseComboText(child<QComboBox>(*screen, "languageCombo"), "Arabic"); },
       [&] { return s.languageCode == "ar"; }},
      {"language back",
       [&] { chooseComboText(child<QComboBox>(*screen, "languageCombo"), "English"); },
       [&] { return s.languageCode == "en"; }},
      {"layout", [&] { click(child<QPushButton>(*screen, "layoutTablet")); },
       [&] { return s.deviceLayoutMode == models::DeviceLayoutMode::tablet; }},
      {"currency", [&] { chooseComboText(child<QComboBox>(*screen, "currencyCombo"), "SAR"); },
       [&] { return s.currency == "SAR"; }},
      {"business number",
       [&] {
         // The spaces around the number are there to show that it is stored trimmed. Enter is what
         // submits it.
         retype(child<QLineEdit>(*screen, "whatsAppNumber"), "  96890000000 ");
         QTest::keyClick(child<QLineEdit>(*screen, "whatsAppNumber"), Qt::Key_Return);
       },
       [&] { return s.whatsAppBusinessNumber == "96890000000"; }},
      {"notifications", [&] { click(child<QCheckBox>(*screen, "whatsAppNotifications")); },
       [&] { return s.whatsAppNotificationsEnabled; }},
      {"notify ready", [&] { click(child<QCheckBox>(*screen, "whatsAppNotifyReady")); },
       [&] { return !s.whatsAppAutoNotifyWhenReady; }},
      {"receipt pdf", [&] { click(child<QCheckBox>(*screen, "whatsAppReceiptPdf")); },
       [&] { return s.whatsAppSendReceiptAfterPayment; }},
      {"ready template",
       [&] {
         // Changing the text alone stores nothing here; the Save button does, and it trims the
         // spaces at both ends.
         auto* edit = child<QPlainTextEdit>(*screen, "readyTemplate");
         edit->setPlainText(QStringLiteral(" Ready: {order_number} "));
         click(child<QPushButton>(*screen, "readyTemplateSave"));
       },
       [&] { return s.whatsAppReadyTemplatePreview == "Ready: {order_number}"; }},
      {"receipt template",
       [&] {
         child<QPlainTextEdit>(*screen, "receiptTemplate")->setPlainText(QStringLiteral("Thanks"));
         click(child<QPushButton>(*screen, "receiptTemplateSave"));
       },
       [&] { return s.whatsAppReceiptTemplatePreview == "Thanks"; }},
      {"phone menu", [&] { click(child<QCheckBox>(*screen, "quorvelSwitch")); },
       [&] { return s.quorvelPortalConnected && s.backupStatus == "Quorvel enabled from POS."; }},
  };
  for (const Case& c : cases) {
    // The check comes before the settle below, so the number sent with Enter has to be in the
    // store at once. The turn after it lets the page catch up before the next case.
    c.act();
    EXPECT_TRUE(c.stored()) << c.what;
    ScreenFixture::settle();
  }
  // The sentence under the switch is found by position, as the last label of the switch's parent.
  // Another label added after it would be read instead.
  EXPECT_EQ(child<QCheckBox>(*screen, "quorvelSwitch")
                ->parentWidget()
                ->findChildren<QLabel*>()
                .last()
                ->text(),
            QStringLiteral("Active for customer parking orders."));
  f.saveScreenshots(*screen, QStringLiteral("settings_general"));
}

// Every on/off of the settings pages is the one switch of the program, as in the dialogs.
TEST(SettingsScreen, EveryOnOffIsASwitch) {
  // The pages are of different types, so they are kept as plain widgets and searched for check
  // boxes.
  ScreenFixture f;
  std::vector<std::unique_ptr<QWidget>> pages;
  pages.push_back(open<ui::SettingsScreen>(f.scope()));
  pages.push_back(open<ui::PrinterSettingsScreen>(f.scope()));
  pages.push_back(open<ui::TaxEInvoicingSettingsScreen>(f.scope()));
  pages.push_back(open<ui::NfcPaymentSettingsScreen>(f.scope()));
  for (const auto& page : pages) {
    const auto boxes = page->findChildren<QCheckBox*>();
    // Without this a page on which no box was found would pass, since the loop below would have
    // nothing to check.
    EXPECT_FALSE(boxes.isEmpty()) << page->objectName().toStdString();
    for (QCheckBox* box : boxes) {
      // The switch is itself a QCheckBox, so the search finds both kinds, and the cast tells a
      // switch from a plain box.
      EXPECT_NE(qobject_cast<ui::SwitchButton*>(box), nullptr)
          << page->objectName().toStdString() << " " << box->objectName().toStdString();
    }
  }
}

TEST(SettingsScreen, VatAppliesWhenTheFieldIsLeftOrSubmittedAndATextThatIsNoRateIsRefused) {
  ScreenFixture f;
  auto& store = f.store();
  // The default rate is also written to the menu's items, so the test needs one item to see that
  // happen.
  ordering_test::addItem(store, {QStringLiteral("Burger"), 2});
  auto screen = open<ui::SettingsScreen>(f.scope());
  auto* vat = child<QLineEdit>(*screen, "vatField");
  auto* number = child<QLineEdit>(*screen, "whatsAppNumber");
  EXPECT_EQ(vat->text(), QStringLiteral("5.00"));

  // Typed and left for another field, without Enter: the rate is the one typed, whole.
  retype(vat, QStringLiteral("12"));
  // After the "1" of "12" the field already holds a valid rate. The store still has 5 %, which
  // shows that typing alone applies nothing.
  EXPECT_DOUBLE_EQ(store.settings().defaultTaxRate, 0.05);  // not 1 % on the way
  // Moving the focus ends the editing of the VAT field, and that applies the rate: 12 becomes
  // 0.12, in the settings and on the item.
  number->setFocus();
  EXPECT_DOUBLE_EQ(store.settings().defaultTaxRate, 0.12);
  EXPECT_DOUBLE_EQ(store.menuItems().back()->taxRate, 0.12);
  EXPECT_EQ(snackText(*screen), QString());
  // Submitted with Enter.
  retype(vat, QStringLiteral("15"));
  QTest::keyClick(vat, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(store.settings().defaultTaxRate, 0.15);

  // A text that is no rate is refused when the field is left or submitted, and changes nothing.
  struct Bad {
    const char* text;
    bool leave;  // leave the field rather than press Enter
  };
  // Empty and "abc" are no numbers, while 101 and -1 lie outside 0 to 100. "nan" can be read as a
  // number yet fits no range, and "1e999" is too large for a double. The flag changes from case to
  // case, so both ways of finishing meet refused texts.
  for (const Bad bad : {Bad{"", true}, Bad{"abc", false}, Bad{"101", true}, Bad{"-1", false},
                        Bad{"nan", true}, Bad{"1e999", false}}) {
    // The message is the same for each bad text. Hiding the bar left by the previous case makes
    // sure that a message seen below is a new one.
    if (auto* bar = screen->findChild<QLabel*>(QStringLiteral("snackBar"))) bar->hide();
    retype(vat, QString::fromLatin1(bad.text));
    if (bad.leave) {
      number->setFocus();
    } else {
      QTest::keyClick(vat, Qt::Key_Return);
    }
    // The rate stays at the 15 % applied last, in the settings and on the item alike.
    EXPECT_DOUBLE_EQ(store.settings().defaultTaxRate, 0.15) << bad.text;
    EXPECT_DOUBLE_EQ(store.menuItems().back()->taxRate, 0.15) << bad.text;
    EXPECT_EQ(snackText(*screen), QStringLiteral("Enter a VAT % from 0 to 100.")) << bad.text;
  }
  // Zero is the lower end of the range and a rate like any other, unlike the empty text refused
  // above.
  retype(vat, QStringLiteral("0"));
  QTest::keyClick(vat, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(store.menuItems().back()->taxRate, 0);
  EXPECT_EQ(vat->text(), QStringLiteral("0"));  // never reset from the store while shown

  // Leaving the field with its rate already applied changes nothing more.
  int notifications = 0;
  // Counts the store's change signals from here on. The field is then entered and left with 0
  // still in it, which must not write the same rate again.
  QObject::connect(&store, &store::InMemoryPosStore::changed, [&] { ++notifications; });
  vat->setFocus();
  number->setFocus();
  EXPECT_EQ(notifications, 0);
}

TEST(SettingsScreen, MessageSwitchesNeedNotificationsAndUnsubmittedTextIsKeptOutOfTheStore) {
  ScreenFixture f;
  auto& store = f.store();
  auto screen = open<ui::SettingsScreen>(f.scope());
  auto* ready = child<QCheckBox>(*screen, "whatsAppNotifyReady");
  // Notifications are off at the start, which disables the two message switches. A disabled switch
  // still shows its stored value instead of turning itself off.
  EXPECT_FALSE(ready->isEnabled());
  EXPECT_TRUE(ready->isChecked());  // still shows the stored value
  EXPECT_FALSE(child<QCheckBox>(*screen, "whatsAppReceiptPdf")->isEnabled());

  auto* number = child<QLineEdit>(*screen, "whatsAppNumber");
  // Unlike the VAT field, this one does not store its text when the focus leaves it: "123" without
  // Enter stays on the page and the store keeps its empty number.
  retype(number, QStringLiteral("123"));
  child<QLineEdit>(*screen, "vatField")->setFocus();
  EXPECT_EQ(store.settings().whatsAppBusinessNumber, QString());
  // A stored value that changes replaces what was typed.
  store.updateSettings([](models::PosSettings& s) { s.whatsAppBusinessNumber = "555"; });
  ScreenFixture::settle();
  EXPECT_EQ(number->text(), QStringLiteral("555"));
}

TEST(SettingsScreen, PhoneMenuSwitchWithADirectoryRecordAndNoCloudIsPending) {
  ScreenFixture f;
  auto& store = f.store();
  // The name gives the store a directory record, so the switch has an online status to report.
  // Without a record the same click ends in "Quorvel enabled from POS.", as the test of all
  // controls shows.
  nameRestaurant(store, QStringLiteral("Grill House"));
  ASSERT_TRUE(store.currentAdminRestaurantRecord());
  auto screen = open<ui::SettingsScreen>(f.scope());
  click(child<QCheckBox>(*screen, "quorvelSwitch"));
  EXPECT_TRUE(store.settings().quorvelPortalConnected);
  EXPECT_EQ(store.settings().backupStatus,
            QStringLiteral("Quorvel enabled locally. Online status update is pending."));
}

// The cloud write of the phone-menu switch, answered as the test says.
class FakeQuorvelPublisher final : public app::RestaurantQuorvelPublisher {
 public:
  // Gives back a future that is already finished, in one of three ways: an exception when fail is
  // set, otherwise true or false as written says. The request is noted first, so refused writes
  // are counted too.
  QFuture<bool> setRestaurantQuorvelEnabled(const models::AdminRestaurantRecord& record,
                                            bool enabled) override {
    asked.emplace_back(record.restaurantName, enabled);
    if (fail) {
      return QtFuture::makeExceptionalFuture<bool>(
          std::make_exception_ptr(std::runtime_error("write refused")));
    }
    return QtFuture::makeReadyFuture(written);
  }
  // Checked before written, so written has no effect while this is true.
  bool fail = false;
  bool written = true;
  // The restaurant name and the wanted state of each request, in the order they came.
  std::vector<std::pair<QString, bool>> asked;
};

TEST(SettingsScreen, PhoneMenuSwitchReportsACloudWriteThatDidNotHappen) {
  ScreenFixture f;
  auto& store = f.store();
  nameRestaurant(store, QStringLiteral("Grill House"));
  auto publisher = std::make_shared<FakeQuorvelPublisher>();
  // A scope of its own over the fixture's store, with the fake publisher in place and the
  // fixture's link opener and image fetcher kept. It stands before the screen, so it is destroyed
  // after it.
  app::PosStoreScope scope(store, {},
                           {.linkOpener = f.links,
                            .imageFetcher = f.images,
                            .quorvelPublisher = publisher,
                            .systemPrinters = nullptr});
  auto screen = open<ui::SettingsScreen>(scope);
  auto* toggle = child<QCheckBox>(*screen, "quorvelSwitch");

  click(toggle);  // written: the local sentence stays
  QApplication::processEvents();
  EXPECT_EQ(store.settings().backupStatus, QStringLiteral("Quorvel enabled from POS."));
  // The second click switches off and its write ends in an exception. The store keeps the local
  // change and says that the online update failed.
  publisher->fail = true;
  click(toggle);
  ASSERT_TRUE(apptest::waitUntil(
      [&] {
        return store.settings().backupStatus ==
               "Quorvel disabled locally. Online status update failed.";
      },
      2000));
  publisher->fail = false;
  // The third click switches on again, and the write finishes with false instead of an exception.
  // That reads as pending and not as failed.
  publisher->written = false;
  click(toggle);
  ASSERT_TRUE(apptest::waitUntil(
      [&] {
        return store.settings().backupStatus ==
               "Quorvel enabled locally. Online status update is pending.";
      },
      2000));
  // Three clicks gave three requests: neither the failed write nor the unwritten one was tried
  // again by itself.
  ASSERT_EQ(publisher->asked.size(), 3u);
  EXPECT_EQ(publisher->asked.front(), std::make_pair(QStringLiteral("Grill House"), true));
}

// ----------------------------------------------------------------------------- integrations

TEST(SettingsScreen, IntegrationDialogAddsEditsAndRemovesChannels) {
  ScreenFixture f;
  auto& store = f.store();
  auto screen = open<ui::SettingsScreen>(f.scope());

  // A blank name is refused inside the dialog; then Talabat is saved with the starting values.
  whenDialogOpens([](QDialog& dialog) {
    click(child<QPushButton>(dialog, "apiSave"));
    EXPECT_EQ(snackText(dialog), QStringLiteral("Enter a delivery channel name."));
    EXPECT_TRUE(dialog.isVisible());
    // The key is masked on screen, while the store gets it as typed, which is checked after the
    // save.
    EXPECT_EQ(child<QLineEdit>(dialog, "apiKey")->echoMode(), QLineEdit::Password);
    QTest::keyClicks(child<QLineEdit>(dialog, "apiName"), QStringLiteral("Talabat"));
    QTest::keyClicks(child<QLineEdit>(dialog, "apiKey"), QStringLiteral("sk-secret"));
    click(child<QPushButton>(dialog, "apiSave"));
  });
  // Starts to listen just before the dialog is opened, so the count below covers the save and
  // nothing earlier.
  auto told = std::make_unique<store_test::NotificationLog>(store);
  clickAndAnswer(child<QPushButton>(*screen, "addApiButton"));
  ASSERT_EQ(store.apiIntegrations().size(), 1u);
  auto talabat = store.apiIntegrations().front();
  // The channel is added with its details in one change, which names it as added.
  ASSERT_EQ(told->count(), 1);
  EXPECT_EQ(told->seen[0].change.ids(store::RecordKind::apiIntegration, store::ChangeAction::added),
            QStringList{talabat->id});
  // The log is dropped here, ahead of the edits below, because its count speaks for the adding
  // alone.
  told.reset();
  EXPECT_EQ(talabat->provider, QStringLiteral("generic"));
  EXPECT_EQ(talabat->apiKey, QStringLiteral("sk-secret"));
  // The dialog was given a name and a key and nothing else, so these three switches and the
  // provider show the values it starts with.
  EXPECT_TRUE(talabat->active && talabat->menuSyncEnabled && talabat->orderWebhookEnabled);
  auto* row = child<ui::InfoRow>(*screen, "apiRow-" + talabat->id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->subtitleLabel()->text(),
            QStringLiteral("Provider: generic - Menu sync: on - Orders: on - Markup: 0.0%"));

  // Editing: the markup shows with one decimal; provider cleared takes the name's key.
  store::InMemoryPosStore::ApiIntegrationDetails marked;
  // The details are a whole set, not a patch: members left out here go in with their defaults.
  marked.name = QStringLiteral("Talabat");
  marked.priceMarkupPercent = 12.5;
  store.updateApiIntegration(talabat, marked);
  whenDialogOpens([](QDialog& dialog) {
    // The store holds 12.5 and the field shows it with one decimal. The steps below clear it, and
    // an empty markup is saved as 0.
    EXPECT_EQ(child<QLineEdit>(dialog, "apiMarkup")->text(), QStringLiteral("12.5"));
    retype(child<QLineEdit>(dialog, "apiMarkup"), QString());
    retype(child<QLineEdit>(dialog, "apiProvider"), QString());
    QTest::keyClicks(child<QLineEdit>(dialog, "apiStoreId"), QStringLiteral(" 77 "));
    click(child<QCheckBox>(dialog, "apiOrders"));
    click(child<QPushButton>(dialog, "apiSave"));
  });
  clickAndAnswer(child<QToolButton>(*screen, "editApi-" + talabat->id));
  // The pointer taken after the first save still shows the store's record, so the edit is read
  // through it without another lookup.
  EXPECT_EQ(talabat->provider, QStringLiteral("talabat"));
  EXPECT_DOUBLE_EQ(talabat->priceMarkupPercent, 0);
  EXPECT_EQ(talabat->storeId, QStringLiteral("77"));
  EXPECT_FALSE(talabat->orderWebhookEnabled);
  // The row is looked up again, since a refreshed card may have made new rows. Its subtitle now
  // has a "Store" part, which was left out while the store id was empty.
  row = child<ui::InfoRow>(*screen, "apiRow-" + talabat->id);
  EXPECT_EQ(row->subtitleLabel()->text(),
            QStringLiteral("Provider: talabat - Store: 77 - Menu sync: on - Orders: off - Markup: "
                           "0.0%"));
  // Scrolls the card into view, as the picture shows just the visible part of the page.
  screen->findChild<ui::SettingsPage*>()->ensureWidgetVisible(
      child<QWidget>(*screen, "apiIntegrationsCard"), 0, 0);
  f.saveScreenshots(*screen, QStringLiteral("settings_general_with_api"));

  click(child<QToolButton>(*screen, "removeApi-" + talabat->id));
  EXPECT_TRUE(store.apiIntegrations().empty());
  EXPECT_TRUE(store.pendingSyncChanges().empty());  // offline: nothing queued for the cloud
}

// ---------------------------------------------------------------------- backup and database

TEST(SettingsScreen, BackupCardShowsTheDatabaseStateAndDrivesTheCallbacks) {
  ScreenFixture f;
  auto& store = f.store();
  auto screen = open<ui::SettingsScreen>(f.scope());
  const QString offline = QStringLiteral("Offline only. Local database is used on this device.");
  EXPECT_EQ(child<QComboBox>(*screen, "databaseModeCombo")->currentText(), "Offline only");
  EXPECT_EQ(child<ui::InfoRow>(*screen, "databaseStatusRow")->subtitleLabel()->text(), offline);
  EXPECT_EQ(child<ui::InfoRow>(*screen, "backupStatusRow")->subtitleLabel()->text(), offline);
  // Offline there is nothing to sync, so both sync buttons are disabled. They are pressed further
  // down, once a cloud project is set.
  EXPECT_FALSE(child<QPushButton>(*screen, "retrySyncButton")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(*screen, "testHybridSyncButton")->isEnabled());

  chooseComboText(child<QComboBox>(*screen, "databaseModeCombo"), "Hybrid First Offline");
  EXPECT_EQ(store.settings().databaseMode, models::DatabaseMode::hybridOfflineFirst);
  EXPECT_EQ(store.settings().backupStatus,
            QStringLiteral("Hybrid First Offline active. Quorvel is disabled."));
  EXPECT_FALSE(store.settings().quorvelPortalConnected);
  EXPECT_TRUE(child<ui::InfoRow>(*screen, "databaseStatusRow")
                  ->subtitleLabel()
                  ->text()
                  .contains(QStringLiteral("cannot run on this device yet")));

  // This pointer is kept over the refreshes below, so the test relies on the card changing this
  // row's texts and not replacing the row.
  auto* connection = child<ui::InfoRow>(*screen, "connectionStatusRow");
  // No cloud project: the card names the mode and says that its cloud cannot run yet.
  EXPECT_EQ(connection->titleLabel()->text(), QStringLiteral("Hybrid First Offline"));
  // A project id is what the hybrid mode lacked: with it the card reads "Online active" and the
  // sync buttons can be used.
  store.updateSettings([](models::PosSettings& s) { s.firebaseProjectId = "demo"; });
  ScreenFixture::settle();
  EXPECT_EQ(connection->titleLabel()->text(), QStringLiteral("Online active"));
  EXPECT_TRUE(child<QPushButton>(*screen, "retrySyncButton")->isEnabled());
  store::internals(store).setPendingSyncChangeCount(1);
  // A sync problem is told by the tone of the status line, not by its words.
  store.updateBackupStatus(QStringLiteral("Upload PERMISSION-DENIED"),
                           store::InMemoryPosStore::StatusTone::issue);
  // A waiting change is told before a problem: with one pending the text gives the count, although
  // the status has the tone of an issue. With the count back at 0 the problem shows.
  EXPECT_EQ(ui::databaseStatusText(store),
            QStringLiteral("Hybrid First Offline active. 1 local change waiting to sync."));
  store::internals(store).setPendingSyncChangeCount(0);
  EXPECT_EQ(ui::databaseStatusText(store), QStringLiteral("Cloud sync needs attention."));
  click(child<QPushButton>(*screen, "retrySyncButton"));
  click(child<QPushButton>(*screen, "testHybridSyncButton"));
  // Retry and test run the same callback, so one click on each makes two calls.
  EXPECT_EQ(f.calls.retryOnlineSync, 2);
  screen->findChild<ui::SettingsPage*>()->ensureWidgetVisible(
      child<QWidget>(*screen, "backupStatusRow"), 0, 0);
  f.saveScreenshots(*screen, QStringLiteral("settings_backup_hybrid"));

  chooseComboText(child<QComboBox>(*screen, "databaseModeCombo"), "Offline only");
  EXPECT_EQ(store.settings().databaseMode, models::DatabaseMode::localOnly);

  // Seven actions are made, but the card lists five. The pattern below takes any single digit, so
  // a sixth row, databaseAction5, would be counted and fail the check.
  for (int i = 0; i < 7; ++i) click(child<QPushButton>(*screen, "createDatabaseButton"));
  EXPECT_EQ(screen->findChildren<ui::InfoRow*>(QRegularExpression("^databaseAction\\d$")).size(),
            5);
  EXPECT_EQ(child<ui::InfoRow>(*screen, "databaseAction0")->titleLabel()->text(),
            QStringLiteral("Local database is ready on this device."));
  // The subtitle joins the kind of action and its time. The time can be written out here because
  // the fixture's clock decides it.
  EXPECT_EQ(child<ui::InfoRow>(*screen, "databaseAction0")->subtitleLabel()->text(),
            QStringLiteral("createLocal - 2026-08-08 14:03:55.000"));

  click(child<QPushButton>(*screen, "exportBackupButton"));
  click(child<QPushButton>(*screen, "importBackupButton"));
  EXPECT_EQ(f.calls.exportBackup, 1);
  EXPECT_EQ(f.calls.importBackup, 1);
}

TEST(SettingsScreen, ResetNeedsTheWordReset) {
  ScreenFixture f;
  auto screen = open<ui::SettingsScreen>(f.scope());
  whenDialogOpens([](QDialog& dialog) {
    // Taken before any message appears, to be compared once while the message shows and once after
    // it has gone.
    const int height = dialog.height();
    // A near miss on purpose: the word with one more character is refused. Further down "  reset "
    // is accepted, so spaces around the word and its case do not count.
    QTest::keyClicks(child<QLineEdit>(dialog, "resetConfirmField"), QStringLiteral("RESET!"));
    click(child<QPushButton>(dialog, "resetConfirm"));
    EXPECT_EQ(snackText(dialog), QStringLiteral("Type RESET to confirm."));
    EXPECT_TRUE(dialog.isVisible());
    // The message leaves the field it speaks of, the texts that say what to type, and the
    // buttons in view: the dialog has no free band, so it grows one below its buttons.
    const auto* bar = dialog.findChild<QLabel*>(QStringLiteral("snackBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(dialog.height(), height);
    EXPECT_TRUE(dialog.rect().contains(bar->geometry()));
    // Counts the widgets compared, so that the loop can't pass by finding none.
    int kept = 0;
    for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
      // Labels, buttons and fields count, as they are what the message could cover. Plain
      // containers are left out because they may lie under the bar without hiding a text.
      if (widget == bar || !widget->isVisible() ||
          !(qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
            qobject_cast<const QLineEdit*>(widget))) {
        continue;
      }
      ++kept;
      // A widget's own position is relative to its parent, so it is mapped to the dialog before it
      // is compared with the bar.
      EXPECT_FALSE(
          bar->geometry().intersects(QRect(widget->mapTo(&dialog, QPoint()), widget->size())))
          << widget->objectName().toStdString() << " "
          << (qobject_cast<const QLabel*>(widget) ? qobject_cast<const QLabel*>(widget)->text()
                                                  : QString())
                 .toStdString();
    }
    EXPECT_GE(kept, 6);  // the title, the description, "Type RESET", the field, two buttons
    // Gone, the bar gives the band back.
    EXPECT_TRUE(apptest::waitUntil([&] { return snackText(dialog).isEmpty(); }, 6000));
    ScreenFixture::settle();
    EXPECT_EQ(dialog.height(), height);
    retype(child<QLineEdit>(dialog, "resetConfirmField"), QStringLiteral("  reset "));
    click(child<QPushButton>(dialog, "resetConfirm"));
  });
  clickAndAnswer(child<QPushButton>(*screen, "resetLocalDatabaseButton"));
  EXPECT_EQ(f.calls.resetLocalDatabase, 1);

  // Cancel closes the dialog without a reset, so the count stays at 1.
  whenDialogOpens([](QDialog& dialog) { click(child<QPushButton>(dialog, "resetCancel")); });
  clickAndAnswer(child<QPushButton>(*screen, "resetLocalDatabaseButton"));
  EXPECT_EQ(f.calls.resetLocalDatabase, 1);

  // Enter in the field is the Reset button: a wrong word keeps the dialog open with its
  // message (it was taken as Cancel), the word resets once.
  whenDialogOpens([](QDialog& dialog) {
    // These pointers turn null if the dialog is destroyed. Should Enter close it on the wrong
    // word, the check below fails instead of reading a dead object.
    const QPointer<QDialog> open(&dialog);
    QPointer<QLineEdit> field = child<QLineEdit>(dialog, "resetConfirmField");
    QTest::keyClicks(field, QStringLiteral("RESE"));
    QTest::keyClick(field, Qt::Key_Return);
    ScreenFixture::settle();
    ASSERT_TRUE(open && open->isVisible());
    EXPECT_EQ(snackText(*open), QStringLiteral("Type RESET to confirm."));
    retype(field, QStringLiteral("RESET"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  clickAndAnswer(child<QPushButton>(*screen, "resetLocalDatabaseButton"));
  // One more than before. A count of 3 would mean that a single Enter had run the reset twice.
  EXPECT_EQ(f.calls.resetLocalDatabase, 2);
}

// The card's Export and Import run the app state's own backup callbacks, over fake dialogs.
class SettingsBackupTest : public apptest::AppFixture {};

TEST_F(SettingsBackupTest, ExportThenImportThroughTheCard) {
  startApp();
  // The name differs before and after the export, so after the import it tells which state the
  // store holds.
  rename(QStringLiteral("Before export"));
  auto screen = open<ui::SettingsScreen>(*state_->scope());
  const QString path = data_.path() + QStringLiteral("/from-card.json");
  // The fake file dialog keeps this answer, so the import further down opens the file that the
  // export wrote.
  dialogs_->answer = path;
  click(child<QPushButton>(*screen, "exportBackupButton"));
  ASSERT_TRUE(apptest::waitUntil([&] { return QFileInfo::exists(path); }));
  // The file can be there before the action is noted, so the two are waited for one after the
  // other.
  ASSERT_TRUE(
      apptest::waitUntil([&] { return lastAction(store()) == "Backup export saved: " + path; }));
  ScreenFixture::settle();
  ASSERT_NE(screen->findChild<ui::InfoRow*>("databaseAction0"), nullptr);
  EXPECT_EQ(child<ui::InfoRow>(*screen, "databaseAction0")->titleLabel()->text(),
            "Backup export saved: " + path);

  rename(QStringLiteral("After export"));
  // Kept just to be compared: the import replaces the store object, so the old address must not be
  // read through afterwards.
  const store::InMemoryPosStore* before = state_->store();
  click(child<QPushButton>(*screen, "importBackupButton"));
  ASSERT_TRUE(apptest::waitUntil([&] { return state_->store() != before; }));
  // store() is asked again on each try, so this reads the action list of the new store and not
  // that of the old one.
  ASSERT_TRUE(
      apptest::waitUntil([&] { return lastAction(store()) == "Backup import completed."; }));
  EXPECT_EQ(store().settings().businessName, QStringLiteral("Before export"));
  // The page follows the new store.
  ScreenFixture::settle();
  ASSERT_NE(screen->findChild<ui::InfoRow*>("databaseAction0"), nullptr);
  EXPECT_EQ(child<ui::InfoRow>(*screen, "databaseAction0")->titleLabel()->text(),
            QStringLiteral("Backup import completed."));
  // The page goes first, while the app state that gave it its scope is still there.
  screen.reset();
}

// The "Sync mode" row is made from the state at each refresh: a lockout that ends in a sign-in,
// or Hybrid and back, leave the mode's sentence once and the local server's address, which
// still answers, in it.
TEST_F(SettingsBackupTest, TheSyncModeLineFollowsTheStateNotTheLastSentence) {
  // A clock set by hand lets the lockout run out without the test waiting for it.
  auto clock = std::make_shared<core::FixedClock>(ScreenFixture::start());
  app::AppStateOptions o = options();
  o.storeServices.clock = clock;
  startApp(std::move(o));
  // The address contains the port the server got, so it can't be read until the server runs.
  ASSERT_TRUE(apptest::waitUntil([&] { return state_->localServer()->running(); }));
  const QString url = store().localServerMenuUrl();
  ASSERT_TRUE(url.startsWith(QStringLiteral("http://"))) << url.toStdString();
  ASSERT_TRUE(url.endsWith(QString::number(state_->localServer()->port()) + "/menu"));
  // Begins with a space because the page appends it to the mode's sentence to make one line.
  const QString server = QStringLiteral(" Local Quorvel server running: ") + url;
  const QString offline =
      QStringLiteral("Offline only. Local database is used on this device.") + server;
  auto screen = open<ui::SettingsScreen>(*state_->scope());
  // Lets the page follow the store first, then looks the row up again, so each call reads what is
  // shown now.
  auto line = [&] {
    QApplication::processEvents();
    return child<ui::InfoRow>(*screen, "syncModeRow")->subtitleLabel()->text();
  };
  auto* connection = child<ui::InfoRow>(*screen, "connectionStatusRow");
  EXPECT_EQ(line(), offline);

  // Ten wrong PINs lock the login; the minute passes and the right PIN signs in.
  ASSERT_TRUE(store().createFirstAdmin(QStringLiteral("Salim"), QStringLiteral("2468")));
  store().logout();
  for (int attempt = 0; attempt < 10; ++attempt)
    EXPECT_FALSE(store().login(QStringLiteral("1111")));
  ASSERT_TRUE(store().loginLocked());
  // One second more than the minute of the lockout, so the result does not hang on how the exact
  // end is counted.
  clock->advanceSeconds(61);
  ASSERT_TRUE(store().login(QStringLiteral("2468")));
  // The line is the same as before the lockout: no sentence about the lock or the sign-in is left
  // in it.
  EXPECT_EQ(line(), offline);

  chooseComboText(child<QComboBox>(*screen, "databaseModeCombo"), "Hybrid First Offline");
  // The sync line is the status text with the address after it, while the connection card below
  // shows the status text alone.
  EXPECT_EQ(line(), ui::databaseStatusText(store()) + server);
  EXPECT_TRUE(line().startsWith(QStringLiteral("Hybrid First Offline is chosen")));
  EXPECT_EQ(connection->titleLabel()->text(), QStringLiteral("Hybrid First Offline"));
  EXPECT_EQ(connection->subtitleLabel()->text(), ui::databaseStatusText(store()));
  chooseComboText(child<QComboBox>(*screen, "databaseModeCombo"), "Offline only");
  // The whole line is compared, so an address lost or added twice on the way to Hybrid and back
  // would show.
  EXPECT_EQ(line(), offline);
  EXPECT_EQ(connection->titleLabel()->text(), QStringLiteral("Offline"));
  screen.reset();
}

// --------------------------------------------------------------------------------- printers

struct PrintingFixture {
  // The store gets the real dispatch service over a fake process runner, so a print job is
  // recorded with its text and variables, and no printer is needed.
  PrintingFixture() {
    runner = std::make_shared<print_test::FakeProcessRunner>();
    f.store().setPrintDispatch(
        std::make_shared<print::SystemPrintJobDispatchService>(runner, QStringLiteral("qv-print")));
  }
  // Reads one environment variable of the i-th started job, counted from 0. The at() throws when
  // that job was never started, so check the number of jobs first.
  QString env(std::size_t i, const char* name) {
    return print_test::FakeProcessRunner::env(runner->started.at(i).request,
                                              QString::fromLatin1(name));
  }
  ScreenFixture f;
  std::shared_ptr<print_test::FakeProcessRunner> runner;
};

TEST(PrinterSettingsScreen, PrintersTheirChoicesAndTestPagesGoThroughThePrintQueue) {
  PrintingFixture t;
  auto& store = t.f.store();
  auto screen = open<ui::PrinterSettingsScreen>(t.f.scope());
  // An entry is the printer's name and the computer's name for it. The two are equal for the
  // printers the store starts with, which is why the text appears twice.
  EXPECT_EQ(child<QComboBox>(*screen, "receiptPrinterCombo")->currentText(),
            QStringLiteral("Front Counter - Front Counter"));
  EXPECT_EQ(child<QComboBox>(*screen, "kitchenPrinterCombo")->currentText(),
            QStringLiteral("Kitchen - Kitchen"));
  EXPECT_EQ(child<QComboBox>(*screen, "receiptBackupCombo")->currentText(), "No backup");
  // A printer can be removed while another remains. The end of this test shows the button disabled
  // for the last one.
  EXPECT_TRUE(child<QToolButton>(*screen, "removePrinter-printer-front")->isEnabled());

  // The dialog refuses a blank field with one line, then adds the printer.
  whenDialogOpens([](QDialog& dialog) {
    // The printer name is filled and the computer's name left blank, so a single missing field is
    // enough to be refused.
    QTest::keyClicks(child<QLineEdit>(dialog, "printerNameField"), QStringLiteral("Bar"));
    click(child<QPushButton>(dialog, "printerDialogSave"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "printerDialogError")->text(),
              QStringLiteral("Enter the printer name and the computer printer name."));
    // The box can be typed in, so a printer that is not in its list can still be named. The spaces
    // are cut off before it is stored.
    QTest::keyClicks(child<QComboBox>(dialog, "systemPrinterField")->lineEdit(),
                     QStringLiteral(" EPSON_TM "));
    click(child<QPushButton>(dialog, "printerDialogSave"));
  });
  clickAndAnswer(child<QPushButton>(*screen, "addPrinterButton"));
  ASSERT_EQ(store.printers().size(), 3u);
  EXPECT_EQ(store.printers().back()->systemPrinterName, QStringLiteral("EPSON_TM"));

  chooseComboText(child<QComboBox>(*screen, "kitchenBackupCombo"), "Bar - EPSON_TM");
  chooseComboText(child<QComboBox>(*screen, "receiptPrinterCombo"), "Bar - EPSON_TM");
  // The settings keep the computer's name for the printer, "EPSON_TM", and not the text of the
  // entry, "Bar - EPSON_TM".
  EXPECT_EQ(store.settings().kitchenBackupPrinter, QStringLiteral("EPSON_TM"));
  EXPECT_EQ(store.settings().receiptPrinter, QStringLiteral("EPSON_TM"));
  click(child<QCheckBox>(*screen, "printerFailoverSwitch"));
  EXPECT_FALSE(store.settings().printerFailoverEnabled);

  click(child<QPushButton>(*screen, "testReceiptButton"));
  EXPECT_EQ(snackText(*screen), QStringLiteral("Receipt test queued."));
  ASSERT_EQ(t.runner->started.size(), 1u);
  // The receipt test goes to the printer chosen a few steps above. The kitchen test further down
  // still goes to "Kitchen", as EPSON_TM is just its backup.
  EXPECT_EQ(t.env(0, "QV_PRINTER_NAME"), QStringLiteral("EPSON_TM"));
  EXPECT_EQ(t.env(0, "QV_PRINT_TITLE"), QStringLiteral("Receipt test print"));
  EXPECT_TRUE(t.runner->started.at(0).fileText.contains(QStringLiteral("Printer setup OK")));
  click(child<QPushButton>(*screen, "testKitchenButton"));
  EXPECT_EQ(snackText(*screen), QStringLiteral("Kitchen test queued."));
  ASSERT_EQ(t.runner->started.size(), 2u);
  EXPECT_EQ(t.env(1, "QV_PRINTER_NAME"), QStringLiteral("Kitchen"));
  t.f.saveScreenshots(*screen, QStringLiteral("settings_printers"));

  // Removing the kitchen printer moves the choice and clears a backup that named it.
  store.updateSettings([](models::PosSettings& s) { s.receiptBackupPrinter = "Kitchen"; });
  // "Kitchen" is in use twice at this point, as the kitchen printer and as the receipt backup. The
  // first moves to a printer that is left, the second becomes empty.
  click(child<QToolButton>(*screen, "removePrinter-printer-kitchen"));
  EXPECT_EQ(store.settings().kitchenPrinter, QStringLiteral("Front Counter"));
  EXPECT_EQ(store.settings().receiptBackupPrinter, QString());
  click(child<QToolButton>(*screen, "removePrinter-printer-front"));
  ASSERT_EQ(store.printers().size(), 1u);
  // One printer is left, and it can't be removed, so the list never becomes empty this way.
  EXPECT_FALSE(
      child<QToolButton>(*screen, "removePrinter-" + store.printers().front()->id)->isEnabled());

  // A stored backup that names no printer reads as none.
  store.updateSettings([](models::PosSettings& s) { s.kitchenBackupPrinter = "Gone"; });
  ScreenFixture::settle();
  EXPECT_EQ(child<QComboBox>(*screen, "kitchenBackupCombo")->currentText(), "No backup");
  // Showing "No backup" does not rewrite the setting: the unknown name stays stored.
  EXPECT_EQ(store.settings().kitchenBackupPrinter, QStringLiteral("Gone"));
}

// Answers with the printers (or the error) it holds on the next turn of the event loop.
class FakePrinterList final : public app::SystemPrinterList {
 public:
  // Answers on a later turn and reads the printers and the error then, not at the time of the
  // question. The context ties the answer to the asker: if that object is destroyed first, done is
  // not called.
  void list(QObject* context, Done done) override {
    ++asked;
    QTimer::singleShot(0, context, [this, done] { done(printers, error); });
  }
  // Raised at the moment of asking, so it also counts questions whose answer is still to come.
  int asked = 0;
  QStringList printers{QStringLiteral("EPSON_TM_T20"), QStringLiteral("Kitchen_HP")};
  // Empty stands for a list that could be read, and an empty list with no error for a computer
  // without printers.
  QString error;
};

// The test keeps its own shared pointer to the list, so it can change the answer while a page is
// open.
app::AppServices servicesWith(ScreenFixture& f, std::shared_ptr<FakePrinterList> printers) {
  return {.linkOpener = f.links,
          .imageFetcher = f.images,
          .quorvelPublisher = nullptr,
          .systemPrinters = std::move(printers)};
}

TEST(PrinterSettingsScreen, TheDialogOffersTheComputersPrinters) {
  ScreenFixture f;
  auto printers = std::make_shared<FakePrinterList>();
  app::PosStoreScope scope(f.store(), {}, servicesWith(f, printers));
  auto screen = open<ui::PrinterSettingsScreen>(scope);
  whenDialogOpens([](QDialog& dialog) {
    auto* system = child<QComboBox>(dialog, "systemPrinterField");
    // The dialog opens before the printers are known, so their number is waited for. The ASSERT
    // ends this answer alone, and a dialog left open is then reported by clickAndAnswer.
    ASSERT_TRUE(apptest::waitUntil([&] { return system->count() == 2; }, 2000));
    EXPECT_EQ(system->itemText(1), QStringLiteral("Kitchen_HP"));
    EXPECT_EQ(system->currentText(), QString());  // nothing is chosen for the operator
    QTest::keyClicks(child<QLineEdit>(dialog, "printerNameField"), QStringLiteral("Hot line"));
    system->setCurrentIndex(1);
    click(child<QPushButton>(dialog, "printerDialogSave"));
  });
  EXPECT_EQ(printers->asked, 1);  // the page asks once, for its notice
  clickAndAnswer(child<QPushButton>(*screen, "addPrinterButton"));
  // The dialog asks for itself and does not reuse the page's answer, so a printer installed in the
  // meantime is offered.
  EXPECT_EQ(printers->asked, 2);
  EXPECT_FALSE(child<QWidget>(*screen, "systemPrinterNotice")->isVisible());
  ASSERT_EQ(f.store().printers().size(), 3u);
  EXPECT_EQ(f.store().printers().back()->name, QStringLiteral("Hot line"));
  EXPECT_EQ(f.store().printers().back()->systemPrinterName, QStringLiteral("Kitchen_HP"));
}

// A computer without a printer, or one whose print service does not answer, is named on the page
// and in the dialog; once a printer is installed, the next test print finds it.
TEST(PrinterSettingsScreen, SaysWhenTheComputerHasNoPrinter) {
  ScreenFixture f;
  auto printers = std::make_shared<FakePrinterList>();
  // Has to be emptied before the page is made, because the page asks for the list when it opens.
  printers->printers.clear();
  app::PosStoreScope scope(f.store(), {}, servicesWith(f, printers));
  auto screen = open<ui::PrinterSettingsScreen>(scope);
  auto* notice = child<ui::InfoRow>(*screen, "systemPrinterNotice");
  ASSERT_TRUE(apptest::waitUntil([&] { return notice->isVisible(); }, 2000));
  EXPECT_EQ(notice->titleLabel()->text(), "This computer has no printer.");
  // The expected text is built by the page's own function for no printers and no error, so a
  // change of wording needs no change here.
  EXPECT_EQ(notice->subtitleLabel()->text(), ui::systemPrintersNotice({}, {}).detail);
  f.saveScreenshots(*screen, QStringLiteral("printer_settings_no_printer"));

  whenDialogOpens([](QDialog& dialog) {
    auto* hint = child<QLabel>(dialog, "systemPrinterHint");
    ASSERT_TRUE(apptest::waitUntil([&] { return hint->isVisible(); }, 2000));
    EXPECT_EQ(hint->text(), ui::systemPrintersNotice({}, {}).sentence());
    EXPECT_EQ(child<QComboBox>(dialog, "systemPrinterField")->count(), 0);
    // Closes the dialog without adding a printer, which lets clickAndAnswer return.
    dialog.reject();
  });
  clickAndAnswer(child<QPushButton>(*screen, "addPrinterButton"));

  // The new answer is not seen until someone asks again, and a test print does that. The notice is
  // already visible, so the wait below looks at its text and not at its visibility.
  printers->error = QStringLiteral("lpstat: Scheduler is not running.");
  click(child<QPushButton>(*screen, "testKitchenButton"));
  ASSERT_TRUE(apptest::waitUntil(
      [&] { return notice->subtitleLabel()->text().contains("Scheduler is not running"); }, 2000));
  EXPECT_EQ(notice->titleLabel()->text(), "The computer's printers could not be listed.");
  EXPECT_EQ(notice->subtitleLabel()->text(), "lpstat: Scheduler is not running.");

  // The error is cleared along with the new printer, because an error left in place would still be
  // reported.
  printers->error.clear();
  printers->printers = {QStringLiteral("EPSON_TM_T20")};
  click(child<QPushButton>(*screen, "testReceiptButton"));
  ASSERT_TRUE(apptest::waitUntil([&] { return !notice->isVisible(); }, 2000));
}

TEST(PrinterSettingsScreen, AChangedRoutePrintsTheNextTicketThatWay) {
  PrintingFixture t;
  auto& store = t.f.store();
  ASSERT_TRUE(store.createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
  ordering_test::addItem(store, {QStringLiteral("Burger"), 2});
  auto screen = open<ui::PrinterSettingsScreen>(t.f.scope());
  EXPECT_EQ(child<QComboBox>(*screen, "route-quick")->currentText(), QStringLiteral("Reception"));
  EXPECT_EQ(child<QComboBox>(*screen, "route-table")->currentText(), QStringLiteral("Both"));

  // Makes a whole quick sale: a new ticket, one of the item added last, and its full total in
  // cash. Printing follows from the payment, so one call tries the route once.
  auto payQuickSale = [&] {
    store.openQuickSale();
    EXPECT_TRUE(store.addItem(store.menuItems().back()));
    EXPECT_TRUE(store.addPayment(models::PaymentType::cash, store.activeTicket()->total()));
  };
  chooseComboText(child<QComboBox>(*screen, "route-quick"), "None");
  EXPECT_EQ(store.settings().salePrintRoutes.at(models::SaleType::quick), models::PrintRoute::none);
  payQuickSale();
  // The sale was paid, so it is the route "None" that kept a job from starting.
  EXPECT_TRUE(t.runner->started.empty());

  chooseComboText(child<QComboBox>(*screen, "route-quick"), "Both");
  payQuickSale();
  ASSERT_EQ(t.runner->started.size(), 1u);
  EXPECT_EQ(t.env(0, "QV_PRINTER_NAME"), QStringLiteral("Front Counter"));
  // The first sale printed nothing, so the first job belongs to the second sale, whose ticket is
  // the last of the list.
  EXPECT_EQ(t.env(0, "QV_PRINT_TITLE"), "Receipt " + store.tickets().back()->number);
  EXPECT_TRUE(t.runner->started.at(0).fileText.contains(store.tickets().back()->number));

  // Print fields: one switch off, then all back on.
  click(child<QCheckBox>(*screen, "printField-showItems"));
  EXPECT_FALSE(store.settings().printTemplate.showItems);
  click(child<QPushButton>(*screen, "showAllPrintFields"));
  EXPECT_TRUE(store.settings().printTemplate.showItems);
  // The button changes the store, and the switch on the page has to follow it.
  EXPECT_TRUE(child<QCheckBox>(*screen, "printField-showItems")->isChecked());
}

// ----------------------------------------------------------------------- tax and e-invoicing

TEST(TaxEInvoicingSettingsScreen, TheProfileChosenIsTheOneTheNextPaymentUses) {
  ScreenFixture f;
  auto& store = f.store();
  ASSERT_TRUE(store.createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
  ordering_test::addItem(store, {QStringLiteral("Burger"), 2});
  auto screen = open<ui::TaxEInvoicingSettingsScreen>(f.scope());
  auto* profileRow = child<ui::InfoRow>(*screen, "taxProfileRow");
  // No tax authority is chosen at the start. Preparing is already switched on, but there are no
  // prepared receipts yet.
  EXPECT_EQ(child<QComboBox>(*screen, "taxProfileCombo")->currentText(), "Not selected");
  EXPECT_EQ(profileRow->titleLabel()->text(), QStringLiteral("NONE"));
  EXPECT_EQ(profileRow->subtitleLabel()->text(),
            QStringLiteral("No tax QR - No online tax submission"));
  EXPECT_TRUE(child<QCheckBox>(*screen, "eInvoiceAutoQueue")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*screen, "eInvoiceQrOnReceipt")->isChecked());
  EXPECT_EQ(child<ui::InfoRow>(*screen, "preparedReceiptsRow")->titleLabel()->text(),
            QStringLiteral("0 prepared receipt(s)"));

  chooseComboText(child<QComboBox>(*screen, "taxProfileCombo"), "Saudi ZATCA");
  EXPECT_EQ(store.settings().taxAuthorityProfile, models::TaxAuthorityProfile::saudiZatca);
  EXPECT_EQ(profileRow->titleLabel()->text(), QStringLiteral("ZATCA_FATOORA_UBL_2_1"));
  EXPECT_EQ(profileRow->subtitleLabel()->text(),
            QStringLiteral("Saudi ZATCA Phase 2 TLV QR - Direct authority API"));

  auto* taxNumber = child<QLineEdit>(*screen, "sellerTaxRegistrationNumber");
  // The number is stored as it is typed, without Enter, and trimmed. The field keeps its spaces,
  // since putting the trimmed text back would disturb someone still typing.
  retype(taxNumber, QStringLiteral(" 300000000000003 "));
  EXPECT_EQ(store.settings().sellerTaxRegistrationNumber, QStringLiteral("300000000000003"));
  EXPECT_EQ(taxNumber->text(), QStringLiteral(" 300000000000003 "));

  store.openQuickSale();
  EXPECT_TRUE(store.addItem(store.menuItems().back()));
  // Kept in a variable because the checks after the payment need this very ticket, whichever one
  // is active by then.
  const auto ticket = store.activeTicket();
  EXPECT_TRUE(store.addPayment(models::PaymentType::cash, ticket->total()));
  // The ticket is complete after the payment, while the page's count of prepared receipts needs a
  // turn.
  ScreenFixture::settle();
  EXPECT_FALSE(ticket->invoiceUuid.isEmpty());
  EXPECT_EQ(ticket->invoiceQrFormat, models::EInvoiceQrFormat::zatcaPhase2Tlv);
  EXPECT_EQ(child<ui::InfoRow>(*screen, "preparedReceiptsRow")->titleLabel()->text(),
            QStringLiteral("1 prepared receipt(s)"));
  f.saveScreenshots(*screen, QStringLiteral("settings_tax"));

  // Switched off: the next paid ticket gets no e-invoice.
  click(child<QCheckBox>(*screen, "eInvoiceAutoQueue"));
  EXPECT_FALSE(store.settings().eInvoiceAutoQueueEnabled);
  store.openQuickSale();
  EXPECT_TRUE(store.addItem(store.menuItems().back()));
  const auto second = store.activeTicket();
  EXPECT_TRUE(store.addPayment(models::PaymentType::cash, second->total()));
  // The Saudi profile is still chosen, so the switch alone is the reason that this ticket has no
  // invoice id.
  EXPECT_TRUE(second->invoiceUuid.isEmpty());
}

// ----------------------------------------------------------------------------- NFC payment

TEST(NfcPaymentSettingsScreen, FieldsStoreAsTheyAreTyped) {
  ScreenFixture f;
  auto& store = f.store();
  // A reference, so the checks further down see each change of the store.
  const auto& s = store.settings();
  auto screen = open<ui::NfcPaymentSettingsScreen>(f.scope());
  EXPECT_FALSE(child<QCheckBox>(*screen, "nfcEnabled")->isChecked());
  EXPECT_EQ(child<QComboBox>(*screen, "nfcEnvironment")->currentText(), "Sandbox");
  EXPECT_EQ(child<QComboBox>(*screen, "nfcCurrency")->currentText(), "OMR");
  EXPECT_EQ(child<QLineEdit>(*screen, "nfcTimeout")->text(), "60");
  // These four are on although the payment itself is off, so enabling it later needs no further
  // choice for them.
  for (const char* name : {"nfcTapToPay", "nfcRefunds", "nfcVoid", "nfcPrintAfterApproval"}) {
    EXPECT_TRUE(child<QCheckBox>(*screen, name)->isChecked()) << name;
  }
  f.saveScreenshots(*screen, QStringLiteral("settings_nfc"));

  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> stored;
  };
  // The cases run in order on one page. A timeout that is no whole number becomes the default of
  // 60 and does not keep the last good value: after 45, the text "4.5" gives 60. The environment
  // is stored as a lower-case key, not as the text shown.
  const std::vector<Case> cases{
      {"enabled", [&] { click(child<QCheckBox>(*screen, "nfcEnabled")); },
       [&] { return s.nfcPaymentEnabled; }},
      {"provider", [&] { retype(child<QLineEdit>(*screen, "nfcProvider"), "OmanNet"); },
       [&] { return s.nfcProviderName == "OmanNet"; }},
      {"merchant", [&] { retype(child<QLineEdit>(*screen, "nfcMerchantId"), " M-1 "); },
       [&] {
         // The store has the trimmed id while the field still shows the spaces, so storing at each
         // key does not change the text under the user's hands.
         return s.nfcMerchantId == "M-1" &&
                child<QLineEdit>(*screen, "nfcMerchantId")->text() == " M-1 ";
       }},
      {"terminal", [&] { retype(child<QLineEdit>(*screen, "nfcTerminalId"), "T9"); },
       [&] { return s.nfcTerminalId == "T9"; }},
      {"sdk", [&] { retype(child<QLineEdit>(*screen, "nfcSdkPackage"), "om.bank.sdk"); },
       [&] { return s.nfcSdkPackageId == "om.bank.sdk"; }},
      {"environment",
       [&] { chooseComboText(child<QComboBox>(*screen, "nfcEnvironment"), "Production"); },
       [&] { return s.nfcEnvironment == "production"; }},
      {"currency", [&] { chooseComboText(child<QComboBox>(*screen, "nfcCurrency"), "AED"); },
       [&] { return s.nfcCurrency == "AED"; }},
      {"callback", [&] { retype(child<QLineEdit>(*screen, "nfcCallbackUrl"), "https://x.om/cb"); },
       [&] { return s.nfcCallbackUrl == "https://x.om/cb"; }},
      {"timeout 45", [&] { retype(child<QLineEdit>(*screen, "nfcTimeout"), "45"); },
       [&] { return s.nfcTransactionTimeoutSeconds == 45; }},
      {"timeout 4.5", [&] { retype(child<QLineEdit>(*screen, "nfcTimeout"), "4.5"); },
       [&] { return s.nfcTransactionTimeoutSeconds == 60; }},
      {"timeout cleared",
       [&] {
         // The value is already 60 from the case before. Typing 30 first makes sure that the 60
         // found afterwards comes from clearing the field.
         retype(child<QLineEdit>(*screen, "nfcTimeout"), "30");
         retype(child<QLineEdit>(*screen, "nfcTimeout"), "");
       },
       [&] { return s.nfcTransactionTimeoutSeconds == 60; }},
      {"refunds", [&] { click(child<QCheckBox>(*screen, "nfcRefunds")); },
       [&] { return !s.nfcRefundsEnabled; }},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_TRUE(c.stored()) << c.what;
    ScreenFixture::settle();
  }

  // Stored values that are not offered read as their defaults.
  store.updateSettings([](models::PosSettings& st) {
    // The currency "usd" is not on offer and the environment is blank, so the boxes show OMR and
    // Sandbox.
    st.nfcCurrency = "usd";
    st.nfcEnvironment = " ";
  });
  ScreenFixture::settle();
  EXPECT_EQ(child<QComboBox>(*screen, "nfcCurrency")->currentText(), "OMR");
  EXPECT_EQ(child<QComboBox>(*screen, "nfcEnvironment")->currentText(), "Sandbox");
  // The lower-case "aed" does find its entry, so case is ignored in the match. The "usd" above
  // fell back because it is not offered, not because of its case.
  store.updateSettings([](models::PosSettings& st) { st.nfcCurrency = "aed"; });
  ScreenFixture::settle();
  EXPECT_EQ(child<QComboBox>(*screen, "nfcCurrency")->currentText(), "AED");
}

}  // namespace
