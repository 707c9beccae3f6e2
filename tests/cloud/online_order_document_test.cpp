/*
 * Checks the cloud documents that are built from local tickets and menu items. The builders below
 * make one ticket with a normal, a gifted and a returned line, whose amounts are followed from the
 * single lines to the totals and the balance. The second test turns one menu item into its
 * private, guest and delivery copies and checks which fields and which price each carries. The
 * functions under test take their time or clock as an argument and return a map, so no backend is
 * needed.
 */
#include "cloud/online_order_document.h"

#include "cloud_test_support.h"
#include "models/restaurant.h"

namespace cloud::testing {
namespace {

using models::MenuItem;
using models::MenuItemFields;

std::shared_ptr<MenuItem> item(MenuItemFields fields) {
  return std::make_shared<MenuItem>(std::move(fields));
}

std::shared_ptr<models::TicketLine> line(std::shared_ptr<MenuItem> menuItem, int quantity,
                                         double delta = 0) {
  // A delta of zero adds no modifier at all; any other delta becomes one option whose amount is
  // added to the unit price.
  auto l = std::make_shared<models::TicketLine>();
  // The id is read before the next line moves menuItem away; after the move the pointer is null.
  l->id = "line-" + menuItem->id;
  l->item = std::move(menuItem);
  l->quantity = quantity;
  if (delta != 0) {
    auto option = std::make_shared<models::ModifierOption>();
    option->id = "large";
    option->name = "Large";
    option->priceDelta = delta;
    l->modifiers.push_back(option);
  }
  return l;
}

models::PosSettings settings() {
  models::PosSettings s;
  // The spaces here and the doubled and trailing slashes in the path must be gone from the
  // finished document.
  s.firebaseProjectId = " demo-quorvel ";
  s.firestoreRestaurantPath = "restaurants//grill/";
  return s;
}

TEST(OnlineOrderDocument, LinesTotalsAndTheFieldsTheImportReadsBack) {
  models::Ticket t;
  t.id = "t-1";
  t.number = "1001";
  t.branchId = "branch-main";
  t.saleType = models::SaleType::online;
  // A source name of blanks counts as given; only an empty one falls back to the sale type, as the
  // end of this test shows.
  t.onlineSourceName = "   ";
  t.carPlate = " ab 12 ";
  t.carColorHex = "#abcdef";
  t.serviceCharge = 0.5;
  t.discount = 0.25;
  auto burger = item(
      {.id = "burger", .categoryId = "mains", .name = "Burger", .price = 2.0, .taxRate = 0.05});
  auto gift = line(burger, 1);
  gift->gifted = true;
  auto back = line(burger, 2);
  back->returned = true;
  // With a price of 2.0 and 5% tax the lines give 3 x 2.5 = 7.5, then 0 for the gift, then 2 x
  // -2.0 = -4.0 for the return. That makes a subtotal of 3.5 and a tax of 0.375 - 0.2 = 0.175.
  t.lines = {line(burger, 3, 0.5), gift, back};
  auto pay = std::make_shared<models::TicketPayment>();
  pay->id = "p1";
  // The payment of 10 exceeds the total of 3.925, which leaves a balance of -6.075.
  pay->amount = 10;
  t.payments = {pay};

  const ValueMap doc =
      firestoreOrderDocument(t, settings(), core::DateTime::fromFields(2026, 1, 2));
  EXPECT_EQ(doc["projectId"], Value("demo-quorvel"));
  EXPECT_EQ(doc["restaurantPath"], Value("restaurants/grill"));
  EXPECT_EQ(doc["branchPath"], Value("restaurants/grill/branches/branch-main"));
  EXPECT_EQ(doc["source"], Value("   "));  // a blank source name is kept as it is
  EXPECT_EQ(doc["customer"]["customerId"], Value(nullptr));
  // The plate loses its outer spaces and is put in capitals, but the space inside it stays.
  EXPECT_EQ(doc["vehicle"]["plate"], Value("AB 12"));
  EXPECT_EQ(doc["vehicle"]["colorHex"], Value("#ABCDEF"));
  EXPECT_EQ(doc["eInvoice"]["issuedAt"], Value(nullptr));

  const ValueList& items = doc["items"].toList();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["unitPrice"], Value(2.5));
  EXPECT_EQ(items[0]["subtotal"], Value(7.5));
  EXPECT_EQ(items[1]["unitPrice"], Value(2.0));  // gifted: price kept, nothing charged
  EXPECT_EQ(items[1]["subtotal"], Value(0.0));
  EXPECT_EQ(items[1]["tax"], Value(0.0));
  EXPECT_EQ(items[2]["subtotal"], Value(-4.0));
  // Tax follows the sign of the line, -4.0 x 0.05. The comparison allows for rounding, as an exact
  // one on a computed fraction could fail.
  EXPECT_DOUBLE_EQ(items[2]["tax"].toDouble(), -0.2);

  const Value& totals = doc["totals"];
  EXPECT_DOUBLE_EQ(totals["subtotal"].toDouble(), 3.5);
  // The service charge is added and the discount taken off after tax, and neither changes the tax:
  // 3.5 + 0.175 + 0.5 - 0.25 = 3.925.
  EXPECT_DOUBLE_EQ(totals["total"].toDouble(), 3.5 + 0.175 + 0.5 - 0.25);
  EXPECT_LT(totals["balance"].toDouble(), 0);  // overpaid
  EXPECT_EQ(doc["kitchen"]["sent"], Value(false));

  t.onlineSourceName.clear();
  // The fallback is a lower-case code with underscores between words, as the next two sale types
  // show.
  EXPECT_EQ(orderSource(t), "online");
  t.saleType = models::SaleType::driveThru;
  EXPECT_EQ(orderSource(t), "drive_thru");
  t.saleType = models::SaleType::staffOrders;
  EXPECT_EQ(orderSource(t), "staff_orders");
}

TEST(MenuItemDocuments, GuestAndDeliveryCopies) {
  core::FixedClock clock(core::DateTime::fromFields(2026, 3, 4, 12, 0));
  MenuItemFields f{.id = "tea",
                   .categoryId = "drinks",
                   .name = "Tea",
                   .price = 1.0,
                   .cost = 0.2,
                   .localImagePath = "  https://img.test/tea.jpg "};
  // Each channel can have a price of its own: the guest copy looks at the first of these, the
  // delivery copy at the second.
  f.channelOverrides["quorvel"] = models::MenuChannelOverride{.priceOverride = 0.0001};
  f.channelOverrides["delivery"] = models::MenuChannelOverride{.priceOverride = 1.4};
  const auto tea = item(f);

  const ValueMap priv = firestoreMenuItemDocument(*tea, clock);
  EXPECT_EQ(priv["cost"], Value(0.2));
  EXPECT_EQ(priv["sharedAcrossBranches"], Value(true));
  EXPECT_EQ(priv["imageStorage"], Value("externalOrLocalPath"));
  // The image path is trimmed, and a web address gets the same storage label as a local path
  // would.
  EXPECT_EQ(priv["imageSource"], Value("https://img.test/tea.jpg"));

  const ValueMap guest = firestorePublicMenuItemDocument(*tea, QString("  "), clock);
  EXPECT_EQ(guest["categoryName"], Value("drinks"));  // blank name: the id
  EXPECT_EQ(guest["price"], Value(1.0));              // a price of 0.0001 counts as none
  // The cost is present in the private copy above, so these checks show that the guest copy leaves
  // such fields out on its own account.
  EXPECT_FALSE(guest.contains("cost"));
  EXPECT_FALSE(guest.contains("ingredients"));
  EXPECT_FALSE(guest.contains("modifierGroupIds"));

  auto partner = std::make_shared<models::ApiIntegration>();
  partner->id = "i1";
  partner->provider = "Talabat";
  partner->priceMarkupPercent = 10;
  // A copy of the partner that differs only in being inactive, so the missing provider entry can
  // have no other reason.
  auto off = std::make_shared<models::ApiIntegration>(*partner);
  off->active = false;
  const ValueMap none = firestoreDeliveryMenuItemDocument(*tea, {off}, QString("Drinks"), clock);
  // Without an active integration the price is the delivery override itself, with no markup.
  EXPECT_EQ(none["price"], Value(1.4));
  EXPECT_EQ(none["delivery"]["providerCount"], Value(0));
  EXPECT_TRUE(none["delivery"]["providers"].toMap().empty());

  auto twin = std::make_shared<models::ApiIntegration>(*partner);
  twin->id = "i2";
  const ValueMap two =
      firestoreDeliveryMenuItemDocument(*tea, {partner, twin}, QString("Drinks"), clock);
  EXPECT_EQ(two["channel"], Value("delivery"));
  // The count is of active integrations, not of entries in the provider map, so two integrations
  // of one provider give 2 here and a single entry below.
  EXPECT_EQ(two["delivery"]["providerCount"], Value(2));
  const ValueMap& providers = two["delivery"]["providers"].toMap();
  ASSERT_EQ(providers.size(), 1u);  // one provider key: the later integration's entry
  EXPECT_EQ(providers["talabat"]["integrationId"], Value("i2"));
  // The markup applies to the delivery override and not to the base price: 1.4 x 1.10 = 1.54. The
  // key is the provider name in lower case.
  EXPECT_DOUBLE_EQ(providers["talabat"]["price"].toDouble(), 1.54);
}

}  // namespace
}  // namespace cloud::testing
