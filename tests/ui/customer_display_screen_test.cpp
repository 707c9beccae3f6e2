/*
 * Checks what a guest sees on the customer display by changing the store and then reading the
 * screen's labels. The screen is built on the fixture's scope and is not told about orders
 * directly: the active ticket, the settings and the restaurant's identity reach it through the
 * store. Pending events therefore have to be run, by settle or processEvents, between a change and
 * the check that follows it. Most amounts are checked with the tax rate at 0, so that expected
 * totals are plain sums of the prices.
 */
#include "ui/screens/customer_display_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "models/ticket.h"
#include "order_screens_support.h"
#include "support/screen_fixture.h"
#include "support/screen_steps.h"
#include "support/screenshots.h"

namespace {

using order_screens::addMenuItem;
using testsupport::ScreenFixture;
using testsupport::text;

// A wall display's size, saved in addition to the screenshots the fixture makes itself.
constexpr testsupport::ScreenSize kWall{1920, 1080, "1920x1080"};

// True only when the widget and its parents are visible, so the screen must have been shown first.
// The name must exist: the child is used without a null check.
bool shown(const QWidget& screen, const char* name) {
  return ScreenFixture::child<QWidget>(screen, QString::fromLatin1(name))->isVisible();
}

// The line rows, top to bottom: quantity, name, options and total.
QStringList lineTexts(const QWidget& screen) {
  // A row reads like "1|Juice|Size: Large|OMR 2.250". Without options the third part is empty and
  // two bars meet, as in "1|Tea||OMR 2.000".
  QStringList rows;
  for (QWidget* row : screen.findChildren<QWidget*>(QStringLiteral("orderLine"))) {
    // findChildren also returns hidden rows, which a guest does not see.
    if (!row->isVisible()) continue;
    QString options = ScreenFixture::child<QLabel>(*row, QStringLiteral("lineModifiers"))->text();
    rows.append(ScreenFixture::child<QLabel>(*row, QStringLiteral("lineQuantity"))->text() +
                QLatin1Char('|') +
                ScreenFixture::child<QLabel>(*row, QStringLiteral("lineName"))->text() +
                QLatin1Char('|') + options + QLatin1Char('|') +
                ScreenFixture::child<QLabel>(*row, QStringLiteral("lineTotal"))->text());
  }
  return rows;
}

void saveAll(ScreenFixture& f, QWidget& screen, const QString& name) {
  f.saveScreenshots(screen, name);
  // English comes last on purpose: the tests go on comparing English texts after saving, so the
  // language must be back to English when this returns.
  for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
    f.setLanguage(language);
    EXPECT_FALSE(
        testsupport::saveScreenshot(screen, name + QLatin1Char('_') + language, kWall).isEmpty());
  }
}

TEST(CustomerDisplayScreen, WelcomesWhileNoOrderIsOpen) {
  ScreenFixture f;
  auto& s = f.store();
  ui::CustomerDisplayScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  EXPECT_FALSE(screen.showsOrder());
  EXPECT_EQ(screen.windowTitle(), "Customer Display");
  EXPECT_EQ(text(screen, "idleTitle"), "Customer Display");
  EXPECT_EQ(text(screen, "welcomeText"), "Welcome");
  EXPECT_EQ(text(screen, "idleHint"), "Your order will appear here");
  EXPECT_EQ(text(screen, "poweredBy"), "Powered by www.quorvel.com");
  // The welcome face and the order face each have a label named "displayBusinessName", so the
  // search starts from the face that is meant.
  const auto* idle = f.child<QWidget>(screen, "customerDisplayIdle");
  EXPECT_EQ(text(*idle, "displayBusinessName"), "Quorvel");
  EXPECT_EQ(text(*idle, "displayBranchName"), s.activeBranch()->name);
  saveAll(f, screen, "customer_display_welcome");

  // The restaurant's own name wins over the settings' business name, unless it is blank.
  // (The account's name comes with the restaurant's cloud identity.)
  auto identity = std::make_shared<models::AdminRestaurantRecord>();
  identity->id = QStringLiteral("rest-bahr");
  // The blanks around the name are part of the check: the display is expected to show it without
  // them.
  identity->restaurantName = QStringLiteral("  Al Bahr Grill ");
  s.applyCloudRestaurantIdentity(identity, {});
  f.settle();
  EXPECT_EQ(text(*idle, "displayBusinessName"), "Al Bahr Grill");
  // A copy keeps the id, so this is the same restaurant with its name gone, not another one.
  auto blank = std::make_shared<models::AdminRestaurantRecord>(*identity);
  blank->restaurantName = QStringLiteral("   ");
  s.applyCloudRestaurantIdentity(blank, {});
  f.settle();
  // Three blanks count as no name, so the display falls back to the business name of the settings.
  EXPECT_EQ(text(*idle, "displayBusinessName"), s.settings().businessName);
  s.updateSettings([](models::PosSettings& p) { p.businessName = QStringLiteral("Cafe One"); });
  f.settle();
  EXPECT_EQ(text(*idle, "displayBusinessName"), "Cafe One");
  // The order face names the same restaurant.
  s.openQuickSale();
  f.settle();
  EXPECT_EQ(text(*f.child<QWidget>(screen, "customerDisplayActive"), "displayBusinessName"),
            "Cafe One");
}

// Follows one sale through all its faces: an empty order, lines, a part payment, full payment, and
// the welcome again once the ticket is closed. Each step builds on the ticket left by the one
// before, so their order matters.
TEST(CustomerDisplayScreen, FollowsTheActiveTicketFromItsFirstLineToThankYou) {
  ScreenFixture f;
  auto& s = f.store();
  // Without tax the figures below are plain sums: two burgers at 4 and a tea at 2 make 10.
  s.updateSettings([](models::PosSettings& p) { p.defaultTaxRate = 0; });
  // The Arabic name is set as well, so the rows below also show that the English one is used while
  // the counter is in English.
  auto burger = addMenuItem(s, QStringLiteral("Burger"), 4, QStringLiteral("برجر"));
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 2);
  ui::CustomerDisplayScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();

  // A new ticket without lines and without a number yet.
  s.openQuickSale();
  f.settle();
  EXPECT_TRUE(screen.showsOrder());
  EXPECT_EQ(text(screen, "activeTitle"), "Current Order");
  EXPECT_TRUE(shown(screen, "emptyOrderText"));
  EXPECT_EQ(text(screen, "emptyOrderText"), "Order appears here as items are added");
  EXPECT_EQ(text(screen, "subtotalAmount"), "OMR 0.000");
  EXPECT_EQ(text(screen, "vatAmount"), "OMR 0.000");
  EXPECT_EQ(text(screen, "totalAmount"), "OMR 0.000");
  // These widgets exist from the start and are only hidden; shown would fail on a null child if
  // they were created later.
  EXPECT_FALSE(shown(screen, "paidAmount"));
  EXPECT_FALSE(shown(screen, "balanceAmount"));
  EXPECT_FALSE(shown(screen, "thankYouBanner"));
  EXPECT_FALSE(shown(screen, "vehiclePill"));

  // Lines as they are added: the first stores and numbers the ticket.
  EXPECT_TRUE(s.addItem(burger));
  f.settle();
  EXPECT_EQ(text(screen, "activeTitle"), "Order #1000");
  EXPECT_FALSE(shown(screen, "emptyOrderText"));
  EXPECT_EQ(lineTexts(screen), (QStringList{"1|Burger||OMR 4.000"}));
  // The same burger again raises the quantity of its line from 1 to 2 instead of adding a second
  // line.
  EXPECT_TRUE(s.addItem(burger));
  EXPECT_TRUE(s.addItem(tea));
  f.settle();
  EXPECT_EQ(lineTexts(screen), (QStringList{"2|Burger||OMR 8.000", "1|Tea||OMR 2.000"}));
  EXPECT_EQ(text(screen, "totalAmount"), "OMR 10.000");
  saveAll(f, screen, "customer_display_order");

  // A part payment.
  EXPECT_TRUE(s.addPayment(models::PaymentType::cash, 4));
  f.settle();
  EXPECT_EQ(text(screen, "paidLabel"), "Paid");
  EXPECT_EQ(text(screen, "paidAmount"), "OMR 4.000");
  EXPECT_EQ(text(screen, "balanceLabel"), "Balance due");
  // 10 ordered less 4 paid leaves 6. While something is left the label says "Balance due"; at 0 it
  // becomes "Balance".
  EXPECT_EQ(text(screen, "balanceAmount"), "OMR 6.000");
  EXPECT_FALSE(shown(screen, "thankYouBanner"));

  // The rest: paid in full.
  EXPECT_TRUE(s.addPayment(models::PaymentType::card, 6));
  f.settle();
  EXPECT_EQ(text(screen, "paidAmount"), "OMR 10.000");
  EXPECT_EQ(text(screen, "balanceLabel"), "Balance");
  EXPECT_EQ(text(screen, "balanceAmount"), "OMR 0.000");
  EXPECT_TRUE(shown(screen, "thankYouBanner"));
  EXPECT_EQ(text(screen, "thankYouBanner"), "Thank you");
  saveAll(f, screen, "customer_display_thank_you");

  // Closing the paid ticket ends it as the active ticket: welcome again.
  EXPECT_TRUE(s.updateTicketStatus(s.activeTicket(), models::TicketStatus::closed).ok());
  f.settle();
  EXPECT_FALSE(screen.showsOrder());
}

// A paid order must not change with the menu. The meal is sold and paid at 10 and then made
// cheaper; total, paid amount and balance have to stay as they were.
TEST(CustomerDisplayScreen, BalanceRowsFollowThePaidAmount) {
  ScreenFixture f;
  auto& s = f.store();
  s.updateSettings([](models::PosSettings& p) { p.defaultTaxRate = 0; });
  auto meal = addMenuItem(s, QStringLiteral("Meal"), 10);
  ui::CustomerDisplayScreen screen(f.scope());
  screen.show();
  s.openQuickSale();
  EXPECT_TRUE(s.addItem(meal));
  EXPECT_TRUE(s.addPayment(models::PaymentType::cash, 10));
  // The price changes after the payment: the paid order keeps the price it was sold at.
  store::InMemoryPosStore::MenuItemDetails details;
  // Category and name are taken over from the item, so that the price is what changes.
  details.categoryId = meal->categoryId;
  details.name = meal->name;
  // About 8.333. If the display worked the order out again from the menu, the total would fall
  // below the 10 already paid.
  details.price = 10.0 * 10 / 12;
  s.updateMenuItem(meal, details);
  f.settle();
  EXPECT_EQ(text(screen, "totalAmount"), "OMR 10.000");
  EXPECT_EQ(text(screen, "paidAmount"), "OMR 10.000");
  EXPECT_EQ(text(screen, "balanceLabel"), "Balance");
  EXPECT_EQ(text(screen, "balanceAmount"), "OMR 0.000");
  EXPECT_TRUE(shown(screen, "thankYouBanner"));
}

TEST(CustomerDisplayScreen, LinesShowOptionsGiftsReturnsAndTheNamesInTheCountersLanguage) {
  ScreenFixture f;
  auto& s = f.store();
  s.updateSettings([](models::PosSettings& p) { p.defaultTaxRate = 0; });
  auto juice = addMenuItem(s, QStringLiteral("Juice"), 1.5, QStringLiteral("عصير"));
  // This size is not listed on the juice; it is handed to addItem directly, and its price of 2.25
  // takes the place of the juice's 1.5.
  auto large = std::make_shared<models::MenuItemSizeOption>();
  large->id = QStringLiteral("l");
  large->name = QStringLiteral("Large");
  large->price = 2.25;
  auto cake = addMenuItem(s, QStringLiteral("Cake"), 3);
  ui::CustomerDisplayScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  s.openDriveThruSale();
  EXPECT_TRUE(s.addItem(juice, std::nullopt, large));
  EXPECT_TRUE(s.addItem(cake));
  // The juice without a size does not join the large one but gets its own line. The order
  // therefore holds large juice, cake and plain juice, which is what the indexes 1 and 2 below
  // rely on.
  EXPECT_TRUE(s.addItem(juice));
  EXPECT_TRUE(s.toggleGift(s.activeTicket()->lines[1]));
  EXPECT_TRUE(s.toggleReturn(s.activeTicket()->lines[2]));
  f.settle();
  // The gift keeps its line but costs 0 instead of 3, and the return counts against the guest, so
  // 1.5 becomes -1.500.
  EXPECT_EQ(lineTexts(screen), (QStringList{"1|Juice|Size: Large|OMR 2.250", "1|Cake||OMR 0.000",
                                            "1|Juice||OMR -1.500"}));
  s.updateSettings([](models::PosSettings& p) { p.languageCode = QStringLiteral("ar"); });
  f.settle();
  // The item's name follows the counter's language, while the option text is expected to stay as
  // it was.
  EXPECT_EQ(lineTexts(screen).front(), QStringLiteral("1|عصير|Size: Large|OMR 2.250"));
}

TEST(CustomerDisplayScreen, ACancelledTicketAndAnEmptyEditorShowTheWelcome) {
  ScreenFixture f;
  auto& s = f.store();
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 1);
  ui::CustomerDisplayScreen screen(f.scope());
  screen.show();
  // The ticket is kept in hand because closing or cancelling it ends it as the active ticket, and
  // it then has to be selected again.
  auto ticket = s.openQuickSale();
  EXPECT_TRUE(s.addItem(tea));
  f.settle();
  EXPECT_TRUE(screen.showsOrder());
  // A closed ticket chosen again from the orders list stays on the order face.
  EXPECT_TRUE(s.updateTicketStatus(ticket, models::TicketStatus::closed));
  s.selectTicket(ticket);
  f.settle();
  EXPECT_TRUE(screen.showsOrder());
  // A cancelled ticket chosen again shows the welcome.
  EXPECT_TRUE(s.updateTicketStatus(ticket, models::TicketStatus::cancelled));
  f.settle();
  EXPECT_FALSE(screen.showsOrder());
  s.selectTicket(ticket);
  // Makes sure that the cancelled ticket really is the active one, so the welcome below comes from
  // its status and not from a missing ticket.
  EXPECT_EQ(s.activeTicket(), ticket);
  f.settle();
  EXPECT_FALSE(screen.showsOrder());
  // Open again, the same ticket goes back to the order face, so having been cancelled leaves no
  // trace on the display.
  EXPECT_TRUE(s.updateTicketStatus(ticket, models::TicketStatus::open));
  s.selectTicket(ticket);
  f.settle();
  EXPECT_TRUE(screen.showsOrder());
  s.closeActiveTicketEditor();
  f.settle();
  EXPECT_FALSE(screen.showsOrder());
}

// The pill is built from the order's colour and plate: "#000000" is shown as the word Black, and
// the plate typed as "a12" appears in capitals.
TEST(CustomerDisplayScreen, ShowsTheCarOrTableOfTheOrder) {
  ScreenFixture f;
  auto& s = f.store();
  auto tea = addMenuItem(s, QStringLiteral("Tea"), 1);
  std::vector<models::MenuOrderSelection> cart{{tea, 2, nullptr, std::nullopt}};
  auto guest = s.createQuorvelOrder(QStringLiteral("#000000"), QStringLiteral("a12"), {}, {},
                                    QStringLiteral("a12"), {}, cart, {}, {});
  ui::CustomerDisplayScreen screen(f.scope());
  screen.resize(1366, 768);
  screen.show();
  s.selectTicket(guest);
  f.settle();
  EXPECT_TRUE(shown(screen, "vehiclePill"));
  EXPECT_EQ(text(screen, "vehiclePillText"), "Plate A12 - Black");
  saveAll(f, screen, "customer_display_vehicle");
}

TEST(CustomerDisplayScreen, IsCompactBelow720AndKeepsItsScrollAsLinesGrow) {
  ScreenFixture f;
  auto& s = f.store();
  ui::CustomerDisplayScreen screen(f.scope());
  screen.show();
  // 719 and 720 are the two sides of the limit: 719 is still compact, with a welcome text of 44
  // pixels, and 720 is already wide, with 72.
  for (const auto& [width, compact] : {std::pair{719, true}, std::pair{720, false}}) {
    screen.resize(width, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.isCompact(), compact) << width;
    EXPECT_EQ(f.child<QLabel>(screen, "welcomeText")->font().pixelSize(), compact ? 44 : 72);
  }
  s.openQuickSale();
  // Twelve different items make twelve lines. The same item twelve times would make one line of
  // quantity 12, and nothing would need to scroll.
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(s.addItem(addMenuItem(s, QStringLiteral("Item %1").arg(i), 1)));
  // The rows have to be laid out before the scroll bar's range can be read.
  QCoreApplication::processEvents();
  auto* scroll = f.child<QScrollArea>(screen, "orderLines");
  // Without a range, setValue would be held at 0 and the later check of the position could not
  // succeed.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  scroll->verticalScrollBar()->setValue(40);
  // Kept only to compare the pointer afterwards: the same widget in first place shows that the
  // rows were updated and not built again.
  QWidget* firstRow = screen.findChildren<QWidget*>(QStringLiteral("orderLine")).front();
  EXPECT_TRUE(s.addItem(s.menuItems().front()));  // another item grows a row in place
  QCoreApplication::processEvents();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 40);
  EXPECT_EQ(screen.findChildren<QWidget*>(QStringLiteral("orderLine")).front(), firstRow);
}

}  // namespace
