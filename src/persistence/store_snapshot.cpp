#include "persistence/store_snapshot.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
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
  sink.member("settings", codecs::settingsToJson(store.settings()));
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
  void member(const char* key, Json value) { put(out_, key, std::move(value)); }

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

// The snapshot as compact text, one record at a time, so that no tree of the whole store is ever
// held; every element of a list becomes a piece of its own.
//
// Told what changed since the cache's last pass (the store's change records of every commit in
// between), it takes the last pass's pieces again: a list the change does not name as it was,
// and a list it names with only the named records made again, found by where they stood (records
// added at the front or at the end are put there). What cannot be found so (a record taken out,
// an id twice) is walked: each record keeps its kept text unless the change names it. A list
// named as a whole is read whole. Told nothing, or "everything", it reads every record anew (a
// whole pass); told a change but kept no last pass, it walks every list, taking the kept texts of
// what the change does not name. The members that are no list are always written.
class TextSink {
 public:
  // With a cache, the texts of the tickets and of the flat lists' records come from it.
  TextSink(RecordTextCache* cache, const models::PosSettings& settings,
           const store::StoreChange* since)
      : cache_(cache) {
    if (cache == nullptr) return;
    pass_ = std::make_unique<RecordTextCache::Pass>(*cache, settings);
    if (since != nullptr && !since->isEverything()) {
      since_ = since;
      partial_ = cache->last().has_value();
    }
    if (!partial_) pass_->markWhole();
  }

  void member(const char* key, const Json& value) { out_.member(key, core::writeJsonUtf8(value)); }

  template <typename T, typename Write>
  void list(const char* key, const RecordList<T>& records, Write write, store::RecordKind kind,
            std::optional<MirroredList> mirrored = std::nullopt) {
    if (reuse(key, kind, mirrored)) return;
    out_.list(key, encoded(records, write, mirrored.has_value()), mirrored);
  }

  // A list whose records' texts the cache keeps.
  template <typename T, typename Write>
  void cachedList(const char* key, const RecordList<T>& records, Write write,
                  store::RecordKind kind, std::optional<MirroredList> mirrored = std::nullopt) {
    if (!pass_) {
      list(key, records, write, kind, mirrored);
      return;
    }
    if (reuse(key, kind, mirrored)) return;
    const auto text = [this](const std::shared_ptr<const T>& record,
                             bool fresh) -> const QByteArray& {
      return pass_->record(record, fresh);
    };
    if (patch(key, records, kind, mirrored, text, nullptr)) return;
    if (merge(key, records, kind, mirrored, text, false)) return;
    walk(key, records, kind, mirrored, text);
  }

  template <typename Write>
  void tickets(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    if (!pass_) {
      out_.list(key, encoded(tickets, write, true), MirroredList::tickets);
      return;
    }
    const store::RecordKind kind = store::RecordKind::ticket;
    if (since_ != nullptr && cache_->checkUnnamed()) checkUnnamed(tickets);
    // Texts taken from a loaded text were mended: every ticket is walked once.
    const bool readAgain = cache_->takeReadAgain();
    if (partial_ && !readAgain) {
      if (reuse(key, kind, MirroredList::tickets)) {
        ticketsWay_ = Way::reused;
        return;
      }
      const auto text = [this](const std::shared_ptr<const models::Ticket>& t,
                               bool fresh) -> const QByteArray& { return pass_->ticket(t, fresh); };
      if (patch(key, tickets, kind, MirroredList::tickets, text, &readPlaces_)) {
        ticketsWay_ = Way::patched;
        return;
      }
      if (merge(key, tickets, kind, MirroredList::tickets, text, true)) {
        ticketsWay_ = Way::walked;  // the export objects are walked after it
        return;
      }
    }
    ticketsWay_ = Way::walked;
    RecordTextCache::Places& places = cache_->places(key);
    places.clear();
    for (const auto& ticket : tickets) {
      if (ticket) places.pushBack(ticket->id, ticket.get());
    }
    out_.list(key,
              pass_->ticketRecords(tickets,
                                   [this](const models::Ticket& t) { return fresh(t.id, kind); }),
              MirroredList::tickets);
  }

  template <typename Write>
  void invoices(const char* key, const RecordList<models::Ticket>& tickets, Write write) {
    if (!pass_) {
      std::vector<SnapshotText::Record> texts;
      for (const auto& ticket : tickets) {
        if (ticket && hasInvoice(*ticket))
          texts.push_back({QString(), core::writeJsonUtf8(write(*ticket))});
      }
      out_.list(key, std::move(texts));
      return;
    }
    const bool sameSettings = pass_->sameInvoiceSettings();
    if (ticketsWay_ == Way::reused && sameSettings && reuseAnyway(key)) return;
    if (ticketsWay_ == Way::patched && sameSettings && patchInvoices(key, tickets)) return;
    // Walked: each ticket's export object, where it has one, kept unless the ticket was named
    // (or the settings the objects read changed since it was made).
    std::vector<SnapshotText::Record> texts;
    std::vector<std::size_t>& places = cache_->invoicePlaces();
    places.clear();
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      const auto& ticket = tickets[i];
      if (!ticket || !hasInvoice(*ticket)) continue;
      places.push_back(i);
      texts.push_back(
          {QString(), pass_->invoice(ticket, fresh(ticket->id, store::RecordKind::ticket))});
    }
    out_.list(key, std::move(texts));
  }

  SnapshotText finish() {
    if (pass_) {
      pass_->dropUnmet();
      cache_->remember(out_, pass_->settingsPrint());
    }
    return std::move(out_);
  }

 private:
  enum class Way { reused, patched, walked };

  // Whether the record is to be encoded anew: the change names it, or there is no change to go
  // by.
  bool fresh(const QString& id, store::RecordKind kind) const {
    return since_ == nullptr || since_->touches(kind, id);
  }

  // The check of the kept texts (see RecordTextCache): a ticket whose kept texts no longer hold
  // although the change does not name it is named from here on, so that it is made anew.
  void checkUnnamed(const RecordList<models::Ticket>& tickets) {
    const store::RecordKind kind = store::RecordKind::ticket;
    if (since_->touchesAll(kind)) return;
    std::vector<QString> missed;
    for (const auto& ticket : tickets) {
      if (ticket && !since_->touches(kind, ticket->id) && !pass_->keptStillHolds(ticket)) {
        missed.push_back(ticket->id);
      }
    }
    if (missed.empty()) return;
    widened_ = *since_;
    for (const QString& id : missed) widened_.add(kind, id);
    since_ = &widened_;
  }

  // The ids the change names for the kind.
  QSet<QString> namedIds(store::RecordKind kind) const {
    QSet<QString> out;
    for (const QString& id : since_->ids(kind)) out.insert(id);
    return out;
  }

  // The last pass's member of that key, when it was a list.
  const SnapshotText::Member* lastList(const char* key) const {
    if (!cache_ || !cache_->last()) return nullptr;
    const QByteArray quoted = QByteArray("\"") + key + '"';
    for (const SnapshotText::Member& m : cache_->last()->members()) {
      if (m.key == quoted) return m.list ? &m : nullptr;
    }
    return nullptr;
  }

  // The last pass's pieces of a list the change does not name.
  bool reuse(const char* key, store::RecordKind kind, std::optional<MirroredList> mirrored) {
    if (!partial_ || since_->touches(kind)) return false;
    const SnapshotText::Member* last = lastList(key);
    if (last == nullptr) return false;
    out_.list(key, last->records, mirrored);
    return true;
  }
  bool reuseAnyway(const char* key) {
    const SnapshotText::Member* last = lastList(key);
    if (last == nullptr) return false;
    out_.list(key, last->records);
    return true;
  }

  // The list walked whole: each record's kept text where the change does not name it, and where
  // each stands made anew.
  template <typename T, typename Text>
  void walk(const char* key, const RecordList<T>& records, store::RecordKind kind,
            std::optional<MirroredList> mirrored, const Text& text) {
    RecordTextCache::Places& places = cache_->places(key);
    places.clear();
    std::vector<SnapshotText::Record> texts;
    texts.reserve(records.size());
    for (const auto& record : records) {
      if (!record) continue;
      const QString id = noteIdOf(*record);
      places.pushBack(id, record.get());
      texts.push_back({mirrored ? rowIdOf(*record) : QString(), text(record, fresh(id, kind))});
    }
    out_.list(key, std::move(texts), mirrored);
  }

  // The last pass's list with the named records made again in their places and the new ones put
  // in at the front or at the end; false when the list changed otherwise (it is walked then).
  // The places read are given in `read` (after the records put in at the front, when there are
  // any).
  template <typename T, typename Text>
  bool patch(const char* key, const RecordList<T>& records, store::RecordKind kind,
             std::optional<MirroredList> mirrored, const Text& text,
             std::vector<std::size_t>* read) {
    if (!partial_ || since_->touchesAll(kind)) return false;
    const SnapshotText::Member* last = lastList(key);
    RecordTextCache::Places& places = cache_->places(key);
    if (last == nullptr || !places.valid || places.size() != last->records.size()) return false;
    const std::size_t before = places.size();
    if (records.size() < before) return false;  // something was taken out
    const std::size_t added = records.size() - before;
    // The named records that stood in the list, where they stood; the others are new.
    std::vector<std::size_t> changed;
    std::size_t fresh = 0;
    for (const QString& id : since_->ids(kind)) {
      if (const std::optional<std::size_t> at = places.placeOf(id)) {
        changed.push_back(*at);
      } else {
        ++fresh;
      }
    }
    // New records came as many as the change names, all at the front or all at the end. A named
    // id found nowhere else (a record put in and taken out again, or one taken out unnamed) has
    // the list walked.
    if (fresh != added) return false;
    bool front = false;
    if (added > 0) {
      if (before > 0) {
        const bool atFront = records[added].get() == places.records.front() &&
                             records.back().get() == places.records.back();
        const bool atEnd = records.front().get() == places.records.front() &&
                           records[before - 1].get() == places.records.back();
        if (!atFront && !atEnd) return false;
        front = atFront && !atEnd;
      }
    }
    const std::size_t shift = front ? added : 0;
    for (std::size_t k = 0; k < added; ++k) {
      if (!records[front ? k : before + k]) return false;
    }
    RecordChain chain = last->records;
    auto rowId = [&](const T& record) { return mirrored ? rowIdOf(record) : QString(); };
    for (std::size_t at : changed) {
      const auto& record = records[at + shift];
      if (!record) return false;
      if (record.get() != places.records[at]) {
        // Made anew in its place (a print job's copy with its result), else moved: merged then.
        if (noteIdOf(*record) != places.ids[at]) return false;
        places.records[at] = record.get();
      }
      chain.replace(at, {rowId(*record), text(record, true)});
      if (read) read->push_back(at + shift);
    }
    for (std::size_t k = 0; k < added; ++k) {
      const std::size_t at = front ? added - 1 - k : before + k;
      const auto& record = records[at];
      if (front) {
        chain.insert(0, {rowId(*record), text(record, true)});
        places.pushFront(noteIdOf(*record), record.get());
      } else {
        chain.push_back({rowId(*record), text(record, true)});
        places.pushBack(noteIdOf(*record), record.get());
      }
      if (read) read->push_back(at);
    }
    out_.list(key, std::move(chain), mirrored);
    if (front) readShift_ = added;
    return true;
  }

  // The last pass's list with what the change names taken out, put in or made again wherever
  // it stands; false when a record the change does not name moved or went (the list is walked
  // then). Only the stretch between the records both lists begin and end with is gone along; named
  // records outside it are made again in their places. The places follow, indexed again when
  // they were not (and `index`).
  template <typename T, typename Text>
  bool merge(const char* key, const RecordList<T>& records, store::RecordKind kind,
             std::optional<MirroredList> mirrored, const Text& text, bool index) {
    if (!partial_ || since_->touchesAll(kind)) return false;
    const SnapshotText::Member* last = lastList(key);
    RecordTextCache::Places& places = cache_->places(key);
    if (last == nullptr || !places.listed || places.size() != last->records.size()) return false;
    const std::deque<const void*>& old = places.records;
    const std::size_t m = old.size();
    const std::size_t n = records.size();
    std::size_t pre = 0;
    while (pre < m && pre < n && records[pre].get() == old[pre]) ++pre;
    std::size_t suf = 0;
    while (suf < m - pre && suf < n - pre && records[n - 1 - suf].get() == old[m - 1 - suf]) ++suf;
    const std::size_t oldEnd = m - suf;  // the stretch is [pre, oldEnd) of the last list
    const std::size_t newEnd = n - suf;  // and [pre, newEnd) of this one

    const QSet<QString> named = namedIds(kind);
    auto rowId = [&](const T& record) { return mirrored ? rowIdOf(record) : QString(); };
    RecordChain chain = last->records;
    // Named records outside the stretch, made again where they now stand.
    std::vector<std::size_t> outside;  // their places in this list
    if (places.valid) {
      for (const QString& id : named) {
        const std::optional<std::size_t> at = places.placeOf(id);
        if (!at || (*at >= pre && *at < oldEnd)) continue;
        outside.push_back(*at < pre ? *at : *at - m + n);
      }
    } else {
      for (std::size_t k = 0; k < m; ++k) {
        if ((k < pre || k >= oldEnd) && named.contains(places.ids[k])) {
          outside.push_back(k < pre ? k : k - m + n);
        }
      }
    }
    // The stretch, gone along in both lists.
    std::vector<const void*> nowRecords;
    std::vector<QString> nowIds;
    std::size_t i = pre;  // in the last list
    std::size_t o = pre;  // in the chain being made
    for (std::size_t j = pre; j < newEnd; ++j) {
      const auto& record = records[j];
      if (!record) return false;
      const void* p = record.get();
      if (i >= oldEnd || old[i] != p) {
        const QString id = noteIdOf(*record);
        if (named.contains(id)) {
          // Put in (or put in again where it now stands; its old place goes below).
          chain.insert(o++, {rowId(*record), text(record, true)});
          nowRecords.push_back(p);
          nowIds.push_back(id);
          continue;
        }
        // Not named, so it stood in the last list: what stood before it was taken out.
        while (i < oldEnd && old[i] != p) {
          if (!named.contains(places.ids[i])) return false;
          chain.erase(o);
          ++i;
        }
        if (i >= oldEnd) return false;
      }
      // The same record in its place.
      if (named.contains(places.ids[i])) chain.replace(o, {rowId(*record), text(record, true)});
      nowRecords.push_back(p);
      nowIds.push_back(places.ids[i]);
      ++i;
      ++o;
    }
    for (; i < oldEnd; ++i) {
      if (!named.contains(places.ids[i])) return false;
      chain.erase(o);
    }
    for (std::size_t at : outside)
      chain.replace(at, {rowId(*records[at]), text(records[at], true)});

    // The places: the stretch replaced, and the index moved on where it still holds.
    const bool wasIndexed = places.valid;
    for (std::size_t k = pre; k < oldEnd && wasIndexed; ++k) places.byId.remove(places.ids[k]);
    const auto from = static_cast<std::ptrdiff_t>(pre);
    places.records.erase(places.records.begin() + from,
                         places.records.begin() + static_cast<std::ptrdiff_t>(oldEnd));
    places.ids.erase(places.ids.begin() + from,
                     places.ids.begin() + static_cast<std::ptrdiff_t>(oldEnd));
    places.records.insert(places.records.begin() + from, nowRecords.begin(), nowRecords.end());
    places.ids.insert(places.ids.begin() + from, nowIds.begin(), nowIds.end());
    if (wasIndexed) {
      // Either the records before the stretch or those after it keep their numbers; the fewer
      // are numbered again.
      const auto delta = static_cast<long long>(n) - static_cast<long long>(m);
      if (pre <= suf) {
        places.first -= delta;
        for (std::size_t k = 0; k < pre; ++k) {
          places.byId[places.ids[k]] = places.first + static_cast<long long>(k);
        }
      } else {
        for (std::size_t k = newEnd; k < n; ++k) {
          places.byId[places.ids[k]] = places.first + static_cast<long long>(k);
        }
      }
      for (std::size_t k = pre; k < newEnd; ++k) {
        const QString& id = places.ids[k];
        if (id.isEmpty() || places.byId.contains(id)) places.valid = false;
        places.byId.insert(id, places.first + static_cast<long long>(k));
      }
    } else if (index) {
      places.index();
    }
    out_.list(key, std::move(chain), mirrored);
    return true;
  }

  // The export objects after a patched tickets list: those of the tickets read are made again,
  // put in or taken out in the order of their tickets.
  bool patchInvoices(const char* key, const RecordList<models::Ticket>& tickets) {
    const SnapshotText::Member* last = lastList(key);
    std::vector<std::size_t>& places = cache_->invoicePlaces();
    if (last == nullptr || places.size() != last->records.size()) return false;
    if (readShift_ != 0) {
      for (std::size_t& at : places) at += readShift_;
    }
    RecordChain chain = last->records;
    std::sort(readPlaces_.begin(), readPlaces_.end());
    readPlaces_.erase(std::unique(readPlaces_.begin(), readPlaces_.end()), readPlaces_.end());
    for (std::size_t at : readPlaces_) {
      const auto& ticket = tickets[at];
      const auto it = std::lower_bound(places.begin(), places.end(), at);
      const auto j = static_cast<std::size_t>(it - places.begin());
      const bool had = it != places.end() && *it == at;
      const bool has = ticket && hasInvoice(*ticket);
      if (had && has) {
        const QByteArray& now = pass_->invoice(ticket, true);
        if (!samePiece(now, chain[j].text)) chain.replace(j, {QString(), now});
      } else if (had) {
        chain.erase(j);
        places.erase(it);
      } else if (has) {
        chain.insert(j, {QString(), pass_->invoice(ticket, true)});
        places.insert(it, at);
      }
    }
    out_.list(key, std::move(chain));
    return true;
  }

  static bool samePiece(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && a.constData() == b.constData();
  }

  template <typename T, typename Write>
  std::vector<SnapshotText::Record> encoded(const RecordList<T>& records, Write write,
                                            bool withIds) {
    std::vector<SnapshotText::Record> texts;
    texts.reserve(records.size());
    for (const auto& record : records) {
      if (record) {
        texts.push_back(
            {withIds ? rowIdOf(*record) : QString(), core::writeJsonUtf8(write(*record))});
      }
    }
    return texts;
  }

  RecordTextCache* cache_;
  SnapshotText out_;
  std::unique_ptr<RecordTextCache::Pass> pass_;
  const store::StoreChange* since_ = nullptr;  // none: everything is encoded anew
  bool partial_ = false;                       // the last pass's lists are taken again
  store::StoreChange widened_;                 // the change with what the check found
  Way ticketsWay_ = Way::walked;
  std::vector<std::size_t> readPlaces_;  // places of the tickets a patched pass read
  std::size_t readShift_ = 0;            // tickets put in at the front by a patched pass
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

SnapshotText storeSnapshotText(const InMemoryPosStore& store, RecordTextCache* cache,
                               const store::StoreChange* since) {
  TextSink sink(cache, store.settings(), since);
  writeSnapshot(store, sink);
  SnapshotText text = sink.finish();
  if (store.activeTicket()) text.activeTicketId = store.activeTicket()->id;
  return text;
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

// Reads ticket elements apart from the store: with copies of its users and menu items as they are
// now (so that the store may change meanwhile), the texts its tickets name, and the time of now
// for what a ticket lacks.
std::function<ReadElements::Reader()> loneTicketReaders(const InMemoryPosStore& store,
                                                        const core::Clock& clock) {
  auto users = std::make_shared<codecs::UsersById>();
  for (const auto& user : store.users()) {
    if (user) users->insert(user->id, std::make_shared<models::AppUser>(*user));
  }
  auto items = std::make_shared<codecs::MenuItemsById>();
  for (const auto& item : store.menuItems()) {
    if (item) items->insert(item->id, models::soldItemCopy(*item));
  }
  auto copies = std::make_shared<const codecs::TicketCopies>(
      ticketCopiesOf(store.branches(), store.tables(), store.customers()));
  auto now = std::make_shared<core::FixedClock>(clock.now());
  return [users, items, copies, now]() -> ReadElements::Reader {
    auto parser = std::make_shared<core::JsonPieceParser>();
    auto own = std::make_shared<codecs::TicketCopies>(*copies);
    return [users, items, now, parser, own](const char* text,
                                            std::size_t size) -> std::shared_ptr<models::Ticket> {
      std::optional<core::JsonView> view = parser->parse(text, size, PieceLists::kDepth);
      if (!view) return nullptr;
      return codecs::ticketFromJson(mapView(*view), *users, *items, *now, own.get());
    };
  };
}

}  // namespace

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
                                                           ReadElements* read,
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
  const std::shared_ptr<const core::Clock> clock = services.clock;
  try {
    auto store = readStore(document->root(), std::move(services), lists, std::move(stamps));
    lists.checkUnread();
    if (read != nullptr) {
      for (const auto& member : plan->members) {
        if (!member.split) continue;
        std::vector<ReadElements::Span>* into = member.key == "tickets"     ? &read->tickets
                                                : member.key == "eInvoices" ? &read->invoices
                                                                            : nullptr;
        if (into == nullptr) continue;
        if (into == &read->invoices) read->hasInvoices = true;
        for (const auto& span : member.elements) into->push_back({span.begin, span.end});
      }
      if (!read->tickets.empty()) {
        read->text = utf8;
        read->makeReader = loneTicketReaders(*store, *clock);
      }
    }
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
