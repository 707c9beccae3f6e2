/*
 * Turns menu records into JSON objects and back: items with their ingredients, sizes, channel
 * overrides and rider prices, and also categories and modifier groups. Writers put fixed keys in a
 * fixed order and call one another for nested records. Readers are templates that work alike on a
 * core::Json tree or a core::JsonView, each with two plain overloads that forward to it. A field
 * that is missing or of the wrong type takes a fallback instead of failing the record, so an old
 * or partly damaged record still loads. Only the size, rider price and channel lists leave entries
 * out while reading.
 */
#include "codecs/menu_codec.h"

#include <cstdint>
#include <limits>

#include "codecs/codec_support.h"
#include "core/text.h"

namespace codecs {

using core::Json;
using core::lenient::field;

namespace {

constexpr std::uint32_t kDefaultCategoryColor = 0xFF64748B;  // opaque slate grey

// A price override counts only when it is above 0; missing, null or unreadable is none.
template <typename J>
std::optional<double> priceOverrideField(const J& map, const char* key) {
  // The const reference works for both document kinds: it binds to a value inside the tree, or
  // keeps a returned temporary alive until the function ends.
  const auto& value = field(map, key);
  if (value.is_null()) return std::nullopt;
  // An unreadable value becomes 0 here, and the test below then turns it into no override.
  const double price = core::lenient::asDouble(value, 0);
  // Written as a negated comparison so that NaN is refused too, which `price <= 0` would let
  // through. 12.5 is kept; 0 and -3 both give none.
  if (!(price > 0)) return std::nullopt;
  return price;
}

// Colours are stored unsigned; a signed 32-bit form of the same bits reads as that colour too.
template <typename J>
std::uint32_t colorField(const J& map, const char* key) {
  const auto& value = field(map, key);
  // Stands for "no number here". It lies far below the accepted range, so it cannot be mistaken
  // for a colour that was really stored.
  constexpr std::int64_t kMissing = std::numeric_limits<std::int64_t>::min();
  const std::int64_t raw = core::lenient::asInt64(value, kMissing);
  // The accepted range runs from -2147483648 to 4294967295, the signed and unsigned 32-bit ranges
  // joined. A number outside it falls back to the default colour, because the mask below would
  // otherwise cut it down to an unrelated one.
  if (raw == kMissing || raw < std::numeric_limits<std::int32_t>::min() ||
      raw > std::numeric_limits<std::uint32_t>::max()) {
    return kDefaultCategoryColor;
  }
  // Keeps the low 32 bits, which undoes the sign: -10193781 becomes 4284773515, that is
  // 0xFF64748B, while a value already unsigned passes unchanged.
  return static_cast<std::uint32_t>(raw & 0xFFFFFFFF);
}

// Writes the records in their order and skips null pointers, so the array can be shorter than the
// vector and `write` can take its record by reference.
template <typename T, typename Write>
Json arrayOf(const std::vector<std::shared_ptr<T>>& records, Write write) {
  Json out = Json::array();
  for (const auto& record : records) {
    if (record) out.push_back(write(*record));
  }
  return out;
}

}  // namespace

// --- Writers ---

Json menuItemToJson(const models::MenuItem& item) {
  Json weekdays = Json::array();
  for (int day : item.externalOrderingWeekdays) weekdays.push_back(day);
  // Filled through operator[] and not put(): these keys come from the data, and put() requires a
  // key that the object does not hold yet.
  Json channels = Json::object();
  for (const auto& [key, setting] : item.channelOverrides) {
    channels[core::toStd(key)] = menuChannelOverrideToJson(setting);
  }
  // The number matches the put() calls below. Raise it when a member is added, or the object
  // outgrows its reserved room and copies the members already there. The same goes for the count
  // in each writer that follows.
  Json out = objectJson(21);
  put(out, "id", jsonText(item.id));
  put(out, "categoryId", jsonText(item.categoryId));
  put(out, "name", jsonText(item.name));
  put(out, "nameAr", jsonText(item.nameAr));
  put(out, "description", jsonText(item.description));
  put(out, "descriptionAr", jsonText(item.descriptionAr));
  put(out, "price", doubleJson(item.price));
  put(out, "cost", doubleJson(item.cost));
  put(out, "localImagePath", jsonText(item.localImagePath));
  put(out, "ingredients", arrayOf(item.ingredients, menuIngredientToJson));
  put(out, "sizeOptions", arrayOf(item.sizeOptions, menuItemSizeOptionToJson));
  put(out, "taxRate", doubleJson(item.taxRate));
  put(out, "modifierGroupIds", textListJson(item.modifierGroupIds));
  put(out, "available", item.available);
  put(out, "externalOrderingEnabled", item.externalOrderingEnabled);
  // The two containers built above are moved in, as neither is used again.
  put(out, "externalOrderingWeekdays", std::move(weekdays));
  put(out, "externalOrderingStartTime", jsonText(item.externalOrderingStartTime));
  put(out, "externalOrderingEndTime", jsonText(item.externalOrderingEndTime));
  put(out, "channelOverrides", std::move(channels));
  put(out, "deliveryRiderPrices", arrayOf(item.deliveryRiderPrices, deliveryRiderPriceToJson));
  put(out, "branchIds", textListJson(item.branchIds));
  return out;
}

Json menuItemSizeOptionToJson(const models::MenuItemSizeOption& size) {
  Json out = objectJson(3);
  put(out, "id", jsonText(size.id));
  put(out, "name", jsonText(size.name));
  put(out, "price", doubleJson(size.price));
  return out;
}

Json menuIngredientToJson(const models::MenuIngredient& ingredient) {
  Json out = objectJson(4);
  put(out, "inventoryItemId", jsonText(ingredient.inventoryItemId));
  put(out, "name", jsonText(ingredient.name));
  put(out, "quantity", doubleJson(ingredient.quantity));
  put(out, "unitCost", doubleJson(ingredient.unitCost));
  return out;
}

// An absent price or sync time is written as null and not left out, so each override holds the
// same six keys. The reader takes a null price as no override.
Json menuChannelOverrideToJson(const models::MenuChannelOverride& setting) {
  Json out = objectJson(6);
  put(out, "enabled", setting.enabled);
  put(out, "priceOverride", nullableDoubleJson(setting.priceOverride));
  put(out, "externalItemId", jsonText(setting.externalItemId));
  put(out, "syncStatus", jsonText(setting.syncStatus));
  put(out, "lastSyncedAt", nullableDateJson(setting.lastSyncedAt));
  put(out, "lastError", jsonText(setting.lastError));
  return out;
}

Json deliveryRiderPriceToJson(const models::DeliveryRiderPrice& price) {
  Json out = objectJson(5);
  put(out, "id", jsonText(price.id));
  put(out, "riderName", jsonText(price.riderName));
  // The normalized key is written, not the stored text. The reader keeps whatever text it finds,
  // so a differently spelled key takes its normalized form in the JSON at the next write.
  put(out, "providerKey", jsonText(price.normalizedProviderKey()));
  put(out, "priceOverride", nullableDoubleJson(price.priceOverride));
  put(out, "externalItemId", jsonText(price.externalItemId));
  return out;
}

Json categoryToJson(const models::MenuCategory& category) {
  Json out = objectJson(4);
  put(out, "id", jsonText(category.id));
  put(out, "name", jsonText(category.name));
  put(out, "color", category.color);
  put(out, "fixedPrice", category.fixedPrice);
  return out;
}

Json modifierGroupToJson(const models::ModifierGroup& group) {
  Json out = objectJson(3);
  put(out, "id", jsonText(group.id));
  put(out, "name", jsonText(group.name));
  put(out, "options", arrayOf(group.options, modifierOptionToJson));
  return out;
}

Json modifierOptionToJson(const models::ModifierOption& option) {
  Json out = objectJson(3);
  put(out, "id", jsonText(option.id));
  put(out, "name", jsonText(option.name));
  put(out, "priceDelta", doubleJson(option.priceDelta));
  return out;
}

// --- Readers ---

template <typename J>
std::shared_ptr<models::MenuItem> menuItemFromJson(const J& map, const core::Clock& clock) {
  std::vector<std::shared_ptr<models::MenuIngredient>> ingredients;
  // Anything but an array leaves the list empty.
  if (const auto& list = field(map, "ingredients"); list.is_array()) {
    // An element that is not an object is read as an empty one, so it still adds an ingredient,
    // with blank texts and zero amounts. mapView() returns the kind of document it was given,
    // which picks the matching overload of the nested reader.
    for (const auto& element : list)
      ingredients.push_back(menuIngredientFromJson(mapView(element)));
  }
  std::vector<int> weekdays;
  // Days are taken over in the order read; this loop checks neither their range nor repeats.
  for (int day : core::lenient::asIntList(field(map, "externalOrderingWeekdays"))) {
    weekdays.push_back(day);
  }
  // The set drops repeated ids and keeps first positions: b, a, b is read as b, a.
  tsl::ordered_set<QString> branchIds;
  for (const QString& id : core::lenient::asStringList(field(map, "branchIds"))) {
    branchIds.insert(id);
  }
  // The initializers must follow the order in which MenuItemFields declares its members, or this
  // does not compile. Where several keys are listed, the first one holding text wins even if that
  // text is empty: an empty `name` hides a filled `nameEn`. A record without the keys is
  // available, open to external ordering and taxed at 0.05.
  models::MenuItemFields fields{
      .id = textField(map, "id"),
      .categoryId = textField(map, "categoryId"),
      .name = firstTextField(map, {"name", "nameEn"}),
      .nameAr = firstTextField(map, {"nameAr", "name_ar"}),
      .description = firstTextField(map, {"description", "descriptionEn", "description_en"}),
      .descriptionAr = firstTextField(map, {"descriptionAr", "description_ar"}),
      .price = doubleField(map, "price"),
      .cost = doubleField(map, "cost"),
      .localImagePath = textField(map, "localImagePath"),
      .ingredients = std::move(ingredients),
      .taxRate = doubleField(map, "taxRate", 0.05),
      .modifierGroupIds = core::lenient::asStringList(field(map, "modifierGroupIds")),
      .sizeOptions = menuItemSizeOptionsFromJson(field(map, "sizeOptions")),
      .available = boolField(map, "available", true),
      .externalOrderingEnabled = boolField(map, "externalOrderingEnabled", true),
      .externalOrderingWeekdays = std::move(weekdays),
      .externalOrderingStartTime = textField(map, "externalOrderingStartTime"),
      .externalOrderingEndTime = textField(map, "externalOrderingEndTime"),
      .channelOverrides = menuChannelOverridesFromJson(field(map, "channelOverrides")),
      .deliveryRiderPrices = deliveryRiderPricesFromJson(field(map, "deliveryRiderPrices")),
      .branchIds = std::move(branchIds),
  };
  return std::make_shared<models::MenuItem>(std::move(fields), clock);
}

std::shared_ptr<models::MenuItem> menuItemFromJson(const core::Json& map,
                                                   const core::Clock& clock) {
  // The explicit template argument is essential. Without it the call would choose this same
  // non-template overload, an equally good match, and recurse without end. Every forwarding pair
  // below depends on this too.
  return menuItemFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::MenuItem> menuItemFromJson(const core::JsonView& map,
                                                   const core::Clock& clock) {
  return menuItemFromJson<core::JsonView>(map, clock);
}

// Accepts a blank id; menuItemSizeOptionsFromJson() is what drops such a size.
template <typename J>
std::shared_ptr<models::MenuItemSizeOption> menuItemSizeOptionFromJson(const J& map) {
  return std::make_shared<models::MenuItemSizeOption>(models::MenuItemSizeOption{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .price = doubleField(map, "price"),
  });
}

std::shared_ptr<models::MenuItemSizeOption> menuItemSizeOptionFromJson(const core::Json& map) {
  return menuItemSizeOptionFromJson<core::Json>(map);
}

std::shared_ptr<models::MenuItemSizeOption> menuItemSizeOptionFromJson(const core::JsonView& map) {
  return menuItemSizeOptionFromJson<core::JsonView>(map);
}

template <typename J>
std::shared_ptr<models::MenuIngredient> menuIngredientFromJson(const J& map) {
  return std::make_shared<models::MenuIngredient>(models::MenuIngredient{
      .inventoryItemId = textField(map, "inventoryItemId"),
      .name = textField(map, "name"),
      .quantity = doubleField(map, "quantity"),
      .unitCost = doubleField(map, "unitCost"),
  });
}

std::shared_ptr<models::MenuIngredient> menuIngredientFromJson(const core::Json& map) {
  return menuIngredientFromJson<core::Json>(map);
}

std::shared_ptr<models::MenuIngredient> menuIngredientFromJson(const core::JsonView& map) {
  return menuIngredientFromJson<core::JsonView>(map);
}

// An empty object gives an enabled channel without a price of its own, since `enabled` falls back
// to true.
template <typename J>
models::MenuChannelOverride menuChannelOverrideFromJson(const J& map) {
  return models::MenuChannelOverride{
      .enabled = boolField(map, "enabled", true),
      .priceOverride = priceOverrideField(map, "priceOverride"),
      .externalItemId = textField(map, "externalItemId"),
      .syncStatus = textField(map, "syncStatus"),
      .lastSyncedAt = nullableDateField(map, "lastSyncedAt"),
      .lastError = textField(map, "lastError"),
  };
}

models::MenuChannelOverride menuChannelOverrideFromJson(const core::Json& map) {
  return menuChannelOverrideFromJson<core::Json>(map);
}

models::MenuChannelOverride menuChannelOverrideFromJson(const core::JsonView& map) {
  return menuChannelOverrideFromJson<core::JsonView>(map);
}

// Reads one entry without judging it; deliveryRiderPricesFromJson() calls isValid() on the result
// and decides whether it stays.
template <typename J>
std::shared_ptr<models::DeliveryRiderPrice> deliveryRiderPriceFromJson(const J& map) {
  return std::make_shared<models::DeliveryRiderPrice>(models::DeliveryRiderPrice{
      .id = textField(map, "id"),
      .riderName = firstTextField(map, {"riderName", "name", "displayName"}),
      .providerKey = firstTextField(map, {"providerKey", "provider"}),
      .priceOverride = priceOverrideField(map, "priceOverride"),
      .externalItemId = textField(map, "externalItemId"),
  });
}

std::shared_ptr<models::DeliveryRiderPrice> deliveryRiderPriceFromJson(const core::Json& map) {
  return deliveryRiderPriceFromJson<core::Json>(map);
}

std::shared_ptr<models::DeliveryRiderPrice> deliveryRiderPriceFromJson(const core::JsonView& map) {
  return deliveryRiderPriceFromJson<core::JsonView>(map);
}

// A category without the `fixedPrice` key counts as fixed price, and one without a usable colour
// gets the default.
template <typename J>
std::shared_ptr<models::MenuCategory> categoryFromJson(const J& map) {
  return std::make_shared<models::MenuCategory>(models::MenuCategory{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .color = colorField(map, "color"),
      .fixedPrice = boolField(map, "fixedPrice", true),
  });
}

std::shared_ptr<models::MenuCategory> categoryFromJson(const core::Json& map) {
  return categoryFromJson<core::Json>(map);
}

std::shared_ptr<models::MenuCategory> categoryFromJson(const core::JsonView& map) {
  return categoryFromJson<core::JsonView>(map);
}

template <typename J>
std::shared_ptr<models::ModifierGroup> modifierGroupFromJson(const J& map) {
  auto group = std::make_shared<models::ModifierGroup>(models::ModifierGroup{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
  });
  // The group starts with no options, and a value that is not an array leaves it so. Elements that
  // are not objects become options with blank texts and a delta of 0, so none is dropped.
  if (const auto& list = field(map, "options"); list.is_array()) {
    for (const auto& element : list)
      group->options.push_back(modifierOptionFromJson(mapView(element)));
  }
  return group;
}

std::shared_ptr<models::ModifierGroup> modifierGroupFromJson(const core::Json& map) {
  return modifierGroupFromJson<core::Json>(map);
}

std::shared_ptr<models::ModifierGroup> modifierGroupFromJson(const core::JsonView& map) {
  return modifierGroupFromJson<core::JsonView>(map);
}

// Unlike a price override, the delta is not tested for its sign: -1.5 stays -1.5.
template <typename J>
std::shared_ptr<models::ModifierOption> modifierOptionFromJson(const J& map) {
  return std::make_shared<models::ModifierOption>(models::ModifierOption{
      .id = textField(map, "id"),
      .name = textField(map, "name"),
      .priceDelta = doubleField(map, "priceDelta"),
  });
}

std::shared_ptr<models::ModifierOption> modifierOptionFromJson(const core::Json& map) {
  return modifierOptionFromJson<core::Json>(map);
}

std::shared_ptr<models::ModifierOption> modifierOptionFromJson(const core::JsonView& map) {
  return modifierOptionFromJson<core::JsonView>(map);
}

template <typename J>
std::vector<std::shared_ptr<models::MenuItemSizeOption>> menuItemSizeOptionsFromJson(
    const J& value) {
  std::vector<std::shared_ptr<models::MenuItemSizeOption>> out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    auto size = menuItemSizeOptionFromJson(mapView(element));
    // The trimmed text serves only for the test, and the id is kept as it was read. Of the ids " "
    // and "L" only the second stays. Sizes that share an id are all kept.
    if (!core::trimText(size->id).isEmpty()) out.push_back(std::move(size));
  }
  return out;
}

std::vector<std::shared_ptr<models::MenuItemSizeOption>> menuItemSizeOptionsFromJson(
    const core::Json& value) {
  return menuItemSizeOptionsFromJson<core::Json>(value);
}

std::vector<std::shared_ptr<models::MenuItemSizeOption>> menuItemSizeOptionsFromJson(
    const core::JsonView& value) {
  return menuItemSizeOptionsFromJson<core::JsonView>(value);
}

template <typename J>
models::DeliveryRiderPrices deliveryRiderPricesFromJson(const J& value) {
  models::DeliveryRiderPrices out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    auto price = deliveryRiderPriceFromJson(mapView(element));
    // Entries that fail isValid() are dropped one by one, and the rest keep their order.
    if (price->isValid()) out.push_back(std::move(price));
  }
  return out;
}

models::DeliveryRiderPrices deliveryRiderPricesFromJson(const core::Json& value) {
  return deliveryRiderPricesFromJson<core::Json>(value);
}

models::DeliveryRiderPrices deliveryRiderPricesFromJson(const core::JsonView& value) {
  return deliveryRiderPricesFromJson<core::JsonView>(value);
}

template <typename J>
models::MenuChannelOverrides menuChannelOverridesFromJson(const J& value) {
  models::MenuChannelOverrides out;
  // A value that is not an object has no members to visit, so the result stays empty without a
  // check here. The setting is `auto` because it is a tree value or a view, depending on the
  // document.
  forEachMember(value, [&out](const QString& rawKey, const auto& setting) {
    // Keys are compared and stored in normalized form, so two spellings of one channel end up as a
    // single entry holding the later setting.
    const QString key = models::normalizeMenuChannelKey(rawKey);
    // Leaves out this one member and the walk goes on. The test follows the normalization, so any
    // spelling that normalizes to `pos` is left out as well.
    if (key == u"pos") return;
    // A repeated key replaces the value and keeps the first position.
    out[key] = menuChannelOverrideFromJson(mapView(setting));
  });
  return out;
}

models::MenuChannelOverrides menuChannelOverridesFromJson(const core::Json& value) {
  return menuChannelOverridesFromJson<core::Json>(value);
}

models::MenuChannelOverrides menuChannelOverridesFromJson(const core::JsonView& value) {
  return menuChannelOverridesFromJson<core::JsonView>(value);
}

}  // namespace codecs
