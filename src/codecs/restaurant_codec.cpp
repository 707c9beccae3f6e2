/*
 * Converts the restaurant's set-up records between models and JSON. Each reader is written once as
 * a template over the JSON type, and two plain overloads instantiate it for core::Json and
 * core::JsonView, so both sources follow the same rules. Field helpers supply the fallbacks, and a
 * branch reads its cash counters through the nested map reader before its constructor fills in
 * missing times. Writers and readers share key names as literal text, so a key renamed on one side
 * only would silently read as missing. The reset hash of a directory record also passes through
 * the local secret protection in both directions.
 */
#include "codecs/restaurant_codec.h"

#include "codecs/codec_support.h"
#include "codecs/secret_protection.h"
#include "core/clock.h"
#include "core/enum_names.h"
#include "core/lenient.h"
#include "core/text.h"

namespace codecs {
namespace {

using core::Json;
using core::jsonText;
using core::lenient::asBool;
using core::lenient::asInt;
using core::lenient::asNullableDate;
using core::lenient::asNullableString;
using core::lenient::asString;
using core::lenient::asStringList;
using core::lenient::enumByName;
using core::lenient::field;

// Goes through asStringList, so a set field is as lenient as a list field; items are inserted one
// by one in list order.
template <typename J>
models::KeySet setFromJson(const J& value) {
  models::KeySet set;
  for (const QString& item : asStringList(value)) set.insert(item);
  return set;
}

// The purpose is part of the stored prefix, the check and the mask, so writer and reader must both
// take it from here. If the text changed, hashes already stored would no longer decode and would
// come back in their protected form.
QString adminPinResetPurpose() { return QString::fromUtf16(kAdminPinResetHashPurpose); }

}  // namespace

// --- Users ---

Json userToJson(const models::AppUser& user) {
  // The number given to objectJson matches the keys put below, here ten. Keep the two in step when
  // a key is added, as in the other writers.
  Json o = objectJson(10);
  put(o, "id", jsonText(user.id));
  put(o, "name", jsonText(user.name));
  put(o, "pin", jsonText(user.pin));  // already a salted hash
  put(o, "rights", textListJson(user.rights));
  put(o, "cloudEmail", jsonText(user.cloudEmail));
  put(o, "cloudUid", jsonText(user.cloudUid));
  put(o, "cloudRole", jsonText(user.cloudRole));
  put(o, "cloudActive", user.cloudActive);
  put(o, "cashierNumber", jsonText(user.cashierNumber));
  put(o, "branchIds", textListJson(user.branchIds));
  return o;
}

// Template body shared by both public overloads. It assigns each field to a fresh user, so nothing
// from an earlier read can carry over.
template <typename J>
std::shared_ptr<models::AppUser> userFromJson(const J& map) {
  auto user = std::make_shared<models::AppUser>();
  user->id = textField(map, "id");
  user->name = textField(map, "name");
  // Taken as stored: the text is already a hash, so hashing it again here would stop it from
  // matching.
  user->pin = textField(map, "pin");
  user->rights = setFromJson(field(map, "rights"));
  user->cloudEmail = textField(map, "cloudEmail");
  user->cloudUid = textField(map, "cloudUid");
  // A user stored without a cloud role becomes "staff", not an empty role.
  user->cloudRole = textField(map, "cloudRole", QStringLiteral("staff"));
  // Defaults to true, so a record that lacks this key does not lock the user out as inactive.
  user->cloudActive = boolField(map, "cloudActive", true);
  user->cashierNumber = textField(map, "cashierNumber");
  user->branchIds = setFromJson(field(map, "branchIds"));
  return user;
}

// The explicit template argument matters: a bare userFromJson(map) would prefer this plain
// overload over the template and call itself without end. The other overload pairs in this file
// follow the same pattern.
std::shared_ptr<models::AppUser> userFromJson(const core::Json& map) {
  return userFromJson<core::Json>(map);
}

std::shared_ptr<models::AppUser> userFromJson(const core::JsonView& map) {
  return userFromJson<core::JsonView>(map);
}

// --- Branches and cash counters ---

Json cashCounterSettingsToJson(const models::CashCounterSettings& settings) {
  Json o = objectJson(4);
  put(o, "counter", jsonText(settings.counter));
  put(o, "drawerName", jsonText(settings.drawerName));
  put(o, "drawerCommand", jsonText(settings.drawerCommand));
  put(o, "drawerPulseEnabled", settings.drawerPulseEnabled);
  return o;
}

// The key is the name under which the entry stood in its map; it stands in for a counter name the
// entry does not give.
template <typename J>
std::shared_ptr<models::CashCounterSettings> cashCounterSettingsFromJson(const J& map,
                                                                         const QString& key) {
  auto settings = std::make_shared<models::CashCounterSettings>();
  // The key passed to textField covers a missing counter, but a stored blank gets past it, hence
  // the second test after trimming. Under key "1", a counter of "  " becomes "1", while " 2 "
  // becomes "2"; the counter may therefore differ from the key.
  const QString counter = core::trimText(textField(map, "counter", key));
  settings->counter = counter.isEmpty() ? key : counter;
  settings->drawerName = textField(map, "drawerName");
  settings->drawerCommand = textField(map, "drawerCommand");
  settings->drawerPulseEnabled = boolField(map, "drawerPulseEnabled", true);
  return settings;
}

std::shared_ptr<models::CashCounterSettings> cashCounterSettingsFromJson(const core::Json& map,
                                                                         const QString& key) {
  return cashCounterSettingsFromJson<core::Json>(map, key);
}

std::shared_ptr<models::CashCounterSettings> cashCounterSettingsFromJson(const core::JsonView& map,
                                                                         const QString& key) {
  return cashCounterSettingsFromJson<core::JsonView>(map, key);
}

// Builds the map from the members of one JSON value; a value that yields no members gives an empty
// map.
template <typename J>
models::CashCounterSettingsMap cashCounterSettingsMapFromJson(const J& value) {
  models::CashCounterSettingsMap result;
  forEachMember(value, [&result](const QString& rawKey, const auto& entry) {
    // Trimming comes before the blank test and the insertion, so a key of spaces is dropped and "
    // A " lands on the same entry as "A".
    const QString key = core::trimText(rawKey);
    if (key.isEmpty()) return;
    // insert_or_assign lets the later entry replace the earlier one; a plain insert would keep the
    // first. With " A " followed by "A", one entry remains, holding the settings of the second.
    result.insert_or_assign(key, cashCounterSettingsFromJson(mapView(entry), key));
  });
  return result;
}

models::CashCounterSettingsMap cashCounterSettingsMapFromJson(const core::Json& value) {
  return cashCounterSettingsMapFromJson<core::Json>(value);
}

models::CashCounterSettingsMap cashCounterSettingsMapFromJson(const core::JsonView& value) {
  return cashCounterSettingsMapFromJson<core::JsonView>(value);
}

// Writes the counters twice over in different shapes: their names as a list, and their settings as
// an object keyed by counter. The two are written independently, and neither is checked against
// the other.
Json branchToJson(const models::RestaurantBranch& branch) {
  Json o = objectJson(14);
  put(o, "id", jsonText(branch.id));
  put(o, "name", jsonText(branch.name));
  put(o, "code", jsonText(branch.code));
  put(o, "address", jsonText(branch.address));
  put(o, "phone", jsonText(branch.phone));
  put(o, "legalNameArabic", jsonText(branch.legalNameArabic));
  put(o, "taxRegistrationNumber", jsonText(branch.taxRegistrationNumber));
  put(o, "commercialRegistrationNumber", jsonText(branch.commercialRegistrationNumber));
  put(o, "active", branch.active);
  put(o, "cashCounters", textListJson(branch.cashCounters));
  // Starts as an object, so a branch without counter settings writes an empty object under this
  // key.
  Json counters = Json::object();
  // A null settings pointer is written as default settings carrying the map key as counter. The
  // entry thus survives a round trip, and the reader returns it as a real object instead of null.
  for (const auto& [key, settings] : branch.cashCounterSettings) {
    counters[core::toStd(key)] = cashCounterSettingsToJson(
        settings ? *settings : models::CashCounterSettings{.counter = key});
  }
  put(o, "cashCounterSettings", std::move(counters));
  put(o, "selectedCashCounter", jsonText(branch.selectedCashCounter));
  // Both stamps are written without a null test, because a branch built by branchFromJson has had
  // missing ones filled in by its constructor.
  put(o, "createdAt", jsonText(branch.createdAt.toIso8601()));
  put(o, "updatedAt", jsonText(branch.updatedAt.toIso8601()));
  return o;
}

// Collects the fields first and then builds the branch through its constructor, unlike the readers
// that assign to a default-made object, because the constructor needs the clock for the missing
// stamps.
template <typename J>
std::shared_ptr<models::RestaurantBranch> branchFromJson(const J& map, const core::Clock& clock) {
  // The fallback handles a missing id and the test below handles a stored empty one; either way
  // the record becomes the main branch. An id made only of spaces is not trimmed and stays as it
  // is.
  QString id = textField(map, "id", mainBranchId());
  if (id.isEmpty()) id = mainBranchId();
  // Designated initializers must follow the order in which the struct declares its fields, which
  // is why the selected counter comes before the counter settings here but after them in the
  // writer. The name falls back to the main branch's name whatever the id is.
  models::RestaurantBranchFields fields{
      .id = std::move(id),
      .name = textField(map, "name", QString::fromUtf16(models::kMainBranchName)),
      .code = textField(map, "code"),
      .address = textField(map, "address"),
      .phone = textField(map, "phone"),
      .legalNameArabic = textField(map, "legalNameArabic"),
      .taxRegistrationNumber = textField(map, "taxRegistrationNumber"),
      .commercialRegistrationNumber = textField(map, "commercialRegistrationNumber"),
      .active = boolField(map, "active", true),
      .cashCounters = asStringList(field(map, "cashCounters")),
      .selectedCashCounter = textField(map, "selectedCashCounter"),
      .cashCounterSettings = cashCounterSettingsMapFromJson(field(map, "cashCounterSettings")),
      // Missing or unreadable stamps take the clock's time (through the branch's constructor).
      .createdAt = asNullableDate(field(map, "createdAt")),
      .updatedAt = asNullableDate(field(map, "updatedAt")),
  };
  // The fields are moved, so they must not be used after this call.
  return std::make_shared<models::RestaurantBranch>(std::move(fields), clock);
}

std::shared_ptr<models::RestaurantBranch> branchFromJson(const core::Json& map,
                                                         const core::Clock& clock) {
  return branchFromJson<core::Json>(map, clock);
}

std::shared_ptr<models::RestaurantBranch> branchFromJson(const core::JsonView& map,
                                                         const core::Clock& clock) {
  return branchFromJson<core::JsonView>(map, clock);
}

// --- Tables, locations, printers ---

Json tableToJson(const models::DiningTable& table) {
  Json o = objectJson(8);
  put(o, "id", jsonText(table.id));
  put(o, "name", jsonText(table.name));
  put(o, "section", jsonText(table.section));
  put(o, "seats", table.seats);
  put(o, "locationId", jsonText(table.locationId));
  put(o, "branchId", jsonText(table.branchId));
  // Stored by name, not by number, so reordering the enum keeps old data readable, while renaming
  // a value does not.
  put(o, "status", jsonText(core::enumName(table.status)));
  // The key is written even without a ticket, as null, which keeps "no ticket" distinct from an
  // empty ticket id.
  put(o, "activeTicketId", table.activeTicketId ? jsonText(*table.activeTicketId) : Json(nullptr));
  return o;
}

// A table stored without a location or branch is attached to "loc1" and the main branch, so it is
// not left without an owner.
template <typename J>
std::shared_ptr<models::DiningTable> tableFromJson(const J& map) {
  auto table = std::make_shared<models::DiningTable>();
  table->id = textField(map, "id");
  table->name = textField(map, "name");
  table->section = textField(map, "section");
  table->seats = asInt(field(map, "seats"));
  table->locationId = textField(map, "locationId", QStringLiteral("loc1"));
  table->branchId = textField(map, "branchId", mainBranchId());
  // A missing status or one that matches no enum name reads as available. This looks at the status
  // alone: a ticket id read below is kept even when the status fell back.
  table->status = enumByName(field(map, "status"), models::TableStatus::available);
  // Stays empty when there is no stored id, matching the null that tableToJson writes.
  table->activeTicketId = asNullableString(field(map, "activeTicketId"));
  return table;
}

std::shared_ptr<models::DiningTable> tableFromJson(const core::Json& map) {
  return tableFromJson<core::Json>(map);
}

std::shared_ptr<models::DiningTable> tableFromJson(const core::JsonView& map) {
  return tableFromJson<core::JsonView>(map);
}

// Writes the branch link as a plain id; nothing here checks that such a branch exists.
Json locationToJson(const models::BusinessLocation& location) {
  Json o = objectJson(6);
  put(o, "id", jsonText(location.id));
  put(o, "name", jsonText(location.name));
  put(o, "address", jsonText(location.address));
  put(o, "taxNumber", jsonText(location.taxNumber));
  put(o, "branchId", jsonText(location.branchId));
  put(o, "active", location.active);
  return o;
}

template <typename J>
std::shared_ptr<models::BusinessLocation> locationFromJson(const J& map) {
  auto location = std::make_shared<models::BusinessLocation>();
  location->id = textField(map, "id");
  location->name = textField(map, "name");
  location->address = textField(map, "address");
  location->taxNumber = textField(map, "taxNumber");
  location->branchId = textField(map, "branchId", mainBranchId());
  // Absent means active, as for branches, so a record stored without the flag stays in use.
  location->active = boolField(map, "active", true);
  return location;
}

std::shared_ptr<models::BusinessLocation> locationFromJson(const core::Json& map) {
  return locationFromJson<core::Json>(map);
}

std::shared_ptr<models::BusinessLocation> locationFromJson(const core::JsonView& map) {
  return locationFromJson<core::JsonView>(map);
}

Json printerToJson(const models::AppPrinter& printer) {
  Json o = objectJson(4);
  put(o, "id", jsonText(printer.id));
  put(o, "name", jsonText(printer.name));
  put(o, "systemPrinterName", jsonText(printer.systemPrinterName));
  put(o, "branchId", jsonText(printer.branchId));
  return o;
}

// Only the branch has a fallback of its own here: a printer stored without one belongs to the main
// branch.
template <typename J>
std::shared_ptr<models::AppPrinter> printerFromJson(const J& map) {
  auto printer = std::make_shared<models::AppPrinter>();
  printer->id = textField(map, "id");
  printer->name = textField(map, "name");
  printer->systemPrinterName = textField(map, "systemPrinterName");
  printer->branchId = textField(map, "branchId", mainBranchId());
  return printer;
}

std::shared_ptr<models::AppPrinter> printerFromJson(const core::Json& map) {
  return printerFromJson<core::Json>(map);
}

std::shared_ptr<models::AppPrinter> printerFromJson(const core::JsonView& map) {
  return printerFromJson<core::JsonView>(map);
}

// --- The restaurant and the operator's directory ---

Json restaurantAccountToJson(const models::RestaurantAccount& account) {
  Json o = objectJson(6);
  put(o, "restaurantName", jsonText(account.restaurantName));
  put(o, "ownerName", jsonText(account.ownerName));
  put(o, "email", jsonText(account.email));
  put(o, "phone", jsonText(account.phone));
  put(o, "address", jsonText(account.address));
  put(o, "domain", jsonText(account.domain));
  return o;
}

// Returns the account by value, since there is one per call and no pointer to test; a map with
// none of the keys gives an account of default texts.
template <typename J>
models::RestaurantAccount restaurantAccountFromJson(const J& map) {
  return models::RestaurantAccount{
      .restaurantName = textField(map, "restaurantName"),
      .ownerName = textField(map, "ownerName"),
      .email = textField(map, "email"),
      .phone = textField(map, "phone"),
      .address = textField(map, "address"),
      .domain = textField(map, "domain"),
  };
}

models::RestaurantAccount restaurantAccountFromJson(const core::Json& map) {
  return restaurantAccountFromJson<core::Json>(map);
}

models::RestaurantAccount restaurantAccountFromJson(const core::JsonView& map) {
  return restaurantAccountFromJson<core::JsonView>(map);
}

// Copies the record key by key; only the reset hash is changed on its way out.
Json adminRestaurantToJson(const models::AdminRestaurantRecord& record) {
  Json o = objectJson(15);
  put(o, "id", jsonText(record.id));
  put(o, "restaurantName", jsonText(record.restaurantName));
  put(o, "ownerName", jsonText(record.ownerName));
  put(o, "email", jsonText(record.email));
  put(o, "phone", jsonText(record.phone));
  put(o, "address", jsonText(record.address));
  put(o, "domain", jsonText(record.domain));
  put(o, "firestorePath", jsonText(record.firestorePath));
  put(o, "registrationRequestId", jsonText(record.registrationRequestId));
  put(o, "customerMenuLink", jsonText(record.customerMenuLink));
  put(o, "quorvelRouterRedirectLink", jsonText(record.quorvelRouterRedirectLink));
  put(o, "quorvelEnabled", record.quorvelEnabled);
  // The protected form is deterministic, so an unchanged hash writes the same text each time. An
  // empty hash is passed through, so "no reset" stays empty and does not become a protected blank.
  o["adminPinResetHash"] =
      jsonText(protectLocalSecret(record.adminPinResetHash, adminPinResetPurpose()));
  // These two dates may be absent and stay so. No clock is involved, because a made-up time would
  // claim a reset that never took place.
  put(o, "adminPinResetIssuedAt", nullableDateJson(record.adminPinResetIssuedAt));
  put(o, "adminPinResetAppliedAt", nullableDateJson(record.adminPinResetAppliedAt));
  return o;
}

// Reverses adminRestaurantToJson, including the protection of the reset hash, so callers work with
// the hash itself.
template <typename J>
std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantFromJson(const J& map) {
  auto record = std::make_shared<models::AdminRestaurantRecord>();
  record->id = textField(map, "id");
  record->restaurantName = textField(map, "restaurantName");
  record->ownerName = textField(map, "ownerName");
  record->email = textField(map, "email");
  record->phone = textField(map, "phone");
  record->address = textField(map, "address");
  record->domain = textField(map, "domain");
  record->firestorePath = textField(map, "firestorePath");
  record->registrationRequestId = textField(map, "registrationRequestId");
  record->customerMenuLink = textField(map, "customerMenuLink");
  record->quorvelRouterRedirectLink = textField(map, "quorvelRouterRedirectLink");
  // Defaults to false, unlike the active flags above: a record has to state this one explicitly.
  record->quorvelEnabled = boolField(map, "quorvelEnabled", false);
  // A hash stored without the protected tag comes back as it is and is protected at the next
  // write. One that cannot be decoded, for example after the domain text changed, keeps its stored
  // form; the writer sees the tag and does not wrap it again, so it reads once more when the old
  // domain returns.
  record->adminPinResetHash =
      unprotectLocalSecret(textField(map, "adminPinResetHash"), adminPinResetPurpose());
  // An unreadable date is treated like a missing one and gives no value.
  record->adminPinResetIssuedAt = asNullableDate(field(map, "adminPinResetIssuedAt"));
  record->adminPinResetAppliedAt = asNullableDate(field(map, "adminPinResetAppliedAt"));
  return record;
}

std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantFromJson(const core::Json& map) {
  return adminRestaurantFromJson<core::Json>(map);
}

std::shared_ptr<models::AdminRestaurantRecord> adminRestaurantFromJson(const core::JsonView& map) {
  return adminRestaurantFromJson<core::JsonView>(map);
}

}  // namespace codecs
