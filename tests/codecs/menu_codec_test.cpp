/*
 * Pins down the JSON form of menu items, channel overrides, rider prices, categories and modifier
 * groups. Writing is strict: the compact text is compared whole, so key order and number format
 * count. Reading is lenient: a missing key or a value of the wrong type gives a default or an
 * older key's value instead of an error. Some clean-up happens in the item and not in the list
 * readers, so several tests read the same kind of data both directly and through an item.
 */
#include "codecs/menu_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "codec_test_support.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_text.h"

namespace codecs {
namespace {

using core::Json;

using testing::fixedClock;
using testing::j;

// The text must be valid JSON, since j dereferences the parse result without looking at it. Values
// of the wrong type are fine and are what many tests pass in.
std::shared_ptr<models::MenuItem> readItem(const char* text) {
  return menuItemFromJson(j(text), fixedClock());
}

// The two channel overrides fill different fields: the first sets the switch and the price, the
// second the sync data. Together they show both the filled and the null form of priceOverride and
// lastSyncedAt. The rider's providerKey is given as "Talabat" to show that it changes on writing.
models::MenuItem fullItem() {
  return models::MenuItem(
      models::MenuItemFields{
          .id = "menu-1",
          .categoryId = "cat-drinks",
          .name = "Tea",
          .nameAr = u8"شاي",
          .description = "Hot tea",
          .descriptionAr = u8"شاي ساخن",
          .price = 1.5,
          .cost = 1,
          .localImagePath = "images/tea.png",
          .ingredients = {std::make_shared<models::MenuIngredient>(models::MenuIngredient{
              .inventoryItemId = "inv-1", .name = "Leaves", .quantity = 0.01, .unitCost = 20})},
          .taxRate = 0.05,
          .modifierGroupIds = {"mod-sugar"},
          .sizeOptions = {std::make_shared<models::MenuItemSizeOption>(
              models::MenuItemSizeOption{.id = "size-l", .name = "Large", .price = 2})},
          .available = false,
          .externalOrderingEnabled = true,
          .externalOrderingWeekdays = {1, 5},
          .externalOrderingStartTime = "8:00",
          .externalOrderingEndTime = "23:30",
          .channelOverrides = {{"quorvel", models::MenuChannelOverride{.enabled = false,
                                                                       .priceOverride = 1.75}},
                               {"Talabat",
                                models::MenuChannelOverride{
                                    .externalItemId = "T-9",
                                    .syncStatus = "synced",
                                    .lastSyncedAt =
                                        core::DateTime::fromFields(2025, 3, 1, 9, 0, 0, 5, 7),
                                    .lastError = "late"}}},
          .deliveryRiderPrices = {std::make_shared<models::DeliveryRiderPrice>(
              models::DeliveryRiderPrice{.id = "rider-1",
                                         .riderName = "Talabat Rider",
                                         .providerKey = "Talabat",
                                         .priceOverride = 1.9,
                                         .externalItemId = "TB-1"})},
          .branchIds = {"branch-main", "branch-2"},
      },
      fixedClock());
}

TEST(MenuItemCodec, WritesEveryKeyInOrderAndReadsItBack) {
  // Amounts are written as doubles, so a cost of 1 becomes 1.0, while weekdays stay whole numbers.
  // The time's 5 milliseconds and 7 microseconds become .005007. The rider's providerKey is
  // lowered to "talabat", but the channel key "Talabat" keeps its capital, and "8:00" is not
  // padded.
  const QString expected = QString::fromUtf8(
      u8R"({"id":"menu-1","categoryId":"cat-drinks","name":"Tea","nameAr":"شاي",)"
      u8R"("description":"Hot tea","descriptionAr":"شاي ساخن","price":1.5,"cost":1.0,)"
      u8R"("localImagePath":"images/tea.png",)"
      u8R"("ingredients":[{"inventoryItemId":"inv-1","name":"Leaves","quantity":0.01,"unitCost":20.0}],)"
      u8R"("sizeOptions":[{"id":"size-l","name":"Large","price":2.0}],"taxRate":0.05,)"
      u8R"("modifierGroupIds":["mod-sugar"],"available":false,"externalOrderingEnabled":true,)"
      u8R"("externalOrderingWeekdays":[1,5],"externalOrderingStartTime":"8:00",)"
      u8R"("externalOrderingEndTime":"23:30","channelOverrides":{)"
      u8R"("quorvel":{"enabled":false,"priceOverride":1.75,"externalItemId":"","syncStatus":"",)"
      u8R"("lastSyncedAt":null,"lastError":""},)"
      u8R"("Talabat":{"enabled":true,"priceOverride":null,"externalItemId":"T-9",)"
      u8R"("syncStatus":"synced","lastSyncedAt":"2025-03-01T09:00:00.005007","lastError":"late"}},)"
      u8R"("deliveryRiderPrices":[{"id":"rider-1","riderName":"Talabat Rider",)"
      u8R"("providerKey":"talabat","priceOverride":1.9,"externalItemId":"TB-1"}],)"
      u8R"("branchIds":["branch-main","branch-2"]})");
  const Json written = menuItemToJson(fullItem());
  EXPECT_EQ(core::compactJson(written), expected);

  // Reading the text back gives the same item: written again, the text is unchanged.
  const auto reread = menuItemFromJson(written, fixedClock());
  EXPECT_EQ(core::compactJson(menuItemToJson(*reread)), expected);
  EXPECT_EQ(reread->nameAr, QString::fromUtf8(u8"شاي"));
  ASSERT_EQ(reread->sizeOptions.size(), 1u);
  EXPECT_DOUBLE_EQ(reread->sizeOptions[0]->price, 2.0);
  EXPECT_EQ(reread->channelOverrides.at("quorvel").priceOverride, 1.75);
  EXPECT_TRUE(reread->branchIds.contains("branch-2"));
}

// A root that is not an object, such as 5 or [1], reads just like {}. The defaults are not all
// zero or empty: taxRate is 0.05, and available and externalOrderingEnabled are true. An item
// without an id keeps the empty one, unlike a rider price, which is given an id.
TEST(MenuItemCodec, EmptyObjectReadsEveryDefault) {
  for (const char* text : {"{}", "5", "null", "[1]"}) {
    SCOPED_TRACE(text);
    const auto item = readItem(text);
    EXPECT_EQ(core::compactJson(menuItemToJson(*item)),
              R"({"id":"","categoryId":"","name":"","nameAr":"","description":"",)"
              R"("descriptionAr":"","price":0.0,"cost":0.0,"localImagePath":"","ingredients":[],)"
              R"("sizeOptions":[],"taxRate":0.05,"modifierGroupIds":[],"available":true,)"
              R"("externalOrderingEnabled":true,"externalOrderingWeekdays":[],)"
              R"("externalOrderingStartTime":"","externalOrderingEndTime":"",)"
              R"("channelOverrides":{},"deliveryRiderPrices":[],"branchIds":[]})");
  }
}

// The fallback depends on the type and not on the content: the first key holding a string wins,
// even an empty one, and a number is passed over. With descriptionEn set to 1 the reader goes on
// to description_en and gets "F". Texts are not trimmed, so " D " keeps its blanks.
TEST(MenuItemCodec, OlderNameKeysAreFallbacks) {
  const struct {
    const char* json;
    QString name, nameAr, description, descriptionAr;
  } cases[] = {
      {R"({"nameEn":"Tea","name_ar":"A"})", "Tea", "A", "", ""},
      {R"({"name":"","nameEn":"Tea"})", "", "", "", ""},  // name wins even when empty
      {R"({"name":5,"nameEn":"Tea","nameAr":"B","name_ar":"A"})", "Tea", "B", "", ""},
      {R"({"descriptionEn":"E","description_en":"F","description_ar":"G"})", "", "", "E", "G"},
      {R"({"descriptionEn":1,"description_en":"F","descriptionAr":"H","description_ar":"G"})", "",
       "", "F", "H"},
      {R"({"description":" D ","descriptionEn":"E"})", "", "", " D ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto item = readItem(c.json);
    EXPECT_EQ(item->name, c.name);
    EXPECT_EQ(item->nameAr, c.nameAr);
    EXPECT_EQ(item->description, c.description);
    EXPECT_EQ(item->descriptionAr, c.descriptionAr);
  }
  // The older keys are never written.
  const QString written = core::compactJson(menuItemToJson(*readItem(R"({"nameEn":"Tea"})")));
  EXPECT_FALSE(written.contains("nameEn"));
}

TEST(MenuItemCodec, NumbersListsAndFilters) {
  // A missing rate becomes 0.05, but a stored 0 must stay 0, or untaxed items would gain tax when
  // read. Numbers stored as text are accepted as well.
  EXPECT_DOUBLE_EQ(readItem("{}")->taxRate, 0.05);
  EXPECT_DOUBLE_EQ(readItem(R"({"taxRate":0})")->taxRate, 0.0);
  EXPECT_DOUBLE_EQ(readItem(R"({"taxRate":"0.1","price":"2.5"})")->taxRate, 0.1);
  EXPECT_DOUBLE_EQ(readItem(R"({"price":"2.5"})")->price, 2.5);
  // Traced through the list: 0 is dropped, "3" is read as 3, 9 is kept, "x" is dropped and 2.5 is
  // cut to 2.
  EXPECT_EQ(readItem(R"({"externalOrderingWeekdays":[0,"3",9,"x",2.5]})")->externalOrderingWeekdays,
            (std::vector<int>{3, 9, 2}));
  // A text in place of the list is not split at its commas; it gives no weekdays.
  EXPECT_TRUE(readItem(R"({"externalOrderingWeekdays":"1,2"})")->externalOrderingWeekdays.empty());
  // Ids, unlike names, accept a number and turn it into text, so 1 becomes "1".
  EXPECT_EQ(readItem(R"({"modifierGroupIds":["a",1]})")->modifierGroupIds, (QStringList{"a", "1"}));

  // Repeated branches collapse to one, and the order of first appearance is kept, not sorted: b2
  // stays before b1.
  const auto branches = readItem(R"({"branchIds":["b2","b1","b2"]})")->branchIds;
  EXPECT_EQ(QStringList(branches.begin(), branches.end()), (QStringList{"b2", "b1"}));

  const auto sized = readItem(R"({"sizeOptions":[{"id":"  ","price":1},{"id":"s","name":"S"},3]})");
  ASSERT_EQ(sized->sizeOptions.size(), 1u);  // blank id and the non-object (empty id) dropped
  EXPECT_EQ(sized->sizeOptions[0]->id, "s");
  EXPECT_DOUBLE_EQ(sized->sizeOptions[0]->price, 0.0);

  const auto recipe = readItem(R"({"ingredients":[{},7]})");
  ASSERT_EQ(recipe->ingredients.size(), 2u);  // recipe lines are never dropped
  EXPECT_EQ(core::compactJson(menuIngredientToJson(*recipe->ingredients[1])),
            R"({"inventoryItemId":"","name":"","quantity":0.0,"unitCost":0.0})");
  // An object where a list belongs gives no entries; its values are not taken as recipe lines.
  EXPECT_TRUE(readItem(R"({"ingredients":{"a":1}})")->ingredients.empty());
}

// "Customer Menu" and "customer" both become quorvel, "waiter" becomes staffOrders, the empty key
// becomes delivery, and "POS" disappears with its price.
TEST(MenuChannelOverridesCodec, KeysAreNormalisedAndPosDropped) {
  const auto channels = menuChannelOverridesFromJson(
      j(R"({"POS":{"priceOverride":3},"Customer Menu":{"priceOverride":2},)"
        R"("waiter":{"enabled":false},"customer":{"priceOverride":4},"":{"priceOverride":1}})"));
  QStringList keys;
  for (const auto& [key, value] : channels) keys.push_back(key);
  // Keys stand in the order they first appeared. The later "customer" entry changes the price from
  // 2 to 4 but leaves quorvel in first place.
  EXPECT_EQ(keys, (QStringList{"quorvel", "staffOrders", "delivery"}));
  // A later entry of the same key replaces the earlier one.
  EXPECT_EQ(channels.at("quorvel").priceOverride, 4.0);
  EXPECT_FALSE(channels.at("staffOrders").enabled);

  EXPECT_TRUE(menuChannelOverridesFromJson(j("[1,2]")).empty());
  // A value that is not an object reads as the default setting (and the item then drops it).
  const auto odd = menuChannelOverridesFromJson(j(R"({"Talabat":5})"));
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_TRUE(odd.at("Talabat").isDefault());
  EXPECT_TRUE(readItem(R"({"channelOverrides":{"Talabat":5}})")->channelOverrides.empty());
}

// An override counts only when it is above zero; 0, -1, null, a missing key and unreadable text
// all mean that the channel has no price of its own. A caller therefore cannot use 0 to make an
// item free on one channel.
TEST(MenuChannelOverridesCodec, PriceOverrideAndDefaults) {
  const struct {
    const char* json;
    std::optional<double> price;
  } cases[] = {
      {R"({"priceOverride":0})", std::nullopt},
      {R"({"priceOverride":-1})", std::nullopt},
      {R"({"priceOverride":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"priceOverride":"x"})", std::nullopt},
      {R"({"priceOverride":"2.5"})", 2.5},
      {R"({"priceOverride":3})", 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(menuChannelOverrideFromJson(j(c.json)).priceOverride, c.price);
  }
  // The text "false" is not a boolean, so enabled keeps its default of true. An empty time reads
  // as no time, and the number 7 is not taken as an error text.
  const auto setting =
      menuChannelOverrideFromJson(j(R"({"enabled":"false","lastSyncedAt":"","lastError":7})"));
  EXPECT_TRUE(setting.enabled);
  EXPECT_FALSE(setting.lastSyncedAt.has_value());
  EXPECT_EQ(setting.lastError, "");
}

// The name is looked for in riderName, then name, then displayName, and the provider in
// providerKey before provider. An entry with neither a name nor a provider is dropped.
TEST(DeliveryRiderPricesCodec, NameFallbacksAndValidity) {
  const auto prices = deliveryRiderPricesFromJson(
      j(R"([{"displayName":"Rider A"},{"riderName":" ","providerKey":" "},)"
        R"({"name":"N","displayName":"D","provider":"Talabat","priceOverride":0},)"
        R"({"riderName":5,"providerKey":"keeta","provider":"other","priceOverride":"1.5"},"x"])"));
  // Five entries go in and three remain: the one with two blank texts and the bare "x" are gone,
  // so prices[1] is the third entry and prices[2] the fourth. The fourth survives without a name
  // because it has the provider "keeta".
  ASSERT_EQ(prices.size(), 3u);
  EXPECT_EQ(prices[0]->riderName, "Rider A");
  EXPECT_EQ(prices[1]->riderName, "N");
  // The list reader keeps the provider as stored; it is put in lower case later, on writing.
  EXPECT_EQ(prices[1]->providerKey, "Talabat");
  EXPECT_FALSE(prices[1]->priceOverride.has_value());
  EXPECT_EQ(prices[2]->riderName, "");
  EXPECT_EQ(prices[2]->providerKey, "keeta");
  EXPECT_EQ(prices[2]->priceOverride, 1.5);
  EXPECT_TRUE(deliveryRiderPricesFromJson(j(R"({"a":{"riderName":"R"}})")).empty());

  // The item gives ids to prices stored without one and writes the normalised provider.
  const auto item = readItem(R"({"deliveryRiderPrices":[{"riderName":"Talabat"}]})");
  ASSERT_EQ(item->deliveryRiderPrices.size(), 1u);
  EXPECT_FALSE(item->deliveryRiderPrices[0]->id.isEmpty());
  // With a blank providerKey the writer derives one from the name by lowering it and removing the
  // blank: "Talabat Express" gives "talabatexpress".
  EXPECT_EQ(core::compactJson(deliveryRiderPriceToJson(models::DeliveryRiderPrice{
                .id = "d1", .riderName = "Talabat Express", .providerKey = " "})),
            R"({"id":"d1","riderName":"Talabat Express","providerKey":"talabatexpress",)"
            R"("priceOverride":null,"externalItemId":""})");
}

TEST(CategoryAndModifierCodecs, RoundTripAndDefaults) {
  const models::MenuCategory category{
      .id = "cat-1", .name = "Drinks", .color = 0xFF0EA5E9, .fixedPrice = false};
  // The colour is written as an unsigned decimal number: 0xFF0EA5E9 is 4279150057, which would not
  // fit a signed 32-bit integer.
  const QString categoryText =
      R"({"id":"cat-1","name":"Drinks","color":4279150057,"fixedPrice":false})";
  EXPECT_EQ(core::compactJson(categoryToJson(category)), categoryText);
  EXPECT_EQ(core::compactJson(categoryToJson(*categoryFromJson(categoryToJson(category)))),
            categoryText);

  // The default 4284773515 is 0xFF64748B. A negative number is read as the same 32 bits:
  // 4294967296 - 10193781 = 4284773515. The largest accepted value is 4294967295; one more no
  // longer fits 32 bits and gives the default.
  const struct {
    const char* json;
    std::uint32_t color;
  } colors[] = {
      {"{}", 4284773515u},
      {R"({"color":"x"})", 4284773515u},
      {R"({"color":"4279150057"})", 4279150057u},
      {R"({"color":-10193781})", 0xFF64748Bu},  // the same bits as a signed 32-bit number
      {R"({"color":4294967296})", 4284773515u},
      {R"({"color":4294967295})", 0xFFFFFFFFu},
  };
  for (const auto& c : colors) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(categoryFromJson(j(c.json))->color, c.color);
  }
  EXPECT_TRUE(categoryFromJson(j("{}"))->fixedPrice);
  // The number 0 is not read as false, so fixedPrice keeps its default of true.
  EXPECT_TRUE(categoryFromJson(j(R"({"fixedPrice":0})"))->fixedPrice);

  models::ModifierGroup group{.id = "mod-1", .name = "Sugar"};
  group.options.push_back(std::make_shared<models::ModifierOption>(
      models::ModifierOption{.id = "opt-1", .name = "Extra", .priceDelta = 0.1}));
  group.options.push_back(std::make_shared<models::ModifierOption>(
      models::ModifierOption{.id = "opt-2", .name = "None", .priceDelta = 0}));
  const QString groupText =
      R"({"id":"mod-1","name":"Sugar","options":[{"id":"opt-1","name":"Extra","priceDelta":0.1},)"
      R"({"id":"opt-2","name":"None","priceDelta":0.0}]})";
  EXPECT_EQ(core::compactJson(modifierGroupToJson(group)), groupText);
  EXPECT_EQ(core::compactJson(
                modifierGroupToJson(*modifierGroupFromJson(j(groupText.toUtf8().constData())))),
            groupText);

  // A null option is kept as a default one, so the second option stays at index 1. Unlike a price
  // override, a priceDelta may be negative, which lets an option lower the price.
  const auto odd = modifierGroupFromJson(j(R"({"options":[null,{"priceDelta":"-0.5"}]})"));
  ASSERT_EQ(odd->options.size(), 2u);
  EXPECT_DOUBLE_EQ(odd->options[1]->priceDelta, -0.5);
  EXPECT_TRUE(modifierGroupFromJson(j(R"({"options":"x"})"))->options.empty());
}

}  // namespace
}  // namespace codecs
