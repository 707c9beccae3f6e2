#include "persistence/store_snapshot.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codecs/codec_support.h"
#include "codecs/menu_codec.h"
#include "codecs/operational_codec.h"
#include "codecs/restaurant_codec.h"
#include "codecs/settings_codec.h"
#include "codecs/ticket_codec.h"
#include "core/json_text.h"
#include "core/lenient.h"
#include "core/lenient_view.h"
#include "core/text.h"
#include "persistence/local_state_storage.h"
#include "persistence/shares.h"
#include "persistence/store_snapshot_internal.h"
#include "store/followed_commit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
template <typename J, typename Read>
auto readList(const J& value, Read read) {
  using Record = typename std::invoke_result_t<Read, const J&>::element_type;
  RecordList<Record> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (const auto& element : value) out.push_back(read(mapView(element)));
  return out;
}

// A record reader of codecs/ as a function object, for either form of the document.
#define QV_READER(reader) [](const auto& map) { return codecs::reader(map); }
#define QV_CLOCKED_READER(reader) [&clock](const auto& map) { return codecs::reader(map, clock); }

// The snapshot key, the reader and the writer of each list's records but the tickets' (whose
// reader links them to the store's users and menu items).
template <typename T>
struct ListCodec;
#define QV_LIST_CODEC(Type, name, reader, writer)                                    \
  template <>                                                                        \
  struct ListCodec<models::Type> {                                                   \
    static constexpr const char* key = name;                                         \
    static auto read(const core::Clock&) { return QV_READER(reader); }               \
    static Json write(const models::Type& record) { return codecs::writer(record); } \
  }
#define QV_CLOCKED_LIST_CODEC(Type, name, reader, writer)                            \
  template <>                                                                        \
  struct ListCodec<models::Type> {                                                   \
    static constexpr const char* key = name;                                         \
    static auto read(const core::Clock& clock) { return QV_CLOCKED_READER(reader); } \
    static Json write(const models::Type& record) { return codecs::writer(record); } \
  }
QV_LIST_CODEC(AppUser, "users", userFromJson, userToJson);
QV_CLOCKED_LIST_CODEC(RestaurantBranch, "branches", branchFromJson, branchToJson);
QV_LIST_CODEC(DiningTable, "tables", tableFromJson, tableToJson);
QV_LIST_CODEC(MenuCategory, "categories", categoryFromJson, categoryToJson);
QV_CLOCKED_LIST_CODEC(MenuItem, "menuItems", menuItemFromJson, menuItemToJson);
QV_LIST_CODEC(ModifierGroup, "modifierGroups", modifierGroupFromJson, modifierGroupToJson);
QV_LIST_CODEC(InventoryItem, "inventory", inventoryItemFromJson, inventoryItemToJson);
QV_LIST_CODEC(Customer, "customers", customerFromJson, customerToJson);
QV_LIST_CODEC(BusinessLocation, "locations", locationFromJson, locationToJson);
QV_CLOCKED_LIST_CODEC(PrintJob, "printJobs", printJobFromJson, printJobToJson);
QV_CLOCKED_LIST_CODEC(CashMovement, "cashMovements", cashMovementFromJson, cashMovementToJson);
QV_CLOCKED_LIST_CODEC(StockMovement, "stockMovements", stockMovementFromJson, stockMovementToJson);
QV_CLOCKED_LIST_CODEC(QuorvelSession, "quorvelSessions", quorvelSessionFromJson,
                      quorvelSessionToJson);
QV_CLOCKED_LIST_CODEC(OnlineOrderDraft, "onlineOrderDrafts", onlineOrderDraftFromJson,
                      onlineOrderDraftToJson);
QV_LIST_CODEC(ApiIntegration, "apiIntegrations", apiIntegrationFromJson, apiIntegrationToJson);
QV_CLOCKED_LIST_CODEC(Vendor, "vendors", vendorFromJson, vendorToJson);
QV_CLOCKED_LIST_CODEC(PurchaseBill, "purchaseBills", purchaseBillFromJson, purchaseBillToJson);
QV_CLOCKED_LIST_CODEC(DatabaseActionLog, "databaseActions", databaseActionFromJson,
                      databaseActionToJson);
QV_CLOCKED_LIST_CODEC(AppErrorLog, "appErrorLogs", appErrorLogFromJson, appErrorLogToJson);
QV_CLOCKED_LIST_CODEC(IncomingOrderAlert, "orderAlerts", incomingOrderAlertFromJson,
                      incomingOrderAlertToJson);
QV_LIST_CODEC(AppPrinter, "printers", printerFromJson, printerToJson);
QV_CLOCKED_LIST_CODEC(PendingSyncChange, "pendingSyncChanges", pendingSyncChangeFromJson,
                      pendingSyncChangeToJson);
QV_LIST_CODEC(AdminRestaurantRecord, "adminRestaurants", adminRestaurantFromJson,
              adminRestaurantToJson);
#undef QV_LIST_CODEC
#undef QV_CLOCKED_LIST_CODEC
#undef QV_READER
#undef QV_CLOCKED_READER

// A list of a document read as `lists` reads it, with its records' reader.
template <typename T, typename Lists, typename Field>
auto readListOf(Lists& lists, const Field& field, const core::Clock& clock) {
  return lists.read(ListCodec<T>::key, field(ListCodec<T>::key), ListCodec<T>::read(clock));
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Json& result() { return result_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> elements;
  };

  bool open(bool object) {
    if (depth_ == static_cast<std::size_t>(kSnapshotDepthLimit)) {
      error_ =
          "The text is nested more than " + std::to_string(kSnapshotDepthLimit) + " levels deep.";
      return false;
    }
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
  std::string error_;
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

Json _parseSnapshotTextOrThrow(const QByteArray& utf8) {
  SnapshotReader reader;
  if (!Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader)) {
    throw std::runtime_error(reader.error());
  }
  return std::move(reader.result());
}

namespace {

// The number a ticket's order number counts as for the next one, none for one that does not.
std::optional<std::int64_t> countedNumber(const QString& number) {
  // A number that no number can follow is out of range; the store skips it when it comes.
  const auto parsed = core::lenient::parseIntText(number);
  if (parsed && *parsed < std::numeric_limits<std::int64_t>::max()) return parsed;
  return std::nullopt;
}

}  // namespace

std::int64_t _nextTicketCounter(const RecordList<models::Ticket>& tickets) {
  std::int64_t highest = 999;
  for (const auto& ticket : tickets) {
    if (!ticket) continue;
    if (const auto number = countedNumber(ticket->number)) highest = std::max(highest, *number);
  }
  return highest + 1;
}

FollowedTicketNumbers FollowedTicketNumbers::of(const RecordList<models::Ticket>& tickets) {
  FollowedTicketNumbers out;
  out.sorted_.reserve(tickets.size());
  for (const auto& ticket : tickets) {
    if (!ticket) continue;
    if (const auto number = countedNumber(ticket->number)) out.sorted_.push_back(*number);
  }
  std::sort(out.sorted_.begin(), out.sorted_.end());
  return out;
}

void FollowedTicketNumbers::add(const QString& number) {
  if (const auto n = countedNumber(number)) {
    sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), *n), *n);
  }
}

void FollowedTicketNumbers::remove(const QString& number) {
  if (const auto n = countedNumber(number)) {
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), *n);
    if (at != sorted_.end() && *at == *n) sorted_.erase(at);
  }
}

std::int64_t FollowedTicketNumbers::next() const {
  return (sorted_.empty() ? 999 : std::max<std::int64_t>(999, sorted_.back())) + 1;
}

namespace {

// A value the writer hands over, or a function that makes it (for a value a sink may not need).
template <typename V>
Json valueOf(V&& value) {
  if constexpr (std::is_invocable_v<V>) {
    return value();
  } else {
    return Json(std::forward<V>(value));
  }
}

// Writes the snapshot's members in their order into a sink: `member` takes one whole value,
// `list` one collection with the writer of its records, the kind of record the store's change
// notes name it by and, for the six the database mirrors, which one it is.
template <typename Sink>
void writeSnapshot(const InMemoryPosStore& store, Sink& sink) {
  using ML = MirroredList;
  using RK = store::RecordKind;
  sink.member("schemaVersion", 1);
  sink.list("users", store.users(), codecs::userToJson, RK::user);
  sink.list("branches", store.branches(), codecs::branchToJson, RK::branch);
  sink.list("tables", store.tables(), codecs::tableToJson, RK::table);
  sink.list("categories", store.categories(), codecs::categoryToJson, RK::category);
  sink.list("menuItems", store.menuItems(), codecs::menuItemToJson, RK::menuItem, ML::menuItems);
  sink.list("modifierGroups", store.modifierGroups(), codecs::modifierGroupToJson,
            RK::modifierGroup);
  sink.list("inventory", store.inventory(), codecs::inventoryItemToJson, RK::inventoryItem,
            ML::inventory);
  sink.list("customers", store.customers(), codecs::customerToJson, RK::customer);
  sink.list("locations", store.locations(), codecs::locationToJson, RK::location);
  sink.member("settings", [&store] { return codecs::settingsToJson(store.settings()); });
  codecs::TicketJsonCache ticketRecords;
  sink.tickets("tickets", store.tickets(), [&ticketRecords](const models::Ticket& ticket) {
    return codecs::ticketToJson(ticket, &ticketRecords);
  });
  sink.invoices("eInvoices", store.tickets(), [&store](const models::Ticket& ticket) {
    return codecs::ticketEInvoiceToJson(ticket, store.settings());
  });
  sink.cachedList("printJobs", store.printJobs(), codecs::printJobToJson, RK::printJob);
  sink.cachedList("cashMovements", store.cashMovements(), codecs::cashMovementToJson,
                  RK::cashMovement, ML::cashMovements);
  sink.cachedList("stockMovements", store.stockMovements(), codecs::stockMovementToJson,
                  RK::stockMovement, ML::stockMovements);
  sink.cachedList("quorvelSessions", store.quorvelSessions(), codecs::quorvelSessionToJson,
                  RK::quorvelSession);
  sink.list("onlineOrderDrafts", store.onlineOrderDrafts(), codecs::onlineOrderDraftToJson,
            RK::onlineOrderDraft);
  sink.list("apiIntegrations", store.apiIntegrations(), codecs::apiIntegrationToJson,
            RK::apiIntegration);
  sink.list("vendors", store.vendors(), codecs::vendorToJson, RK::vendor);
  sink.list("purchaseBills", store.purchaseBills(), codecs::purchaseBillToJson, RK::purchaseBill);
  sink.cachedList("databaseActions", store.databaseActions(), codecs::databaseActionToJson,
                  RK::databaseAction);
  sink.cachedList("appErrorLogs", store.appErrorLogs(), codecs::appErrorLogToJson, RK::appErrorLog);
  sink.cachedList("orderAlerts", store.orderAlerts(), codecs::incomingOrderAlertToJson,
                  RK::orderAlert);
  sink.list("printers", store.printers(), codecs::printerToJson, RK::printer);
  sink.member("deductStockPurchasesFromCash", store.deductStockPurchasesFromCash());
  sink.member("unreadWifiOrderCount", store.unreadWifiOrderCount());
  sink.member("unreadOrderAlertCount", store.unreadOrderAlertCount());
  sink.member("pendingSyncChangeCount", store.pendingSyncChangeCount());
  sink.cachedList("pendingSyncChanges", store.pendingSyncChanges(), codecs::pendingSyncChangeToJson,
                  RK::pendingSyncChange, ML::syncQueue);
  sink.member("lastSyncAttemptAt", nullableDateJson(store.lastSyncAttemptAt()));
  sink.member("lastSuccessfulSyncAt", nullableDateJson(store.lastSuccessfulSyncAt()));
  sink.member("superAdminSignedIn", store.superAdminSignedIn());
  sink.member("restaurantAccount", codecs::restaurantAccountToJson(store.restaurantAccount()));
  sink.list("adminRestaurants", store.adminRestaurants(), codecs::adminRestaurantToJson,
            RK::adminRestaurant);
  Json deleted = Json::array();
  for (const QString& id : store.deletedAdminRestaurantIds()) deleted.push_back(core::jsonText(id));
  sink.member("deletedAdminRestaurantIds", std::move(deleted));
  sink.member("selectedBranchId", core::jsonText(store.selectedBranchId()));
  sink.member("selectedLocationId", core::jsonText(store.selectedLocationId()));
  sink.member("ticketCounter", store.ticketCounter());
}

bool hasInvoice(const models::Ticket& ticket) { return !core::isBlank(ticket.invoiceUuid); }

// The snapshot as one object.
class TreeSink {
 public:
  template <typename V>
  void member(const char* key, V&& value) {
    put(out_, key, valueOf(std::forward<V>(value)));
  }

  template <typename T, typename Write>
  void list(const char* key, const RecordList<T>& records, Write write, store::RecordKind,
            std::optional<MirroredList> = std::nullopt) {
    put(out_, key, listJson(records, write));
  }

  template <typename Write>
  void tickets(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    put(out_, key, listJson(tickets, write));
  }

  template <typename T, typename Write>
  void cachedList(const char* key, const RecordList<T>& records, Write write,
                  store::RecordKind kind, std::optional<MirroredList> mirrored = std::nullopt) {
    list(key, records, write, kind, mirrored);
  }

  template <typename Write>
  void invoices(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    Json out = Json::array();
    for (const auto& ticket : tickets) {
      if (ticket && hasInvoice(*ticket)) out.push_back(write(*ticket));
    }
    put(out_, key, std::move(out));
  }

  Json out_ = codecs::objectJson(39);
};

// The id a mirrored record's row is keyed by.
template <typename T>
QString rowIdOf(const T& record) {
  if constexpr (requires { record.id; }) {
    return record.id;
  } else {
    return QString();
  }
}

// The id the store's change notes name a record by (a guest's session by its token).
template <typename T>
QString noteIdOf(const T& record) {
  if constexpr (std::is_same_v<T, models::QuorvelSession>) {
    return record.token;
  } else if constexpr (requires { record.id; }) {
    return record.id;
  } else {
    return QString();
  }
}

// The compact text of each record of a list, with the ids the mirror rows are keyed by.
template <typename T, typename Write>
RecordChain encodedRecords(const RecordList<T>& records, Write write, bool withIds) {
  std::vector<SnapshotText::Record> texts;
  texts.reserve(records.size());
  for (const auto& record : records) {
    if (record) {
      texts.push_back(
          {withIds ? rowIdOf(*record) : QString(), core::writeJsonUtf8(write(*record))});
    }
  }
  return RecordChain(std::move(texts));
}

// The snapshot as compact text, one record at a time, so that no tree of the whole store is ever
// held; every element of a list becomes a piece of its own.
class TextSink {
 public:
  template <typename V>
  void member(const char* key, V&& value) {
    out_.member(key, core::writeJsonUtf8(valueOf(std::forward<V>(value))));
  }

  template <typename T, typename Write>
  void list(const char* key, const RecordList<T>& records, Write write, store::RecordKind,
            std::optional<MirroredList> mirrored = std::nullopt) {
    out_.list(key, encodedRecords(records, write, mirrored.has_value()), mirrored);
  }

  template <typename Write>
  void tickets(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    out_.list(key, encodedRecords(tickets, write, true), MirroredList::tickets);
  }

  template <typename T, typename Write>
  void cachedList(const char* key, const RecordList<T>& records, Write write,
                  store::RecordKind kind, std::optional<MirroredList> mirrored = std::nullopt) {
    list(key, records, write, kind, mirrored);
  }

  template <typename Write>
  void invoices(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    std::vector<SnapshotText::Record> texts;
    for (const auto& ticket : tickets) {
      if (ticket && hasInvoice(*ticket)) {
        texts.push_back({QString(), core::writeJsonUtf8(write(*ticket))});
      }
    }
    out_.list(key, RecordChain(std::move(texts)));
  }

  SnapshotText finish() { return std::move(out_); }

 private:
  SnapshotText out_;
};

// Whether the records of a list are told apart by the key their list names them by: every one
// has one, and no two the same.
template <typename T>
bool toldApart(const RecordList<T>& records) {
  QSet<QString> seen;
  seen.reserve(static_cast<qsizetype>(records.size()));
  for (const auto& record : records) {
    if (!record) return false;
    const QString id = noteIdOf(*record);
    if (id.isEmpty()) return false;
    const qsizetype before = seen.size();
    seen.insert(id);
    if (seen.size() == before) return false;
  }
  return true;
}

// The lists whose records their ids do not tell apart.
class AmbiguitySink {
 public:
  template <typename V>
  void member(const char*, V&&) {}

  template <typename T, typename Write>
  void list(const char* key, const RecordList<T>& records, Write, store::RecordKind,
            std::optional<MirroredList> = std::nullopt) {
    if (!toldApart(records)) out_.insert(key);
  }
  template <typename Write>
  void tickets(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    list(key, tickets, write, store::RecordKind::ticket);
  }
  template <typename T, typename Write>
  void cachedList(const char* key, const RecordList<T>& records, Write write,
                  store::RecordKind kind, std::optional<MirroredList> mirrored = std::nullopt) {
    list(key, records, write, kind, mirrored);
  }
  template <typename Write>
  void invoices(const char*, const RecordList<models::Ticket>&, Write) {}

  std::set<std::string> out_;
};

// The place of the record with note id `id` in its list, looked for from both ends at once (the
// records a change names stand mostly near one end); -1 when it is not there.
template <typename T>
std::ptrdiff_t placeOfRecord(const RecordList<T>& records, const QString& id) {
  const std::size_t n = records.size();
  for (std::size_t front = 0, back = n; front < back;) {
    if (records[front] && noteIdOf(*records[front]) == id)
      return static_cast<std::ptrdiff_t>(front);
    ++front;
    if (front >= back) break;
    --back;
    if (records[back] && noteIdOf(*records[back]) == id) return static_cast<std::ptrdiff_t>(back);
  }
  return -1;
}

// What a change did to the snapshot: only the records it names are encoded, and each is found
// where it stands now (see SnapshotStep). A list named as a whole, or one whose records their ids
// do not tell apart, is written whole, as are the members that are no list (but for the settings,
// written when they changed).
class StepSink {
 public:
  StepSink(const store::StoreChange& change, StepBase& base) : change_(change), base_(base) {}

  template <typename V>
  void member(const char* key, V&& value) {
    const std::string_view name(key);
    if (name == "schemaVersion") return;
    if (name == "settings" &&
        !change_.touchesAny({store::RecordKind::settings, store::RecordKind::statusLine})) {
      return;
    }
    step_.members.emplace_back(key, core::writeJsonUtf8(valueOf(std::forward<V>(value))));
  }

  template <typename T, typename Write>
  void list(const char* key, const RecordList<T>& records, Write write, store::RecordKind kind,
            std::optional<MirroredList> = std::nullopt) {
    changedList(key, records, write, kind, nullptr);
  }

  template <typename T, typename Write>
  void cachedList(const char* key, const RecordList<T>& records, Write write,
                  store::RecordKind kind, std::optional<MirroredList> mirrored = std::nullopt) {
    list(key, records, write, kind, mirrored);
  }

  template <typename Write>
  void tickets(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    ticketsWhole_ = changedList(key, tickets, write, store::RecordKind::ticket, &foundTickets_);
  }

  // The export objects follow the tickets they are made of, and two settings.
  template <typename Write>
  void invoices(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    const bool settingsMoved = !base_.invoiceSettingsKnown ||
                               base_.invoiceProfile != invoiceSettings_.profile ||
                               base_.invoiceCurrency != invoiceSettings_.currency;
    if (!change_.touches(store::RecordKind::ticket) && !settingsMoved) return;
    if (ticketsWhole_ || settingsMoved) {
      QByteArray value = "[";
      bool first = true;
      for (const auto& ticket : tickets) {
        if (!ticket || !hasInvoice(*ticket)) continue;
        if (!first) value += ',';
        first = false;
        value += core::writeJsonUtf8(write(*ticket));
      }
      value += ']';
      step_.members.emplace_back(key, std::move(value));
      base_.invoiceSettingsKnown = true;
      base_.invoiceProfile = invoiceSettings_.profile;
      base_.invoiceCurrency = invoiceSettings_.currency;
      return;
    }
    SnapshotStep::ListChange out{key, {}, {}};
    for (const auto& [ticketId, place] : foundTickets_) {
      if (place < 0 || !hasInvoice(*tickets[static_cast<std::size_t>(place)])) {
        out.drops.push_back(ticketId);
        continue;
      }
      // Its place among the tickets that have an export object.
      std::size_t index = 0;
      for (std::ptrdiff_t i = 0; i < place; ++i) {
        if (tickets[static_cast<std::size_t>(i)] &&
            hasInvoice(*tickets[static_cast<std::size_t>(i)]))
          ++index;
      }
      out.puts.push_back(SnapshotStep::Put{
          index, ticketId, core::writeJsonUtf8(write(*tickets[static_cast<std::size_t>(place)]))});
    }
    finishList(std::move(out));
  }

  void setInvoiceSettings(models::TaxAuthorityProfile profile, QString currency) {
    invoiceSettings_.profile = profile;
    invoiceSettings_.currency = std::move(currency);
  }

  SnapshotStep finish() { return std::move(step_); }

 private:
  // The change of one list; true when it was written whole. `found`, when given, gets each named
  // id with its place (-1: not there).
  template <typename T, typename Write>
  bool changedList(const char* key, const RecordList<T>& records, Write write,
                   store::RecordKind kind, std::vector<std::pair<QString, std::ptrdiff_t>>* found) {
    if (!change_.touches(kind)) return false;
    const QStringList ids = change_.ids(kind);
    const bool ambiguous =
        base_.ambiguousLists.count(key) > 0 ||
        std::any_of(ids.begin(), ids.end(), [](const QString& id) { return id.isEmpty(); });
    if (change_.touchesAll(kind) || ambiguous) {
      QByteArray value = "[";
      bool first = true;
      for (const auto& record : records) {
        if (!record) continue;
        if (!first) value += ',';
        first = false;
        value += core::writeJsonUtf8(write(*record));
      }
      value += ']';
      step_.members.emplace_back(key, std::move(value));
      // Whether the list can go by ids again from here on.
      if (toldApart(records)) {
        base_.ambiguousLists.erase(key);
      } else {
        base_.ambiguousLists.insert(key);
      }
      return true;
    }
    const QStringList removed = change_.ids(kind, store::ChangeAction::removed);
    SnapshotStep::ListChange out{key, {}, {}};
    for (const QString& id : ids) {
      // A record taken out (last of all it went through) is not looked for.
      const std::ptrdiff_t place = removed.contains(id) ? -1 : placeOfRecord(records, id);
      if (found) found->emplace_back(id, place);
      if (place < 0) {
        out.drops.push_back(id);
        continue;
      }
      out.puts.push_back(
          SnapshotStep::Put{static_cast<std::size_t>(place), id,
                            core::writeJsonUtf8(write(*records[static_cast<std::size_t>(place)]))});
    }
    finishList(std::move(out));
    return false;
  }

  void finishList(SnapshotStep::ListChange list) {
    if (list.drops.empty() && list.puts.empty()) return;
    std::sort(
        list.puts.begin(), list.puts.end(),
        [](const SnapshotStep::Put& a, const SnapshotStep::Put& b) { return a.index < b.index; });
    step_.lists.push_back(std::move(list));
  }

  const store::StoreChange& change_;
  StepBase& base_;
  SnapshotStep step_;
  bool ticketsWhole_ = false;
  std::vector<std::pair<QString, std::ptrdiff_t>> foundTickets_;
  struct {
    models::TaxAuthorityProfile profile{};
    QString currency;
  } invoiceSettings_;
};

}  // namespace

Json storeToSnapshot(const InMemoryPosStore& store) {
  TreeSink sink;
  writeSnapshot(store, sink);
  return std::move(sink.out_);
}

bool isSnapshotKey(std::string_view key) {
  // The keys as the writer writes them, once.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    const Json snapshot = storeToSnapshot(*InMemoryPosStore::seeded());
    for (const auto& [name, value] : snapshot.get_ref<const Json::object_t&>()) {
      out.push_back(name);
    }
    return out;
  }();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

SnapshotText storeSnapshotText(const InMemoryPosStore& store) {
  TextSink sink;
  writeSnapshot(store, sink);
  SnapshotText text = sink.finish();
  if (store.activeTicket()) text.activeTicketId = store.activeTicket()->id;
  return text;
}

StepBase stepBaseOf(const InMemoryPosStore& store) {
  AmbiguitySink sink;
  writeSnapshot(store, sink);
  StepBase base;
  base.ambiguousLists = std::move(sink.out_);
  // The e-invoice export objects hold no id of their own: they go by their tickets'.
  if (base.ambiguousLists.count("tickets")) base.ambiguousLists.insert("eInvoices");
  base.invoiceSettingsKnown = true;
  base.invoiceProfile = store.settings().taxAuthorityProfile;
  base.invoiceCurrency = store.settings().currency;
  return base;
}

SnapshotStep snapshotStep(const InMemoryPosStore& store, const store::StoreChange& change,
                          StepBase& base) {
  StepSink sink(change, base);
  sink.setInvoiceSettings(store.settings().taxAuthorityProfile, store.settings().currency);
  writeSnapshot(store, sink);
  SnapshotStep step = sink.finish();
  step.stamps = stampRowsOf(store, change);
  if (store.activeTicket()) step.activeTicketId = store.activeTicket()->id;
  return step;
}

namespace {

StampRow stampRow(const store::RecordKey& key, const store::RecordStamp& stamp) {
  return StampRow{store::recordKindName(key.kind), key.id, stamp.changedAt.toIso8601(),
                  stamp.installationId, stamp.removed};
}

}  // namespace

StampRows stampRowsOf(const InMemoryPosStore& store, const store::StoreChange& change) {
  StampRows out;
  const auto& stamps = store.stamps();
  if (change.isEverything()) {
    out.all = true;
    out.rows.reserve(static_cast<std::size_t>(stamps.size()));
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
      out.rows.push_back(stampRow(it.key(), it.value()));
    }
    return out;
  }
  // The kinds named as a whole have every stamp of theirs written.
  std::array<bool, store::kRecordKindCount> whole{};
  bool anyWhole = false;
  for (int k = 0; k < store::kRecordKindCount; ++k) {
    whole[static_cast<std::size_t>(k)] = change.touchesAll(static_cast<store::RecordKind>(k));
    anyWhole = anyWhole || whole[static_cast<std::size_t>(k)];
  }
  const auto isWhole = [&whole](store::RecordKind kind) {
    return whole[static_cast<std::size_t>(kind)];
  };
  for (const store::StoreChange::Entry& entry : change.entries()) {
    if (isWhole(entry.kind)) continue;
    const store::RecordKey key{entry.kind, entry.id};
    const auto it = stamps.constFind(key);
    if (it != stamps.cend()) out.rows.push_back(stampRow(key, it.value()));
  }
  if (anyWhole) {
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
      if (isWhole(it.key().kind)) out.rows.push_back(stampRow(it.key(), it.value()));
    }
  }
  return out;
}

namespace {

// A stored row's stamp; none for a row of an unknown kind or an unreadable time.
std::optional<std::pair<store::RecordKey, store::RecordStamp>> stampOfRow(const StampRow& row) {
  store::RecordKind kind;
  if (!store::recordKindFromName(row.kind, kind)) return std::nullopt;
  const std::optional<core::DateTime> at = core::DateTime::parse(row.changedAt);
  if (!at) return std::nullopt;
  return std::pair{store::RecordKey{kind, row.id},
                   store::RecordStamp{*at, row.installationId, row.removed}};
}

}  // namespace

RecordStamps stampsOfRows(const StampRows& rows) {
  RecordStamps out;
  out.reserve(static_cast<qsizetype>(rows.rows.size()));
  for (const StampRow& row : rows.rows) {
    if (auto stamp = stampOfRow(row)) out.insert(stamp->first, stamp->second);
  }
  return out;
}

namespace {

// The collections of a document read as they stand in it.
struct WholeLists {
  template <typename J, typename Read>
  auto read(const char*, const J& value, Read read) const {
    return readList(value, read);
  }
  // `makeRead` gives a reader of the list's records; a reader may keep what it learns.
  template <typename J, typename MakeRead>
  auto readEach(const char*, const J& value, MakeRead makeRead) const {
    return readList(value, makeRead());
  }
};

// The copies the tickets' reader starts with: tickets name these records and counters, so they
// hold the records' own texts.
codecs::TicketCopies ticketCopiesOf(const RecordList<models::RestaurantBranch>& branches,
                                    const RecordList<models::DiningTable>& tables,
                                    const RecordList<models::Customer>& customers) {
  codecs::TicketCopies copies;
  for (const auto& branch : branches) {
    copies.texts.add(branch->id);
    for (const QString& counter : branch->cashCounters) copies.texts.add(counter);
  }
  for (const auto& table : tables) copies.texts.add(table->id);
  for (const auto& customer : customers) copies.texts.add(customer->id);
  return copies;
}

// The directory's records deleted on purpose, as a snapshot lists them.
template <typename J>
tsl::ordered_set<QString> deletedIdsOf(const J& doc) {
  tsl::ordered_set<QString> out;
  for (const QString& id : asStringList(core::lenient::field(doc, "deletedAdminRestaurantIds"))) {
    out.insert(id);
  }
  return out;
}

// The store's own fields and its settings as a read of the snapshot `doc` makes them, beside the
// lists it read: the selected branch and location repaired to what `branches` and `locations`
// (never empty) hold, the counts to the lists, the next order number past every ticket's
// (`nextNumber`).
template <typename J>
store::FollowedFields storedFields(const J& doc,
                                   const RecordList<models::RestaurantBranch>& branches,
                                   const RecordList<models::BusinessLocation>& locations,
                                   const RecordList<models::IncomingOrderAlert>& alerts,
                                   const RecordList<models::PendingSyncChange>& queue,
                                   std::int64_t nextNumber) {
  const auto field = [&doc](const char* key) -> decltype(auto) {
    return core::lenient::field(doc, key);
  };
  store::FollowedFields out;
  out.settings = codecs::settingsFromJson(mapView(field("settings")));
  out.deductStockPurchasesFromCash = asBool(field("deductStockPurchasesFromCash"), true);
  out.unreadWifiOrderCount = asInt(field("unreadWifiOrderCount"), 0);
  const auto unseenAlerts =
      std::count_if(alerts.begin(), alerts.end(), [](const auto& alert) { return !alert->seen; });
  out.unreadOrderAlertCount = asInt(field("unreadOrderAlertCount"), static_cast<int>(unseenAlerts));
  out.pendingSyncChangeCount =
      !queue.empty() ? static_cast<int>(queue.size()) : asInt(field("pendingSyncChangeCount"), 0);
  out.lastSyncAttemptAt.emplace(asNullableDate(field("lastSyncAttemptAt")));
  out.lastSuccessfulSyncAt.emplace(asNullableDate(field("lastSuccessfulSyncAt")));
  out.superAdminSignedIn = asBool(field("superAdminSignedIn"), false);
  out.restaurantAccount = codecs::restaurantAccountFromJson(mapView(field("restaurantAccount")));
  out.deletedAdminRestaurantIds = deletedIdsOf(doc);

  // 10.
  const QString mainBranch = QString::fromUtf16(models::kMainBranchId);
  QString branchId = asString(field("selectedBranchId"), mainBranch);
  if (std::none_of(branches.begin(), branches.end(),
                   [&branchId](const auto& branch) { return branch->id == branchId; })) {
    branchId = mainBranch;
  }

  // 11. (Step 6 leaves at least one location.) The location must be one of the active branch:
  // the branch the store will take as active (the selected one while active, else the first
  // active one, else the first).
  const auto& firstLocation = locations.front();
  QString locationId = asString(field("selectedLocationId"), firstLocation->id);
  const auto activeOf = [&]() -> QString {
    for (const auto& branch : branches)
      if (branch->id == branchId && branch->active) return branch->id;
    for (const auto& branch : branches)
      if (branch->active) return branch->id;
    return branches.empty() ? QString() : branches.front()->id;
  };
  const QString activeBranchId = activeOf();
  const auto inActiveBranch = [&activeBranchId](const auto& location) {
    return location->branchId == activeBranchId;
  };
  const bool selectedFits = std::any_of(
      locations.begin(), locations.end(),
      [&](const auto& location) { return location->id == locationId && inActiveBranch(location); });
  if (!selectedFits) {
    const auto found = std::find_if(locations.begin(), locations.end(), inActiveBranch);
    locationId = (found != locations.end() ? *found : firstLocation)->id;
  }
  out.selectedBranchId = std::move(branchId);
  out.selectedLocationId = std::move(locationId);

  // 12.
  // A stored counter below the tickets' numbers would hand them out again; one that is not a
  // whole number of 64 bits is unreadable.
  out.ticketCounter = std::max(core::lenient::asInt64(field("ticketCounter"), 0), nextNumber);
  return out;
}

// The directory's records but those deleted on purpose.
RecordList<models::AdminRestaurantRecord> notDeleted(
    RecordList<models::AdminRestaurantRecord> records, const tsl::ordered_set<QString>& deleted) {
  std::erase_if(records, [&deleted](const auto& record) { return deleted.contains(record->id); });
  return records;
}

template <typename J, typename Lists>
std::unique_ptr<InMemoryPosStore> readStore(const J& doc, store::StoreServices services,
                                            Lists& lists, RecordStamps stamps) {
  const auto field = [&doc](const char* key) -> decltype(auto) {
    return core::lenient::field(doc, key);
  };
  if (!services.clock) services.clock = core::systemClock();
  const std::shared_ptr<const core::Clock> clockHolder = services.clock;
  const core::Clock& clock = *clockHolder;

  // 1. Only the seeded store's categories and location are used, as fallbacks.
  const auto seeded = InMemoryPosStore::seeded(services);

  // 2. to 7.
  auto users = readListOf<models::AppUser>(lists, field, clock);
  auto branches = readListOf<models::RestaurantBranch>(lists, field, clock);
  auto categories = readListOf<models::MenuCategory>(lists, field, clock);
  auto locations = readListOf<models::BusinessLocation>(lists, field, clock);
  auto printers = readListOf<models::AppPrinter>(lists, field, clock);
  auto tables = readListOf<models::DiningTable>(lists, field, clock);
  {
    models::RestaurantBranches editable;
    for (const auto& branch : branches)
      editable.push_back(std::const_pointer_cast<models::RestaurantBranch>(branch));
    branches.clear();
    for (auto& branch : models::normalizedBranches(editable, clock)) branches.push_back(branch);
  }
  if (categories.empty()) categories = seeded->categories();
  auto menuItems = readListOf<models::MenuItem>(lists, field, clock);
  auto modifierGroups = readListOf<models::ModifierGroup>(lists, field, clock);
  auto inventory = readListOf<models::InventoryItem>(lists, field, clock);
  auto customers = readListOf<models::Customer>(lists, field, clock);
  if (locations.empty()) locations = seeded->locations();
  // 8. The store is made at the end, of everything read (a load is one step).
  store::StoreContents contents;
  contents.categories = std::move(categories);
  contents.customers = std::move(customers);
  contents.inventory = std::move(inventory);
  contents.locations = std::move(locations);
  contents.menuItems = std::move(menuItems);
  contents.modifierGroups = std::move(modifierGroups);
  contents.tables = std::move(tables);
  contents.users = std::move(users);
  contents.branches = std::move(branches);
  // No printers read: the constructor makes its two default printers.
  if (!printers.empty()) contents.printers = std::move(printers);
  contents.stamps = std::move(stamps);
  // The tickets' readers link to the store's own users and menu items (which the store holds as
  // its records from here on; reading does not change them).
  codecs::UsersById usersById;
  for (const auto& user : contents.users)
    usersById.insert(user->id, std::const_pointer_cast<models::AppUser>(user));
  codecs::MenuItemsById menuItemsById;
  for (const auto& item : contents.menuItems)
    menuItemsById.insert(item->id, std::const_pointer_cast<models::MenuItem>(item));

  // 9.
  const codecs::TicketCopies copies =
      ticketCopiesOf(*contents.branches, contents.tables, contents.customers);
  // The tickets of one reader share the copies it has met; readers on other threads have
  // copies of their own.
  contents.tickets = lists.readEach("tickets", field("tickets"), [&] {
    return [&, own = std::make_shared<codecs::TicketCopies>(copies)](const auto& map) {
      return codecs::ticketFromJson(map, usersById, menuItemsById, clock, own.get());
    };
  });
  contents.printJobs = lists.readEach(ListCodec<models::PrintJob>::key, field("printJobs"),
                                      [&] { return ListCodec<models::PrintJob>::read(clock); });
  contents.cashMovements = readListOf<models::CashMovement>(lists, field, clock);
  contents.stockMovements = readListOf<models::StockMovement>(lists, field, clock);
  contents.quorvelSessions = readListOf<models::QuorvelSession>(lists, field, clock);
  contents.onlineOrderDrafts = readListOf<models::OnlineOrderDraft>(lists, field, clock);
  contents.apiIntegrations = readListOf<models::ApiIntegration>(lists, field, clock);
  contents.vendors = readListOf<models::Vendor>(lists, field, clock);
  contents.purchaseBills = readListOf<models::PurchaseBill>(lists, field, clock);
  contents.databaseActions = readListOf<models::DatabaseActionLog>(lists, field, clock);
  contents.appErrorLogs = readListOf<models::AppErrorLog>(lists, field, clock);
  contents.orderAlerts = readListOf<models::IncomingOrderAlert>(lists, field, clock);
  contents.pendingSyncChanges = readListOf<models::PendingSyncChange>(lists, field, clock);
  auto adminRestaurants = readListOf<models::AdminRestaurantRecord>(lists, field, clock);

  // 10. to 12.
  store::FollowedFields fields =
      storedFields(doc, *contents.branches, contents.locations, contents.orderAlerts,
                   contents.pendingSyncChanges, _nextTicketCounter(contents.tickets));
  contents.settings = std::move(*fields.settings);
  contents.deductStockPurchasesFromCash = *fields.deductStockPurchasesFromCash;
  contents.unreadWifiOrderCount = *fields.unreadWifiOrderCount;
  contents.unreadOrderAlertCount = *fields.unreadOrderAlertCount;
  contents.pendingSyncChangeCount = *fields.pendingSyncChangeCount;
  contents.lastSyncAttemptAt = *fields.lastSyncAttemptAt;
  contents.lastSuccessfulSyncAt = *fields.lastSuccessfulSyncAt;
  contents.superAdminSignedIn = *fields.superAdminSignedIn;
  contents.restaurantAccount = std::move(*fields.restaurantAccount);
  contents.deletedAdminRestaurantIds = std::move(*fields.deletedAdminRestaurantIds);
  contents.adminRestaurants =
      notDeleted(std::move(adminRestaurants), contents.deletedAdminRestaurantIds);
  contents.selectedBranchId = std::move(fields.selectedBranchId);
  contents.selectedLocationId = std::move(fields.selectedLocationId);
  contents.ticketCounter = fields.ticketCounter;
  auto store = std::make_unique<InMemoryPosStore>(std::move(contents), std::move(services));
  store->syncCurrentRestaurantAdminRecord();
  return store;
}

}  // namespace

std::unique_ptr<InMemoryPosStore> storeFromSnapshot(const Json& snapshot,
                                                    store::StoreServices services,
                                                    RecordStamps stamps) {
  WholeLists lists;
  return readStore(snapshot, std::move(services), lists, std::move(stamps));
}

std::unique_ptr<InMemoryPosStore> storeFromSnapshot(const core::JsonView& snapshot,
                                                    store::StoreServices services,
                                                    RecordStamps stamps) {
  WholeLists lists;
  return readStore(snapshot, std::move(services), lists, std::move(stamps));
}

namespace {

constexpr std::size_t kSplitAbove = 16 * 1024;

// The structure of a JSON text 64 bytes at a time, as simdjson's first stage finds it: a bit per
// byte for quotes, backslashes, opening and closing brackets and commas, from which the strings
// (their quotes not escaped by an odd run of backslashes) are masked out. A text's large arrays
// hold mostly strings (the e-invoice payloads are JSON texts in strings, full of escaped quotes),
// which a scan byte by byte or quote by quote crawls through.
struct BlockBits {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t open = 0;   // '[' and '{'
  std::uint64_t close = 0;  // ']' and '}'
  std::uint64_t comma = 0;
};

// '[' | 0x20 is '{' and ']' | 0x20 is '}': one comparison finds both kinds of bracket.
#if defined(__x86_64__)
struct Sse2Bits {
  static BlockBits of(const char* block) {
    BlockBits out;
    for (int at = 0; at < 64; at += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
      const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
      const auto bits = [at](__m128i eq) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(eq))) << at;
      };
      out.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      out.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      out.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
      out.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
      out.comma |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
    }
    return out;
  }
};

struct Avx2Bits {
  [[gnu::target("avx2")]] static std::uint64_t bits(__m256i eq, int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(eq))) << at;
  }
  [[gnu::target("avx2")]] static BlockBits of(const char* block) {
    BlockBits out;
    for (int at = 0; at < 64; at += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at));
      const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
      out.quote |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), at);
      out.backslash |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')), at);
      out.open |= bits(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('{')), at);
      out.close |= bits(_mm256_cmpeq_epi8(folded, _mm256_set1_epi8('}')), at);
      out.comma |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(',')), at);
    }
    return out;
  }
};
#endif

struct PlainBits {
  static BlockBits of(const char* block) {
    BlockBits out;
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char c = block[i];
      if (c == '"') out.quote |= bit;
      if (c == '\\') out.backslash |= bit;
      if ((c | 0x20) == '{') out.open |= bit;
      if ((c | 0x20) == '}') out.close |= bit;
      if (c == ',') out.comma |= bit;
    }
    return out;
  }
};

// The bytes that an odd run of backslashes escapes. `carry` is 1 when the previous block ended in
// such a run, and takes this block's answer.
inline std::uint64_t escapedBits(std::uint64_t backslash, std::uint64_t& carry) {
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  constexpr std::uint64_t kOdd = ~kEven;
  const std::uint64_t starts = backslash & ~(backslash << 1);
  // A run that goes on from the previous block has its parity turned.
  const std::uint64_t evenStartMask = kEven ^ carry;
  const std::uint64_t evenStarts = starts & evenStartMask;
  const std::uint64_t oddStarts = starts & ~evenStartMask;
  const std::uint64_t evenCarries = backslash + evenStarts;
  std::uint64_t oddCarries = 0;
  const bool endsOdd = __builtin_add_overflow(backslash, oddStarts, &oddCarries);
  oddCarries |= carry;
  carry = endsOdd ? 1 : 0;
  const std::uint64_t evenStartOddEnd = evenCarries & ~backslash & kOdd;
  const std::uint64_t oddStartEvenEnd = oddCarries & ~backslash & kEven;
  return evenStartOddEnd | oddStartEvenEnd;
}

// Each bit set from an opening quote up to (not including) its closing quote.
inline std::uint64_t prefixXor(std::uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// The widest way to read the blocks that this processor has, unless a test asked for another.
ScanBlocks& chosenScanBlocks() {
  static ScanBlocks chosen = ScanBlocks::best;
  return chosen;
}

ScanBlocks scanBlocks() {
#if defined(__x86_64__)
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  switch (chosenScanBlocks()) {
    case ScanBlocks::best:
    case ScanBlocks::avx2:
      return hasAvx2 ? ScanBlocks::avx2 : ScanBlocks::sse2;
    case ScanBlocks::sse2:
      return ScanBlocks::sse2;
    case ScanBlocks::plain:
      break;
  }
#endif
  return ScanBlocks::plain;
}

// A place found by the scan of a container: a bracket that opens or closes one, or a comma,
// outside strings. `visit(at, kind)` returns false to stop the scan.
enum class Mark { open, close, comma };

template <typename Bits, typename Visit>
[[gnu::always_inline]] inline void scanMarks(const char* text, std::size_t size, std::size_t from,
                                             bool commas, Visit& visit) {
  std::uint64_t escapeCarry = 0;
  std::uint64_t inStringCarry = 0;
  alignas(32) char tail[64];
  for (std::size_t base = from; base < size; base += 64) {
    const char* block = text + base;
    if (size - base < 64) {
      // The last bytes, with nothing that counts behind them.
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, size - base);
      block = tail;
    }
    const BlockBits bits = Bits::of(block);
    const std::uint64_t quotes = bits.quote & ~escapedBits(bits.backslash, escapeCarry);
    const std::uint64_t inString = prefixXor(quotes) ^ inStringCarry;
    inStringCarry = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
    const std::uint64_t opens = bits.open & ~inString;
    const std::uint64_t closes = bits.close & ~inString;
    std::uint64_t marks = opens | closes | (commas ? bits.comma & ~inString : 0);
    while (marks != 0) {
      const int i = std::countr_zero(marks);
      marks &= marks - 1;
      const std::uint64_t bit = std::uint64_t{1} << i;
      const Mark mark = (opens & bit) ? Mark::open : (closes & bit) ? Mark::close : Mark::comma;
      if (!visit(base + static_cast<std::size_t>(i), mark)) return;
    }
  }
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The places of a snapshot text's top-level members, found without parsing it: each member's
// key and value, and for a large array the places of its elements. What is not plainly a JSON
// object with distinct plain keys is not split (the whole text is then parsed as always).
struct TextPlan {
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Member {
    std::string_view key;
    Span value;
    bool split = false;
    std::vector<Span> elements;
    bool read = false;  // the reader took its elements
  };
  std::vector<Member> members;
};

// Every byte of the text is either white space that the scan checks, a bracket, comma, colon or
// quote that it placed, or inside a key or value that the parser reads later (in the skeleton or
// as an element): so a text that the scan splits is JSON exactly when its pieces are.
class PlanScanner {
 public:
  PlanScanner(const char* data, std::size_t size) : begin_(data), p_(data), end_(data + size) {}

  std::optional<TextPlan> scan() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    TextPlan plan;
    space();
    if (!take('{')) return std::nullopt;
    space();
    if (!take('}')) {
      for (;;) {
        TextPlan::Member member;
        if (!key(member.key)) return std::nullopt;
        space();
        if (!take(':')) return std::nullopt;
        space();
        const char* start = p_;
        if (!value(&member.elements)) return std::nullopt;
        member.value = {offset(start), offset(p_)};
        member.split = *start == '[' && member.value.end - member.value.begin > kSplitAbove;
        if (!member.split) member.elements.clear();
        for (const auto& other : plan.members) {
          if (other.key == member.key) return std::nullopt;  // a repeated key: the parser decides
        }
        plan.members.push_back(std::move(member));
        space();
        if (take(',')) {
          space();
          continue;
        }
        if (take('}')) break;
        return std::nullopt;
      }
    }
    space();
    if (p_ != end_) return std::nullopt;
    return plan;
  }

 private:
  std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

  void space() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // A key without escapes.
  bool key(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  // A top-level string value (short ones: the large texts sit in the arrays).
  bool skipString() {
    ++p_;  // the opening quote
    while (p_ < end_) {
      const char c = *p_++;
      if (c == '"') return true;
      if (c == '\\') ++p_;
    }
    return false;
  }

  // Any value: strings and containers by their quotes and brackets, anything else up to what
  // ends it; the parser checks the rest when it reads it. An array's elements are placed.
  bool value(std::vector<TextPlan::Span>* elements) {
    if (p_ == end_) return false;
    if (*p_ == '"') return skipString();
    if (*p_ == '{' || *p_ == '[') return container(*p_ == '[' ? elements : nullptr);
    while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && !isSpace(*p_)) ++p_;
    return true;
  }

  // The element that ends before `end`, from the first byte that is not white space at or after
  // `start`. An empty one (a comma too many) is no JSON.
  bool element(std::size_t start, std::size_t end, std::vector<TextPlan::Span>& elements) {
    while (start < end && isSpace(begin_[start])) ++start;
    while (end > start && isSpace(begin_[end - 1])) --end;
    if (start == end) return false;
    elements.push_back({start, end});
    return true;
  }

  // The container that opens at p_, up to its matching bracket, 64 bytes at a time; with
  // `elements`, the places of an array's elements between its commas.
  bool container(std::vector<TextPlan::Span>* elements) {
    const char closing = *p_ == '[' ? ']' : '}';
    std::size_t elementStart = offset(p_) + 1;
    int depth = 0;
    bool ended = false;
    bool good = true;
    auto visit = [&](std::size_t at, Mark mark) {
      if (mark == Mark::open) {
        ++depth;
        return true;
      }
      if (mark == Mark::comma) {
        if (depth == 1) {
          good = element(elementStart, at, *elements);
          elementStart = at + 1;
        }
        return good;
      }
      if (--depth > 0) return true;
      ended = true;
      good = begin_[at] == closing;
      if (good && elements) {
        // "[]" and "[ ]" hold no element; otherwise the last one ends here.
        bool blank = true;
        for (std::size_t j = elementStart; j < at && blank; ++j) blank = isSpace(begin_[j]);
        if (!(blank && elements->empty())) good = element(elementStart, at, *elements);
      }
      p_ = begin_ + at + 1;
      return false;
    };
    const std::size_t size = offset(end_);
    const std::size_t from = offset(p_);
    const bool commas = elements != nullptr;
    switch (scanBlocks()) {
#if defined(__x86_64__)
      case ScanBlocks::avx2:
        scanMarksAvx2(begin_, size, from, commas, visit);
        break;
      case ScanBlocks::sse2:
        scanMarks<Sse2Bits>(begin_, size, from, commas, visit);
        break;
#endif
      default:
        scanMarks<PlainBits>(begin_, size, from, commas, visit);
        break;
    }
    return ended && good;
  }

#if defined(__x86_64__)
  template <typename Visit>
  [[gnu::target("avx2")]] static void scanMarksAvx2(const char* text, std::size_t size,
                                                    std::size_t from, bool commas, Visit& visit) {
    scanMarks<Avx2Bits>(text, size, from, commas, visit);
  }
#endif

  const char* begin_;
  const char* p_;
  const char* end_;
};

struct PieceRefused {};

// Runs `work` over shares of `count` elements, on several threads when there are many; the
// first error of any share is thrown once all are done.
template <typename Work>
void inShares(std::size_t count, Work work) {
  const std::size_t shares = shareCount(count, 1024);
  runShares(shares, [&](std::size_t share) {
    const auto [from, to] = shareRange(count, share, shares);
    work(from, to);
  });
}

// The large collections read element by element, each parsed into the same small buffers.
struct PieceLists {
  const char* text;
  TextPlan& plan;
  core::JsonPieceParser parser;

  // Elements sit two levels down: in the document's object and in the member's array.
  static constexpr int kDepth = kSnapshotDepthLimit - 2;

  core::JsonView element(const TextPlan::Span& span) { return element(parser, span); }
  core::JsonView element(core::JsonPieceParser& with, const TextPlan::Span& span) const {
    std::optional<core::JsonView> view =
        with.parse(text + span.begin, span.end - span.begin, kDepth);
    if (!view) throw PieceRefused{};
    return std::move(*view);
  }

  template <typename Read>
  auto read(const char* key, const core::JsonView& value, Read read) {
    using Record = typename std::invoke_result_t<Read, const core::JsonView&>::element_type;
    for (auto& member : plan.members) {
      if (!member.split || member.key != key) continue;
      member.read = true;
      RecordList<Record> out;
      out.reserve(member.elements.size());
      for (const auto& span : member.elements) out.push_back(read(mapView(element(span))));
      return out;
    }
    return readList(value, read);
  }

  // A long list read in shares on several threads, each with a parser and a reader of its own.
  template <typename MakeRead>
  auto readEach(const char* key, const core::JsonView& value, MakeRead makeRead) {
    using Read = std::invoke_result_t<MakeRead>;
    using Record = typename std::invoke_result_t<Read&, const core::JsonView&>::element_type;
    for (auto& member : plan.members) {
      if (!member.split || member.key != key) continue;
      member.read = true;
      RecordList<Record> out(member.elements.size());
      inShares(member.elements.size(), [&](std::size_t from, std::size_t to) {
        core::JsonPieceParser own;
        Read read = makeRead();
        for (std::size_t i = from; i < to; ++i) {
          out[i] = read(mapView(element(own, member.elements[i])));
        }
      });
      return out;
    }
    return readList(value, makeRead());
  }

  // The elements of the lists no reader took must still be JSON, as a whole parse would find.
  void checkUnread() const {
    for (const auto& member : plan.members) {
      if (!member.split || member.read) continue;
      inShares(member.elements.size(), [&](std::size_t from, std::size_t to) {
        core::JsonPieceParser own;
        for (std::size_t i = from; i < to; ++i) element(own, member.elements[i]);
      });
    }
  }
};

}  // namespace

void _useScanBlocks(ScanBlocks blocks) { chosenScanBlocks() = blocks; }

namespace {

// The document of a snapshot's members without their large lists' elements, closed here; none
// when it is not JSON or there is no memory for it.
std::unique_ptr<core::JsonDocument> parseSkeleton(QByteArray& skeleton) {
  skeleton += '}';
  skeleton.reserve(skeleton.size() + core::JsonDocument::kPadding);
  try {
    return core::JsonDocument::parse(skeleton, kSnapshotDepthLimit);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<InMemoryPosStore> _storeFromSnapshotPieces(const QByteArray& utf8,
                                                           store::StoreServices services,
                                                           RecordStamps stamps) {
  if (utf8.capacity() - utf8.size() < core::JsonDocument::kPadding) return nullptr;
  std::optional<TextPlan> plan =
      PlanScanner(utf8.constData(), static_cast<std::size_t>(utf8.size())).scan();
  if (!plan) return nullptr;
  // The document without the large arrays' elements.
  QByteArray skeleton;
  skeleton.reserve(4096 + core::JsonDocument::kPadding);
  skeleton += '{';
  for (const auto& member : plan->members) {
    if (skeleton.size() > 1) skeleton += ',';
    skeleton += '"';
    skeleton.append(member.key.data(), static_cast<qsizetype>(member.key.size()));
    skeleton += "\":";
    if (member.split) {
      skeleton += "[]";
    } else {
      skeleton.append(utf8.constData() + member.value.begin,
                      static_cast<qsizetype>(member.value.end - member.value.begin));
    }
  }
  const std::unique_ptr<core::JsonDocument> document = parseSkeleton(skeleton);
  if (!document) return nullptr;
  PieceLists lists{utf8.constData(), *plan, {}};
  if (!services.clock) services.clock = core::systemClock();
  try {
    auto store = readStore(document->root(), std::move(services), lists, std::move(stamps));
    lists.checkUnread();
    return store;
  } catch (const PieceRefused&) {
    return nullptr;
  }
}

// --- A follower's store, brought up to the writer's commits ---

namespace {

// Reads single records and values of the stored text, each a piece of its own.
class PieceReader {
 public:
  // A list's elements sit two levels down (in the document's object and in the list); a
  // member's value one.
  static constexpr int kElementDepth = kSnapshotDepthLimit - 2;
  static constexpr int kMemberDepth = kSnapshotDepthLimit - 1;

  // The piece's view, valid until the next piece is read.
  core::JsonView piece(const QByteArray& text, int depth) {
    // The parser reads a little past the piece's end: the piece gets room of its own.
    padded_.clear();
    padded_.reserve(text.size() + core::JsonDocument::kPadding);
    padded_.append(text);
    std::optional<core::JsonView> view =
        parser_.parse(padded_.constData(), static_cast<std::size_t>(padded_.size()), depth);
    if (!view) throw PieceRefused{};
    return std::move(*view);
  }
  core::JsonView element(const QByteArray& text) {
    ++read_;
    return piece(text, kElementDepth);
  }
  // Records read so far.
  std::size_t read() const { return read_; }
  void count(std::size_t records) { read_ += records; }

 private:
  core::JsonPieceParser parser_;
  QByteArray padded_;
  std::size_t read_ = 0;
};

template <typename T>
std::string_view listKeyOf() {
  if constexpr (std::is_same_v<T, models::Ticket>) {
    return "tickets";
  } else {
    return ListCodec<T>::key;
  }
}

template <typename T>
constexpr bool kKeptWhole =
    std::is_same_v<T, models::RestaurantBranch> || std::is_same_v<T, models::MenuCategory> ||
    std::is_same_v<T, models::BusinessLocation> || std::is_same_v<T, models::AppPrinter> ||
    std::is_same_v<T, models::AdminRestaurantRecord>;

bool keptWhole(std::string_view key) {
  return std::find(kFollowedWholeLists.begin(), kFollowedWholeLists.end(), key) !=
         kFollowedWholeLists.end();
}

// `records` with each record that a record of `current` with its id equals (by its stored form)
// replaced by that very record: only the others are new.
template <typename T>
RecordList<T> keepingEqual(RecordList<T> records, const RecordList<T>& current) {
  QHash<QString, std::vector<std::size_t>> byId;
  for (std::size_t i = 0; i < current.size(); ++i) {
    byId[store::RecordTraits<T>::idOf(*current[i])].push_back(i);
  }
  std::vector<bool> taken(current.size());
  std::vector<std::optional<Json>> written(current.size());
  for (auto& record : records) {
    const auto candidates = byId.constFind(store::RecordTraits<T>::idOf(*record));
    if (candidates == byId.cend()) continue;
    const Json mine = ListCodec<T>::write(*record);
    for (const std::size_t i : *candidates) {
      if (taken[i]) continue;
      if (!written[i]) written[i] = ListCodec<T>::write(*current[i]);
      if (*written[i] == mine) {
        record = current[i];
        taken[i] = true;
        break;
      }
    }
  }
  return records;
}

// What the writer's steps put and drop, read as the follower's store takes them
// (store::FollowedCommit): each record by its list's own reader, a ticket linked to the users
// and menu items the store holds at that step, as a whole read links it.
class StepsReader {
 public:
  StepsReader(const InMemoryPosStore& store, const store::StoreServices& services)
      : store_(store), services_(services), clock_(*services.clock) {
    for (const auto& user : store.users()) {
      users_.insert(user->id, std::const_pointer_cast<models::AppUser>(user));
    }
    for (const auto& item : store.menuItems()) {
      items_.insert(item->id, std::const_pointer_cast<models::MenuItem>(item));
    }
  }

  // False when the step cannot be taken up this way.
  bool read(const SnapshotStep& step, store::FollowedCommit& commit) {
    // The users and the menu first: the tickets of the same step link to them.
    for (const bool linked : {true, false}) {
      for (const SnapshotStep::ListChange& change : step.lists) {
        if ((change.key == "users" || change.key == "menuItems") != linked) continue;
        if (change.key == "eInvoices") {
          // Made of the tickets, never read back; but a read still finds each one JSON.
          for (const SnapshotStep::Put& put : change.puts) pieces_.element(put.text);
          continue;
        }
        if (keptWhole(change.key)) {
          wholeAgain_.insert(change.key);
          continue;
        }
        // The directory's records deleted on purpose: a value of the document, which leaves
        // those records out of their list.
        if (change.key == "deletedAdminRestaurantIds") {
          wholeAgain_.insert("adminRestaurants");
          continue;
        }
        commit.forEachList([&](auto& part) {
          using T = typename std::decay_t<decltype(part)>::Record;
          if (listKeyOf<T>() == change.key) readChange(change, part);
        });
        touched_.insert(change.key);
      }
    }
    for (const auto& [key, value] : step.members) {
      if (key == "eInvoices") {
        pieces_.piece(value, PieceReader::kMemberDepth);
        continue;
      }
      if (key == "deletedAdminRestaurantIds") wholeAgain_.insert("adminRestaurants");
      if (keptWhole(key)) {
        wholeAgain_.insert(key);
        continue;
      }
      bool taken = true;
      commit.forEachList([&](auto& part) {
        using T = typename std::decay_t<decltype(part)>::Record;
        if (listKeyOf<T>() == key) taken = readWhole(key, value, part);
      });
      if (!taken) return false;
      touched_.insert(key);
    }
    for (const StampRow& row : step.stamps.rows) {
      if (auto stamp = stampOfRow(row)) commit.stamps.push_back(std::move(*stamp));
    }
    return true;
  }

  // The lists a read takes whole, read again from `members` where the steps changed them, as a
  // read repairs them; into the last commit.
  void readWholeLists(const SnapshotText& members, const tsl::ordered_set<QString>& deleted,
                      store::FollowedCommit& last) {
    last.forEachList([&](auto& part) {
      using T = typename std::decay_t<decltype(part)>::Record;
      if constexpr (kKeptWhole<T>) {
        if (!wholeAgain_.contains(ListCodec<T>::key)) return;
        RecordList<T> list = listOf<T>(members);
        if constexpr (std::is_same_v<T, models::RestaurantBranch>) {
          models::RestaurantBranches editable;
          for (const auto& branch : list) {
            editable.push_back(std::const_pointer_cast<models::RestaurantBranch>(branch));
          }
          list.clear();
          for (auto& branch : models::normalizedBranches(editable, clock_)) list.push_back(branch);
        } else if constexpr (std::is_same_v<T, models::MenuCategory>) {
          if (list.empty()) list = seeded().categories();
        } else if constexpr (std::is_same_v<T, models::BusinessLocation>) {
          if (list.empty()) list = seeded().locations();
        } else if constexpr (std::is_same_v<T, models::AppPrinter>) {
          if (list.empty()) list = seeded().printers();
        } else {
          list = notDeleted(std::move(list), deleted);
        }
        part.whole = keepingEqual(std::move(list), store_.recordsOf<T>());
      }
    });
  }

  // The tickets' numbers as the steps leave them.
  void applyNumbers(FollowedTicketNumbers& numbers) const {
    for (const auto& [before, after] : numberChanges_) {
      if (before) numbers.remove(*before);
      if (after) numbers.add(*after);
    }
  }

  std::size_t recordsRead() const { return pieces_.read(); }

 private:
  template <typename T>
  std::shared_ptr<T> record(const core::JsonView& view) {
    if constexpr (std::is_same_v<T, models::Ticket>) {
      return codecs::ticketFromJson(mapView(view), users_, items_, clock_);
    } else {
      return std::const_pointer_cast<T>(ListCodec<T>::read(clock_)(mapView(view)));
    }
  }

  template <typename T>
  void readChange(const SnapshotStep::ListChange& change, store::FollowedList<T>& part) {
    for (const QString& id : change.drops) {
      part.drops.push_back(id);
      if constexpr (std::is_same_v<T, models::AppUser>) users_.remove(id);
      if constexpr (std::is_same_v<T, models::MenuItem>) items_.remove(id);
      if constexpr (std::is_same_v<T, models::Ticket>) numberNow(id, std::nullopt);
    }
    for (const SnapshotStep::Put& put : change.puts) {
      std::shared_ptr<T> record = this->record<T>(pieces_.element(put.text));
      // A record the store holds is changed in place: the tickets link to that very object.
      if constexpr (std::is_same_v<T, models::AppUser>) {
        if (!users_.contains(record->id)) users_.insert(record->id, record);
      } else if constexpr (std::is_same_v<T, models::MenuItem>) {
        if (!items_.contains(record->id)) items_.insert(record->id, record);
      } else if constexpr (std::is_same_v<T, models::Ticket>) {
        numberNow(put.id, record->number);
      }
      part.puts.push_back({put.index, put.id, std::move(record)});
    }
  }

  // A list written whole. The records the tickets hold (users, menu items) and the tickets are
  // held by identity elsewhere: such a step is left to a whole read.
  template <typename T>
  bool readWhole(const std::string& key, const QByteArray& value, store::FollowedList<T>& part) {
    if constexpr (std::is_same_v<T, models::Ticket> || std::is_same_v<T, models::AppUser> ||
                  std::is_same_v<T, models::MenuItem> || kKeptWhole<T>) {
      return false;
    } else {
      RecordList<T> list =
          readList(pieces_.piece(value, PieceReader::kMemberDepth), ListCodec<T>::read(clock_));
      pieces_.count(list.size());
      // Taken whole only after what earlier steps of this read changed: nothing of the store's
      // is equal to it then.
      part.whole = touched_.contains(key) ? std::move(list)
                                          : keepingEqual(std::move(list), store_.recordsOf<T>());
      return true;
    }
  }

  // The records of a list as `members` hold them, read as a whole read reads them.
  template <typename T>
  RecordList<T> listOf(const SnapshotText& members) {
    const QByteArray name = quotedKey(ListCodec<T>::key);
    for (const SnapshotText::Member& m : members.members()) {
      if (m.key != name) continue;
      if (!m.list)
        return readList(pieces_.piece(m.value, PieceReader::kMemberDepth),
                        ListCodec<T>::read(clock_));
      RecordList<T> out;
      out.reserve(m.records.size());
      for (const SnapshotRecord& r : m.records) out.push_back(record<T>(pieces_.element(r.text)));
      return out;
    }
    return {};
  }

  void numberNow(const QString& ticketId, std::optional<QString> number) {
    auto it = numbers_.find(ticketId);
    if (it == numbers_.end()) {
      const auto ticket = store_.ticketById(ticketId);
      it =
          numbers_.insert(ticketId, ticket ? std::optional<QString>(ticket->number) : std::nullopt);
    }
    numberChanges_.emplace_back(*it, number);
    *it = std::move(number);
  }

  const InMemoryPosStore& seeded() {
    if (!seeded_) seeded_ = InMemoryPosStore::seeded(services_);
    return *seeded_;
  }

  const InMemoryPosStore& store_;
  const store::StoreServices& services_;
  const core::Clock& clock_;
  PieceReader pieces_;
  codecs::UsersById users_;
  codecs::MenuItemsById items_;
  QSet<std::string> touched_;     // the lists the steps read so far changed
  QSet<std::string> wholeAgain_;  // the lists read whole that they changed
  // The order number of each ticket the steps named, as they leave it, and each change of one.
  QHash<QString, std::optional<QString>> numbers_;
  std::vector<std::pair<std::optional<QString>, std::optional<QString>>> numberChanges_;
  std::unique_ptr<InMemoryPosStore> seeded_;
};

}  // namespace

std::optional<FollowedSteps> _followSteps(
    InMemoryPosStore& current, const std::vector<SnapshotStep>& steps, const SnapshotText& members,
    FollowedTicketNumbers& numbers, const QString& activeTicketId, store::StoreServices services) {
  if (!members.isObject()) return std::nullopt;
  // The document of the members (the lists that the steps name without their records).
  QByteArray skeleton;
  skeleton += '{';
  for (const SnapshotText::Member& m : members.members()) {
    if (skeleton.size() > 1) skeleton += ',';
    skeleton += m.key;
    skeleton += ':';
    // (The lists the steps name are there without their records.)
    skeleton += m.list ? m.valueText() : m.value;
  }
  const std::unique_ptr<core::JsonDocument> document = parseSkeleton(skeleton);
  if (!document || !document->root().is_object()) return std::nullopt;
  const core::JsonView doc = document->root();
  if (!services.clock) services.clock = core::systemClock();

  std::vector<store::FollowedCommit> commits(std::max<std::size_t>(steps.size(), 1));
  StepsReader reader(current, services);
  try {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (!reader.read(steps[i], commits[i])) return std::nullopt;
    }
    reader.readWholeLists(members, deletedIdsOf(doc), commits.back());
  } catch (const PieceRefused&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  reader.applyNumbers(numbers);
  FollowedSteps out;
  out.recordsRead = reader.recordsRead();
  out.recordsLooked = current.takeFollowedCommits(
      commits,
      [&](const InMemoryPosStore& s) {
        return storedFields(doc, s.branches(), s.locations(), s.orderAlerts(),
                            s.pendingSyncChanges(), numbers.next());
      },
      activeTicketId);
  return out;
}

}  // namespace persistence
