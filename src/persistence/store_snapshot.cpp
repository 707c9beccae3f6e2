#include "persistence/store_snapshot.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/lenient.h"
#include "core/text.h"
#include "persistence/codecs/codec_support.h"
#include "persistence/codecs/menu_codec.h"
#include "persistence/codecs/operational_codec.h"
#include "persistence/codecs/restaurant_codec.h"
#include "persistence/codecs/settings_codec.h"
#include "persistence/codecs/ticket_codec.h"

namespace persistence {
namespace {

using codecs::_map;
using codecs::put;
using core::Json;
using core::lenient::_bool;
using core::lenient::_field;
using core::lenient::_int;
using core::lenient::_nullableDate;
using core::lenient::_string;
using core::lenient::_stringList;
using store::InMemoryPosStore;
using store::RecordList;

template <typename T, typename Write>
Json listJson(const RecordList<T>& records, Write write) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(records.size());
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

// Builds the value of a JSON text from the parser's events. Open containers are frames on a
// stack whose member lists keep their capacity from one container to the next.
class SnapshotReader {
 public:
  using string_t = Json::string_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const string_t&) { return add(Json(value)); }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& value) {
    frames_[depth_ - 1].key = std::move(value);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Json& result() { return result_; }

 private:
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> elements;
  };

  bool open(bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.members.clear();
    frame.elements.clear();
    return true;
  }

  bool close() {
    Frame& frame = frames_[--depth_];
    Json value;
    if (frame.object) {
      value = Json::object();
      auto& members = value.get_ref<Json::object_t&>();
      members.reserve(frame.members.size());
      if (hasRepeatedKey(frame.members)) {
        // The library's own rule: the first place, the last value.
        for (auto& [key, member] : frame.members) members[key] = std::move(member);
      } else {
        for (auto& [key, member] : frame.members) {
          members.emplace_back(std::move(key), std::move(member));
        }
      }
      frame.members.clear();
    } else {
      value = Json::array();
      auto& elements = value.get_ref<Json::array_t&>();
      elements.reserve(frame.elements.size());
      for (Json& element : frame.elements) elements.push_back(std::move(element));
      frame.elements.clear();
    }
    return add(std::move(value));
  }

  bool add(Json value) {
    if (depth_ == 0) {
      result_ = std::move(value);
      return true;
    }
    Frame& frame = frames_[depth_ - 1];
    if (frame.object) {
      frame.members.emplace_back(std::move(frame.key), std::move(value));
    } else {
      frame.elements.push_back(std::move(value));
    }
    return true;
  }

  bool hasRepeatedKey(const std::vector<std::pair<std::string, Json>>& members) {
    if (members.size() < 2) return false;
    if (members.size() <= 8) {
      for (std::size_t i = 1; i < members.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (members[i].first == members[j].first) return true;
        }
      }
      return false;
    }
    keys_.clear();
    for (const auto& member : members) keys_.push_back(member.first);
    std::sort(keys_.begin(), keys_.end());
    return std::adjacent_find(keys_.begin(), keys_.end()) != keys_.end();
  }

  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::vector<std::string_view> keys_;
  Json result_;
};

Json nullableDateJson(const std::optional<core::DateTime>& time) {
  return time ? core::jsonText(time->toIso8601()) : Json(nullptr);
}

}  // namespace

std::optional<Json> _parseSnapshotText(const QByteArray& utf8) {
  SnapshotReader reader;
  if (!Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader)) return std::nullopt;
  return std::move(reader.result());
}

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
  Json s = codecs::objectJson(39);
  put(s, "schemaVersion", 1);
  put(s, "users", listJson(store.users, codecs::_userToJson));
  put(s, "branches", listJson(store.branches, codecs::_branchToJson));
  put(s, "tables", listJson(store.tables, codecs::_tableToJson));
  put(s, "categories", listJson(store.categories, codecs::_categoryToJson));
  put(s, "menuItems", listJson(store.menuItems, codecs::_menuItemToJson));
  put(s, "modifierGroups", listJson(store.modifierGroups, codecs::_modifierGroupToJson));
  put(s, "inventory", listJson(store.inventory, codecs::_inventoryItemToJson));
  put(s, "customers", listJson(store.customers, codecs::_customerToJson));
  put(s, "locations", listJson(store.locations, codecs::_locationToJson));
  put(s, "settings", codecs::_settingsToJson(store.settings));
  codecs::TicketJsonCache ticketRecords;
  put(s, "tickets", listJson(store.tickets, [&ticketRecords](const models::Ticket& ticket) {
        return codecs::_ticketToJson(ticket, &ticketRecords);
      }));
  Json eInvoices = Json::array();
  for (const auto& ticket : store.tickets) {
    if (ticket && !core::isBlank(ticket->invoiceUuid)) {
      eInvoices.push_back(codecs::_ticketEInvoiceToJson(*ticket, store.settings));
    }
  }
  put(s, "eInvoices", std::move(eInvoices));
  put(s, "printJobs", listJson(store.printJobs, codecs::_printJobToJson));
  put(s, "cashMovements", listJson(store.cashMovements, codecs::_cashMovementToJson));
  put(s, "stockMovements", listJson(store.stockMovements, codecs::_stockMovementToJson));
  put(s, "quorvelSessions", listJson(store.quorvelSessions, codecs::_quorvelSessionToJson));
  put(s, "onlineOrderDrafts", listJson(store.onlineOrderDrafts, codecs::_onlineOrderDraftToJson));
  put(s, "apiIntegrations", listJson(store.apiIntegrations, codecs::_apiIntegrationToJson));
  put(s, "vendors", listJson(store.vendors, codecs::_vendorToJson));
  put(s, "purchaseBills", listJson(store.purchaseBills, codecs::_purchaseBillToJson));
  put(s, "databaseActions", listJson(store.databaseActions, codecs::_databaseActionToJson));
  put(s, "appErrorLogs", listJson(store.appErrorLogs, codecs::_appErrorLogToJson));
  put(s, "orderAlerts", listJson(store.orderAlerts, codecs::_incomingOrderAlertToJson));
  put(s, "printers", listJson(store.printers, codecs::_printerToJson));
  put(s, "deductStockPurchasesFromCash", store.deductStockPurchasesFromCash);
  put(s, "unreadWifiOrderCount", store.unreadWifiOrderCount);
  put(s, "unreadOrderAlertCount", store.unreadOrderAlertCount);
  put(s, "pendingSyncChangeCount", store.pendingSyncChangeCount);
  put(s, "pendingSyncChanges",
      listJson(store.pendingSyncChanges, codecs::_pendingSyncChangeToJson));
  put(s, "lastSyncAttemptAt", nullableDateJson(store.lastSyncAttemptAt));
  put(s, "lastSuccessfulSyncAt", nullableDateJson(store.lastSuccessfulSyncAt));
  put(s, "superAdminSignedIn", store.superAdminSignedIn);
  put(s, "restaurantAccount", codecs::_restaurantAccountToJson(store.restaurantAccount));
  put(s, "adminRestaurants", listJson(store.adminRestaurants, codecs::_adminRestaurantToJson));
  Json deleted = Json::array();
  for (const QString& id : store.deletedAdminRestaurantIds) deleted.push_back(core::jsonText(id));
  put(s, "deletedAdminRestaurantIds", std::move(deleted));
  put(s, "selectedBranchId", core::jsonText(store.selectedBranchId));
  put(s, "selectedLocationId", core::jsonText(store.selectedLocationId));
  put(s, "ticketCounter", store.ticketCounter);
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
