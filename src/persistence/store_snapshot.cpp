#include "persistence/store_snapshot.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/codec_support.h"
#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/restaurant_codec.h"
#include "codecs/settings_codec.h"
#include "codecs/ticket_codec.h"
#include "core/lenient.h"
#include "core/text.h"
#include "persistence/store_snapshot_internal.h"

namespace persistence {
namespace {

using codecs::mapView;
using codecs::put;
using core::Json;
using core::lenient::asBool;
using core::lenient::asInt;
using core::lenient::asNullableDate;
using core::lenient::asString;
using core::lenient::asStringList;
using core::lenient::field;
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
  for (const Json& element : value) out.push_back(read(mapView(element)));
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

Json storeToSnapshot(const InMemoryPosStore& store) {
  Json s = codecs::objectJson(39);
  put(s, "schemaVersion", 1);
  put(s, "users", listJson(store.users, codecs::userToJson));
  put(s, "branches", listJson(store.branches, codecs::branchToJson));
  put(s, "tables", listJson(store.tables, codecs::tableToJson));
  put(s, "categories", listJson(store.categories, codecs::categoryToJson));
  put(s, "menuItems", listJson(store.menuItems, codecs::menuItemToJson));
  put(s, "modifierGroups", listJson(store.modifierGroups, codecs::modifierGroupToJson));
  put(s, "inventory", listJson(store.inventory, codecs::inventoryItemToJson));
  put(s, "customers", listJson(store.customers, codecs::customerToJson));
  put(s, "locations", listJson(store.locations, codecs::locationToJson));
  put(s, "settings", codecs::settingsToJson(store.settings));
  codecs::TicketJsonCache ticketRecords;
  put(s, "tickets", listJson(store.tickets, [&ticketRecords](const models::Ticket& ticket) {
        return codecs::ticketToJson(ticket, &ticketRecords);
      }));
  Json eInvoices = Json::array();
  for (const auto& ticket : store.tickets) {
    if (ticket && !core::isBlank(ticket->invoiceUuid)) {
      eInvoices.push_back(codecs::ticketEInvoiceToJson(*ticket, store.settings));
    }
  }
  put(s, "eInvoices", std::move(eInvoices));
  put(s, "printJobs", listJson(store.printJobs, codecs::printJobToJson));
  put(s, "cashMovements", listJson(store.cashMovements, codecs::cashMovementToJson));
  put(s, "stockMovements", listJson(store.stockMovements, codecs::stockMovementToJson));
  put(s, "quorvelSessions", listJson(store.quorvelSessions, codecs::quorvelSessionToJson));
  put(s, "onlineOrderDrafts", listJson(store.onlineOrderDrafts, codecs::onlineOrderDraftToJson));
  put(s, "apiIntegrations", listJson(store.apiIntegrations, codecs::apiIntegrationToJson));
  put(s, "vendors", listJson(store.vendors, codecs::vendorToJson));
  put(s, "purchaseBills", listJson(store.purchaseBills, codecs::purchaseBillToJson));
  put(s, "databaseActions", listJson(store.databaseActions, codecs::databaseActionToJson));
  put(s, "appErrorLogs", listJson(store.appErrorLogs, codecs::appErrorLogToJson));
  put(s, "orderAlerts", listJson(store.orderAlerts, codecs::incomingOrderAlertToJson));
  put(s, "printers", listJson(store.printers, codecs::printerToJson));
  put(s, "deductStockPurchasesFromCash", store.deductStockPurchasesFromCash);
  put(s, "unreadWifiOrderCount", store.unreadWifiOrderCount);
  put(s, "unreadOrderAlertCount", store.unreadOrderAlertCount);
  put(s, "pendingSyncChangeCount", store.pendingSyncChangeCount);
  put(s, "pendingSyncChanges", listJson(store.pendingSyncChanges, codecs::pendingSyncChangeToJson));
  put(s, "lastSyncAttemptAt", nullableDateJson(store.lastSyncAttemptAt));
  put(s, "lastSuccessfulSyncAt", nullableDateJson(store.lastSuccessfulSyncAt));
  put(s, "superAdminSignedIn", store.superAdminSignedIn);
  put(s, "restaurantAccount", codecs::restaurantAccountToJson(store.restaurantAccount));
  put(s, "adminRestaurants", listJson(store.adminRestaurants, codecs::adminRestaurantToJson));
  Json deleted = Json::array();
  for (const QString& id : store.deletedAdminRestaurantIds) deleted.push_back(core::jsonText(id));
  put(s, "deletedAdminRestaurantIds", std::move(deleted));
  put(s, "selectedBranchId", core::jsonText(store.selectedBranchId));
  put(s, "selectedLocationId", core::jsonText(store.selectedLocationId));
  put(s, "ticketCounter", store.ticketCounter);
  return s;
}

std::unique_ptr<InMemoryPosStore> storeFromSnapshot(const Json& snapshot,
                                                    store::StoreServices services) {
  const Json& doc = snapshot;
  const auto field = [&doc](const char* key) -> const Json& {
    return core::lenient::field(doc, key);
  };
  if (!services.clock) services.clock = core::systemClock();
  const std::shared_ptr<const core::Clock> clockHolder = services.clock;
  const core::Clock& clock = *clockHolder;
  const auto withClock = [&clock](auto read) {
    return [read, &clock](const Json& map) { return read(map, clock); };
  };

  // 1. Only the seeded store's categories and location are used, as fallbacks.
  const auto seeded = InMemoryPosStore::seeded(services);

  // 2. to 7.
  auto users = readList(field("users"), codecs::userFromJson);
  auto branches = readList(field("branches"), withClock(codecs::branchFromJson));
  auto categories = readList(field("categories"), codecs::categoryFromJson);
  auto locations = readList(field("locations"), codecs::locationFromJson);
  auto printers = readList(field("printers"), codecs::printerFromJson);
  auto tables = readList(field("tables"), codecs::tableFromJson);
  branches = models::normalizedBranches(branches, clock);
  if (categories.empty()) categories = seeded->categories;
  auto menuItems = readList(field("menuItems"), withClock(codecs::menuItemFromJson));
  auto modifierGroups = readList(field("modifierGroups"), codecs::modifierGroupFromJson);
  auto inventory = readList(field("inventory"), codecs::inventoryItemFromJson);
  auto customers = readList(field("customers"), codecs::customerFromJson);
  if (locations.empty()) locations = seeded->locations;
  models::PosSettings settings = codecs::settingsFromJson(mapView(field("settings")));
  const QString selectedBranchId =
      asString(field("selectedBranchId"), QString::fromUtf16(models::kMainBranchId));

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
    return codecs::ticketFromJson(map, usersById, menuItemsById, clock);
  });
  store->printJobs = readList(field("printJobs"), withClock(codecs::printJobFromJson));
  store->cashMovements = readList(field("cashMovements"), withClock(codecs::cashMovementFromJson));
  store->stockMovements =
      readList(field("stockMovements"), withClock(codecs::stockMovementFromJson));
  store->quorvelSessions =
      readList(field("quorvelSessions"), withClock(codecs::quorvelSessionFromJson));
  store->onlineOrderDrafts =
      readList(field("onlineOrderDrafts"), withClock(codecs::onlineOrderDraftFromJson));
  store->apiIntegrations = readList(field("apiIntegrations"), codecs::apiIntegrationFromJson);
  store->vendors = readList(field("vendors"), withClock(codecs::vendorFromJson));
  store->purchaseBills = readList(field("purchaseBills"), withClock(codecs::purchaseBillFromJson));
  store->databaseActions =
      readList(field("databaseActions"), withClock(codecs::databaseActionFromJson));
  store->appErrorLogs = readList(field("appErrorLogs"), withClock(codecs::appErrorLogFromJson));
  store->orderAlerts =
      readList(field("orderAlerts"), withClock(codecs::incomingOrderAlertFromJson));

  store->deductStockPurchasesFromCash = asBool(field("deductStockPurchasesFromCash"), true);
  store->unreadWifiOrderCount = asInt(field("unreadWifiOrderCount"), 0);
  const auto unseenAlerts = std::count_if(store->orderAlerts.begin(), store->orderAlerts.end(),
                                          [](const auto& alert) { return !alert->seen; });
  store->unreadOrderAlertCount =
      asInt(field("unreadOrderAlertCount"), static_cast<int>(unseenAlerts));
  store->pendingSyncChanges =
      readList(field("pendingSyncChanges"), withClock(codecs::pendingSyncChangeFromJson));
  store->pendingSyncChangeCount = !store->pendingSyncChanges.empty()
                                      ? static_cast<int>(store->pendingSyncChanges.size())
                                      : asInt(field("pendingSyncChangeCount"), 0);
  store->lastSyncAttemptAt = asNullableDate(field("lastSyncAttemptAt"));
  store->lastSuccessfulSyncAt = asNullableDate(field("lastSuccessfulSyncAt"));
  store->superAdminSignedIn = asBool(field("superAdminSignedIn"), false);
  store->restaurantAccount = codecs::restaurantAccountFromJson(mapView(field("restaurantAccount")));
  for (const QString& id : asStringList(field("deletedAdminRestaurantIds"))) {
    store->deletedAdminRestaurantIds.insert(id);
  }
  for (auto& record : readList(field("adminRestaurants"), codecs::adminRestaurantFromJson)) {
    if (!store->deletedAdminRestaurantIds.contains(record->id)) {
      store->adminRestaurants.push_back(std::move(record));
    }
  }
  store->syncCurrentRestaurantAdminRecord();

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
  store->selectedLocationId = asString(field("selectedLocationId"), firstLocation->id);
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
  store->ticketCounter = asInt(field("ticketCounter"), _nextTicketCounter(store->tickets));
  return store;
}

}  // namespace persistence
