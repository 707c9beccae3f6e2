#pragma once

#include "core/json.h"
#include "core/json_view.h"
#include "models/enums.h"
#include "models/settings.h"

// The `settings` object of the store snapshot: every field of PosSettings, the receipt switches
// and the print route of each sale type. It is the program's whole configuration.
namespace codecs {

core::Json settingsToJson(const models::PosSettings& settings);
// Lenient: anything but an object reads as all defaults.
models::PosSettings settingsFromJson(const core::Json& object);
models::PosSettings settingsFromJson(const core::JsonView& object);

core::Json printTemplateSettingsToJson(const models::PrintTemplateSettings& printTemplate);
models::PrintTemplateSettings printTemplateSettingsFromJson(const core::Json& value);
models::PrintTemplateSettings printTemplateSettingsFromJson(const core::JsonView& value);

// The sync mode text to hold, from the stored value (any JSON value) and the database mode read.
QString normalizedSyncMode(const core::Json& raw, models::DatabaseMode databaseMode);
QString normalizedSyncMode(const core::JsonView& raw, models::DatabaseMode databaseMode);

}  // namespace codecs
