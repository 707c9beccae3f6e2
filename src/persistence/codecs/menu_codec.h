#pragma once

#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "models/menu.h"

// The stored forms of the menu's records: menu items with their sizes, recipe lines, channel
// settings and delivery prices, categories, modifier groups and options. Readers take an object
// (anything else reads as an empty one) and never fail: each field falls back to its default.
namespace codecs {

// --- Writers ---

core::Json _menuItemToJson(const models::MenuItem& item);
core::Json _menuItemSizeOptionToJson(const models::MenuItemSizeOption& size);
core::Json _menuIngredientToJson(const models::MenuIngredient& ingredient);
core::Json _menuChannelOverrideToJson(const models::MenuChannelOverride& setting);
core::Json _deliveryRiderPriceToJson(const models::DeliveryRiderPrice& price);
core::Json _categoryToJson(const models::MenuCategory& category);
core::Json _modifierGroupToJson(const models::ModifierGroup& group);
core::Json _modifierOptionToJson(const models::ModifierOption& option);

// --- Readers of one object ---

// The clock gives the ids of delivery prices stored without one.
std::shared_ptr<models::MenuItem> _menuItemFromJson(const core::Json& map,
                                                    const core::Clock& clock);
std::shared_ptr<models::MenuItemSizeOption> _menuItemSizeOptionFromJson(const core::Json& map);
std::shared_ptr<models::MenuIngredient> _menuIngredientFromJson(const core::Json& map);
models::MenuChannelOverride _menuChannelOverrideFromJson(const core::Json& map);
std::shared_ptr<models::DeliveryRiderPrice> _deliveryRiderPriceFromJson(const core::Json& map);
std::shared_ptr<models::MenuCategory> _categoryFromJson(const core::Json& map);
std::shared_ptr<models::ModifierGroup> _modifierGroupFromJson(const core::Json& map);
std::shared_ptr<models::ModifierOption> _modifierOptionFromJson(const core::Json& map);

// --- Readers of a whole value (any JSON value) ---

// Sizes whose trimmed id is empty cannot be chosen and are dropped.
std::vector<std::shared_ptr<models::MenuItemSizeOption>> _menuItemSizeOptionsFromJson(
    const core::Json& value);
// Only valid prices (a rider name or a provider) remain, in order.
models::DeliveryRiderPrices _deliveryRiderPricesFromJson(const core::Json& value);
// Keys normalised; the counter channel "pos" never has a setting of its own; a later entry of
// the same normalised key replaces the earlier one.
models::MenuChannelOverrides _menuChannelOverridesFromJson(const core::Json& value);

}  // namespace codecs
