#pragma once

#include <QString>
#include <optional>

#include "models/restaurant.h"

// The login page a restaurant installs on its WiFi router: it sends every guest on to the
// restaurant's phone-menu link, stamped with the time ("ts") and the hotspot signature ("sig").
namespace identity {

// The page (login.html) of a directory record, or none when the record's target link is not an
// http or https address: the page would send guests to whatever the link names.
std::optional<QString> adminRestaurantLoginHtml(const models::AdminRestaurantRecord& record);

}  // namespace identity
