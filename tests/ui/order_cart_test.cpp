/*
 * Pins down the cart of the ordering screens: how a line's key decides which additions merge,
 * which price a line takes, how lines grow and shrink, and what is handed on as an order's
 * selections. Items are built in memory by the helper below, so no store or widget is involved.
 * The same entries run through each stage, from key and unit price to cart total and selection.
 */
#include "ui/widgets/order_cart.h"

#include <gtest/gtest.h>

#include "models/order_limits.h"

namespace {

// Sizes get the ids s0, s1 and so on in the order given, which the expected keys rely on. Without
// a quorvel price the item has no channel override.
std::shared_ptr<models::MenuItem> item(const char* id, double price,
                                       std::vector<double> sizePrices = {},
                                       std::optional<double> quorvelPrice = std::nullopt) {
  models::MenuItemFields fields;
  fields.id = QString::fromLatin1(id);
  fields.name = QStringLiteral("Item ") + fields.id;
  fields.price = price;
  int n = 0;
  for (double p : sizePrices) {
    auto size = std::make_shared<models::MenuItemSizeOption>();
    size->id = QStringLiteral("s%1").arg(n);
    // The counter moves on here, after the id has used it, so a size's id and name share one
    // number.
    size->name = QStringLiteral("Size %1").arg(n++);
    size->price = p;
    fields.sizeOptions.push_back(size);
  }
  if (quorvelPrice) {
    models::MenuChannelOverride channel;
    channel.priceOverride = quorvelPrice;
    fields.channelOverrides.insert({QStringLiteral("quorvel"), channel});
  }
  return std::make_shared<models::MenuItem>(fields);
}

// A key is item id, size id, typed amount and channel price, joined by bars, with amounts to three
// decimals. An absent part stays empty, so the positions never shift.
TEST(OrderCart, KeysPricesAndNamesOfLines) {
  auto pizza = item("p", 2, {3, 4.5});
  ui::CartEntry plain{pizza};
  EXPECT_EQ(plain.key(), QStringLiteral("p|||"));
  EXPECT_DOUBLE_EQ(plain.unitPrice(), 2);
  ui::CartEntry sized{pizza, pizza->sizeOptions[1]};
  EXPECT_EQ(sized.key(), QStringLiteral("p|s1||"));
  EXPECT_DOUBLE_EQ(sized.unitPrice(), 4.5);
  EXPECT_EQ(sized.displayNameForLanguage(QStringLiteral("en")), QStringLiteral("Item p - Size 1"));
  ui::CartEntry typed{pizza, pizza->sizeOptions[0], 1.25};
  EXPECT_EQ(typed.key(), QStringLiteral("p|s0|1.250|"));
  EXPECT_DOUBLE_EQ(typed.unitPrice(), 1.25);  // a typed amount wins over the size
  EXPECT_EQ(typed.displayNameForLanguage(QStringLiteral("en")),
            QStringLiteral("Item p - Size 0 - Manual 1.250"));
  ui::CartEntry channel{pizza, nullptr, std::nullopt, 2.2};
  EXPECT_EQ(channel.key(), QStringLiteral("p|||2.200"));
  EXPECT_DOUBLE_EQ(channel.unitPrice(), 2.2);
}

TEST(OrderCart, EqualLinesGrowAndRemovalTakesFromTheLineAddedLast) {
  auto pizza = item("p", 2, {3, 4.5});
  auto tea = item("t", 0.3);
  ui::OrderCart cart;
  cart.add({pizza, pizza->sizeOptions[1]});
  cart.add({tea});
  cart.add({pizza, pizza->sizeOptions[0]});
  cart.add({pizza, pizza->sizeOptions[1]});
  // Four additions make three lines: the second Size 1 pizza has the key of the first, "p|s1||",
  // and raises its quantity to 2.
  ASSERT_EQ(cart.entries().size(), 3u);
  EXPECT_EQ(cart.entries()[0].quantity, 2);
  EXPECT_EQ(cart.quantityForItem(QStringLiteral("p")), 3);
  EXPECT_EQ(cart.count(), 4);
  EXPECT_NEAR(cart.total(), 4.5 * 2 + 0.3 + 3, 1e-9);

  cart.removeOne(QStringLiteral("p"));  // the small size, added last, leaves
  ASSERT_EQ(cart.entries().size(), 2u);
  EXPECT_EQ(cart.quantityForItem(QStringLiteral("p")), 2);
  cart.clearItem(QStringLiteral("p"));
  EXPECT_EQ(cart.entries().size(), 1u);
  // An id that is not in the cart is ignored, so the tea stays.
  cart.removeOne(QStringLiteral("nothing"));
  EXPECT_EQ(cart.count(), 1);

  ui::OrderCart big;
  // The last five additions are dropped without an error.
  for (int i = 0; i < models::kMaxOrderQuantity + 5; ++i) big.add({tea});
  EXPECT_EQ(big.count(), models::kMaxOrderQuantity);
}

TEST(OrderCart, SelectionsCarryTheTypedAmountElseTheChannelPrice) {
  auto special = item("s", 1.0, {}, 1.2);
  auto open = item("o", 0);
  ui::OrderCart cart;
  cart.add(ui::directCartEntry(special, QStringLiteral("quorvel")));
  cart.add(ui::directCartEntry(special, QStringLiteral("staffOrders")));  // no price of its own
  cart.add({open, nullptr, 4.0});
  const auto all = cart.selections([](const models::MenuItem&) { return true; });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].manualUnitPrice, 1.2);
  EXPECT_EQ(all[1].manualUnitPrice, std::nullopt);
  EXPECT_EQ(all[2].manualUnitPrice, 4.0);
  // The predicate picks lines by their item, so both lines of "s" go together.
  const auto some =
      cart.selections([](const models::MenuItem& i) { return i.id != QStringLiteral("s"); });
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].item, open);
}

TEST(OrderCart, PriceLabels) {
  models::MenuCategory fixed;
  models::MenuCategory manual;
  manual.fixedPrice = false;
  struct Case {
    std::shared_ptr<models::MenuItem> item;
    const models::MenuCategory* category;
    const char* label;
  };
  // Size prices replace the item's own 9 and are shown lowest first. They are compared as
  // displayed: 1.5004 reads 1.500 and gives one price, while 1.502 gives a range.
  const Case cases[] = {
      {item("a", 1.5), nullptr, "OMR 1.500"},
      {item("a", 1.5), &fixed, "OMR 1.500"},
      {item("a", 1.5), &manual, "Manual amount"},
      {item("a", 1.0, {}, 1.2), nullptr, "OMR 1.200"},  // the channel's price
      {item("a", 9, {2.0, 1.5}), nullptr, "OMR 1.500 - 2.000"},
      {item("a", 9, {1.5, 1.5004}), nullptr, "OMR 1.500"},
      {item("a", 9, {1.5, 1.502}), nullptr, "OMR 1.500 - 1.502"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::menuItemPriceLabel(*c.item, c.category, QStringLiteral("OMR"),
                                     QStringLiteral("quorvel")),
              QString::fromLatin1(c.label));
  }
}

}  // namespace
