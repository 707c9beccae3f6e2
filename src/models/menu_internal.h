#pragma once

#include <QString>
#include <optional>

#include "core/clock.h"
#include "models/menu.h"

// Steps of the menu records, for the models and their tests only.
namespace models {

// Minutes of the day of an "H:MM" or "HH:MM" text (00:00 to 23:59); none when blank or malformed.
std::optional<int> _menuItemTimeToMinutes(const QString& text);

// The clean-ups that every menu item gets on construction: channel keys normalised, "pos" and
// default settings dropped, small prices cleared, texts trimmed; one delivery price per provider,
// each with an id and a normalised provider key. The inputs are left unchanged.
MenuChannelOverrides _normalizedMenuChannelOverrides(const MenuChannelOverrides& overrides);

DeliveryRiderPrices _normalizedDeliveryRiderPrices(const DeliveryRiderPrices& prices,
                                                   const core::Clock& clock = *core::systemClock());

}  // namespace models
