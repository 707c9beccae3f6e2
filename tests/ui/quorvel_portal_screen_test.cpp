/*
 * Drives the customer ordering screen through its widgets and checks the results in an in-memory
 * store. The screen tests build a fixture with a small menu and a second restaurant, open the
 * screen with a link, then move from menu (step 0) to details (step 1) to thank-you (step 2). The
 * fixture must open a screen before its widget helpers are used, because they look inside the
 * current one. Settings or items changed while a screen is open are followed by a settle call
 * before the next check. The last group calls the link, record-ranking and reference rules
 * directly, without a screen or store.
 */
#include "ui/screens/quorvel_portal_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "models/restaurant.h"
#include "support/screen_fixture.h"
#include "ui/ordering_test_support.h"
#include "ui/widgets/car_color_selector.h"
#include "ui/widgets/chips.h"

namespace {

using ordering_test::addItem;
using ordering_test::tapTile;
using ordering_test::tileQuantity;
using testsupport::ScreenFixture;
using ui::MenuTileDelegate;

// A menu, the phone menu switched on, and one other restaurant in the operator's directory.
struct PortalFixture {
  PortalFixture() {
    // The menu counts as open only while this setting is on, so the fixture turns it on before a
    // test opens a screen.
    store().updateSettings([](models::PosSettings& s) {
      s.quorvelPortalConnected = true;
      s.businessName = QStringLiteral("Cafe Azure");
    });
    tea = addItem(store(), {QStringLiteral("Karak tea"), 0.3, QStringLiteral("cat-drinks")});
    // The burger alone carries an Arabic name and a description; the other items give just name,
    // price and category.
    burger = addItem(store(), {QStringLiteral("Burger"),
                               2.5,
                               QStringLiteral("cat-food"),
                               {},
                               QStringLiteral("برجر"),
                               QStringLiteral("Beef, cheese, pickles")});
    fries = addItem(store(), {QStringLiteral("Fries"), 0.8, QStringLiteral("cat-food")});
    wrap = addItem(store(), {QStringLiteral("Chicken wrap"), 1.9, QStringLiteral("cat-food")});
    // The returned record is kept because its id, generated link and route code are what the tests
    // compare against.
    other = store().createAdminRestaurantFromPanel(
        QStringLiteral("Harbour Grill"), QStringLiteral("Ali"), QStringLiteral("grill@example.com"),
        QStringLiteral("+968 1"), QStringLiteral("Muscat"), QString());
  }

  store::InMemoryPosStore& store() { return f.store(); }

  // Replaces any earlier screen, so a reference returned by a previous call dangles afterwards.
  // Events are processed once after showing, so that the widgets are laid out and visible before a
  // test clicks them or asks about visibility.
  ui::QuorvelPortalScreen& open(const QString& link, QSize size = {390, 844}) {
    screen = std::make_unique<ui::QuorvelPortalScreen>(f.scope(), link);
    screen->resize(size);
    screen->show();
    QApplication::processEvents();
    return *screen;
  }

  // The directory's link of the other restaurant, as its guests get it.
  QString otherLink() const { return other->customerMenuLink; }

  // Finds a widget of the current screen by object name. It dereferences the screen, so open() has
  // to come first.
  template <typename T>
  T* child(const char* name) {
    return ScreenFixture::child<T>(*screen, QString::fromLatin1(name));
  }
  ui::TileGridView* grid() { return child<ui::TileGridView>("portalMenuGrid"); }
  bool closed() { return child<QLabel>("portalClosed")->isVisible(); }
  // Gives an empty string when no snack bar exists, so a missing message shows up as a failed text
  // comparison and not as a null dereference.
  QString snackText() {
    auto* bar = screen->findChild<QLabel*>(QStringLiteral("snackBar"));
    return bar ? bar->text() : QString();
  }
  // Chips are looked up by category id, not by their visible label. Tests pick an item's category
  // before tapping its tile.
  void chooseCategory(const char* id) {
    QTest::mouseClick(child<ui::ChipGroup>("portalCategoryChips")->chip(QString::fromLatin1(id)),
                      Qt::LeftButton);
  }
  // Looking for the abstract button base lets one helper press push buttons, mode buttons and the
  // consent box alike.
  void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
  // Opens the menu of the other restaurant, puts one item in the cart and goes on to the details.
  void detailsWith(const char* categoryId, const std::shared_ptr<const models::MenuItem>& item) {
    open(otherLink());
    chooseCategory(categoryId);
    tapTile(grid(), item->id, MenuTileDelegate::addButton);
    click("portalNext");
  }

  // Members are destroyed in reverse order, so the screen, declared last, goes before the fixture
  // whose scope it was built with. Keep this order when adding fields.
  ScreenFixture f;
  std::shared_ptr<const models::MenuItem> tea, burger, fries, wrap;
  std::shared_ptr<const models::AdminRestaurantRecord> other;
  std::unique_ptr<ui::QuorvelPortalScreen> screen;
};

TEST(QuorvelPortalScreen, TheLinksCodeFindsTheRestaurantAndAnUnknownCodeIsRefused) {
  PortalFixture t;
  // Pins the key used by generated links, since the loop further down tries the shorter "r" key
  // with the same code.
  ASSERT_TRUE(t.otherLink().contains(QStringLiteral("restaurant=")));
  auto& screen = t.open(t.otherLink());
  EXPECT_FALSE(t.closed());
  ASSERT_TRUE(screen.restaurant().record);
  EXPECT_EQ(screen.restaurant().record->id, t.other->id);
  EXPECT_TRUE(t.child<QWidget>("portalMenuGrid")->isVisible());
  t.f.saveScreenshots(screen, QStringLiteral("quorvel_portal_menu"));

  // The same code in the "r" key, in the fragment's query, and in capitals.
  const QString code = ui::portalRouteCode(*t.other);
  for (const QString& link :
       {QStringLiteral("https://x.example/quorvel?r=") + code,
        QStringLiteral("https://x.example/#/quorvel?restaurant=") + code.toUpper()}) {
    // This destroys the screen that the local reference above points to, so from here on the
    // checks go through t.screen.
    t.open(link);
    EXPECT_FALSE(t.closed()) << link.toStdString();
    ASSERT_TRUE(t.screen->restaurant().record);
    EXPECT_EQ(t.screen->restaurant().record->id, t.other->id);
  }

  // A code that names no restaurant here takes no orders.
  t.open(QStringLiteral("https://x.example/quorvel?restaurant=no-such-place&token=abc"));
  EXPECT_TRUE(t.closed());
  EXPECT_EQ(t.child<QLabel>("portalClosed")->text(), QStringLiteral("Quorvel not available"));
  // An unknown code is told apart from a link with no code: the first leaves the restaurant
  // unknown and the menu closed, the second opens this device's own menu.
  EXPECT_FALSE(t.screen->restaurant().known);
  t.f.saveScreenshots(*t.screen, QStringLiteral("quorvel_portal_unknown_code"));

  // "restaurant" present but empty does not fall back to "r": this device's own menu.
  t.open(QStringLiteral("https://x.example/quorvel?restaurant=&r=no-such-place"));
  // Had the empty value fallen back to "r", the code no-such-place would have closed the menu, as
  // the unknown code did above.
  EXPECT_FALSE(t.closed());
  t.open(QStringLiteral("https://x.example/quorvel"));
  EXPECT_FALSE(t.closed());
  EXPECT_FALSE(t.screen->restaurant().record);  // no account: no record of its own
}

TEST(QuorvelPortalScreen, TheMenuIsClosedWhileThePhoneMenuIsSwitchedOff) {
  PortalFixture t;
  t.open(t.otherLink());
  EXPECT_FALSE(t.closed());
  // The directory record's own phone-menu flag does not open it.
  ASSERT_TRUE(t.other->quorvelEnabled);
  // The setting changes under a screen that stays open, so this also checks that it follows the
  // store without being reopened, in both directions.
  t.store().updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = false; });
  t.f.settle();
  EXPECT_TRUE(t.closed());
  t.f.saveScreenshots(*t.screen, QStringLiteral("quorvel_portal_closed"));
  t.store().updateSettings([](models::PosSettings& s) { s.quorvelPortalConnected = true; });
  t.f.settle();
  EXPECT_FALSE(t.closed());
}

TEST(QuorvelPortalScreen, ACartOfThreeItemsIsOrderedWithTheLinksRouterValues) {
  PortalFixture t;
  // Sends this sale type to the kitchen, which is what makes the single print job checked at the
  // end appear.
  t.store().updateSalePrintRoute(models::SaleType::quorvel, models::PrintRoute::kitchen);
  auto& screen =
      t.open(t.otherLink() + QStringLiteral("&mac=AA:BB:CC&ip=10.0.0.7&ts=1754&sig=f00d"));
  // An empty cart keeps the button to the details disabled, so step 1 can't be reached without an
  // item.
  EXPECT_EQ(t.child<QLabel>("portalItemCount")->text(), QStringLiteral("0 items"));
  EXPECT_FALSE(t.child<QPushButton>("portalNext")->isEnabled());

  t.chooseCategory("cat-food");
  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  EXPECT_EQ(t.child<QLabel>("portalItemCount")->text(), QStringLiteral("1 item"));
  tapTile(t.grid(), t.burger->id, MenuTileDelegate::addButton);
  tapTile(t.grid(), t.fries->id, MenuTileDelegate::addButton);
  t.chooseCategory("cat-drinks");
  tapTile(t.grid(), t.tea->id, MenuTileDelegate::addButton);
  // The label counts units, not lines: two burgers, one fries and one tea give 4 items on three
  // lines.
  EXPECT_EQ(t.child<QLabel>("portalItemCount")->text(), QStringLiteral("4 items"));
  // 2 x 2.5 + 0.8 + 0.3 = 6.1, shown with three decimals.
  EXPECT_EQ(t.child<QLabel>("portalTotal")->text(), QStringLiteral("OMR 6.100"));
  t.f.saveScreenshots(screen, QStringLiteral("quorvel_portal_cart"));

  t.click("portalNext");
  EXPECT_EQ(screen.step(), 1);
  EXPECT_TRUE(t.child<QWidget>("portalBack")->isVisible());
  // The colour is picked before switching to table mode on purpose: the ticket must come out with
  // no colour even though one had been selected.
  QTest::mouseClick(t.child<QAbstractButton>("carColor-#0000FF"), Qt::LeftButton);
  t.click("portalModeTable");  // the colour is not sent for a table
  QTest::keyClicks(t.child<QLineEdit>("portalReference"), QStringLiteral("T4"));
  // The surrounding spaces are typed to show that the note is trimmed before it goes into the
  // ticket.
  QTest::keyClicks(t.child<QLineEdit>("portalNote"), QStringLiteral(" less spicy "));
  QTest::keyClicks(t.child<QLineEdit>("portalWhatsApp"), QStringLiteral("+968 9000 0000"));
  t.click("portalWhatsAppConsent");
  t.f.saveScreenshots(screen, QStringLiteral("quorvel_portal_details"));
  t.click("portalDone");

  // Asserted rather than expected, because the next line indexes the first ticket.
  ASSERT_EQ(t.store().tickets().size(), 1u);
  const auto ticket = t.store().tickets()[0];
  EXPECT_EQ(ticket->saleType, models::SaleType::quorvel);
  // The plate field holds the table reference as well; the note's wording, "Table" or "Plate",
  // tells the two apart.
  EXPECT_EQ(ticket->carPlate, QStringLiteral("T4"));
  EXPECT_EQ(ticket->carColorHex, QString());
  // The link's mac and ip values end up in the readable note, while ts and sig are stored in
  // fields of their own, checked below.
  EXPECT_EQ(ticket->note, QStringLiteral("Quorvel order - Table T4 - MAC AA:BB:CC - IP 10.0.0.7 - "
                                         "Notes: less spicy"));
  EXPECT_EQ(ticket->portalSessionTimestamp, QStringLiteral("1754"));
  EXPECT_EQ(ticket->portalSessionSignature, QStringLiteral("f00d"));
  EXPECT_TRUE(ticket->whatsAppConsent);
  EXPECT_EQ(ticket->whatsAppConsentSource, QStringLiteral("quorvel_customer_checkout"));
  ASSERT_EQ(ticket->lines.size(), 3u);
  // Compares pointers, so the line must hold the very item object the fixture added. Lines follow
  // the order of first taps, and the second burger tap raised the quantity instead of adding a
  // line.
  EXPECT_EQ(ticket->lines[0]->item, t.burger);
  EXPECT_EQ(ticket->lines[0]->quantity, 2);
  EXPECT_EQ(ticket->lines[1]->item, t.fries);
  EXPECT_EQ(ticket->lines[2]->item, t.tea);
  ASSERT_FALSE(t.store().quorvelSessions().empty());
  EXPECT_EQ(t.store().quorvelSessions()[0]->customerLabel, QStringLiteral("Quorvel guest"));
  ASSERT_EQ(t.store().printJobs().size(), 1u);  // the kitchen route
  EXPECT_EQ(t.store().printJobs()[0]->title, QStringLiteral("Kitchen ") + ticket->number);

  EXPECT_EQ(screen.step(), 2);
  EXPECT_TRUE(t.child<QWidget>("portalThankYou")->isVisible());
  EXPECT_FALSE(t.child<QWidget>("portalBack")->isVisible());
  t.f.saveScreenshots(screen, QStringLiteral("quorvel_portal_thank_you"));
}

TEST(QuorvelPortalScreen, ACarOrderNeedsAPlateOfLettersAndDigits) {
  PortalFixture t;
  t.detailsWith("cat-food", t.wrap);
  auto* reference = t.child<QLineEdit>("portalReference");
  QTest::keyClicks(reference, QStringLiteral("AB-12"));
  // No mode button was pressed, so the reference is checked as a car plate, and the hyphen makes
  // it invalid. The refusal leaves the customer on the details step with nothing stored.
  t.click("portalDone");
  EXPECT_EQ(t.snackText(), QStringLiteral("Car plate must be 1 to 12 letters/numbers."));
  EXPECT_TRUE(t.store().tickets().empty());
  EXPECT_EQ(t.screen->step(), 1);

  reference->clear();
  // Sixteen characters are typed; the field keeps the first 12, "ab" and ten digits, so the plate
  // is valid when submitted.
  QTest::keyClicks(reference, QStringLiteral("ab12345678901234"));  // stops at 12
  EXPECT_EQ(reference->text(), QStringLiteral("ab1234567890"));
  EXPECT_EQ(t.child<QLabel>("portalReferenceCounter")->text(), QStringLiteral("12/12"));
  QTest::mouseClick(t.child<QAbstractButton>("carColor-#808080"), Qt::LeftButton);
  t.click("portalDone");
  ASSERT_EQ(t.store().tickets().size(), 1u);
  EXPECT_EQ(t.store().tickets()[0]->carColorHex, QStringLiteral("#808080"));
  // The ticket field keeps the hex value, while the note spells the colour out as Gray. The plate
  // stays in lower case as typed.
  EXPECT_EQ(t.store().tickets()[0]->note,
            QStringLiteral("Quorvel order - Plate ab1234567890 - Color Gray"));
}

TEST(QuorvelPortalScreen, ItemsThatStoppedBeingAvailableAreDroppedAtSubmit) {
  PortalFixture t;
  t.detailsWith("cat-drinks", t.tea);
  // A valid plate, so the refusal below can come only from the item.
  QTest::keyClicks(t.child<QLineEdit>("portalReference"), QStringLiteral("ABC1"));
  store::InMemoryPosStore::MenuItemDetails details;
  // Category, name and price are carried over, leaving the switch for external ordering as the
  // change that matters.
  details.categoryId = t.tea->categoryId;
  details.name = t.tea->name;
  details.price = t.tea->price;
  details.externalOrderingEnabled = false;
  t.store().updateMenuItem(t.tea, details);
  t.f.settle();
  t.click("portalDone");
  // Tea was the only item in the cart, so dropping it leaves nothing to order: no ticket is made
  // and the screen stays on step 1.
  EXPECT_EQ(t.snackText(), QStringLiteral("Selected items are not available now."));
  EXPECT_TRUE(t.store().tickets().empty());
  EXPECT_EQ(t.screen->step(), 1);
}

TEST(QuorvelPortalScreen, WithoutFixedPriceCategoriesTheMenuIsNotAvailableYet) {
  PortalFixture t;
  // Loops over a copy of the list, so updating categories in the store can't disturb the
  // iteration.
  for (const auto& category : std::vector(t.store().categories())) {
    EXPECT_TRUE(t.store().updateMenuCategory(category, category->color, false, category->name));
  }
  t.open(t.otherLink());
  // Having nothing to sell is not the same state as being closed: the screen stays open and shows
  // a message in place of the menu.
  EXPECT_FALSE(t.closed());
  EXPECT_EQ(t.child<QLabel>("portalMenuMessage")->text(),
            QStringLiteral("Menu is not available yet."));
  EXPECT_EQ(t.child<QLabel>("portalItemCount")->text(), QStringLiteral("0 items"));
  EXPECT_EQ(t.child<QLabel>("portalTotal")->text(), QStringLiteral("OMR 0.000"));
  EXPECT_FALSE(t.child<QPushButton>("portalNext")->isEnabled());
}

TEST(QuorvelPortalScreen, BackReturnsToTheMenuWithTheCartKept) {
  PortalFixture t;
  t.open(t.otherLink());
  t.chooseCategory("cat-food");
  tapTile(t.grid(), t.fries->id, MenuTileDelegate::addButton);
  tapTile(t.grid(), t.fries->id, MenuTileDelegate::addButton);
  tapTile(t.grid(), t.fries->id, MenuTileDelegate::removeButton);
  // Two adds and one remove leave a quantity of 1, which the cart must still hold after going to
  // the details and back.
  EXPECT_EQ(tileQuantity(t.grid(), t.fries->id), 1);
  t.chooseCategory("cat-drinks");
  t.click("portalNext");
  t.click("portalBack");
  EXPECT_EQ(t.screen->step(), 0);
  EXPECT_EQ(t.screen->cart().count(), 1);
  EXPECT_EQ(t.child<ui::ChipGroup>("portalCategoryChips")->selectedKey(),
            t.store().categories().front()->id);
}

// --- the link's restaurant, as pure rules ---

std::shared_ptr<models::AdminRestaurantRecord> record(const char* id, const char* path,
                                                      const char* link, bool enabled = false) {
  auto r = std::make_shared<models::AdminRestaurantRecord>();
  r->id = QString::fromLatin1(id);
  r->firestorePath = QString::fromLatin1(path);
  r->customerMenuLink = QString::fromLatin1(link);
  // Returned non-const, so a test can fill in further fields, such as the domain, before ranking
  // the record.
  r->quorvelEnabled = enabled;
  return r;
}

TEST(QuorvelPortalRules, LinkParametersComeFromTheQueryElseTheFragment) {
  struct Case {
    const char* link;
    const char* name;
    std::optional<QString> value;
  };
  // An empty value and a missing key are different results: "restaurant=" gives an empty string,
  // no key gives nullopt. The query wins when it has the key, as with mac=1 over mac=2, and the
  // fallback goes key by key: a query holding just ip still lets mac come from the fragment.
  // Percent escapes are decoded.
  const Case cases[] = {
      {"https://a.example/quorvel?restaurant=abc", "restaurant", QStringLiteral("abc")},
      {"https://a.example/quorvel?restaurant=", "restaurant", QString()},
      {"https://a.example/#/quorvel?r=x%20y", "r", QStringLiteral("x y")},
      {"https://a.example/quorvel?mac=1#/quorvel?mac=2", "mac", QStringLiteral("1")},
      {"https://a.example/quorvel?ip=1#/quorvel?mac=2", "mac", QStringLiteral("2")},
      {"https://a.example/quorvel", "restaurant", std::nullopt},
      {"", "restaurant", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::portalLinkParameter(QString::fromLatin1(c.link), QString::fromLatin1(c.name)),
              c.value)
        << c.link;
  }
}

TEST(QuorvelPortalRules, RouteCodesAndTheBestRecord) {
  auto byPath = record("a", "restaurants//Cafe-One/ ", "");
  // The code is the last non-empty path segment, trimmed and lower-cased, so the doubled and
  // trailing slashes don't matter.
  EXPECT_EQ(ui::portalRouteCode(*byPath), QStringLiteral("cafe-one"));
  auto byDomain = record("b", "", "");
  byDomain->domain = QStringLiteral(" https://x.example/r/old/r/Grill?x=1 ");
  // With no path, the domain supplies the code: the segment after the last "/r/" is used, so
  // "Grill" and not "old", with the query cut off.
  EXPECT_EQ(ui::portalRouteCode(*byDomain), QStringLiteral("grill"));
  EXPECT_EQ(ui::portalRouteCode(*record("c", "", "")), QString());

  // A record whose id is its code outranks the flag and both link values.
  auto flagged = record("x", "restaurants/cafe", "https://a/quorvel?token=t&tokenHash=h", true);
  auto named = record("cafe", "restaurants/cafe", "");
  // The id x differs from the code cafe, so the 175 comes from the enabled flag and the link's
  // token and tokenHash, far below the 2000 for a matching id.
  EXPECT_EQ(ui::portalRecordScore(*flagged), 175);
  EXPECT_EQ(ui::portalRecordScore(*named), 2000);
  EXPECT_EQ(ui::bestPortalRestaurantRecord({flagged, named}), named);
  // Equal scores: the first collected wins; an equal key takes the earlier one's place.
  auto first = record("p", "restaurants/cafe", "l1");
  auto second = record("q", "restaurants/cafe", "l2");
  auto firstAgain = record("p", "restaurants/cafe", "l1", true);
  EXPECT_EQ(ui::bestPortalRestaurantRecord({first, second}), first);
  // The repeated id p replaces the earlier record of that key. Its enabled flag then has to lift
  // it above q, which was collected first and would win a tie.
  EXPECT_EQ(ui::bestPortalRestaurantRecord({second, first, firstAgain}), firstAgain);
  EXPECT_EQ(ui::bestPortalRestaurantRecord({}), nullptr);
}

TEST(QuorvelPortalRules, References) {
  struct Case {
    const char* text;
    bool car;
    bool valid;
  };
  // Car plates take 1 to 12 letters or digits, with no spaces or hyphens. Table references take 1
  // to 24 characters of free text; the terrace example is exactly 24 long. The pairs of 12 and 13,
  // and of 24 and 25, sit on either side of each limit.
  const Case cases[] = {
      {"ABC123", true, true},
      {"abcdefghijkl", true, true},
      {"abcdefghijklm", true, false},
      {"AB 12", true, false},
      {"AB-12", true, false},
      {"", true, false},
      {"T4", false, true},
      {"Terrace #4 - by the door", false, true},
      {"123456789012345678901234", false, true},
      {"1234567890123456789012345", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::isValidPortalReference(QString::fromUtf8(c.text), c.car), c.valid) << c.text;
  }
  // An accented letter is refused on a plate, so a check that accepts any Unicode letter would
  // break this.
  EXPECT_FALSE(ui::isValidPortalReference(QStringLiteral("ÀB12"), true));
}

}  // namespace
