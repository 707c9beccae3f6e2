#pragma once

#include <QString>
#include <memory>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_view.h"
#include "models/restaurant.h"
#include "models/settings.h"

// Users, branches with their cash counters, tables, locations, printers, the restaurant account
// and the operator's directory records, as the store snapshot holds them. Readers are lenient:
// every field falls back to its default; writers put every key in a fixed order.
namespace codecs {

core::Json userToJson(const models::AppUser& user);
std::shared_ptr<models::AppUser> userFromJson(const core::Json& map);
std::shared_ptr<models::AppUser> userFromJson(const core::JsonView& map);

core::Json branchToJson(const models::RestaurantBranch& branch);
// The clock gives "now" for time stamps that are missing or do not parse.
std::shared_ptr<models::RestaurantBranch> branchFromJson(const core::Json& map,
                                                         const core::Clock& clock);
std::shared_ptr<models::RestaurantBranch> branchFromJson(const core::JsonView& map,
                                                         const core::Clock& clock);

core::Json cashCounterSettingsToJson(const models::CashCounterSettings& settings);
// Any value: entries under blank keys are dropped, keys are trimmed, a later repeat wins.
models::CashCounterSettingsMap cashCounterSettingsMapFromJson(const core::Json& value);
models::CashCounterSettingsMap cashCounterSettingsMapFromJson(const core::JsonView& value);
std::shared_ptr<models::CashCounterSettings> cashCounterSettingsFromJson(const core::Json& map,
                                                                         const QString& key);
std::shared_ptr<models::CashCounterSettings> cashCounterSettingsFromJson(const core::JsonView& map,
                                                                         const QString& key);

core::Json tableToJson(const models::DiningTable& table);
std::shared_ptr<models::DiningTable> tableFromJson(const core::Json& map);
std::shared_ptr<models::DiningTable> tableFromJson(const core::JsonView& map);

core::Json locationToJson(const models::BusinessLocation& location);
std::shared_ptr<models::BusinessLocation> locationFromJson(const core::Json& map);
std::shared_ptr<models::BusinessLocation> locationFromJson(const core::JsonView& map);

core::Json printerToJson(const models::AppPrinter& printer);
std::shared_ptr<models::AppPrinter> printerFromJson(const core::Json& map);
std::shared_ptr<models::AppPrinter> printerFromJson(const core::JsonView& map);

core::Json restaurantAccountToJson(const models::RestaurantAccount& account);
models::RestaurantAccount restaurantAccountFromJson(const core::Json& map);
models::RestaurantAccount restaurantAccountFromJson(const core::JsonView& map);

core::Json adminRestaurantToJson(const models::AdminRestaurantRecord& record);
std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantFromJson(const core::Json& map);
std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantFromJson(const core::JsonView& map);

}  // namespace codecs
