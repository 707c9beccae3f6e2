#include "persistence/store_snapshot.h"

#include <algorithm>
#include <limits>

#include "core/lenient.h"
#include "core/text.h"
#include "persistence/codecs/menu_codec.h"
#include "persistence/codecs/operational_codec.h"
#include "persistence/codecs/restaurant_codec.h"
#include "persistence/codecs/settings_codec.h"
#include "persistence/codecs/ticket_codec.h"

namespace persistence {
namespace {

using core::Json;
using core::lenient::_bool;
using core::lenient::_field;
using core::lenient::_int;
using core::lenient::_map;
using core::lenient::_nullableDate;
using core::lenient::_string;
using core::lenient::_stringList;
using store::InMemoryPosStore;
using store::RecordList;

template <typename T, typename Write>
Json listJson(const RecordList<T>& records, Write write) {
  Json out = Json::array();
  for (const auto& record : records) {
    if (record) out.push_back(write(*record));
  }
  return out;
}

// Every element is read, as an object (anything else reads as an empty one); a value that is not
// an array reads as no elements.
template <typename Read>
auto readList(const Json& value, Read read) {
  using Record = typename std::invoke_result_t<Read, const Json&>::element_type;
  RecordList<Record> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (const Json& element : value) out.push_back(read(_map(element)));
  return out;
}

Json nullableDateJson(const std::optional<core::DateTime>& time) {
  return time ? core::jsonText(time->toIso8601()) : Json(nullptr);
}

}  // namespace

int _nextTicketCounter(const RecordList<models::Ticket>& tickets) {
  std::int64_t highest = 999;
  for (const auto& ticket : tickets) {
    if (!ticket) continue;
    if (const auto number = core::lenient::parseIntText(ticket->number)) {
      highest = std::max(highest, *number);
    }
  }
  // A number at the top of the range must not wrap the counter around.
  return static_cast<int>(std::min<std::int64_t>(highest + 1, std::numeric_limits<int>::max()));
}

Json _storeToSnapshot(const InMemoryPosStore& store) {
  Json s = Json::object();
  s["schemaVersion"] = 1;
  s["users"] = listJson(store.users, codecs::_userToJson);
  s["branches"] = listJson(store.branches, codecs::_branchToJson);
  s["tables"] = listJson(store.tables, codecs::_tableToJson);
  s["categories"] = listJson(store.categories, codecs::_categoryToJson);
  s["menuItems"] = listJson(store.menuItems, codecs::_menuItemToJson);
  s["modifierGroups"] = listJson(store.modifierGroups, codecs::_modifierGroupToJson);
  s["inventory"] = listJson(store.inventory, codecs::_inventoryItemToJson);
  s["customers"] = listJson(store.customers, codecs::_customerToJson);
  s["locations"] = listJson(store.locations, codecs::_locationToJson);
  s["settings"] = codecs::_settingsToJson(store.settings);
  s["tickets"] = listJson(store.tickets, codecs::_ticketToJson);
  Json eInvoices = Json::array();
  for (const auto& ticket : store.tickets) {
    if (ticket && !core::isBlank(ticket->invoiceUuid)) {
      eInvoices.push_back(codecs::_ticketEInvoiceToJson(*ticket, store.settings));
    }
  }
  s["eInvoices"] = std::move(eInvoices);
  s["printJobs"] = listJson(store.printJobs, codecs::_printJobToJson);
  s["cashMovements"] = listJson(store.cashMovements, codecs::_cashMovementToJson);
  s["stockMovements"] = listJson(store.stockMovements, codecs::_stockMovementToJson);
  s["quorvelSessions"] = listJson(store.quorvelSessions, codecs::_quorvelSessionToJson);
  s["onlineOrderDrafts"] = listJson(store.onlineOrderDrafts, codecs::_onlineOrderDraftToJson);
  s["apiIntegrations"] = listJson(store.apiIntegrations, codecs::_apiIntegrationToJson);
  s["vendors"] = listJson(store.vendors, codecs::_vendorToJson);
  s["purchaseBills"] = listJson(store.purchaseBills, codecs::_purchaseBillToJson);
  s["databaseActions"] = listJson(store.databaseActions, codecs::_databaseActionToJson);
  s["appErrorLogs"] = listJson(store.appErrorLogs, codecs::_appErrorLogToJson);
  s["orderAlerts"] = listJson(store.orderAlerts, codecs::_incomingOrderAlertToJson);
  s["printers"] = listJson(store.printers, codecs::_printerToJson);
  s["deductStockPurchasesFromCash"] = store.deductStockPurchasesFromCash;
  s["unreadWifiOrderCount"] = store.unreadWifiOrderCount;
  s["unreadOrderAlertCount"] = store.unreadOrderAlertCount;
  s["pendingSyncChangeCount"] = store.pendingSyncChangeCount;
  s["pendingSyncChanges"] = listJson(store.pendingSyncChanges, codecs::_pendingSyncChangeToJson);
  s["lastSyncAttemptAt"] = nullableDateJson(store.lastSyncAttemptAt);
  s["lastSuccessfulSyncAt"] = nullableDateJson(store.lastSuccessfulSyncAt);
  s["superAdminSignedIn"] = store.superAdminSignedIn;
  s["restaurantAccount"] = codecs::_restaurantAccountToJson(store.restaurantAccount);
  s["adminRestaurants"] = listJson(store.adminRestaurants, codecs::_adminRestaurantToJson);
  Json deleted = Json::array();
  for (const QString& id : store.deletedAdminRestaurantIds) deleted.push_back(core::jsonText(id));
  s["deletedAdminRestaurantIds"] = std::move(deleted);
  s["selectedBranchId"] = core::jsonText(store.selectedBranchId);
  s["selectedLocationId"] = core::jsonText(store.selectedLocationId);
  s["ticketCounter"] = store.ticketCounter;
  return s;
}

std::unique_ptr<InMemoryPosStore> _storeFromSnapshot(const Json& snapshot,
                                                     store::StoreServices services) {
  const Json& doc = snapshot;
  const auto field = [&doc](const char* key) -> const Json& { return _field(doc, key); };
  if (!services.clock) services.clock = core::systemClock();
  const std::shared_ptr<const core::Clock> clockHolder = services.clock;
  const core::Clock& clock = *clockHolder;
  const auto withClock = [&clock](auto read) {
    return [read, &clock](const Json& map) { return read(map, clock); };
  };

  // 1. Only the seeded store's categories and location are used, as fallbacks.
  const auto seeded = InMemoryPosStore::seeded(services);

  // 2. to 7.
  auto users = readList(field("users"), codecs::_userFromJson);
  auto branches = readList(field("branches"), withClock(codecs::_branchFromJson));
  auto categories = readList(field("categories"), codecs::_categoryFromJson);
  auto locations = readList(field("locations"), codecs::_locationFromJson);
  auto printers = readList(field("printers"), codecs::_printerFromJson);
  auto tables = readList(field("tables"), codecs::_tableFromJson);
  branches = models::_normalizedBranches(branches, clock);
  if (categories.empty()) categories = seeded->categories;
  auto menuItems = readList(field("menuItems"), withClock(codecs::_menuItemFromJson));
  auto modifierGroups = readList(field("modifierGroups"), codecs::_modifierGroupFromJson);
  auto inventory = readList(field("inventory"), codecs::_inventoryItemFromJson);
  auto customers = readList(field("customers"), codecs::_customerFromJson);
  if (locations.empty()) locations = seeded->locations;
  models::PosSettings settings = codecs::_settingsFromJson(_map(field("settings")));
  const QString selectedBranchId =
      _string(field("selectedBranchId"), QString::fromUtf16(models::kMainBranchId));

  // 8.
  store::StoreContents contents{
      .categories = std::move(categories),
      .customers = std::move(customers),
      .inventory = std::move(inventory),
      .locations = std::move(locations),
      .menuItems = std::move(menuItems),
      .modifierGroups = std::move(modifierGroups),
      .settings = std::move(settings),
      .tables = std::move(tables),
      .users = std::move(users),
      .branches = std::move(branches),
      // No printers read: the constructor makes its two default printers.
      .printers = printers.empty() ? std::nullopt : std::make_optional(std::move(printers)),
      .selectedBranchId = selectedBranchId,
  };
  auto store = std::make_unique<InMemoryPosStore>(std::move(contents), std::move(services));
  codecs::UsersById usersById;
  for (const auto& user : store->users) usersById.insert(user->id, user);
  codecs::MenuItemsById menuItemsById;
  for (const auto& item : store->menuItems) menuItemsById.insert(item->id, item);

  // 9.
  store->tickets = readList(field("tickets"), [&](const Json& map) {
    return codecs::_ticketFromJson(map, usersById, menuItemsById, clock);
  });
  store->printJobs = readList(field("printJobs"), withClock(codecs::_printJobFromJson));
  store->cashMovements = readList(field("cashMovements"), withClock(codecs::_cashMovementFromJson));
  store->stockMovements =
      readList(field("stockMovements"), withClock(codecs::_stockMovementFromJson));
  store->quorvelSessions =
      readList(field("quorvelSessions"), withClock(codecs::_quorvelSessionFromJson));
  store->onlineOrderDrafts =
      readList(field("onlineOrderDrafts"), withClock(codecs::_onlineOrderDraftFromJson));
  store->apiIntegrations = readList(field("apiIntegrations"), codecs::_apiIntegrationFromJson);
  store->vendors = readList(field("vendors"), withClock(codecs::_vendorFromJson));
  store->purchaseBills = readList(field("purchaseBills"), withClock(codecs::_purchaseBillFromJson));
  store->databaseActions =
      readList(field("databaseActions"), withClock(codecs::_databaseActionFromJson));
  store->appErrorLogs = readList(field("appErrorLogs"), withClock(codecs::_appErrorLogFromJson));
  store->orderAlerts =
      readList(field("orderAlerts"), withClock(codecs::_incomingOrderAlertFromJson));

  store->deductStockPurchasesFromCash = _bool(field("deductStockPurchasesFromCash"), true);
  store->unreadWifiOrderCount = _int(field("unreadWifiOrderCount"), 0);
  const auto unseenAlerts = std::count_if(store->orderAlerts.begin(), store->orderAlerts.end(),
                                          [](const auto& alert) { return !alert->seen; });
  store->unreadOrderAlertCount =
      _int(field("unreadOrderAlertCount"), static_cast<int>(unseenAlerts));
  store->pendingSyncChanges =
      readList(field("pendingSyncChanges"), withClock(codecs::_pendingSyncChangeFromJson));
  store->pendingSyncChangeCount = !store->pendingSyncChanges.empty()
                                      ? static_cast<int>(store->pendingSyncChanges.size())
                                      : _int(field("pendingSyncChangeCount"), 0);
  store->lastSyncAttemptAt = _nullableDate(field("lastSyncAttemptAt"));
  store->lastSuccessfulSyncAt = _nullableDate(field("lastSuccessfulSyncAt"));
  store->superAdminSignedIn = _bool(field("superAdminSignedIn"), false);
  store->restaurantAccount = codecs::_restaurantAccountFromJson(_map(field("restaurantAccount")));
  for (const QString& id : _stringList(field("deletedAdminRestaurantIds"))) {
    store->deletedAdminRestaurantIds.insert(id);
  }
  for (auto& record : readList(field("adminRestaurants"), codecs::_adminRestaurantFromJson)) {
    if (!store->deletedAdminRestaurantIds.contains(record->id)) {
      store->adminRestaurants.push_back(std::move(record));
    }
  }
  store->_syncCurrentRestaurantAdminRecord();

  // 10.
  const auto hasBranch = [&store](const QString& id) {
    return std::any_of(store->branches.begin(), store->branches.end(),
                       [&id](const auto& branch) { return branch->id == id; });
  };
  if (!hasBranch(store->selectedBranchId)) {
    store->selectedBranchId = QString::fromUtf16(models::kMainBranchId);
  }

  // 11. (The constructor and step 6 leave at least one location.)
  const auto& firstLocation = store->locations.front();
  store->selectedLocationId = _string(field("selectedLocationId"), firstLocation->id);
  const QString activeBranchId = store->activeBranch()->id;
  const auto inActiveBranch = [&activeBranchId](const auto& location) {
    return location->branchId == activeBranchId;
  };
  const bool selectedFits =
      std::any_of(store->locations.begin(), store->locations.end(), [&](const auto& location) {
        return location->id == store->selectedLocationId && inActiveBranch(location);
      });
  if (!selectedFits) {
    const auto found =
        std::find_if(store->locations.begin(), store->locations.end(), inActiveBranch);
    store->selectedLocationId = (found != store->locations.end() ? *found : firstLocation)->id;
  }

  // 12.
  store->ticketCounter = _int(field("ticketCounter"), _nextTicketCounter(store->tickets));
  return store;
}

}  // namespace persistence
