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
#include "persistence/shares.h"
#include "persistence/store_snapshot_internal.h"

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

std::int64_t _nextTicketCounter(const RecordList<models::Ticket>& tickets) {
  std::int64_t highest = 999;
  for (const auto& ticket : tickets) {
    if (!ticket) continue;
    // A number that no number can follow is out of range; the store skips it when it comes.
    const auto number = core::lenient::parseIntText(ticket->number);
    if (number && *number < std::numeric_limits<std::int64_t>::max()) {
      highest = std::max(highest, *number);
    }
  }
  return highest + 1;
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

RecordStamps stampsOfRows(const StampRows& rows) {
  RecordStamps out;
  out.reserve(static_cast<qsizetype>(rows.rows.size()));
  for (const StampRow& row : rows.rows) {
    store::RecordKind kind;
    if (!store::recordKindFromName(row.kind, kind)) continue;
    const std::optional<core::DateTime> at = core::DateTime::parse(row.changedAt);
    if (!at) continue;
    out.insert(store::RecordKey{kind, row.id},
               store::RecordStamp{*at, row.installationId, row.removed});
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
  auto users = lists.read("users", field("users"), QV_READER(userFromJson));
  auto branches = lists.read("branches", field("branches"), QV_CLOCKED_READER(branchFromJson));
  auto categories = lists.read("categories", field("categories"), QV_READER(categoryFromJson));
  auto locations = lists.read("locations", field("locations"), QV_READER(locationFromJson));
  auto printers = lists.read("printers", field("printers"), QV_READER(printerFromJson));
  auto tables = lists.read("tables", field("tables"), QV_READER(tableFromJson));
  {
    models::RestaurantBranches editable;
    for (const auto& branch : branches)
      editable.push_back(std::const_pointer_cast<models::RestaurantBranch>(branch));
    branches.clear();
    for (auto& branch : models::normalizedBranches(editable, clock)) branches.push_back(branch);
  }
  if (categories.empty()) categories = seeded->categories();
  auto menuItems = lists.read("menuItems", field("menuItems"), QV_CLOCKED_READER(menuItemFromJson));
  auto modifierGroups =
      lists.read("modifierGroups", field("modifierGroups"), QV_READER(modifierGroupFromJson));
  auto inventory = lists.read("inventory", field("inventory"), QV_READER(inventoryItemFromJson));
  auto customers = lists.read("customers", field("customers"), QV_READER(customerFromJson));
  if (locations.empty()) locations = seeded->locations();
  models::PosSettings settings = codecs::settingsFromJson(mapView(field("settings")));
  const QString selectedBranchId =
      asString(field("selectedBranchId"), QString::fromUtf16(models::kMainBranchId));

  // 8. The store is made at the end, of everything read (a load is one step).
  store::StoreContents contents;
  contents.categories = std::move(categories);
  contents.customers = std::move(customers);
  contents.inventory = std::move(inventory);
  contents.locations = std::move(locations);
  contents.menuItems = std::move(menuItems);
  contents.modifierGroups = std::move(modifierGroups);
  contents.settings = std::move(settings);
  contents.tables = std::move(tables);
  contents.users = std::move(users);
  contents.branches = std::move(branches);
  // No printers read: the constructor makes its two default printers.
  if (!printers.empty()) contents.printers = std::move(printers);
  contents.selectedBranchId = selectedBranchId;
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
  contents.printJobs = lists.readEach("printJobs", field("printJobs"),
                                      [&] { return QV_CLOCKED_READER(printJobFromJson); });
  contents.cashMovements =
      lists.read("cashMovements", field("cashMovements"), QV_CLOCKED_READER(cashMovementFromJson));
  contents.stockMovements = lists.read("stockMovements", field("stockMovements"),
                                       QV_CLOCKED_READER(stockMovementFromJson));
  contents.quorvelSessions = lists.read("quorvelSessions", field("quorvelSessions"),
                                        QV_CLOCKED_READER(quorvelSessionFromJson));
  contents.onlineOrderDrafts = lists.read("onlineOrderDrafts", field("onlineOrderDrafts"),
                                          QV_CLOCKED_READER(onlineOrderDraftFromJson));
  contents.apiIntegrations =
      lists.read("apiIntegrations", field("apiIntegrations"), QV_READER(apiIntegrationFromJson));
  contents.vendors = lists.read("vendors", field("vendors"), QV_CLOCKED_READER(vendorFromJson));
  contents.purchaseBills =
      lists.read("purchaseBills", field("purchaseBills"), QV_CLOCKED_READER(purchaseBillFromJson));
  contents.databaseActions = lists.read("databaseActions", field("databaseActions"),
                                        QV_CLOCKED_READER(databaseActionFromJson));
  contents.appErrorLogs =
      lists.read("appErrorLogs", field("appErrorLogs"), QV_CLOCKED_READER(appErrorLogFromJson));
  contents.orderAlerts = lists.read("orderAlerts", field("orderAlerts"),
                                    QV_CLOCKED_READER(incomingOrderAlertFromJson));

  contents.deductStockPurchasesFromCash = asBool(field("deductStockPurchasesFromCash"), true);
  contents.unreadWifiOrderCount = asInt(field("unreadWifiOrderCount"), 0);
  const auto unseenAlerts = std::count_if(contents.orderAlerts.begin(), contents.orderAlerts.end(),
                                          [](const auto& alert) { return !alert->seen; });
  contents.unreadOrderAlertCount =
      asInt(field("unreadOrderAlertCount"), static_cast<int>(unseenAlerts));
  contents.pendingSyncChanges = lists.read("pendingSyncChanges", field("pendingSyncChanges"),
                                           QV_CLOCKED_READER(pendingSyncChangeFromJson));
  contents.pendingSyncChangeCount = !contents.pendingSyncChanges.empty()
                                        ? static_cast<int>(contents.pendingSyncChanges.size())
                                        : asInt(field("pendingSyncChangeCount"), 0);
  contents.lastSyncAttemptAt = asNullableDate(field("lastSyncAttemptAt"));
  contents.lastSuccessfulSyncAt = asNullableDate(field("lastSuccessfulSyncAt"));
  contents.superAdminSignedIn = asBool(field("superAdminSignedIn"), false);
  contents.restaurantAccount =
      codecs::restaurantAccountFromJson(mapView(field("restaurantAccount")));
  for (const QString& id : asStringList(field("deletedAdminRestaurantIds"))) {
    contents.deletedAdminRestaurantIds.insert(id);
  }
  for (auto& record : lists.read("adminRestaurants", field("adminRestaurants"),
                                 QV_READER(adminRestaurantFromJson))) {
    if (!contents.deletedAdminRestaurantIds.contains(record->id)) {
      contents.adminRestaurants.push_back(std::move(record));
    }
  }

  // 10.
  const auto& readBranches = *contents.branches;
  const auto hasBranch = [&readBranches](const QString& id) {
    return std::any_of(readBranches.begin(), readBranches.end(),
                       [&id](const auto& branch) { return branch->id == id; });
  };
  if (!hasBranch(*contents.selectedBranchId)) {
    contents.selectedBranchId = QString::fromUtf16(models::kMainBranchId);
  }

  // 11. (Step 6 leaves at least one location.) The location must be one of the active branch:
  // the branch the store will take as active (the selected one while active, else the first
  // active one, else the first).
  const auto& firstLocation = contents.locations.front();
  QString selectedLocationId = asString(field("selectedLocationId"), firstLocation->id);
  const auto activeOf = [&]() -> QString {
    for (const auto& branch : readBranches)
      if (branch->id == *contents.selectedBranchId && branch->active) return branch->id;
    for (const auto& branch : readBranches)
      if (branch->active) return branch->id;
    return readBranches.empty() ? QString() : readBranches.front()->id;
  };
  const QString activeBranchId = activeOf();
  const auto inActiveBranch = [&activeBranchId](const auto& location) {
    return location->branchId == activeBranchId;
  };
  const bool selectedFits =
      std::any_of(contents.locations.begin(), contents.locations.end(), [&](const auto& location) {
        return location->id == selectedLocationId && inActiveBranch(location);
      });
  if (!selectedFits) {
    const auto found =
        std::find_if(contents.locations.begin(), contents.locations.end(), inActiveBranch);
    selectedLocationId = (found != contents.locations.end() ? *found : firstLocation)->id;
  }
  contents.selectedLocationId = selectedLocationId;

  // 12.
  // A stored counter below the tickets' numbers would hand them out again; one that is not a
  // whole number of 64 bits is unreadable.
  contents.ticketCounter = std::max(core::lenient::asInt64(field("ticketCounter"), 0),
                                    _nextTicketCounter(contents.tickets));
  auto store = std::make_unique<InMemoryPosStore>(std::move(contents), std::move(services));
  store->syncCurrentRestaurantAdminRecord();
  return store;
}

#undef QV_READER
#undef QV_CLOCKED_READER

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

// --- A follower's next store ---

namespace {

// The lists of the store that follows a newer snapshot text: an element whose text is the very
// piece the previous text had (the journal entries since kept it) takes over the previous
// store's record, and only new and changed elements are read. That holds for the lists whose
// records are read on their own and kept as they are read. The tickets hold the menu's items and
// the users as objects, so they are taken over only while every record of both lists is.
struct FollowLists {
  const SnapshotText& next;
  const SnapshotText& previous;
  const InMemoryPosStore& current;
  core::JsonPieceParser parser;
  QByteArray padded;
  bool usersKept = false;
  bool menuItemsKept = false;

  static constexpr int kDepth = kSnapshotDepthLimit - 2;

  static const SnapshotText::Member* member(const SnapshotText& text, std::string_view key) {
    for (const SnapshotText::Member& m : text.members()) {
      if (m.list && m.key.size() == static_cast<qsizetype>(key.size()) + 2 &&
          std::string_view(m.key.constData() + 1, key.size()) == key) {
        return &m;
      }
    }
    return nullptr;
  }

  // The previous store's list that may be taken over for `key`; none for the others.
  template <typename Record>
  const RecordList<Record>* reusable(std::string_view key) const {
    const auto is = [&key](const char* name) { return key == name; };
    if constexpr (std::is_same_v<Record, models::AppUser>) {
      return is("users") ? &current.users() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::MenuItem>) {
      return is("menuItems") ? &current.menuItems() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::Ticket>) {
      return is("tickets") && usersKept && menuItemsKept ? &current.tickets() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::InventoryItem>) {
      return is("inventory") ? &current.inventory() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::Customer>) {
      return is("customers") ? &current.customers() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::PrintJob>) {
      return is("printJobs") ? &current.printJobs() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::CashMovement>) {
      return is("cashMovements") ? &current.cashMovements() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::StockMovement>) {
      return is("stockMovements") ? &current.stockMovements() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::QuorvelSession>) {
      return is("quorvelSessions") ? &current.quorvelSessions() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::OnlineOrderDraft>) {
      return is("onlineOrderDrafts") ? &current.onlineOrderDrafts() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::Vendor>) {
      return is("vendors") ? &current.vendors() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::PurchaseBill>) {
      return is("purchaseBills") ? &current.purchaseBills() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::DatabaseActionLog>) {
      return is("databaseActions") ? &current.databaseActions() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::AppErrorLog>) {
      return is("appErrorLogs") ? &current.appErrorLogs() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::IncomingOrderAlert>) {
      return is("orderAlerts") ? &current.orderAlerts() : nullptr;
    } else if constexpr (std::is_same_v<Record, models::PendingSyncChange>) {
      return is("pendingSyncChanges") ? &current.pendingSyncChanges() : nullptr;
    } else {
      return nullptr;
    }
  }

  core::JsonView element(const QByteArray& text) {
    // The parser reads a little past the piece's end: the piece gets room of its own.
    padded.clear();
    padded.reserve(text.size() + core::JsonDocument::kPadding);
    padded.append(text);
    std::optional<core::JsonView> view =
        parser.parse(padded.constData(), static_cast<std::size_t>(padded.size()), kDepth);
    if (!view) throw PieceRefused{};
    return std::move(*view);
  }

  template <typename Read>
  auto read(const char* key, const core::JsonView& value, Read read) {
    using Record = typename std::invoke_result_t<Read, const core::JsonView&>::element_type;
    const SnapshotText::Member* now = member(next, key);
    if (now == nullptr) return readList(value, read);
    const RecordList<Record>* old = reusable<Record>(key);
    const SnapshotText::Member* was = old != nullptr ? member(previous, key) : nullptr;
    // Element for element, the previous text's list and the previous store's list.
    QHash<const char*, std::size_t> at;
    if (was != nullptr && was->records.size() == old->size()) {
      at.reserve(static_cast<qsizetype>(old->size()));
      std::size_t i = 0;
      for (const SnapshotRecord& r : was->records) at.insert(r.text.constData(), i++);
    }
    RecordList<Record> out;
    out.reserve(now->records.size());
    std::size_t taken = 0;
    for (const SnapshotRecord& r : now->records) {
      const auto found = at.constFind(r.text.constData());
      if (found != at.cend()) {
        out.push_back((*old)[found.value()]);
        ++taken;
      } else {
        out.push_back(read(mapView(element(r.text))));
      }
    }
    const bool allKept = old != nullptr && taken == out.size() && out.size() == old->size();
    if (std::string_view(key) == "users") usersKept = allKept;
    if (std::string_view(key) == "menuItems") menuItemsKept = allKept;
    return out;
  }

  template <typename MakeRead>
  auto readEach(const char* key, const core::JsonView& value, MakeRead makeRead) {
    return read(key, value, makeRead());
  }
};

}  // namespace

std::unique_ptr<InMemoryPosStore> _storeFollowingText(const SnapshotText& next,
                                                      const SnapshotText& previous,
                                                      const InMemoryPosStore& current,
                                                      store::StoreServices services) {
  if (!next.isObject()) return nullptr;
  // The document without the lists' elements, which are read one by one.
  QByteArray skeleton;
  skeleton += '{';
  for (const SnapshotText::Member& m : next.members()) {
    if (skeleton.size() > 1) skeleton += ',';
    skeleton += m.key;
    skeleton += ':';
    skeleton += m.list ? QByteArray("[]") : m.value;
  }
  const std::unique_ptr<core::JsonDocument> document = parseSkeleton(skeleton);
  if (!document || !document->root().is_object()) return nullptr;
  FollowLists lists{next, previous, current, {}, {}};
  try {
    // A follower saves nothing: the stamps stay those the store it follows was read with.
    return readStore(document->root(), std::move(services), lists, current.stamps());
  } catch (const PieceRefused&) {
    return nullptr;
  }
}

}  // namespace persistence
