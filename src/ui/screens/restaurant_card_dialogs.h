#pragma once

// The restaurant card's texts and its four dialogs: edit the details, reset the admin PIN,
// create the owner's cloud login, delete the restaurant. Each dialog is a child of the card, so
// it goes when the card goes; it reads the card's record at the moment it acts (the console
// hands the card every new value), and drops cloud answers that come after it or the card is
// gone. Secrets typed into them (PINs, passwords) live only in their fields.

#include <QString>
#include <Qt>
#include <optional>

#include "core/date_time.h"
#include "models/restaurant.h"

namespace app {
class PosStoreScope;
}

namespace ui {

class FormDialog;

class RestaurantCard;

namespace console {

// The trimmed text, or "-".
QString emptyText(const QString& text);
// "dd/MM/yyyy hh:mm" in local time (the year unpadded).
QString shortDate(const core::DateTime& time);
// "-" when there is no time.
QString dateText(const std::optional<core::DateTime>& time);
// "Not requested", "Pending since <time>" or "Applied <time>".
QString adminPinResetStatus(const models::AdminRestaurantRecord& record);

}  // namespace console

FormDialog* openEditRestaurantDialog(RestaurantCard* card, app::PosStoreScope& scope);
FormDialog* openResetAdminPinDialog(RestaurantCard* card, app::PosStoreScope& scope);
FormDialog* openCreateOwnerLoginDialog(RestaurantCard* card, app::PosStoreScope& scope);
FormDialog* openDeleteRestaurantDialog(RestaurantCard* card, app::PosStoreScope& scope);

}  // namespace ui
