#pragma once

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_view.h"
#include "models/menu.h"

// The stored forms of the menu's records: menu items with their sizes, recipe lines, channel
// settings and delivery prices, categories, modifier groups and options. Readers take an object
// (anything else reads as an empty one) and never fail: each field falls back to its default.
namespace codecs {

// --- Writers ---

core::Json menuItemToJson(const models::MenuItem& item);
core::Json menuItemSizeOptionToJson(const models::MenuItemSizeOption& size);
core::Json menuIngredientToJson(const models::MenuIngredient& ingredient);
core::Json menuChannelOverrideToJson(const models::MenuChannelOverride& setting);
core::Json deliveryRiderPriceToJson(const models::DeliveryRiderPrice& price);
core::Json categoryToJson(const models::MenuCategory& category);
core::Json modifierGroupToJson(const models::ModifierGroup& group);
core::Json modifierOptionToJson(const models::ModifierOption& option);

// --- Readers of one object ---

// The clock gives the ids of delivery prices stored without one.
std::shared_ptr<models::MenuItem> menuItemFromJson(const core::Json& map, const core::Clock& clock);
std::shared_ptr<models::MenuItem> menuItemFromJson(const core::JsonView& map,
                                                   const core::Clock& clock);
std::shared_ptr<models::MenuItemSizeOption> menuItemSizeOptionFromJson(const core::Json& map);
std::shared_ptr<models::MenuItemSizeOption> menuItemSizeOptionFromJson(const core::JsonView& map);
std::shared_ptr<models::MenuIngredient> menuIngredientFromJson(const core::Json& map);
std::shared_ptr<models::MenuIngredient> menuIngredientFromJson(const core::JsonView& map);
models::MenuChannelOverride menuChannelOverrideFromJson(const core::Json& map);
models::MenuChannelOverride menuChannelOverrideFromJson(const core::JsonView& map);
std::shared_ptr<models::DeliveryRiderPrice> deliveryRiderPriceFromJson(const core::Json& map);
std::shared_ptr<models::DeliveryRiderPrice> deliveryRiderPriceFromJson(const core::JsonView& map);
std::shared_ptr<models::MenuCategory> categoryFromJson(const core::Json& map);
std::shared_ptr<models::MenuCategory> categoryFromJson(const core::JsonView& map);
std::shared_ptr<models::ModifierGroup> modifierGroupFromJson(const core::Json& map);
std::shared_ptr<models::ModifierGroup> modifierGroupFromJson(const core::JsonView& map);
std::shared_ptr<models::ModifierOption> modifierOptionFromJson(const core::Json& map);
std::shared_ptr<models::ModifierOption> modifierOptionFromJson(const core::JsonView& map);

// --- Readers of a whole value (any JSON value) ---

// Sizes whose trimmed id is empty cannot be chosen and are dropped.
std::vector<std::shared_ptr<models::MenuItemSizeOption>> menuItemSizeOptionsFromJson(
    const core::Json& value);
std::vector<std::shared_ptr<models::MenuItemSizeOption>> menuItemSizeOptionsFromJson(
    const core::JsonView& value);
// Only valid prices (a rider name or a provider) remain, in order.
models::DeliveryRiderPrices deliveryRiderPricesFromJson(const core::Json& value);
models::DeliveryRiderPrices deliveryRiderPricesFromJson(const core::JsonView& value);
// Keys normalised; the counter channel "pos" never has a setting of its own; a later entry of
// the same normalised key replaces the earlier one.
models::MenuChannelOverrides menuChannelOverridesFromJson(const core::Json& value);
models::MenuChannelOverrides menuChannelOverridesFromJson(const core::JsonView& value);

}  // namespace codecs
