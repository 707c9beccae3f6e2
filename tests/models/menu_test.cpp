/*
 * Checks how menu items are priced and offered per sales channel, delivery provider, branch and
 * time of day. Free-text channel and provider names are first reduced to keys, and the overrides
 * and rider prices held under those keys then decide the price and whether an item can be ordered.
 * The MenuItem constructor normalises the overrides and rider prices it is given, so several tests
 * set these fields afterwards to reach the rules applied at lookup. Time comes from a FixedClock,
 * which keeps weekday and window results repeatable. Many tests are tables walked by one loop that
 * prints the input or a short label on failure.
 */
#include "models/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/date_time.h"
#include "models/api_integration.h"
#include "models/menu_internal.h"

namespace models {
namespace {

// 2024-03-04 is a Monday; times are local.
core::FixedClock clockAt(int day, int hour, int minute) {
  // Year and month stay fixed, since the availability rules tested here depend on weekday and time
  // of day; day 8 is then a Friday and day 9 the Saturday after it.
  return core::FixedClock(core::DateTime::fromFields(2024, 3, day, hour, minute));
}

// Has no overrides, rider prices, branches, weekdays or time window, so a test sets just the
// fields it is about. The price of 1.5 is the fallback that later price expectations come back to.
MenuItem plainItem() {
  return MenuItem(MenuItemFields{
      .id = "menu-1", .categoryId = "cat-food", .name = "Tea", .price = 1.5, .taxRate = 0.05});
}

// Aliases are compared without regard to case, spaces and punctuation, so "Staff Orders" and
// "staff_order" meet in one key. Blank text counts as delivery, and a leading byte order mark is
// trimmed like a space.
TEST(MenuChannelKey, AliasesAndOwnKeys) {
  const struct {
    QString text;
    QString key;
  } cases[] = {
      {"  Windows POS  ", "pos"},
      {"pos", "pos"},
      {"window-pos", "pos"},
      {"customer-menu", "quorvel"},
      {"Quorvel", "quorvel"},
      {"Waiter", "staffOrders"},
      {"Staff Orders", "staffOrders"},
      {"staff_order", "staffOrders"},
      {"ONLINE", "delivery"},
      {"Delivery/API", "delivery"},
      {"api", "delivery"},
      {"", "delivery"},
      {" \t ", "delivery"},
      {QString(QChar(0xFEFF)) + "pos", "pos"},
      // Not an alias: the trimmed text keeps its case and punctuation.
      {"  Talabat Express!  ", "Talabat Express!"},
      // Only punctuation: the comparison key is empty, but the text is not.
      {" !!! ", "!!!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeMenuChannelKey(c.text), c.key) << c.text.toStdString();
  }
}

// Labels accept the same loose spellings as keys: "waiter" resolves to staffOrders and shows as
// "Staff Orders". A name that is no alias is its own label once trimmed.
TEST(MenuChannelKey, Labels) {
  const struct {
    QString text;
    QString label;
  } cases[] = {
      {"pos", "Windows POS"},   {" customer ", "Quorvel"},  {"waiter", "Staff Orders"},
      {" Talabat ", "Talabat"}, {"online", "Delivery/API"}, {"", "Delivery/API"},
      {"   ", "Delivery/API"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menuChannelLabel(c.text), c.label) << c.text.toStdString();
  }
}

// Provider keys are lower-cased and lose spaces and punctuation, except "_" and "-": " My_Rider-2
// Fast! " becomes "my_rider-2fast". Names of the general delivery channel, and text with nothing
// left after this, become "generic".
TEST(DeliveryProviderKey, Normalisation) {
  const struct {
    QString text;
    QString key;
  } cases[] = {
      {"API", "generic"},
      {" ", "generic"},
      {"", "generic"},
      {"Online", "generic"},
      {"Delivery API", "generic"},
      {"!!!", "generic"},
      {" My_Rider-2 Fast! ", "my_rider-2fast"},
      {"Jahez-KSA", "jahez-ksa"},
      {"Talabat", "talabat"},
      // "_" is kept here, so this is no alias of the general channel.
      {"delivery_api", "delivery_api"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeDeliveryProviderKey(c.text), c.key) << c.text.toStdString();
  }
}

// The result is hours times 60 plus minutes, so "9:30" gives 9 * 60 + 30 = 570. The hour may have
// one or two digits, the minutes need exactly two, and the range ends at 23:59, or 1439.
// Surrounding spaces are accepted, trailing text is not.
TEST(MenuItemTime, ToMinutes) {
  const struct {
    QString text;
    // No value means the text was rejected, which keeps it distinct from midnight, a valid 0.
    std::optional<int> minutes;
  } cases[] = {
      {"9:30", 570},
      {"09:30", 570},
      {" 22:00 ", 1320},
      {"0:00", 0},
      {"23:59", 1439},
      {"24:00", std::nullopt},
      {"29:00", std::nullopt},
      {"9:5", std::nullopt},
      {"9:60", std::nullopt},
      {"009:30", std::nullopt},
      {"9:30pm", std::nullopt},
      {"9.30", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      // Only ASCII digits count.
      {QString::fromUtf16(u"\u0669:\u0663\u0660"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_menuItemTimeToMinutes(c.text), c.minutes) << c.text.toStdString();
  }
}

// The code must start with the language, so "far" is refused although it contains "ar"; case,
// outer spaces and a region suffix do not matter.
TEST(MenuLanguage, ArabicCodesAndNames) {
  EXPECT_TRUE(isArabicLanguage(" AR "));
  EXPECT_TRUE(isArabicLanguage("ar-OM"));
  EXPECT_FALSE(isArabicLanguage("en"));
  EXPECT_FALSE(isArabicLanguage("far"));
  EXPECT_FALSE(isArabicLanguage(""));

  MenuItem item = plainItem();
  item.name = "  Tea ";
  // Spaces alone count as no Arabic name, so asking for Arabic must fall back to the general name
  // instead of showing a blank one.
  item.nameAr = "   ";
  item.description = " Hot ";
  item.descriptionAr = QString::fromUtf16(u" \u062D\u0627\u0631 ");
  EXPECT_EQ(item.nameForLanguage("ar"), "Tea");
  EXPECT_EQ(item.nameForLanguage("en"), "Tea");
  // A regional code in mixed case still selects the Arabic text, and the result comes back trimmed
  // although the field holds outer spaces.
  EXPECT_EQ(item.descriptionForLanguage("AR-om"), QString::fromUtf16(u"\u062D\u0627\u0631"));
  EXPECT_EQ(item.descriptionForLanguage("en"), "Hot");
}

// An override is default when it says nothing that differs from having none. A price counts from
// just above 0.0001, so 0.0001 is still default and 0.00011 is not; texts of blanks count as
// empty.
TEST(MenuChannelOverride, IsDefault) {
  const auto at = core::DateTime::fromFields(2024, 3, 4, 9, 0);
  const struct {
    const char* what;
    MenuChannelOverride value;
    bool isDefault;
  } cases[] = {
      {"fresh", {}, true},
      {"blank texts", {.externalItemId = "  ", .syncStatus = " ", .lastError = "\t"}, true},
      {"price at the threshold", {.priceOverride = 0.0001}, true},
      {"price above the threshold", {.priceOverride = 0.00011}, false},
      {"disabled", {.enabled = false}, false},
      {"external id", {.externalItemId = "x"}, false},
      {"sync status", {.syncStatus = "ok"}, false},
      {"error", {.lastError = "e"}, false},
      {"synced", {.lastSyncedAt = at}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.isDefault(), c.isDefault) << c.what;
  }
}

TEST(MenuChannelOverrides, NormalisedKeysAndValues) {
  // POS is dropped; staff and waiter share a key, the later one wins at the first position.
  MenuChannelOverrides given;
  // The map keeps insertion order, and the checks below rely on it: sorted by name, "Talabat"
  // would come before "quorvel".
  given["quorvel"] = {.enabled = false};
  given["POS"] = {.priceOverride = 9.0};
  given["staff"] = {.priceOverride = 1.0};
  given["waiter"] = {.priceOverride = 2.0, .externalItemId = " ext-7 "};
  // The price is too small to count and is cleared, but the entry survives because its sync
  // status, once trimmed, still makes it differ from the default.
  given[" Talabat "] = {.priceOverride = 0.00005, .syncStatus = " synced "};
  const MenuChannelOverrides result = _normalizedMenuChannelOverrides(given);

  // Stops the test on a wrong size, because the iterator below would otherwise run past the end.
  ASSERT_EQ(result.size(), 3u);
  auto it = result.begin();
  EXPECT_EQ(it->first, "quorvel");
  EXPECT_FALSE(it->second.enabled);
  ++it;
  EXPECT_EQ(it->first, "staffOrders");
  EXPECT_EQ(it->second.priceOverride, 2.0);
  EXPECT_EQ(it->second.externalItemId, "ext-7");
  ++it;
  EXPECT_EQ(it->first, "Talabat");
  EXPECT_EQ(it->second.priceOverride, std::nullopt);
  EXPECT_EQ(it->second.syncStatus, "synced");
  EXPECT_EQ(given.size(), 5u);  // the input is left as it was
}

TEST(MenuChannelOverrides, LaterDefaultDoesNotRemoveEarlierEntry) {
  MenuChannelOverrides given;
  given["staff"] = {.priceOverride = 1.0};
  given["waiter"] = {};
  const MenuChannelOverrides result = _normalizedMenuChannelOverrides(given);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.at("staffOrders").priceOverride, 1.0);
}

TEST(DeliveryRiderPrices, Normalisation) {
  // The microsecond value reappears in generated ids, so it has to be fixed for the expected ids
  // to be known.
  core::FixedClock clock(core::DateTime::fromMicrosecondsSinceEpoch(1700000000123456));
  const DeliveryRiderPrices given = {
      std::make_shared<DeliveryRiderPrice>(
          DeliveryRiderPrice{.riderName = "  ", .providerKey = " "}),
      nullptr,
      std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{.id = "  ",
                                                              .riderName = " Talabat ",
                                                              .providerKey = "",
                                                              .priceOverride = 3.0,
                                                              .externalItemId = " t-1 "}),
      // Same provider as the one before: the first wins.
      std::make_shared<DeliveryRiderPrice>(
          DeliveryRiderPrice{.id = "r2", .providerKey = "TALABAT", .priceOverride = 4.0}),
      std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{
          .id = " r3 ", .riderName = "API", .providerKey = "", .priceOverride = 0.0001}),
      std::make_shared<DeliveryRiderPrice>(
          DeliveryRiderPrice{.riderName = "Jahez", .providerKey = "Jahez-KSA!"}),
  };
  // Of six inputs three remain: the entry with neither name nor provider, the null pointer and the
  // second Talabat entry are dropped.
  const DeliveryRiderPrices result = _normalizedDeliveryRiderPrices(given, clock);

  ASSERT_EQ(result.size(), 3u);
  // A blank id is replaced by "delivery-", the clock's microseconds and the position in the
  // result. This entry is third in the input but first in the output, hence the suffix 0.
  EXPECT_EQ(result[0]->id, "delivery-1700000000123456-0");
  EXPECT_EQ(result[0]->riderName, "Talabat");
  // The provider key was blank, so it is derived from the rider name.
  EXPECT_EQ(result[0]->providerKey, "talabat");
  EXPECT_EQ(result[0]->priceOverride, 3.0);
  EXPECT_EQ(result[0]->externalItemId, "t-1");
  EXPECT_EQ(result[1]->id, "r3");
  EXPECT_EQ(result[1]->providerKey, "generic");
  // A price of exactly 0.0001 is treated as not set, yet the entry itself is kept, unlike a
  // default channel override.
  EXPECT_EQ(result[1]->priceOverride, std::nullopt);
  EXPECT_EQ(result[2]->id, "delivery-1700000000123456-2");
  // An explicit provider key takes precedence over the rider name: "Jahez-KSA!" is used here and
  // not "Jahez".
  EXPECT_EQ(result[2]->providerKey, "jahez-ksa");
  EXPECT_NE(result[0], given[2]);  // copies, not the given records
  EXPECT_EQ(given[2]->riderName, " Talabat ");
}

// Id and name keep their outer spaces, so code that compares or shows them must not count on
// construction to trim them.
TEST(MenuItem, ConstructorNormalisesOnlyChannelsAndDeliveryPrices) {
  MenuChannelOverrides overrides;
  overrides["pos"] = {.priceOverride = 9.0};
  overrides["Customer Menu"] = {.priceOverride = 2.0};
  const MenuItem item(MenuItemFields{
      .id = " menu-1 ",
      .name = " Tea ",
      .channelOverrides = overrides,
      .deliveryRiderPrices = {std::make_shared<DeliveryRiderPrice>(
          DeliveryRiderPrice{.id = "r1", .riderName = "Talabat"})},
  });
  EXPECT_EQ(item.id, " menu-1 ");
  EXPECT_EQ(item.name, " Tea ");
  ASSERT_EQ(item.channelOverrides.size(), 1u);
  // The "pos" override is gone, since the counter sells at the item's own price, and "Customer
  // Menu" has moved to its key.
  EXPECT_TRUE(item.channelOverrides.contains("quorvel"));
  ASSERT_EQ(item.deliveryRiderPrices.size(), 1u);
  EXPECT_EQ(item.deliveryRiderPrices[0]->providerKey, "talabat");
  EXPECT_TRUE(item.branchIds.empty());
}

// An override applies when it is above 0.0001; otherwise the item's price of 1.5 holds. That
// covers a missing price, tiny values and the negative -3.0.
TEST(MenuItem, ChannelPrices) {
  const struct {
    std::optional<double> override;
    double price;
  } cases[] = {
      {std::nullopt, 1.5}, {0.00005, 1.5}, {0.0001, 1.5},    {-3.0, 1.5},
      {0.00011, 0.00011},  {2.5, 2.5},     {1.2345, 1.2345},  // never rounded
  };
  for (const auto& c : cases) {
    MenuItem item = plainItem();
    // Set after construction, so the price rule itself must ignore small prices.
    item.channelOverrides["quorvel"] = {.priceOverride = c.override};
    // A missing override is printed as -1 in the failure message.
    EXPECT_EQ(item.priceForOrderChannel("quorvel"), c.price) << c.override.value_or(-1);
    EXPECT_EQ(item.priceForOrderChannel("Customer Menu"), c.price);
    // An override on one channel must not leak into the others, so counter and delivery stay at
    // the base price.
    EXPECT_EQ(item.priceForOrderChannel("pos"), 1.5);
    EXPECT_EQ(item.priceForOrderChannel("delivery"), 1.5);
  }
}

// A lookup that finds nothing returns a default override by itself. Adding it to the map would
// make a mere read change the item, which the size check would reveal.
TEST(MenuItem, ChannelOverrideLookupIsByNormalisedKeyAndStoresNothing) {
  MenuItem item = plainItem();
  item.channelOverrides["staffOrders"] = {.enabled = false};
  EXPECT_FALSE(item.channelOverride("Waiter").enabled);
  EXPECT_TRUE(item.channelOverride("online").isDefault());
  EXPECT_EQ(item.channelOverrides.size(), 1u);
}

// The rider records have no provider key of their own; the constructor derives "talabat" and
// "generic" from the names, and the lookup normalises its argument in the same way.
TEST(MenuItem, DeliveryRiderPriceForProvider) {
  MenuItem item(MenuItemFields{
      .price = 2.0,
      .deliveryRiderPrices = {std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{
                                  .id = "r1", .riderName = "Talabat", .priceOverride = 3.0}),
                              std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{
                                  .id = "r2", .riderName = "API", .priceOverride = 1.0})},
  });
  // Guards the dereference that follows, as an unknown provider yields a null pointer.
  ASSERT_NE(item.deliveryRiderPriceForProvider(" TALABAT "), nullptr);
  EXPECT_EQ(item.deliveryRiderPriceForProvider(" TALABAT ")->id, "r1");
  ASSERT_NE(item.deliveryRiderPriceForProvider(""), nullptr);
  EXPECT_EQ(item.deliveryRiderPriceForProvider("")->id, "r2");
  EXPECT_EQ(item.deliveryRiderPriceForProvider("jahez"), nullptr);
}

// The text is first tested as a channel name and goes through the provider rule when it does not
// mean delivery, so the two steps can disagree on "_".
TEST(ApiIntegration, ProviderKey) {
  const struct {
    QString provider;
    QString key;
  } cases[] = {
      {"Online", "generic"},
      {"", "generic"},
      {"Delivery/API", "generic"},
      {"Talabat", "talabat"},
      {"Jahez-KSA", "jahez-ksa"},
      // The channel aliases are tested first, without "_": unlike the provider rule alone.
      {"delivery_api", "generic"},
  };
  for (const auto& c : cases) {
    const ApiIntegration partner{.provider = c.provider};
    EXPECT_EQ(partner.providerKey(), c.key) << c.provider.toStdString();
  }
}

// A matching rider price is final and takes no markup. Otherwise the delivery channel's price, or
// failing that the item's, is multiplied by 1 + markup / 100 and held at 0 or above: 2.0 with 50 %
// gives 3.0, and 2.5 with -200 % would give -2.5 and becomes 0.
TEST(ApiIntegration, DeliveryPriceWithMarkup) {
  // Leaves the provider key blank so that the item's constructor fills it from the name; "API"
  // then serves the general channel.
  const auto rider = [](QString name, std::optional<double> price) {
    return std::make_shared<DeliveryRiderPrice>(
        DeliveryRiderPrice{.id = "r-" + name, .riderName = name, .priceOverride = price});
  };
  const struct {
    const char* what;
    QString provider;
    double markup;
    std::optional<double> deliveryOverride;
    DeliveryRiderPrices riders;
    double price;
  } cases[] = {
      {"override with markup", "Talabat", 10, 2.5, {}, 2.5 * (1 + 10.0 / 100)},
      {"negative result clamps to 0", "Talabat", -200, 2.5, {}, 0.0},
      {"markup -100", "Talabat", -100, 2.5, {}, 0.0},
      {"item price, no markup", "Talabat", 0, std::nullopt, {}, 2.0},
      {"small override ignored", "Talabat", 50, 0.00005, {}, 3.0},
      {"unrounded", "Talabat", 0, 1.2345, {}, 1.2345},
      {"rider price wins over markup", "Talabat", 10, 2.5, {rider("Talabat", 4.0)}, 4.0},
      {"other provider's rider price",
       "Jahez",
       10,
       2.5,
       {rider("Talabat", 4.0)},
       2.5 * (1 + 10.0 / 100)},
      {"general channel finds generic rider",
       "Online",
       0,
       std::nullopt,
       {rider("API", 1.75)},
       1.75},
  };
  for (const auto& c : cases) {
    // Rider prices go through the constructor, because the partner lookup needs their normalised
    // provider keys.
    MenuItem item(MenuItemFields{.price = 2.0, .deliveryRiderPrices = c.riders});
    if (c.deliveryOverride)
      item.channelOverrides["delivery"] = {.priceOverride = c.deliveryOverride};
    const ApiIntegration partner{.provider = c.provider, .priceMarkupPercent = c.markup};
    // The comparison is exact, which is why the table writes marked-up prices as a product and not
    // as a rounded decimal.
    EXPECT_EQ(partner.deliveryPriceFor(item), c.price) << c.what;
  }
  // The edge case as sold: 2.5 with 10 % is 2.75 (not a rounded value, the exact product).
  MenuItem item = plainItem();
  item.channelOverrides["delivery"] = {.priceOverride = 2.5};
  const ApiIntegration partner{.priceMarkupPercent = 10};
  // 1.1 has no exact binary form, so the product may differ from 2.75 in its last digits and needs
  // a tolerance.
  EXPECT_NEAR(partner.deliveryPriceFor(item), 2.75, 1e-12);
}

TEST(ApiIntegration, RiderPriceSetAfterConstructionAtThresholdFallsBack) {
  MenuItem item = plainItem();
  // Added after construction, so no normalisation runs: the provider key has to be given, and the
  // price at the threshold stays in the record. The lookup finds the record but must ignore its
  // price, giving 1.5 * 2 = 3.0.
  item.deliveryRiderPrices.push_back(std::make_shared<DeliveryRiderPrice>(DeliveryRiderPrice{
      .riderName = "Talabat", .providerKey = "talabat", .priceOverride = 0.0001}));
  const ApiIntegration partner{.provider = "talabat", .priceMarkupPercent = 100};
  EXPECT_EQ(partner.deliveryPriceFor(item), 3.0);
}

// The start is included and the end is not. When the start is later than the end, the window is
// open from the start on or before the end: for 22:00 to 02:00, that is 1320 and 120 minutes,
// 23:30 (1410) is open and 21:59 (1319) is closed.
TEST(ExternalOrdering, DailyWindow) {
  const struct {
    QString start;
    QString end;
    int hour;
    int minute;
    bool open;
  } cases[] = {
      // Across midnight.
      {"22:00", "02:00", 23, 30, true},
      {"22:00", "02:00", 1, 59, true},
      {"22:00", "02:00", 22, 0, true},
      {"22:00", "02:00", 2, 0, false},
      {"22:00", "02:00", 21, 59, false},
      // Same day, end excluded.
      {"9:30", "17:00", 9, 30, true},
      {"9:30", "17:00", 9, 29, false},
      {"9:30", "17:00", 16, 59, true},
      {"9:30", "17:00", 17, 0, false},
      // Equal ends: always open.
      {"09:00", "09:00", 3, 0, true},
      {"9:00", "09:00", 23, 59, true},
      // Missing start is 0, missing end is 1440; malformed counts as missing.
      {"", "10:00", 0, 0, true},
      {"", "10:00", 10, 0, false},
      {"24:00", "02:00", 1, 59, true},
      {"24:00", "02:00", 2, 0, false},
      {"21:00", "", 23, 59, true},
      {"21:00", "x", 20, 59, false},
      {"", "", 4, 0, true},
      {"25:00", "bad", 4, 0, true},
      // An end of 0:00 closes the window at midnight.
      {"20:00", "0:00", 23, 59, true},
      {"20:00", "0:00", 0, 0, false},
  };
  for (const auto& c : cases) {
    MenuItem item = plainItem();
    item.externalOrderingStartTime = c.start;
    item.externalOrderingEndTime = c.end;
    // The item has no weekday limit, so the day is arbitrary and the time of day alone decides.
    const core::FixedClock clock = clockAt(4, c.hour, c.minute);
    EXPECT_EQ(item.isAvailableForExternalOrdering("", clock), c.open)
        << c.start.toStdString() << "-" << c.end.toStdString() << " at " << c.hour << ":"
        << c.minute;
  }
}

// Days run from 1 for Monday to 7 for Sunday, and other numbers are ignored. A list without a
// valid day sets no limit, so {0, 8} is open, while {0, 1, 99} means Monday alone.
TEST(ExternalOrdering, Weekdays) {
  const struct {
    std::vector<int> days;
    int day;  // of March 2024: 4 is a Monday, 9 a Saturday, 10 a Sunday
    bool open;
  } cases[] = {
      {{}, 4, true},      {{0, 8}, 4, true},     {{6, 7}, 4, false},     {{6, 7}, 9, true},
      {{6, 7}, 10, true}, {{0, 1, 99}, 4, true}, {{0, 1, 99}, 5, false},
  };
  for (const auto& c : cases) {
    MenuItem item = plainItem();
    item.externalOrderingWeekdays = c.days;
    const core::FixedClock clock = clockAt(c.day, 12, 0);
    EXPECT_EQ(item.isAvailableForExternalOrdering("", clock), c.open) << "day " << c.day;
  }
}

TEST(ExternalOrdering, WeekdayAndWindowTogether) {
  // Friday's late window does not carry into Saturday morning for a Friday-only item.
  MenuItem item = plainItem();
  item.externalOrderingWeekdays = {5};
  item.externalOrderingStartTime = "22:00";
  item.externalOrderingEndTime = "02:00";
  EXPECT_TRUE(item.isAvailableForExternalOrdering("", clockAt(8, 23, 0)));
  // The time lies inside the window, so it is the weekday that closes it: both rules look at the
  // same moment, not at the day the window began.
  EXPECT_FALSE(item.isAvailableForExternalOrdering("", clockAt(9, 1, 0)));
  // Early Friday is open for the same reason, although the window reaching into it would have
  // begun on Thursday.
  EXPECT_TRUE(item.isAvailableForExternalOrdering("", clockAt(8, 1, 0)));
}

// The counter looks at the item's availability and its branches. The other channels also need
// external ordering to be on and their own override to be enabled. No weekdays or window are set,
// so the clock does not affect these results.
TEST(OrderChannels, Availability) {
  const core::FixedClock noon = clockAt(4, 12, 0);
  const struct {
    const char* what;
    bool available;
    bool external;
    bool staffEnabled;
    QString channel;
    QString branch;
    bool result;
  } cases[] = {
      {"counter", true, true, true, "pos", "", true},
      {"counter ignores external switch", true, false, true, "Windows POS", "", true},
      {"counter, unavailable item", false, true, true, "pos", "", false},
      {"counter, blank branch ignores branches", true, true, true, "pos", "  ", true},
      {"counter, other branch", true, true, true, "pos", "b2", false},
      {"counter, own branch trimmed", true, true, true, "pos", " b1 ", true},
      {"phone menu", true, true, true, "quorvel", "", true},
      {"phone menu, external off", true, false, true, "quorvel", "", false},
      {"delivery, external off", true, false, true, "delivery", "", false},
      {"partner, external off", true, false, true, "Talabat", "", false},
      {"staff, external off", true, false, true, "waiter", "", false},
      {"staff disabled by override", true, true, false, "waiter", "", false},
      {"other channel unaffected by staff override", true, true, false, "online", "", true},
      {"phone menu, other branch", true, true, true, "quorvel", "b2", false},
      {"phone menu, unavailable item", false, true, true, "quorvel", "", false},
  };
  for (const auto& c : cases) {
    MenuItem item = plainItem();
    item.available = c.available;
    item.externalOrderingEnabled = c.external;
    // The item belongs to one branch, so "b2" is refused on every channel, while a blank branch
    // skips the check.
    item.branchIds = {"b1"};
    // Stored directly under the normalised key, since lookups for "waiter" search there and
    // nothing rewrites keys after construction.
    if (!c.staffEnabled) item.channelOverrides["staffOrders"] = {.enabled = false};
    EXPECT_EQ(item.isAvailableForOrderChannel(c.channel, c.branch, noon), c.result) << c.what;
  }
}

// Separates being switched on for a channel from being orderable right now. The item is limited to
// Saturday evening, so on Monday noon it is enabled but not available.
TEST(OrderChannels, EnabledIgnoresBranchAndWindow) {
  MenuItem item = plainItem();
  item.branchIds = {"b1"};
  item.externalOrderingWeekdays = {6};
  item.externalOrderingStartTime = "22:00";
  item.externalOrderingEndTime = "23:00";
  item.channelOverrides["staffOrders"] = {.enabled = false};
  EXPECT_TRUE(item.isEnabledForOrderChannel("quorvel"));
  EXPECT_TRUE(item.isEnabledForOrderChannel("pos"));
  EXPECT_FALSE(item.isEnabledForOrderChannel("staff"));
  EXPECT_FALSE(item.isAvailableForOrderChannel("quorvel", "", clockAt(4, 12, 0)));

  // The switches are turned off one after the other on the same item, so the order matters:
  // external ordering goes first to show that the counter still works without it.
  item.externalOrderingEnabled = false;
  EXPECT_TRUE(item.isEnabledForOrderChannel("pos"));
  EXPECT_FALSE(item.isEnabledForOrderChannel("quorvel"));
  item.available = false;
  EXPECT_FALSE(item.isEnabledForOrderChannel("pos"));
}

// An empty branch list means the item is sold in every branch. Otherwise the trimmed id must match
// exactly, including case, and a blank id names no branch and is accepted.
TEST(OrderChannels, Branches) {
  MenuItem item = plainItem();
  EXPECT_TRUE(item.isAvailableInBranch("b9"));
  item.branchIds = {"b1", "b3"};
  EXPECT_TRUE(item.isAvailableInBranch(" b3 "));
  EXPECT_TRUE(item.isAvailableInBranch(" "));
  EXPECT_FALSE(item.isAvailableInBranch("b2"));
  EXPECT_FALSE(item.isAvailableInBranch("B1"));
}

}  // namespace
}  // namespace models
