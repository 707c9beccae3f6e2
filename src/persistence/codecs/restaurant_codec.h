#pragma once

#include <QString>
#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "models/restaurant.h"
#include "models/settings.h"

// Users, branches with their cash counters, tables, locations, printers, the restaurant account
// and the operator's directory records, as the store snapshot holds them. Readers are lenient:
// every field falls back to its default; writers put every key in a fixed order.
namespace codecs {

core::Json _userToJson(const models::AppUser& user);
std::shared_ptr<models::AppUser> _userFromJson(const core::Json& map);

core::Json _branchToJson(const models::RestaurantBranch& branch);
// The clock gives "now" for time stamps that are missing or do not parse.
std::shared_ptr<models::RestaurantBranch> _branchFromJson(const core::Json& map,
                                                          const core::Clock& clock);

core::Json _cashCounterSettingsToJson(const models::CashCounterSettings& settings);
// Any value: entries under blank keys are dropped, keys are trimmed, a later repeat wins.
models::CashCounterSettingsMap _cashCounterSettingsMapFromJson(const core::Json& value);
std::shared_ptr<models::CashCounterSettings> _cashCounterSettingsFromJson(const core::Json& map,
                                                                          const QString& key);

core::Json _tableToJson(const models::DiningTable& table);
std::shared_ptr<models::DiningTable> _tableFromJson(const core::Json& map);

core::Json _locationToJson(const models::BusinessLocation& location);
std::shared_ptr<models::BusinessLocation> _locationFromJson(const core::Json& map);

core::Json _printerToJson(const models::AppPrinter& printer);
std::shared_ptr<models::AppPrinter> _printerFromJson(const core::Json& map);

core::Json _restaurantAccountToJson(const models::RestaurantAccount& account);
models::RestaurantAccount _restaurantAccountFromJson(const core::Json& map);

core::Json _adminRestaurantToJson(const models::AdminRestaurantRecord& record);
std::shared_ptr<models::AdminRestaurantRecord> _adminRestaurantFromJson(const core::Json& map);

}  // namespace codecs
